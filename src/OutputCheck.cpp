#include "OutputCheck.h"

#include <cerrno>
#include <cstring>

namespace {

void ReportWriteError(std::FILE* report, const char* programName, int error)
{
    if (error != 0) {
        std::fprintf(report, "%s: write error: %s\n", programName, std::strerror(error));
    } else {
        std::fprintf(report, "%s: write error\n", programName);
    }
}

}  // namespace

// A full disk or a closed output must not end in status 0 over a lost transcript. Most C
// runtimes (glibc, musl, Apple's libc, the UCRT of every MSVC build) buffer output to a file or
// pipe, so fclose meets the failure itself as it flushes. msvcrt (MinGW-w64's default) writes
// standard output as it goes: there a write fails during the run and leaves the error flag, and
// its fclose would not report a failed flush anyway. errno is read only where a call has failed.
bool CloseOutput(std::FILE* stream, const char* programName, std::FILE* report)
{
    const bool failedEarlier = std::ferror(stream) != 0;
    const int runError = failedEarlier ? errno : 0;
    errno = 0;
    if (std::fclose(stream) == 0) {
        if (!failedEarlier) {
            return true;
        }
        ReportWriteError(report, programName, runError);
        return false;
    }
    const int closeError = errno;
    ReportWriteError(report, programName, closeError != 0 ? closeError : runError);
    return false;
}
