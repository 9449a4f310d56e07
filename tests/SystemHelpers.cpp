#include "SystemHelpers.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Points standard output at a file for as long as it lives.
class StdoutRedirection {
public:
    explicit StdoutRedirection(std::FILE* sink) : m_saved(dup(STDOUT_FILENO))
    {
        std::fflush(stdout);
        if (m_saved < 0 || dup2(fileno(sink), STDOUT_FILENO) < 0) {
            if (m_saved >= 0) {
                close(m_saved);
            }
            throw std::runtime_error("cannot redirect standard output");
        }
    }

    ~StdoutRedirection()
    {
        std::fflush(stdout);
        dup2(m_saved, STDOUT_FILENO);
        close(m_saved);
    }

    StdoutRedirection(const StdoutRedirection&) = delete;
    StdoutRedirection& operator=(const StdoutRedirection&) = delete;
    StdoutRedirection(StdoutRedirection&&) = delete;
    StdoutRedirection& operator=(StdoutRedirection&&) = delete;

private:
    int m_saved;
};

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

}  // namespace

std::string CaptureStdout(const std::function<void()>& action)
{
    LimitFileSize();
    const std::unique_ptr<std::FILE, FileCloser> sink(std::tmpfile());
    if (sink == nullptr) {
        throw std::runtime_error("cannot make a file to capture standard output");
    }
    {
        const StdoutRedirection redirection(sink.get());
        action();
    }
    std::string captured;
    std::rewind(sink.get());
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, sink.get())) > 0) {
        captured.append(buffer, got);
    }
    return captured;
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
