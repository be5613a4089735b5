// Ellipses and ellipsoids: the shared magnification, a view's 2 x 2 eigenproblem in closed
// form, and the sphere mesh built once.
#include "inspect/outputs/ellipsoids.h"

#include <algorithm>
#include <cmath>
#include <vector>

double medianRequiredLength(const BtDArray<Dist> &dists) {
    std::vector<double> lengths;
    for (int k = 0; k < dists.count; ++k)
        if (std::isfinite(dists[k].length) && dists[k].length > 0)
            lengths.push_back(dists[k].length);
    if (lengths.empty()) return 0;
    auto middle = lengths.begin() + static_cast<std::ptrdiff_t>(lengths.size() / 2);
    std::nth_element(lengths.begin(), middle, lengths.end());
    return *middle;
}

double roundNumberAtMost(double most) {
    if (!(most > 0) || !std::isfinite(most)) return 0;
    const double power = std::pow(10.0, std::floor(std::log10(most)));
    for (double step : {5.0, 2.0, 1.0})
        if (step * power <= most) return step * power;
    return power;
}

double magnificationFor(const std::vector<double> &semiAxes, double typicalLength) {
    std::vector<double> largest;
    for (std::size_t i = 0; i + 3 <= semiAxes.size(); i += 3) {
        const double axis = std::max({semiAxes[i], semiAxes[i + 1], semiAxes[i + 2]});
        if (std::isfinite(semiAxes[i]) && std::isfinite(semiAxes[i + 1]) &&
            std::isfinite(semiAxes[i + 2]))
            largest.push_back(axis);
    }
    if (largest.empty() || !(typicalLength > 0) || !std::isfinite(typicalLength)) return 1;
    auto middle = largest.begin() + static_cast<std::ptrdiff_t>(largest.size() / 2);
    std::nth_element(largest.begin(), middle, largest.end());
    const double target = typicalLength / 10;
    if (!(*middle > 0) || *middle >= target) return 1;
    const double factor = roundNumberAtMost(target / *middle);
    return factor > 0 ? factor : 1;  // a median so small that the ratio overflows
}

double ellipsoidMagnification(const BtPrecision &precision, const BtDArray<Dist> &dists) {
    if (precision.status != BtPrecisionStatus::computed || !precision.scaleKnown) return 1;
    std::vector<double> semiAxes;
    for (const BtPointPrecision &point : precision.points)
        if (point.state == BtPointState::determined && point.figures)
            semiAxes.insert(semiAxes.end(), point.semiAxes, point.semiAxes + 3);
    return magnificationFor(semiAxes, medianRequiredLength(dists));
}

BtEllipse viewEllipse(const double covariance[6], int first, int second, double scale) {
    // Index of the term (i, j) in xx, xy, xz, yy, yz, zz.
    static const int term[3][3] = {{0, 1, 2}, {1, 3, 4}, {2, 4, 5}};
    const double a = covariance[term[first][first]];
    const double b = covariance[term[second][second]];
    const double c = covariance[term[first][second]];
    const double mean = (a + b) / 2;
    const double radius = std::hypot((a - b) / 2, c);
    return BtEllipse{scale * std::sqrt(std::max(mean + radius, 0.0)),
                     scale * std::sqrt(std::max(mean - radius, 0.0)),
                     0.5 * std::atan2(2 * c, a - b)};
}

namespace {

BtSphereMesh makeSphere() {
    BtSphereMesh mesh{};
    const double corners[6][3] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                  {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};
    // The octahedron's faces, counter-clockwise from outside: +x 0, -x 1, +y 2, -y 3, +z 4, -z 5.
    const int faces[8][3] = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4},
                             {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
    int count = 0;
    for (const auto &corner : corners) {
        std::copy(corner, corner + 3, mesh.vertices[count]);
        ++count;
    }
    int middle[6][6];
    for (auto &row : middle)
        std::fill(row, row + 6, -1);
    auto midpoint = [&](int p, int q) {
        if (middle[p][q] < 0) {
            double at[3], length = 0;
            for (int axis = 0; axis < 3; ++axis) {
                at[axis] = mesh.vertices[p][axis] + mesh.vertices[q][axis];
                length += at[axis] * at[axis];
            }
            for (int axis = 0; axis < 3; ++axis)
                mesh.vertices[count][axis] = at[axis] / std::sqrt(length);
            middle[p][q] = middle[q][p] = count++;
        }
        return middle[p][q];
    };
    int triangle = 0;
    for (const auto &face : faces) {
        const int a = face[0], b = face[1], c = face[2];
        const int ab = midpoint(a, b), bc = midpoint(b, c), ca = midpoint(c, a);
        const int split[4][3] = {{a, ab, ca}, {ab, b, bc}, {ca, bc, c}, {ab, bc, ca}};
        for (const auto &piece : split) {
            std::copy(piece, piece + 3, mesh.triangles[triangle]);
            ++triangle;
        }
    }
    return mesh;
}

}  // namespace

const BtSphereMesh &unitSphereMesh() {
    static const BtSphereMesh mesh = makeSphere();
    return mesh;
}

void ellipsoidVertices(const double centre[3], const double semiAxes[3], const double axes[9],
                       double magnification, double vertices[ellipsoidMeshVertices][3]) {
    const BtSphereMesh &sphere = unitSphereMesh();
    for (int v = 0; v < ellipsoidMeshVertices; ++v) {
        for (int axis = 0; axis < 3; ++axis) {
            double offset = 0;
            for (int k = 0; k < 3; ++k)
                offset += semiAxes[k] * sphere.vertices[v][k] * axes[3 * k + axis];
            vertices[v][axis] = centre[axis] + magnification * offset;
        }
    }
}
