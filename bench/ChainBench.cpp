// How the collection scales, side by side with the standard multimap it stands in for: N
// entities made on the heap by index and number (as the manager makes them) and added, then one
// listing. Each is measured twice: as the program runs it, with every trace written (to
// /dev/null), and the container alone, with no output. The report goes to standard output.

#include "MyArray.h"
#include "MyEntity.h"
#include "RedBlackMultimap.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <malloc.h>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Equality = CMyArray::KeyPredicate;

// The collection's two operations over the standard multimap, written as CMyArray writes them.
// An equality predicate there is undefined behaviour that libstdc++ and libc++ happen to list
// in the same order; the benchmark uses it only as the yardstick.
class StandardArray {
public:
    void AddEntity(CMyEntity* myEntity)
    {
        const int key = static_cast<int>(myEntity->m_index);
        std::printf("CMyArray::AddEntity() %d %d\n", key, myEntity->m_number);
        m_myMap.emplace(key, myEntity);
    }

    void PrintEntity()
    {
        for (const auto& entry : m_myMap) {
            const CMyEntity* entity = entry.second;
            std::printf("\xC0\xCE\xB5\xA6\xBD\xBA : %d  \xB9\xF8\xC8\xA3 : %d\n",
                        static_cast<int>(entity->m_index), entity->m_number);
        }
    }

private:
    std::multimap<int, CMyEntity*, Equality> m_myMap;
};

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
    // Eight keys, each met again and again, in a scrambled order.
    return static_cast<unsigned int>((i * 2654435761) >> 7) % 8;
}

// As the program does it: each entity made on the heap and added, with every trace written.
template <class Array> void AddAndListAsTheProgram(Keys keys, std::int64_t additions)
{
    auto* array = new Array();  // lives until the process ends, as the run's collection does
    for (std::int64_t i = 0; i < additions; ++i) {
        array->AddEntity(new CMyEntity(KeyAt(keys, i), static_cast<int>(i)));
    }
    array->PrintEntity();
}

// The container alone: the same entries, no output, one entity for them all.
template <class Map> void AddAndWalkTheContainer(Keys keys, std::int64_t additions)
{
    static CMyEntity entity(0, 0);
    auto* map = new Map();
    for (std::int64_t i = 0; i < additions; ++i) {
        map->insert(typename Map::value_type(static_cast<int>(KeyAt(keys, i)), &entity));
    }
    std::int64_t walked = 0;
    for (const auto& entry : *map) {
        walked += entry.second == &entity ? 1 : 0;
    }
    benchmark::DoNotOptimize(walked);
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

using Workload = void (*)(Keys, std::int64_t);

// Runs one workload in a child process. Nothing it makes is freed, as in a run of the
// program, so every workload in this process would leave the heap more scattered for the next
// one; a child starts each measurement from the same fresh heap.
Measurement MeasureInChild(Workload workload, Keys keys, std::int64_t additions)
{
    Measurement measured;
    int channel[2];
    if (pipe(channel) != 0) {
        return measured;
    }
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const double heapBefore = HeapBytesInUse();
        const double residentBefore = ResidentBytes();
        const auto start = std::chrono::steady_clock::now();
        workload(keys, additions);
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

struct Pattern {
    const char* name;
    Keys keys;
};
const std::array<Pattern, 3> kPatterns{
    {{"distinct keys", Keys::Distinct}, {"equal keys", Keys::Equal}, {"mixed keys", Keys::Mixed}}};

struct Kind {
    const char* name;
    Workload ours;
    Workload standard;
};
const std::array<Kind, 2> kKinds{{
    {"program", AddAndListAsTheProgram<CMyArray>, AddAndListAsTheProgram<StandardArray>},
    {"container", AddAndWalkTheContainer<RedBlackMultimap<int, CMyEntity*, Equality>>,
     AddAndWalkTheContainer<std::multimap<int, CMyEntity*, Equality>>},
}};

// Arguments: kind, key pattern, additions, and 1 for the collection or 0 for the standard one.
void BM_AddThenList(benchmark::State& state)
{
    const Kind& kind = kKinds.at(static_cast<std::size_t>(state.range(0)));
    const Pattern& pattern = kPatterns.at(static_cast<std::size_t>(state.range(1)));
    const std::int64_t additions = state.range(2);
    const bool ours = state.range(3) != 0;
    Measurement measured;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): drives the timing
        measured = MeasureInChild(ours ? kind.ours : kind.standard, pattern.keys, additions);
        if (measured.seconds <= 0) {
            state.SkipWithError("the measuring child process failed");
            break;
        }
        state.SetIterationTime(measured.seconds);
    }
    state.SetLabel(std::string(kind.name) + ", " + pattern.name + ", " +
                   (ours ? "collection" : "std::multimap"));
    state.counters["heap_B_per_entry"] = measured.heapBytesPerEntry;
    state.counters["resident_B_per_entry"] = measured.residentBytesPerEntry;
}

// Ours and the standard one run one after the other at each size, so that a machine whose speed
// drifts during the run treats both alike.
void Interleaved(benchmark::internal::Benchmark* benchmark)
{
    const auto kindCount = static_cast<std::int64_t>(kKinds.size());
    const auto patternCount = static_cast<std::int64_t>(kPatterns.size());
    for (std::int64_t kind = 0; kind < kindCount; ++kind) {
        for (std::int64_t pattern = 0; pattern < patternCount; ++pattern) {
            for (std::int64_t n = 1000; n <= 1024000; n *= 4) {
                benchmark->Args({kind, pattern, n, 1});
                benchmark->Args({kind, pattern, n, 0});
            }
        }
    }
    benchmark->ArgNames({"kind", "keys", "n", "ours"})
        ->UseManualTime()
        ->MinTime(1)
        ->Repetitions(3)
        ->ReportAggregatesOnly()
        ->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_AddThenList)->Apply(Interleaved);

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
    benchmark::ConsoleReporter reporter(isatty(reportFd) != 0
                                            ? benchmark::ConsoleReporter::OO_ColorTabular
                                            : benchmark::ConsoleReporter::OO_Tabular);
    reporter.SetOutputStream(&report);
    reporter.SetErrorStream(&report);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
