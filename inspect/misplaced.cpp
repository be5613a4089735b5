// Misplaced points: a count of flagged distances per point picks the candidates, a small
// Levenberg-Marquardt solve per candidate decides.
#include "inspect/misplaced.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <queue>
#include <string>
#include <unordered_map>

#include "inspect/misplaced_parts.h"
#include "network/geometry.h"

namespace {

// The fewest different points its flagged distances must reach.
constexpr int minFlaggedNeighbours = 3;

// Rounds of solving the named points again, each with the others at their suggestions; a
// pair of misplaced neighbours settles in a few.
constexpr int maxSweeps = 50;

// A sweep in which no named point moves more than this, relative to its scale, ends them.
constexpr double settledStep = 1e-9;

// Steps below which a solve has converged, relative to the position's scale: coarse to
// compare the starts, fine for the one kept and when named points settle.
constexpr double coarseStep = 1e-6;
constexpr double fineStep = 1e-12;

// Iterations of one solve; each one shrinks the damping or grows it until a step helps.
constexpr int maxIterations = 200;

// ---- One point's distances ----

// A distance seen from the point being solved: the other end, its required length and weight,
// its statistic per unit of residual (0 until known), and whether it is flagged where the
// point stands and counts as evidence.
struct Pull {
    int distance;
    int other;
    BtPosition at;
    double length;
    double weight;
    double ratio;
    bool flagged;
};

// The pulls on one point, as the evidence counts them.
struct Evidence {
    std::vector<Pull> pulls;
    int flagged = 0;
    int flaggedNeighbours = 0;  // different points its flagged distances reach
    int neighbours = 0;         // different points its distances reach
};

// Weighted sum of squared residuals of `pulls` with the point at `x`.
double weightedSquares(const std::vector<Pull> &pulls, const BtPosition &x) {
    double sum = 0.0;
    for (const Pull &pull : pulls) {
        const double v = separation(x, pull.at) - pull.length;
        sum += pull.weight * v * v;
    }
    return sum;
}

// The absolute residual of each pull with the point at `x`.
std::vector<double> residualsAt(const std::vector<Pull> &pulls, const BtPosition &x) {
    std::vector<double> residuals;
    residuals.reserve(pulls.size());
    for (const Pull &pull : pulls)
        residuals.push_back(std::fabs(separation(x, pull.at) - pull.length));
    return residuals;
}

// Gives every pull within the threshold the median ratio of those beyond it, whose residuals
// are large enough for the ratio to mean something. A candidate always has some beyond it.
void fillTypicalRatio(std::vector<Pull> &pulls) {
    std::vector<double> ratios;
    for (const Pull &pull : pulls)
        ratios.push_back(pull.ratio);
    const double typical = typicalRatio(ratios);
    for (Pull &pull : pulls)
        if (!(pull.ratio > 0.0)) pull.ratio = typical;
}

int distinctCount(std::vector<int> &points) {
    std::sort(points.begin(), points.end());
    return static_cast<int>(std::unique(points.begin(), points.end()) - points.begin());
}

// ---- The least-squares solve ----

// The free axes of a point, as indices 0 to 2.
struct FreeAxes {
    int axis[3];
    int count = 0;
};

FreeAxes freeAxesOf(const FlagSet &known) {
    FreeAxes free;
    for (int a = 0; a < 3; ++a)
        if (!axisFixed(known, a)) free.axis[free.count++] = a;
    return free;
}

// Solves the `order` x `order` system `a` (row-major, destroyed) for `b` in place by
// elimination with partial pivoting. False when a pivot vanishes.
bool solveSmall(double a[3][3], double b[3], int order) {
    for (int c = 0; c < order; ++c) {
        int pivot = c;
        for (int r = c + 1; r < order; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
        if (a[pivot][c] == 0.0) return false;
        std::swap(a[c], a[pivot]);
        std::swap(b[c], b[pivot]);
        for (int r = c + 1; r < order; ++r) {
            const double factor = a[r][c] / a[c][c];
            for (int k = c; k < order; ++k)
                a[r][k] -= factor * a[c][k];
            b[r] -= factor * b[c];
        }
    }
    for (int c = order - 1; c >= 0; --c) {
        for (int k = c + 1; k < order; ++k)
            b[c] -= a[c][k] * b[k];
        b[c] /= a[c][c];
    }
    return true;
}

// The normal equations of the pulls at `x` over the free axes: N = sum p u u^T and
// g = sum p u v, with u the unit vector from the other end. A pull whose ends coincide has no
// direction and adds nothing.
void normalEquations(const std::vector<Pull> &pulls, const BtPosition &x, const FreeAxes &free,
                     double n[3][3], double g[3]) {
    for (int i = 0; i < 3; ++i) {
        g[i] = 0.0;
        for (int j = 0; j < 3; ++j)
            n[i][j] = 0.0;
    }
    for (const Pull &pull : pulls) {
        const double length = separation(x, pull.at);
        if (!(length > 0.0)) continue;
        const double v = length - pull.length;
        double u[3];
        for (int i = 0; i < free.count; ++i)
            u[i] = (x[free.axis[i]] - pull.at[free.axis[i]]) / length;
        for (int i = 0; i < free.count; ++i) {
            g[i] += pull.weight * u[i] * v;
            for (int j = 0; j < free.count; ++j)
                n[i][j] += pull.weight * u[i] * u[j];
        }
    }
}

struct Solution {
    BtPosition position;
    double squares;
};

// The size a step is measured against: 1 plus the coordinates' absolute values.
double scaleOf(const BtPosition &x) {
    return 1.0 + std::fabs(x[0]) + std::fabs(x[1]) + std::fabs(x[2]);
}

// Levenberg-Marquardt from `start` on the free axes: each iteration damps the Gauss-Newton
// step until it lowers the sum of squares. The solve ends when no damping helps or a step is
// below `precision` times the position's scale.
Solution solveFrom(const std::vector<Pull> &pulls, const BtPosition &start, const FreeAxes &free,
                   double precision) {
    Solution best{start, weightedSquares(pulls, start)};
    double damping = 1e-3;
    for (int iteration = 0; iteration < maxIterations; ++iteration) {
        double n[3][3], g[3];
        normalEquations(pulls, best.position, free, n, g);
        double trace = 0.0;
        for (int i = 0; i < free.count; ++i)
            trace += n[i][i];
        if (!(trace > 0.0)) break;
        bool improved = false;
        while (damping < 1e12 && !improved) {
            double a[3][3], step[3];
            for (int i = 0; i < free.count; ++i) {
                for (int j = 0; j < free.count; ++j)
                    a[i][j] = n[i][j];
                a[i][i] += damping * (n[i][i] + 1e-9 * trace);
                step[i] = -g[i];
            }
            BtPosition next = best.position;
            if (solveSmall(a, step, free.count))
                for (int i = 0; i < free.count; ++i)
                    next[free.axis[i]] += step[i];
            const double squares = weightedSquares(pulls, next);
            if (squares < best.squares) {
                const bool converged = separation(next, best.position) <= precision * scaleOf(next);
                best = Solution{next, squares};
                damping = std::max(damping / 10.0, 1e-12);
                improved = true;
                if (converged) return best;
            } else {
                damping *= 10.0;
            }
        }
        if (!improved) break;
    }
    return best;
}

// Where the solves start: the point where it stands, its mirror image through the
// least-squares plane of its neighbours, their centroid, and steps of the neighbourhood's size
// both ways along each of their principal directions. Fixed axes keep the point's value.
std::vector<BtPosition> startingPositions(const std::vector<Pull> &pulls, const BtPosition &current,
                                          const FlagSet &known) {
    std::vector<BtPosition> ends;
    for (const Pull &pull : pulls)
        ends.push_back(pull.at);
    const BtPlaneFit plane = fitPlane(ends);
    std::vector<BtPosition> starts{current, mirrorImage(current, plane), plane.centroid};
    for (const BtPosition &direction : plane.directions) {
        for (double sign : {1.0, -1.0}) {
            BtPosition step = current;
            for (int a = 0; a < 3; ++a)
                step[a] += sign * plane.size * direction[a];
            starts.push_back(step);
        }
    }
    for (BtPosition &start : starts)
        for (int a = 0; a < 3; ++a)
            if (axisFixed(known, a)) start[a] = current[a];
    return starts;
}

// The lowest of the solves from every start, each taken far enough to compare, the lowest
// then taken to the end.
Solution bestPosition(const std::vector<Pull> &pulls, const BtPosition &current,
                      const FlagSet &known) {
    const FreeAxes free = freeAxesOf(known);
    Solution best{current, weightedSquares(pulls, current)};
    for (const BtPosition &start : startingPositions(pulls, current, known)) {
        const Solution solution = solveFrom(pulls, start, free, coarseStep);
        if (solution.squares < best.squares) best = solution;
    }
    return solveFrom(pulls, best.position, free, fineStep);
}

// ---- The detector ----

// Candidates by their evidence: the most flagged distances first, then the larger share of
// flagged distances, then the lower point.
struct Candidate {
    int flagged;
    int judged;
    int point;
};

bool ranksBelow(const Candidate &a, const Candidate &b) {
    if (a.flagged != b.flagged) return a.flagged < b.flagged;
    const long long shareA = static_cast<long long>(a.flagged) * b.judged;
    const long long shareB = static_cast<long long>(b.flagged) * a.judged;
    if (shareA != shareB) return shareA < shareB;
    return a.point > b.point;
}

struct CandidateOrder {
    bool operator()(const Candidate &a, const Candidate &b) const { return ranksBelow(a, b); }
};

bool hasFreeAxis(const FlagSet &known) {
    return fixedAxisCount(known) < 3;
}

// Whether the counts make a point a candidate, before its neighbours are looked at.
bool enoughFlagged(int flagged, int judged) {
    return flagged >= minFlaggedNeighbours && 2 * flagged > judged;
}

class Detector {
  public:
    explicit Detector(const BtMisplacedInput &input) : in(input), explained(input.dists.count, 0) {}

    std::vector<BtMisplacedPoint> run(const std::vector<int> &initial) {
        buildAdjacency(initial);
        for (int point : initial) {
            const Evidence evidence = gather(point);
            if (isCandidate(point, evidence)) queue.push(rank(point, evidence));
        }
        while (!queue.empty()) {
            const Candidate top = queue.top();
            queue.pop();
            Evidence evidence = gather(top.point);
            if (!isCandidate(top.point, evidence)) continue;  // its evidence was explained
            const Candidate now = rank(top.point, evidence);
            if (ranksBelow(now, top)) {
                queue.push(now);
                continue;
            }
            judge(top.point, evidence);
        }
        settle();
        return named;
    }

  private:
    const BtMisplacedInput &in;
    std::vector<char> explained;  // per distance: explained by a named point
    Adjacency distancesAt;  // the distances at the initial candidates, self-distances left out
    std::unordered_map<int, BtPosition> moved;  // named points at their suggested positions
    std::priority_queue<Candidate, std::vector<Candidate>, CandidateOrder> queue;
    std::vector<BtMisplacedPoint> named;
    std::vector<std::vector<Pull>> namedPulls;  // each named point's distances

    // The distances at each candidate, the only points ever gathered.
    void buildAdjacency(const std::vector<int> &candidates) {
        std::vector<char> wanted(in.positions.count, 0);
        for (int point : candidates)
            wanted[point] = 1;
        distancesAt = adjacencyOf(
            in, wanted, [this](int k) { return in.dists[k].point1 != in.dists[k].point2; });
    }

    static Candidate rank(int point, const Evidence &evidence) {
        return Candidate{evidence.flagged, static_cast<int>(evidence.pulls.size()), point};
    }

    // The point's distances, every other point where the fit left it: those to another point
    // with a statistic, a finite length and a positive finite weight, both ends finite. A
    // distance a named point explained is kept for the solve but is no evidence.
    Evidence gather(int point) const {
        Evidence evidence;
        const BtPosition here = positionOf(in.positions[point]);
        std::vector<int> reached, flaggedReached;
        for (int e = distancesAt.first[point]; e < distancesAt.first[point + 1]; ++e) {
            const int k = distancesAt.distances[e];
            const Dist &d = in.dists[k];
            const int other = otherEndOf(d, point);
            if (!misplacedJudged(in, k)) continue;
            const BtPosition at = positionOf(in.positions[other]);
            const double weight = misplacedWeight(in, k);
            const double value = std::fabs(in.statistic[k]);
            const bool beyond = value > in.threshold;
            const double residual = std::fabs(separation(here, at) - d.length);
            const bool flagged = beyond && !explained[k];
            evidence.pulls.push_back(
                Pull{k, other, at, d.length, weight, beyond ? value / residual : 0.0, flagged});
            reached.push_back(other);
            if (flagged) {
                ++evidence.flagged;
                flaggedReached.push_back(other);
            }
        }
        evidence.neighbours = distinctCount(reached);
        evidence.flaggedNeighbours = distinctCount(flaggedReached);
        return evidence;
    }

    bool isCandidate(int point, const Evidence &evidence) const {
        const FlagSet &known = in.known[point];
        return hasFreeAxis(known) && isFinite(positionOf(in.positions[point])) &&
               enoughFlagged(evidence.flagged, static_cast<int>(evidence.pulls.size())) &&
               evidence.flaggedNeighbours >= minFlaggedNeighbours &&
               evidence.neighbours > 3 - fixedAxisCount(known);
    }

    // Names the point when, alone and every other point where the fit left it, it has a
    // position where its distances agree far better. Deciding on the fit's positions keeps a
    // point that a misplaced neighbour dragged along from being named once that neighbour
    // is: it already sits where its own distances put it.
    void judge(int point, Evidence &evidence) {
        const BtPosition current = positionOf(in.positions[point]);
        const double before = weightedSquares(evidence.pulls, current);
        const Solution decision = bestPosition(evidence.pulls, current, in.known[point]);
        if (!(decision.squares <= misplacedRequiredDrop * before)) return;

        BtMisplacedPoint record;
        record.point = point;
        record.distances = static_cast<int>(evidence.pulls.size());
        record.flagged = evidence.flagged;
        record.squaresBefore = before;
        const std::vector<double> residuals = residualsAt(evidence.pulls, current);
        record.rmsBefore = rootMeanSquare(residuals);
        for (const Pull &pull : evidence.pulls) {
            if (!pull.flagged) continue;
            record.explained.push_back(pull.distance);
            explained[pull.distance] = 1;
        }
        std::sort(record.explained.begin(), record.explained.end());
        for (int a = 0; a < 3; ++a)
            record.current[a] = current[a];
        fillTypicalRatio(evidence.pulls);
        moved[point] = decision.position;
        named.push_back(record);
        namedPulls.push_back(evidence.pulls);
    }

    // Solves the named points again, each with the others at their suggested positions, until
    // none moves: two misplaced neighbours each pulled the other's solve off by their shared
    // distance. Then takes the figures at the suggested positions.
    void settle() {
        // Each named point's named neighbours, by their place in `named`.
        std::unordered_map<int, std::size_t> place;
        for (std::size_t i = 0; i < named.size(); ++i)
            place[named[i].point] = i;
        std::vector<std::vector<std::size_t>> linked(named.size());
        std::vector<char> stale(named.size(), 0);  // a named neighbour moved since its solve
        for (std::size_t i = 0; i < named.size(); ++i) {
            for (const Pull &pull : namedPulls[i]) {
                const auto found = place.find(pull.other);
                if (found != place.end()) linked[i].push_back(found->second);
            }
            stale[i] = !linked[i].empty();
        }
        for (int sweep = 0; sweep < maxSweeps; ++sweep) {
            bool moving = false;
            for (std::size_t i = 0; i < named.size(); ++i) {
                if (!stale[i]) continue;
                stale[i] = 0;
                BtPosition &at = moved[named[i].point];
                const FreeAxes free = freeAxesOf(in.known[named[i].point]);
                const BtPosition next =
                    solveFrom(withMovedEnds(namedPulls[i]), at, free, fineStep).position;
                if (separation(next, at) > settledStep * scaleOf(at)) {
                    moving = true;
                    for (std::size_t j : linked[i])
                        stale[j] = 1;
                }
                at = next;
            }
            if (!moving) break;
        }
        for (std::size_t i = 0; i < named.size(); ++i) {
            BtMisplacedPoint &record = named[i];
            const BtPosition &at = moved[record.point];
            const std::vector<Pull> pulls = withMovedEnds(namedPulls[i]);
            const std::vector<double> residuals = residualsAt(pulls, at);
            record.remaining = 0;
            for (std::size_t k = 0; k < pulls.size(); ++k)
                record.remaining += !(pulls[k].ratio * residuals[k] <= in.threshold);
            record.squaresAfter = weightedSquares(pulls, at);
            record.rmsAfter = rootMeanSquare(residuals);
            for (int a = 0; a < 3; ++a)
                record.suggested[a] = at[a];
        }
    }

    std::vector<Pull> withMovedEnds(std::vector<Pull> pulls) const {
        for (Pull &pull : pulls) {
            const auto found = moved.find(pull.other);
            if (found != moved.end()) pull.at = found->second;
        }
        return pulls;
    }
};

// Points whose counts alone make them candidates: one pass over the distances.
std::vector<int> countCandidates(const BtMisplacedInput &in) {
    const int n = in.positions.count;
    std::vector<int> judged(n, 0), flagged(n, 0);
    for (int k = 0; k < in.dists.count; ++k) {
        const Dist &d = in.dists[k];
        const double value = std::fabs(in.statistic[k]);
        if (d.point1 == d.point2 || std::isnan(value)) continue;
        const int beyond = value > in.threshold;
        ++judged[d.point1];
        ++judged[d.point2];
        flagged[d.point1] += beyond;
        flagged[d.point2] += beyond;
    }
    std::vector<int> candidates;
    for (int i = 0; i < n; ++i)
        if (enoughFlagged(flagged[i], judged[i]) && hasFreeAxis(in.known[i]))
            candidates.push_back(i);
    return candidates;
}

// Writes "<title>: N" and the finding of each item, or "<title>: none".
template <typename Item>
void printSection(std::ostream &out, const char *title, const std::vector<Item> &items,
                  BtFinding (*findingOf)(const Item &)) {
    out << title << ": ";
    if (items.empty()) {
        out << "none\n";
        return;
    }
    out << items.size() << "\n";
    for (const Item &item : items)
        printFinding(out, findingOf(item));
}

}  // namespace

// ---- Shared with the region detector ----

bool misplacedSizesAgree(const BtMisplacedInput &in) {
    const std::size_t distances = static_cast<std::size_t>(in.dists.count);
    return in.known.count == in.positions.count && in.statistic.size() == distances &&
           (in.weights.empty() || in.weights.size() == distances);
}

double misplacedWeight(const BtMisplacedInput &in, int k) {
    return in.weights.empty() ? 1.0 : in.weights[k];
}

bool misplacedJudged(const BtMisplacedInput &in, int k) {
    const Dist &d = in.dists[k];
    const double weight = misplacedWeight(in, k);
    return d.point1 != d.point2 && !std::isnan(in.statistic[k]) && std::isfinite(d.length) &&
           weight > 0.0 && std::isfinite(weight) && isFinite(positionOf(in.positions[d.point1])) &&
           isFinite(positionOf(in.positions[d.point2]));
}

double typicalRatio(std::vector<double> ratios) {
    ratios.erase(
        std::remove_if(ratios.begin(), ratios.end(), [](double ratio) { return !(ratio > 0.0); }),
        ratios.end());
    if (ratios.empty()) return 0.0;
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    return ratios[ratios.size() / 2];
}

double rootMeanSquare(const std::vector<double> &values) {
    double sum = 0.0;
    for (double value : values)
        sum += value * value;
    return values.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(values.size()));
}

// The scatter is summed with each term already divided by the count, as the centroid is.
BtPlaneFit fitPlane(const std::vector<BtPosition> &points) {
    const double count = static_cast<double>(points.size());
    BtPlaneFit plane;
    plane.centroid = BtPosition{0.0, 0.0, 0.0};
    for (const BtPosition &p : points)
        for (int a = 0; a < 3; ++a)
            plane.centroid[a] += p[a] / count;
    double scatter[9] = {0.0};
    for (const BtPosition &p : points)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                scatter[i * 3 + j] +=
                    (p[i] - plane.centroid[i]) * (p[j] - plane.centroid[j]) / count;
    double values[3], directions[9];
    symmetricEigen(scatter, 3, values, directions);
    for (int k = 0; k < 3; ++k)
        for (int a = 0; a < 3; ++a)
            plane.directions[k][a] = directions[k * 3 + a];
    plane.size = std::sqrt(std::max(0.0, scatter[0] + scatter[4] + scatter[8]));
    return plane;
}

BtPosition mirrorImage(const BtPosition &p, const BtPlaneFit &plane) {
    const BtPosition &normal = plane.directions[0];
    double height = 0.0;
    for (int a = 0; a < 3; ++a)
        height += (p[a] - plane.centroid[a]) * normal[a];
    BtPosition image = p;
    for (int a = 0; a < 3; ++a)
        image[a] -= 2.0 * height * normal[a];
    return image;
}

// ---- The detector and its report ----

std::vector<BtMisplacedPoint> findMisplacedPoints(const BtMisplacedInput &input) {
    if (!misplacedSizesAgree(input)) return {};
    const std::vector<int> candidates = countCandidates(input);
    if (candidates.empty()) return {};
    Detector detector(input);
    return detector.run(candidates);
}

BtFinding misplacedFinding(const BtMisplacedPoint &point) {
    const BtPosition current{point.current[0], point.current[1], point.current[2]};
    const BtPosition suggested{point.suggested[0], point.suggested[1], point.suggested[2]};
    const std::string count = point.flagged == point.distances
                                  ? "all " + std::to_string(point.distances) + " of its distances"
                                  : std::to_string(point.flagged) + " of its " +
                                        std::to_string(point.distances) + " distances";
    std::string meaning =
        count +
        " are off together, so the point, not each distance, is probably wrong (a fit can leave "
        "a point on the wrong side of its neighbours); with the other points held, its own "
        "distances place it at (" +
        formatted("%g", suggested[0]) + ", " + formatted("%g", suggested[1]) + ", " +
        formatted("%g", suggested[2]) + "), " + formatted("%g", separation(current, suggested)) +
        " from where the fit left it, where their RMS residual drops from " +
        formatted("%g", point.rmsBefore) + " to " + formatted("%g", point.rmsAfter);
    if (point.remaining > 0)
        meaning += " (" + std::to_string(point.remaining) + " of them still flagged there)";
    meaning += ": give it that estimate and fit again.";
    return BtFinding{
        "misplaced", "point " + std::to_string(point.point + 1), meaning, {point.point}};
}

void printMisplacedPoints(std::ostream &out, const std::vector<BtMisplacedPoint> &points) {
    printSection(out, "Misplaced points", points, misplacedFinding);
}

// ---- Regions' report ----

namespace {

// "3", or "3-7" for the run from index 2 to 6.
std::string runName(int first, int last) {
    return first == last ? pointName(first) : pointName(first) + "-" + pointName(last);
}

// The points as runs of consecutive numbers, the first subjectNames runs and a count of the
// points after them: "2-5, 9 and 14 more". `points` is ascending and not empty.
std::string runsText(const std::vector<int> &points) {
    std::string text;
    int runs = 0;
    std::size_t start = 0;
    while (start < points.size() && runs < subjectNames) {
        std::size_t end = start;
        while (end + 1 < points.size() && points[end + 1] == points[end] + 1)
            ++end;
        text += (runs > 0 ? ", " : "") + runName(points[start], points[end]);
        ++runs;
        start = end + 1;
    }
    if (start < points.size()) text += " and " + std::to_string(points.size() - start) + " more";
    return text;
}

std::string pointCount(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " point" : " points");
}

// How the placement was found, as the opening of a clause that ends with the drop.
std::string placementText(const BtFoldedRegion &region) {
    const bool whole = region.mirrored.size() == region.points.size();
    const bool one = region.mirrored.size() == 1;
    const std::string part =
        one ? "with point " + pointName(region.mirrored[0]) + " mirrored through "
            : "with points " + runsText(region.mirrored) + " (" +
                  pointCount(region.mirrored.size()) + ") mirrored through ";
    switch (region.start) {
    case BtFoldStart::asItStands: return "solved together where they stand";
    case BtFoldStart::throughNeighbours:
        return whole ? "mirrored through the plane of its " +
                           std::to_string(region.mirrorNeighbours) + " held neighbours"
                     : part + "the plane of the " + std::to_string(region.mirrorNeighbours) +
                           " points around " + (one ? "it" : "them") + " and the region solved";
    case BtFoldStart::throughOwnPlane:
        return whole ? "mirrored through its own plane"
                     : part + "their own plane and the region solved";
    case BtFoldStart::none: break;
    }
    return "";
}

}  // namespace

BtFinding foldedRegionFinding(const BtFoldedRegion &region) {
    const std::string subject = "points " + runsText(region.points) + " (" +
                                pointCount(region.points.size()) + ", " +
                                std::to_string(region.flagged) + " of their " +
                                std::to_string(region.distances) + " distances off together)";
    const std::string drop = "its distances' RMS residual drops from " +
                             formatted("%g", region.rmsBefore) + " to " +
                             formatted("%g", region.rmsAfter);
    const std::string still = region.remaining > 0 ? " (" + std::to_string(region.remaining) +
                                                         " of them still flagged there)"
                                                   : "";
    std::string meaning;
    if (region.start == BtFoldStart::asItStands) {
        meaning = "the fit stopped before this part of the network settled; " +
                  placementText(region) + ", " + drop + still +
                  ": give its points those estimates and fit again.";
    } else if (region.start != BtFoldStart::none) {
        const bool whole = region.mirrored.size() == region.points.size();
        meaning = "the fit probably folded this part of the network; " + placementText(region) +
                  ", " + drop + still + ": give its points " +
                  (whole ? "estimates on that side" : "those estimates") + " and fit again.";
    } else if (!region.solved) {
        meaning = "the fit probably folded this part of the network; it is too large to solve "
                  "here: give its points better estimates and fit again.";
    } else {
        meaning = "the fit probably folded this part of the network, but no mirror image of it "
                  "or of its core lowers the residuals of its distances (RMS " +
                  formatted("%g", region.rmsBefore) +
                  ") enough with the rest held: give its points better estimates and fit again.";
    }
    return BtFinding{"folded region", subject, meaning, region.points};
}

void printFoldedRegions(std::ostream &out, const std::vector<BtFoldedRegion> &regions) {
    printSection(out, "Folded regions", regions, foldedRegionFinding);
}
