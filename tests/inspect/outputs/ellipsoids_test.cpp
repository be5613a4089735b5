#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "inspect/outputs/ellipsoids.h"

TEST(ViewEllipse, SemiAxesAndAngleOfTheViewsBlock) {
    const double pi = std::acos(-1.0);
    const struct {
        const char *name;
        double covariance[6];  // xx xy xz yy yz zz
        int first, second;
        double scale;
        double major, minor, angle;
    } rows[] = {
        {"along x", {4, 0, 0, 1, 0, 0}, 0, 1, 1, 2, 1, 0},
        {"along y", {1, 0, 0, 4, 0, 0}, 0, 1, 1, 2, 1, pi / 2},
        // 0.09 (I - J / 6): eigenvalue 0.09 along (1, -1), 0.06 along (1, 1).
        {"tilted down",
         {0.075, -0.015, -0.015, 0.075, -0.015, 0.075},
         0,
         1,
         1,
         0.3,
         std::sqrt(0.06),
         -pi / 4},
        // x-z block [[2, 1], [1, 2]]: 3 along (1, 1), 1 along (1, -1); y is ignored.
        {"x-z view, scaled", {2, 7, 1, 9, 7, 2}, 0, 2, 2, 2 * std::sqrt(3.0), 2, pi / 4},
        {"fixed axes", {1, 0, 0, 0, 0, 0}, 1, 2, 1, 0, 0, 0},
        {"rounding below zero", {1, 0, 0, -1e-20, 0, 0}, 0, 1, 1, 1, 0, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const BtEllipse ellipse = viewEllipse(row.covariance, row.first, row.second, row.scale);
        EXPECT_NEAR(row.major, ellipse.major, 1e-12);
        EXPECT_NEAR(row.minor, ellipse.minor, 1e-12);
        EXPECT_NEAR(row.angle, ellipse.angle, 1e-12);
    }
}

TEST(UnitSphereMesh, ClosedOutwardSurfaceOnTheSphere) {
    const BtSphereMesh &mesh = unitSphereMesh();
    for (const auto &vertex : mesh.vertices)
        EXPECT_NEAR(1.0, std::hypot(vertex[0], vertex[1], vertex[2]), 1e-15);
    // Each edge is used once in each direction: the surface is closed and its triangles agree
    // on their orientation. Their signed volume is then that of the solid, positive when
    // they face outwards.
    std::map<std::pair<int, int>, int> edges;
    double volume = 0;
    for (const auto &t : mesh.triangles) {
        for (int k = 0; k < 3; ++k)
            ++edges[{t[k], t[(k + 1) % 3]}];
        const double *a = mesh.vertices[t[0]], *b = mesh.vertices[t[1]], *c = mesh.vertices[t[2]];
        volume += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                   a[2] * (b[0] * c[1] - b[1] * c[0])) /
                  6;
    }
    EXPECT_EQ(3u * ellipsoidMeshTriangles, edges.size());
    for (const auto &edge : edges) {
        EXPECT_EQ(1, edge.second);
        EXPECT_EQ(1u, edges.count({edge.first.second, edge.first.first}));
    }
    // Between the octahedron's 4/3 and the sphere's 4.18879.
    EXPECT_GT(volume, 4.0 / 3);
    EXPECT_LT(volume, 4.18879);
}

TEST(EllipsoidVertices, SphereCarriedOntoTheEllipsoid) {
    // Semi-axes 3, 2, 1 along y, z, x, magnified 10 times, about (1, 2, 3).
    const double centre[3] = {1, 2, 3}, semiAxes[3] = {3, 2, 1};
    const double axes[9] = {0, 1, 0, 0, 0, 1, 1, 0, 0};
    double vertices[ellipsoidMeshVertices][3];
    ellipsoidVertices(centre, semiAxes, axes, 10, vertices);
    for (const auto &v : vertices) {
        const double x = (v[0] - 1) / 10, y = (v[1] - 2) / 30, z = (v[2] - 3) / 20;
        EXPECT_NEAR(1.0, x * x + y * y + z * z, 1e-12);
    }
    // The sphere's +x pole lands on the major axis's end.
    EXPECT_NEAR(32, vertices[0][1], 1e-12);
}

TEST(RoundNumberAtMost, LargestOneTwoOrFiveTimesAPowerOfTenNotAbove) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double most, round;
    } rows[] = {
        {7, 5},      {5, 5},   {4.99, 2},     {1, 1},
        {19.99, 10}, {20, 20}, {0.034, 0.02}, {2e6, 2e6},
        {0, 0},      {-3, 0},  {inf, 0},      {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.most);
        EXPECT_DOUBLE_EQ(row.round, roundNumberAtMost(row.most));
    }
}

TEST(MagnificationFor, RoundFactorBringsTheMedianAxisToATenthOfTheLength) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char *name;
        std::vector<double> semiAxes;
        double typical;
        double factor;
    };
    const Row rows[] = {
        {"median 0.5 against 10: 20", {0.5, 0.1, 0.2, 0.4, 0.4, 0.4, 3, 1, 1}, 100, 20},
        {"median 0.3 against 10: 33 rounds to 20", {0.3, 0, 0}, 100, 20},
        {"large enough: 1", {12, 1, 1}, 100, 1},
        {"exactly a tenth: 1", {10, 1, 1}, 100, 1},
        {"points without figures left out", {nan, nan, nan, 0.002, 0.001, 0.001}, 1, 50},
        {"no figures: 1", {nan, 1, 1}, 100, 1},
        {"no length: 1", {0.5, 0.5, 0.5}, 0, 1},
        {"zero axes: 1", {0, 0, 0}, 100, 1},
        {"nothing: 1", {}, 100, 1},
        {"a factor past the largest double: 1", {1e-310, 0, 0}, 1e300, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_DOUBLE_EQ(row.factor, magnificationFor(row.semiAxes, row.typical));
    }
}

TEST(EllipsoidMagnification, TakesTheMedianOfTheDeterminedPointsOnly) {
    BtPrecision precision;
    precision.status = BtPrecisionStatus::computed;
    precision.scaleKnown = true;
    const double largest[] = {0.03, 0.03, 0.04};
    for (double axis : largest) {
        BtPointPrecision point;
        point.state = BtPointState::determined;
        point.figures = true;
        point.semiAxes[0] = axis;
        precision.points.push_back(point);
    }
    // Fixed points (axes of 0) and one not determined would pull the median to 0 if counted.
    for (int i = 0; i < 4; ++i) {
        BtPointPrecision point;
        point.state = i < 3 ? BtPointState::fixed : BtPointState::notDetermined;
        point.figures = i < 3;
        precision.points.push_back(point);
    }
    BtDArray<Dist> dists(3);
    for (int k = 0; k < 3; ++k)
        dists[k] = Dist{0, 1, 10.0f};
    // The median axis 0.03 against a tenth of the median length, 1: 33.3 times, rounded down
    // to 20.
    EXPECT_EQ(20.0, ellipsoidMagnification(precision, dists));
    precision.scaleKnown = false;
    EXPECT_EQ(1.0, ellipsoidMagnification(precision, dists));
}
