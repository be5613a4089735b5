// Wall and processor time of a program's stages, for the programs that split a run.
#ifndef TRILAX_BENCH_STOPWATCH_H
#define TRILAX_BENCH_STOPWATCH_H

#include <chrono>
#include <cstdio>
#include <sys/resource.h>

// ---- The stopwatch -----------------------------------------------------------------------

// Laps since construction or the last lap. Processor time counts every thread of the process.
class Stopwatch {
  public:
    // Names are printed left-aligned in `nameWidth` columns, the peak resident memory in
    // `peakWidth` columns with `peakDecimals` decimals.
    Stopwatch(int nameWidth, int peakWidth, int peakDecimals)
        : width(nameWidth), peakWidth(peakWidth), decimals(peakDecimals) {
        restart();
    }

    // Prints "  <name> <wall> s wall <cpu> s cpu   peak RSS so far <peak> MiB", adds the lap
    // to the totals, restarts, and returns the lap's processor time.
    double lap(const char *name) {
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        const double cpu = cpuSeconds() - cpuStart;
        std::printf("  %-*s %8.3f s wall %8.3f s cpu   peak RSS so far %*.*f MiB\n", width, name,
                    wall, cpu, peakWidth, decimals, peakMebibytes());
        totalWall += wall;
        totalCpu += cpu;
        restart();
        return cpu;
    }

    // Prints "  <name> <wall> s wall <cpu> s cpu" for the sum of the laps.
    void total(const char *name) const {
        std::printf("  %-*s %8.3f s wall %8.3f s cpu\n", width, name, totalWall, totalCpu);
    }

    // The peak resident memory of the process so far, in MiB.
    static double peakMebibytes() {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return static_cast<double>(usage.ru_maxrss) / 1024.0;
    }

    double totalWall = 0.0;
    double totalCpu = 0.0;

  private:
    static double cpuSeconds() {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    }
    void restart() {
        wallStart = std::chrono::steady_clock::now();
        cpuStart = cpuSeconds();
    }

    int width, peakWidth, decimals;
    std::chrono::steady_clock::time_point wallStart;
    double cpuStart = 0.0;
};

#endif  // TRILAX_BENCH_STOPWATCH_H
