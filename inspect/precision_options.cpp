// The values of the precision options and the default memory bound.
#include "inspect/precision_options.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char sigmaMalformed[] = "--sigma needs A or A,B (a length and parts per million), not";
const char sigmaNegative[] = "--sigma takes no negative value, not";
const char sigmaZero[] = "--sigma needs A or B above 0, not";
const char confidenceProblem[] = "--confidence needs a number above 0 and below 1, not";
const char memoryProblem[] =
    "--max-memory needs a whole number of bytes above 0, optionally with K, M or G, not";
const char precisionProblem[] = "--precision takes full or none, not";

// A decimal number filling [begin, end) exactly: digits, point, exponent and signs only, so
// no blanks, hexadecimal, infinities or not-a-number.
bool parseDecimal(const char *begin, const char *end, double &value) {
    if (begin == end) return false;
    for (const char *c = begin; c < end; ++c)
        if (std::strchr("0123456789.eE+-", *c) == nullptr) return false;
    const std::string text(begin, end);
    char *stop = nullptr;
    errno = 0;
    const double parsed = std::strtod(text.c_str(), &stop);
    if (stop != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

}  // namespace

const char *parseSigmaValue(const char *text, BtSigmaModel &sigma) {
    const char *end = text + std::strlen(text);
    const char *comma = std::strchr(text, ',');
    double constant = 0.0, ppm = 0.0;
    if (!parseDecimal(text, comma != nullptr ? comma : end, constant)) return sigmaMalformed;
    if (comma != nullptr && !parseDecimal(comma + 1, end, ppm)) return sigmaMalformed;
    if (constant < 0.0 || ppm < 0.0) return sigmaNegative;
    if (!(constant > 0.0) && !(ppm > 0.0)) return sigmaZero;
    sigma.given = true;
    sigma.constant = constant;
    sigma.ppm = ppm;
    return nullptr;
}

const char *parseConfidenceValue(const char *text, double &confidence) {
    double value = 0.0;
    if (!parseDecimal(text, text + std::strlen(text), value) || !(value > 0.0) || !(value < 1.0))
        return confidenceProblem;
    confidence = value;
    return nullptr;
}

const char *parseMemoryValue(const char *text, std::uint64_t &bytes) {
    std::uint64_t value = 0;
    const char *c = text;
    if (*c < '0' || *c > '9') return memoryProblem;
    for (; *c >= '0' && *c <= '9'; ++c) {
        const std::uint64_t digit = static_cast<std::uint64_t>(*c - '0');
        if (value > (UINT64_MAX - digit) / 10) return memoryProblem;
        value = value * 10 + digit;
    }
    int shift = 0;
    if (*c != '\0') {
        const char *suffixes = "KkMmGg";
        const char *found = std::strchr(suffixes, *c);
        if (found == nullptr || c[1] != '\0') return memoryProblem;
        shift = 10 * (1 + static_cast<int>(found - suffixes) / 2);
    }
    if (value == 0 || value > (UINT64_MAX >> shift)) return memoryProblem;
    bytes = value << shift;
    return nullptr;
}

const char *parsePrecisionValue(const char *text, bool &enabled) {
    if (std::strcmp(text, "full") == 0) {
        enabled = true;
        return nullptr;
    }
    if (std::strcmp(text, "none") == 0) {
        enabled = false;
        return nullptr;
    }
    return precisionProblem;
}
