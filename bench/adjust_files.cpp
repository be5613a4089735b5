// The end-to-end tests' files and commands; see adjust_files.h.
#include "bench/adjust_files.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

extern "C" void dgesvd_(const char *, const char *, const int *, const int *, double *, const int *,
                        double *, double *, const int *, double *, const int *, double *,
                        const int *, int *, std::size_t, std::size_t);

namespace {

double asRead(double value) {
    return static_cast<double>(static_cast<float>(value));
}

int axisOf(const std::string &kind) {
    if (kind == "x") return 0;
    if (kind == "y") return 1;
    if (kind == "z") return 2;
    return -1;
}

}  // namespace

bool readProblem(const std::string &path, Problem &problem) {
    std::ifstream in(path);
    long count = 0;
    std::string line;
    if (!std::getline(in, line) || !(std::istringstream(line) >> count) || count < 1) return false;
    problem.start.assign(count, Position{0, 0, 0});
    problem.fixed.assign(count, {false, false, false});
    problem.distances.clear();
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        if (!(fields >> kind) || kind[0] == '#') continue;
        long p = 0, q = 0;
        double a = 0, b = 0, c = 0;
        if (axisOf(kind) >= 0) {
            if (!(fields >> p >> a) || p < 1 || p > count) return false;
            problem.start[p - 1][axisOf(kind)] = asRead(a);
            problem.fixed[p - 1][axisOf(kind)] = true;
        } else if (kind == "e") {
            if (!(fields >> p >> a >> b >> c) || p < 1 || p > count) return false;
            problem.start[p - 1] = {asRead(a), asRead(b), asRead(c)};
        } else if (kind == "d") {
            if (!(fields >> p >> q >> a) || p < 1 || p > count || q < 1 || q > count) return false;
            problem.distances.push_back(
                {static_cast<int>(p - 1), static_cast<int>(q - 1), asRead(a)});
        }
    }
    return true;
}

bool readPositions(const std::string &path, std::vector<Position> &positions) {
    std::ifstream in(path);
    long count = 0;
    if (!(in >> count) || count < 1) return false;
    positions.assign(count, Position{0, 0, 0});
    std::vector<int> seen(count, 0);
    std::string kind;
    long p = 0;
    double value = 0;
    while (in >> kind >> p >> value) {
        if (axisOf(kind) < 0 || p < 1 || p > count) return false;
        positions[p - 1][axisOf(kind)] = value;
        seen[p - 1] |= 1 << axisOf(kind);
    }
    return in.eof() && std::all_of(seen.begin(), seen.end(), [](int s) { return s == 7; });
}

double squaresAt(const Problem &problem, const std::vector<Position> &at) {
    double sum = 0.0;
    for (const Problem::Distance &d : problem.distances) {
        const Position &a = at[d.point1], &b = at[d.point2];
        const double v = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                                   (a[2] - b[2]) * (a[2] - b[2])) -
                         d.length;
        sum += v * v;
    }
    return sum;
}

double wrongLimit(const Problem &problem) {
    std::vector<double> lengths;
    for (const Problem::Distance &d : problem.distances)
        lengths.push_back(d.length);
    if (lengths.empty()) return 0.0;
    std::sort(lengths.begin(), lengths.end());
    return 0.1 * lengths[lengths.size() / 2];
}

std::vector<Position> alignedTo(const std::vector<Position> &at,
                                const std::vector<Position> &truth) {
    const std::size_t n = at.size();
    double ac[3] = {0, 0, 0}, tc[3] = {0, 0, 0};
    for (std::size_t p = 0; p < n; ++p)
        for (int k = 0; k < 3; ++k) {
            ac[k] += at[p][k] / n;
            tc[k] += truth[p][k] / n;
        }
    double cross[9] = {0};  // column-major: sum of (at - ac)(truth - tc)^T
    for (std::size_t p = 0; p < n; ++p)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                cross[i + 3 * j] += (at[p][i] - ac[i]) * (truth[p][j] - tc[j]);
    double s[3], u[9], vt[9], work[64];
    const int three = 3, lwork = 64;
    int info = 0;
    dgesvd_("A", "A", &three, &three, cross, &three, s, u, &three, vt, &three, work, &lwork, &info,
            1, 1);
    if (info != 0) return at;
    double rotation[9] = {0};  // U V^T, column-major; a reflection when its determinant is -1
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                rotation[i + 3 * j] += u[i + 3 * k] * vt[k + 3 * j];
    std::vector<Position> out(n);
    for (std::size_t p = 0; p < n; ++p)
        for (int j = 0; j < 3; ++j) {
            double v = tc[j];
            for (int i = 0; i < 3; ++i)
                v += (at[p][i] - ac[i]) * rotation[i + 3 * j];
            out[p][j] = v;
        }
    return out;
}

std::vector<int> wrongPoints(const std::vector<Position> &at, const std::vector<Position> &truth,
                             double limit) {
    std::vector<int> wrong;
    for (std::size_t p = 0; p < at.size(); ++p) {
        const double dx = at[p][0] - truth[p][0], dy = at[p][1] - truth[p][1],
                     dz = at[p][2] - truth[p][2];
        if (!(std::sqrt(dx * dx + dy * dy + dz * dz) <= limit))
            wrong.push_back(static_cast<int>(p) + 1);
    }
    return wrong;
}

bool readFloorRecord(const std::string &path, FloorRecord &record) {
    std::ifstream in(path);
    std::string line;
    int found = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key;
        if (!(fields >> key) || key[0] == '#') continue;
        if (key == "flags") {
            std::getline(fields >> std::ws, record.flags);
            found |= 1;
        } else if (key == "points" && fields >> record.points) {
            found |= 2;
        } else if (key == "distances" && fields >> record.distances) {
            found |= 4;
        } else if (key == "squares" && fields >> record.squares) {
            found |= 8;
        } else if (key == "wrong") {
            for (int p; fields >> p;)
                record.wrong.push_back(p);
            found |= 16;
        }
    }
    return found == 31;
}

std::string scratchFolder() {
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                          "/trilax-adjust-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return "";
    return pattern;
}

std::string shellWord(const std::string &text) {
    std::string word = "'";
    for (char c : text)
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

int runCommand(const std::string &command) {
    const int status = std::system(command.c_str());
    if (status == -1 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}
