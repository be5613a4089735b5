// Judging a result file of trilax-adjust, for its end-to-end tests and its benchmarks: the
// problem of a parameter file as the tools hold it, the result read in double precision, the
// judge's measures, and running the commands.
#ifndef TRILAX_BENCH_ADJUST_FILES_H
#define TRILAX_BENCH_ADJUST_FILES_H

#include <array>
#include <string>
#include <vector>

// ---- Files -------------------------------------------------------------------------------

using Position = std::array<double, 3>;

// A parameter file's points and distances as the tools read them: every number in single
// precision, held here as the double of that float. Point indices are zero-based.
struct Problem {
    std::vector<Position> start;             // fixed values and estimates (0 where neither)
    std::vector<std::array<bool, 3>> fixed;  // per point and axis
    struct Distance {
        int point1, point2;
        double length;
    };
    std::vector<Distance> distances;
};

// Reads the items of a parameter file ("x", "y", "z", "e" and "d"; comments and other items
// skipped). False when the file cannot be read or an item does not parse.
bool readProblem(const std::string &path, Problem &problem);

// Reads a result file's coordinates in double precision (the tools' reader takes floats). False
// unless the file opens, parses and gives all three coordinates of each of its points.
bool readPositions(const std::string &path, std::vector<Position> &positions);

// ---- Judging -----------------------------------------------------------------------------

// The sum of squared residuals of `problem`'s distances at `at`, with unit weights.
double squaresAt(const Problem &problem, const std::vector<Position> &at);

// A tenth of the median length (the upper median of an even count): how far from the truth a
// point may end and still count as placed right.
double wrongLimit(const Problem &problem);

// `at` moved by the rigid motion, reflection allowed, that brings it nearest `truth` in the
// least-squares sense (Procrustes, by LAPACK's singular value decomposition). `at` unchanged
// when the decomposition fails.
std::vector<Position> alignedTo(const std::vector<Position> &at,
                                const std::vector<Position> &truth);

// One-based numbers of the points of `at` further than `limit` from `truth`.
std::vector<int> wrongPoints(const std::vector<Position> &at, const std::vector<Position> &truth,
                             double limit);

// ---- Floors ------------------------------------------------------------------------------

// A record of tests/adjust/floors/, written by tests/adjust/record_floor.py: the optimum next to
// the truth as an independent solver found it.
struct FloorRecord {
    std::string flags;  // make_network's options, paths relative to the source root
    long points = 0, distances = 0;
    double squares = 0.0;    // the floor's sum of squares, unit weights
    std::vector<int> wrong;  // one-based points the floor leaves wrong
};

// Reads a floor record. False unless the file opens and has each of its lines (flags, points,
// distances, squares, wrong).
bool readFloorRecord(const std::string &path, FloorRecord &record);

// ---- Commands ----------------------------------------------------------------------------

// A fresh folder under the system's temporary folder, or "" when none can be made.
std::string scratchFolder();

// Runs `command` through the shell and returns its exit status (-1 when it did not exit).
int runCommand(const std::string &command);

// `text` as one word of a POSIX shell command line, whatever it holds (blanks, quotes): a path
// of the checkout or of a scratch folder put into a runCommand line.
std::string shellWord(const std::string &text);

#endif  // TRILAX_BENCH_ADJUST_FILES_H
