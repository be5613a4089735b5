// libFuzzer target: random sequences of BtStr operations, applied at once to a few strings
// (and an array of strings) and to a plain model of each (a std::string and a null flag).
//
// After every step the target checks that each string agrees with its model in null state,
// length and text, that its buffer is well formed (the terminator at size - 1, start within
// it), and that every buffer's `refs` equals the number of strings and array elements that
// hold it. Query results are compared with the model's as well. Each step applies one
// operation drawn from a table of named operations, and a failure names the one it followed.
// The model and what each operation makes of it are in fuzz/string_model.h.
//
// Arguments stay within the limits each operation states: positions in range, no NUL among
// the characters, a non-null string where one is required, and C texts that may point into
// this string's own buffer only where an operation accepts that (assignment, insert, append).
// At exit the target prints how many operations it applied.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fuzzer/FuzzedDataProvider.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/string_model.h"
#include "support/arrays.h"
#include "support/string.h"

namespace {

constexpr int slotCount = 6;
constexpr int maxArrayCount = 8;
constexpr std::size_t maxLength = 4096;

std::uint64_t appliedOperations = 0;
const char *currentOperation = "none";  // the name of the operation being applied or checked

struct AppliedCount {
    ~AppliedCount() {
        std::fprintf(stderr, "string_fuzz: %llu operations\n",
                     static_cast<unsigned long long>(appliedOperations));
    }
} appliedCount;

// Characters the texts are made of: letters of both cases, digits, every whitespace
// character, delimiters and two bytes above 127; never a NUL.
const char alphabet[] = "abcxyzABCXYZ019 \t\n\v\f\r,.;-+e#\xc3\xa9";
constexpr int alphabetSize = sizeof alphabet - 1;

[[noreturn]] void fail(const char *what, int slot, const std::string &detail = std::string()) {
    std::fprintf(stderr, "string_fuzz: after %s: %s (slot %d) %s\n", currentOperation, what, slot,
                 detail.c_str());
    std::abort();
}

class Session {
  public:
    // The stream starts at its end, failed, until a step gives it a text.
    explicit Session(FuzzedDataProvider &input) : in(input) {
        stream.setstate(std::ios::eofbit | std::ios::failbit);
    }

    void run() {
        while (in.remaining_bytes() > 0) {
            step();
            ++appliedOperations;
            checkAll();
            // replaceAll and the appends can multiply a length at every step; a string that
            // has grown past this is dropped, so that one input cannot take minutes.
            for (int i = 0; i < slotCount; ++i)
                if (models[i].text.size() > maxLength) {
                    slots[i].makeNull();
                    models[i] = nullModel();
                }
        }
    }

  private:
    FuzzedDataProvider &in;
    BtStr slots[slotCount];
    Model models[slotCount];
    BtDArray<BtStr> array;
    std::vector<Model> arrayModels;
    std::istringstream stream;
    std::string streamRest;
    bool streamFailed = true;
    std::string scratch;  // C texts handed to operations live here

    // ---- Arguments ----

    int slot() { return in.ConsumeIntegralInRange<int>(0, slotCount - 1); }
    char character() { return alphabet[in.ConsumeIntegralInRange<int>(0, alphabetSize - 1)]; }

    std::string text(int longest = 12) {
        const int n = in.ConsumeIntegralInRange<int>(0, longest);
        std::string t;
        for (int i = 0; i < n && in.remaining_bytes() > 0; ++i)
            t += character();
        return t;
    }

    // A pattern that often occurs in `m`: a piece of its text, or a fresh text.
    std::string pattern(const Model &m) {
        if (!m.null && !m.text.empty() && in.ConsumeBool()) {
            const std::size_t from = in.ConsumeIntegralInRange<std::size_t>(0, m.text.size() - 1);
            const std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, 3);
            return m.text.substr(from, n);
        }
        return text(3);
    }

    int position(const Model &m) {
        return in.ConsumeIntegralInRange<int>(0, static_cast<int>(m.text.size()));
    }

    // Puts an operation's result and its model into a slot drawn next, the source's own
    // included.
    void putInAnySlot(const BtStr &value, const Model &model) {
        const int target = slot();
        slots[target] = value;
        models[target] = model;
    }

    // ---- Checks ----

    void checkString(const BtStr &s, const Model &m, int where) {
        if (s.isNull() != m.null) fail("null state differs", where);
        if (m.null) {
            if (s.start != 0) fail("a null string with a start", where);
            return;
        }
        const BtStrBuf &b = *s.buf;
        if (b.text == nullptr || b.size == 0 || b.refs < 1) fail("a broken buffer", where);
        if (b.text[b.size - 1] != '\0') fail("no terminator at size - 1", where);
        if (s.start > b.size - 1) fail("start beyond the terminator", where);
        if (s.length() != m.text.size())
            fail("length differs", where, std::to_string(s.length()) + " for \"" + m.text + "\"");
        if (std::strlen(s.c_str()) != m.text.size() ||
            std::memcmp(s.c_str(), m.text.data(), m.text.size()) != 0)
            fail("text differs", where,
                 "\"" + std::string(s.c_str()) + "\" for \"" + m.text + "\"");
    }

    void checkAll() {
        std::map<const BtStrBuf *, int> holders;
        for (int i = 0; i < slotCount; ++i) {
            checkString(slots[i], models[i], i);
            if (!slots[i].isNull()) ++holders[slots[i].buf];
        }
        if (array.count != static_cast<int>(arrayModels.size())) fail("array count differs", -1);
        for (int i = 0; i < array.count; ++i) {
            checkString(array[i], arrayModels[static_cast<std::size_t>(i)], 100 + i);
            if (!array[i].isNull()) ++holders[array[i].buf];
        }
        for (const auto &held : holders)
            if (held.first->refs != held.second)
                fail("refs differs from the number of holders", -1,
                     std::to_string(held.first->refs) + " for " + std::to_string(held.second));
    }

    void expect(bool same, const char *what, int where) {
        if (!same) fail(what, where);
    }

    // ---- One step ----

    struct Operation {
        const char *name;
        void (Session::*apply)(int a, BtStr &s, Model &m);
    };
    static const Operation operations[];
    static const std::size_t operationCount;

    // Applies one operation, drawn from the table after the class, to a string and its model.
    void step() {
        const int a = slot();
        const Operation &operation =
            operations[in.ConsumeIntegralInRange<std::size_t>(0, operationCount - 1)];
        currentOperation = operation.name;
        (this->*operation.apply)(a, slots[a], models[a]);
    }

    // ---- The operations, on string `a` (`s`) and its model `m` ----

    // Construction, sharing and assignment.

    void construct(int, BtStr &s, Model &m) {
        scratch = text(20);
        s = BtStr(scratch.c_str());
        m = textModel(scratch);
    }

    void constructN(int, BtStr &s, Model &m) {
        scratch = text(20);
        const int n = in.ConsumeIntegralInRange<int>(0, static_cast<int>(scratch.size()));
        s = BtStr(scratch.c_str(), n);
        m = textModel(scratch.substr(0, static_cast<std::size_t>(n)));
    }

    void assign(int, BtStr &s, Model &m) {
        const int b = slot();
        s = slots[b];
        m = models[b];
    }

    void share(int a, BtStr &s, Model &m) {
        const int b = slot();
        if (b == a) return;
        s.share(slots[b]);
        m = models[b];
    }

    void copyConstruct(int, BtStr &s, Model &m) {
        const int b = slot();
        BtStr copy(slots[b]);
        s = copy;
        m = models[b];
    }

    void assignCText(int, BtStr &s, Model &m) {
        if (in.ConsumeBool()) {
            s = static_cast<const char *>(nullptr);
            m = nullModel();
        } else {
            scratch = text(20);
            s = scratch.c_str();
            m = textModel(scratch);
        }
    }

    // A tail of some string's text, possibly of this very buffer.
    void assignTail(int, BtStr &s, Model &m) {
        const int b = slot();
        if (models[b].null) return;
        const int k = position(models[b]);
        const Model tail = textModel(models[b].text.substr(static_cast<std::size_t>(k)));
        s = slots[b].c_str() + k;
        m = tail;
    }

    void makeNull(int, BtStr &s, Model &m) {
        s.makeNull();
        m = nullModel();
    }

    void detach(int, BtStr &s, Model &m) {
        const bool present = !m.null;
        if (present) s.detach();
    }

    void format(int, BtStr &s, Model &m) {
        scratch = text(6);
        const int width = in.ConsumeIntegralInRange<int>(0, 1500);
        const int number = in.ConsumeIntegral<int>();
        s.format("%*s|%d", width, scratch.c_str(), number);
        std::vector<char> expected(4096);
        std::snprintf(expected.data(), expected.size(), "%*s|%d", width, scratch.c_str(), number);
        m = textModel(std::string(expected.data()).substr(0, 1023));
    }

    void readUntil(int a, BtStr &s, Model &m) {
        scratch = text(20);
        const int max = in.ConsumeIntegralInRange<int>(1, 25);
        const char delim = character();
        std::istringstream source(scratch);
        s.readUntil(source, max, delim);
        std::size_t n = std::min(scratch.size(), static_cast<std::size_t>(max - 1));
        n = std::min(n, scratch.find(delim));
        m = textModel(scratch.substr(0, n));
        expect(static_cast<bool>(source.fail()) == (n == 0), "readUntil failbit", a);
    }

    void dupTextAndIndex(int a, BtStr &s, Model &m) {
        if (m.null) return;
        char *copy = s.dupText();
        expect(m.text == copy, "dupText", a);
        delete[] copy;
        expect(s.byteCount() == static_cast<int>(m.text.size()) + 1, "byteCount", a);
        const int i = in.ConsumeIntegralInRange<int>(-2, static_cast<int>(m.text.size()) + 1);
        expect(s.isValidIndex(i) == (i >= 0 && i < static_cast<int>(m.text.size())), "isValidIndex",
               a);
    }

    void print(int a, BtStr &s, Model &m) {
        const bool present = !m.null;
        std::ostringstream out;
        s.print(out);
        expect(out.str() == (present ? m.text : std::string()), "print", a);
        expect(static_cast<bool>(out.bad()) == !present, "print badbit", a);
    }

    // Editing in place.

    void toUpper(int, BtStr &s, Model &m) {
        if (m.null) return;
        s.toUpper();
        for (char &c : m.text)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }

    void toLower(int, BtStr &s, Model &m) {
        if (m.null) return;
        s.toLower();
        for (char &c : m.text)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }

    void erase(int, BtStr &s, Model &m) {
        if (m.null) return;
        const int pos = position(m);
        const int count = in.ConsumeIntegralInRange<int>(0, static_cast<int>(m.text.size()) - pos);
        s.erase(pos, count);
        modelErase(m, pos, count);
    }

    void eraseAtIterator(int a, BtStr &s, Model &m) {
        const bool present = !m.null;
        if (!present || m.text.empty()) return;
        const int pos = in.ConsumeIntegralInRange<int>(0, static_cast<int>(m.text.size()) - 1);
        const BtStrIterator it = s.erase(BtStrIterator{nullptr, pos});
        expect(it.owner == &s && it.index == pos, "erase(it) result", a);
        modelErase(m, pos, 1);
    }

    void eraseIteratorRange(int a, BtStr &s, Model &m) {
        if (m.null) return;
        const int first = position(m);
        const int last = in.ConsumeIntegralInRange<int>(first, static_cast<int>(m.text.size()));
        const BtStrIterator it =
            s.erase(BtStrIterator{nullptr, first}, BtStrIterator{nullptr, last});
        expect(it.owner == &s && it.index == first, "erase(first, last) result", a);
        modelErase(m, first, last - first);
    }

    void trimLeading(int, BtStr &s, Model &m) {
        if (m.null) return;
        const bool stopAtLineEnd = in.ConsumeBool();
        s.trimLeading(stopAtLineEnd);
        std::size_t k = 0;
        while (k < m.text.size() && isSpace(m.text[k]) &&
               !(stopAtLineEnd && (m.text[k] == '\n' || m.text[k] == '\r')))
            ++k;
        m.text.erase(0, k);
    }

    void trimTrailing(int, BtStr &s, Model &m) {
        if (m.null) return;
        s.trimTrailing();
        while (!m.text.empty() && isSpace(m.text.back()))
            m.text.pop_back();
    }

    void removeWhitespace(int, BtStr &s, Model &m) {
        if (m.null) return;
        s.removeWhitespace();
        m.text.erase(std::remove_if(m.text.begin(), m.text.end(), isSpace), m.text.end());
    }

    void removeFirst(int, BtStr &s, Model &m) {
        if (m.null) return;
        scratch = pattern(m);
        s.removeFirst(scratch.c_str());
        const std::size_t at = m.text.find(scratch);
        if (at != std::string::npos) m.text.erase(at, scratch.size());
    }

    void replaceAt(int, BtStr &s, Model &m) {
        if (m.null) return;
        const int pos = position(m);
        const int count = in.ConsumeIntegralInRange<int>(0, static_cast<int>(m.text.size()) - pos);
        scratch = text(8);
        s.replaceAt(pos, count, scratch.c_str());
        m.text.replace(static_cast<std::size_t>(pos), static_cast<std::size_t>(count), scratch);
    }

    void replaceFirst(int, BtStr &s, Model &m) {
        if (m.null) return;
        scratch = pattern(m);
        const std::string replacement = text(5);
        s.replaceFirst(scratch.c_str(), replacement.c_str());
        const std::size_t at = m.text.find(scratch);
        if (at != std::string::npos) m.text.replace(at, scratch.size(), replacement);
    }

    void padLeft(int, BtStr &s, Model &m) {
        if (m.null) return;
        const int count = in.ConsumeIntegralInRange<int>(-3, 20);
        const char c = character();
        s.padLeft(count, c);
        if (count > 0) m.text.insert(0, static_cast<std::size_t>(count), c);
    }

    void padRightOrAppendFill(int, BtStr &s, Model &m) {
        if (m.null) return;
        const int count = in.ConsumeIntegralInRange<int>(-3, 20);
        const char c = character();
        if (in.ConsumeBool()) {
            s.padRight(count, c);
            if (count > 0) m.text.append(static_cast<std::size_t>(count), c);
        } else if (count >= 0) {
            s.appendFill(count, c);
            m.text.append(static_cast<std::size_t>(count), c);
        }
    }

    void setLength(int, BtStr &s, Model &m) {
        if (m.null) return;
        const int n = in.ConsumeIntegralInRange<int>(0, static_cast<int>(m.text.size()) + 12);
        s.setLength(n);
        modelSetLength(m, n);
    }

    // TruncateInPlace is for a string that has detached already.
    void truncateInPlace(int, BtStr &s, Model &m) {
        if (m.null) return;
        s.detach();
        const int n = position(m);
        s.truncateInPlace(n);
        m.text.resize(static_cast<std::size_t>(n));
    }

    void setChar(int, BtStr &s, Model &m) {
        const bool present = !m.null;
        if (!present || m.text.empty()) return;
        const int pos = in.ConsumeIntegralInRange<int>(0, static_cast<int>(m.text.size()) - 1);
        const char c = character();
        s.setChar(pos, c);
        m.text[static_cast<std::size_t>(pos)] = c;
    }

    void insertRange(int, BtStr &s, Model &m) {
        if (m.null) return;
        const int pos = position(m);
        scratch = text(10);
        s.insertRange(pos, CharRange{scratch.data(), scratch.size()});
        m.text.insert(static_cast<std::size_t>(pos), scratch);
    }

    // Search.

    void find(int a, BtStr &s, Model &m) {
        if (m.null) return;
        scratch = pattern(m);
        int at = -7;
        const bool found = s.find(scratch.c_str(), &at);
        const std::size_t expected = m.text.find(scratch);
        expect(found == (expected != std::string::npos), "find result", a);
        expect(at == (found ? static_cast<int>(expected) : -7), "find position", a);
    }

    void findChar(int a, BtStr &s, Model &m) {
        if (m.null) return;
        const char c = in.ConsumeBool() ? '\0' : character();
        int at = -7;
        const bool found = s.findChar(c, &at);
        const std::size_t expected = c == '\0' ? m.text.size() : m.text.find(c);
        expect(found == (expected != std::string::npos), "findChar result", a);
        expect(at == (found ? static_cast<int>(expected) : -7), "findChar position", a);
    }

    void findNth(int a, BtStr &s, Model &m) {
        if (m.null) return;
        const char c = character();
        const int n = in.ConsumeIntegralInRange<int>(1, 4);
        int at = -7;
        const bool found = s.findNth(c, n, &at);
        int expected = -7;
        for (int i = 0, seen = 0; i < static_cast<int>(m.text.size()); ++i)
            if (m.text[static_cast<std::size_t>(i)] == c && ++seen == n) {
                expected = i;
                break;
            }
        expect(found == (expected != -7) && at == expected, "findNth", a);
    }

    void findLast(int a, BtStr &s, Model &m) {
        if (m.null) return;
        const char c = character();
        int at = -7;
        const bool found = s.findLast(c, &at);
        const std::size_t expected = m.text.rfind(c);
        expect(found == (expected != std::string::npos), "findLast result", a);
        expect(at == (found ? static_cast<int>(expected) : -7), "findLast position", a);
        expect(s.lastIndexOf(c) == (found ? static_cast<int>(expected) : 2147483647), "lastIndexOf",
               a);
        expect(s.count(c) == static_cast<int>(std::count(m.text.begin(), m.text.end(), c)), "count",
               a);
    }

    // Substrings, into any slot (the source's own included).

    void left(int, BtStr &s, Model &m) {
        if (m.null) return;
        const int n = in.ConsumeIntegralInRange<int>(0, static_cast<int>(m.text.size()) + 5);
        Model r = m;
        modelSetLength(r, n);
        putInAnySlot(s.left(n), r);
    }

    void right(int, BtStr &s, Model &m) {
        if (m.null) return;
        const int n = in.ConsumeIntegralInRange<int>(-2, static_cast<int>(m.text.size()));
        const Model r = textModel(n <= 0 ? std::string() : m.text.substr(m.text.size() - n));
        putInAnySlot(s.right(n), r);
    }

    void dropLeft(int, BtStr &s, Model &m) {
        if (m.null) return;
        const int n = in.ConsumeIntegralInRange<int>(0, static_cast<int>(m.text.size()) + 3);
        const Model r = textModel(static_cast<std::size_t>(n) >= m.text.size()
                                      ? std::string()
                                      : m.text.substr(static_cast<std::size_t>(n)));
        putInAnySlot(s.dropLeft(n), r);
    }

    void dropRight(int, BtStr &s, Model &m) {
        if (m.null) return;
        const int n = in.ConsumeIntegralInRange<int>(-3, static_cast<int>(m.text.size()));
        Model r = m;
        modelSetLength(r, static_cast<int>(m.text.size()) - n);
        putInAnySlot(s.dropRight(n), r);
    }

    void mid(int, BtStr &s, Model &m) {
        const bool present = !m.null;
        const int pos = in.ConsumeIntegralInRange<int>(0, static_cast<int>(m.text.size()) + 4);
        const int count = in.ConsumeIntegralInRange<int>(-2, 10);
        if (!present && count > 0) return;
        const Model r = present ? modelMid(m, pos, count) : nullModel();
        putInAnySlot(s.mid(pos, count), r);
    }

    void withoutRange(int, BtStr &s, Model &m) {
        if (m.null) return;
        const int pos = position(m);
        const int count = in.ConsumeIntegralInRange<int>(0, static_cast<int>(m.text.size()) - pos);
        Model r = m;
        modelErase(r, pos, count);
        putInAnySlot(s.withoutRange(pos, count), r);
    }

    void clampedMid(int, BtStr &s, Model &m) {
        if (m.null) return;
        const int pos = position(m);
        const int count = in.ConsumeIntegralInRange<int>(-2, 10);
        Model r = m;
        if (count >= 0)
            r.text = m.text.substr(static_cast<std::size_t>(pos), static_cast<std::size_t>(count));
        putInAnySlot(s.clampedMid(pos, count), r);
    }

    // Comparison.

    void compareWithText(int a, BtStr &s, Model &m) {
        if (m.null) return;
        scratch = pattern(m);
        const auto sign = [](int v) { return (v > 0) - (v < 0); };
        expect(sign(s.compare(scratch.c_str())) ==
                   sign(std::strcmp(m.text.c_str(), scratch.c_str())),
               "compare", a);
        const int n = in.ConsumeIntegralInRange<int>(0, 6);
        expect(sign(s.compareN(scratch.c_str(), n)) ==
                   sign(std::strncmp(m.text.c_str(), scratch.c_str(), static_cast<std::size_t>(n))),
               "compareN", a);
        expect((s.comparePrefix(scratch.c_str()) == 0) == (m.text.rfind(scratch, 0) == 0),
               "comparePrefix", a);
        expect((s == scratch.c_str()) == (m.text == scratch), "operator==", a);
        expect((s < scratch.c_str()) == (m.text < scratch), "operator<", a);
    }

    void compareWithString(int a, BtStr &s, Model &m) {
        const bool present = !m.null;
        const int b = slot();
        const bool equal =
            models[b].null || m.null ? models[b].null == m.null : models[b].text == m.text;
        expect((s == slots[b]) == equal, "operator== of strings", a);
        expect((s != slots[b]) != equal, "operator!= of strings", a);
        if (present && !models[b].null) {
            expect(s.endsWith(slots[b]) ==
                       (m.text.size() >= models[b].text.size() &&
                        m.text.compare(m.text.size() - models[b].text.size(), models[b].text.size(),
                                       models[b].text) == 0),
                   "endsWith", a);
        }
        s.verifyTerminator();
    }

    // Tokens and lines.

    void findToken(int a, BtStr &s, Model &m) {
        if (m.null) return;
        scratch = text(3);
        const char *tokenStart = reinterpret_cast<const char *>(1);
        const char *cursor = nullptr;
        const bool found = s.findToken(scratch.c_str(), &tokenStart, &cursor);
        std::size_t pos = 0, length = 0;
        const bool expected = modelToken(m.text, scratch, pos, length);
        expect(found == expected, "findToken result", a);
        if (found) {
            expect(tokenStart == s.c_str() + pos, "findToken start", a);
            expect(cursor == s.c_str() + pos + length, "findToken cursor", a);
        } else {
            expect(tokenStart == nullptr, "findToken start without a token", a);
        }
    }

    void firstToken(int, BtStr &s, Model &m) {
        const bool present = !m.null;
        scratch = text(3);
        std::size_t pos = 0, length = 0;
        const Model r = present && modelToken(m.text, scratch, pos, length)
                            ? textModel(m.text.substr(pos, length))
                            : nullModel();
        putInAnySlot(s.firstToken(scratch.c_str()), r);
    }

    void takeLine(int, BtStr &s, Model &m) {
        const bool present = !m.null;
        Model line = nullModel();
        if (present) {
            const std::size_t feed = m.text.find('\n');
            if (feed == std::string::npos) {
                line = m;
                m = nullModel();
            } else {
                line = textModel(m.text.substr(0, feed));
                m.text.erase(0, feed + 1);
            }
        }
        BtStr taken = s.takeLine();
        putInAnySlot(taken, line);
    }

    void takeToken(int, BtStr &s, Model &m) {
        const bool present = !m.null;
        scratch = text(3);
        Model token = nullModel();
        if (present) {
            std::size_t pos = 0, length = 0;
            if (!modelToken(m.text, scratch, pos, length)) {
                m = nullModel();
            } else {
                token = textModel(m.text.substr(pos, length));
                if (pos + length == m.text.size())
                    m = nullModel();
                else
                    m.text.erase(0, pos + length + 1);
            }
        }
        BtStr taken = s.takeToken(scratch.c_str());
        putInAnySlot(taken, token);
    }

    // Insertion and concatenation.

    // A C text from elsewhere, or from any string (this one included).
    void insertText(int, BtStr &s, Model &m) {
        if (m.null) return;
        const int pos = position(m);
        const int b = slot();
        if (!models[b].null && in.ConsumeBool()) {
            const int k = position(models[b]);
            const std::uint64_t count =
                in.ConsumeIntegralInRange<std::uint64_t>(0, models[b].text.size() - k);
            const std::string piece = models[b].text.substr(static_cast<std::size_t>(k), count);
            s.insert(pos, slots[b].c_str() + k, count);
            m.text.insert(static_cast<std::size_t>(pos), piece);
        } else {
            scratch = text(10);
            const std::uint64_t count = in.ConsumeIntegralInRange<std::uint64_t>(0, scratch.size());
            s.insert(pos, scratch.c_str(), count);
            m.text.insert(static_cast<std::size_t>(pos), scratch.substr(0, count));
        }
    }

    void appendOrInsertText(int, BtStr &s, Model &m) {
        if (m.null) return;
        const int b = slot();
        if (!models[b].null && in.ConsumeBool()) {
            const int k = position(models[b]);
            const std::string piece = models[b].text.substr(static_cast<std::size_t>(k));
            s.append(slots[b].c_str() + k);
            m.text += piece;
        } else {
            scratch = text(10);
            const int pos = position(m);
            s.insert(pos, scratch.c_str());
            m.text.insert(static_cast<std::size_t>(pos), scratch);
        }
    }

    void insertAtIterator(int a, BtStr &s, Model &m) {
        if (m.null) return;
        const int pos = position(m);
        const char c = character();
        const BtStrIterator it = s.insert(BtStrIterator{nullptr, pos}, c);
        expect(it.owner == &s && it.index == pos, "insert(it) result", a);
        m.text.insert(static_cast<std::size_t>(pos), 1, c);
    }

    void replaceAll(int, BtStr &s, Model &m) {
        if (m.null) return;
        scratch = pattern(m);
        if (scratch.empty()) scratch = "a";
        const std::string replacement = text(4);
        s.replaceAll(scratch.c_str(), replacement.c_str());
        std::string result;
        std::size_t from = 0;
        for (std::size_t at; (at = m.text.find(scratch, from)) != std::string::npos;
             from = at + scratch.size())
            result += m.text.substr(from, at - from) + replacement;
        m.text = result + m.text.substr(from);
    }

    void appendField(int, BtStr &s, Model &m) {
        if (m.null) return;
        scratch = text(10);
        const int width = in.ConsumeIntegralInRange<int>(0, 14);
        s.appendField(scratch.c_str(), width);
        std::string field = scratch;
        field.resize(static_cast<std::size_t>(width), ' ');
        m.text += field;
    }

    void appendFormat(int, BtStr &s, Model &m) {
        if (m.null) return;
        scratch = text(6);
        const int width = in.ConsumeIntegralInRange<int>(0, 1500);
        s.appendFormat("%-*s.", width, scratch.c_str());
        std::vector<char> expected(4096);
        std::snprintf(expected.data(), expected.size(), "%-*s.", width, scratch.c_str());
        m.text += std::string(expected.data()).substr(0, 1023);
    }

    void concatenate(int, BtStr &s, Model &m) {
        const int b = slot();
        const int target = slot();
        if (m.null || models[b].null) return;
        const Model r = textModel(m.text + models[b].text);
        switch (in.ConsumeIntegralInRange<int>(0, 2)) {
        case 0: slots[target] = s + slots[b]; break;
        case 1: slots[target] = s + slots[b].c_str(); break;
        default: slots[target] = s.c_str() + slots[b]; break;
        }
        models[target] = r;
    }

    // Stream input.

    void restartStream(int, BtStr &, Model &) {
        streamRest = text(in.ConsumeBool() ? 12 : 700);
        streamRest.erase(std::remove(streamRest.begin(), streamRest.end(), '\r'), streamRest.end());
        stream.clear();
        stream.str(streamRest);
        streamFailed = false;
    }

    void readLine(int a, BtStr &s, Model &m) {
        if (streamFailed) {
            s.readLine(stream);
            m = nullModel();
            return;
        }
        s.readLine(stream);
        if (streamRest.empty()) {
            m = nullModel();
            streamFailed = true;
            return;
        }
        const std::size_t feed = streamRest.find('\n');
        m = textModel(streamRest.substr(0, feed));
        streamRest.erase(0, feed == std::string::npos ? streamRest.size() : feed + 1);
        expect(!stream.fail(), "readLine left the stream failed", a);
    }

    void readWord(int a, BtStr &s, Model &m) {
        if (streamFailed) {
            if (in.ConsumeBool())
                s.readWord(stream);
            else
                stream >> s;
            return;  // unchanged
        }
        if (in.ConsumeBool())
            s.readWord(stream);
        else
            stream >> s;
        std::size_t from = 0;
        while (from < streamRest.size() && isSpace(streamRest[from]))
            ++from;
        if (from == streamRest.size()) {
            m = textModel(std::string());
            streamRest.clear();
            streamFailed = true;
            expect(stream.fail() && stream.eof(), "readWord at the end", a);
            return;
        }
        std::size_t end = from;
        while (end < streamRest.size() && !isSpace(streamRest[end]))
            ++end;
        m = textModel(streamRest.substr(from, end - from));
        streamRest.erase(0, end);
        expect(!stream.fail(), "readWord left the stream failed", a);
    }

    // Indentation removal.

    void dedent(int, BtStr &s, Model &m) {
        const std::string expected = modelDedent(m);
        s.dedent();
        m = textModel(expected);
    }

    // An array of strings: its elements hold references like any string.

    void arrayAppend(int, BtStr &s, Model &m) {
        if (array.count >= maxArrayCount) return;
        array.append(s);
        arrayModels.push_back(m);
    }

    void arrayResize(int, BtStr &, Model &) {
        const int n = in.ConsumeIntegralInRange<int>(0, maxArrayCount);
        array.resize(n);
        arrayModels.resize(static_cast<std::size_t>(n), nullModel());
    }

    void arrayElement(int, BtStr &s, Model &m) {
        if (array.count == 0) return;
        const int i = in.ConsumeIntegralInRange<int>(0, array.count - 1);
        if (in.ConsumeBool()) {
            array[i] = s;
            arrayModels[static_cast<std::size_t>(i)] = m;
        } else {
            s = array[i];
            m = arrayModels[static_cast<std::size_t>(i)];
        }
    }

    void arrayAssign(int, BtStr &, Model &) {
        BtDArray<BtStr> other;
        std::vector<Model> otherModels;
        const int n = in.ConsumeIntegralInRange<int>(0, maxArrayCount);
        for (int i = 0; i < n; ++i) {
            const int b = slot();
            other.append(slots[b]);
            otherModels.push_back(models[b]);
        }
        if (in.ConsumeBool()) {
            array = other;
            arrayModels = otherModels;
        } else {
            BtDArray<BtStr> &same = array;
            array = same;  // copies every element onto itself
        }
    }

    // A run of steps on one string, so that long texts build up.
    void appendRepeatedly(int, BtStr &s, Model &m) {
        if (m.null) return;
        const std::string piece = text(30);
        for (int i = 0; i < 8; ++i) {
            s.append(piece.c_str());
            m.text += piece;
        }
    }
};

// The operations step() draws from, each with the name a failure reports. A new operation is a
// new member of Session and a new row here.
const Session::Operation Session::operations[] = {
    {"construct", &Session::construct},
    {"constructN", &Session::constructN},
    {"assign", &Session::assign},
    {"share", &Session::share},
    {"copyConstruct", &Session::copyConstruct},
    {"assignCText", &Session::assignCText},
    {"assignTail", &Session::assignTail},
    {"makeNull", &Session::makeNull},
    {"detach", &Session::detach},
    {"format", &Session::format},
    {"readUntil", &Session::readUntil},
    {"dupTextAndIndex", &Session::dupTextAndIndex},
    {"print", &Session::print},
    {"toUpper", &Session::toUpper},
    {"toLower", &Session::toLower},
    {"erase", &Session::erase},
    {"eraseAtIterator", &Session::eraseAtIterator},
    {"eraseIteratorRange", &Session::eraseIteratorRange},
    {"trimLeading", &Session::trimLeading},
    {"trimTrailing", &Session::trimTrailing},
    {"removeWhitespace", &Session::removeWhitespace},
    {"removeFirst", &Session::removeFirst},
    {"replaceAt", &Session::replaceAt},
    {"replaceFirst", &Session::replaceFirst},
    {"padLeft", &Session::padLeft},
    {"padRightOrAppendFill", &Session::padRightOrAppendFill},
    {"setLength", &Session::setLength},
    {"truncateInPlace", &Session::truncateInPlace},
    {"setChar", &Session::setChar},
    {"insertRange", &Session::insertRange},
    {"find", &Session::find},
    {"findChar", &Session::findChar},
    {"findNth", &Session::findNth},
    {"findLast", &Session::findLast},
    {"left", &Session::left},
    {"right", &Session::right},
    {"dropLeft", &Session::dropLeft},
    {"dropRight", &Session::dropRight},
    {"mid", &Session::mid},
    {"withoutRange", &Session::withoutRange},
    {"clampedMid", &Session::clampedMid},
    {"compareWithText", &Session::compareWithText},
    {"compareWithString", &Session::compareWithString},
    {"findToken", &Session::findToken},
    {"firstToken", &Session::firstToken},
    {"takeLine", &Session::takeLine},
    {"takeToken", &Session::takeToken},
    {"insertText", &Session::insertText},
    {"appendOrInsertText", &Session::appendOrInsertText},
    {"insertAtIterator", &Session::insertAtIterator},
    {"replaceAll", &Session::replaceAll},
    {"appendField", &Session::appendField},
    {"appendFormat", &Session::appendFormat},
    {"concatenate", &Session::concatenate},
    {"restartStream", &Session::restartStream},
    {"readLine", &Session::readLine},
    {"readWord", &Session::readWord},
    {"dedent", &Session::dedent},
    {"arrayAppend", &Session::arrayAppend},
    {"arrayResize", &Session::arrayResize},
    {"arrayElement", &Session::arrayElement},
    {"arrayAssign", &Session::arrayAssign},
    {"appendRepeatedly", &Session::appendRepeatedly},
};
const std::size_t Session::operationCount = sizeof operations / sizeof operations[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    Session session(input);
    session.run();
    return 0;
}
