#include "MyArray.h"
#include "MyController.h"
#include "MyEntity.h"
#include "MyManager.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kProgramName[] = "entity-chain";

// "인덱스 값 입력 : " in CP949
constexpr char kIndexPrompt[] = "\xC0\xCE\xB5\xA6\xBD\xBA \xB0\xAA \xC0\xD4\xB7\xC2 : ";
// "번호 입력 : " in CP949
constexpr char kNumberPrompt[] = "\xB9\xF8\xC8\xA3 \xC0\xD4\xB7\xC2 : ";

void ReportWriteError(int error)
{
    if (error != 0) {
        std::fprintf(stderr, "%s: write error: %s\n", kProgramName, std::strerror(error));
    } else {
        std::fprintf(stderr, "%s: write error\n", kProgramName);
    }
}

// A full disk or a closed stdout must not end in status 0 over a lost transcript. Where the C
// runtime writes as it goes (msvcrt), the write fails during the run, which sets errno then, and
// fclose has nothing left to report; where it buffers (glibc), fclose meets the failure itself.
// errno is read only where a call has failed.
bool CloseStdout()
{
    const bool failedEarlier = std::ferror(stdout) != 0;
    const int runError = failedEarlier ? errno : 0;
    errno = 0;
    if (std::fclose(stdout) == 0) {
        if (!failedEarlier) {
            return true;
        }
        ReportWriteError(runError);
        return false;
    }
    const int closeError = errno;
    ReportWriteError(closeError != 0 ? closeError : runError);
    return false;
}

// The chain is never destroyed: it lives until the process ends. Built in a function of its
// own so that leak checks can name exactly these objects.
CMyController* MakeLifelongChain()
{
    auto* myArray = new CMyArray();
    auto* myManager = new CMyManager(myArray);
    return new CMyController(myManager);
}

// The whole run. Its local entities end, and write their lines, before it returns.
void RunScenario()
{
    CMyController* myController = MakeLifelongChain();

    unsigned int index = 0;
    int number = 0;
    for (int pass = 0; pass < 3; ++pass) {
        std::fputs(kIndexPrompt, stdout);
        index = 5;
        std::fputs(kNumberPrompt, stdout);
        number = 50;
        myController->AddEntity(index, number);
    }

    std::printf("\n\n");

    CMyEntity first(1, 10);
    CMyEntity second(2, 20);
    CMyEntity third(3, 30);

    std::printf("\n");

    myController->AddEntity(&first);

    std::printf("\n");

    myController->AddEntity(&first);
    myController->AddEntity(&first);
    myController->AddEntity(&second);
    myController->AddEntity(&second);
    myController->AddEntity(&third);
    myController->AddEntity(&third);

    std::printf("\n");

    myController->Print();
}

}  // namespace

int main()
{
    RunScenario();
    return CloseStdout() ? EXIT_SUCCESS : EXIT_FAILURE;
}
