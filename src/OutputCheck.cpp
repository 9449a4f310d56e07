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
// could not make and still report success. The reason named is the one that the first of these
// two calls to fail gave, errno being cleared before each, or none. A write that failed before
// the check is reported with no reason: errno may have been set by any call since.
bool CloseOutput(std::FILE* stream, const char* programName, std::FILE* report)
{
    const bool failedBefore = std::ferror(stream) != 0;
    errno = 0;
    const bool flushFailed = std::fflush(stream) != 0;
    int reason = flushFailed ? errno : 0;
    errno = 0;
    const bool closeFailed = std::fclose(stream) != 0;
    if (closeFailed && !flushFailed) {
        reason = errno;
    }
    const bool failed = failedBefore || flushFailed || closeFailed;
    if (failed) {
        ReportWriteError(report, programName, reason);
    }
    return !failed;
}
