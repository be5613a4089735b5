// BtStr: search, substrings, comparison with C texts, tokens and lines.
#include <cctype>
#include <climits>
#include <cstring>

#include "support/string.h"
#include "support/system.h"

namespace {

// strchr also finds the terminator of delims, so '\0' is ruled out first. Without that test the
// skipping loop in findToken would run past the end of the text.
bool isDelimiter(char ch, const char *delims) {
    return ch != '\0' && std::strchr(delims, ch) != nullptr;
}

// The character raised to upper case when it is a lower-case letter, as a signed 8-bit value.
signed char upperSigned(char ch) {
    const signed char value = static_cast<signed char>(ch);
    return std::islower(value) ? static_cast<signed char>(value - 32) : value;
}

}  // namespace

// ---- Search --------------------------------------------------------------------------------

bool BtStr::find(const char *pattern, int *outPos) const {
    const char *text = c_str();
    const char *hit = std::strstr(text, pattern);
    if (hit == nullptr) return false;
    // outPos is written only on a hit, here and in the other search methods. lastIndexOf relies on
    // this.
    if (outPos != nullptr) *outPos = static_cast<int>(hit - text);
    return true;
}

bool BtStr::findChar(char ch, int *outPos) const {
    const char *text = c_str();
    // strchr can match the terminator, so a search for '\0' succeeds here, while findNth, findLast
    // and count look only at positions below length().
    const char *hit = std::strchr(text, ch);
    if (hit == nullptr) return false;
    if (outPos != nullptr) *outPos = static_cast<int>(hit - text);
    return true;
}

bool BtStr::findNth(char ch, int n, int *outPos) const {
    const char *text = c_str();
    const int len = static_cast<int>(length());
    int seen = 0;
    for (int i = 0; i < len; ++i) {
        // seen rises only on a match, so n counts from one: 'a' with n of 2 in "banana" gives
        // position 3. An n of 0 or below finds nothing.
        if (text[i] != ch || ++seen != n) continue;
        if (outPos != nullptr) *outPos = i;
        return true;
    }
    return false;
}

bool BtStr::findLast(char ch, int *outPos) const {
    const char *text = c_str();
    for (int i = static_cast<int>(length()) - 1; i >= 0; --i) {
        if (text[i] != ch) continue;
        if (outPos != nullptr) *outPos = i;
        return true;
    }
    return false;
}

int BtStr::lastIndexOf(char ch) const {
    // The value returned when ch does not occur, because findLast then leaves pos alone. Callers
    // must test for INT_MAX, not for -1.
    int pos = INT_MAX;
    findLast(ch, &pos);
    return pos;
}

int BtStr::count(char ch) const {
    const char *text = c_str();
    const int len = static_cast<int>(length());
    int found = 0;
    for (int i = 0; i < len; ++i)
        if (text[i] == ch) ++found;
    return found;
}

// ---- Substrings ----------------------------------------------------------------------------

BtStr BtStr::left(int n) const {
    const int len = static_cast<int>(length());
    // A shorter result gets a buffer of exactly its n characters: copying the whole text
    // first and cutting it afterwards would make taking a long text apart quadratic.
    if (n < len) return BtStr(c_str(), n);
    BtStr result(*this);
    result.setLength(n);
    return result;
}

BtStr BtStr::right(int n) const {
    if (n <= 0) return BtStr("");
    BtStr result(*this);
    // Drops the front by advancing start instead of moving characters: for "abcdef" and n of 2,
    // start grows by 4 and "ef" remains. This holds for n up to length().
    result.start += length() - static_cast<std::uint64_t>(n);
    return result;
}

BtStr BtStr::dropLeft(int n) const {
    // An n of length() or more asks right for 0 or fewer characters and so gives "".
    return right(static_cast<int>(length()) - n);
}

BtStr BtStr::dropRight(int n) const {
    return left(static_cast<int>(length()) - n);
}

BtStr BtStr::mid(int pos, int count) const {
    // A count of 0 or below means the whole string, not an empty one.
    if (count <= 0) return *this;
    const std::int64_t len = static_cast<std::int64_t>(length());
    // The sum is formed in 64 bits, so a large pos plus a large count cannot overflow int.
    if (pos + static_cast<std::int64_t>(count) < len) return BtStr(c_str() + pos, count);
    // The range reaches the end or passes it, so the tail from pos is taken first. In "abcdef",
    // mid(4, 2) has 4 + 2 not below 6 and becomes right(2), "ef".
    BtStr result = right(static_cast<int>(len - pos));
    result.setLength(count);
    return result;
}

BtStr BtStr::withoutRange(int pos, int count) const {
    BtStr result(*this);
    result.erase(pos, count);
    return result;
}

// ---- Comparison with a C text --------------------------------------------------------------

int BtStr::compare(const char *text) const {
    return std::strcmp(c_str(), text);
}

int BtStr::compareN(const char *text, int n) const {
    // A negative n turns into a huge size_t, so the texts are then compared up to their
    // terminators.
    return std::strncmp(c_str(), text, static_cast<std::size_t>(n));
}

int BtStr::comparePrefix(const char *text) const {
    // Gives 0 when this string begins with text. An empty text matches every string.
    return std::strncmp(c_str(), text, std::strlen(text));
}

int BtStr::compareNoCaseN(const char *text, int n) const {
    if (n <= 0) return 0;
    const char *own = c_str();
    // Empty texts are settled before the loop, so each round starts at a position where neither
    // text has ended.
    if (own[0] == '\0') return text[0] != '\0' ? -1 : 0;
    if (text[0] == '\0') return 1;
    for (int i = 0;; ++i) {
        const signed char a = upperSigned(own[i]);
        const signed char b = upperSigned(text[i]);
        if (a > b) return 1;
        if (a < b) return -1;
        // The limit is tested before the next characters are looked at. "ab" against "ABC" gives 0
        // for n of 2, but -1 for n of 3, where the end of "ab" is seen.
        if (i + 1 == n) return 0;
        if (own[i + 1] == '\0') return text[i + 1] != '\0' ? -1 : 0;
        if (text[i + 1] == '\0') return 1;
    }
}

int BtStr::comparePrefixNoCase(const char *text) const {
    return compareNoCaseN(text, static_cast<int>(std::strlen(text)));
}

int BtStr::compareNoCase(const char *text) const {
    const int ownLength = static_cast<int>(length());
    const int textLength = static_cast<int>(std::strlen(text));
    // The longer length is the limit so that a text ending early counts as a difference. With the
    // shorter one "ab" and "abc" would compare equal.
    return compareNoCaseN(text, ownLength > textLength ? ownLength : textLength);
}

int BtStr::collate(const char *text) const {
    // strcoll follows the process locale, which the first btFixLocale call may switch, so that
    // call has to come first.
    btFixLocale();
    return std::strcoll(c_str(), text);
}

// ---- Tokens and lines ----------------------------------------------------------------------

bool BtStr::findToken(const char *delims, const char **outStart, const char **outCursor) const {
    // Both results point into this string's own characters, so they must be used before the string
    // is changed.
    const char *cursor = c_str();
    *outStart = nullptr;
    while (isDelimiter(*cursor, delims))
        ++cursor;
    if (*cursor == '\0') {
        *outCursor = cursor;
        return false;
    }
    *outStart = cursor;
    // isDelimiter is false for the terminator, so the end of the text needs its own test to finish
    // the last token.
    while (*cursor != '\0' && !isDelimiter(*cursor, delims))
        ++cursor;
    *outCursor = cursor;
    return true;
}

BtStr BtStr::firstToken(const char *delims) const {
    if (isNull()) return BtStr();
    const char *tokenStart;
    const char *cursor;
    if (!findToken(delims, &tokenStart, &cursor)) return BtStr();
    // A found token has at least one character, so count is above 0 and mid does not fall into its
    // whole-string case.
    return mid(static_cast<int>(tokenStart - c_str()), static_cast<int>(cursor - tokenStart));
}

BtStr BtStr::takeLine() {
    BtStr line;
    if (isNull()) return line;
    const char *text = c_str();
    const char *feed = std::strchr(text, '\n');
    if (feed == nullptr) {  // the last line: hand the buffer over as it is
        line.buf = buf;
        line.start = start;
        // The buffer now belongs to line. Clearing both fields keeps two strings from holding it
        // at once.
        buf = nullptr;
        start = 0;
        return line;
    }
    const int pos = static_cast<int>(feed - text);
    // left is called while start still marks the front of the line, so it has to run before start
    // moves on.
    line = pos > 0 ? left(pos) : BtStr("");
    // The rest is right(length() - pos - 1) of this string: the same buffer, start moved past
    // the line feed, or a fresh "" when the line feed was the last character.
    if (static_cast<std::uint64_t>(pos) + 1 == length())
        *this = BtStr("");
    else
        start += static_cast<std::uint64_t>(pos) + 1;
    return line;
}

BtStr BtStr::takeToken(const char *delims) {
    if (isNull()) return BtStr();
    const char *tokenStart;
    const char *cursor;
    if (!findToken(delims, &tokenStart, &cursor)) {
        // Only delimiters were left. Making the string null ends a loop over the tokens, as the
        // next call returns at its first test.
        makeNull();
        return BtStr();
    }
    const char *text = c_str();
    // The token is extracted before the erase below, which changes the text that tokenStart and
    // cursor point into.
    BtStr token = mid(static_cast<int>(tokenStart - text), static_cast<int>(cursor - tokenStart));
    // Counts leading delimiters as well as the token. With "," as delimiter, ",a,,b" gives "a" and
    // consumed is 2; erasing one more character, the delimiter behind the token, leaves ",b".
    const std::uint64_t consumed = static_cast<std::uint64_t>(cursor - text);
    if (consumed == length())
        makeNull();
    else
        erase(0, static_cast<int>(consumed) + 1);
    return token;
}
