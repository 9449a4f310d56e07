#include "OutputCheck.h"
#include "SystemHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// Starts a program of this build as the build runs it: through the emulator where it is built
// for another machine.
RunResult Start(const char* program, const std::vector<std::string>& arguments, Input input,
                Output output)
{
    std::vector<std::string> command = ENTITY_CHAIN_LAUNCHER;
    command.emplace_back(program);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return RunProgram(command.front(), {command.begin() + 1, command.end()}, input, output);
}

RunResult RunTheProgram(const std::vector<std::string>& arguments, Input input, Output output)
{
    return Start(ENTITY_CHAIN_PROGRAM, arguments, input, output);
}

TEST(Run, WritesTheExpectedTranscriptWhateverItsInputAndArguments)
{
    const std::string transcript = ReadWholeFile(ENTITY_CHAIN_TRANSCRIPT);
    ASSERT_FALSE(transcript.empty()) << "cannot read " ENTITY_CHAIN_TRANSCRIPT;
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        Input input;
    };
    const Case cases[] = {
        {"no arguments", {}, Input::Inherited},
        {"empty standard input", {}, Input::Empty},
        {"closed standard input", {}, Input::Closed},
        {"arguments are ignored", {"ignored", "arguments", "-x", "--help"}, Input::Empty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult run = RunTheProgram(c.arguments, c.input, Output::Captured);
        ASSERT_EQ(run.failure, "") << "the program could not be started or watched";
        EXPECT_EQ(run.out, AsWrittenToAFile(transcript));
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
    }
}

// A lost transcript must not end in status 0: one line on standard error says why, with the
// reason where one is given.
void ExpectWriteFailure(Output output, const std::string& reason)
{
    const RunResult run = RunTheProgram({}, Input::Empty, output);
    ASSERT_EQ(run.failure, "") << "the program could not be started or watched";
    EXPECT_EQ(run.status, 1);
    const std::string named = reason.empty() ? "" : ": " + reason;
    EXPECT_EQ(run.err, AsWrittenToAFile("entity-chain: write error" + named + "\n"));
}

// Whether this C runtime writes a line that formatted output ends at once, though the stream is
// fully buffered (Wine's do). A write that fails then fails during the run, before the check.
bool WritesEachLineAtOnce()
{
    std::FILE* stream = OpenStreamOnReadOnlyDescriptor();
    std::setvbuf(stream, nullptr, _IOFBF, 4096);
    std::fprintf(stream, "a line\n");
    const bool written = std::ferror(stream) != 0;
    std::fclose(stream);
    return written;
}

TEST(Run, FailsWithOneLineWhenStandardOutputIsFull)
{
    if (!HasFullDevice()) {
        GTEST_SKIP() << "this system has no full device (/dev/full)";
    }
    // Where each line is written at once, the first fails during the run and the check's own
    // calls succeed: the line then names no reason, which no call of the check gave.
    ExpectWriteFailure(Output::FullDevice, WritesEachLineAtOnce() ? "" : "No space left on device");
}

TEST(Run, FailsWithOneLineWhenStandardOutputIsClosed)
{
    ExpectWriteFailure(Output::Closed, "Bad file descriptor");
}

#ifndef _WIN32
// A C runtime writes to a terminal line by line, and one whose other end has gone fails each
// write. The program holds its run until the check writes it, so there, as on a file or a pipe,
// the check's own write fails and names the reason.
TEST(Run, FailsWithOneLineWhenItsTerminalHasHungUp)
{
    if (!HasPseudoTerminals()) {
        GTEST_SKIP() << "this system offers no pseudo-terminals (posix_openpt finds no device)";
    }
    ExpectWriteFailure(Output::HungUpTerminal, "Input/output error");
}
#endif

#ifndef _WIN32
// As other command-line tools do, the program ends silently by SIGPIPE where the reader of its
// output has gone, however the process that starts it treats the signal: a program that
// ignored it, or inherited it ignored or blocked, would fail its write and say so.
TEST(Run, EndsSilentlyBySigpipeWhenNothingReadsItsOutput)
{
    const std::pair<const char*, Treatment> treatments[] = {
        {"SIGPIPE at its default in the test process", Treatment::Default},
        {"SIGPIPE ignored in the test process", Treatment::Ignored},
        {"SIGPIPE blocked in the test process", Treatment::Blocked}};
    for (const auto& [name, treatment] : treatments) {
        SCOPED_TRACE(name);
        const SignalTreatment here(SIGPIPE, treatment);
        const RunResult run = RunTheProgram({}, Input::Empty, Output::UnreadPipe);
        ASSERT_EQ(run.failure, "") << "the program could not be started or watched";
        EXPECT_EQ(run.signal, SIGPIPE)
            << "the program did not end by SIGPIPE; exit status " << run.status;
        EXPECT_EQ(run.err, "") << "a closed pipe must not draw an error line";
    }
}
#endif

// The lines of the start probe's report that begin with `label`, each without it.
std::vector<std::string> Reported(const std::string& report, const std::string& label)
{
    std::vector<std::string> found;
    std::size_t start = 0;
    while (start < report.size()) {
        std::size_t end = report.find('\n', start);
        end = end == std::string::npos ? report.size() : end;
        std::string line = report.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.compare(0, label.size(), label) == 0) {
            found.push_back(line.substr(label.size()));
        }
        start = end + 1;
    }
    return found;
}

// A started program sees its arguments as they were given, however the system passes them on
// (Windows joins them into one command line that the program's C runtime splits again).
TEST(StartedProgram, ReceivesEveryArgumentAsGiven)
{
    // Quotes and backslashes in every place where the command line's rules treat them apart.
    const std::vector<std::string> arguments = {
        "plain",          "two words", "",         "tab\there", R"(a "quoted" word)",
        R"(trailing\)",   R"(\\)",     R"(a\\"b)", R"(")",      R"(back\slash in the middle)",
        R"(ends in \\"\)"};
    const RunResult run = Start(ENTITY_CHAIN_PROBE, arguments, Input::Empty, Output::Captured);
    ASSERT_EQ(run.failure, "") << "the probe could not be started or watched";
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Reported(run.out, "argument: "), arguments);
}

// Starts the start probe with the stray file left open and expects it to have inherited no
// descriptor beyond the standard three. Returns its report, or nothing where it did not run.
std::optional<std::string> ProbedWith(const StrayFile& stray, Input input)
{
    const RunResult run =
        Start(ENTITY_CHAIN_PROBE, {stray.ProbeArgument()}, input, Output::Captured);
    if (!run.failure.empty() || run.status != 0) {
        ADD_FAILURE() << "the probe could not be started or watched, or failed: " << run.failure
                      << run.err;
        return std::nullopt;
    }
    EXPECT_EQ(Reported(run.out, "open descriptor: "), std::vector<std::string>{})
        << "the started program inherited descriptors beyond 0, 1 and 2";
    return run.out;
}

// Nothing of what the test process has open, its own pipes and files or one left inheritable by
// somebody else, reaches the program; standard input is closed where it is asked to be.
TEST(StartedProgram, HasOnlyStandardInputOutputAndErrorOpen)
{
    const StrayFile stray;
    ASSERT_TRUE(stray.IsOpen()) << "cannot open a file to leave lying around";
    const std::pair<const char*, Input> inputs[] = {{"standard input inherited", Input::Inherited},
                                                    {"standard input empty", Input::Empty},
                                                    {"standard input closed", Input::Closed}};
    for (const auto& [name, input] : inputs) {
        SCOPED_TRACE(name);
        const std::optional<std::string> report = ProbedWith(stray, input);
        if (report && input != Input::Inherited) {  // as the test process's, which may be closed
            const std::vector<std::string> closed = input == Input::Closed
                                                        ? std::vector<std::string>{"standard input"}
                                                        : std::vector<std::string>{};
            EXPECT_EQ(Reported(*report, "closed: "), closed) << "standard input is not as asked";
        }
    }
}

#ifndef _WIN32
// A runner may lower the limit on open files after opening a descriptor above it, as
// `exec 300</dev/null; ulimit -Sn 100` does. The system may then refuse to close that descriptor
// by its number in the new process, though it is open; it must still stay out, and the program
// must still start.
TEST(StartedProgram, InheritsNoDescriptorAboveTheLimitOnOpenFiles)
{
    const long number = std::min(100L, SoftLimit::Current(RLIMIT_NOFILE) - 1);
    const StrayFile stray(static_cast<int>(number));
    ASSERT_TRUE(stray.IsOpen()) << "cannot open a file at descriptor " << number << " or above";
    const SoftLimit lowered(RLIMIT_NOFILE, number);
    ProbedWith(stray, Input::Empty);
}

// Where a runner ignores SIGCHLD, the system reaps children unasked and a wait for one finds
// none; a started program and a child process must still be waited for, and their ends seen.
TEST(StartedProgram, IsWaitedForHoweverTheTestProcessTreatsSigchld)
{
    const std::pair<const char*, Treatment> treatments[] = {
        {"SIGCHLD ignored in the test process", Treatment::Ignored},
        {"SIGCHLD blocked in the test process", Treatment::Blocked}};
    for (const auto& [name, treatment] : treatments) {
        SCOPED_TRACE(name);
        const SignalTreatment here(SIGCHLD, treatment);
        const RunResult run = Start(ENTITY_CHAIN_PROBE, {}, Input::Empty, Output::Captured);
        ASSERT_EQ(run.failure, "") << "the started program was not waited for";
        EXPECT_EQ(run.status, 0) << run.err;
        const RunResult child = RunInChildProcess([] { std::_Exit(3); });
        ASSERT_EQ(child.failure, "") << "the child process was not waited for";
        EXPECT_EQ(child.status, 3) << "the child's exit status was not seen";
    }
}

// A capture that cannot hold what is written to it (a full folder, a file size limit) fails
// the test with the reason, rather than let it blame the program for output that never arrived.
// Afterwards, capturing works again.
TEST(Capture, FailsNamingTheReasonWhereTheFileCannotHoldTheOutput)
{
    const std::string lots(100, 'x');  // over twice what a file may hold below; less than a buffer
    const auto failureOf = [](const std::function<void()>& write) -> std::string {
        try {
            write();
        } catch (const std::runtime_error& failed) {
            return failed.what();
        }
        return "";
    };
    std::vector<std::pair<const char*, std::string>> failures;
    {  // nothing is reported in here, where this process's own output may not fit either
        const SignalTreatment quiet(SIGXFSZ, Treatment::Ignored);  // so that a write fails
        const SoftLimit small(RLIMIT_FSIZE, 40);
        failures = {
            {"standard output captured",
             failureOf([&] { CaptureStdout([&] { std::fputs(lots.c_str(), stdout); }); })},
            {"a temporary file written", failureOf([&] {
                 WrittenTo([&](std::FILE* file) { std::fputs(lots.c_str(), file); });
             })},
            // The run writes 1.6 KiB; with its output closed, a line of 47 bytes on standard error.
            {"a run, its standard output captured",
             RunTheProgram({}, Input::Empty, Output::Captured).failure},
            {"a run, its standard output closed",
             RunTheProgram({}, Input::Empty, Output::Closed).failure},
        };
    }
    for (const auto& [name, failure] : failures) {
        SCOPED_TRACE(name);
        EXPECT_NE(failure.find(": File too large"), std::string::npos)
            << "it did not fail with the reason: " << failure;
    }
    EXPECT_EQ(CaptureStdout([] { std::fputs("again", stdout); }), "again")
        << "a capture that failed spoilt the next";
}
#endif

TEST(StartedProgram, AProgramThatCannotBeStartedIsNamedWithTheReason)
{
    const std::string missing = "/no/such/folder/no-such-program";
    const RunResult run = RunProgram(missing, {}, Input::Empty, Output::Captured);
    if constexpr (ENTITY_CHAIN_EMULATED != 0) {
        // qemu-user runs the C library's vfork as a fork, so posix_spawn cannot hear that exec
        // failed: the child ends with 127 instead, as a shell does for a command it cannot run.
        EXPECT_EQ(run.failure, "") << "under qemu-user, nothing tells the start has failed";
        EXPECT_EQ(run.status, 127) << "under qemu-user, the child ends with 127";
        return;
    }
    const std::size_t named = run.failure.find(missing + ": ");
    EXPECT_NE(named, std::string::npos) << "the failure does not name the program: " << run.failure;
    EXPECT_GT(run.failure.size(), named + missing.size() + 2)
        << "the failure gives no reason: " << run.failure;
    EXPECT_EQ(run.status, -1) << "a program that never started has no exit status";
}

struct Closed {
    bool succeeded = false;
    std::string report;  // what the check wrote about it
};

// Writes to a stream and closes it through the check the run ends with, as the run does with
// standard output. `beforeClosing` runs between the two. The report's file is open before the
// write, so that nothing else touches errno between a failed write and the check.
Closed WriteAndClose(std::FILE* stream, void (*beforeClosing)() = nullptr)
{
    Closed closed;
    closed.report = WrittenTo([&](std::FILE* report) {
        std::fputs("written", stream);
        if (beforeClosing != nullptr) {
            beforeClosing();
        }
        closed.succeeded = CloseOutput(stream, "entity-chain", report);
    });
    return closed;
}

// Streams whose writes fail, each with the reason the check must name. A full device exists
// only on some systems; a read-only descriptor under a stream opened for writing, on all.
struct FailingSink {
    const char* name;
    std::FILE* (*open)();
    const char* reason;
};

std::vector<FailingSink> FailingSinks()
{
    std::vector<FailingSink> sinks = {
        {"a read-only descriptor", OpenStreamOnReadOnlyDescriptor, "Bad file descriptor"}};
    if (HasFullDevice()) {
        sinks.push_back({"the full device", OpenFullDevice, "No space left on device"});
    }
    return sinks;
}

// A buffered write fails in the check's own flush, which names the reason. An unbuffered one
// fails during the run; the check's own calls then succeed, and errno may have been set by any
// call since, so the line names no reason rather than a wrong one.
void ExpectFailureReported(bool buffered)
{
    for (const FailingSink& sink : FailingSinks()) {
        SCOPED_TRACE(sink.name);
        std::FILE* stream = sink.open();
        if (!buffered) {
            ASSERT_EQ(std::setvbuf(stream, nullptr, _IONBF, 0), 0);
        }
        // errno as a call unrelated to the output may leave it
        const Closed closed = WriteAndClose(stream, [] { errno = EDOM; });
        EXPECT_FALSE(closed.succeeded) << "a failed write was reported as written";
        const std::string reason = buffered ? std::string(": ") + sink.reason : "";
        EXPECT_EQ(closed.report, "entity-chain: write error" + reason + "\n");
    }
}

// A C runtime that writes as it goes meets the failure during the run, before the check.
TEST(OutputCheck, ReportsAWriteThatFailedAsItWasMade)
{
    ExpectFailureReported(false);
}

// One that buffers meets it only as the check flushes and closes the stream, where some C
// runtimes' fclose drops a write that it could not make and reports success.
TEST(OutputCheck, ReportsABufferedWriteThatFailedWhenClosed)
{
    ExpectFailureReported(true);
}

// Only the first of the check's own calls to fail is named, with the reason that it gave. Where
// it gave none, errno is whatever some earlier call left: the line then names no reason rather
// than a wrong one.
TEST(OutputCheck, NamesTheFirstFailureWithTheReasonItGaveOrNone)
{
    struct Case {
        const char* name = nullptr;
        Outcome write;
        Outcome close;
        const char* report = nullptr;
    };
    const Case cases[] = {
        {"a write that fails without a reason", {true, 0}, {}, "entity-chain: write error\n"},
        {"a write that fails, and then the close",
         {true, ENOSPC},
         {true, EIO},
         "entity-chain: write error: No space left on device\n"},
        {"only the close fails",
         {},
         {true, EIO},
         "entity-chain: write error: Input/output error\n"},
        {"the close fails without a reason, after a write that set errno and succeeded",
         {false, ENOTTY},
         {true, 0},
         "entity-chain: write error\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::FILE* stream = OpenFaultyStream(c.write, c.close);
        if (stream == nullptr) {
            GTEST_SKIP() << "this C runtime cannot make a stream that fails as asked, without "
                            "setting errno or on closing (it needs fopencookie or funopen)";
        }
        // errno as an earlier call, unrelated to the output, may leave it
        const Closed closed = WriteAndClose(stream, [] { errno = EDOM; });
        EXPECT_FALSE(closed.succeeded) << "a failed write or close was reported as written";
        EXPECT_EQ(closed.report, c.report);
    }
}

TEST(OutputCheck, SaysNothingWhenEverythingWasWritten)
{
    std::FILE* written = OpenTemporaryFile();
    const Closed closed = WriteAndClose(written);
    EXPECT_TRUE(closed.succeeded);
    EXPECT_EQ(closed.report, "");
}

}  // namespace
