// BtStr: conversions to numbers and booleans, the comparison operators, and the suffix,
// clamped-substring and terminator checks.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "support/string.h"

namespace {

// Null operands of == and !=: null equals only null.
bool sameText(const char *a, const char *b) {
    // strcmp must not be given a null pointer. With at least one operand null, the pointer
    // comparison is true only when both are.
    if (a == nullptr || b == nullptr) return a == b;
    return std::strcmp(a, b) == 0;
}

// Keeps a null string distinct from an empty one for the equality operators: a null string
// compared with "" is unequal.
const char *textOrNull(const BtStr &s) {
    return s.isNull() ? nullptr : s.c_str();
}

}  // namespace

// ---- Conversions ---------------------------------------------------------------------------

bool BtStr::toDouble(double &out, bool allowNonFinite) const {
    const char *text = c_str();
    char *end = nullptr;
    const double value = std::strtod(text, &end);
    // Stored before the checks, so out changes even on failure: "12abc" leaves 12 and returns
    // false.
    out = value;
    // The first test catches text with no number at all, including empty text; the second catches
    // leftovers, even a trailing space. Leading whitespace passes, because strtod skips it.
    if (end == text || *end != '\0') return false;
    // Rejects "inf" and "nan", and also overflow: strtod turns "1e999" into infinity.
    return allowNonFinite || std::isfinite(value);
}

bool BtStr::toFloat(float &out, bool allowNonFinite) const {
    double value = 0.0;
    const bool converted = toDouble(value, allowNonFinite);
    out = static_cast<float>(value);
    return converted;
}

bool BtStr::toLong(long &out) const {
    const char *text = c_str();
    char *end = nullptr;
    // With base 10 fixed, "010" gives 10, while "0x10" stops at the x, leaving 0 in out and
    // returning false.
    out = std::strtol(text, &end, 10);
    return end != text && *end == '\0';
}

bool BtStr::hexToInt(int &out) const {
    const char *text = c_str();
    char *end = nullptr;
    // Base 16 takes an optional 0x prefix, so "1f" and "0x1F" both give 31.
    out = static_cast<int>(std::strtol(text, &end, 16));
    return end != text && *end == '\0';
}

bool BtStr::toInt(int &out) const {
    long value = 0;
    const bool converted = toLong(value);
    out = static_cast<int>(value);
    return converted;
}

bool BtStr::toBool(bool &out) const {
    struct Word {
        const char *text;
        bool exact;
        bool value;
    };
    static const Word words[] = {
        {"1", true, true},  {"TRUE", false, true},   {"ON", false, true},   {"YES", false, true},
        {"0", true, false}, {"FALSE", false, false}, {"OFF", false, false}, {"NO", false, false},
    };
    for (const Word &word : words) {
        // Digits must match exactly and words match in any case, but always as a whole: "10"
        // matches no entry.
        const bool match = word.exact ? *this == word.text : compareNoCase(word.text) == 0;
        if (!match) continue;
        out = word.value;
        return true;
    }
    // Unlike the numeric conversions, a failure here leaves out untouched.
    return false;
}

// ---- Companions ----------------------------------------------------------------------------

bool BtStr::endsWith(const BtStr &suffix) const {
    const int suffixLength = static_cast<int>(suffix.length());
    // A longer suffix cannot match, and right() must not be asked for more characters than there
    // are.
    if (suffixLength > static_cast<int>(length())) return false;
    return right(suffixLength) == suffix;
}

BtStr BtStr::clampedMid(int pos, int count) const {
    const int rest = static_cast<int>(length()) - pos;
    // For "hello" with pos 3 and count 10, rest is 2 and the result is "lo".
    if (count >= rest) count = rest;
    // At pos == length() the result is an empty string, not a null one.
    if (count == 0) return BtStr("");
    return mid(pos, count);
}

void BtStr::verifyTerminator() const {
    if (isNull()) return;
    const char *text = c_str();
    const std::uint64_t len = length();
    // The first NUL must sit exactly at len. An earlier one gives a smaller address and a missing
    // one gives nullptr, so both abort.
    if (std::memchr(text, '\0', len + 1) != text + len) std::abort();
}

// ---- Comparison operators ------------------------------------------------------------------

bool operator==(const BtStr &a, const char *b) {
    return sameText(textOrNull(a), b);
}
bool operator!=(const BtStr &a, const char *b) {
    return !(a == b);
}
bool operator<(const BtStr &a, const char *b) {
    // The ordering operators have no null handling like that of ==, so b must not be null. The
    // order is by byte value and case-sensitive: "Z" < "a".
    return std::strcmp(a.c_str(), b) < 0;
}
bool operator<=(const BtStr &a, const char *b) {
    return std::strcmp(a.c_str(), b) <= 0;
}
bool operator>(const BtStr &a, const char *b) {
    return std::strcmp(a.c_str(), b) > 0;
}
bool operator>=(const BtStr &a, const char *b) {
    return std::strcmp(a.c_str(), b) >= 0;
}

bool operator==(const BtStr &a, const BtStr &b) {
    return sameText(textOrNull(a), textOrNull(b));
}
bool operator!=(const BtStr &a, const BtStr &b) {
    return !(a == b);
}
bool operator<(const BtStr &a, const BtStr &b) {
    return a < b.c_str();
}
bool operator<=(const BtStr &a, const BtStr &b) {
    return a <= b.c_str();
}
bool operator>(const BtStr &a, const BtStr &b) {
    return a > b.c_str();
}
bool operator>=(const BtStr &a, const BtStr &b) {
    return a >= b.c_str();
}

bool operator==(const char *a, const BtStr &b) {
    // Equality is symmetric, so swapping the operands is enough; the orderings below keep theirs
    // in place for strcmp.
    return b == a;
}
bool operator!=(const char *a, const BtStr &b) {
    return !(b == a);
}
bool operator<(const char *a, const BtStr &b) {
    return std::strcmp(a, b.c_str()) < 0;
}
bool operator<=(const char *a, const BtStr &b) {
    return std::strcmp(a, b.c_str()) <= 0;
}
bool operator>(const char *a, const BtStr &b) {
    return std::strcmp(a, b.c_str()) > 0;
}
bool operator>=(const char *a, const BtStr &b) {
    return std::strcmp(a, b.c_str()) >= 0;
}
