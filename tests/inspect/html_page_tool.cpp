// html_page_tool: writes the HTML page of a network for the browser tests, the way
// trilax-inspect's --html does, from the same loading, checks and residuals:
//
//     html_page_tool [--precision=none] --html FILE PARAMETER-FILE [RESULT-FILE]
//
// With a result file it also fills the page's precision figures with a stand-in computed here
// (each point alone, its neighbours held where they are; the page says so), so that the
// ellipsoids, the |w| colouring and the misplaced-point marks can be tested before the real
// figures exist. Messages go to standard error; the exit status is 0 or 1.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "fitting/pointset.h"
#include "inspect/checks.h"
#include "inspect/html.h"
#include "inspect/load.h"
#include "inspect/options.h"
#include "inspect/residuals.h"

namespace {

// The pointers refer to the strings in argv; null means the argument was not given.
struct ToolOptions {
    const char *htmlPath = nullptr;
    const char *parameterPath = nullptr;
    const char *resultPath = nullptr;
    bool precision = true;
};

// The first bare argument is the parameter file, the second the result file, and a third is
// refused. A trailing --html without a file name falls through to the check for a leading dash and
// is refused too.
bool parseArguments(int argc, char **argv, ToolOptions &options) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--html") == 0 && i + 1 < argc)
            options.htmlPath = argv[++i];
        else if (std::strcmp(argv[i], "--precision=none") == 0)
            options.precision = false;
        else if (argv[i][0] == '-')
            return false;
        else if (!options.parameterPath)
            options.parameterPath = argv[i];
        else if (!options.resultPath)
            options.resultPath = argv[i];
        else
            return false;
    }
    return options.htmlPath && options.parameterPath;
}

// ---- Findings with their points ----------------------------------------------------------

// The points a finding's subject names (one-based in the text): every number outside
// parentheses that is not a count ("and 12 more"). Kinds whose subject holds other numbers
// name no points.
std::vector<int> subjectPoints(const BtFinding &finding, int pointCount) {
    // For "3, 7 and 12 more" with at least seven points this gives 2 and 6: 3 and 7 become
    // zero-based, and 12 is dropped as a count.
    std::vector<int> points;
    if (finding.kind == "freedom" || finding.kind == "result-count") return points;
    const std::string &text = finding.subject;
    int depth = 0;
    for (std::size_t at = 0; at < text.size();) {
        const char ch = text[at];
        if (ch == '(') ++depth;
        if (ch == ')') --depth;
        if (depth > 0 || !std::isdigit(static_cast<unsigned char>(ch))) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
            ++end;
        // end may equal the text's size here; compare accepts that position and finds no match.
        const bool count = text.compare(end, 5, " more") == 0;
        const int number = std::atoi(text.substr(at, end - at).c_str());
        if (!count && number >= 1 && number <= pointCount) points.push_back(number - 1);
        // At least one digit was passed, so the scan always moves on.
        at = end;
    }
    return points;
}

std::vector<BtHtmlFinding> pageFindings(const std::vector<BtFinding> &findings, int pointCount) {
    std::vector<BtHtmlFinding> page;
    for (const BtFinding &finding : findings)
        page.push_back(
            {finding.kind, finding.subject, finding.meaning, subjectPoints(finding, pointCount)});
    return page;
}

// ---- A stand-in for the precision figures ------------------------------------------------

using Matrix3 = double[3][3];

// Eigenvalues (descending) and unit eigenvectors (rows of `vectors`) of a symmetric matrix, by
// Jacobi rotations.
void symmetricEigen(const Matrix3 matrix, double values[3], double vectors[3][3]) {
    // v starts as the identity and collects every rotation, so its columns end up as the
    // eigenvectors.
    double a[3][3], v[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    std::memcpy(a, matrix, sizeof a);
    for (int sweep = 0; sweep < 50; ++sweep) {
        const double off = a[0][1] * a[0][1] + a[0][2] * a[0][2] + a[1][2] * a[1][2];
        // The limit is relative to the diagonal, so the scale of the matrix does not matter. A
        // zero matrix stops here at once, with zero values and the coordinate axes as vectors.
        if (off <= 1e-30 * (a[0][0] * a[0][0] + a[1][1] * a[1][1] + a[2][2] * a[2][2])) break;
        for (int p = 0; p < 2; ++p)
            for (int q = p + 1; q < 3; ++q) {
                // An entry that is already zero needs no rotation and would divide by zero below.
                if (a[p][q] == 0) continue;
                const double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
                // The smaller root is taken, which keeps the rotation within 45 degrees. With 2
                // and 2 on the diagonal and 1 beside them, theta is 0, t is 1, and the diagonal
                // becomes 1 and 3.
                const double t =
                    (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                const double c = 1 / std::sqrt(t * t + 1), s = t * c;
                // Turning the columns and then the rows keeps the matrix symmetric and its
                // eigenvalues unchanged. Both old values are read before either is overwritten.
                for (int k = 0; k < 3; ++k) {  // columns p and q
                    const double akp = a[k][p], akq = a[k][q];
                    a[k][p] = c * akp - s * akq;
                    a[k][q] = s * akp + c * akq;
                }
                for (int k = 0; k < 3; ++k) {  // rows p and q
                    const double apk = a[p][k], aqk = a[q][k];
                    a[p][k] = c * apk - s * aqk;
                    a[q][k] = s * apk + c * aqk;
                }
                for (int k = 0; k < 3; ++k) {
                    const double vkp = v[k][p], vkq = v[k][q];
                    v[k][p] = c * vkp - s * vkq;
                    v[k][q] = s * vkp + c * vkq;
                }
            }
    }
    // Indices are sorted rather than values, so each eigenvalue stays paired with its column of v.
    int order[3] = {0, 1, 2};
    std::sort(order, order + 3, [&a](int x, int y) { return a[x][x] > a[y][y]; });
    for (int i = 0; i < 3; ++i) {
        values[i] = a[order[i]][order[i]];
        for (int k = 0; k < 3; ++k)
            vectors[i][k] = v[k][order[i]];
    }
}

// Inverts the block of `matrix` on the free axes; false when that block is singular.
bool invertFree(const Matrix3 matrix, const bool freeAxis[3], Matrix3 inverse) {
    // axes maps block rows to coordinate axes: with x and z free it holds 0 and 2, and the block
    // is 2 by 2. With no free axis nothing is eliminated, and the result is a zero matrix and
    // true.
    int axes[3], count = 0;
    for (int k = 0; k < 3; ++k)
        if (freeAxis[k]) axes[count++] = k;
    double block[3][6] = {};
    for (int r = 0; r < count; ++r) {
        for (int c = 0; c < count; ++c)
            block[r][c] = matrix[axes[r]][axes[c]];
        // The identity goes to the right of the block; elimination turns it into the inverse.
        block[r][count + r] = 1;
    }
    for (int c = 0; c < count; ++c) {
        int pivot = c;
        for (int r = c + 1; r < count; ++r)
            if (std::fabs(block[r][c]) > std::fabs(block[pivot][c])) pivot = r;
        // The limit can be absolute because the caller's matrix sums products of unit-vector
        // components, which do not grow with the network's size. A point free on three axes with a
        // single distance fails here.
        if (std::fabs(block[pivot][c]) < 1e-8) return false;
        std::swap(block[c], block[pivot]);
        // The column is cleared above and below the pivot, leaving a diagonal block; dividing by
        // that diagonal waits until the result is copied out.
        for (int r = 0; r < count; ++r) {
            if (r == c) continue;
            const double factor = block[r][c] / block[c][c];
            for (int k = 0; k < 2 * count; ++k)
                block[r][k] -= factor * block[c][k];
        }
    }
    // Rows and columns of fixed axes stay zero, so a fixed coordinate carries no variance.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            inverse[r][c] = 0;
    for (int r = 0; r < count; ++r)
        for (int c = 0; c < count; ++c)
            inverse[axes[r]][axes[c]] = block[r][count + c] / block[r][r];
    return true;
}

struct Unit {
    double x[3];
    double length;
};

// The direction runs from q to p. Coinciding points give a zero vector and length 0 instead of a
// division by zero.
Unit unitBetween(const BtPoint &p, const BtPoint &q) {
    Unit u{{double(p.x) - q.x, double(p.y) - q.y, double(p.z) - q.z}, 0};
    u.length = std::sqrt(u.x[0] * u.x[0] + u.x[1] * u.x[1] + u.x[2] * u.x[2]);
    for (double &value : u.x)
        value = u.length > 0 ? value / u.length : 0;
    return u;
}

// Gives the variance of c along direction u: for a diagonal of 4, 1, 1 and u along x it is 4.
double quadratic(const Matrix3 c, const double u[3]) {
    double sum = 0;
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            sum += u[r] * c[r][k] * u[k];
    return sum;
}

// Works in three passes that must keep this order: distances build a normal matrix for each point,
// the matrices become covariances, and the covariances at both ends then rate each distance.
// Points go through in index order, because the page's figures are appended to flat arrays.
void fillStandIn(const PointSet &points, const BtDArray<BtPoint> &positions,
                 const BtResidualTable &table, BtHtmlPage &page) {
    const int n = positions.count;
    // The floor keeps the divisions by s0 finite when every distance fits exactly.
    const double s0 = std::max(table.rms, 1e-12);
    const double nan = std::nan("");
    std::vector<std::vector<double>> normal(n, std::vector<double>(9, 0.0));
    std::vector<double> misfit(n, 0.0);
    for (int k = 0; k < points.dists.count; ++k) {
        const Dist &d = points.dists[k];
        // A distance from a point to itself has no direction to contribute.
        if (d.point1 == d.point2) continue;
        const Unit u = unitBetween(positions[d.point1], positions[d.point2]);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                // Both ends get the same product, since reversing u changes no sign in it. A
                // distance along x adds 1 to the xx entry alone; three at right angles along the
                // axes add up to the identity.
                normal[d.point1][3 * r + c] += u.x[r] * u.x[c];
                normal[d.point2][3 * r + c] += u.x[r] * u.x[c];
            }
    }
    BtHtmlPointPrecision &pp = page.pointPrecision;
    std::vector<std::vector<double>> covariance(n, std::vector<double>(9, nan));
    for (int i = 0; i < n; ++i) {
        const FlagSet &known = points.known[i];
        const bool freeAxis[3] = {!known.x, !known.y, !known.z};
        Matrix3 nm, inverse;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                nm[r][c] = normal[i][3 * r + c];
        // When the free axes are not determined by the distances, the point's figures are all
        // filled with NaN, which keeps the arrays aligned with the point numbers.
        const bool determined = invertFree(nm, freeAxis, inverse);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                covariance[i][3 * r + c] = determined ? s0 * s0 * inverse[r][c] : nan;
        const std::vector<double> &cv = covariance[i];
        // These are the upper triangle of the row-major matrix: xx, xy, xz, yy, yz, zz.
        for (int term : {0, 1, 2, 4, 5, 8})
            pp.covariance.push_back(cv[term]);
        // 4 * axis steps along the diagonal entries 0, 4 and 8.
        for (int axis = 0; axis < 3; ++axis)
            pp.sigma.push_back(std::sqrt(cv[4 * axis]));
        double values[3], vectors[3][3];
        Matrix3 c;
        // Zeros stand in for NaN so that the eigenvalue routine gets finite input; its results are
        // not used for such a point.
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                c[r][k] = determined ? cv[3 * r + k] : 0;
        symmetricEigen(c, values, vectors);
        // Rounding can leave an eigenvalue slightly below zero, which the root could not take. An
        // eigenvalue of 1 gives a semi-axis of about 2.7955.
        for (int axis = 0; axis < 3; ++axis)
            pp.semiAxes.push_back(determined ? std::sqrt(std::max(values[axis], 0.0) * 7.814728)
                                             : nan);
        // Nine numbers a point, one direction after another in the order of the semi-axes, longest
        // first.
        for (int axis = 0; axis < 3; ++axis)
            for (int k = 0; k < 3; ++k)
                pp.directions.push_back(determined ? vectors[axis][k] : nan);
    }
    BtHtmlDistancePrecision &dp = page.distancePrecision;
    // Each row names its distance, so the order of the table does not matter; a distance without a
    // row keeps NaN.
    std::vector<double> residual(points.dists.count, nan);
    for (const BtResidual &row : table.rows)
        residual[row.distance] = row.residual;
    for (int k = 0; k < points.dists.count; ++k) {
        const Dist &d = points.dists[k];
        const Unit u = unitBetween(positions[d.point1], positions[d.point2]);
        Matrix3 ca, cb;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                ca[r][c] = covariance[d.point1][3 * r + c];
                cb[r][c] = covariance[d.point2][3 * r + c];
            }
        // The share of the distance not taken up by its end points. If one end is fixed and the
        // other has just three distances at right angles, the variance along each is s0 squared
        // and r is 0.
        double r = 1 - (quadratic(ca, u.x) + quadratic(cb, u.x)) / (s0 * s0);
        if (d.point1 == d.point2) r = nan;
        // The lower bound keeps the root and the divisions below finite.
        r = std::min(1.0, std::max(r, 0.001));
        // With a residual of 0.02, s0 of 0.01 and r of 0.25 this is 0.02 / (0.01 * 0.5) = 4.
        const double w = residual[k] / (s0 * std::sqrt(r));
        dp.redundancy.push_back(r);
        dp.w.push_back(w);
        dp.mdb.push_back(s0 * std::sqrt(17.07 / r));
        // The order decides: a distance over the critical value is a blunder even if r is low, and
        // the 0.01 test must precede the 0.1 test or it would never be reached. An r of 0.05 is
        // weak, 0.001 uncontrolled.
        dp.flags.push_back(!std::isfinite(w)            ? BtHtmlDistanceFlag::none
                           : std::fabs(w) > dp.critical ? BtHtmlDistanceFlag::blunder
                           : r < 0.01                   ? BtHtmlDistanceFlag::uncontrolled
                           : r < 0.1                    ? BtHtmlDistanceFlag::weak
                                                        : BtHtmlDistanceFlag::none);
        // One NaN would spoil the whole sum of a point, so only finite values are added.
        if (std::isfinite(w)) {
            misfit[d.point1] += w * w;
            misfit[d.point2] += w * w;
        }
    }
    // The free point whose distances disagree most stands for a misplaced one; its suggested
    // place is a tenth of the way towards the origin.
    int worst = -1;
    // Points with any fixed axis are passed over. On a tie the lowest index stays, and with no
    // wholly free point worst remains -1 and nothing is marked.
    for (int i = 0; i < n; ++i)
        if (fixedAxisCount(points.known[i]) == 0 && (worst < 0 || misfit[i] > misfit[worst]))
            worst = i;
    if (worst >= 0) {
        const BtPoint &p = positions[worst];
        page.misplaced.push_back(
            {worst, p.x * 0.9, p.y * 0.9, p.z * 0.9, "a stand-in: its distances disagree most"});
    }
    page.notes.push_back(
        "precision figures: a test's stand-in (each point alone, its neighbours held)");
}

// Loads and compares the inputs before anything is written, so a refused input leaves no page
// behind. Returns the process's exit status.
int run(const ToolOptions &options) {
    PointSet points;
    if (!loadParameterFile(options.parameterPath, points, std::cerr)) return 1;
    PointSet result;
    if (options.resultPath && !loadParameterFile(options.resultPath, result, std::cerr)) return 1;
    // Distances and fixed flags come from the parameter file but index the result's positions, so
    // both must hold the same number of points.
    if (options.resultPath && result.pointCount != points.pointCount) {
        std::cerr << "html_page_tool: " << options.resultPath << " does not hold the points of "
                  << options.parameterPath << "\n";
        return 1;
    }
    // Binds to one of the two loaded sets without copying, so both must live until the page is
    // written.
    const BtDArray<BtPoint> &positions = options.resultPath ? result.coords : points.coords;
    const BtNetworkCheck check = checkNetwork(points);
    std::vector<BtFinding> findings = check.findings;
    if (options.resultPath)
        for (const BtFinding &finding : compareResult(points, result))
            findings.push_back(finding);
    const BtResidualTable table = computeResiduals(points.dists, positions, 3.0);

    BtHtmlPage page{points.dists, positions, points.known, table};
    page.title = options.parameterPath;
    page.source =
        std::string(options.resultPath ? "fitted positions from " : "starting positions from ") +
        (options.resultPath ? options.resultPath : options.parameterPath);
    // Keeps the version text up to its first line break, or all of it if there is none.
    page.version = std::string(versionText, std::strcspn(versionText, "\n"));
    page.parameterPath = options.parameterPath;
    page.resultPath = options.resultPath ? options.resultPath : "";
    page.findings = pageFindings(findings, positions.count);
    if (options.resultPath && options.precision) fillStandIn(points, positions, table, page);
    return writeHtmlPage(options.htmlPath, page, std::cerr) ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
    ToolOptions options;
    // Refused arguments end the program before any file is opened.
    if (!parseArguments(argc, argv, options)) {
        std::cerr << "usage: html_page_tool [--precision=none] --html FILE PARAMETER-FILE "
                     "[RESULT-FILE]\n";
        return 1;
    }
    return run(options);
}
