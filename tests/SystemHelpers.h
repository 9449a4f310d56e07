#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// What the tests need from the operating system, kept in one place. Paths are UTF-8 on every
// system, so a checkout under a Korean user's folder works on Windows too.

// Runs an action with file descriptor 1 pointed at a temporary file and returns the bytes the
// action wrote there. Works below stdio, so it sees exactly what reaches standard output.
// Standard output is restored even when the action throws. Assert on the returned text, not
// inside the action: a failure message written there would be captured with the rest.
std::string CaptureStdout(const std::function<void()>& action);

// Whether an action runs to its end in a child process; where processes cannot be forked,
// it runs nothing and answers true.
bool CompletesInChildProcess(void (*action)());

enum class Input : std::uint8_t { Inherited, Empty, Closed };
// UnreadPipe: a pipe whose reading end is already closed, as after `| head` has quit.
enum class Output : std::uint8_t { Captured, FullDevice, Closed, UnreadPipe };

struct RunResult {
    std::string out;      // what it wrote to standard output, if that was captured
    std::string err;      // what it wrote to standard error, line ends as written
    int status = -1;      // exit status, or -1 if it did not exit
    int signal = 0;       // the signal that ended it, or 0
    std::string failure;  // where it could not be started or watched: the call and the reason
};

// Starts a program with the given arguments and standard input and output, and waits for it,
// as a shell would: it inherits standard input, output and error and nothing else, whatever
// this process has open, and the default reaction to every signal. A program named without a
// folder is looked for on the search path.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                     Input input, Output output);

// A file left open where any program this process starts could inherit it, as a careless
// library might leave one. The start probe is told of it by its argument and reports it
// among its open descriptors if it inherited it.
class StrayFile {
public:
    StrayFile();
    ~StrayFile();
    StrayFile(const StrayFile&) = delete;
    StrayFile& operator=(const StrayFile&) = delete;
    StrayFile(StrayFile&&) = delete;
    StrayFile& operator=(StrayFile&&) = delete;

    [[nodiscard]] bool IsOpen() const;
    [[nodiscard]] std::string ProbeArgument() const;

private:
    std::intptr_t m_handle;  // a descriptor, or a Windows handle
    std::string m_name;      // the file's name, where a handle alone cannot identify it
};

// The whole content of a file, or "" where it cannot be read.
std::string ReadWholeFile(const std::string& path);

// Whether this system has a device whose every write fails for want of space (/dev/full).
bool HasFullDevice();

// That device, opened for writing, or null where there is none.
std::FILE* OpenFullDevice();

// A stream opened for writing whose descriptor has been replaced by a read-only one, so that
// every write that reaches the descriptor fails (EBADF) on every system; null if none could
// be made.
std::FILE* OpenStreamOnReadOnlyDescriptor();

// A stream whose writes fail without setting errno, as a C runtime's fclose may fail; null
// where this system cannot make one (it needs fopencookie or funopen).
std::FILE* OpenSilentlyFailingStream();

// A new temporary file, open for reading and writing in binary mode and deleted when closed,
// or null if none could be made.
std::FILE* OpenTemporaryFile();

// Runs an action with a new temporary file open for writing, in binary mode, and returns what
// the action wrote there.
std::string WrittenTo(const std::function<void(std::FILE*)>& action);

// Text as the C runtime writes it to a file or pipe here: on Windows each "\n" becomes "\r\n".
std::string AsWrittenToAFile(const std::string& text);
