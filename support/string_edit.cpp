// BtStr editing in place: case, erasing, trims, replacing, padding, length and insertion.
#include <cctype>
#include <cstdint>
#include <cstring>

#include "support/char_class_internal.h"
#include "support/string.h"

namespace {

// Character classes take the character as a signed char, as the C library's tables allow;
// so 0xFF reads as EOF and is never a letter.
bool isLower(char ch) {
    return std::islower(static_cast<signed char>(ch)) != 0;
}

bool isUpper(char ch) {
    return std::isupper(static_cast<signed char>(ch)) != 0;
}

bool isLineEnd(char ch) {
    return ch == '\n' || ch == '\r';
}

}  // namespace

// ---- Case ----------------------------------------------------------------------------------

BtStr &BtStr::toUpper() {
    detach();
    for (char *p = buf->text + start; *p != '\0'; ++p)
        if (isLower(*p)) *p = static_cast<char>(*p - 32);
    return *this;
}

BtStr &BtStr::toLower() {
    detach();
    for (char *p = buf->text + start; *p != '\0'; ++p)
        if (isUpper(*p)) *p = static_cast<char>(*p + 32);
    return *this;
}

// ---- Erasing -------------------------------------------------------------------------------

BtStr &BtStr::erase(int pos, int count) {
    const std::uint64_t removed = static_cast<std::uint64_t>(count);
    if (pos == 0) {
        // Dropping leading characters: a shared buffer keeps its bytes for the other holders,
        // and a private one keeps them while the new start lies in the first half of its text.
        if (buf->refs > 1 || start + removed < (buf->size - 1) / 2) {
            start += removed;
            return *this;
        }
        // Past the half, the rest moves to the front of the buffer, not just down to start: the
        // bytes before start belong to nobody (the buffer is private), and keeping them would
        // make every later drop move the whole rest again, quadratic in all. So each character
        // is moved once per halving: consuming a text from the front is linear overall.
        const std::uint64_t kept = buf->size - 1 - start - removed;
        std::memmove(buf->text, buf->text + start + removed, kept);
        start = 0;
        buf->resize(kept + 1);
        buf->text[kept] = '\0';
        return *this;
    }
    detach();
    char *at = buf->text + start + pos;
    const std::uint64_t after = buf->size - 1 - (start + static_cast<std::uint64_t>(pos) + removed);
    std::memmove(at, at + removed, after);
    buf->resize(buf->size - removed);
    buf->text[buf->size - 1] = '\0';
    return *this;
}

BtStrIterator BtStr::erase(BtStrIterator it) {
    erase(it.index, 1);
    return BtStrIterator{this, it.index};
}

BtStrIterator BtStr::erase(BtStrIterator first, BtStrIterator last) {
    erase(first.index, last.index - first.index);
    return BtStrIterator{this, first.index};
}

// ---- Trimming ------------------------------------------------------------------------------

BtStr &BtStr::trimLeading(bool stopAtLineEnd) {
    const char *s = c_str();
    int count = 0;
    while (s[count] != '\0' && btIsSpace(s[count], BtHighBytes::asSigned) &&
           !(stopAtLineEnd && isLineEnd(s[count])))
        ++count;
    if (count != 0) erase(0, count);
    return *this;
}

BtStr &BtStr::trimTrailing() {
    const int end = static_cast<int>(length());
    const char *s = c_str();
    int first = end;
    while (first > 0 && btIsSpace(s[first - 1], BtHighBytes::asSigned))
        --first;
    if (first != end) erase(first, end - first);
    return *this;
}

BtStr &BtStr::removeWhitespace() {
    int run = 0;
    for (;;) {
        // Re-read after every erase: the drop rule moves start, other erases may move buf.
        const char *s = c_str();
        while (s[run] != '\0' && !btIsSpace(s[run], BtHighBytes::asSigned))
            ++run;
        if (s[run] == '\0') break;
        int count = 1;
        while (s[run + count] != '\0' && btIsSpace(s[run + count], BtHighBytes::asSigned))
            ++count;
        erase(run, count);
    }
    return *this;
}

// ---- Replacing -----------------------------------------------------------------------------

BtStr &BtStr::removeFirst(const char *pattern) {
    detach();
    const char *s = c_str();
    if (const char *found = std::strstr(s, pattern))
        erase(static_cast<int>(found - s), static_cast<int>(std::strlen(pattern)));
    return *this;
}

BtStr &BtStr::replaceAt(int pos, int count, const char *text) {
    detach();
    const std::int64_t n = static_cast<std::int64_t>(std::strlen(text));
    const std::int64_t difference = n - count;
    // The characters after the replaced ones, with the terminator.
    const std::uint64_t tail = buf->size - (start + static_cast<std::uint64_t>(pos + count));
    if (difference > 0) {
        buf->resize(buf->size + static_cast<std::uint64_t>(difference));
        char *at = buf->text + start + pos;
        std::memmove(at + n, at + count, tail);
    } else {
        char *at = buf->text + start + pos;
        if (difference != 0) std::memmove(at + n, at + count, tail);
        buf->resize(buf->size - static_cast<std::uint64_t>(-difference));
    }
    std::memcpy(buf->text + start + pos, text, static_cast<std::size_t>(n));
    return *this;
}

BtStr &BtStr::replaceFirst(const char *pattern, const char *text) {
    detach();
    char *s = buf->text + start;
    char *found = std::strstr(s, pattern);
    if (found == nullptr) return *this;
    const std::size_t patternLength = std::strlen(pattern);
    const std::size_t textLength = std::strlen(text);
    if (patternLength == textLength) {
        std::memcpy(found, text, textLength);
    } else {
        replaceAt(static_cast<int>(found - s), static_cast<int>(patternLength), text);
    }
    return *this;
}

// ---- Padding and length --------------------------------------------------------------------

BtStr &BtStr::padLeft(int count, char ch) {
    if (count <= 0) return *this;
    detach();
    const std::uint64_t bytes = length() + 1;  // characters and terminator
    buf->grow(count);
    char *first = buf->text + start;
    std::memmove(first + count, first, bytes);
    std::memset(first, ch, static_cast<std::size_t>(count));
    return *this;
}

BtStr &BtStr::padRight(int count, char ch) {
    if (count > 0) appendFill(count, ch);
    return *this;
}

void BtStr::appendFill(int count, char ch) {
    detach();
    const std::uint64_t end = buf->size - 1;  // the old terminator's place
    buf->grow(count);
    buf->text[end + static_cast<std::uint64_t>(count)] = '\0';
    std::memset(buf->text + end, ch, static_cast<std::size_t>(count));
}

BtStr &BtStr::setLength(int n) {
    const std::int64_t current = static_cast<std::int64_t>(length());
    if (n > current) {
        appendFill(static_cast<int>(n - current), ' ');
    } else if (n < current) {
        detach();
        truncateInPlace(n);
    }
    return *this;
}

void BtStr::truncateInPlace(int n) {
    const std::uint64_t end = start + static_cast<std::uint64_t>(n);
    buf->resize(end + 1);
    buf->text[end] = '\0';
}

// ---- Single characters and ranges ----------------------------------------------------------

BtStr &BtStr::setChar(int pos, char ch) {
    detach();
    buf->text[start + static_cast<std::uint64_t>(pos)] = ch;
    return *this;
}

BtStr &BtStr::insertRange(int pos, CharRange range) {
    detach();
    const std::uint64_t moved = length() - static_cast<std::uint64_t>(pos) + 1;
    buf->resize(buf->size + range.count);
    char *at = buf->text + start + pos;
    std::memmove(at + range.count, at, moved);
    std::memcpy(at, range.chars, range.count);
    return *this;
}
