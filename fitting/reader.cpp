// Parameter-file reader and completeness check.
#include "fitting/reader.h"

#include <istream>
#include <limits>
#include <ostream>

namespace {

using Traits = std::char_traits<char>;

// The next character without taking it, as in.peek() gives it (a stream that is not good shows
// the end and is marked failed; reaching the end marks it so; a read error, which a file's
// buffer reports by throwing, marks it bad and shows the end), but read from the buffer
// directly: peek() builds a sentry on every call, which costs more than the look itself.
int peekChar(std::istream &in) {
    if (!in.good()) {
        in.setstate(std::ios::failbit);
        return Traits::eof();
    }
    int ch = Traits::eof();
    try {
        ch = in.rdbuf()->sgetc();
    } catch (...) {
        in.setstate(std::ios::badbit);
        return Traits::eof();
    }
    if (ch == Traits::eof()) in.setstate(std::ios::eofbit);
    return ch;
}

// Takes the character that peekChar() has just shown; it must not be the end.
void takeChar(std::istream &in) {
    in.rdbuf()->sbumpc();
}

// Reads a real the way the file format defines it: a double by stream extraction, stored as
// the nearest float.
bool readReal(std::istream &in, float &value) {
    double wide = 0.0;
    if (!(in >> wide)) return false;
    value = static_cast<float>(wide);
    return true;
}

ReadOutcome readAxisItem(std::istream &in, char letter, PointSet &points, std::ostream &messages) {
    int point = 0;
    if (!(in >> point)) {
        messages << "Couldn't read point id\n";
        return ReadOutcome::stopped;
    }
    float value = 0.0f;
    if (!readReal(in, value)) {
        messages << "Couldn't read " << letter << " value for point " << point << "\n";
        return ReadOutcome::stopped;
    }
    if (point < 1 || point > points.coords.count) {
        messages << "Invalid point for " << letter << ": " << point << "\n";
        return ReadOutcome::stopped;
    }
    BtPoint &at = points.coords[point - 1];
    FlagSet &fixed = points.known[point - 1];
    switch (letter) {
    case 'x': at.x = value, fixed.x = 1; break;
    case 'y': at.y = value, fixed.y = 1; break;
    default: at.z = value, fixed.z = 1; break;
    }
    return ReadOutcome::complete;
}

ReadOutcome readEstimate(std::istream &in, PointSet &points, std::ostream &messages) {
    int point = 0;
    if (!(in >> point)) {
        messages << "Invalid point for e\n";
        return ReadOutcome::stopped;
    }
    if (point < 1 || point > points.coords.count) {
        messages << "Invalid point for e: " << point << "\n";
        return ReadOutcome::stopped;
    }
    BtPoint at{};
    if (!readReal(in, at.x) || !readReal(in, at.y) || !readReal(in, at.z)) {
        messages << "Couldn't read estimate for point " << point << "\n";
        return ReadOutcome::stopped;
    }
    points.coords[point - 1] = at;
    points.estimated[point - 1] = true;
    return ReadOutcome::complete;
}

ReadOutcome readDistance(std::istream &in, PointSet &points, std::ostream &messages) {
    int first = 0;
    if (!(in >> first)) {
        messages << "Couldn't read point1 for distance\n";
        return ReadOutcome::stopped;
    }
    int second = 0;
    if (!(in >> second)) {
        messages << "Couldn't read point2 for distance\n";
        return ReadOutcome::stopped;
    }
    // The second point must be followed by exactly a space (or the end, which fails the length).
    const int next = peekChar(in);
    if (next != ' ' && next != Traits::eof()) {
        messages << "Invalid value for point2\n";
        return ReadOutcome::stopped;
    }
    float length = 0.0f;
    if (!readReal(in, length)) {
        messages << "Couldn't read value for distance between " << first << " and " << second
                 << "\n";
        return ReadOutcome::stopped;
    }
    if (first < 1 || first > points.pointCount) {
        messages << "Invalid point for distance: " << first << "\n";
        return ReadOutcome::stopped;
    }
    if (second < 1 || second > points.pointCount) {
        messages << "Invalid point for distance: " << second << "\n";
        return ReadOutcome::stopped;
    }
    points.dists.append(Dist{first - 1, second - 1, length});
    return ReadOutcome::complete;
}

}  // namespace

ReadOutcome readParameterFile(std::istream &in, PointSet &points, std::ostream &messages) {
    // Nothing to read it from (an empty file, blanks only), something else first (a comment,
    // a byte-order mark, binary) or a count beyond 32 bits: no count, no points.
    if (!(in >> points.pointCount)) {
        points.pointCount = 0;
        if (in.bad()) return ReadOutcome::failed;
        messages << "Couldn't read point count\n";
        return ReadOutcome::stopped;
    }
    BtDArray<BtPoint> coords(points.pointCount);
    points.coords.swap(coords);
    BtDArray<FlagSet> known(points.pointCount);
    points.known.swap(known);
    BtDArray<bool> estimated(points.pointCount);
    points.estimated.swap(estimated);

    for (;;) {
        int ch = peekChar(in);
        while (ch == ' ' || ch == '\n' || ch == '\r') {
            takeChar(in);
            ch = peekChar(in);
        }
        if (ch == Traits::eof()) return in.bad() ? ReadOutcome::failed : ReadOutcome::complete;
        takeChar(in);

        ReadOutcome outcome = ReadOutcome::complete;
        switch (ch) {
        case 'x':
        case 'y':
        case 'z': outcome = readAxisItem(in, static_cast<char>(ch), points, messages); break;
        case 'e': outcome = readEstimate(in, points, messages); break;
        case 'd': outcome = readDistance(in, points, messages); break;
        case 'q': return ReadOutcome::complete;
        case '#': in.ignore(std::numeric_limits<std::streamsize>::max(), '\n'); break;
        default: {
            const signed char code = static_cast<signed char>(ch);
            if (code <= 31)
                messages << "Invalid character: " << static_cast<int>(code) << "\n";
            else
                messages << "Unknown parameter '" << static_cast<char>(ch) << "'\n";
            return ReadOutcome::unknownItem;
        }
        }
        if (outcome != ReadOutcome::complete) return outcome;
    }
}

bool checkComplete(const BtDArray<FlagSet> &known, const BtDArray<bool> &estimated,
                   std::ostream &messages) {
    for (int i = 0; i < known.count; ++i) {
        if (estimated[i]) continue;
        const char *axis = nullptr;
        if (known[i].x == 0)
            axis = "X";
        else if (known[i].y == 0)
            axis = "Y";
        else if (known[i].z == 0)
            axis = "Z";
        if (axis != nullptr) {
            messages << "Point " << i + 1 << " has no " << axis << " coordinate and no estimate.\n";
            return false;
        }
    }
    return true;
}
