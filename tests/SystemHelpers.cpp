#include "SystemHelpers.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

// NOLINTNEXTLINE(*-avoid-non-const-global-variables): the C library's, which no header declares
extern char** environ;
#endif

namespace {

// The folder that temporary files go to.
std::string TemporaryFolder();

// A call that failed, and why, as the tests report it.
std::string Failure(const std::string& call, int error)
{
    return call + ": " + std::generic_category().message(error);
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string ReadAll(std::FILE* file)
{
    std::string text;
    if (std::fseek(file, 0, SEEK_SET) != 0) {
        const int error = errno;
        throw std::runtime_error(Failure("fseek to read back what was written", error));
    }
    char buffer[4096];
    std::size_t got = sizeof buffer;
    while (got == sizeof buffer) {  // a short read is the end of the file, or an error
        got = std::fread(buffer, 1, sizeof buffer, file);
        if (got < sizeof buffer && std::ferror(file) != 0) {
            const int error = errno;
            throw std::runtime_error(Failure("fread of what was written", error));
        }
        text.append(buffer, got);
    }
    return text;
}

// The reason that a file may not hold all that was written to it, as the system shows it with
// nothing written to find out, or 0 where it shows none. Defined for each system below. `what`
// names the file where the system cannot be asked.
int CutShortBy(std::FILE* file, const std::string& what);

// Throws, naming the reason, where the system shows that a temporary file could not take all
// that was written to it. Output that fit passes, however little room is left beyond it.
void ExpectWhole(std::FILE* file, const std::string& what)
{
    const int reason = CutShortBy(file, what);
    if (reason != 0) {
        throw std::runtime_error(Failure("write to " + what + " in " + TemporaryFolder(), reason));
    }
}

// Throws, naming the reason where it can, where what was written to standard output did not
// all reach its capture.
void ExpectCaptured(std::FILE* sink)
{
    std::fflush(stdout);
    if (std::ferror(stdout) != 0) {  // a write failed, and its errno may be long gone
        const std::string what = "the capture of standard output";
        ExpectWhole(sink, what);
        throw std::runtime_error("write to " + what + " in " + TemporaryFolder() +
                                 ": failed, with no reason given");
    }
}

// What differs by system in running a program: start it with its standard error at `err` and
// its standard output at `out` where that is captured, wait for it, and note how it ended.
using StartAndWait = std::function<void(std::FILE* out, std::FILE* err, RunResult& result)>;

// Runs a program with its output captured in files rather than pipes: read once the program
// has ended, they need no reading while it runs, so a program that fills one cannot wait for
// ever. Every failure, thrown or not, ends up in the result.
RunResult RunCapturing(Output output, const StartAndWait& startAndWait)
{
    RunResult result;
    try {
        const File err(OpenTemporaryFile());
        const File out(output == Output::Captured ? OpenTemporaryFile() : nullptr);
        startAndWait(out.get(), err.get(), result);
        if (!result.failure.empty()) {
            return result;  // the first failure is the one to name
        }
        result.err = ReadAll(err.get());
        if (out != nullptr) {
            result.out = ReadAll(out.get());
        }
        // Where the folder is full, the program's writes there failed, and so did any line it
        // wrote to say so: only the captures can tell. Both are in one folder, so one serves:
        // standard output's where it is captured, since it holds the most. Standard error's
        // holds nothing unless the output failed, and an empty capture looks cut short where
        // the run filled the folder.
        if (out != nullptr) {
            ExpectWhole(out.get(), "the capture of its standard output");
        } else {
            ExpectWhole(err.get(), "the capture of its standard error");
        }
    } catch (const std::exception& failed) {
        result.failure = failed.what();
    }
    return result;
}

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
// Close-on-exec, and above standard error, so that it cannot be taken for one of the three.
int DuplicateFd(int fd)
{
    return fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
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
// A fault that loops while it writes must not fill the disk: past the limit, a capture's writes
// fail, and a program that the tests start, which inherits the limit, ends by SIGXFSZ.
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

// Points standard output at a file for as long as it lives. A runner may have started the test
// with standard output closed; it is closed again afterwards.
class StdoutRedirection {
public:
    explicit StdoutRedirection(std::FILE* sink) : m_saved(DuplicateFd(kStdoutFd))
    {
        const int error = errno;
        if (m_saved < 0 && error != EBADF) {
            throw std::runtime_error(Failure("dup of standard output", error));
        }
        std::fflush(stdout);
        if (DuplicateFdOnto(FdOf(sink), kStdoutFd) < 0) {
            const int dupError = errno;
            if (m_saved >= 0) {
                CloseFd(m_saved);
            }
            throw std::runtime_error(Failure("dup2 onto standard output", dupError));
        }
        // A write that failed before, to a closed standard output, is not the capture's.
        std::clearerr(stdout);
    }

    ~StdoutRedirection()
    {
        std::fflush(stdout);
        if (m_saved >= 0) {
            DuplicateFdOnto(m_saved, kStdoutFd);
            CloseFd(m_saved);
        } else {
            CloseFd(kStdoutFd);
        }
    }

    StdoutRedirection(const StdoutRedirection&) = delete;
    StdoutRedirection& operator=(const StdoutRedirection&) = delete;
    StdoutRedirection(StdoutRedirection&&) = delete;
    StdoutRedirection& operator=(StdoutRedirection&&) = delete;

private:
    int m_saved;  // standard output as it was, or -1 where it was closed
};

}  // namespace

std::string CaptureStdout(const std::function<void()>& action)
{
    LimitFileSize();
#ifndef _WIN32
    // Past the limit on file sizes a write then fails, and the capture names the reason, where
    // SIGXFSZ would end the tests without a word.
    const SignalTreatment quiet(SIGXFSZ, Treatment::Ignored);
#endif
    const File sink(OpenTemporaryFile());
    {
        const StdoutRedirection redirection(sink.get());
        action();
        ExpectCaptured(sink.get());
    }
    return ReadAll(sink.get());
}

std::string WrittenTo(const std::function<void(std::FILE*)>& action)
{
    const File file(OpenTemporaryFile());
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

// The call that failed and the system's words for its error, which the caller took from
// GetLastError() right after the call, before anything else could change it.
std::string WindowsFailure(const std::string& call, DWORD error)
{
    char words[512] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                   words, sizeof words, nullptr);
    std::string text = words;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return call + ": error " + std::to_string(error) + (text.empty() ? "" : " (" + text + ")");
}

// The same for a call named by a literal, so that nothing runs between the call and this.
std::string WindowsFailure(const char* call)
{
    const DWORD error = GetLastError();
    return WindowsFailure(std::string(call), error);
}

// The folder of temporary files, with a backslash at its end.
std::wstring TemporaryFolderW()
{
    wchar_t folder[MAX_PATH + 1];
    if (GetTempPathW(MAX_PATH + 1, folder) == 0) {
        throw std::runtime_error(WindowsFailure("GetTempPathW"));
    }
    return folder;
}

std::string TemporaryFolder()
{
    return Narrow(TemporaryFolderW());
}

// Windows has no limit on file sizes. A write refused for want of room leaves the file at the end
// of its last cluster, so a file that ends inside one took all that was written to it, however
// full the disk is now.
int CutShortBy(std::FILE* file, const std::string& what)
{
    const long long size = _filelengthi64(_fileno(file));
    if (size < 0) {
        const int error = errno;
        throw std::runtime_error(Failure("_filelengthi64 of " + what, error));
    }
    const std::wstring folder = TemporaryFolderW();
    DWORD sectorsPerCluster = 0;
    DWORD bytesPerSector = 0;
    DWORD freeClusters = 0;
    DWORD clusters = 0;
    if (!GetDiskFreeSpaceW(folder.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters,
                           &clusters)) {
        const DWORD error = GetLastError();
        throw std::runtime_error(WindowsFailure("GetDiskFreeSpaceW " + Narrow(folder), error));
    }
    const long long cluster = static_cast<long long>(sectorsPerCluster) * bytesPerSector;
    return freeClusters == 0 && (cluster == 0 || size % cluster == 0) ? ENOSPC : 0;
}

// A new empty file in the temporary folder.
std::wstring NewTemporaryPath()
{
    const std::wstring folder = TemporaryFolderW();
    wchar_t path[MAX_PATH + 1];
    if (GetTempFileNameW(folder.c_str(), L"ec", 0, path) == 0) {
        const DWORD error = GetLastError();
        throw std::runtime_error(WindowsFailure("GetTempFileNameW in " + Narrow(folder), error));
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
    // D: deleted when closed; N: not inherited by the programs that the tests start
    const errno_t error = _wfopen_s(&file, path.c_str(), L"w+bDN");
    if (error != 0) {
        throw std::runtime_error(Failure("_wfopen_s " + Narrow(path), error));
    }
    return file;
}

std::string ReadWholeFile(const std::string& path)
{
    std::FILE* opened = nullptr;
    const errno_t error = _wfopen_s(&opened, Wide(path).c_str(), L"rbN");
    if (error != 0) {
        throw std::runtime_error(Failure("_wfopen_s " + path, error));
    }
    const File file(opened);
    return ReadAll(file.get());
}

namespace {

// The handle under a stream, which stays the stream's.
HANDLE HandleOf(std::FILE* file)
{
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast,performance-no-int-to-ptr)
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
}

// What the program gets as standard input, or null for none.
Handle StandardInput(Input input)
{
    if (input == Input::Empty) {
        Handle empty = OpenFile(L"NUL", GENERIC_READ);
        if (empty == nullptr) {
            throw std::runtime_error(WindowsFailure("CreateFileW NUL"));
        }
        return empty;
    }
    HANDLE own = GetStdHandle(STD_INPUT_HANDLE);
    if (input == Input::Closed || own == nullptr || own == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        throw std::runtime_error(WindowsFailure("DuplicateHandle of standard input"));
    }
    return Own(copy);
}

// What the program gets as standard output where it is not captured, or null for none.
Handle UncapturedOutput(Output output)
{
    if (output == Output::UnreadPipe) {
        HANDLE readEnd = nullptr;
        HANDLE writeEnd = nullptr;
        if (!CreatePipe(&readEnd, &writeEnd, nullptr, 0)) {
            throw std::runtime_error(WindowsFailure("CreatePipe"));
        }
        CloseHandle(readEnd);  // the reader is gone before the program starts
        return Own(writeEnd);
    }
    if (output == Output::FullDevice) {
        Handle full = OpenFile(kFullDevice, GENERIC_WRITE);
        if (full == nullptr) {
            throw std::runtime_error(WindowsFailure("CreateFileW /dev/full"));
        }
        return full;
    }
    if (output == Output::HungUpTerminal) {
        throw std::runtime_error("Windows has no terminal whose other end can go");
    }
    return nullptr;
}

}  // namespace

RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                     Input input, Output output)
{
    if (program.find('"') != std::string::npos) {
        RunResult unquotable;
        unquotable.failure = "a program's path cannot hold a quote: " + program;
        return unquotable;
    }
    std::wstring commandLine = L"\"" + Wide(program) + L"\"";  // the name is taken as it stands
    for (const std::string& argument : arguments) {
        commandLine += L" " + Quoted(Wide(argument));
    }
    return RunCapturing(output, [&](std::FILE* out, std::FILE* err, RunResult& result) {
        const Handle in = StandardInput(input);
        const Handle uncaptured = UncapturedOutput(output);

        InheritedHandles inherited;
        STARTUPINFOEXW startup{};
        startup.StartupInfo.cb = sizeof startup;
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = inherited.Add(in.get(), result.failure);
        startup.StartupInfo.hStdOutput =
            inherited.Add(out != nullptr ? HandleOf(out) : uncaptured.get(), result.failure);
        startup.StartupInfo.hStdError = inherited.Add(HandleOf(err), result.failure);
        startup.lpAttributeList = inherited.Attributes(result.failure);
        if (!result.failure.empty()) {
            return;
        }
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr,
                            startup.lpAttributeList != nullptr, EXTENDED_STARTUPINFO_PRESENT,
                            nullptr, nullptr, &startup.StartupInfo, &process)) {
            const DWORD error = GetLastError();
            result.failure = WindowsFailure("CreateProcessW " + program, error);
            return;
        }
        const Handle processHandle(process.hProcess);
        const Handle threadHandle(process.hThread);

        DWORD code = 0;
        if (WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0) {
            result.failure = WindowsFailure("WaitForSingleObject");
        } else if (!GetExitCodeProcess(process.hProcess, &code)) {
            result.failure = WindowsFailure("GetExitCodeProcess");
        } else {
            result.status = static_cast<int>(code);
        }
    });
}

StrayFile::StrayFile(int /*lowest*/)
{
    const std::wstring path = NewTemporaryPath();
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE handle =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, &inheritable,
                    CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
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
    const errno_t error = _wfopen_s(&file, kFullDevice, L"wbN");
    if (error != 0) {
        throw std::runtime_error(Failure("_wfopen_s /dev/full", error));
    }
    return file;
}

std::FILE* OpenStreamOnReadOnlyDescriptor()
{
    File stream(OpenTemporaryFile());
    int readOnly = -1;
    const errno_t error = _wsopen_s(&readOnly, L"NUL", _O_RDONLY | _O_BINARY, _SH_DENYNO, _S_IREAD);
    if (error != 0) {
        throw std::runtime_error(Failure("_wsopen_s NUL", error));
    }
    const bool replaced = _dup2(readOnly, _fileno(stream.get())) == 0;
    const int dupError = errno;
    _close(readOnly);
    if (!replaced) {
        throw std::runtime_error(Failure("_dup2 of a read-only descriptor", dupError));
    }
    return stream.release();
}

std::FILE* OpenFaultyStream(Outcome /*write*/, Outcome /*close*/)
{
    return nullptr;
}

// Windows cannot run a function in a child process; where the action stops, the tests stop
// with it, and so fail.
RunResult RunInChildProcess(void (*action)())
{
    action();
    RunResult completed;
    completed.status = 0;
    return completed;
}

#else

namespace {

// Makes a call again for as long as a signal interrupts it.
template <class Call> auto Retried(const Call& call)
{
    auto result = call();
    while (result < 0 && errno == EINTR) {
        result = call();
    }
    return result;
}

// A descriptor of the helper's own, closed when it goes.
class Descriptor {
public:
    // Makes a descriptor with `make` and takes it as the helper's own: close-on-exec, so that
    // no program started from here inherits it, and above standard error, so that where a
    // runner closed one of the three, this is never taken for it. `call` names what `make`
    // calls, for the failure; it is made before the call, so that errno is read right after.
    template <class Make> Descriptor(const Make& make, const std::string& call)
    {
        const int made = make();
        if (made < 0) {
            const int error = errno;
            throw std::runtime_error(Failure(call, error));
        }
        m_fd = DuplicateFd(made);
        const int error = errno;
        close(made);
        if (m_fd < 0) {
            throw std::runtime_error(Failure("fcntl F_DUPFD_CLOEXEC", error));
        }
    }
    ~Descriptor()
    {
        if (m_fd >= 0) {
            close(m_fd);  // not retried: after an interrupted close the descriptor may be gone
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&&) = delete;
    Descriptor& operator=(Descriptor&&) = delete;

    [[nodiscard]] int Get() const { return m_fd; }

    // A stream over the descriptor, which then closes it.
    std::FILE* Stream(const char* mode)
    {
        std::FILE* stream = fdopen(m_fd, mode);
        if (stream == nullptr) {
            const int error = errno;
            throw std::runtime_error(Failure("fdopen", error));
        }
        m_fd = -1;
        return stream;
    }

private:
    int m_fd = -1;
};

// open, made again where a signal interrupts it.
int OpenRetried(const char* path, int flags)
{
    return Retried([&] { return open(path, flags); });
}

std::FILE* OpenStream(const char* path, int flags, const char* mode)
{
    Descriptor opened([&] { return OpenRetried(path, flags); }, std::string("open ") + path);
    return opened.Stream(mode);
}

// The descriptors this process has open, as the system lists them.
std::vector<int> OpenDescriptors()
{
    DIR* listing = opendir("/dev/fd");
    if (listing == nullptr) {
        throw std::runtime_error(Failure("opendir /dev/fd", errno));
    }
    std::vector<int> open;
    while (const dirent* entry = readdir(listing)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0' && fd != dirfd(listing)) {
            open.push_back(static_cast<int>(fd));
        }
    }
    closedir(listing);
    return open;
}

// Throws, naming the call, where a call that returns its error number failed.
void Check(int error, const char* call)
{
    if (error != 0) {
        throw std::runtime_error(Failure(call, error));
    }
}

// posix_spawn's file actions, carried out in order in the new process, and its attributes.
class SpawnSettings {
public:
    SpawnSettings()
    {
        Check(posix_spawn_file_actions_init(&actions), "posix_spawn_file_actions_init");
        const int error = posix_spawnattr_init(&attributes);
        if (error != 0) {
            posix_spawn_file_actions_destroy(&actions);
            Check(error, "posix_spawnattr_init");
        }
    }
    ~SpawnSettings()
    {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;
    SpawnSettings(SpawnSettings&&) = delete;
    SpawnSettings& operator=(SpawnSettings&&) = delete;

    void Open(int fd, const char* path, int flags)
    {
        Check(posix_spawn_file_actions_addopen(&actions, fd, path, flags, 0),
              "posix_spawn_file_actions_addopen");
    }
    void Copy(int from, int onto)
    {
        Check(posix_spawn_file_actions_adddup2(&actions, from, onto),
              "posix_spawn_file_actions_adddup2");
    }
    void Close(int fd)
    {
        Check(posix_spawn_file_actions_addclose(&actions, fd), "posix_spawn_file_actions_addclose");
    }

    // Keeps a descriptor that this process holds out of the program. The system may refuse to
    // close one at or above the soft limit on open files, though it is open (glibc does, where a
    // runner lowered the limit after opening it); close-on-exec keeps that one out instead, for
    // good, since this process starts no program that should have it.
    void KeepOut(int fd)
    {
        const int refused = posix_spawn_file_actions_addclose(&actions, fd);
        if (refused != EBADF) {
            Check(refused, "posix_spawn_file_actions_addclose");
            return;
        }
        const int flags = fcntl(fd, F_GETFD);
        if (flags < 0 || fcntl(fd, F_SETFD, flags | FD_CLOEXEC) < 0) {
            const int error = errno;
            throw std::runtime_error(
                Failure("fcntl FD_CLOEXEC on descriptor " + std::to_string(fd), error));
        }
    }

    // What this process ignores or blocks, a runner's choice, is not the program's to inherit.
    void SignalsAtDefault()
    {
        sigset_t every;
        sigfillset(&every);
        sigdelset(&every, SIGKILL);  // never anything but the default, and some systems refuse
        sigdelset(&every, SIGSTOP);  // to be asked
        sigset_t none;
        sigemptyset(&none);
        Check(posix_spawnattr_setsigdefault(&attributes, &every), "posix_spawnattr_setsigdefault");
        Check(posix_spawnattr_setsigmask(&attributes, &none), "posix_spawnattr_setsigmask");
        Check(posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK),
              "posix_spawnattr_setflags");
    }

    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
};

// Waits for a child and notes how it ended. The caller puts SIGCHLD at its default before the
// child starts: where a runner left it ignored, the system reaps children unasked, and waitpid
// finds none.
void Wait(pid_t child, RunResult& result)
{
    int status = 0;
    if (Retried([&] { return waitpid(child, &status, 0); }) != child) {
        const int error = errno;
        result.failure = Failure("waitpid", error);
    } else if (WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
}

// A file at the soft limit on file sizes may have been cut short there. A write refused for want
// of room leaves the file at the end of its last block, so a file that ends inside one took all
// that was written to it, however full its file system is now.
int CutShortBy(std::FILE* file, const std::string& what)
{
    using FileStatus = struct stat;  // the structs share their names with functions
    using FileSystemStatus = struct statvfs;
    FileStatus status{};
    if (fstat(fileno(file), &status) != 0) {
        const int error = errno;
        throw std::runtime_error(Failure("fstat of " + what, error));
    }
    if (status.st_size >= SoftLimit::Current(RLIMIT_FSIZE)) {
        return EFBIG;
    }
    FileSystemStatus room{};
    if (fstatvfs(fileno(file), &room) != 0) {
        const int error = errno;
        throw std::runtime_error(Failure("fstatvfs of " + what, error));
    }
    const auto size = static_cast<unsigned long long>(status.st_size);
    return room.f_bavail == 0 && (room.f_frsize == 0 || size % room.f_frsize == 0) ? ENOSPC : 0;
}

std::string TemporaryFolder()
{
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

}  // namespace

std::FILE* OpenTemporaryFile()
{
    const std::string folder = TemporaryFolder();
    std::string path = folder + "/entity-chain-test-XXXXXX";
    Descriptor file(
        [&] {
            const int made = mkstemp(path.data());
            if (made >= 0) {
                unlink(path.c_str());  // deleted when closed
            }
            return made;
        },
        "mkstemp in " + folder);
    return file.Stream("w+b");
}

std::string ReadWholeFile(const std::string& path)
{
    const File file(OpenStream(path.c_str(), O_RDONLY, "rb"));
    return ReadAll(file.get());
}

namespace {

// The writing end of a pipe whose reader is gone before the program starts; -1, with errno
// set, where there is none.
int UnreadPipe()
{
    std::array<int, 2> ends{-1, -1};
    if (pipe(ends.data()) != 0) {
        return -1;
    }
    close(ends[0]);
    return ends[1];
}

// Makes `terminal` a terminal's end whose other end is gone before the program starts, as after
// its window was closed. Neither end becomes this process's controlling terminal.
void OpenHungUpTerminal(std::optional<Descriptor>& terminal)
{
    const Descriptor other([] { return posix_openpt(O_RDWR | O_NOCTTY); }, "posix_openpt");
    if (grantpt(other.Get()) != 0 || unlockpt(other.Get()) != 0) {
        const int error = errno;
        throw std::runtime_error(Failure("grantpt or unlockpt", error));
    }
    const char* name = ptsname(other.Get());
    if (name == nullptr) {
        const int error = errno;
        throw std::runtime_error(Failure("ptsname", error));
    }
    terminal.emplace([&] { return OpenRetried(name, O_WRONLY | O_NOCTTY); },
                     std::string("open ") + name);
}

}  // namespace

RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                     Input input, Output output)
{
    LimitFileSize();
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> argPointers;
    argPointers.reserve(argv.size() + 1);
    for (std::string& argument : argv) {
        argPointers.push_back(argument.data());
    }
    argPointers.push_back(nullptr);

    return RunCapturing(output, [&](std::FILE* out, std::FILE* err, RunResult& result) {
        std::optional<Descriptor> uncaptured;  // standard output, where it is made here
        if (output == Output::UnreadPipe) {
            uncaptured.emplace(UnreadPipe, "pipe");
        } else if (output == Output::HungUpTerminal) {
            OpenHungUpTerminal(uncaptured);
        }

        const std::vector<int> open = OpenDescriptors();
        SpawnSettings start;
        const auto closeIfOpen = [&](int fd) {
            if (std::find(open.begin(), open.end(), fd) != open.end()) {
                start.Close(fd);
            }
        };
        if (input == Input::Empty) {
            start.Open(STDIN_FILENO, "/dev/null", O_RDONLY);
        } else if (input == Input::Closed) {
            closeIfOpen(STDIN_FILENO);
        }
        if (output == Output::Captured) {
            start.Copy(fileno(out), STDOUT_FILENO);
        } else if (uncaptured) {
            start.Copy(uncaptured->Get(), STDOUT_FILENO);
        } else if (output == Output::FullDevice) {
            start.Open(STDOUT_FILENO, "/dev/full", O_WRONLY);
        } else {
            closeIfOpen(STDOUT_FILENO);
        }
        start.Copy(fileno(err), STDERR_FILENO);
        // Close-on-exec keeps this helper's own descriptors from the program; these keep out
        // every other, whoever opened it.
        for (const int fd : open) {
            if (fd > STDERR_FILENO) {
                start.KeepOut(fd);
            }
        }
        start.SignalsAtDefault();

        const SignalTreatment waiting(SIGCHLD, Treatment::Default);  // for Wait
        pid_t child = -1;
        const int error = posix_spawnp(&child, program.c_str(), &start.actions, &start.attributes,
                                       argPointers.data(), environ);
        if (error != 0) {
            result.failure = Failure("posix_spawnp " + program, error);
            return;
        }
        Wait(child, result);
    });
}

SignalTreatment::SignalTreatment(int signal, Treatment treatment) : m_signal(signal)
{
    sigaction(signal, nullptr, &m_action);
    sigprocmask(SIG_SETMASK, nullptr, &m_mask);
    Action changed{};
    sigemptyset(&changed.sa_mask);
    changed.sa_handler = treatment == Treatment::Ignored ? SIG_IGN : SIG_DFL;
    sigaction(signal, &changed, nullptr);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, signal);
    sigprocmask(treatment == Treatment::Blocked ? SIG_BLOCK : SIG_UNBLOCK, &blocked, nullptr);
}

SignalTreatment::~SignalTreatment()
{
    sigaction(m_signal, &m_action, nullptr);
    sigprocmask(SIG_SETMASK, &m_mask, nullptr);
}

SoftLimit::SoftLimit(int resource, long limit) : m_resource(resource)
{
    if (getrlimit(resource, &m_was) != 0) {
        const int error = errno;
        throw std::runtime_error(Failure("getrlimit", error));
    }
    rlimit lowered = m_was;
    lowered.rlim_cur = static_cast<rlim_t>(limit);
    if (setrlimit(resource, &lowered) != 0) {
        const int error = errno;
        throw std::runtime_error(Failure("setrlimit", error));
    }
}

SoftLimit::~SoftLimit()
{
    setrlimit(m_resource, &m_was);
}

long SoftLimit::Current(int resource)
{
    rlimit now{};
    if (getrlimit(resource, &now) != 0 || now.rlim_cur > static_cast<rlim_t>(LONG_MAX)) {
        return LONG_MAX;
    }
    return static_cast<long>(now.rlim_cur);
}

// A child process runs the action from a copy of this one, so fork, not posix_spawn: there is
// no program to start.
RunResult RunInChildProcess(void (*action)())
{
    RunResult result;
    const SignalTreatment waiting(SIGCHLD, Treatment::Default);  // for Wait
    std::fflush(nullptr);  // what is buffered is written once, not again by the child
    const pid_t child = fork();
    if (child < 0) {
        const int error = errno;
        result.failure = Failure("fork", error);
        return result;
    }
    if (child == 0) {
        action();
        std::_Exit(0);
    }
    Wait(child, result);
    return result;
}

// Opened as most calls open a file, without close-on-exec; above standard error, so that it
// is not taken for standard input where a runner closed that.
StrayFile::StrayFile(int lowest)
{
    const int opened = OpenRetried("/dev/null", O_RDONLY);
    if (opened < 0) {
        const int error = errno;
        throw std::runtime_error(Failure("open /dev/null", error));
    }
    m_handle = fcntl(opened, F_DUPFD, std::max(lowest, STDERR_FILENO + 1));
    close(opened);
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

bool HasPseudoTerminals()
{
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0) {
        return errno != ENODEV && errno != ENOENT;
    }
    close(terminal);
    return true;
}

std::FILE* OpenFullDevice()
{
    return OpenStream("/dev/full", O_WRONLY, "wb");
}

std::FILE* OpenStreamOnReadOnlyDescriptor()
{
    File stream(OpenTemporaryFile());
    const Descriptor readOnly([] { return OpenRetried("/dev/null", O_RDONLY); }, "open /dev/null");
    if (dup2(readOnly.Get(), fileno(stream.get())) < 0) {
        const int error = errno;
        throw std::runtime_error(Failure("dup2 of a read-only descriptor", error));
    }
    return stream.release();
}

#if defined(__GLIBC__) || defined(__APPLE__) || defined(__FreeBSD__) || defined(__NetBSD__) ||     \
    defined(__OpenBSD__)
namespace {

struct Faults {
    Outcome write;
    Outcome close;
};

// -1 where the outcome is a failure, else `succeeded`; errno as the outcome says.
template <class Result> Result Ended(const Outcome& outcome, Result succeeded)
{
    if (outcome.error != 0) {
        errno = outcome.error;
    }
    return outcome.fails ? -1 : succeeded;
}

}  // namespace

std::FILE* OpenFaultyStream(Outcome write, Outcome close)
{
    auto faults = std::make_unique<Faults>(Faults{write, close});
#if defined(__GLIBC__)
    cookie_io_functions_t io{};
    io.write = [](void* cookie, const char* /*bytes*/, std::size_t size) {
        return Ended(static_cast<Faults*>(cookie)->write, static_cast<ssize_t>(size));
    };
    io.close = [](void* cookie) {
        const std::unique_ptr<Faults> owned(static_cast<Faults*>(cookie));
        return Ended(owned->close, 0);
    };
    std::FILE* stream = fopencookie(faults.get(), "w", io);
#else
    std::FILE* stream = funopen(
        faults.get(), nullptr,
        [](void* cookie, const char* /*bytes*/, int size) {
            return Ended(static_cast<Faults*>(cookie)->write, size);
        },
        nullptr,
        [](void* cookie) {
            const std::unique_ptr<Faults> owned(static_cast<Faults*>(cookie));
            return Ended(owned->close, 0);
        });
#endif
    if (stream != nullptr) {
        [[maybe_unused]] const Faults* owned = faults.release();  // the stream's close frees them
    }
    return stream;
}
#else
std::FILE* OpenFaultyStream(Outcome /*write*/, Outcome /*close*/)
{
    return nullptr;
}
#endif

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
