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

// A full disk or a closed output must not end in status 0 over a lost transcript. The flush is
// checked before the close, apart from it: a C runtime's fclose may drop a buffered write that it
// could not make and still report success. Only the first failure is named, by the errno that
// its call left; a call that fails without setting errno names no reason.
bool CloseOutput(std::FILE* stream, const char* programName, std::FILE* report)
{
    bool failed = std::ferror(stream) != 0;  // a write during the run failed
    int reason = failed ? errno : 0;
    errno = 0;
    if (std::fflush(stream) != 0 && !failed) {
        reason = errno;
        failed = true;
    }
    errno = 0;
    if (std::fclose(stream) != 0 && !failed) {
        reason = errno;
        failed = true;
    }
    if (failed) {
        ReportWriteError(report, programName, reason);
    }
    return !failed;
}
