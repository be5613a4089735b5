// The head count of a fuzz input, capped so that one execution stays small.
#ifndef TRILAX_FUZZ_HEAD_COUNT_H
#define TRILAX_FUZZ_HEAD_COUNT_H
#include <cstdint>
#include <limits>
#include <string>

// Rewrites the head count of `text`, read the way the reader reads it (blanks, an optional
// sign, digits), to `most` when it is above that. A negative count (which creates no arrays)
// and a number beyond a 32-bit count stay as they are.
inline void capHeadCount(std::string &text, std::int64_t most) {
    const auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    };
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i]))
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-') return;
        ++i;
    }
    const std::size_t first = i;
    std::int64_t value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        value = value * 10 + (text[i] - '0');
        if (value > std::numeric_limits<std::int32_t>::max()) return;
        ++i;
    }
    if (i == first || value <= most) return;
    text.replace(first, i - first, std::to_string(most));
}

#endif  // TRILAX_FUZZ_HEAD_COUNT_H
