#include "MyArray.h"
#include "MyController.h"
#include "MyEntity.h"
#include "MyManager.h"
#include "OutputCheck.h"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr char kProgramName[] = "entity-chain";

// "인덱스 값 입력 : " in CP949
constexpr char kIndexPrompt[] = "\xC0\xCE\xB5\xA6\xBD\xBA \xB0\xAA \xC0\xD4\xB7\xC2 : ";
// "번호 입력 : " in CP949
constexpr char kNumberPrompt[] = "\xB9\xF8\xC8\xA3 \xC0\xD4\xB7\xC2 : ";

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
    // The whole run (1.6 KiB) is held until the check writes it, on a file, a pipe and a
    // terminal alike: a write that fails then fails in the check, which names its reason.
    static std::array<char, 8192> held;
    std::setvbuf(stdout, held.data(), _IOFBF, held.size());
    RunScenario();
    return CloseOutput(stdout, kProgramName, stderr) ? EXIT_SUCCESS : EXIT_FAILURE;
}
