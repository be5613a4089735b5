// libFuzzer target: random sequences of BtStr operations (construction, sharing, assignment,
// copy-on-write, streams and every in-place edit), applied at once to a few strings and to a
// plain model of each (a std::string and a null flag).
//
// After every step the target checks that each string agrees with its model in null state,
// length and text, that its buffer is well formed (the terminator at size - 1, start within
// it), and that every buffer's `refs` equals the number of strings that hold it. Query results
// are compared with the model's as well.
//
// Arguments stay within the limits each operation states: positions in range, no NUL among
// the characters, a non-null string where one is required, and C texts that may point into
// this string's own buffer only where an operation accepts that (assignment from a C text).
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

#include "support/string.h"

namespace {

constexpr int slotCount = 6;

struct Model {
    bool null = true;
    std::string text;
};

Model nullModel() {
    return Model();
}

Model textModel(const std::string &text) {
    Model m;
    m.null = false;
    m.text = text;
    return m;
}

std::uint64_t operations = 0;

struct OperationCount {
    ~OperationCount() {
        std::fprintf(stderr, "string_fuzz: %llu operations\n",
                     static_cast<unsigned long long>(operations));
    }
} operationCount;

// Characters the texts are made of: letters of both cases, digits, every whitespace
// character, delimiters and two bytes above 127; never a NUL.
const char alphabet[] = "abcxyzABCXYZ019 \t\n\v\f\r,.;-+e#\xc3\xa9";
constexpr int alphabetSize = sizeof alphabet - 1;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

[[noreturn]] void fail(const char *what, int slot, const std::string &detail = std::string()) {
    std::fprintf(stderr, "string_fuzz: %s (slot %d) %s\n", what, slot, detail.c_str());
    std::abort();
}

class Session {
  public:
    explicit Session(FuzzedDataProvider &input) : in(input) {}

    void run() {
        while (in.remaining_bytes() > 0) {
            step();
            ++operations;
            checkAll();
        }
    }

  private:
    FuzzedDataProvider &in;
    BtStr slots[slotCount];
    Model models[slotCount];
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
        for (const auto &held : holders)
            if (held.first->refs != held.second)
                fail("refs differs from the number of holders", -1,
                     std::to_string(held.first->refs) + " for " + std::to_string(held.second));
    }

    void expect(bool same, const char *what, int where) {
        if (!same) fail(what, where);
    }

    // ---- Models of the operations ----

    static void modelErase(Model &m, int pos, int count) {
        m.text.erase(static_cast<std::size_t>(pos), static_cast<std::size_t>(count));
    }

    static void modelSetLength(Model &m, int n) { m.text.resize(static_cast<std::size_t>(n), ' '); }

    // ---- One step ----

    void step() {
        const int a = slot();
        BtStr &s = slots[a];
        Model &m = models[a];
        const bool present = !m.null;
        switch (in.ConsumeIntegralInRange<int>(0, 31)) {
        // Construction, sharing and assignment.
        case 0: {
            scratch = text(20);
            s = BtStr(scratch.c_str());
            m = textModel(scratch);
            break;
        }
        case 1: {
            scratch = text(20);
            const int n = in.ConsumeIntegralInRange<int>(0, static_cast<int>(scratch.size()));
            s = BtStr(scratch.c_str(), n);
            m = textModel(scratch.substr(0, static_cast<std::size_t>(n)));
            break;
        }
        case 2: {
            const int b = slot();
            s = slots[b];
            m = models[b];
            break;
        }
        case 3: {
            const int b = slot();
            if (b == a) break;
            s.share(slots[b]);
            m = models[b];
            break;
        }
        case 4: {
            const int b = slot();
            BtStr copy(slots[b]);
            s = copy;
            m = models[b];
            break;
        }
        case 5: {
            if (in.ConsumeBool()) {
                s = static_cast<const char *>(nullptr);
                m = nullModel();
            } else {
                scratch = text(20);
                s = scratch.c_str();
                m = textModel(scratch);
            }
            break;
        }
        case 6: {  // a tail of some string's text, possibly of this very buffer
            const int b = slot();
            if (models[b].null) break;
            const int k = position(models[b]);
            const Model tail = textModel(models[b].text.substr(static_cast<std::size_t>(k)));
            s = slots[b].c_str() + k;
            m = tail;
            break;
        }
        case 7: s.makeNull(), m = nullModel(); break;
        case 8:
            if (present) s.detach();
            break;
        case 9: {
            scratch = text(6);
            const int width = in.ConsumeIntegralInRange<int>(0, 1500);
            const int number = in.ConsumeIntegral<int>();
            s.format("%*s|%d", width, scratch.c_str(), number);
            std::vector<char> expected(4096);
            std::snprintf(expected.data(), expected.size(), "%*s|%d", width, scratch.c_str(),
                          number);
            m = textModel(std::string(expected.data()).substr(0, 1023));
            break;
        }
        case 10: {
            scratch = text(20);
            const int max = in.ConsumeIntegralInRange<int>(1, 25);
            const char delim = character();
            std::istringstream source(scratch);
            s.readUntil(source, max, delim);
            std::size_t n = std::min(scratch.size(), static_cast<std::size_t>(max - 1));
            n = std::min(n, scratch.find(delim));
            m = textModel(scratch.substr(0, n));
            expect(static_cast<bool>(source.fail()) == (n == 0), "readUntil failbit", a);
            break;
        }
        case 11: {
            if (!present) break;
            char *copy = s.dupText();
            expect(m.text == copy, "dupText", a);
            delete[] copy;
            expect(s.byteCount() == static_cast<int>(m.text.size()) + 1, "byteCount", a);
            const int i = in.ConsumeIntegralInRange<int>(-2, static_cast<int>(m.text.size()) + 1);
            expect(s.isValidIndex(i) == (i >= 0 && i < static_cast<int>(m.text.size())),
                   "isValidIndex", a);
            break;
        }
        case 12: {
            std::ostringstream out;
            s.print(out);
            expect(out.str() == (present ? m.text : std::string()), "print", a);
            expect(static_cast<bool>(out.bad()) == !present, "print badbit", a);
            break;
        }

        // Editing in place.
        case 13:
            if (!present) break;
            s.toUpper();
            for (char &c : m.text)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
            break;
        case 14:
            if (!present) break;
            s.toLower();
            for (char &c : m.text)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
            break;
        case 15: {
            if (!present) break;
            const int pos = position(m);
            const int count =
                in.ConsumeIntegralInRange<int>(0, static_cast<int>(m.text.size()) - pos);
            s.erase(pos, count);
            modelErase(m, pos, count);
            break;
        }
        case 16: {
            if (!present || m.text.empty()) break;
            const int pos = in.ConsumeIntegralInRange<int>(0, static_cast<int>(m.text.size()) - 1);
            const BtStrIterator it = s.erase(BtStrIterator{nullptr, pos});
            expect(it.owner == &s && it.index == pos, "erase(it) result", a);
            modelErase(m, pos, 1);
            break;
        }
        case 17: {
            if (!present) break;
            const int first = position(m);
            const int last = in.ConsumeIntegralInRange<int>(first, static_cast<int>(m.text.size()));
            const BtStrIterator it =
                s.erase(BtStrIterator{nullptr, first}, BtStrIterator{nullptr, last});
            expect(it.owner == &s && it.index == first, "erase(first, last) result", a);
            modelErase(m, first, last - first);
            break;
        }
        case 18: {
            if (!present) break;
            const bool stopAtLineEnd = in.ConsumeBool();
            s.trimLeading(stopAtLineEnd);
            std::size_t k = 0;
            while (k < m.text.size() && isSpace(m.text[k]) &&
                   !(stopAtLineEnd && (m.text[k] == '\n' || m.text[k] == '\r')))
                ++k;
            m.text.erase(0, k);
            break;
        }
        case 19: {
            if (!present) break;
            s.trimTrailing();
            while (!m.text.empty() && isSpace(m.text.back()))
                m.text.pop_back();
            break;
        }
        case 20: {
            if (!present) break;
            s.removeWhitespace();
            m.text.erase(std::remove_if(m.text.begin(), m.text.end(), isSpace), m.text.end());
            break;
        }
        case 21: {
            if (!present) break;
            scratch = pattern(m);
            s.removeFirst(scratch.c_str());
            const std::size_t at = m.text.find(scratch);
            if (at != std::string::npos) m.text.erase(at, scratch.size());
            break;
        }
        case 22: {
            if (!present) break;
            const int pos = position(m);
            const int count =
                in.ConsumeIntegralInRange<int>(0, static_cast<int>(m.text.size()) - pos);
            scratch = text(8);
            s.replaceAt(pos, count, scratch.c_str());
            m.text.replace(static_cast<std::size_t>(pos), static_cast<std::size_t>(count), scratch);
            break;
        }
        case 23: {
            if (!present) break;
            scratch = pattern(m);
            const std::string replacement = text(5);
            s.replaceFirst(scratch.c_str(), replacement.c_str());
            const std::size_t at = m.text.find(scratch);
            if (at != std::string::npos) m.text.replace(at, scratch.size(), replacement);
            break;
        }
        case 24: {
            if (!present) break;
            const int count = in.ConsumeIntegralInRange<int>(-3, 20);
            const char c = character();
            s.padLeft(count, c);
            if (count > 0) m.text.insert(0, static_cast<std::size_t>(count), c);
            break;
        }
        case 25: {
            if (!present) break;
            const int count = in.ConsumeIntegralInRange<int>(-3, 20);
            const char c = character();
            if (in.ConsumeBool()) {
                s.padRight(count, c);
                if (count > 0) m.text.append(static_cast<std::size_t>(count), c);
            } else if (count >= 0) {
                s.appendFill(count, c);
                m.text.append(static_cast<std::size_t>(count), c);
            }
            break;
        }
        case 26: {
            if (!present) break;
            const int n = in.ConsumeIntegralInRange<int>(0, static_cast<int>(m.text.size()) + 12);
            s.setLength(n);
            modelSetLength(m, n);
            break;
        }
        case 27: {  // truncateInPlace is for a string that has detached already
            if (!present) break;
            s.detach();
            const int n = position(m);
            s.truncateInPlace(n);
            m.text.resize(static_cast<std::size_t>(n));
            break;
        }
        case 28: {
            if (!present || m.text.empty()) break;
            const int pos = in.ConsumeIntegralInRange<int>(0, static_cast<int>(m.text.size()) - 1);
            const char c = character();
            s.setChar(pos, c);
            m.text[static_cast<std::size_t>(pos)] = c;
            break;
        }
        case 29: {
            if (!present) break;
            const int pos = position(m);
            scratch = text(10);
            s.insertRange(pos, CharRange{scratch.data(), scratch.size()});
            m.text.insert(static_cast<std::size_t>(pos), scratch);
            break;
        }

        default: {  // a run of steps on one string, so that long texts build up
            if (!present) break;
            const std::string piece = text(30);
            for (int i = 0; i < 8; ++i) {
                s.insertRange(static_cast<int>(m.text.size()),
                              CharRange{piece.data(), piece.size()});
                m.text += piece;
            }
            break;
        }
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    Session session(input);
    session.run();
    return 0;
}
