// run_split: times one fitting run phase by phase (reading, listings, relaxation, writing) by
// making the tool's own calls in the tool's order, then runs the tool itself on the same file
// for its whole time and peak resident memory, set against the point set's own size. The
// console text goes to standard error, as in the tool; the figures go to standard output.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <locale>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/network.h"
#include "bench/stopwatch.h"
#include "fitting/console.h"
#include "fitting/pointset.h"
#include "fitting/reader.h"
#include "fitting/relax.h"
#include "fitting/report.h"

namespace {

constexpr double mebibyte = 1024.0 * 1024.0;

// Counts passes for the per-update figure; context must point to the int that main sets to 0
// before the relaxation.
void countPass(void *context, int, float, float) {
    ++*static_cast<int *>(context);
}

// Runs `tool input result` with standard error on /dev/null; prints its time and peak memory.
bool runTool(const char *tool, const char *input, const char *result, double pointSetBytes) {
    // The time runs from before the fork until the child has been waited for, so it includes
    // starting the program. The result is true only for a normal exit with status 0.
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 2);
        // execl returns only if the tool could not be started. The child then leaves through
        // _exit, which does not flush the output buffers it inherited from this process, and 127
        // tells the parent that nothing ran.
        execl(tool, tool, input, result, static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child, so the memory and time used by the phases above
    // stay out of the tool's figures.
    if (wait4(child, &status, 0, &usage) != child) return false;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double peak = static_cast<double>(usage.ru_maxrss) * 1024.0;  // ru_maxrss is in KiB
    std::printf("tool run (%s): status %d\n", tool, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    std::printf("  %-12s %8.3f s wall %8.3f s user %8.3f s sys\n", "whole run", wall,
                static_cast<double>(usage.ru_utime.tv_sec) + 1e-6 * usage.ru_utime.tv_usec,
                static_cast<double>(usage.ru_stime.tv_sec) + 1e-6 * usage.ru_stime.tv_usec);
    // A peak of 30 MiB with a point set of 20 MiB prints as 1.500 x point set = point set + 10.00
    // MiB.
    std::printf("  %-12s %8.2f MiB = %.3f x point set = point set + %.2f MiB\n", "peak RSS",
                peak / mebibyte, peak / pointSetBytes, (peak - pointSetBytes) / mebibyte);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3 || argc > 4) {
        std::fputs("Usage: run_split <input params> <output params> [trilax binary]\n", stderr);
        return 2;
    }
    installConsoleBuffer();
    std::ostream &console = std::cerr;
    // The first lap starts here, so opening the input counts as reading.
    Stopwatch watch(12, 7, 2);
    std::printf("phases (the tool's calls in the tool's order, this process):\n");

    std::ifstream input(argv[1]);
    if (!input.is_open()) {
        std::fprintf(stderr, "run_split: couldn't open %s\n", argv[1]);
        return 1;
    }
    input.imbue(std::locale::classic());
    PointSet points;
    // checkComplete runs only if the reader got to the end, as the check means little on a partly
    // filled point set.
    if (readParameterFile(input, points, console) != ReadOutcome::complete ||
        !checkComplete(points.known, points.estimated, console)) {
        // The message below goes through stdio, not std::cerr, so the console text is flushed
        // first to keep the two in order.
        flushConsole();
        std::fprintf(stderr, "run_split: %s does not read as a complete parameter file\n", argv[1]);
        return 1;
    }
    watch.lap("reading");

    console << "Before fitting:\n";
    printDistances(console, points.dists, points.coords);
    console << "\nFitting:\n";
    // Flushing before the lap charges the output to the listing; text left in the buffer would be
    // written during a later phase.
    flushConsole();
    watch.lap("listing 1");

    int passes = 0;
    PassObserver observer;
    observer.passDone = countPass;
    observer.context = &passes;
    BtDArray<BtPoint> fitted;
    const FitSummary summary =
        relaxPoints(points.dists, points.coords, points.known, fitted, &observer);
    // This is processor time over all threads, not wall time, so work on a helper thread counts in
    // the cost per update.
    const double relaxCpu = watch.lap("relaxation");

    printFitSummary(console, summary, points.dists.count);
    console << "\nAfter fitting:\n";
    printDistances(console, points.dists, fitted);
    console << "\n";
    flushConsole();
    watch.lap("listing 2");

    const WriteOutcome written = writeResult(argv[2], points.pointCount, fitted, console);
    flushConsole();
    watch.lap("writing");
    watch.total("sum");
    // Tested only after the laps and their sum are printed, so the timings appear even when the
    // result could not be written.
    if (written != WriteOutcome::written) return 1;

    const double updates = static_cast<double>(passes) * points.dists.count;
    // 200 passes over 50,000 distances are 10 million updates; 0.08 s of processor time then gives
    // 8 ns each. Without updates the figure is 0, not a division by zero.
    std::printf("relaxation: %d passes x %d distances, %.2f ns cpu per update; mean %g, max %g\n",
                passes, points.dists.count, updates > 0.0 ? relaxCpu / updates * 1e9 : 0.0,
                static_cast<double>(summary.meanError), static_cast<double>(summary.maxError));

    struct stat file {};
    stat(argv[1], &file);
    const double pointSet = static_cast<double>(pointSetBytes(points));
    std::printf("input: %d points, %d distances, %.2f MiB of text\n", points.pointCount,
                points.dists.count, static_cast<double>(file.st_size) / mebibyte);
    std::printf("point set: coords %d + known %d + estimated %d + dists %d bytes = %.2f MiB; "
                "fitted %.2f MiB more\n",
                points.coords.count * static_cast<int>(sizeof(BtPoint)),
                points.known.count * static_cast<int>(sizeof(FlagSet)),
                points.estimated.count * static_cast<int>(sizeof(bool)),
                points.dists.count * static_cast<int>(sizeof(Dist)), pointSet / mebibyte,
                static_cast<double>(fitted.count) * sizeof(BtPoint) / mebibyte);
    // Puts the figures out before the tool starts, so they come ahead of anything it may print to
    // standard output.
    std::fflush(stdout);

    // The tool gets the same output path, so its result goes where this process has just written
    // its own.
    if (argc == 4 && !runTool(argv[3], argv[1], argv[2], pointSet)) return 1;
    return 0;
}
