// Network checks: what the parameter file alone says about whether a fit can be sound.
#ifndef TRILAX_INSPECT_CHECKS_H
#define TRILAX_INSPECT_CHECKS_H

#include <iosfwd>
#include <string>
#include <vector>

#include "fitting/pointset.h"

// ---- Findings ----------------------------------------------------------------------------

// One problem: a short kind ("unreached", "triangle", ...), the points it concerns (one-based,
// the first few and a count of the rest) and one sentence on what it means for the fit.
struct BtFinding {
    std::string kind;
    std::string subject;
    std::string meaning;
};

// How many names a finding's subject lists before it says "and N more".
constexpr int subjectNames = 8;

// How many groups that can still move get a finding each; one more finding names the rest.
constexpr int looseGroupFindings = 10;

// ---- Network summary ---------------------------------------------------------------------

// A group of two or more points connected by distances.
struct BtComponent {
    int firstPoint;  // zero-based, the lowest point of the group
    int pointCount;
    int distanceCount;   // distinct pairs within the group
    int fixedCount;      // fixed coordinates within the group
    bool movesAlong[3];  // free to move along x, y, z: no fixed coordinate on that axis
    int turns;           // rigid motions left beyond the free moves; 0 to 3
    std::string points;  // its points, one-based: the first few and a count of the rest
};

// Everything the checks found. Counts ignore nothing: `distances` is the number of "d" items.
struct BtNetworkCheck {
    int points = 0;  // elements of the point set (0 for a count of 0 or below)
    int fixedCoordinates = 0;
    int estimates = 0;
    int distances = 0;
    int distinctPairs = 0;                // unordered pairs of two different points
    int freeCoordinates = 0;              // 3 per point, less the fixed ones
    std::vector<BtComponent> components;  // ordered by first point
    std::vector<BtFinding> findings;      // in the order of the checks
};

// ---- Checking ----------------------------------------------------------------------------

// Runs every check on the point set as the reader left it. The findings' kinds, in order:
// "unplaced" (neither an estimate nor all three coordinates), "unreached" (no distance to
// another point), "loose" (a group not pinned by its fixed coordinates; one per group, at most
// looseGroupFindings and one for the rest), "held-by-one" and "held-by-two" (fewer distinct
// neighbours than free coordinates), "freedom" (more free coordinates than distinct pairs),
// "mirror" (a pinned group whose fully fixed points share a plane that its other points can
// leave; one per group), "duplicate" (a pair with different lengths), "self", "length" (zero or
// below), "fixed-pair" and "triangle". The work grows with the number of points plus
// distances (the triangle check with distances times the square root of their number at
// worst). Lengths compare in single precision as the fit computes them: a fixed pair
// disagrees when its length and its positions differ by more than 0.01%, a triangle breaks the
// inequality when one side exceeds the others' sum by more than a millionth of the perimeter.
BtNetworkCheck checkNetwork(const PointSet &points);

// Writes the counts, the table of components with their points (at most `componentRows`
// rows) and the findings
// (or "  none\n") as aligned plain text.
void printNetworkCheck(std::ostream &out, const BtNetworkCheck &check, int componentRows = 20);

// Writes one finding as "  <kind padded to 14> <subject>: <meaning>\n".
void printFinding(std::ostream &out, const BtFinding &finding);

// ---- Subjects ----------------------------------------------------------------------------

// Collects names for a finding's subject: the first subjectNames in full, then only a count,
// so "1, 4, 7" or "1, 2, 3, 4, 5, 6, 7, 8 and 12 more".
class BtSubjectList {
  public:
    void add(const std::string &name);
    int count() const { return total; }
    std::string text() const;

  private:
    std::string names;
    int total = 0;
};

#endif  // TRILAX_INSPECT_CHECKS_H
