#include "SystemHelpers.h"

#include <gtest/gtest.h>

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

}  // namespace
