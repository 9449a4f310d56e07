#include "SystemHelpers.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
constexpr int kStdoutFd = 1;
int DuplicateFd(int fd)
{
    return _dup(fd);
}
int DuplicateFdOnto(int fd, int onto)
{
    return _dup2(fd, onto);
}
void CloseFd(int fd)
{
    _close(fd);
}
int FdOf(std::FILE* file)
{
    return _fileno(file);
}
// A new empty file in the temporary folder, or "" if none could be made.
std::string NewTemporaryPath()
{
    char folder[MAX_PATH];
    char path[MAX_PATH];
    if (GetTempPathA(MAX_PATH, folder) == 0 || GetTempFileNameA(folder, "ec", 0, path) == 0) {
        return {};
    }
    return path;
}
void LimitFileSize() {}
#else
constexpr int kStdoutFd = STDOUT_FILENO;
int DuplicateFd(int fd)
{
    return dup(fd);
}
int DuplicateFdOnto(int fd, int onto)
{
    return dup2(fd, onto);
}
void CloseFd(int fd)
{
    close(fd);
}
int FdOf(std::FILE* file)
{
    return fileno(file);
}
// A fault that loops while it writes must end the test (SIGXFSZ), not fill the disk.
void LimitFileSize()
{
    static const bool limited = [] {
        constexpr rlim_t kMostBytes = rlim_t{256} << 20;
        rlimit limit{};
        if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur <= kMostBytes) {
            return false;
        }
        limit.rlim_cur = kMostBytes;
        return setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }();
    static_cast<void>(limited);
}
#endif

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Points standard output at a file for as long as it lives.
class StdoutRedirection {
public:
    explicit StdoutRedirection(std::FILE* sink) : m_saved(DuplicateFd(kStdoutFd))
    {
        std::fflush(stdout);
        if (m_saved < 0 || DuplicateFdOnto(FdOf(sink), kStdoutFd) < 0) {
            if (m_saved >= 0) {
                CloseFd(m_saved);
            }
            throw std::runtime_error("cannot redirect standard output");
        }
    }

    ~StdoutRedirection()
    {
        std::fflush(stdout);
        DuplicateFdOnto(m_saved, kStdoutFd);
        CloseFd(m_saved);
    }

    StdoutRedirection(const StdoutRedirection&) = delete;
    StdoutRedirection& operator=(const StdoutRedirection&) = delete;
    StdoutRedirection(StdoutRedirection&&) = delete;
    StdoutRedirection& operator=(StdoutRedirection&&) = delete;

private:
    int m_saved;
};

std::string ReadAll(std::FILE* file)
{
    std::string text;
    if (std::fseek(file, 0, SEEK_SET) != 0) {
        throw std::runtime_error("cannot read back what was captured");
    }
    char buffer[4096];
    std::size_t got = sizeof buffer;
    while (got == sizeof buffer) {  // a short read is the end of the file, or an error
        got = std::fread(buffer, 1, sizeof buffer, file);
        text.append(buffer, got);
    }
    if (std::ferror(file) != 0) {
        throw std::runtime_error("cannot read back what was captured");
    }
    return text;
}

}  // namespace

#ifdef _WIN32
// A named file: tmpfile() there wants the drive's root.
std::FILE* OpenTemporaryFile()
{
    const std::string path = NewTemporaryPath();
    std::FILE* file = nullptr;
    if (path.empty() || fopen_s(&file, path.c_str(), "w+bD") != 0) {  // D: deleted when closed
        return nullptr;
    }
    return file;
}
#else
std::FILE* OpenTemporaryFile()
{
    return std::tmpfile();
}
#endif

std::string CaptureStdout(const std::function<void()>& action)
{
    LimitFileSize();
    const std::unique_ptr<std::FILE, FileCloser> sink(OpenTemporaryFile());
    if (sink == nullptr) {
        throw std::runtime_error("cannot make a file to capture standard output");
    }
    {
        const StdoutRedirection redirection(sink.get());
        action();
    }
    return ReadAll(sink.get());
}

std::string WrittenTo(const std::function<void(std::FILE*)>& action)
{
    const std::unique_ptr<std::FILE, FileCloser> file(OpenTemporaryFile());
    if (file == nullptr) {
        throw std::runtime_error("cannot make a temporary file");
    }
    action(file.get());
    return ReadAll(file.get());
}

std::string AsWrittenToAFile(const std::string& text)
{
#ifdef _WIN32
    std::string written;
    for (const char c : text) {
        if (c == '\n') {
            written += '\r';
        }
        written += c;
    }
    return written;
#else
    return text;
#endif
}

#ifdef _WIN32

namespace {

constexpr char kFullDevice[] = "\\\\?\\unix\\dev\\full";  // /dev/full where Wine runs us

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

Handle Own(HANDLE handle)
{
    return Handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

SECURITY_ATTRIBUTES Inheritable()
{
    return {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
}

Handle OpenInheritable(const char* path, DWORD access, DWORD disposition)
{
    SECURITY_ATTRIBUTES inherit = Inheritable();
    return Own(CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           &inherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

std::string ReadHandle(HANDLE handle)
{
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(handle, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        text.append(buffer, got);
    }
    return text;
}

}  // namespace

RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                     Input input, Output output)
{
    RunResult result;
    Handle in;
    if (input == Input::Inherited) {
        HANDLE own = GetStdHandle(STD_INPUT_HANDLE);
        HANDLE copy = nullptr;
        if (own != nullptr && own != INVALID_HANDLE_VALUE &&
            DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE,
                            DUPLICATE_SAME_ACCESS)) {
            in = Own(copy);
        }
    } else if (input == Input::Empty) {
        in = OpenInheritable("NUL", GENERIC_READ, OPEN_EXISTING);
    }

    Handle outRead;
    Handle outWrite;
    if (output == Output::Captured) {
        SECURITY_ATTRIBUTES inherit = Inheritable();
        HANDLE readEnd = nullptr;
        HANDLE writeEnd = nullptr;
        if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
            return result;
        }
        outRead = Own(readEnd);
        outWrite = Own(writeEnd);
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    } else if (output == Output::FullDevice) {
        outWrite = OpenInheritable(kFullDevice, GENERIC_WRITE, OPEN_EXISTING);
    }

    const std::string errPath = NewTemporaryPath();
    if (errPath.empty()) {
        return result;
    }
    Handle err = OpenInheritable(errPath.c_str(), GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);

    std::string commandLine = "\"" + program + "\"";
    for (const std::string& argument : arguments) {
        commandLine += " \"" + argument + "\"";
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.get();
    startup.hStdOutput = outWrite.get();
    startup.hStdError = err.get();
    PROCESS_INFORMATION process{};
    if (CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &startup, &process)) {
        const Handle processHandle(process.hProcess);
        const Handle threadHandle(process.hThread);
        outWrite.reset();  // so that the pipe ends when the program does
        if (outRead != nullptr) {
            result.out = ReadHandle(outRead.get());
        }
        DWORD code = 0;
        if (WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
            GetExitCodeProcess(process.hProcess, &code)) {
            result.status = static_cast<int>(code);
        }
        SetFilePointer(err.get(), 0, nullptr, FILE_BEGIN);
        result.err = ReadHandle(err.get());
    }
    err.reset();
    DeleteFileA(errPath.c_str());
    return result;
}

bool HasFullDevice()
{
    return OpenInheritable(kFullDevice, GENERIC_WRITE, OPEN_EXISTING) != nullptr;
}

std::FILE* OpenFullDevice()
{
    std::FILE* file = nullptr;
    return fopen_s(&file, kFullDevice, "wb") == 0 ? file : nullptr;
}

std::FILE* OpenSilentlyFailingStream()
{
    return nullptr;
}

bool CompletesInChildProcess(void (*)())
{
    return true;
}

#else

namespace {

// Opens a file onto a descriptor of the child, or closes that descriptor.
bool PointFd(int fd, const char* path, int flags)
{
    if (path == nullptr) {
        return close(fd) == 0 || errno == EBADF;
    }
    const int opened = open(path, flags);  // NOLINT(cppcoreguidelines-pro-type-vararg)
    return opened >= 0 && (opened == fd || (dup2(opened, fd) == fd && close(opened) == 0));
}

}  // namespace

RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                     Input input, Output output)
{
    RunResult result;
    const std::unique_ptr<std::FILE, FileCloser> err(std::tmpfile());
    int pipeFds[2] = {-1, -1};
    if (err == nullptr || (output == Output::Captured && pipe(pipeFds) != 0)) {
        return result;
    }
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> argPointers;
    argPointers.reserve(argv.size() + 1);
    for (std::string& argument : argv) {
        argPointers.push_back(argument.data());
    }
    argPointers.push_back(nullptr);

    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        bool ready = dup2(fileno(err.get()), STDERR_FILENO) == STDERR_FILENO;
        if (input != Input::Inherited) {
            ready = ready &&
                    PointFd(STDIN_FILENO, input == Input::Empty ? "/dev/null" : nullptr, O_RDONLY);
        }
        if (output == Output::Captured) {
            ready = ready && dup2(pipeFds[1], STDOUT_FILENO) == STDOUT_FILENO;
            close(pipeFds[0]);
            close(pipeFds[1]);
        } else {
            ready =
                ready && PointFd(STDOUT_FILENO,
                                 output == Output::FullDevice ? "/dev/full" : nullptr, O_WRONLY);
        }
        if (ready) {
            execvp(program.c_str(), argPointers.data());
        }
        std::_Exit(127);
    }
    if (output == Output::Captured) {
        close(pipeFds[1]);
        char buffer[4096];
        ssize_t got = 0;
        while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0) {
            result.out.append(buffer, static_cast<std::size_t>(got));
        }
        close(pipeFds[0]);
    }
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    }
    result.err = ReadAll(err.get());
    return result;
}

bool HasFullDevice()
{
    return access("/dev/full", W_OK) == 0;
}

std::FILE* OpenFullDevice()
{
    return std::fopen("/dev/full", "wb");
}

std::FILE* OpenSilentlyFailingStream()
{
#ifdef __GLIBC__
    cookie_io_functions_t io{};
    io.write = [](void* /*cookie*/, const char* /*bytes*/, std::size_t /*size*/) -> ssize_t {
        return -1;
    };
    return fopencookie(nullptr, "w", io);
#else
    return nullptr;
#endif
}

bool CompletesInChildProcess(void (*action)())
{
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        action();
        std::_Exit(0);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

#endif
