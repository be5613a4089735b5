/*
 * Exercises the BtStr operations that look at a string or cut pieces from it: searches,
 * substrings, comparisons, and the splitting into tokens and lines. Results are usually computed
 * inside a table's initializer and checked in a loop afterwards, so all results of a table are
 * alive together when reference counts are compared. Much of the checking concerns storage: a
 * piece that reaches the end of its source may share the buffer with a different start, while
 * other pieces get a buffer just large enough. The allocation log confirms that such a cut does
 * not copy the whole text first.
 */
#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "support/string.h"
#include "tests/support/allocation_log.h"

namespace {

// No search here can yield this value, so finding it unchanged shows that a failed search did not
// write to its out-position.
constexpr int unset = -99;  // out-position sentinel

// The text of a string, or null for the null string, for comparing with EXPECT_STREQ.
const char *textOf(const BtStr &s) {
    return s.isNull() ? nullptr : s.c_str();
}

// Reduces a comparison result to -1, 0 or 1, for functions of which just the sign is checked. For
// 5 it computes 1 - 0 = 1, for -5 it computes 0 - 1 = -1.
int sign(int value) {
    return (value > 0) - (value < 0);
}

}  // namespace

// ---- Search --------------------------------------------------------------------------------

TEST(BtStrSearch, FindsPatternsAndCharacters) {
    const BtStr s("abcdcd");
    struct Row {
        const char *what;
        bool found;
        int pos;
    };
    int pos[9];
    // The searches run while the rows below are being initialized, so each slot must hold the
    // sentinel before that. Each row has its own slot, because nothing is checked until all nine
    // searches are done.
    for (int &p : pos)
        p = unset;
    // In "abcdcd", 'c' stands at 2 and 4 and 'd' at 3 and 5. An empty pattern matches at 0, the
    // NUL is found at the length, 6, and findNth counts occurrences from 1, so the third 'c' does
    // not exist.
    const Row rows[] = {
        {"find cd", s.find("cd", &pos[0]), 2},
        {"find x", s.find("x", &pos[1]), unset},
        {"find empty", s.find("", &pos[2]), 0},
        {"findChar d", s.findChar('d', &pos[3]), 3},
        {"findChar NUL", s.findChar('\0', &pos[4]), 6},
        {"findNth c 2", s.findNth('c', 2, &pos[5]), 4},
        {"findNth c 3", s.findNth('c', 3, &pos[6]), unset},
        {"findLast c", s.findLast('c', &pos[7]), 4},
        {"findLast z", s.findLast('z', &pos[8]), unset},
    };
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(rows[i].what);
        EXPECT_EQ(rows[i].pos != unset, rows[i].found);
        EXPECT_EQ(rows[i].pos, pos[i]);
    }
    EXPECT_EQ(4, s.lastIndexOf('c'));
    // A missing character gives INT_MAX and not -1, so a caller must test for that value before
    // using the result as an index.
    EXPECT_EQ(INT_MAX, s.lastIndexOf('z'));
    EXPECT_EQ(2, s.count('c'));
    EXPECT_EQ(1, s.count('a'));
    EXPECT_EQ(0, s.count('z'));
    // There is no occurrence number 0. This call and the two below also show that a null
    // out-position is accepted when the caller needs only the answer.
    EXPECT_FALSE(s.findNth('c', 0, nullptr));
    EXPECT_TRUE(s.find("dcd", nullptr));
    EXPECT_TRUE(s.findNth('d', 1, nullptr));
}

TEST(BtStrSearch, EmptyStringFindsOnlyTheTerminator) {
    const BtStr s("");
    int pos = unset;
    EXPECT_FALSE(s.findLast('a', &pos));
    EXPECT_FALSE(s.findNth('a', 1, &pos));
    EXPECT_FALSE(s.find("a", &pos));
    // Must come before the findChar call, which succeeds and overwrites the position.
    EXPECT_EQ(unset, pos);
    EXPECT_EQ(INT_MAX, s.lastIndexOf('a'));
    EXPECT_EQ(0, s.count('a'));
    EXPECT_TRUE(s.findChar('\0', &pos));
    EXPECT_EQ(0, pos);
}

TEST(BtStrSearch, PositionsCountFromTheStringsOwnStart) {
    BtStr whole("xxabcb");
    const BtStr s = whole.dropLeft(2);  // shares, start 2
    ASSERT_EQ(2u, s.start);
    int pos = unset;
    EXPECT_TRUE(s.find("b", &pos));
    // In the buffer "xxabcb" this 'b' has index 3; subtracting the start of 2 gives the reported
    // 1.
    EXPECT_EQ(1, pos);
    EXPECT_TRUE(s.findLast('b', &pos));
    EXPECT_EQ(3, pos);
    // The two 'x' are still in the shared buffer but lie before the start, so they do not belong
    // to this string.
    EXPECT_EQ(0, s.count('x'));
}

// ---- Substrings ----------------------------------------------------------------------------

TEST(BtStrSubstring, ResultsAndTheirSharing) {
    const BtStr source("abcd");
    struct Row {
        const char *what;
        BtStr result;
        const char *expected;
        bool shares;
    };
    // A non-empty result that runs to the source's end can share the buffer by moving its start,
    // like right(2) or mid(2, 2). One that stops earlier needs a terminator of its own, and
    // left(6) or mid(3, 3) need room for padding blanks. Empty results get their own buffer too. A
    // mid() count of 0 or less yields the whole string, whatever the position.
    const Row rows[] = {
        {"left(2)", source.left(2), "ab", false},
        {"left(4)", source.left(4), "abcd", true},
        {"left(6)", source.left(6), "abcd  ", false},
        {"left(0)", source.left(0), "", false},
        {"right(2)", source.right(2), "cd", true},
        {"right(4)", source.right(4), "abcd", true},
        {"right(0)", source.right(0), "", false},
        {"right(-1)", source.right(-1), "", false},
        {"dropLeft(1)", source.dropLeft(1), "bcd", true},
        {"dropLeft(4)", source.dropLeft(4), "", false},
        {"dropLeft(6)", source.dropLeft(6), "", false},
        {"dropRight(1)", source.dropRight(1), "abc", false},
        {"dropRight(4)", source.dropRight(4), "", false},
        {"mid(1, 2)", source.mid(1, 2), "bc", false},
        {"mid(2, 2)", source.mid(2, 2), "cd", true},
        {"mid(3, 3)", source.mid(3, 3), "d  ", false},
        {"mid(6, 2)", source.mid(6, 2), "  ", false},
        {"mid(1, 0)", source.mid(1, 0), "abcd", true},
        {"mid(9, -3)", source.mid(9, -3), "abcd", true},
        {"withoutRange(1, 2)", source.withoutRange(1, 2), "ad", false},
        {"withoutRange(0, 2)", source.withoutRange(0, 2), "cd", true},
    };
    int sharing = 0;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // The checks below go through the result's buffer, so a null result must end the test
        // here.
        ASSERT_FALSE(r.result.isNull());
        EXPECT_STREQ(r.expected, r.result.c_str());
        EXPECT_EQ(std::strlen(r.expected), r.result.length());
        EXPECT_EQ(r.shares, r.result.buf == source.buf);
        if (r.shares)
            ++sharing;
        else
            EXPECT_EQ(1, r.result.buf->refs);
    }
    // Every sharing result holds one more reference on the source's buffer.
    EXPECT_EQ(1 + sharing, source.buf->refs);
    EXPECT_STREQ("abcd", source.c_str());
    // The sharing results moved their own start; the source's start must not have moved with them.
    EXPECT_EQ(0u, source.start);
}

TEST(BtStrSubstring, CutOfASharedStringLeavesEveryHolderAlone) {
    BtStr source("abcdefgh");
    const BtStr other(source);
    const BtStr cut = source.mid(2, 3);
    EXPECT_STREQ("cde", cut.c_str());
    // Three characters and the terminator, not the nine that the source needs.
    EXPECT_EQ(4u, cut.buf->size);  // exactly the characters kept
    EXPECT_EQ(0u, cut.start);
    EXPECT_STREQ("abcdefgh", source.c_str());
    EXPECT_STREQ("abcdefgh", other.c_str());
    // Source and other hold the buffer; the cut has its own and adds no reference.
    EXPECT_EQ(2, source.buf->refs);
}

TEST(BtStrSubstring, CutsOfASharedTextAllocateOnlyTheKeptCharacters) {
    // A 100-character text held twice: a cut must not copy the whole text and shorten it.
    const std::string hundred = "abc def\n" + std::string(92, 'x');
    const BtStr source(hundred.c_str());
    struct Row {
        const char *what;
        // The string is passed by reference because takeToken and takeLine remove the piece from
        // it. The lambdas capture nothing, so they convert to this plain function pointer.
        BtStr (*cut)(BtStr &copy);
        const char *expected;
        std::size_t arrayBytes;  // the one char array allocated
    };
    // The bytes include the terminator and are rounded up: "abc" needs 4, while "abc d" needs 5 +
    // 1 = 6 and gets 8.
    const Row rows[] = {
        {"left(3)", [](BtStr &c) { return c.left(3); }, "abc", 4},
        {"dropRight(95)", [](BtStr &c) { return c.dropRight(95); }, "abc d", 8},
        {"mid(4, 3)", [](BtStr &c) { return c.mid(4, 3); }, "def", 4},
        {"firstToken", [](BtStr &c) { return c.firstToken(" "); }, "abc", 4},
        {"takeToken", [](BtStr &c) { return c.takeToken(" "); }, "abc", 4},
        {"takeLine", [](BtStr &c) { return c.takeLine(); }, "abc def", 8},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        BtStr copy(source);
        // The log covers nothing but the cut. The copy is made before it, and the log is closed
        // ahead of the assertions, so that their own allocations are not counted.
        AllocationLog log;
        const BtStr piece = r.cut(copy);
        log.close();
        EXPECT_STREQ(r.expected, piece.c_str());
        ASSERT_EQ(1, log.arrayAllocations());
        EXPECT_EQ(0, log.arrayReleases());
        std::size_t arrayBytes = 0;
        // The assertion above guarantees exactly one array allocation, so the loop finds one size
        // and no later entry replaces it.
        for (int i = 0; i < log.count(); ++i)
            if (log[i].array) arrayBytes = log[i].bytes;
        EXPECT_EQ(r.arrayBytes, arrayBytes);
        // Taking a piece off the front moves the copy's start and leaves it on the shared buffer,
        // so this holds for the consuming cuts as well.
        EXPECT_EQ(source.buf, copy.buf);
    }
}

TEST(BtStrSubstring, NullSourceWhereAccepted) {
    const BtStr null;
    const BtStr empty = null.right(0);
    ASSERT_FALSE(empty.isNull());
    EXPECT_STREQ("", empty.c_str());
    // A count of 0 or less returns the source itself, so a null source stays null, whereas
    // right(0) above builds a real empty string.
    EXPECT_TRUE(null.mid(3, 0).isNull());
    EXPECT_TRUE(null.mid(0, -1).isNull());
}

// ---- Comparison with a C text --------------------------------------------------------------

TEST(BtStrCompare, ExactBoundedAndPrefix) {
    struct Row {
        const char *what;
        int result;
        int expected;  // sign
    };
    const BtStr abc("abc");
    const BtStr a("a");
    // The bounded form looks at the first n characters, and the prefix form at as many as the
    // prefix has. In "compareN 3 abX", 'c' (99) against 'X' (88) gives 1. A text shorter than the
    // prefix sorts before it, as "abc" does against "abcd". The byte 0xe9 ranks above 'a' here.
    const Row rows[] = {
        {"abc vs abc", abc.compare("abc"), 0},
        {"abc vs abd", abc.compare("abd"), -1},
        {"abc vs ab", abc.compare("ab"), 1},
        {"abc vs high byte", abc.compare("\xe9"), -1},
        {"compareN 2 abX", abc.compareN("abX", 2), 0},
        {"compareN 3 abX", abc.compareN("abX", 3), 1},
        {"compareN 0", abc.compareN("zzz", 0), 0},
        {"prefix ab", abc.comparePrefix("ab"), 0},
        {"prefix empty", abc.comparePrefix(""), 0},
        {"prefix abcd", abc.comparePrefix("abcd"), -1},
        {"a prefix ab", a.comparePrefix("ab"), -1},
        {"abc prefix b", abc.comparePrefix("b"), -1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.expected, sign(r.result));
    }
}

TEST(BtStrCompare, IgnoringCase) {
    struct Row {
        const char *what;
        int result;
        int expected;
    };
    const BtStr abc("abc");
    const BtStr upper("ABC");
    const BtStr empty("");
    const BtStr bracket("[");
    const BtStr high("\xe9");
    // Letters are compared in upper case, and high bytes rank below them, the reverse of compare()
    // above. A count of 0 or less compares nothing. A count beyond the end stops at the
    // terminator: with 9, "abc" equals "ABC" but is greater than "AB".
    const Row rows[] = {
        {"abc vs ABC", abc.compareNoCase("ABC"), 0},
        {"ABC vs abd", upper.compareNoCase("abd"), -1},
        {"abc vs ab", abc.compareNoCase("ab"), 1},
        {"ABC vs abcd", upper.compareNoCase("abcd"), -1},
        {"empty vs empty", empty.compareNoCase(""), 0},
        {"empty vs x", empty.compareNoCase("x"), -1},
        {"abc vs empty", abc.compareNoCase(""), 1},
        // '[' (91) against 'a' raised to 'A' (65); a high byte is negative as a signed char.
        {"[ vs a", bracket.compareNoCase("a"), 1},
        {"high byte vs a", high.compareNoCase("a"), -1},
        {"a vs high byte", BtStr("a").compareNoCase("\xe9"), 1},
        {"prefix AB", abc.comparePrefixNoCase("AB"), 0},
        {"prefix ABCD", abc.comparePrefixNoCase("ABCD"), -1},
        {"prefix empty", abc.comparePrefixNoCase(""), 0},
        {"N 0", abc.compareNoCaseN("zzz", 0), 0},
        {"N -1", abc.compareNoCaseN("zzz", -1), 0},
        {"N 2 ABz", abc.compareNoCaseN("ABz", 2), 0},
        {"N 3 ABz", abc.compareNoCaseN("ABz", 3), -1},
        {"N 9 ABC", abc.compareNoCaseN("ABC", 9), 0},
        {"N 9 AB", abc.compareNoCaseN("AB", 9), 1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // There is no sign() here: these functions must return exactly -1, 0 or 1.
        EXPECT_EQ(r.expected, r.result);
    }
}

TEST(BtStrCompare, CollateOrdersLikeTheLocale) {
    const BtStr s("b");
    // A program starts in the C locale, where a, b and c have this order. Only the sign is tested,
    // because the size of the result carries no meaning.
    EXPECT_LT(s.collate("c"), 0);
    EXPECT_EQ(0, s.collate("b"));
    EXPECT_GT(s.collate("a"), 0);
}

// ---- Tokens --------------------------------------------------------------------------------

TEST(BtStrToken, FindTokenReportsStartAndCursor) {
    const BtStr s(",, alpha, beta");
    const char *tokenStart = s.c_str();
    const char *cursor = nullptr;
    // Each character of ", " is a delimiter by itself. The search skips the first three, finds
    // "alpha" at 3 to 7 and leaves the cursor at 8, on the comma behind the token.
    EXPECT_TRUE(s.findToken(", ", &tokenStart, &cursor));
    EXPECT_EQ(s.c_str() + 3, tokenStart);
    EXPECT_EQ(s.c_str() + 8, cursor);

    const BtStr none(",,,");
    // Has to be set again, since it still points into the first string.
    tokenStart = none.c_str();
    EXPECT_FALSE(none.findToken(",", &tokenStart, &cursor));
    // With nothing but delimiters there is no token: the start becomes null and the cursor rests
    // on the terminator, index 3.
    EXPECT_EQ(nullptr, tokenStart);
    EXPECT_EQ(none.c_str() + 3, cursor);
}

TEST(BtStrToken, FirstToken) {
    struct Row {
        const char *source;
        const char *delims;
        const char *expected;  // null for a null result
        bool shares;
    };
    // A token that ends at the end of the source shares its buffer, while one followed by a
    // delimiter is copied. An empty delimiter set makes the whole text one token, and a source
    // without a token gives the null string.
    const Row rows[] = {
        {",, alpha, beta", ", ", "alpha", false},
        {",, alpha", ", ", "alpha", true},
        {"alpha", ",", "alpha", true},
        {",,,", ",", nullptr, false},
        {"", ",", nullptr, false},
        {"a b", "", "a b", true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.source);
        const BtStr source(r.source);
        const BtStr token = source.firstToken(r.delims);
        EXPECT_STREQ(r.expected, textOf(token));
        EXPECT_EQ(r.shares, token.buf == source.buf);
        // firstToken leaves its source as it was, in contrast to takeToken below.
        EXPECT_STREQ(r.source, source.c_str());
    }
    EXPECT_TRUE(BtStr().firstToken(",").isNull());
}

// Each call takes one piece; `rest` is what the source holds afterwards (null for the null
// string).
struct TakeStep {
    const char *piece;
    const char *rest;
};

struct TakeRow {
    const char *source;
    TakeStep steps[4];
    // Steps that a row leaves out are filled with null pointers, which look like a real
    // expectation, so the number to run is given explicitly.
    int stepCount;
};

TEST(BtStrToken, TakeTokenConsumesFromTheFront) {
    // Leading delimiters are skipped, and one delimiter behind the token is removed with it:
    // "a,,b" gives "a" and leaves ",b". A token that ran to the end leaves the null string, but a
    // delimiter behind it leaves "". Taking from "" or from delimiters alone gives null and makes
    // the source null.
    const TakeRow rows[] = {
        {"a,,b", {{"a", ",b"}, {"b", nullptr}, {nullptr, nullptr}}, 3},
        {",,a,b,", {{"a", "b,"}, {"b", ""}, {nullptr, nullptr}}, 3},
        {",,,", {{nullptr, nullptr}, {nullptr, nullptr}}, 2},
        {"", {{nullptr, nullptr}}, 1},
        {"word", {{"word", nullptr}}, 1},
    };
    for (const TakeRow &r : rows) {
        SCOPED_TRACE(r.source);
        BtStr source(r.source);
        for (int i = 0; i < r.stepCount; ++i) {
            SCOPED_TRACE(i);
            const BtStr token = source.takeToken(",");
            EXPECT_STREQ(r.steps[i].piece, textOf(token));
            EXPECT_STREQ(r.steps[i].rest, textOf(source));
        }
    }
}

TEST(BtStrToken, TakeTokenLeavesOtherHoldersAlone) {
    const BtStr original("one two three");
    BtStr rest(original);
    EXPECT_STREQ("one", textOf(rest.takeToken(" ")));
    EXPECT_STREQ("two", textOf(rest.takeToken(" ")));
    EXPECT_EQ(original.buf, rest.buf);  // consumed by moving start
    EXPECT_STREQ("three", rest.c_str());
    const BtStr last = rest.takeToken(" ");
    EXPECT_EQ(original.buf, last.buf);  // ran to the end: shares
    // The last token used up the text, so the source gives up its hold on the buffer. That is why
    // the count below is 2, for original and last.
    EXPECT_TRUE(rest.isNull());
    EXPECT_STREQ("one two three", original.c_str());
    EXPECT_EQ(2, original.buf->refs);
    EXPECT_TRUE(BtStr().takeToken(" ").isNull());
}

TEST(BtStrLine, TakeLineConsumesFromTheFront) {
    // Just "\n" ends a line; a "\r" before it stays in the piece. Unlike takeToken, takeLine
    // treats an empty remainder as one more line: "a\n" yields "a", then "", and only then null.
    const TakeRow rows[] = {
        {"one\ntwo", {{"one", "two"}, {"two", nullptr}, {nullptr, nullptr}}, 3},
        {"\nx", {{"", "x"}, {"x", nullptr}}, 2},
        {"a\n", {{"a", ""}, {"", nullptr}, {nullptr, nullptr}}, 3},
        {"a\r\nb", {{"a\r", "b"}, {"b", nullptr}}, 2},
        {"\n\n", {{"", "\n"}, {"", ""}, {"", nullptr}, {nullptr, nullptr}}, 4},
        {"", {{"", nullptr}, {nullptr, nullptr}}, 2},
    };
    for (const TakeRow &r : rows) {
        SCOPED_TRACE(r.source);
        BtStr source(r.source);
        for (int i = 0; i < r.stepCount; ++i) {
            SCOPED_TRACE(i);
            const BtStr line = source.takeLine();
            EXPECT_STREQ(r.steps[i].piece, textOf(line));
            EXPECT_STREQ(r.steps[i].rest, textOf(source));
        }
    }
}

TEST(BtStrLine, TakeLineCopiesTheLineAndSharesTheRest) {
    const BtStr original("first\nsecond\nthird");
    BtStr rest(original);
    const BtStr first = rest.takeLine();
    EXPECT_STREQ("first", first.c_str());
    EXPECT_NE(original.buf, first.buf);
    EXPECT_EQ(6u, first.buf->size);  // exactly the line
    EXPECT_EQ(original.buf, rest.buf);
    // The rest begins right behind "first\n", which is 5 + 1 characters.
    EXPECT_EQ(6u, rest.start);
    rest.takeLine();
    const BtStr last = rest.takeLine();  // handed over: no count change
    EXPECT_EQ(original.buf, last.buf);
    EXPECT_TRUE(rest.isNull());
    EXPECT_EQ(2, original.buf->refs);
    EXPECT_STREQ("first\nsecond\nthird", original.c_str());
    EXPECT_TRUE(BtStr().takeLine().isNull());
}
