#include "SystemHelpers.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <thread>
#include <windows.h>
#else
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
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

constexpr wchar_t kFullDevice[] = L"\\\\?\\unix\\dev\\full";  // /dev/full where Wine runs us

std::wstring Wide(const std::string& text)
{
    if (text.empty()) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), size);
    return wide;
}

std::string Narrow(const std::wstring& text)
{
    if (text.empty()) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), length, narrow.data(), size, nullptr, nullptr);
    return narrow;
}

// The call that failed and the system's words for GetLastError().
std::string WindowsFailure(const std::string& call)
{
    const DWORD error = GetLastError();
    char words[512] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                   words, sizeof words, nullptr);
    std::string text = words;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return call + ": error " + std::to_string(error) + (text.empty() ? "" : " (" + text + ")");
}

// A new empty file in the temporary folder, or "" if none could be made.
std::wstring NewTemporaryPath()
{
    wchar_t folder[MAX_PATH + 1];
    wchar_t path[MAX_PATH + 1];
    if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"ec", 0, path) == 0) {
        return {};
    }
    return path;
}

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

Handle Own(HANDLE handle)
{
    return Handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Not inheritable: the program gets only the copies made for it.
Handle OpenFile(const wchar_t* path, DWORD access)
{
    return Own(CreateFileW(path, access, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr));
}

// Reads a pipe to its end, which a pipe reports as broken once every writer has closed it.
std::string ReadHandle(HANDLE handle, std::string& failure)
{
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(handle, buffer, sizeof buffer, &got, nullptr)) {
        if (got == 0) {
            return text;
        }
        text.append(buffer, got);
    }
    if (GetLastError() != ERROR_BROKEN_PIPE) {
        failure = WindowsFailure("ReadFile");
    }
    return text;
}

// As the C runtime splits a command line: backslashes are plain except before a quote, where
// each pair stands for one backslash and a last odd one escapes the quote.
std::wstring Quoted(const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        quoted += c;
        backslashes = 0;
    }
    quoted.append(backslashes * 2, L'\\');
    quoted += L'"';
    return quoted;
}

// The program's inheritable copies of three handles, and the attribute that lets it inherit
// those alone, whatever else in this process is inheritable.
class InheritedHandles {
public:
    InheritedHandles() = default;
    ~InheritedHandles()
    {
        if (m_listMade) {
            DeleteProcThreadAttributeList(List());
        }
    }
    InheritedHandles(const InheritedHandles&) = delete;
    InheritedHandles& operator=(const InheritedHandles&) = delete;
    InheritedHandles(InheritedHandles&&) = delete;
    InheritedHandles& operator=(InheritedHandles&&) = delete;

    // The copy of `handle` that the program inherits, or null for a closed one.
    HANDLE Add(HANDLE handle, std::string& failure)
    {
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
            return nullptr;
        }
        HANDLE copy = nullptr;
        if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                             DUPLICATE_SAME_ACCESS)) {
            failure = WindowsFailure("DuplicateHandle");
            return nullptr;
        }
        m_copies.at(m_count) = Own(copy);
        m_raw.at(m_count) = copy;
        ++m_count;
        return copy;
    }

    // The attribute list naming the copies, or null where there are none.
    LPPROC_THREAD_ATTRIBUTE_LIST Attributes(std::string& failure)
    {
        if (m_count == 0) {
            return nullptr;
        }
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        m_storage.assign(size, 0);
        if (!InitializeProcThreadAttributeList(List(), 1, 0, &size)) {
            failure = WindowsFailure("InitializeProcThreadAttributeList");
            return nullptr;
        }
        m_listMade = true;
        if (!UpdateProcThreadAttribute(List(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, m_raw.data(),
                                       m_count * sizeof(HANDLE), nullptr, nullptr)) {
            failure = WindowsFailure("UpdateProcThreadAttribute");
            return nullptr;
        }
        return List();
    }

    // Once the program has started, this process has no use for them.
    void Close()
    {
        for (Handle& copy : m_copies) {
            copy.reset();
        }
    }

private:
    LPPROC_THREAD_ATTRIBUTE_LIST List()
    {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): an opaque buffer
        return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(m_storage.data());
    }

    std::array<Handle, 3> m_copies;
    std::array<HANDLE, 3> m_raw{};
    std::size_t m_count = 0;
    std::string m_storage;
    bool m_listMade = false;
};

}  // namespace

std::FILE* OpenTemporaryFile()
{
    const std::wstring path = NewTemporaryPath();
    std::FILE* file = nullptr;
    if (path.empty() || _wfopen_s(&file, path.c_str(), L"w+bD") != 0) {  // D: deleted when closed
        return nullptr;
    }
    return file;
}

std::string ReadWholeFile(const std::string& path)
{
    std::FILE* opened = nullptr;
    if (_wfopen_s(&opened, Wide(path).c_str(), L"rb") != 0) {
        return {};
    }
    const std::unique_ptr<std::FILE, FileCloser> file(opened);
    return ReadAll(file.get());
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                     Input input, Output output)
{
    RunResult result;
    Handle in;
    if (input == Input::Inherited) {
        HANDLE own = GetStdHandle(STD_INPUT_HANDLE);
        if (own != nullptr && own != INVALID_HANDLE_VALUE) {
            HANDLE copy = nullptr;
            if (!DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, FALSE,
                                 DUPLICATE_SAME_ACCESS)) {
                result.failure = WindowsFailure("DuplicateHandle of standard input");
                return result;
            }
            in = Own(copy);
        }
    } else if (input == Input::Empty) {
        in = OpenFile(L"NUL", GENERIC_READ);
        if (in == nullptr) {
            result.failure = WindowsFailure("CreateFileW NUL");
            return result;
        }
    }

    Handle outRead;
    Handle outWrite;
    if (output == Output::Captured || output == Output::UnreadPipe) {
        HANDLE readEnd = nullptr;
        HANDLE writeEnd = nullptr;
        if (!CreatePipe(&readEnd, &writeEnd, nullptr, 0)) {
            result.failure = WindowsFailure("CreatePipe");
            return result;
        }
        outRead = Own(readEnd);
        outWrite = Own(writeEnd);
        if (output == Output::UnreadPipe) {
            outRead.reset();
        }
    } else if (output == Output::FullDevice) {
        outWrite = OpenFile(kFullDevice, GENERIC_WRITE);
        if (outWrite == nullptr) {
            result.failure = WindowsFailure("CreateFileW /dev/full");
            return result;
        }
    }

    HANDLE errReadEnd = nullptr;
    HANDLE errWriteEnd = nullptr;
    if (!CreatePipe(&errReadEnd, &errWriteEnd, nullptr, 0)) {
        result.failure = WindowsFailure("CreatePipe");
        return result;
    }
    const Handle errRead = Own(errReadEnd);
    Handle errWrite = Own(errWriteEnd);

    if (program.find('"') != std::string::npos) {
        result.failure = "a program's path cannot hold a quote: " + program;
        return result;
    }
    std::wstring commandLine = L"\"" + Wide(program) + L"\"";  // the name is taken as it stands
    for (const std::string& argument : arguments) {
        commandLine += L" " + Quoted(Wide(argument));
    }

    InheritedHandles inherited;
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = inherited.Add(in.get(), result.failure);
    startup.StartupInfo.hStdOutput = inherited.Add(outWrite.get(), result.failure);
    startup.StartupInfo.hStdError = inherited.Add(errWrite.get(), result.failure);
    startup.lpAttributeList = inherited.Attributes(result.failure);
    if (!result.failure.empty()) {
        return result;
    }
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr,
                        startup.lpAttributeList != nullptr, EXTENDED_STARTUPINFO_PRESENT, nullptr,
                        nullptr, &startup.StartupInfo, &process)) {
        result.failure = WindowsFailure("CreateProcessW " + program);
        return result;
    }
    const Handle processHandle(process.hProcess);
    const Handle threadHandle(process.hThread);
    // Only the program holds the writing ends now, so each pipe ends when the program does.
    inherited.Close();
    outWrite.reset();
    errWrite.reset();

    // Both pipes at once: a program that filled one while this read the other would wait.
    std::string errFailure;
    std::thread errReader([&] { result.err = ReadHandle(errRead.get(), errFailure); });
    if (outRead != nullptr) {
        result.out = ReadHandle(outRead.get(), result.failure);
    }
    errReader.join();
    if (result.failure.empty()) {
        result.failure = errFailure;
    }

    DWORD code = 0;
    if (WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0) {
        result.failure = WindowsFailure("WaitForSingleObject");
    } else if (!GetExitCodeProcess(process.hProcess, &code)) {
        result.failure = WindowsFailure("GetExitCodeProcess");
    } else {
        result.status = static_cast<int>(code);
    }
    return result;
}

StrayFile::StrayFile() : m_handle(-1)
{
    const std::wstring path = NewTemporaryPath();
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE handle =
        path.empty() ? INVALID_HANDLE_VALUE
                     : CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
                                   &inheritable, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): a handle is a number
        m_handle = reinterpret_cast<std::intptr_t>(handle);
        m_name = Narrow(path.substr(path.find_last_of(L'\\') + 1));
    }
}

StrayFile::~StrayFile()
{
    if (IsOpen()) {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast,performance-no-int-to-ptr)
        CloseHandle(reinterpret_cast<HANDLE>(m_handle));
    }
}

bool HasFullDevice()
{
    return OpenFile(kFullDevice, GENERIC_WRITE) != nullptr;
}

std::FILE* OpenFullDevice()
{
    std::FILE* file = nullptr;
    return _wfopen_s(&file, kFullDevice, L"wb") == 0 ? file : nullptr;
}

std::FILE* OpenStreamOnReadOnlyDescriptor()
{
    std::FILE* stream = OpenTemporaryFile();
    int readOnly = -1;
    if (stream == nullptr ||
        _wsopen_s(&readOnly, L"NUL", _O_RDONLY | _O_BINARY, _SH_DENYNO, _S_IREAD) != 0) {
        if (stream != nullptr) {
            std::fclose(stream);
        }
        return nullptr;
    }
    const bool replaced = _dup2(readOnly, _fileno(stream)) == 0;
    _close(readOnly);
    if (!replaced) {
        std::fclose(stream);
        return nullptr;
    }
    return stream;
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

// A call that failed, and why, as the tests report it.
std::string Failure(const std::string& call, int error)
{
    return call + ": " + std::strerror(error);
}

// Makes a call again for as long as a signal interrupts it.
template <class Call> auto Retried(const Call& call)
{
    auto result = call();
    while (result < 0 && errno == EINTR) {
        result = call();
    }
    return result;
}

// A descriptor of the helper's own, closed when it goes. Those it makes are close-on-exec and
// numbered 3 or above, so that moving them onto 0, 1 and 2 in the child never overwrites one
// with another.
class Descriptor {
public:
    Descriptor() = default;
    ~Descriptor() { Close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&&) = delete;
    Descriptor& operator=(Descriptor&&) = delete;

    [[nodiscard]] int Get() const { return m_fd; }

    // Takes a new close-on-exec descriptor; false, with errno set, if it is not one.
    bool Take(int fd)
    {
        Close();
        if (fd >= 0 && fd <= STDERR_FILENO) {
            const int lifted = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
            const int error = errno;
            close(fd);
            errno = error;
            fd = lifted;
        }
        m_fd = fd;
        return fd >= 0;
    }

    // Not retried: after an interrupted close the descriptor may already be gone.
    void Close()
    {
        if (m_fd >= 0) {
            close(m_fd);
            m_fd = -1;
        }
    }

private:
    int m_fd = -1;
};

bool OpenDescriptor(Descriptor& into, const char* path, int flags, std::string& failure)
{
    const int fd = Retried([&] {
        return open(path, flags | O_CLOEXEC);  // NOLINT(cppcoreguidelines-pro-type-vararg)
    });
    if (!into.Take(fd)) {
        failure = Failure(std::string("open ") + path, errno);
        return false;
    }
    return true;
}

bool MakePipe(Descriptor& readEnd, Descriptor& writeEnd, std::string& failure)
{
    int ends[2] = {-1, -1};
#ifdef __APPLE__
    // No pipe2 here: a thread that starts a program in between could hand it these ends, but
    // the child closes every descriptor it should not keep before it runs the program.
    const bool made = pipe(ends) == 0 && fcntl(ends[0], F_SETFD, FD_CLOEXEC) == 0 &&
                      fcntl(ends[1], F_SETFD, FD_CLOEXEC) == 0;
#else
    const bool made = pipe2(ends, O_CLOEXEC) == 0;
#endif
    if (!made || !readEnd.Take(ends[0]) || !writeEnd.Take(ends[1])) {
        failure = Failure("pipe", errno);
        return false;
    }
    return true;
}

// The highest descriptor this process has open, so that the child can close all above 2.
int HighestOpenDescriptor()
{
    int highest = STDERR_FILENO;
    DIR* listing = opendir("/dev/fd");
    if (listing == nullptr) {
        rlimit limit{};
        const bool known = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
        return known && limit.rlim_cur < 65536 ? static_cast<int>(limit.rlim_cur) - 1 : 65535;
    }
    const int own = dirfd(listing);
    while (const dirent* entry = readdir(listing)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0' && fd != own && fd > highest) {
            highest = static_cast<int>(fd);
        }
    }
    closedir(listing);
    return highest;
}

// Why the child could not become the program, sent through a close-on-exec pipe: a started
// program closes it unwritten.
struct ChildFailure {
    int step;
    int error;
};
const std::array<const char*, 4> kChildSteps = {
    "dup2 onto standard input", "dup2 onto standard output", "dup2 onto standard error", "exec"};
constexpr int kExecStep = 3;

constexpr int kKeep = -1;   // the child keeps this process's descriptor
constexpr int kClose = -2;  // the child has it closed

[[noreturn]] void ReportFromChild(int channel, int step)
{
    const ChildFailure failure{step, errno};
    Retried([&] { return write(channel, &failure, sizeof failure); });
    std::_Exit(127);
}

// Between fork and exec: only calls that are safe in a child of a process with threads.
[[noreturn]] void BecomeProgram(const std::array<int, 3>& sources, int highest, int channel,
                                const std::vector<char*>& argv)
{
    int target = STDIN_FILENO;
    for (const int source : sources) {
        if (source == kClose) {
            close(target);
        } else if (source != kKeep && Retried([&] { return dup2(source, target); }) < 0) {
            ReportFromChild(channel, target);
        }
        ++target;
    }
    for (int fd = STDERR_FILENO + 1; fd <= highest; ++fd) {
        if (fd != channel) {  // closed by exec itself
            close(fd);
        }
    }
    // What this process ignores or blocks, a runner's choice, is not the program's to inherit.
    for (int number = 1; number < NSIG; ++number) {
        std::signal(number, SIG_DFL);  // NOLINT(cert-err33-c): some signals cannot be reset
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execvp(argv.front(), argv.data());
    ReportFromChild(channel, kExecStep);
}

// What the child sent before the pipe ended: nothing where the program started.
bool ReadChildFailure(int fd, ChildFailure& failed, std::string& failure)
{
    std::array<char, sizeof(ChildFailure)> bytes{};
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t now = read(fd, &bytes.at(got), bytes.size() - got);
        if (now > 0) {
            got += static_cast<std::size_t>(now);
        } else if (now == 0) {
            break;
        } else if (errno != EINTR) {
            failure = Failure("read", errno);
            break;
        }
    }
    std::memcpy(&failed, bytes.data(), bytes.size());
    return got == bytes.size();
}

// Reads both pipes to their ends at once: a program that filled one while this read the
// other would wait for ever.
void Collect(const Descriptor& out, const Descriptor& err, RunResult& result)
{
    std::array<pollfd, 2> watched{{{out.Get(), POLLIN, 0}, {err.Get(), POLLIN, 0}}};
    const std::array<std::string*, 2> texts = {&result.out, &result.err};
    while (watched[0].fd >= 0 || watched[1].fd >= 0) {
        if (poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            result.failure = Failure("poll", errno);
            return;
        }
        for (std::size_t i = 0; i < watched.size(); ++i) {
            pollfd& end = watched.at(i);
            if (end.fd < 0 || end.revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t got = read(end.fd, buffer, sizeof buffer);
            if (got > 0) {
                texts.at(i)->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                if (got < 0) {
                    result.failure = Failure("read", errno);
                }
                end.fd = -1;  // poll passes over it from now on
            }
        }
    }
}

}  // namespace

std::FILE* OpenTemporaryFile()
{
    return std::tmpfile();
}

std::string ReadWholeFile(const std::string& path)
{
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    return file == nullptr ? std::string() : ReadAll(file.get());
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                     Input input, Output output)
{
    RunResult result;
    std::array<int, 3> sources = {kKeep, kKeep, kKeep};
    Descriptor in;
    if (input == Input::Empty) {
        if (!OpenDescriptor(in, "/dev/null", O_RDONLY, result.failure)) {
            return result;
        }
        sources[0] = in.Get();
    } else if (input == Input::Closed) {
        sources[0] = kClose;
    }

    Descriptor outRead;
    Descriptor outWrite;
    if (output == Output::Captured || output == Output::UnreadPipe) {
        if (!MakePipe(outRead, outWrite, result.failure)) {
            return result;
        }
        if (output == Output::UnreadPipe) {
            outRead.Close();
        }
        sources[1] = outWrite.Get();
    } else if (output == Output::FullDevice) {
        if (!OpenDescriptor(outWrite, "/dev/full", O_WRONLY, result.failure)) {
            return result;
        }
        sources[1] = outWrite.Get();
    } else {
        sources[1] = kClose;
    }

    Descriptor errRead;
    Descriptor errWrite;
    Descriptor failureRead;
    Descriptor failureWrite;
    if (!MakePipe(errRead, errWrite, result.failure) ||
        !MakePipe(failureRead, failureWrite, result.failure)) {
        return result;
    }
    sources[2] = errWrite.Get();

    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> argPointers;
    argPointers.reserve(argv.size() + 1);
    for (std::string& argument : argv) {
        argPointers.push_back(argument.data());
    }
    argPointers.push_back(nullptr);

    const int highest = HighestOpenDescriptor();
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        result.failure = Failure("fork", errno);
        return result;
    }
    if (child == 0) {
        BecomeProgram(sources, highest, failureWrite.Get(), argPointers);
    }
    // Only the program holds the writing ends now, so each pipe ends when the program does.
    in.Close();
    outWrite.Close();
    errWrite.Close();
    failureWrite.Close();

    ChildFailure failed{};
    if (ReadChildFailure(failureRead.Get(), failed, result.failure)) {
        const std::size_t step = static_cast<std::size_t>(failed.step) % kChildSteps.size();
        result.failure = Failure(std::string(kChildSteps.at(step)) + " " + program, failed.error);
    }
    if (result.failure.empty()) {
        Collect(outRead, errRead, result);
    }

    int status = 0;
    if (Retried([&] { return waitpid(child, &status, 0); }) != child) {
        result.failure = Failure("waitpid", errno);
    } else if (WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

// Opened as most calls open a file: without close-on-exec.
StrayFile::StrayFile() : m_handle(open("/dev/null", O_RDONLY))  // NOLINT(*-pro-type-vararg)
{
}

StrayFile::~StrayFile()
{
    if (IsOpen()) {
        close(static_cast<int>(m_handle));
    }
}

bool HasFullDevice()
{
    return access("/dev/full", W_OK) == 0;
}

std::FILE* OpenFullDevice()
{
    return std::fopen("/dev/full", "wb");
}

std::FILE* OpenStreamOnReadOnlyDescriptor()
{
    std::FILE* stream = std::tmpfile();
    if (stream == nullptr) {
        return nullptr;
    }
    const int readOnly = open("/dev/null", O_RDONLY | O_CLOEXEC);  // NOLINT(*-pro-type-vararg)
    const bool replaced = readOnly >= 0 && dup2(readOnly, fileno(stream)) >= 0;
    if (readOnly >= 0) {
        close(readOnly);
    }
    if (!replaced) {
        std::fclose(stream);
        return nullptr;
    }
    return stream;
}

std::FILE* OpenSilentlyFailingStream()
{
#if defined(__GLIBC__)
    cookie_io_functions_t io{};
    io.write = [](void* /*cookie*/, const char* /*bytes*/, std::size_t /*size*/) -> ssize_t {
        return -1;
    };
    return fopencookie(nullptr, "w", io);
#elif defined(__APPLE__) || defined(__FreeBSD__) || defined(__NetBSD__) || defined(__OpenBSD__)
    return funopen(
        nullptr, nullptr, [](void* /*cookie*/, const char* /*bytes*/, int /*size*/) { return -1; },
        nullptr, nullptr);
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
    return child > 0 && Retried([&] { return waitpid(child, &status, 0); }) == child &&
           WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

#endif

bool StrayFile::IsOpen() const
{
    return m_handle != -1;
}

// The probe checks a descriptor by its number; a Windows handle's number may be reused for
// another object there, so the file's name goes with it.
std::string StrayFile::ProbeArgument() const
{
    return "--stray=" + std::to_string(m_handle) + (m_name.empty() ? "" : ":" + m_name);
}
