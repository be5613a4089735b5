// BtStr core: buffers and their sizing, sharing, copy-on-write, release and streams.
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <istream>
#include <memory>
#include <ostream>

#include "support/string.h"
#include "support/system.h"

namespace {

// The char array of a buffer holds its size rounded up to a multiple of 4, nothing more.
std::uint64_t allocationFor(std::uint64_t size) {
    return (size + 3) & ~static_cast<std::uint64_t>(3);
}

// A new char array for a text of `length` characters holding the first `length` characters of
// `s` (NULs after a NUL in s) and a terminator.
char *newText(const char *s, std::uint64_t length) {
    char *text = new char[allocationFor(length + 1)];
    btStrCopyN(text, allocationFor(length + 1), s, length);
    text[length] = '\0';
    return text;
}

// Compares addresses that may belong to different objects.
bool isWithin(const char *p, const char *first, const char *end) {
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    return reinterpret_cast<std::uintptr_t>(first) <= at &&
           at < reinterpret_cast<std::uintptr_t>(end);
}

}  // namespace

// ---- BtStrBuf ------------------------------------------------------------------------------

BtStrBuf::BtStrBuf(const char *s) {
    setText(s);
}

BtStrBuf::BtStrBuf(const char *s, int n) {
    text = newText(s, static_cast<std::uint64_t>(n));
    size = static_cast<std::uint64_t>(n) + 1;
}

BtStrBuf::BtStrBuf(const BtStrBuf &other) {
    setText(other.text);
}

BtStrBuf::~BtStrBuf() {
    delete[] text;
}

void BtStrBuf::setText(const char *s) {
    const std::uint64_t length = std::strlen(s);
    text = newText(s, length);
    size = length + 1;
}

BtStrBuf &BtStrBuf::assign(const char *s) {
    char *old = text;
    setText(s);  // reads s before the old array goes: s may lie in it
    delete[] old;
    return *this;
}

void BtStrBuf::clear() {
    delete[] text;
    text = nullptr;
    size = 0;
}

void BtStrBuf::resize(std::uint64_t newSize) {
    if (allocationFor(newSize) == allocationFor(size)) {
        size = newSize;
        return;
    }
    // The whole old text from byte 0, leftovers before any holder's start included.
    const std::uint64_t oldLength = std::strlen(text);
    char *fresh = new char[allocationFor(newSize)];
    btStrCopyN(fresh, allocationFor(newSize), text, newSize - 1);
    fresh[newSize - 1 < oldLength ? newSize - 1 : oldLength] = '\0';
    delete[] text;
    text = fresh;
    size = newSize;
}

void BtStrBuf::grow(int n) {
    resize(size + static_cast<std::uint64_t>(n));
}

void BtStrBuf::extend(int n) {
    resize(size + static_cast<std::uint64_t>(n));
    text[size - 1] = '\0';
}

void BtStrBuf::setTextLength(int n) {
    resize(static_cast<std::uint64_t>(n) + 1);
    text[n] = '\0';
}

// ---- BtStr: construction, sharing and release ----------------------------------------------

BtStr::BtStr(const char *s) {
    if (s == nullptr) return;
    buf = new BtStrBuf(s);
    buf->refs = 1;
}

BtStr::BtStr(const char *s, int n) {
    if (s == nullptr) return;
    buf = new BtStrBuf(s, n);
    buf->refs = 1;
}

BtStr::BtStr(const BtStr &other) : buf(other.buf), start(other.start) {
    if (buf != nullptr) buf->addRef();
}

BtStr::~BtStr() {
    makeNull();
}

BtStr &BtStr::operator=(const BtStr &other) {
    if (&other != this) share(other);
    return *this;
}

void BtStr::share(const BtStr &other) {
    // Count the new reference before releasing the old one, so that a buffer both strings
    // hold is never freed in between.
    BtStrBuf *taken = other.buf;
    const std::uint64_t takenStart = other.start;
    if (taken != nullptr) taken->addRef();
    makeNull();
    buf = taken;
    start = takenStart;
}

BtStr &BtStr::operator=(const char *s) {
    if (s == nullptr) {
        makeNull();
        return *this;
    }
    if (buf != nullptr && isWithin(s, buf->text, buf->text + buf->size)) {
        const std::uint64_t offset = static_cast<std::uint64_t>(s - buf->text);
        if (std::strlen(s) == buf->size - 1 - offset) {  // a tail of our own text
            start = offset;
            return *this;
        }
    }
    BtStrBuf *fresh = new BtStrBuf(s);  // s may lie in the old buffer: copy first
    fresh->refs = 1;
    makeNull();
    buf = fresh;
    return *this;
}

void BtStr::makeNull() {
    if (buf != nullptr) {
        buf->dropRef();
        if (buf->refs == 0) delete buf;
    }
    buf = nullptr;
    start = 0;
}

// ---- BtStr: queries and copy-on-write ------------------------------------------------------

char *BtStr::dupText() const {
    const std::uint64_t bytes = length() + 1;
    char *copy = new char[bytes];
    btStrCopy(copy, bytes, c_str());
    return copy;
}

bool BtStr::isValidIndex(int i) const {
    return 0 <= i && i < static_cast<int>(length());
}

void BtStr::detach() {
    if (buf->refs <= 1) return;
    BtStrBuf *fresh = new BtStrBuf(c_str());
    fresh->refs = 1;
    buf->dropRef();  // others still hold it
    buf = fresh;
    start = 0;
}

// ---- BtStr: streams and formatting ---------------------------------------------------------

void BtStr::print(std::ostream &out) const {
    if (buf == nullptr || buf->text == nullptr) {
        out.setstate(std::ios::badbit);
        return;
    }
    out << c_str();
}

BtStr &BtStr::readUntil(std::istream &in, int max, char delim) {
    std::unique_ptr<char[]> scratch(new char[static_cast<std::size_t>(max) + 1]);
    scratch[0] = '\0';
    in.get(scratch.get(), max, delim);
    return *this = scratch.get();
}

BtStr &BtStr::format(const char *fmt, ...) {
    constexpr std::uint64_t scratchSize = 1024;
    std::unique_ptr<char[]> scratch(new char[scratchSize]);
    scratch[0] = '\0';  // stays empty if the formatter fails outright
    va_list arguments;
    va_start(arguments, fmt);
    btVFormat(scratch.get(), scratchSize, fmt, arguments);
    va_end(arguments);
    return *this = scratch.get();
}
