// adjust_judge: judges a result of trilax-adjust against the truth make_network wrote and, when
// given, the floor recorded for the network. Prints one line:
//   wrong W beyond_floor K squares S [floor F excess (S - F) / F]
// W points further from the truth than a tenth of the median length (after the best rigid
// motion with reflection when nothing is fixed), K of them placed right by the floor, S the sum
// of squares with unit weights, lengths and fixed coordinates as the tools read them.
//   adjust_judge PARAMETERS TRUTH RESULT [FLOOR-RECORD]
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/adjust_files.h"

int main(int argc, char **argv) {
    if (argc != 4 && argc != 5) {
        std::fputs("Usage: adjust_judge PARAMETERS TRUTH RESULT [FLOOR-RECORD]\n", stderr);
        return 2;
    }
    Problem problem;
    std::vector<Position> truth, at;
    FloorRecord floor;
    if (!readProblem(argv[1], problem) || !readPositions(argv[2], truth) ||
        !readPositions(argv[3], at) || truth.size() != problem.start.size() ||
        at.size() != truth.size() || (argc == 5 && !readFloorRecord(argv[4], floor))) {
        std::fputs("adjust_judge: couldn't read the files, or they do not match\n", stderr);
        return 1;
    }
    bool anchored = false;
    for (std::size_t p = 0; p < at.size(); ++p)
        for (int axis = 0; axis < 3; ++axis)
            if (problem.fixed[p][axis]) {
                anchored = true;
                at[p][axis] = truth[p][axis] = problem.start[p][axis];
            }
    const std::vector<int> wrong =
        wrongPoints(anchored ? at : alignedTo(at, truth), truth, wrongLimit(problem));
    const long beyond = std::count_if(wrong.begin(), wrong.end(), [&](int p) {
        return std::find(floor.wrong.begin(), floor.wrong.end(), p) == floor.wrong.end();
    });
    const double squares = squaresAt(problem, at);
    std::printf("wrong %zu beyond_floor %ld squares %.17g", wrong.size(), beyond, squares);
    if (argc == 5)
        std::printf(" floor %.17g excess %.3g", floor.squares,
                    (squares - floor.squares) / floor.squares);
    std::printf("\n");
    return 0;
}
