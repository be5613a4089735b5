// What the end-to-end tests of trilax-adjust share: the problem of a parameter file as the tools
// hold it, the result file read in double precision, and running the commands.
#ifndef TRILAX_TESTS_ADJUST_ADJUST_FILES_H
#define TRILAX_TESTS_ADJUST_ADJUST_FILES_H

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

// ---- Commands ----------------------------------------------------------------------------

// A fresh folder under the system's temporary folder, or "" when none can be made.
std::string scratchFolder();

// Runs `command` through the shell and returns its exit status (-1 when it did not exit).
int runCommand(const std::string &command);

#endif  // TRILAX_TESTS_ADJUST_ADJUST_FILES_H
