// The network checks. Distances become a sorted list of distinct pairs and a sorted adjacency;
// every check is one pass over points, pairs or adjacency, and the triangle check visits each
// pair's common neighbours in degree order.
#include "inspect/checks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "inspect/geometry.h"

namespace {

// Turns a point set into counts, groups of connected points with the freedom left to them, and
// findings in plain sentences. checkNetwork sorts the distances as Pairs and folds repeats into
// Edges; degrees, groups and triangles all read that one edge list. A union-find over the edges
// forms the groups, and GroupSums then fills in a fixed order: sums first, then centers, scales
// and motion rows, each needing the one before. Names of points and pairs gather in subject lists,
// and addFinding turns the lists that are not empty into findings. The printing functions read the
// finished result and run no checks.
struct Pair {
    int first;  // first < second
    int second;
    float length;
    int index;  // of the "d" item
};

// One per distinct pair, with first < second, in the sorted order of the pairs. The length is that
// of the pair's earliest "d" item; later repeats count in neither the degrees nor the groups.
struct Edge {
    int first;
    int second;
    float length;
};

// Per group of connected points: what the pinning and plane tests add up.
struct GroupSums {
    int firstPoint = -1;
    int pointCount = 0;
    int distanceCount = 0;
    int fixedCount = 0;
    bool axisFixed[3] = {false, false, false};
    int anchorCount = 0;  // points with at least one fixed coordinate
    double anchorSum[3] = {0, 0, 0};
    double center[3] = {0, 0, 0};
    double scale = 1.0;
    // Row-major 6 by 6: three translation unknowns, then three rotation unknowns. Vectors it maps
    // to zero are the rigid motions that leave every fixed coordinate of the group where it is.
    double motion[36] = {};  // normal matrix of the fixed coordinates against rigid motions
    int fullCount = 0;       // points with all three coordinates fixed
    double fullOrigin[3] = {0, 0, 0};  // the first of them; sums are taken relative to it
    double fullSum[3] = {0, 0, 0};
    // Row-major 3 by 3 sum of products of the relative coordinates; with fullSum and fullCount it
    // gives the covariance.
    double fullSquares[9] = {};
    BtSubjectList members;
    BtSubjectList fullMembers;
};

// Points are zero-based in the code and one-based in all text, so index 0 prints as "1".
std::string pointName(int index) {
    return std::to_string(index + 1);
}

std::string pairName(int first, int second) {
    return pointName(first) + "<->" + pointName(second);
}

// %g keeps six significant digits, so 102.1571 and 102.1572 both print as "102.157": lengths
// reported as different can look alike.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

int fixedAxes(const FlagSet &flags) {
    return (flags.x != 0) + (flags.y != 0) + (flags.z != 0);
}

// Stays in float and adds the squares in this fixed order, because rounding depends on both. Using
// double or regrouping the sum could change the last digits that the fixed-pair check compares.
float fitLength(const BtPoint &p, const BtPoint &q) {
    const float dx = p.x - q.x;
    const float dy = p.y - q.y;
    const float dz = p.z - q.z;
    return std::sqrt((dx * dx + dy * dy) + dz * dz);
}

// Follows parents up to the root, which is its own parent. On the way each visited point is hooked
// to its grandparent, so chains shorten as they are used and later lookups get cheaper.
int findRoot(std::vector<int> &parent, int i) {
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

// An empty subject adds nothing, so callers hand over their lists without testing them first. The
// order of the calls is the order of the findings in the report.
void addFinding(BtNetworkCheck &check, const char *kind, const BtSubjectList &subject,
                const std::string &meaning) {
    if (subject.count() == 0) return;
    check.findings.push_back(BtFinding{kind, subject.text(), meaning});
}

// Adds the fixed coordinates of one point, relative to the group's center and scale, as rows
// of the system "rigid motion keeps this coordinate": translation t plus rotation w x p.
void addMotionRows(GroupSums &group, const BtPoint &at, const FlagSet &flags) {
    // The center must be final and the scale above zero before this runs. Dividing by the scale
    // brings x, y and z to between -1 and 1 in an ordinary group, the same size as the ones in the
    // translation columns.
    const double x = (at.x - group.center[0]) / group.scale;
    const double y = (at.y - group.center[1]) / group.scale;
    const double z = (at.z - group.center[2]) / group.scale;
    const double rows[3][6] = {
        {1, 0, 0, 0, z, -y},
        {0, 1, 0, -z, 0, x},
        {0, 0, 1, y, -x, 0},
    };
    const bool fixed[3] = {flags.x != 0, flags.y != 0, flags.z != 0};
    for (int axis = 0; axis < 3; ++axis) {
        if (!fixed[axis]) continue;
        // Adding the products of a row with itself builds the normal matrix without storing the
        // rows. A lone fully fixed point sits at its own center, so x = y = z = 0 and the matrix
        // becomes diag(1, 1, 1, 0, 0, 0): translations are blocked, rotations are not.
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 6; ++j)
                group.motion[i * 6 + j] += rows[axis][i] * rows[axis][j];
    }
}

// Gives text such as "moves along x, y; turns 1 way". checkNetwork compares the result with
// "pinned" to decide whether a group is loose, so that word must change in both places together.
std::string describeFreedom(const BtComponent &component) {
    static const char *const axisNames[3] = {"x", "y", "z"};
    std::string moves;
    int moveCount = 0;
    for (int axis = 0; axis < 3; ++axis) {
        if (!component.movesAlong[axis]) continue;
        ++moveCount;
        if (!moves.empty()) moves += ", ";
        moves += axisNames[axis];
    }
    std::string text;
    if (moveCount > 0) text = "moves along " + moves;
    if (component.turns > 0) {
        if (!text.empty()) text += "; ";
        text +=
            "turns " + std::to_string(component.turns) + (component.turns == 1 ? " way" : " ways");
    }
    return text.empty() ? "pinned" : text;
}

// The triangle check: every triangle of distinct pairs, found once by walking from each point
// to its neighbours of higher degree rank and intersecting their sorted neighbour lists.
void checkTriangles(int pointCount, const std::vector<Edge> &edges, const std::vector<int> &degree,
                    BtNetworkCheck &check) {
    // A strict order of the points by degree, with ties broken by index, so each edge has exactly
    // one owner: its lower end. A hub with 1000 neighbours of degree 1 owns none of its edges,
    // which keeps the lists to be intersected short.
    auto ranksBelow = [&degree](int a, int b) {
        return degree[a] < degree[b] || (degree[a] == degree[b] && a < b);
    };
    std::vector<int> start(pointCount + 1, 0);
    // Counts go one slot late so that the running sum below turns them into offsets. Owners with
    // 2, 0 and 1 edges give 0, 2, 0, 1 and then 0, 2, 2, 3; the list of point i runs from start[i]
    // up to, not including, start[i + 1].
    for (const Edge &edge : edges)
        ++start[(ranksBelow(edge.first, edge.second) ? edge.first : edge.second) + 1];
    for (int i = 0; i < pointCount; ++i)
        start[i + 1] += start[i];
    // Edges come sorted by (first, second): an owner's lower targets arrive before its higher
    // ones, each in ascending order, so every list fills sorted.
    std::vector<int> next(start.begin(), start.end() - 1);
    std::vector<int> target(edges.size());
    std::vector<float> length(edges.size());
    for (const Edge &edge : edges) {
        const bool firstOwns = ranksBelow(edge.first, edge.second);
        const int owner = firstOwns ? edge.first : edge.second;
        target[next[owner]] = firstOwns ? edge.second : edge.first;
        length[next[owner]] = edge.length;
        ++next[owner];
    }

    struct Broken {
        int p, q, r;
        float pq, qr, pr;
    };
    std::vector<Broken> broken;
    for (int u = 0; u < pointCount; ++u) {
        // With u lowest in rank, v is one owned neighbour and the merge looks for a third point w
        // owned by both. Since w ranks above v, the same triangle cannot turn up again when w
        // takes the place of v.
        for (int i = start[u]; i < start[u + 1]; ++i) {
            const int v = target[i];
            int a = start[u], b = start[v];
            while (a < start[u + 1] && b < start[v + 1]) {
                if (target[a] < target[b]) {
                    ++a;
                } else if (target[b] < target[a]) {
                    ++b;
                } else {
                    const double uv = length[i], uw = length[a], vw = length[b];
                    // Both cursors move on before the tests, because the continue statements below
                    // would otherwise loop forever on the same match. That is why the shared point
                    // is read as target[a - 1] further down.
                    ++a, ++b;
                    if (!(uv > 0 && uw > 0 && vw > 0)) continue;  // reported as lengths
                    const double longest = std::max(uv, std::max(uw, vw));
                    const double perimeter = uv + uw + vw;
                    // The tolerance grows with the triangle, so rounding in flat triangles is not
                    // reported. For 3, 4 and 7.00001 the excess is 0.00001 against a limit of
                    // about 0.000014, which passes; 7.0001 exceeds its limit and is listed.
                    if (longest - (perimeter - longest) <= 1e-6 * perimeter) continue;
                    // Each corner carries the side opposite it; sorted by point, the
                    // corners p < q < r give the sides pq, qr and pr.
                    std::pair<int, double> corners[3] = {{u, vw}, {v, uw}, {target[a - 1], uv}};
                    // The three points differ, so the point number alone decides the order and
                    // each length travels with its corner. After sorting, the side opposite r is
                    // pq, the one opposite p is qr and the one opposite q is pr.
                    std::sort(corners, corners + 3);
                    broken.push_back(Broken{corners[0].first, corners[1].first, corners[2].first,
                                            static_cast<float>(corners[2].second),
                                            static_cast<float>(corners[0].second),
                                            static_cast<float>(corners[1].second)});
                }
            }
        }
    }
    // The walk meets triangles in an order that depends on the degrees; sorting by point gives a
    // stable report and decides which triangles are named before the rest are merely counted.
    std::sort(broken.begin(), broken.end(), [](const Broken &a, const Broken &b) {
        if (a.p != b.p) return a.p < b.p;
        if (a.q != b.q) return a.q < b.q;
        return a.r < b.r;
    });
    BtSubjectList subject;
    for (const Broken &t : broken)
        subject.add(pointName(t.p) + "<->" + pointName(t.q) + "<->" + pointName(t.r) + " (" +
                    number(t.pq) + ", " + number(t.qr) + ", " + number(t.pr) + ")");
    addFinding(check, "triangle", subject,
               "one of the three lengths exceeds the sum of the other two, so no placement "
               "meets all three and some residual must remain.");
}

}  // namespace

void BtSubjectList::add(const std::string &name) {
    // Past the limit the text stops growing but the count goes on, so a list of thousands of
    // points costs little memory and still reports its true size.
    if (total < subjectNames) {
        if (total > 0) names += ", ";
        names += name;
    }
    ++total;
}

std::string BtSubjectList::text() const {
    if (total <= subjectNames) return names;
    return names + " and " + std::to_string(total - subjectNames) + " more";
}

// Point numbers in the distances index the vectors directly, so they must lie between 0 and n - 1.
// With no points every loop is empty and the result holds zero counts and no findings.
BtNetworkCheck checkNetwork(const PointSet &points) {
    BtNetworkCheck check;
    const int n = points.coords.count;
    check.points = n;
    check.distances = points.dists.count;
    std::vector<bool> fullyFixed(n);
    for (int i = 0; i < n; ++i) {
        const int fixed = fixedAxes(points.known[i]);
        check.fixedCoordinates += fixed;
        check.freeCoordinates += 3 - fixed;
        fullyFixed[i] = fixed == 3;
        if (points.estimated[i]) ++check.estimates;
    }

    // Distances: self-distances and bad lengths, then the distinct pairs.
    BtSubjectList selfDistances, nonPositive, fixedMismatch;
    std::vector<Pair> pairs;
    pairs.reserve(points.dists.count);
    for (int k = 0; k < points.dists.count; ++k) {
        const Dist &dist = points.dists[k];
        // Self-distances leave the loop here. They join no two points, so letting them into the
        // pairs would inflate degrees, groups and the count of distinct pairs.
        if (dist.point1 == dist.point2) {
            selfDistances.add(pairName(dist.point1, dist.point2));
            continue;
        }
        // Written as a negation so that a NaN length is caught along with zero and negative ones.
        // Such a pair is still kept below, since it does connect its two points.
        if (!(dist.length > 0.0f))
            nonPositive.add(pairName(dist.point1, dist.point2) + " (" + number(dist.length) + ")");
        if (fullyFixed[dist.point1] && fullyFixed[dist.point2]) {
            const float actual = fitLength(points.coords[dist.point1], points.coords[dist.point2]);
            const double difference = std::fabs(static_cast<double>(actual) - dist.length);
            const double size = std::max(std::fabs(actual), std::fabs(dist.length));
            // The limit is relative to the larger of the two lengths. For points 10 apart, a given
            // length of 10.002 differs by 0.002, above the limit of about 0.001, and is reported;
            // 10.0005 is not.
            if (difference > 1e-4 * size)
                fixedMismatch.add(pairName(dist.point1, dist.point2) + " (" + number(dist.length) +
                                  " against " + number(actual) + ")");
        }
        pairs.push_back(Pair{std::min(dist.point1, dist.point2), std::max(dist.point1, dist.point2),
                             dist.length, k});
    }
    // Ordering by the two points puts repeats next to each other, which the loop below depends on.
    // The index breaks ties because std::sort may reorder equal elements; with it the earliest
    // item leads its run and supplies the edge's length.
    std::sort(pairs.begin(), pairs.end(), [](const Pair &a, const Pair &b) {
        if (a.first != b.first) return a.first < b.first;
        if (a.second != b.second) return a.second < b.second;
        return a.index < b.index;
    });
    BtSubjectList duplicates;
    std::vector<Edge> edges;
    edges.reserve(pairs.size());
    // Each turn handles one run of equal pairs and jumps to its end. A pair given as 5, 5 and 5.1
    // makes one edge of length 5 and the entry "(5 and 5 and 5.1)"; given as 5 and 5 it makes the
    // edge alone.
    for (std::size_t i = 0; i < pairs.size();) {
        std::size_t end = i + 1;
        std::string lengths = number(pairs[i].length);
        bool differ = false;
        for (; end < pairs.size() && pairs[end].first == pairs[i].first &&
               pairs[end].second == pairs[i].second;
             ++end) {
            lengths += " and " + number(pairs[end].length);
            if (pairs[end].length != pairs[i].length) differ = true;
        }
        if (differ)
            duplicates.add(pairName(pairs[i].first, pairs[i].second) + " (" + lengths + ")");
        edges.push_back(Edge{pairs[i].first, pairs[i].second, pairs[i].length});
        i = end;
    }
    check.distinctPairs = static_cast<int>(edges.size());

    // Counts distinct neighbours, since repeats were folded and self-distances left out. A point
    // can have "d" items and still have degree 0.
    std::vector<int> degree(n, 0);
    for (const Edge &edge : edges) {
        ++degree[edge.first];
        ++degree[edge.second];
    }

    // Points one at a time: placement and hold.
    BtSubjectList unplaced, unreached, heldByOne, heldByTwo;
    for (int i = 0; i < n; ++i) {
        if (!points.estimated[i] && !fullyFixed[i]) unplaced.add(pointName(i));
        if (degree[i] == 0) {
            // Compares neighbours with free coordinates. A degree of 1 falls short when two or
            // three coordinates are free, a degree of 2 when all three are; no other degree gets
            // here, so the choice between two lists is complete. A point with z fixed and two
            // neighbours has 2 free coordinates and is not listed.
            unreached.add(pointName(i));
        } else if (degree[i] < 3 - fixedAxes(points.known[i])) {
            (degree[i] == 1 ? heldByOne : heldByTwo).add(pointName(i));
        }
    }

    // Groups of connected points.
    std::vector<int> parent(n);
    for (int i = 0; i < n; ++i)
        parent[i] = i;
    for (const Edge &edge : edges) {
        const int a = findRoot(parent, edge.first), b = findRoot(parent, edge.second);
        // The lower root wins, so a group's root is its lowest point and the scan below meets it
        // before the other members. That also orders the groups by first point.
        if (a != b) parent[std::max(a, b)] = std::min(a, b);
    }
    std::vector<int> groupOf(n, -1);
    std::vector<GroupSums> groups;
    for (int i = 0; i < n; ++i) {
        // Points without neighbours keep -1 in groupOf, and the later loops over points use that
        // to skip them.
        if (degree[i] == 0) continue;
        const int root = findRoot(parent, i);
        if (groupOf[root] < 0) {
            groupOf[root] = static_cast<int>(groups.size());
            groups.emplace_back();
            groups.back().firstPoint = i;
        }
        groupOf[i] = groupOf[root];
        // Taken after any emplace_back of this turn: growing the vector can move its elements and
        // would leave an earlier reference dangling.
        GroupSums &group = groups[groupOf[i]];
        const BtPoint &at = points.coords[i];
        const FlagSet &flags = points.known[i];
        const double position[3] = {at.x, at.y, at.z};
        ++group.pointCount;
        group.members.add(pointName(i));
        group.fixedCount += fixedAxes(flags);
        group.axisFixed[0] |= flags.x != 0;
        group.axisFixed[1] |= flags.y != 0;
        group.axisFixed[2] |= flags.z != 0;
        // A point with even one fixed coordinate adds its whole position, so the center is the
        // mean of the anchors rather than of the fixed values.
        if (fixedAxes(flags) > 0) {
            ++group.anchorCount;
            for (int axis = 0; axis < 3; ++axis)
                group.anchorSum[axis] += position[axis];
        }
        if (fullyFixed[i]) {
            // The first fully fixed point becomes the origin for the sums. Offsets from it stay
            // small even when the network lies far from zero, so the subtraction in the covariance
            // loses fewer digits.
            if (group.fullCount++ == 0)
                for (int axis = 0; axis < 3; ++axis)
                    group.fullOrigin[axis] = position[axis];
            group.fullMembers.add(pointName(i));
            double relative[3];
            for (int axis = 0; axis < 3; ++axis)
                relative[axis] = position[axis] - group.fullOrigin[axis];
            for (int r = 0; r < 3; ++r) {
                group.fullSum[r] += relative[r];
                for (int c = 0; c < 3; ++c)
                    group.fullSquares[r * 3 + c] += relative[r] * relative[c];
            }
        }
    }
    // Both ends of an edge are in the same group, so looking up one end is enough.
    for (const Edge &edge : edges)
        ++groups[groupOf[edge.first]].distanceCount;
    for (GroupSums &group : groups) {
        if (group.anchorCount > 0)
            for (int axis = 0; axis < 3; ++axis)
                group.center[axis] = group.anchorSum[axis] / group.anchorCount;
        // Starts at zero because the pass below takes a running maximum; the default of 1 would
        // hide anchors that lie closer than that to the center.
        group.scale = 0.0;
    }
    // The scale (largest distance of an anchor from the center) keeps the rotation columns of
    // the motion system comparable to the translation ones.
    for (int i = 0; i < n; ++i) {
        if (groupOf[i] < 0 || fixedAxes(points.known[i]) == 0) continue;
        GroupSums &group = groups[groupOf[i]];
        const BtPoint &at = points.coords[i];
        group.scale =
            std::max({group.scale, std::fabs(at.x - group.center[0]),
                      std::fabs(at.y - group.center[1]), std::fabs(at.z - group.center[2])});
    }
    // Zero remains when a group has no anchors or they all share one place, and bad coordinates
    // can make the scale infinite or NaN. One replaces these so that addMotionRows has a usable
    // divisor.
    for (GroupSums &group : groups)
        if (!(group.scale > 0.0) || !std::isfinite(group.scale)) group.scale = 1.0;
    for (int i = 0; i < n; ++i) {
        if (groupOf[i] < 0 || fixedAxes(points.known[i]) == 0) continue;
        addMotionRows(groups[groupOf[i]], points.coords[i], points.known[i]);
    }

    // The plane through a pinned group's fully fixed points, when they have one.
    std::vector<double> planeNormal(groups.size() * 3, 0.0);
    std::vector<bool> mirrored(groups.size(), false);
    std::vector<double> planeSize(groups.size(), 0.0);  // spread of the fixed points in it
    for (std::size_t g = 0; g < groups.size(); ++g) {
        GroupSums &group = groups[g];
        double values[6];
        symmetricEigen(group.motion, 6, values, nullptr);
        int rank = 0;
        // Counts the independent motions that the fixed coordinates block. The limit takes
        // values[5] as the largest eigenvalue, so this relies on ascending order. The second test
        // is for a group with nothing fixed: its matrix is all zero and its rank must be 0.
        for (double value : values)
            if (value > 1e-10 * values[5] && value > 0.0) ++rank;
        BtComponent component{
            group.firstPoint,    group.pointCount, group.distanceCount, group.fixedCount, {}, 0,
            group.members.text()};
        int moves = 0;
        for (int axis = 0; axis < 3; ++axis) {
            component.movesAlong[axis] = !group.axisFixed[axis];
            moves += component.movesAlong[axis];
        }
        // Of the 6 rigid motions, those neither blocked nor already counted as free axes remain as
        // turns. One fully fixed point gives 6 - 3 - 0 = 3 turns, two apart give 6 - 5 - 0 = 1,
        // and three not on a line give none. With nothing fixed it is 6 - 0 - 3 = 3. The clamp
        // keeps a rank misjudged through rounding inside the range.
        component.turns = std::max(0, std::min(3, 6 - rank - moves));
        check.components.push_back(component);
        // The component is stored before this exit, so components and groups keep matching
        // indices; the findings below rely on that.
        if (rank < 6 || group.fullCount < 3) continue;

        double covariance[9];
        const double count = group.fullCount;
        // Mean of the products less the product of the means. Fixed points at (0,0,0), (2,0,0) and
        // (0,2,0) give 8/9 on the x and y diagonal, -4/9 between them and 0 for z.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                covariance[r * 3 + c] = group.fullSquares[r * 3 + c] / count -
                                        (group.fullSum[r] / count) * (group.fullSum[c] / count);
        double spread[3], axes[9];
        symmetricEigen(covariance, 3, spread, axes);
        const double flat = 1e-10 * spread[2];
        // No spread in one direction but some in the second means a plane; if the second is flat
        // too, the points lie on a line or coincide and fix no single plane. The example above has
        // spreads 0, 4/9 and 12/9, so it passes with its normal along z.
        if (spread[0] <= flat && spread[1] > flat) {
            mirrored[g] = true;
            planeSize[g] = std::sqrt(spread[2]);
            for (int axis = 0; axis < 3; ++axis)
                planeNormal[g * 3 + axis] = axes[axis];
        }
    }
    // The mirror keeps a partly fixed point's fixed coordinates when the plane's normal has no
    // part along them, or when the normal lies along them alone and they put the point on the
    // plane. It means something only when some point can leave the plane.
    std::vector<bool> canLeave(groups.size(), false);
    for (int i = 0; i < n; ++i) {
        const int g = groupOf[i];
        // Fully fixed points defined the plane and need no test. Once one point has ruled out the
        // mirror, the rest of its group is skipped.
        if (g < 0 || !mirrored[g] || fullyFixed[i]) continue;
        const FlagSet &flags = points.known[i];
        const bool fixed[3] = {flags.x != 0, flags.y != 0, flags.z != 0};
        const double position[3] = {points.coords[i].x, points.coords[i].y, points.coords[i].z};
        const double *normal = &planeNormal[g * 3];
        const GroupSums &group = groups[g];
        double alongFixed = 0.0, alongFree = 0.0, offset = 0.0;
        for (int axis = 0; axis < 3; ++axis) {
            const double part = std::fabs(normal[axis]);
            if (!fixed[axis]) {
                alongFree = std::max(alongFree, part);
                continue;
            }
            alongFixed = std::max(alongFixed, part);
            const double center = group.fullOrigin[axis] + group.fullSum[axis] / group.fullCount;
            offset += normal[axis] * (position[axis] - center);
        }
        // Take the plane z = 0. A point with x and y fixed can leave it, and mirroring changes its
        // free z alone, so the mirror stands. With a tilted normal that also has a part along a
        // fixed axis, mirroring would change that coordinate, so the mirror is ruled out.
        if (alongFree > 1e-6) {
            canLeave[g] = true;
            if (alongFixed > 1e-6) mirrored[g] = false;
        } else if (std::fabs(offset) > 1e-5 * planeSize[g]) {
            mirrored[g] = false;
        }
    }
    for (std::size_t g = 0; g < groups.size(); ++g)
        mirrored[g] = mirrored[g] && canLeave[g];

    // Findings, in the order the report gives them.
    addFinding(check, "unplaced", unplaced,
               "trilax stops on these points: each needs an estimate or all three coordinates "
               "fixed.");
    addFinding(check, "unreached", unreached,
               "no distance ties these points to another point, so the fit leaves them where "
               "they start.");
    BtSubjectList moreLoose;  // groups beyond the ones named one by one, by first point
    int looseNamed = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const BtComponent &component = check.components[g];
        const std::string freedom = describeFreedom(component);
        if (freedom == "pinned") continue;
        // With 12 loose groups, ten get a finding of their own and the last two are named by first
        // point in one more.
        if (looseNamed == looseGroupFindings) {
            moreLoose.add(pointName(component.firstPoint));
            continue;
        }
        ++looseNamed;
        addFinding(check, "loose", groups[g].members,
                   "this group of " + std::to_string(component.pointCount) +
                       " points can still move as a whole (" + freedom +
                       "), so the fit cannot fix its place in space; fix more coordinates of "
                       "its points.");
    }
    addFinding(check, "loose", moreLoose,
               "these further groups, named by their first point, can also move as a whole, so "
               "the fit cannot fix their place in space either.");
    addFinding(check, "held-by-one", heldByOne,
               "each of these points is held by one distance and has more free coordinates, so "
               "it can swing around its neighbour without changing any length.");
    addFinding(check, "held-by-two", heldByTwo,
               "each of these points is held by two distances and has three free coordinates, "
               "so it can turn about the line through its neighbours without changing any "
               "length.");
    // Each distinct distance can take away at most one free coordinate. Four free points with all
    // six distances have 12 - 6 = 6 moves left, which are the rigid motions of the whole.
    const int surplus = check.freeCoordinates - check.distinctPairs;
    if (surplus > 0) {
        // The list serves here to join two phrases with a comma, as in "12 free coordinates, 6
        // distinct distances".
        BtSubjectList counts;
        counts.add(std::to_string(check.freeCoordinates) + " free coordinates");
        counts.add(std::to_string(check.distinctPairs) + " distinct distances");
        addFinding(check, "freedom", counts,
                   "free coordinates outnumber distinct distances by " + std::to_string(surplus) +
                       ", so at least " +
                       (surplus == 1
                            ? std::string("1 move of the points leaves")
                            : std::to_string(surplus) + " independent moves of the points leave") +
                       " every length unchanged.");
    }
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (!mirrored[g]) continue;
        addFinding(check, "mirror", groups[g].fullMembers,
                   "all fixed points of the group of point " + pointName(groups[g].firstPoint) +
                       " lie on one plane, so its other points fit as well mirrored through "
                       "it; the fit keeps the side the estimates start on.");
    }
    addFinding(check, "duplicate", duplicates,
               "these pairs are given more than once with different lengths, so the fit can "
               "meet at most one of them and settles between.");
    addFinding(check, "self", selfDistances,
               "a distance from a point to itself has no direction: every pass pushes the point "
               "a random way and back, and its residual is its whole length.");
    addFinding(check, "length", nonPositive,
               "a zero length pulls two points onto each other, and a negative one can never be "
               "met, since a fitted length is never below zero.");
    addFinding(check, "fixed-pair", fixedMismatch,
               "both points are fixed, so the fit cannot change this length and the difference "
               "stays as a residual.");
    checkTriangles(n, edges, degree, check);
    return check;
}

void printFinding(std::ostream &out, const BtFinding &finding) {
    char kind[32];
    // Pads the kind so that the subjects line up; snprintf cuts a kind too long for the buffer.
    // Subject and meaning go straight to the stream because they have no fixed limit.
    std::snprintf(kind, sizeof kind, "  %-14s ", finding.kind.c_str());
    out << kind << finding.subject << ": " << finding.meaning << "\n";
}

void printNetworkCheck(std::ostream &out, const BtNetworkCheck &check, int componentRows) {
    char line[160];
    const struct {
        const char *name;
        int value;
    } counts[] = {
        {"points", check.points},
        {"fixed coordinates", check.fixedCoordinates},
        {"estimates", check.estimates},
        {"distances", check.distances},
        {"distinct pairs", check.distinctPairs},
        {"free coordinates", check.freeCoordinates},
        {"groups", static_cast<int>(check.components.size())},
    };
    out << "Network\n";
    for (const auto &count : counts) {
        std::snprintf(line, sizeof line, "  %-19s %9d\n", count.name, count.value);
        out << line;
    }

    if (!check.components.empty()) {
        out << "\nGroups of connected points\n";
        // The state column is 33 wide because the longest text, "moves along x, y, z; turns 3
        // ways", has exactly 33 characters. Longer wording in describeFreedom would push the last
        // column out of line.
        std::snprintf(line, sizeof line, "  first  points  distances  fixed  %-33s  points\n",
                      "state");
        out << line;
        int rows = 0;
        for (const BtComponent &component : check.components) {
            if (rows++ == componentRows) break;
            std::snprintf(line, sizeof line, "  %5d  %6d  %9d  %5d  ", component.firstPoint + 1,
                          component.pointCount, component.distanceCount, component.fixedCount);
            // Appends after the numbers already in the buffer, with the room left as its limit.
            std::snprintf(line + std::strlen(line), sizeof line - std::strlen(line), "%-33s  ",
                          describeFreedom(component).c_str());
            out << line << component.points << "\n";
        }
        // With 25 groups and 20 rows the table ends with "(5 more groups not listed)"; when all
        // fit, the difference is zero or below and nothing is printed.
        const int left = static_cast<int>(check.components.size()) - componentRows;
        if (left > 0) out << "  (" << left << " more groups not listed)\n";
    }

    out << "\nFindings: ";
    if (check.findings.empty()) {
        out << "none\n";
        return;
    }
    out << check.findings.size() << "\n";
    for (const BtFinding &finding : check.findings)
        printFinding(out, finding);
}
