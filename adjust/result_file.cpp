// The files of trilax-adjust, written by hand with std::to_chars.
#include "adjust/result_file.h"

#include <charconv>
#include <ostream>

namespace {

// The coordinate as the shortest decimal that reads back the same value: the single-precision
// one when the double is exactly the file's float there, else the double.
char *putCoordinate(char *at, char *end, double value, float given, bool fixed) {
    if (fixed || value == static_cast<double>(given)) return std::to_chars(at, end, given).ptr;
    return std::to_chars(at, end, value).ptr;
}

}  // namespace

void writeAdjustedResult(std::ostream &out, const std::vector<std::array<double, 3>> &positions,
                         const BtDArray<FlagSet> &known, const BtDArray<BtPoint> &start) {
    char line[256];
    char *end = std::to_chars(line, line + sizeof line, positions.size()).ptr;
    *end++ = '\n';
    out.write(line, end - line);
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const float given[3] = {start[i].x, start[i].y, start[i].z};
        end = line;
        for (int axis = 0; axis < 3; ++axis) {
            *end++ = "xyz"[axis];
            *end++ = ' ';
            end = std::to_chars(end, line + sizeof line, i + 1).ptr;
            *end++ = ' ';
            end = putCoordinate(end, line + sizeof line, positions[i][axis], given[axis],
                                axisFixed(known[i], axis));
            *end++ = '\n';
        }
        out.write(line, end - line);
    }
}

void writeKeptParameters(std::ostream &out, const PointSet &points,
                         const std::vector<char> &dropped, const std::string &comment) {
    std::string line = comment;
    for (char &c : line)
        if (c == '\n' || c == '\r') c = ' ';
    out << points.pointCount << "\n# " << line << "\n";
    char text[256];
    const auto put = [&](char *end) { out.write(text, end - text); };
    for (int p = 0; p < points.coords.count; ++p) {
        const float at[3] = {points.coords[p].x, points.coords[p].y, points.coords[p].z};
        if (points.estimated[p]) {
            char *end = std::to_chars(text, text + sizeof text, p + 1).ptr;
            for (float value : at) {
                *end++ = ' ';
                end = std::to_chars(end, text + sizeof text, value).ptr;
            }
            out << "e ";
            put(end);
            out << "\n";
        }
        for (int axis = 0; axis < 3; ++axis) {
            if (!axisFixed(points.known[p], axis)) continue;
            char *end = std::to_chars(text, text + sizeof text, p + 1).ptr;
            *end++ = ' ';
            end = std::to_chars(end, text + sizeof text, at[axis]).ptr;
            out << "xyz"[axis] << ' ';
            put(end);
            out << "\n";
        }
    }
    for (int k = 0; k < points.dists.count; ++k) {
        if (dropped[k]) continue;
        const Dist &d = points.dists[k];
        char *end = std::to_chars(text, text + sizeof text, d.point1 + 1).ptr;
        *end++ = ' ';
        end = std::to_chars(end, text + sizeof text, d.point2 + 1).ptr;
        *end++ = ' ';
        end = std::to_chars(end, text + sizeof text, d.length).ptr;
        out << "d ";
        put(end);
        out << "\n";
    }
}
