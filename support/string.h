// BtStr, the library's reference-counted copy-on-write string, and its records: the whole
// public interface.
#ifndef TRILAX_SUPPORT_STRING_H
#define TRILAX_SUPPORT_STRING_H

#include <cstdint>
#include <iosfwd>

#include "support/arrays.h"

// A BtStr is a view into a shared buffer: it starts at `start` in the buffer's text and runs to
// the buffer's terminator. Copies and assignments between strings share the buffer and change
// one count; a string copies the buffer (detaches) only before it changes text that others
// hold. A null string (no buffer) is not the empty string (a buffer holding "").
//
// Unless a declaration says it accepts one, no operation may be applied to a null string: test
// isNull() first. Positions count from the string's first character and are not checked; each
// declaration states the limits its caller respects. Strings sharing a buffer must be used by
// one thread at a time. When memory runs out, std::bad_alloc leaves the operation; nothing is
// written. A C text from c_str() stays valid only until any holder of the buffer changes.
//
// The string's characters should hold no NUL. One stored all the same (the constructor from a
// text and a count, setChar, insertRange) still counts in length(), but everything that reads
// the C text (printing, searching, comparing, detaching, a reallocating resize) stops there.

// ---- Records -------------------------------------------------------------------------------

// The shared buffer behind one or more strings. The char array holds `size` rounded up to a
// multiple of 4 bytes (4 for "", 8 for 4 to 7 characters), from new[]; the record itself comes
// from plain new. Bytes before a holder's start may be left over from earlier drops; resizes
// keep them, until the array is replaced or a drop moves the rest of a private text to the
// front.
struct BtStrBuf {
    char *text = nullptr;    // the characters; the terminator is at text[size - 1]
    std::uint64_t size = 0;  // bytes in use, the terminator included
    int refs = 0;            // strings holding this buffer; 0 for a fresh record

    // A copy of the C text `s`: size = strlen(s) + 1, refs = 0.
    explicit BtStrBuf(const char *s);
    // `n` characters (n >= 0) copied from `s`, stopping at a NUL in s; the positions from there
    // up to n are NULs. size = n + 1 all the same.
    BtStrBuf(const char *s, int n);
    // A copy of `other`'s text read as a C text from its first byte; refs = 0.
    BtStrBuf(const BtStrBuf &other);
    BtStrBuf &operator=(const BtStrBuf &) = delete;
    // Frees the char array, if any.
    ~BtStrBuf();

    // Fills text and size from the C text `s` as the constructor does, without freeing the old
    // array: for a record that has none.
    void setText(const char *s);
    // Replaces the char array by a copy of the C text `s`, which may point into the old array;
    // refs unchanged. Returns this buffer.
    BtStrBuf &assign(const char *s);
    // Frees the char array: text null, size 0; refs unchanged.
    void clear();

    // Sets size to `newSize` (>= 1). The array is reallocated only when newSize rounded up to 4
    // differs from the old size rounded up to 4; it keeps the old text, leftovers before any
    // start included, and is cut with a terminator when it shrank below it. When the array
    // stays, no byte is written. A grown buffer's byte at newSize - 1 is the caller's to write.
    void resize(std::uint64_t newSize);
    // resize(size + n); writes no terminator.
    void grow(int n);
    // resize(size + n), then a terminator at the new size - 1.
    void extend(int n);
    // resize(n + 1), then a terminator at index n.
    void setTextLength(int n);

    std::uint64_t length() const { return size - 1; }
    void addRef() { ++refs; }
    // Never frees; the holder that takes refs to 0 deletes the record.
    void dropRef() { --refs; }
};

class BtStr;

// A position in a string, passed by value. Only `index` is read by the operations that take
// one; `owner` is filled in by those that return one.
struct BtStrIterator {
    BtStr *owner;
    int index;
};

// Bytes handed to insertRange, copied raw (a NUL among them ends the C text there).
struct CharRange {
    const char *chars;
    std::uint64_t count;
};

// ---- BtStr ---------------------------------------------------------------------------------

class BtStr {
  public:
    BtStrBuf *buf = nullptr;  // null for the null string
    std::uint64_t start = 0;  // index in buf->text of the first character

    // ---- Core: buffers, sharing, copy-on-write, streams ----

    // The null string.
    BtStr() = default;
    // A new buffer holding `s`; a null pointer gives the null string.
    BtStr(const char *s);
    // A new buffer of `n` characters (n >= 0) from `s`, as BtStrBuf(s, n); a null pointer gives
    // the null string.
    BtStr(const char *s, int n);
    // Shares `other`'s buffer and start; a null source gives a null string.
    BtStr(const BtStr &other);
    // Releases the buffer: the last holder frees it.
    ~BtStr();

    // share(other), except that assigning a string to itself changes nothing. Returns this.
    BtStr &operator=(const BtStr &other);
    // Releases this string's buffer and shares `other`'s buffer and start. `other` must not be
    // this very string.
    void share(const BtStr &other);
    // Takes a copy of `s`; a null pointer makes the string null. A pointer into this string's
    // own text that runs to its terminator (c_str() + k) only moves start: nothing is copied or
    // allocated, whatever other holders there are. Any other text is copied before the old
    // buffer is released, so it may lie in that buffer. Returns this.
    BtStr &operator=(const char *s);
    // Releases the buffer; the string is null afterwards. Accepts a null string.
    void makeNull();
    // True for the null string. Accepts a null string.
    bool isNull() const { return buf == nullptr; }

    // The number of characters, up to the buffer's terminator.
    std::uint64_t length() const { return buf->size - start - 1; }
    // length() + 1.
    int byteCount() const { return static_cast<int>(length() + 1); }
    // The characters and their terminator, valid until a holder of the buffer changes.
    const char *c_str() const { return buf->text + start; }
    // A new[]'d copy of the text and terminator, exactly length() + 1 bytes; free with delete[].
    char *dupText() const;
    // True when 0 <= i < length().
    bool isValidIndex(int i) const;
    // Gives a shared string a private buffer holding exactly its characters (start 0); the
    // other holders keep the old one. A private buffer is left alone. When the copy cannot be
    // allocated, the string stays as it was.
    void detach();

    // Writes the text with the stream's formatted insertion of a C text (width and fill apply,
    // the width is reset). A null string writes nothing and sets badbit. Accepts a null string.
    void print(std::ostream &out) const;
    // Reads at most max - 1 characters (max >= 1) up to, not including, `delim` or the end of
    // input, and assigns them as a new buffer: "" when none were read. The delimiter stays in
    // the stream; failbit is set when nothing was read, eofbit at the end of input. Accepts a
    // null string. Returns this.
    BtStr &readUntil(std::istream &in, int max, char delim);
    // Assigns the printf-style formatting of `fmt`, cut to its first 1023 characters. Accepts a
    // null string. Returns this.
    BtStr &format(const char *fmt, ...) __attribute__((format(printf, 2, 3)));

    // ---- Editing in place ----
    //
    // A change detaches a shared buffer first, except where a declaration says otherwise, so
    // other holders never see it. The C texts and ranges passed in must not point into this
    // string's own buffer. Whitespace and letter case are those of the C library's classes in
    // the current locale, each character taken as a signed char.

    // Lower-case letters become upper case (code - 32); other characters stay. Returns this.
    BtStr &toUpper();
    // Upper-case letters become lower case (code + 32); other characters stay. Returns this.
    BtStr &toLower();
    // Removes `count` characters at `pos` (0 <= pos, pos + count <= length()). At pos 0 no
    // detach happens: a shared string, or one whose new first character lies in the first
    // half of the buffer's text, only moves start; an unshared one otherwise moves its
    // remaining characters to the front of the buffer (start 0) and shrinks it. So a text
    // consumed from the front costs linear time overall. Returns this.
    BtStr &erase(int pos, int count);
    // erase(it.index, 1); returns {this, it.index}.
    BtStrIterator erase(BtStrIterator it);
    // erase(first.index, last.index - first.index); returns {this, first.index}. The owners of
    // the arguments are not consulted.
    BtStrIterator erase(BtStrIterator first, BtStrIterator last);
    // Removes the leading whitespace, as erase at 0 does. With `stopAtLineEnd`, a line feed or
    // carriage return ends the removal and stays. Returns this.
    BtStr &trimLeading(bool stopAtLineEnd);
    // Removes the trailing whitespace; whitespace only gives "" (as erase at 0). Returns this.
    BtStr &trimTrailing();
    // Removes every whitespace character. Returns this.
    BtStr &removeWhitespace();
    // Removes the first occurrence of `pattern`, if any; "" is found at 0 and removes nothing.
    // Detaches even when nothing is found. Returns this.
    BtStr &removeFirst(const char *pattern);
    // Replaces the `count` characters at `pos` (0 <= pos, pos + count <= length()) by `text`.
    // Returns this.
    BtStr &replaceAt(int pos, int count, const char *text);
    // Replaces the first occurrence of `pattern`, if any, by `text`; "" is found at 0, so the
    // text goes in front. Detaches even when nothing is found. Returns this.
    BtStr &replaceFirst(const char *pattern, const char *text);
    // Puts `count` copies of `ch` in front; a count of 0 or below changes nothing and does not
    // detach. Returns this.
    BtStr &padLeft(int count, char ch);
    // appendFill(count, ch); a count of 0 or below changes nothing and does not detach.
    // Returns this.
    BtStr &padRight(int count, char ch);
    // Appends `count` (>= 0) copies of `ch`; detaches even for 0.
    void appendFill(int count, char ch);
    // Pads with spaces, or cuts, to `n` (>= 0) characters; n == length() changes nothing and
    // does not detach. Returns this.
    BtStr &setLength(int n);
    // Cuts the buffer's text to start + n characters (n <= length()) without detaching, so
    // every holder of the buffer sees the cut: for callers that have detached already.
    void truncateInPlace(int n);
    // The character at `pos` (0 <= pos < length()) becomes `ch`. Returns this.
    BtStr &setChar(int pos, char ch);
    // Inserts the range's bytes before the character at `pos` (0 <= pos <= length(); pos ==
    // length() appends). Returns this.
    BtStr &insertRange(int pos, CharRange range);

    // ---- Search, substrings and tokens ----
    //
    // Out-positions are written only on success and may be null.

    // True when the C text `pattern` occurs; *outPos gets the first occurrence.
    bool find(const char *pattern, int *outPos) const;
    // True when `ch` occurs; *outPos gets the first occurrence. '\0' finds the terminator:
    // true with position length().
    bool findChar(char ch, int *outPos) const;
    // True when `ch` occurs at least n times (n counted from 1); *outPos gets the n-th. An n of
    // 0 or below finds nothing.
    bool findNth(char ch, int n, int *outPos) const;
    // True when `ch` occurs; *outPos gets the last occurrence.
    bool findLast(char ch, int *outPos) const;
    // The last occurrence of `ch`, or 2147483647 when there is none.
    int lastIndexOf(char ch) const;
    // How many characters equal `ch`; 0 for "".
    int count(char ch) const;

    // Substrings are new strings; the source is left unchanged.

    // The first n (>= 0) characters, padded with spaces to n when the string is shorter. Shares
    // the buffer when n == length(), otherwise has its own.
    BtStr left(int n) const;
    // The last n (n <= length()) characters, sharing the buffer. n <= 0 gives "" in a buffer of
    // its own, also for a null string.
    BtStr right(int n) const;
    // right(length() - n) for n >= 0: everything after the first n characters, sharing; "" when
    // n >= length().
    BtStr dropLeft(int n) const;
    // left(length() - n) for n <= length(): all but the last n characters.
    BtStr dropRight(int n) const;
    // The `count` characters from `pos` (>= 0), padded with spaces where the string ends
    // earlier. count <= 0 gives a copy of the whole string (sharing; pos unused), and a null
    // string for a null source.
    BtStr mid(int pos, int count) const;
    // A copy without the `count` characters at `pos` (0 <= pos, 0 <= count,
    // pos + count <= length()); for pos 0 it shares the buffer.
    BtStr withoutRange(int pos, int count) const;

    // Comparison with a non-null C text. strcmp of the two C texts: negative, 0 or positive.
    int compare(const char *text) const;
    // strncmp over at most n (>= 0) characters.
    int compareN(const char *text, int n) const;
    // 0 exactly when the string begins with `text`; otherwise the sign of strncmp over its
    // length.
    int comparePrefix(const char *text) const;
    // Case-insensitive comparison of at most n characters: -1, 0 or 1. n <= 0 gives 0. Bytes
    // from 0x80 on order before every ASCII character; a text that ends first orders first.
    int compareNoCaseN(const char *text, int n) const;
    // compareNoCaseN over the length of `text`: 0 when the string begins with it, case ignored.
    int comparePrefixNoCase(const char *text) const;
    // compareNoCaseN over the longer of the two lengths: the whole texts, case ignored.
    int compareNoCase(const char *text) const;
    // strcoll of the two C texts, after btFixLocale() (which may write its note about "LANG"
    // to stderr and switch the process to the POSIX locale, once per process).
    int collate(const char *text) const;

    // Tokens are runs of characters not in `delims` (whose characters are the delimiters; the
    // terminator never is one).

    // Finds the first token. *outStart gets its first character, or null when there is none;
    // *outCursor the first delimiter after it, or the terminator. Both point into the buffer
    // and stay valid until a holder changes it. True when there is a token.
    bool findToken(const char *delims, const char **outStart, const char **outCursor) const;
    // The first token as a new string, or a null string when there is none or the source is
    // null. Shares the buffer when the token runs to the end.
    BtStr firstToken(const char *delims) const;
    // Removes the first line and its line feed from this string and returns the line (a
    // carriage return before the line feed stays in it). A string without a line feed is
    // returned whole and this string becomes null; a null string gives a null string.
    BtStr takeLine();
    // Removes leading delimiters, the first token and the one delimiter after it from this
    // string and returns the token. When the token ran to the end, or there was none, this
    // string becomes null; a null result means no token. Accepts a null string.
    BtStr takeToken(const char *delims);

    // ---- Conversions and comparison ----
    //
    // The conversions succeed only when the whole text is consumed (leading whitespace and a
    // sign are accepted, trailing characters are not). The numeric ones write `out` also when
    // they fail: 0 when nothing converted, else the value of the leading number.

    // strtod; with allowNonFinite false an infinity or NaN (also from overflow) fails.
    bool toDouble(double &out, bool allowNonFinite = false) const;
    // toDouble narrowed to float; a finite double beyond the float range gives infinity and
    // succeeds.
    bool toFloat(float &out, bool allowNonFinite = false) const;
    // strtol in base 10; beyond the 64-bit range gives the nearest limit and succeeds.
    bool toLong(long &out) const;
    // strtol in base 16 (optional 0x or 0X), keeping the low 32 bits.
    bool hexToInt(int &out) const;
    // toLong, keeping the low 32 bits.
    bool toInt(int &out) const;
    // "1", "TRUE", "ON", "YES" give true, "0", "FALSE", "OFF", "NO" give false (words in any
    // letter case, no whitespace). False, with `out` unchanged, for anything else.
    bool toBool(bool &out) const;

    // True when this string ends with `suffix` (both non-null); "" always matches.
    bool endsWith(const BtStr &suffix) const;
    // The at most `count` characters from `pos` (0 <= pos <= length(), count >= 0): "" in a
    // buffer of its own when none are left. A negative count or a pos beyond the end gives a
    // copy of the whole string.
    BtStr clampedMid(int pos, int count) const;
    // Aborts the process, writing nothing, unless the first NUL at c_str() is the terminator.
    // Accepts a null string (nothing is tested).
    void verifyTerminator() const;

    // ---- Insertion, concatenation and input ----

    // Inserts the first `count` characters of `text` before `pos` (0 <= pos <= length()); the
    // count must not reach past text's terminator. `text` may point into this string's own
    // characters. Returns this.
    BtStr &insert(int pos, const char *text, std::uint64_t count);
    // insert(pos, text, strlen(text)).
    BtStr &insert(int pos, const char *text);
    // insert(length(), text); appending the string's own c_str() doubles it.
    BtStr &append(const char *text);
    // Inserts `c` before it.index; returns {this, it.index}, the inserted character.
    BtStrIterator insert(BtStrIterator it, char c);
    // Replaces every occurrence of `pattern` by `text`, left to right, never searching inserted
    // text again. Detaches even when nothing is found; an empty pattern changes nothing beyond
    // that detach. Returns this.
    BtStr &replaceAll(const char *pattern, const char *text);
    // Appends `text` left-aligned in exactly `width` (>= 0) characters: padded with spaces or
    // cut. Returns this.
    BtStr &appendField(const char *text, int width);
    // Appends the printf-style formatting of `fmt`, cut to its first 1023 characters. Returns
    // this.
    BtStr &appendFormat(const char *fmt, ...) __attribute__((format(printf, 2, 3)));

    // Skips whitespace, then reads one word of any length. At the end of input the string
    // becomes "" with eofbit and failbit set; a stream that has failed leaves the string as it
    // was. A word that ends at the end of input clears the stream's flags. Accepts a null
    // string. Returns this.
    BtStr &readWord(std::istream &in);
    // Reads one line of any length without its line feed. A carriage return that ends the line
    // (before the line feed or the end of input) is dropped; one anywhere else stays. At the
    // end of input the string becomes null (eofbit and failbit stay set); a last line without
    // a line feed clears the stream's flags. Accepts a null string. Returns this.
    BtStr &readLine(std::istream &in);

    // ---- Indentation removal ----

    // Removes the indentation that all non-empty lines share, one run of one whitespace
    // character per pass, and joins the lines with line feeds; empty lines before the first
    // non-empty one are dropped. A null string becomes "". Returns this.
    BtStr &dedent();
};

// ---- Comparison operators ------------------------------------------------------------------

// == and != accept null strings and null pointers: null equals only null, so a null string
// differs from "". The ordering operators compare by strcmp (bytes as unsigned) and need
// non-null operands on both sides.

bool operator==(const BtStr &a, const char *b);
bool operator!=(const BtStr &a, const char *b);
bool operator<(const BtStr &a, const char *b);
bool operator<=(const BtStr &a, const char *b);
bool operator>(const BtStr &a, const char *b);
bool operator>=(const BtStr &a, const char *b);

bool operator==(const BtStr &a, const BtStr &b);
bool operator!=(const BtStr &a, const BtStr &b);
bool operator<(const BtStr &a, const BtStr &b);
bool operator<=(const BtStr &a, const BtStr &b);
bool operator>(const BtStr &a, const BtStr &b);
bool operator>=(const BtStr &a, const BtStr &b);

bool operator==(const char *a, const BtStr &b);
bool operator!=(const char *a, const BtStr &b);
bool operator<(const char *a, const BtStr &b);
bool operator<=(const char *a, const BtStr &b);
bool operator>(const char *a, const BtStr &b);
bool operator>=(const char *a, const BtStr &b);

// ---- Concatenation and stream input --------------------------------------------------------

// A new string of its own holding a followed by b; the operands (non-null) are unchanged.
BtStr operator+(const BtStr &a, const char *b);
BtStr operator+(const BtStr &a, const BtStr &b);
BtStr operator+(const char *a, const BtStr &b);

// s.readWord(in); returns in.
std::istream &operator>>(std::istream &in, BtStr &s);

// ---- Arrays of strings ---------------------------------------------------------------------

// In a BtArray<BtStr> every element holds one reference: new elements start as null strings,
// elements leaving the block are released in index order, and copies share.
template <> struct BtArrayElements<BtStr> {
    static void release(BtStr *items, int n);
    static void prepare(BtStr *items, int n);
    static void copy(BtStr *target, const BtStr *source, int n);
};

#endif  // TRILAX_SUPPORT_STRING_H
