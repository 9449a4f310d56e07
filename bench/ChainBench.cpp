// How the chain scales: N additions by index and number through controller, manager and
// collection, then one listing. Traces go to /dev/null; the report goes to standard output.

#include "MyArray.h"
#include "MyController.h"
#include "MyManager.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <malloc.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

enum class Keys : std::uint8_t { Distinct, Equal, Mixed };

unsigned int KeyAt(Keys keys, std::int64_t i)
{
    switch (keys) {
    case Keys::Distinct:
        return static_cast<unsigned int>(i);
    case Keys::Equal:
        return 5;
    case Keys::Mixed:
        break;
    }
    // Short runs of a few keys, in a scrambled order.
    return static_cast<unsigned int>((i * 2654435761) >> 7) % 8;
}

double HeapBytesInUse()
{
    return static_cast<double>(mallinfo2().uordblks);
}

double ResidentBytes()
{
    long pages = 0;
    long resident = 0;
    std::ifstream statm("/proc/self/statm");
    statm >> pages >> resident;
    return static_cast<double>(resident * sysconf(_SC_PAGESIZE));
}

struct Measurement {
    double seconds = 0;
    double heapBytesPerEntry = 0;
    double residentBytesPerEntry = 0;
};

// Builds and lists one chain in a child process. The entities a manager makes are never freed,
// so every chain built in this process would leave the heap more scattered for the next one;
// a child starts each measurement from the same fresh heap, as a run of the program does.
Measurement MeasureInChild(Keys keys, std::int64_t additions)
{
    Measurement measured;
    int channel[2];
    if (pipe(channel) != 0) {
        return measured;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const double heapBefore = HeapBytesInUse();
        const double residentBefore = ResidentBytes();
        const auto start = std::chrono::steady_clock::now();

        auto* manager = new CMyManager(new CMyArray());
        CMyController controller(manager);
        for (std::int64_t i = 0; i < additions; ++i) {
            controller.AddEntity(KeyAt(keys, i), static_cast<int>(i));
        }
        controller.Print();
        std::fflush(stdout);

        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        const auto n = static_cast<double>(additions);
        measured = {elapsed.count(), (HeapBytesInUse() - heapBefore) / n,
                    (ResidentBytes() - residentBefore) / n};
        const bool sent = write(channel[1], &measured, sizeof measured) == sizeof measured;
        _exit(sent ? 0 : 1);
    }
    close(channel[1]);
    if (child > 0 && read(channel[0], &measured, sizeof measured) != sizeof measured) {
        measured = {};
    }
    close(channel[0]);
    if (child > 0) {
        waitpid(child, nullptr, 0);
    }
    return measured;
}

void BM_AddThenList(benchmark::State& state, Keys keys)
{
    const std::int64_t additions = state.range(0);
    Measurement measured;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): drives the timing
        measured = MeasureInChild(keys, additions);
        if (measured.seconds <= 0) {
            state.SkipWithError("the measuring child process failed");
            break;
        }
        state.SetIterationTime(measured.seconds);
    }
    state.SetComplexityN(additions);
    state.counters["heap_B_per_entry"] = measured.heapBytesPerEntry;
    state.counters["resident_B_per_entry"] = measured.residentBytesPerEntry;
}

void Sizes(benchmark::internal::Benchmark* benchmark)
{
    for (std::int64_t n = 1000; n <= 1024000; n *= 4) {
        benchmark->Arg(n);
    }
    benchmark->UseManualTime()
        ->MinTime(2)
        ->Complexity(benchmark::oNLogN)
        ->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(BM_AddThenList, distinct_keys, Keys::Distinct)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_AddThenList, equal_keys, Keys::Equal)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_AddThenList, mixed_keys, Keys::Mixed)->Apply(Sizes);

}  // namespace

int main(int argc, char** argv)
{
    const int reportFd = dup(STDOUT_FILENO);
    const int devNull = open("/dev/null", O_WRONLY);
    if (reportFd < 0 || devNull < 0 || dup2(devNull, STDOUT_FILENO) < 0) {
        std::perror("chain_bench: cannot send the traces to /dev/null");
        return 1;
    }
    close(devNull);
    std::ofstream report("/dev/fd/" + std::to_string(reportFd));

    benchmark::Initialize(&argc, argv);
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&report);
    reporter.SetErrorStream(&report);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
