// trilax-adjust reaches the optimum: on generated sensor networks and protein networks, from the
// file's estimates and from the distances alone, its result is judged against a floor recorded
// by an independent solver (tests/adjust/record_floor.py, scipy's least squares started from
// the truth): the sum of squares no larger than the floor's, and no point wrong that the floor
// places right.
#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/adjust_files.h"

namespace {

struct FloorCase {
    const char *network;  // the record's name
    const char *start;    // trilax-adjust's --start
};

void PrintTo(const FloorCase &c, std::ostream *out) {
    *out << c.network << " from " << c.start;
}

std::string caseName(const testing::TestParamInfo<FloorCase> &info) {
    return std::string(info.param.network) + "_from_" + info.param.start;
}

class AdjustReachesFloor : public testing::TestWithParam<FloorCase> {};

// Runs trilax-adjust --precision=none --start=`start` on `folder`'s net.par into result.par, and
// reads the parameters, the truth (truth.par) and the result.
void adjustAndRead(const std::string &folder, const std::string &start, Problem &problem,
                   std::vector<Position> &truth, std::vector<Position> &at) {
    const std::string params = folder + "/net.par", result = folder + "/result.par";
    ASSERT_EQ(0, runCommand(shellWord(TRILAX_ADJUST) + " --precision=none --start=" + start + " " +
                            shellWord(params) + " " + shellWord(result) + " >" +
                            shellWord(folder + "/report.txt")));
    ASSERT_TRUE(readProblem(params, problem));
    ASSERT_TRUE(readPositions(folder + "/truth.par", truth));
    ASSERT_TRUE(readPositions(result, at));
}

// The floor's sum is the optimum of the same problem (lengths and fixed coordinates in single
// precision, as the tools read them) to scipy's tolerance of 1e-15; the adjustment stops when
// the sum no longer drops by 1e-10 of itself, and the sum's own rounding over these few thousand
// terms is far below 1e-12 of it. So a result in the floor's valley lies within 1e-9 of it, and
// a result in another valley lies above it by far more.
constexpr double squaresAllowance = 1e-9;

TEST_P(AdjustReachesFloor, NoLargerSumAndNoPointWrongThatTheFloorPlaces) {
    const FloorCase &c = GetParam();
    FloorRecord record;
    ASSERT_TRUE(
        readFloorRecord(std::string("tests/adjust/floors/") + c.network + ".floor", record));
    const std::string folder = scratchFolder();
    ASSERT_FALSE(folder.empty());
    const std::string params = folder + "/net.par", truthFile = folder + "/truth.par";
    ASSERT_EQ(0, runCommand(shellWord(TRILAX_MAKE_NETWORK) + " " + record.flags + " -truth " +
                            shellWord(truthFile) + " " + shellWord(params) + " >/dev/null"));
    Problem problem;
    std::vector<Position> truth, at;
    adjustAndRead(folder, c.start, problem, truth, at);
    if (HasFatalFailure()) return;
    ASSERT_EQ(record.points, static_cast<long>(problem.start.size()));
    ASSERT_EQ(record.distances, static_cast<long>(problem.distances.size()));
    ASSERT_EQ(problem.start.size(), at.size());

    bool anchored = false;
    for (std::size_t p = 0; p < at.size(); ++p)
        for (int axis = 0; axis < 3; ++axis)
            if (problem.fixed[p][axis]) {
                anchored = true;
                // A fixed coordinate is written as the file's single-precision value.
                EXPECT_EQ(problem.start[p][axis],
                          static_cast<double>(static_cast<float>(at[p][axis])))
                    << "point " << p + 1;
                at[p][axis] = problem.start[p][axis];
                truth[p][axis] = problem.start[p][axis];
            }

    const double squares = squaresAt(problem, at);
    EXPECT_LE(squares, record.squares * (1.0 + squaresAllowance))
        << "over the floor by " << squares / record.squares - 1.0 << " of it";

    const std::vector<int> wrong =
        wrongPoints(anchored ? at : alignedTo(at, truth), truth, wrongLimit(problem));
    for (int p : wrong)
        EXPECT_TRUE(std::find(record.wrong.begin(), record.wrong.end(), p) != record.wrong.end())
            << "point " << p << " ends wrong, and the floor places it right";
    EXPECT_EQ(0, runCommand("rm -rf " + shellWord(folder)));
}

// Every recorded network from both starts. The 10,000-point records are judged by
// bench/adjust_run, which takes them to the optimum in seconds, not here.
const FloorCase floorCases[] = {
    {"sn1000_s1", "estimates"},   {"sn1000_s1", "distances"},   {"sn1000_s2", "estimates"},
    {"sn1000_s2", "distances"},   {"sn1000_s3", "estimates"},   {"sn1000_s3", "distances"},
    {"sn1000_s4", "estimates"},   {"sn1000_s4", "distances"},   {"sn1000_s5", "estimates"},
    {"sn1000_s5", "distances"},   {"7DDO_a4", "estimates"},     {"7DDO_a4", "distances"},
    {"7DDO_first4", "estimates"}, {"7DDO_first4", "distances"}, {"7DDO_free", "estimates"},
    {"7DDO_free", "distances"},   {"2XHE_a4", "estimates"},     {"2XHE_a4", "distances"},
    {"2XHE_first4", "estimates"}, {"2XHE_first4", "distances"}, {"2XHE_free", "estimates"},
    {"2XHE_free", "distances"},
};

INSTANTIATE_TEST_SUITE_P(Networks, AdjustReachesFloor, testing::ValuesIn(floorCases), caseName);

// Fragments of protein chains from the distances alone: the first atoms of a structure, every
// pair closer than 9 angstrom, exact lengths, nothing fixed. The optimum's sum of squares is at
// most the true positions' (the lengths' rounding), while a result in a wrong valley lies above
// it by five orders of magnitude or more. Each of these once ended in one: 2XHE's 30, 40 and 80
// and 7DDO's 80 from a single start, 7DDO's 140 and 160 from seventeen jittered starts.
struct Fragment {
    const char *structure;  // under tests/data
    int atoms;
};

void PrintTo(const Fragment &f, std::ostream *out) {
    *out << f.structure << " " << f.atoms;
}

class AdjustFragment : public testing::TestWithParam<Fragment> {};

TEST_P(AdjustFragment, FromTheDistancesNoHigherThanTheTruePositions) {
    const Fragment &f = GetParam();
    const std::string folder = scratchFolder();
    ASSERT_FALSE(folder.empty());
    const std::string atoms = folder + "/atoms.pdb", params = folder + "/net.par",
                      truthFile = folder + "/truth.par";
    ASSERT_EQ(0, runCommand("grep '^ATOM' " + shellWord(std::string("tests/data/") + f.structure) +
                            " | head -n " + std::to_string(f.atoms) + " >" + shellWord(atoms)));
    ASSERT_EQ(0, runCommand(shellWord(TRILAX_MAKE_NETWORK) + " -pdb " + shellWord(atoms) +
                            " -alpha -r 9 -lnoise 0 -a 0 -truth " + shellWord(truthFile) + " " +
                            shellWord(params) + " >/dev/null"));
    Problem problem;
    std::vector<Position> truth, at;
    adjustAndRead(folder, "distances", problem, truth, at);
    if (HasFatalFailure()) return;
    ASSERT_EQ(static_cast<std::size_t>(f.atoms), at.size());
    const double truthSquares = squaresAt(problem, truth);
    EXPECT_LE(squaresAt(problem, at), 1.01 * truthSquares + 1e-12)
        << "the true positions give " << truthSquares;
    EXPECT_EQ(0, runCommand("rm -rf " + shellWord(folder)));
}

const Fragment fragments[] = {{"2XHE-ca.pdb", 30}, {"2XHE-ca.pdb", 40},  {"2XHE-ca.pdb", 80},
                              {"7DDO-ca.pdb", 80}, {"7DDO-ca.pdb", 140}, {"7DDO-ca.pdb", 160}};

INSTANTIATE_TEST_SUITE_P(Proteins, AdjustFragment, testing::ValuesIn(fragments),
                         [](const testing::TestParamInfo<Fragment> &info) {
                             return std::string(info.param.structure).substr(0, 4) + "_" +
                                    std::to_string(info.param.atoms);
                         });

}  // namespace
