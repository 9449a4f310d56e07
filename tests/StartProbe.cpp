// Started by the tests in place of the program, to show what a started program receives: each
// argument as it arrived ("argument: ..."), standard input if it is closed ("closed: standard
// input"), then each descriptor beyond standard input, output and error that it has open ("open
// descriptor: ..."). On Windows a handle cannot be listed; there the probe checks the one that
// each "--stray=HANDLE:NAME" argument names.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
// Whether this process holds, at that number, a handle to the file of that name.
bool HoldsFile(const std::string& stray)
{
    const std::size_t colon = stray.find(':');
    if (colon == std::string::npos) {
        return false;
    }
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast,performance-no-int-to-ptr)
    const auto handle = reinterpret_cast<HANDLE>(std::strtoll(stray.c_str(), nullptr, 10));
    char path[MAX_PATH * 4] = "";
    const DWORD length = GetFinalPathNameByHandleA(handle, path, sizeof path, 0);
    const std::string name = stray.substr(colon + 1);
    const std::string held(path, length < sizeof path ? length : 0);
    return held.size() >= name.size() &&
           held.compare(held.size() - name.size(), name.size(), name) == 0;
}
#endif

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];  // NOLINT(*-pro-bounds-pointer-arithmetic)
        std::printf("argument: %s\n", argument.c_str());
#ifdef _WIN32
        const std::string strayFlag = "--stray=";
        if (argument.compare(0, strayFlag.size(), strayFlag) == 0 &&
            HoldsFile(argument.substr(strayFlag.size()))) {
            std::printf("open descriptor: %s\n", argument.substr(strayFlag.size()).c_str());
        }
#endif
    }
#ifdef _WIN32
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) {
        std::printf("closed: standard input\n");
    }
#else
    if (fcntl(STDIN_FILENO, F_GETFD) < 0) {
        std::printf("closed: standard input\n");
    }
    DIR* listing = opendir("/dev/fd");
    if (listing == nullptr) {
        std::perror("start probe: /dev/fd");
        return 1;
    }
    const int own = dirfd(listing);
    while (const dirent* entry = readdir(listing)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0' && fd > 2 && fd != own) {
            std::printf("open descriptor: %ld\n", fd);
        }
    }
    closedir(listing);
#endif
    return std::fflush(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
