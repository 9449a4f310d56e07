/* Times two programs run by run in alternation, each with its output sent to /dev/null, and
 * prints the median wall time of each and their ratio. Alternating puts any drift in the
 * machine's speed on both alike, which timing all runs of one and then all of the other does not.
 *   alternate FLOOR PROGRAM RUNS */
#define _POSIX_C_SOURCE 200809L
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

static double RunOnce(const char* path)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char* argv[] = {(char*)path, NULL};
    struct timespec start;
    struct timespec end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t child = 0;
    int status = 0;
    if (posix_spawn(&child, path, &actions, NULL, argv, environ) != 0 ||
        waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "alternate: %s did not run cleanly\n", path);
        exit(1);
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    posix_spawn_file_actions_destroy(&actions);
    return (double)(end.tv_sec - start.tv_sec) * 1e6 + (double)(end.tv_nsec - start.tv_nsec) / 1e3;
}

static int Compare(const void* a, const void* b)
{
    const double x = *(const double*)a;
    const double y = *(const double*)b;
    return (x > y) - (x < y);
}

static double Median(double* times, int count)
{
    qsort(times, (size_t)count, sizeof *times, Compare);
    return count % 2 ? times[count / 2] : (times[count / 2 - 1] + times[count / 2]) / 2;
}

int main(int argc, char** argv)
{
    const int runs = argc == 4 ? atoi(argv[3]) : 0;
    if (runs <= 0) {
        fprintf(stderr, "usage: alternate FLOOR PROGRAM RUNS\n");
        return 2;
    }
    double* floorTimes = malloc((size_t)runs * sizeof *floorTimes);
    double* programTimes = malloc((size_t)runs * sizeof *programTimes);
    if (floorTimes == NULL || programTimes == NULL) {
        return 1;
    }
    for (int i = 0; i < runs / 10; ++i) {
        RunOnce(argv[1]);
        RunOnce(argv[2]);
    }
    for (int i = 0; i < runs; ++i) {
        if (i % 2 == 0) {
            floorTimes[i] = RunOnce(argv[1]);
            programTimes[i] = RunOnce(argv[2]);
        } else {
            programTimes[i] = RunOnce(argv[2]);
            floorTimes[i] = RunOnce(argv[1]);
        }
    }
    const double floorMedian = Median(floorTimes, runs);
    const double programMedian = Median(programTimes, runs);
    printf("median of %d runs each: floor %.0f us, program %.0f us, ratio %.3f\n", runs,
           floorMedian, programMedian, programMedian / floorMedian);
    free(floorTimes);
    free(programTimes);
    return 0;
}
