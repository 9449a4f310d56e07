#include "OutputCheck.h"
#include "SystemHelpers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Starts the program as this build runs it: through the emulator where it is built for
// another machine.
RunResult RunTheProgram(const std::vector<std::string>& arguments, Input input, Output output)
{
    std::vector<std::string> command = ENTITY_CHAIN_LAUNCHER;
    command.emplace_back(ENTITY_CHAIN_PROGRAM);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return RunProgram(command.front(), {command.begin() + 1, command.end()}, input, output);
}

TEST(Run, WritesTheExpectedTranscriptWhateverItsInputAndArguments)
{
    const std::string transcript = ReadFile(ENTITY_CHAIN_TRANSCRIPT);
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
        EXPECT_EQ(run.out, AsWrittenToAFile(transcript));
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
    }
}

// A lost transcript must not end in status 0: one line on standard error says why.
void ExpectWriteFailure(Output output, const std::string& error)
{
    const RunResult run = RunTheProgram({}, Input::Empty, output);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, AsWrittenToAFile("entity-chain: write error: " + error + "\n"));
}

TEST(Run, FailsWithOneLineWhenStandardOutputIsFull)
{
    if (!HasFullDevice()) {
        GTEST_SKIP() << "this system has no full device (/dev/full)";
    }
    ExpectWriteFailure(Output::FullDevice, "No space left on device");
}

TEST(Run, FailsWithOneLineWhenStandardOutputIsClosed)
{
    ExpectWriteFailure(Output::Closed, "Bad file descriptor");
}

// Whether fclose reports a buffered write that it could not make. msvcrt's does not under
// Wine; it writes standard output as it goes, so the program meets failures earlier there.
#ifdef _WIN32
constexpr bool kCloseReportsUnflushedWrites = false;
#else
constexpr bool kCloseReportsUnflushedWrites = true;
#endif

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

// The check the run ends with, handed a stream of the test's own: a write may fail as it is
// made (a C runtime that writes as it goes) or only when the stream is closed (one that
// buffers), and either way the line names the error.
TEST(OutputCheck, ReportsAWriteThatFailedWhileWritingOrWhenClosing)
{
    if (!HasFullDevice()) {
        GTEST_SKIP() << "this system has no full device (/dev/full)";
    }
    std::vector<bool> bufferings = {false};
    if constexpr (kCloseReportsUnflushedWrites) {
        bufferings.push_back(true);
    }
    for (const bool buffered : bufferings) {
        SCOPED_TRACE(buffered ? "buffered: fails when closed" : "unbuffered: fails as written");
        std::FILE* full = OpenFullDevice();
        ASSERT_NE(full, nullptr);
        if (!buffered) {
            ASSERT_EQ(std::setvbuf(full, nullptr, _IONBF, 0), 0);
        }
        const Closed closed = WriteAndClose(full);
        EXPECT_FALSE(closed.succeeded);
        EXPECT_EQ(closed.report, "entity-chain: write error: No space left on device\n");
    }
}

// Where closing fails and says nothing of why, errno is whatever some earlier call left: the
// line then names no reason rather than a wrong one.
TEST(OutputCheck, NamesNoReasonWhereTheFailureGaveNone)
{
    std::FILE* silent = OpenSilentlyFailingStream();
    if (silent == nullptr) {
        GTEST_SKIP() << "this system cannot make a stream that fails without setting errno";
    }
    // errno as an earlier call, unrelated to the output, may leave it
    const Closed closed = WriteAndClose(silent, [] { errno = EDOM; });
    EXPECT_FALSE(closed.succeeded);
    EXPECT_EQ(closed.report, "entity-chain: write error\n");
}

TEST(OutputCheck, SaysNothingWhenEverythingWasWritten)
{
    std::FILE* written = OpenTemporaryFile();
    ASSERT_NE(written, nullptr);
    const Closed closed = WriteAndClose(written);
    EXPECT_TRUE(closed.succeeded);
    EXPECT_EQ(closed.report, "");
}

}  // namespace
