#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#endif

// What the tests need from the operating system, kept in one place. The tests run wherever a
// runner starts them: with standard input or output closed, signals ignored or blocked, and
// the temporary folder of the runner's choosing. The descriptors that these helpers open for
// themselves are close-on-exec and, on POSIX systems, numbered above standard error, so that
// none reaches a program they start or is taken for one of the standard three. Where a helper
// cannot do its work, it names the call that failed and the reason: RunProgram and
// RunInChildProcess in their result, the others in the exception they throw. Paths are UTF-8
// on every system, so a checkout under a Korean user's folder works on Windows too.

// Runs an action with file descriptor 1 pointed at a temporary file and returns the bytes the
// action wrote there. Works below stdio, so it sees exactly what reaches standard output.
// Standard output is restored even when the action throws, closed again if it was closed.
// Where what the action wrote did not all reach the file (a full folder, the limit on file
// sizes), it throws, naming the reason. Assert on the returned text, not inside the action: a
// failure message written there would be captured with the rest.
std::string CaptureStdout(const std::function<void()>& action);

enum class Input : std::uint8_t { Inherited, Empty, Closed };
// UnreadPipe: a pipe whose reading end is already closed, as after `| head` has quit.
// HungUpTerminal: a terminal whose other end has gone, as after its window was closed (POSIX
// systems only).
enum class Output : std::uint8_t { Captured, FullDevice, Closed, UnreadPipe, HungUpTerminal };

struct RunResult {
    std::string out;      // what it wrote to standard output, if that was captured
    std::string err;      // what it wrote to standard error, line ends as written
    int status = -1;      // exit status, or -1 if it did not exit
    int signal = 0;       // the signal that ended it, or 0
    std::string failure;  // where it could not be started or waited for: the call and the reason
};

// Starts a program with the given arguments and standard input and output, and waits for it.
// It gets standard input, output and error and no other descriptor or handle, whoever opened
// it: not this process's own, nor one that whoever started this process left open. On POSIX
// systems it starts with every signal at its default and none blocked, whatever this process
// ignores or blocks. A program named without a folder is looked for on the search path. Where
// the temporary folder had no room for what the program wrote, that is its failure.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                     Input input, Output output);

// Runs an action in a child process of its own and says how the child ended: status 0 where
// the action ran to its end. For an action that a library may stop (abort), so that stopping
// it does not stop the tests. Windows has no such child: there the action runs in this process.
RunResult RunInChildProcess(void (*action)());

#ifndef _WIN32
enum class Treatment : std::uint8_t { Default, Ignored, Blocked };

// How this process treats a signal for as long as this lives, as a runner may have left it;
// afterwards, as it was.
class SignalTreatment {
public:
    SignalTreatment(int signal, Treatment treatment);
    ~SignalTreatment();
    SignalTreatment(const SignalTreatment&) = delete;
    SignalTreatment& operator=(const SignalTreatment&) = delete;
    SignalTreatment(SignalTreatment&&) = delete;
    SignalTreatment& operator=(SignalTreatment&&) = delete;

private:
    using Action = struct sigaction;  // the struct shares its name with the function

    int m_signal;
    Action m_action{};  // as it was
    sigset_t m_mask{};  // as it was
};

// Whether this system offers pseudo-terminals: a root with no /dev/pts mounted has none. It does
// where opening one fails for another reason, which a test that uses one then names.
bool HasPseudoTerminals();

// A soft resource limit (RLIMIT_...) lowered for as long as this lives, as a runner may have
// lowered it; afterwards, as it was. What is already open or written above it stays.
class SoftLimit {
public:
    SoftLimit(int resource, long limit);
    ~SoftLimit();
    SoftLimit(const SoftLimit&) = delete;
    SoftLimit& operator=(const SoftLimit&) = delete;
    SoftLimit(SoftLimit&&) = delete;
    SoftLimit& operator=(SoftLimit&&) = delete;

    // The soft limit as it is now, at most LONG_MAX.
    static long Current(int resource);

private:
    int m_resource;
    rlimit m_was{};
};
#endif

// A file left open where any program this process starts could inherit it, as a careless
// library might leave one. The start probe is told of it by its argument and reports it
// among its open descriptors if it inherited it. On POSIX systems its descriptor is numbered
// `lowest` or above, and always above standard error.
class StrayFile {
public:
    explicit StrayFile(int lowest = 3);
    ~StrayFile();
    StrayFile(const StrayFile&) = delete;
    StrayFile& operator=(const StrayFile&) = delete;
    StrayFile(StrayFile&&) = delete;
    StrayFile& operator=(StrayFile&&) = delete;

    [[nodiscard]] bool IsOpen() const;
    [[nodiscard]] std::string ProbeArgument() const;

private:
    std::intptr_t m_handle = -1;  // a descriptor, or a Windows handle
    std::string m_name;           // the file's name, where a handle alone cannot identify it
};

// The whole content of a file.
std::string ReadWholeFile(const std::string& path);

// Whether this system has a device whose every write fails for want of space (/dev/full).
bool HasFullDevice();

// That device, opened for writing.
std::FILE* OpenFullDevice();

// A stream opened for writing whose descriptor has been replaced by a read-only one, so that
// every write that reaches the descriptor fails (EBADF) on every system.
std::FILE* OpenStreamOnReadOnlyDescriptor();

// How a call ends: it fails or it succeeds, and it sets errno to `error`, or, where that is 0,
// leaves errno alone. A C runtime's call may fail without a reason, and one that succeeds may
// still change errno.
struct Outcome {
    bool fails = false;
    int error = 0;
};

// A stream whose writes and whose close end as asked; null where this system cannot make one
// (it needs fopencookie or funopen).
std::FILE* OpenFaultyStream(Outcome write, Outcome close);

// A new temporary file, open for reading and writing in binary mode and deleted when closed.
// It is made in the folder that TMPDIR names, else in /tmp; on Windows, in the folder that
// TMP or TEMP names, else in the system's temporary folder.
std::FILE* OpenTemporaryFile();

// Runs an action with a new temporary file open for writing, in binary mode, and returns what
// the action wrote there.
std::string WrittenTo(const std::function<void(std::FILE*)>& action);

// Text as the C runtime writes it to a file or pipe here: on Windows each "\n" becomes "\r\n".
std::string AsWrittenToAFile(const std::string& text);
