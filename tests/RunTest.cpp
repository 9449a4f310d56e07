#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct RunResult {
    std::string out;
    std::string err;
    int status = -1;
};

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the program through the shell with the given arguments and redirections.
RunResult RunProgram(const std::string& tail)
{
    const std::string errPath =
        ::testing::TempDir() + "entity-chain-stderr-" + std::to_string(getpid()) + ".txt";
    const std::string command = "'" ENTITY_CHAIN_PROGRAM "' " + tail + " 2>'" + errPath + "'";
    RunResult result;
    // NOLINTNEXTLINE(cert-env33-c): the shell sets up the redirections under test
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot start " << command;
        return result;
    }
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        result.out.append(buffer, got);
    }
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.err = ReadFile(errPath);
    std::remove(errPath.c_str());
    return result;
}

TEST(Run, WritesTheExpectedTranscriptWhateverItsInputAndArguments)
{
    const std::string expected = ReadFile(ENTITY_CHAIN_TRANSCRIPT);
    ASSERT_FALSE(expected.empty());
    for (const char* tail : {"", "</dev/null", "<&-", "ignored arguments -x --help"}) {
        SCOPED_TRACE(tail);
        const RunResult run = RunProgram(tail);
        EXPECT_EQ(run.out, expected);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
    }
}

TEST(Run, FailsWithOneLineWhenStandardOutputCannotBeWritten)
{
    struct Case {
        const char* redirection;
        const char* error;
    };
    for (const Case& c :
         {Case{">/dev/full", "entity-chain: write error: No space left on device\n"},
          Case{">&-", "entity-chain: write error: Bad file descriptor\n"}}) {
        SCOPED_TRACE(c.redirection);
        const RunResult run = RunProgram(c.redirection);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.error);
    }
}

}  // namespace
