// BtStr: insertion, appending, replacing throughout, concatenation and stream input.
#include <cstdarg>
#include <cstring>
#include <functional>
#include <istream>

#include "support/char_class_internal.h"
#include "support/string.h"
#include "support/system.h"

namespace {

// Words and lines are gathered this many characters at a time, plus a terminator.
constexpr int scratchSize = 256;
constexpr int formatScratchSize = 1024;

}  // namespace

// ---- Insertion -----------------------------------------------------------------------------

BtStr &BtStr::insert(int pos, const char *text, std::uint64_t count) {
    const char *own = c_str();
    const std::less_equal<const char *> notAfter;
    if (notAfter(own, text) && notAfter(text, own + length())) {
        // The insertion may move or free this very buffer: insert a copy instead.
        const BtStr copy(text, static_cast<int>(count));
        return insert(pos, copy.c_str());
    }
    return insertRange(pos, CharRange{text, count});
}

BtStr &BtStr::insert(int pos, const char *text) {
    return insert(pos, text, std::strlen(text));
}

BtStr &BtStr::append(const char *text) {
    return insert(static_cast<int>(length()), text, std::strlen(text));
}

BtStrIterator BtStr::insert(BtStrIterator it, char c) {
    insertRange(it.index, CharRange{&c, 1});
    return BtStrIterator{this, it.index};
}

BtStr &BtStr::replaceAll(const char *pattern, const char *text) {
    detach();
    if (*pattern == '\0') return *this;  // every position would match: change nothing
    const int patternLength = static_cast<int>(std::strlen(pattern));
    const int textLength = static_cast<int>(std::strlen(text));
    const char *hit = std::strstr(c_str(), pattern);
    if (patternLength == textLength) {
        while (hit != nullptr) {
            char *place = buf->text + start + (hit - c_str());
            std::memcpy(place, text, static_cast<std::size_t>(textLength));
            hit = std::strstr(place + textLength, pattern);
        }
        return *this;
    }
    while (hit != nullptr) {
        // erase and insert may move the characters: carry the offset, not the pointer.
        const int offset = static_cast<int>(hit - c_str());
        erase(offset, patternLength);
        insert(offset, text);
        hit = std::strstr(c_str() + offset + textLength, pattern);
    }
    return *this;
}

BtStr &BtStr::appendField(const char *text, int width) {
    BtStr field(text);
    field.setLength(width);
    return append(field.c_str());
}

BtStr &BtStr::appendFormat(const char *fmt, ...) {
    char scratch[formatScratchSize];
    va_list arguments;
    va_start(arguments, fmt);
    btVFormat(scratch, sizeof scratch, fmt, arguments);
    va_end(arguments);
    return append(scratch);
}

// ---- Concatenation -------------------------------------------------------------------------

BtStr operator+(const BtStr &a, const char *b) {
    BtStr result(a.c_str());
    result.append(b);
    return result;
}

BtStr operator+(const BtStr &a, const BtStr &b) {
    // The copy shares a's buffer until the append detaches it; b may be a itself.
    BtStr result(a);
    result.append(b.c_str());
    return result;
}

BtStr operator+(const char *a, const BtStr &b) {
    BtStr result(a);
    result.append(b.c_str());
    return result;
}

// ---- Stream input --------------------------------------------------------------------------

BtStr &BtStr::readWord(std::istream &in) {
    in >> std::ws;
    if (in.fail()) return *this;
    *this = "";
    char pending[scratchSize];
    int pendingCount = 0;
    bool tookAny = false;
    for (;;) {
        const int ch = in.get();
        if (ch == std::char_traits<char>::eof() || in.fail()) {
            if (!tookAny) return *this;  // the read's flags stay: eofbit and failbit at the end
            in.clear();
            break;
        }
        if (btIsSpace(static_cast<char>(ch), BtHighBytes::asSigned)) {
            in.putback(static_cast<char>(ch));
            break;
        }
        if (pendingCount == scratchSize - 1) {
            pending[pendingCount] = '\0';
            append(pending);
            pendingCount = 0;
        }
        pending[pendingCount++] = static_cast<char>(ch);
        tookAny = true;
    }
    pending[pendingCount] = '\0';
    return append(pending);
}

std::istream &operator>>(std::istream &in, BtStr &s) {
    s.readWord(in);
    return in;
}

BtStr &BtStr::readLine(std::istream &in) {
    const char newline = in.widen('\n');
    char chunk[scratchSize];
    for (bool first = true;; first = false) {
        in.get(chunk, scratchSize, newline);
        if (in.eof() && in.gcount() == 0) {
            makeNull();
            return *this;
        }
        if (in.fail()) {  // an empty line, or a stream that had failed before the call
            in.clear();
            chunk[0] = '\0';
        }
        // A carriage return is dropped only where the line ends after it. Where a full chunk
        // merely stops on one (or before one), it belongs to the line, so a "\r\n" split
        // between two chunks still ends the line once and yields no extra empty line.
        const int next = in.peek();
        const bool lineEnds = next == newline || next == std::char_traits<char>::eof();
        const std::size_t chunkLength = std::strlen(chunk);
        if (lineEnds && chunkLength > 0 && chunk[chunkLength - 1] == '\r')
            chunk[chunkLength - 1] = '\0';
        if (first)
            *this = chunk;
        else
            append(chunk);
        if (next == newline) {
            in.get();
            return *this;
        }
        if (lineEnds) {  // the end of input
            in.clear();
            return *this;
        }
    }
}
