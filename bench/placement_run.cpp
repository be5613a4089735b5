// placement_run: places a generated network from its distances alone and judges the placement
// against the truth: points left wrong after a least-squares descent from it, and its weighted
// sum of squares over the floor (the same descent started from the truth).
//
//   placement_run [-n N] [-a A] [-m M] [-k K] [-r R] [-s SEED] [-noise E] [-lnoise L]
//                 [-pdb FILE] [-alpha] [-extra D] [-repair R] [-start distances|estimates]
#include <algorithm>
#include <array>
#include <cholmod.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/network.h"
#include "bench/stopwatch.h"
#include "network/joint_solve.h"
#include "network/placement.h"

namespace {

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

// Rigid motion with reflection that best maps `from` onto `truth` (Kabsch by power iteration
// is overkill here: a 3 x 3 eigen solve through the normal equations of the cross matrix).
extern "C" void dgesvd_(const char *, const char *, const int *, const int *, double *, const int *,
                        double *, double *, const int *, double *, const int *, double *,
                        const int *, int *, std::size_t, std::size_t);

std::vector<BtPosition> aligned(const std::vector<BtPosition> &from,
                                const std::vector<BtPosition> &truth) {
    const std::size_t n = from.size();
    double fc[3] = {0, 0, 0}, tc[3] = {0, 0, 0};
    for (std::size_t p = 0; p < n; ++p)
        for (int a = 0; a < 3; ++a) {
            fc[a] += from[p][a] / n;
            tc[a] += truth[p][a] / n;
        }
    double cross[9] = {0};  // column-major
    for (std::size_t p = 0; p < n; ++p)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                cross[i + 3 * j] += (from[p][i] - fc[i]) * (truth[p][j] - tc[j]);
    double s[3], u[9], vt[9], work[64];
    int three = 3, lwork = 64, info = 0;
    dgesvd_("A", "A", &three, &three, cross, &three, s, u, &three, vt, &three, work, &lwork, &info,
            1, 1);
    double r[9] = {0};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r[i + 3 * j] += u[i + 3 * k] * vt[k + 3 * j];
    std::vector<BtPosition> out(n);
    for (std::size_t p = 0; p < n; ++p)
        for (int j = 0; j < 3; ++j) {
            double v = tc[j];
            for (int i = 0; i < 3; ++i)
                v += (from[p][i] - fc[i]) * r[i + 3 * j];
            out[p][j] = v;
        }
    return out;
}

int wrongCount(const std::vector<BtPosition> &at, const std::vector<BtPosition> &truth,
               double limit) {
    int wrong = 0;
    for (std::size_t p = 0; p < at.size(); ++p)
        if (!(separation(at[p], truth[p]) <= limit)) ++wrong;
    return wrong;
}

}  // namespace

int main(int argc, char **argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    NetworkOptions options;
    options.nodeCount = 1000;
    options.anchorCount = 80;
    options.distanceCount = 5000;
    options.lengthNoise = 0.0;
    const char *pdb = nullptr;
    bool alpha = false;
    BtPlacementOptions place;
    place.useEstimates = false;
    bool fromEstimates = false;
    bool judgeAfterDescent = true;
    for (int i = 1; i < argc; ++i) {
        const char *f = argv[i];
        const char *v = i + 1 < argc ? argv[i + 1] : "0";
        if (!std::strcmp(f, "-alpha")) {
            alpha = true;
            continue;
        }
        ++i;
        if (!std::strcmp(f, "-n"))
            options.nodeCount = std::atoi(v);
        else if (!std::strcmp(f, "-a"))
            options.anchorCount = std::atoi(v);
        else if (!std::strcmp(f, "-m"))
            options.distanceCount = std::atoll(v);
        else if (!std::strcmp(f, "-k"))
            options.neighbours = std::atoi(v);
        else if (!std::strcmp(f, "-r"))
            options.radius = std::atof(v);
        else if (!std::strcmp(f, "-s"))
            options.seed = std::strtoull(v, nullptr, 10);
        else if (!std::strcmp(f, "-noise"))
            options.estimateNoise = std::atof(v);
        else if (!std::strcmp(f, "-lnoise"))
            options.lengthNoise = std::atof(v);
        else if (!std::strcmp(f, "-pdb"))
            pdb = v;
        else if (!std::strcmp(f, "-extra"))
            place.extraDimensions = std::atoi(v);
        else if (!std::strcmp(f, "-judge"))
            judgeAfterDescent = std::atoi(v) != 0;
        else if (!std::strcmp(f, "-free"))
            place.freeFirst = std::atoi(v) != 0;
        else if (!std::strcmp(f, "-repair"))
            place.repairRounds = std::atoi(v);
        else if (!std::strcmp(f, "-start"))
            fromEstimates = !std::strcmp(v, "estimates");
        else {
            std::fprintf(stderr, "bad option %s\n", f);
            return 2;
        }
    }
    Network network;
    bool made = false;
    if (pdb != nullptr) {
        std::vector<NetworkPoint> atoms;
        if (!readStructureAtoms(pdb, alpha, atoms)) return 1;
        made = makeNetworkAt(atoms, options, network);
    } else {
        made = makeNetwork(options, network);
    }
    if (!made) return 1;
    PointSet points;
    fillPointSet(network, points);
    const int n = static_cast<int>(network.truth.size());
    std::vector<double> lengths;
    for (const NetworkDistance &d : network.distances)
        lengths.push_back(d.length);
    std::nth_element(lengths.begin(), lengths.begin() + lengths.size() / 2, lengths.end());
    const double limit = 0.1 * lengths[lengths.size() / 2];
    std::vector<BtPosition> truth(n);
    for (int p = 0; p < n; ++p)
        truth[p] = {network.truth[p].x, network.truth[p].y, network.truth[p].z};
    std::printf("points %d distances %zu anchors %d median %.3f\n", n, network.distances.size(),
                options.anchorCount, 10 * limit);

    Stopwatch watch(24, 8, 1);
    std::vector<BtPosition> start(n);
    if (fromEstimates) {
        for (int p = 0; p < n; ++p)
            start[p] = {network.start[p].x, network.start[p].y, network.start[p].z};
        watch.lap("estimates");
    } else {
        const BtPlacement placement = placeFromDistances(points, place);
        watch.lap("placement");
        for (const BtPlacementStage &s : placement.stages)
            std::printf("    stage %-24s squares %12.6g  %7.2f s\n", s.name, s.squares, s.seconds);
        int notes[3] = {0, 0, 0};
        for (const BtPlacementNote &note : placement.notes)
            ++notes[static_cast<int>(note.issue)];
        std::printf("    notes: none %d few %d flexible %d; frame free %d\n", notes[0], notes[1],
                    notes[2], placement.frameFree);
        for (int p = 0; p < n; ++p)
            start[p] = placement.positions[p];
    }
    const bool free = options.anchorCount == 0;
    auto judge = free ? aligned(start, truth) : start;
    std::printf("  start: wrong %d squares %.6g\n", wrongCount(judge, truth, limit),
                squaresAt(network, start));
    if (!judgeAfterDescent) return 0;
    const std::vector<BtPosition> polished = descendAll(network, start);
    watch.lap("descent from start");
    const std::vector<BtPosition> floor = descendAll(network, truth);
    watch.lap("descent from truth");
    judge = free ? aligned(polished, truth) : polished;
    if (std::getenv("PLACEMENT_DEBUG")) {
        std::vector<int> degree(n, 0);
        for (const NetworkDistance &d : network.distances) {
            ++degree[d.point1];
            ++degree[d.point2];
        }
        for (int p = 0; p < n; ++p)
            if (!(separation(judge[p], truth[p]) <= limit)) {
                int off = 0;
                double own = 0.0;
                for (const NetworkDistance &d : network.distances)
                    if (d.point1 == p || d.point2 == p) {
                        const double v =
                            separation(polished[d.point1], polished[d.point2]) - d.length;
                        own += v * v;
                        if (std::fabs(v) > 3 * options.lengthNoise) ++off;
                    }
                std::printf("  rms ratio %.2f\n",
                            std::sqrt(own / degree[p] /
                                      (squaresAt(network, polished) / network.distances.size())));
                std::printf("  wrong point %d: degree %d, off %d, error %.3f\n", p, degree[p], off,
                            separation(judge[p], truth[p]));
            }
    }
    const double floorSquares = squaresAt(network, floor);
    std::printf("RESULT wrong %d floor_wrong %d squares %.6g floor %.6g over_floor %.4f\n",
                wrongCount(judge, truth, limit), wrongCount(floor, truth, limit),
                squaresAt(network, polished), floorSquares,
                squaresAt(network, polished) / floorSquares);
    return 0;
}
