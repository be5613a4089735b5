// The judge's descent and comparisons; see placement_judge.h.
#include "bench/placement_judge.h"

#include <algorithm>
#include <array>
#include <cholmod.h>
#include <cmath>
#include <cstddef>

double squaresAt(const Network &network, const std::vector<BtPosition> &at) {
    double sum = 0.0;
    for (const NetworkDistance &d : network.distances) {
        const double v = separation(at[d.point1], at[d.point2]) - d.length;
        sum += v * v;
    }
    return sum;
}

// Levenberg-Marquardt over every non-anchor point at once, the normal matrix factored by
// CHOLMOD (supernodal, one analysis): the judge's descent, from any start.
std::vector<BtPosition> descendAll(const Network &network, std::vector<BtPosition> x) {
    const int n = static_cast<int>(network.truth.size());
    std::vector<int> index(n, -1);
    int unknowns = 0;
    for (int p = 0; p < n; ++p)
        if (!network.anchor[p]) index[p] = 3 * (unknowns++);
    const int size = 3 * unknowns;
    cholmod_common common;
    cholmod_start(&common);
    common.print = 0;
    // Pattern: upper triangle of 3x3 blocks, diagonal blocks and one per distance.
    std::vector<std::array<int, 2>> entries;
    for (int p = 0; p < n; ++p)
        if (index[p] >= 0)
            for (int i = 0; i < 3; ++i)
                for (int j = i; j < 3; ++j)
                    entries.push_back({index[p] + i, index[p] + j});
    for (const NetworkDistance &d : network.distances) {
        const int a = index[d.point1], b = index[d.point2];
        if (a < 0 || b < 0 || a == b) continue;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                entries.push_back({std::min(a + i, b + j), std::max(a + i, b + j)});
    }
    cholmod_triplet *t =
        cholmod_allocate_triplet(size, size, entries.size(), 1, CHOLMOD_REAL, &common);
    auto fill = [&](const std::vector<BtPosition> &at, double damping, std::vector<double> &g) {
        std::vector<double> diag(size, 0.0);
        g.assign(size, 0.0);
        int *ri = static_cast<int *>(t->i), *ci = static_cast<int *>(t->j);
        double *v = static_cast<double *>(t->x);
        std::size_t e = 0;
        std::vector<double> block(9 * n, 0.0);
        std::vector<std::array<double, 9>> off;
        std::vector<std::array<int, 2>> offAt;
        for (const NetworkDistance &d : network.distances) {
            const int a = index[d.point1], b = index[d.point2];
            const double r = separation(at[d.point1], at[d.point2]);
            if (!(r > 0.0)) continue;
            double u[3];
            for (int k = 0; k < 3; ++k)
                u[k] = (at[d.point1][k] - at[d.point2][k]) / r;
            std::array<double, 9> o;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    o[3 * i + j] = u[i] * u[j];
            const double res = r - d.length;
            if (a >= 0)
                for (int k = 0; k < 9; ++k)
                    block[9 * d.point1 + k] += o[k];
            if (b >= 0)
                for (int k = 0; k < 9; ++k)
                    block[9 * d.point2 + k] += o[k];
            for (int k = 0; k < 3; ++k) {
                if (a >= 0) g[a + k] += res * u[k];
                if (b >= 0) g[b + k] -= res * u[k];
            }
            if (a >= 0 && b >= 0 && a != b) {
                off.push_back(o);
                offAt.push_back({a, b});
            }
        }
        for (int p = 0; p < n; ++p)
            if (index[p] >= 0)
                for (int i = 0; i < 3; ++i)
                    for (int j = i; j < 3; ++j) {
                        double val = block[9 * p + 3 * i + j];
                        if (i == j) val += damping * (val + 1e-9);
                        ri[e] = index[p] + i;
                        ci[e] = index[p] + j;
                        v[e++] = val;
                    }
        for (std::size_t k = 0; k < off.size(); ++k) {
            const int a = offAt[k][0], b = offAt[k][1];
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) {
                    ri[e] = std::min(a + i, b + j);
                    ci[e] = std::max(a + i, b + j);
                    v[e++] = -off[k][3 * i + j];
                }
        }
        t->nnz = e;
    };
    std::vector<double> g;
    fill(x, 0.0, g);
    cholmod_sparse *m = cholmod_triplet_to_sparse(t, 0, &common);
    cholmod_factor *f = cholmod_analyze(m, &common);
    cholmod_free_sparse(&m, &common);
    double squares = squaresAt(network, x), damping = 1e-4;
    for (int iteration = 0; iteration < 300; ++iteration) {
        bool improved = false;
        while (damping < 1e10 && !improved) {
            fill(x, damping, g);
            m = cholmod_triplet_to_sparse(t, 0, &common);
            const bool ok = cholmod_factorize(m, f, &common) && common.status == CHOLMOD_OK;
            cholmod_free_sparse(&m, &common);
            if (!ok) {
                damping *= 10;
                continue;
            }
            cholmod_dense *rhs = cholmod_zeros(size, 1, CHOLMOD_REAL, &common);
            for (int k = 0; k < size; ++k)
                static_cast<double *>(rhs->x)[k] = -g[k];
            cholmod_dense *step = cholmod_solve(CHOLMOD_A, f, rhs, &common);
            std::vector<BtPosition> next = x;
            double longest = 0.0;
            for (int p = 0; p < n; ++p)
                if (index[p] >= 0)
                    for (int k = 0; k < 3; ++k) {
                        const double dk = static_cast<double *>(step->x)[index[p] + k];
                        next[p][k] += dk;
                        longest = std::max(longest, std::fabs(dk));
                    }
            cholmod_free_dense(&rhs, &common);
            cholmod_free_dense(&step, &common);
            const double now = squaresAt(network, next);
            if (now < squares) {
                const bool settled = squares - now < 1e-13 * squares || longest < 1e-10;
                x.swap(next);
                squares = now;
                damping = std::max(damping / 10, 1e-12);
                improved = true;
                if (settled) iteration = 1 << 30;
            } else {
                damping *= 10;
            }
        }
        if (!improved) break;
    }
    cholmod_free_factor(&f, &common);
    cholmod_free_triplet(&t, &common);
    cholmod_finish(&common);
    return x;
}

int wrongCount(const std::vector<BtPosition> &at, const std::vector<BtPosition> &truth,
               double limit) {
    int wrong = 0;
    for (std::size_t p = 0; p < at.size(); ++p)
        if (!(separation(at[p], truth[p]) <= limit)) ++wrong;
    return wrong;
}

std::vector<BtPosition> truthOf(const Network &network) {
    std::vector<BtPosition> truth;
    for (const NetworkPoint &p : network.truth)
        truth.push_back({p.x, p.y, p.z});
    return truth;
}

double wrongLimit(const Network &network) {
    std::vector<double> lengths;
    for (const NetworkDistance &d : network.distances)
        lengths.push_back(d.length);
    if (lengths.empty()) return 0.0;
    std::nth_element(lengths.begin(), lengths.begin() + lengths.size() / 2, lengths.end());
    return 0.1 * lengths[lengths.size() / 2];
}

Judgement judgePlacement(const Network &network, const std::vector<BtPosition> &start) {
    const std::vector<BtPosition> truth = truthOf(network);
    bool anchored = false;
    for (char a : network.anchor)
        anchored = anchored || a != 0;
    const std::vector<BtPosition> descended = descendAll(network, start);
    const std::vector<BtPosition> floor = descendAll(network, truth);
    const double limit = wrongLimit(network);
    return Judgement{wrongCount(anchored ? descended : alignedTo(descended, truth), truth, limit),
                     wrongCount(floor, truth, limit), squaresAt(network, descended),
                     squaresAt(network, floor)};
}
