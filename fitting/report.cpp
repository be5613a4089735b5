// Distance listings, the error summary and the result file.
//
// Numbers are formatted with std::to_chars, which is specified to give exactly the characters
// of printf's %.4f and %g in the C locale; formatting a line in one go and writing it as one
// block is what makes a listing of half a million distances take a fraction of a second.
#include "fitting/report.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <ostream>

namespace {

// Appends `text` right-aligned in a field of `width` characters.
char *putRightAligned(char *out, const char *text, std::size_t length, std::size_t width) {
    for (std::size_t i = length; i < width; ++i)
        *out++ = ' ';
    std::memcpy(out, text, length);
    return out + length;
}

// Appends an integer as %<width>d would.
char *putInt(char *out, int value, std::size_t width) {
    char digits[16];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
    return putRightAligned(out, digits, static_cast<std::size_t>(end.ptr - digits), width);
}

// Appends a value as %.4f would.
char *putFourDecimals(char *out, double value) {
    // The widest double in %.4f takes 309 digits before the point.
    return std::to_chars(out, out + 400, value, std::chars_format::fixed, 4).ptr;
}

// Appends a value as %20.4f would.
char *putFixed(char *out, double value) {
    char digits[400];
    const char *end = putFourDecimals(digits, value);
    return putRightAligned(out, digits, static_cast<std::size_t>(end - digits), 20);
}

// Appends a value as %g would (6 significant digits).
char *putGeneral(char *out, double value) {
    return std::to_chars(out, out + 32, value, std::chars_format::general, 6).ptr;
}

// Appends a NUL-terminated text without its terminator.
char *putText(char *out, const char *text) {
    const std::size_t length = std::strlen(text);
    std::memcpy(out, text, length);
    return out + length;
}

}  // namespace

void printDistances(std::ostream &out, const BtDArray<Dist> &dists,
                    const BtDArray<BtPoint> &positions) {
    char line[1024];
    for (int i = 0; i < dists.count; ++i) {
        const Dist &dist = dists[i];
        const float length = fittedLength(positions[dist.point1], positions[dist.point2]);
        char *end = putInt(line, dist.point1 + 1, 2);
        std::memcpy(end, "<->", 3);
        end = putInt(end + 3, dist.point2 + 1, 2);
        std::memcpy(end, ": ", 2);
        end = putFixed(end + 2, length);
        std::memcpy(end, " - ", 3);
        end = putFixed(end + 3, dist.length);
        std::memcpy(end, " = ", 3);
        end = putFixed(end + 3, length - dist.length);
        *end++ = '\n';
        out.write(line, end - line);
    }
}

void printFitSummary(std::ostream &out, const FitSummary &summary, int distanceCount) {
    char *(*const putValue)(char *, double) = distanceCount > 0 ? putFourDecimals : putGeneral;
    char text[1024];  // the words, two values of at most 400 characters and two integers
    char *end = putText(text, "Total error: ");
    end = putValue(end, summary.meanError);
    end = putText(end, "\n  max=");
    end = putValue(end, summary.maxError);
    *end++ = ' ';
    end = putInt(end, summary.maxPoint1 + 1, 0);
    end = putText(end, "<->");
    end = putInt(end, summary.maxPoint2 + 1, 0);
    *end++ = '\n';
    out.write(text, end - text);
}

WriteOutcome writeResult(const char *path, std::int32_t pointCount, const BtDArray<BtPoint> &fitted,
                         std::ostream &messages) {
    std::FILE *file = std::fopen(path, "w");
    if (file == nullptr) {
        messages << "Couldn't open " << path << "\n";
        return WriteOutcome::cannotOpen;
    }
    char line[128];
    char *end = std::to_chars(line, line + sizeof line, pointCount).ptr;
    *end++ = '\n';
    bool ok = std::fwrite(line, 1, end - line, file) == static_cast<std::size_t>(end - line);
    for (int i = 0; i < fitted.count && ok; ++i) {
        const float values[3] = {fitted[i].x, fitted[i].y, fitted[i].z};
        end = line;
        for (int axis = 0; axis < 3; ++axis) {
            *end++ = "xyz"[axis];
            *end++ = ' ';
            end = std::to_chars(end, line + sizeof line, i + 1).ptr;
            *end++ = ' ';
            end = putGeneral(end, values[axis]);
            *end++ = '\n';
        }
        ok = std::fwrite(line, 1, end - line, file) == static_cast<std::size_t>(end - line);
    }
    ok = std::fclose(file) == 0 && ok;
    if (!ok) {
        messages << "Couldn't write " << path << "\n";
        return WriteOutcome::cannotWrite;
    }
    return WriteOutcome::written;
}
