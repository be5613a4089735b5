// The normal matrix by 3 x 3 blocks: each row adds w u u^T to the block of each of its points
// and takes it off the block of their pair (Gauss's normal equations of the linearised
// distance model, as in any adjustment text, e.g. Koch, "Parameter Estimation and Hypothesis
// Testing in Linear Models"). Blocks are summed in row order, then written column by column
// into the upper triangle.
#include "network/normal_matrix.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

bool BtNormalMatrix::joinsTwo(const Pair &row) const {
    return row.a != row.b && hasColumns(row.a) && hasColumns(row.b);
}

bool BtNormalMatrix::hasColumns(int point) const {
    return point >= 0 && (columnOf[point * 3] >= 0 || columnOf[point * 3 + 1] >= 0 ||
                          columnOf[point * 3 + 2] >= 0);
}

// Pair blocks sorted by their higher point, then their lower, so that column by column the
// rows of the lower points come first and ascend.
void BtNormalMatrix::layOut(const std::vector<Pair> &rows) {
    const int points = static_cast<int>(columnOf.size() / 3);
    std::vector<std::pair<int, int>> joined;
    for (const Pair &row : rows)
        if (joinsTwo(row)) joined.emplace_back(std::max(row.a, row.b), std::min(row.a, row.b));
    std::sort(joined.begin(), joined.end());
    joined.erase(std::unique(joined.begin(), joined.end()), joined.end());
    for (const auto &pair : joined) {
        pairHigh.push_back(pair.first);
        pairLow.push_back(pair.second);
    }
    rowBlock.reserve(rows.size());
    for (const Pair &row : rows) {
        if (!joinsTwo(row)) {
            rowBlock.push_back(-1);
            continue;
        }
        const std::pair<int, int> key{std::max(row.a, row.b), std::min(row.a, row.b)};
        rowBlock.push_back(
            static_cast<int>(std::lower_bound(joined.begin(), joined.end(), key) - joined.begin()));
    }
    std::int64_t columns = 0;
    for (std::int64_t c : columnOf)
        columns = std::max(columns, c + 1);
    normal.order = columns;
    // The node starts and the row indices, written once; values follow on every assemble().
    normal.columnStart.reserve(columns + 1);
    diagonalEntry.reserve(columns);
    normal.columnStart.push_back(0);
    std::size_t next = 0;
    for (int p = 0; p < points; ++p) {
        const std::size_t first = next;
        while (next < pairHigh.size() && pairHigh[next] == p)
            ++next;
        if (!hasColumns(p)) continue;
        nodes.push_back(static_cast<std::int64_t>(normal.columnStart.size()) - 1);
        pointOfNode.push_back(p);
        for (int alpha = 0; alpha < 3; ++alpha) {
            if (column(p, alpha) < 0) continue;
            for (std::size_t e = first; e < next; ++e) {
                for (int beta = 0; beta < 3; ++beta) {
                    const std::int64_t row = column(pairLow[e], beta);
                    if (row >= 0) normal.rows.push_back(row);
                }
            }
            for (int beta = 0; beta <= alpha; ++beta) {
                const std::int64_t row = column(p, beta);
                if (row < 0) continue;
                if (beta == alpha)
                    diagonalEntry.push_back(static_cast<std::int64_t>(normal.rows.size()));
                normal.rows.push_back(row);
            }
            normal.columnStart.push_back(static_cast<std::int64_t>(normal.rows.size()));
        }
    }
    nodes.push_back(columns);
    ownDiagonal.assign(columns, 0.0);
    hessianDiagonal.assign(columns, 0.0);
    right.assign(columns, 0.0);
}

void BtNormalMatrix::clear() {
    own.assign(columnOf.size() * 2, 0.0);
    if (secondOrder) gaussNewtonDiagonal.assign(columnOf.size(), 0.0);
    pairs.assign(pairHigh.size() * 6, 0.0);
    right.assign(normal.order, 0.0);
}

void BtNormalMatrix::add(const BtDesignRow &row, std::size_t index) {
    if (row.a == row.b) return;  // no direction
    BtRowProducts products = rowProducts(row);
    if (secondOrder) {
        for (int i = 0; i < 3; ++i) {
            const double u = row.unit[i];
            gaussNewtonDiagonal[static_cast<std::size_t>(row.a) * 3 + i] += row.weight * u * u;
            if (row.b >= 0)
                gaussNewtonDiagonal[static_cast<std::size_t>(row.b) * 3 + i] += row.weight * u * u;
        }
        int k = 0;
        for (int i = 0; i < 3; ++i)
            for (int j = i; j < 3; ++j)
                products.block[k++] +=
                    row.curvature * ((i == j ? 1.0 : 0.0) - row.unit[i] * row.unit[j]);
    }
    for (int p : {row.a, row.b}) {
        if (p < 0) continue;
        for (int e = 0; e < 6; ++e)
            own[static_cast<std::size_t>(p) * 6 + e] += products.block[e];
    }
    if (rowBlock[index] >= 0)
        for (int e = 0; e < 6; ++e)
            pairs[static_cast<std::size_t>(rowBlock[index]) * 6 + e] -= products.block[e];
    for (int axis = 0; axis < 3; ++axis) {
        const std::int64_t ca = column(row.a, axis);
        const std::int64_t cb = row.b < 0 ? -1 : column(row.b, axis);
        if (ca >= 0) right[ca] += products.push[axis];
        if (cb >= 0) right[cb] -= products.push[axis];
    }
}

// The same walk as layOut's, now writing values.
void BtNormalMatrix::write() {
    normal.values.clear();
    normal.values.reserve(normal.rows.size());
    std::size_t next = 0;
    std::int64_t diagonalColumn = 0;
    for (int p : pointOfNode) {
        while (next < pairHigh.size() && pairHigh[next] < p)
            ++next;
        const std::size_t first = next;
        while (next < pairHigh.size() && pairHigh[next] == p)
            ++next;
        for (int alpha = 0; alpha < 3; ++alpha) {
            if (column(p, alpha) < 0) continue;
            for (std::size_t e = first; e < next; ++e)
                for (int beta = 0; beta < 3; ++beta)
                    if (column(pairLow[e], beta) >= 0)
                        normal.values.push_back(pairs[e * 6 + blockEntry(beta, alpha)]);
            for (int beta = 0; beta <= alpha; ++beta) {
                if (column(p, beta) < 0) continue;
                const double value = own[static_cast<std::size_t>(p) * 6 + blockEntry(beta, alpha)];
                normal.values.push_back(value);
                if (beta != alpha) continue;
                if (secondOrder) {
                    hessianDiagonal[diagonalColumn] = value;
                    ownDiagonal[diagonalColumn++] =
                        gaussNewtonDiagonal[static_cast<std::size_t>(p) * 3 + alpha];
                } else {
                    ownDiagonal[diagonalColumn++] = value;
                }
            }
        }
    }
}

void BtNormalMatrix::dampDiagonal(double damping, double floor) {
    if (secondOrder) {
        for (std::int64_t c = 0; c < normal.order; ++c)
            normal.values[diagonalEntry[c]] =
                hessianDiagonal[c] + damping * (ownDiagonal[c] + floor);
        return;
    }
    for (std::int64_t c = 0; c < normal.order; ++c)
        normal.values[diagonalEntry[c]] = ownDiagonal[c] * (1.0 + damping) + damping * floor;
}

BtSymmetricMatrix BtNormalMatrix::release() {
    BtSymmetricMatrix given = std::move(normal);
    normal = BtSymmetricMatrix();
    normal.order = given.order;
    own = std::vector<double>();
    pairs = std::vector<double>();
    return given;
}
