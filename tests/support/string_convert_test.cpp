/*
 * Checks how `BtStr` turns text into numbers and flags, compares with other strings and C texts,
 * and takes or tests parts of itself. Most tests run a table of rows, with the row's text in the
 * failure trace, and compare both the returned success flag and the value written. Result
 * variables start from a value the row does not expect, so a missing write shows up. One test
 * wraps comparisons and conversions in an `AllocationLog` to prove that they allocate nothing. The
 * death tests at the end expect a damaged or early terminator to stop the process.
 */
#include <climits>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

#include "support/string.h"
#include "tests/support/allocation_log.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
// No row expects this value, so a conversion that fails to write its result cannot match. The same
// holds for the long one below.
constexpr double doubleSentinel = -12345.0;
constexpr long longSentinel = -12345;

void expectSameDouble(double expected, double actual) {
    // NaN compares unequal even to itself, so EXPECT_EQ would fail on a correct NaN result.
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(actual)) << actual;
    else
        EXPECT_EQ(expected, actual);
}

}  // namespace

// ---- Conversions ---------------------------------------------------------------------------

TEST(BtStrToDouble, WholeTextMustConvert) {
    struct Row {
        const char *text;
        bool allowNonFinite;
        bool ok;
        double out;
    };
    // A refused text still writes its result: "2.5 " returns false for the trailing space but
    // stores 2.5, while a leading space is accepted. "1e400" overflows to infinity and passes only
    // when allowNonFinite is set. "1e-400" underflows to 0 and passes, as 0 is finite.
    const Row rows[] = {
        {" 2.5", false, true, 2.5},
        {"2.5 ", false, false, 2.5},
        {"-0.25", false, true, -0.25},
        {"", false, false, 0.0},
        {"abc", false, false, 0.0},
        {"1e400", false, false, inf},
        {"1e400", true, true, inf},
        {"-1e400", false, false, -inf},
        {"nan", false, false, notANumber},
        {"nan", true, true, notANumber},
        {"inf", false, false, inf},
        {"0x10", false, true, 16.0},
        {"1e-400", false, true, 0.0},
        {"1.7976931348623157e308", false, true, 1.7976931348623157e308},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        SCOPED_TRACE(r.allowNonFinite);
        double out = doubleSentinel;
        EXPECT_EQ(r.ok, BtStr(r.text).toDouble(out, r.allowNonFinite));
        expectSameDouble(r.out, out);
    }
}

TEST(BtStrToFloat, NarrowsWithoutARangeTest) {
    struct Row {
        const char *text;
        bool allowNonFinite;
        bool ok;
        float out;
    };
    const float floatInf = std::numeric_limits<float>::infinity();
    // "1e39" is finite as a double but above the largest float, about 3.4e38, so it narrows to
    // infinity and still succeeds. "1e400" is infinite already as a double, so allowNonFinite
    // decides it.
    const Row rows[] = {
        {"2.5", false, true, 2.5f},        {"1e39", false, true, floatInf},
        {"1e400", false, false, floatInf}, {"1e400", true, true, floatInf},
        {"x", false, false, 0.0f},         {"0.1", false, true, 0.1f},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        float out = -12345.0f;
        EXPECT_EQ(r.ok, BtStr(r.text).toFloat(out, r.allowNonFinite));
        EXPECT_EQ(r.out, out);
    }
}

TEST(BtStrToLong, DecimalWithLimitsAndLeftovers) {
    struct Row {
        const char *text;
        bool ok;
        long out;
    };
    // Success means that the whole text was used, not that the value fitted: twenty nines are
    // clamped to LONG_MAX and still return true. "0x10" is read as decimal, stops at the x and
    // leaves 0.
    const Row rows[] = {
        {"12abc", false, 12},
        {"-7", true, -7},
        {" +42", true, 42},
        {"42 ", false, 42},
        {"0x10", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"99999999999999999999", true, LONG_MAX},
        {"-99999999999999999999", true, LONG_MIN},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        long out = longSentinel;
        EXPECT_EQ(r.ok, BtStr(r.text).toLong(out));
        EXPECT_EQ(r.out, out);
    }
}

TEST(BtStrToInt, KeepsTheLowThirtyTwoBits) {
    struct Row {
        const char *text;
        bool ok;
        int out;
    };
    // The text is read as a long and then cut: 4294967297 is 2^32 + 1, which leaves 1, and
    // 2147483648 is 2^31, which becomes INT_MIN. These rows rely on a 64-bit long; a 32-bit one
    // would clamp first.
    const Row rows[] = {
        {"4294967297", true, 1}, {"2147483648", true, INT_MIN},
        {"-3", true, -3},        {"99999999999999999999", true, -1},  // LONG_MAX: all low bits set
        {"7x", false, 7},        {"x", false, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        int out = -12345;
        EXPECT_EQ(r.ok, BtStr(r.text).toInt(out));
        EXPECT_EQ(r.out, out);
    }
}

TEST(BtStrHexToInt, PrefixAndEitherCase) {
    struct Row {
        const char *text;
        bool ok;
        int out;
    };
    // Results keep the low 32 bits here too: FFFFFFFF becomes -1 and 100000001, which is 2^32 + 1,
    // becomes 1. A sign is allowed, so "-10" is -16. A bare "0x" has no digit after the prefix and
    // fails with 0.
    const Row rows[] = {
        {"ff", true, 255},      {"0xFF", true, 255}, {"0XfF", true, 255},
        {"FFFFFFFF", true, -1}, {"-10", true, -16},  {"100000001", true, 1},
        {"0x", false, 0},       {"g", false, 0},     {"1g", false, 1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        int out = -12345;
        EXPECT_EQ(r.ok, BtStr(r.text).hexToInt(out));
        EXPECT_EQ(r.out, out);
    }
}

TEST(BtStrToBool, EightWordsAndNothingElse) {
    struct Row {
        const char *text;
        bool ok;
        bool out;  // when ok
    };
    // Case does not matter but the whole text must match: "ye" is too short, "nope" only begins
    // with "no", and a space on either side is refused. Numbers are not evaluated, so "01" is not
    // "1".
    const Row rows[] = {
        {"yes", true, true}, {"Yes", true, true},    {"1", true, true},    {"TRUE", true, true},
        {"on", true, true},  {"Off", true, false},   {"0", true, false},   {"false", true, false},
        {"NO", true, false}, {"2", false, false},    {"01", false, false}, {" 1", false, false},
        {"", false, false},  {"yes ", false, false}, {"ye", false, false}, {"nope", false, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        const BtStr s(r.text);
        // Start from each value so that an unwritten result cannot pass by luck.
        for (bool before : {false, true}) {
            bool out = before;
            EXPECT_EQ(r.ok, s.toBool(out));
            // Unlike the numeric conversions, a refused text must leave the caller's variable as
            // it was.
            EXPECT_EQ(r.ok ? r.out : before, out);
        }
    }
}

// ---- Comparison operators ------------------------------------------------------------------

TEST(BtStrOperators, EqualityWithNullOperandsInEveryForm) {
    struct Row {
        const char *a;  // null pointer: the null string / a null C text
        const char *b;
        bool equal;
    };
    // Null and empty are different values: null equals only null, on either side.
    const Row rows[] = {
        {nullptr, nullptr, true}, {nullptr, "", false},  {"", nullptr, false}, {"", "", true},
        {"abc", "abc", true},     {"abc", "abd", false}, {"ab", "abc", false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.a == nullptr ? "(null)" : r.a);
        SCOPED_TRACE(r.b == nullptr ? "(null)" : r.b);
        const BtStr a(r.a);
        const BtStr b(r.b);
        // The six checks cover string with C text, string with string, and C text with string. In
        // the null rows the C text operand is a null pointer, which the operators must accept.
        EXPECT_EQ(r.equal, a == r.b);
        EXPECT_EQ(r.equal, a == b);
        EXPECT_EQ(r.equal, r.a == b);
        EXPECT_EQ(!r.equal, a != r.b);
        EXPECT_EQ(!r.equal, a != b);
        EXPECT_EQ(!r.equal, r.a != b);
    }
}

TEST(BtStrOperators, OrderingByUnsignedBytesInEveryForm) {
    struct Row {
        const char *a;
        const char *b;
        int order;  // sign of a against b
    };
    // The byte 0xC3 is 195 and sorts after 'z', which is 122. Compared as signed char it would be
    // -61 and sort first. A text that is a prefix of another comes before it.
    const Row rows[] = {
        {"abc", "abd", -1}, {"ab", "abc", -1}, {"abc", "abc", 0},
        {"", "a", -1},      {"b", "a", 1},     {"\xc3\xa9", "zzz", 1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.a);
        SCOPED_TRACE(r.b);
        const BtStr a(r.a);
        const BtStr b(r.b);
        // Each inner row is one pairing of operand types, with <, <=, > and >= in that order, so
        // every pairing must agree with the expected sign.
        const bool results[3][4] = {
            {a<r.b, a <= r.b, a> r.b, a >= r.b},
            {a<b, a <= b, a> b, a >= b},
            {r.a<b, r.a <= b, r.a> b, r.a >= b},
        };
        for (const auto &form : results) {
            EXPECT_EQ(r.order < 0, form[0]);
            EXPECT_EQ(r.order <= 0, form[1]);
            EXPECT_EQ(r.order > 0, form[2]);
            EXPECT_EQ(r.order >= 0, form[3]);
        }
    }
}

TEST(BtStrOperators, ComparisonsAndConversionsAllocateNothing) {
    const BtStr a("abc");
    const BtStr b("12");
    const BtStr hello("hello");
    const BtStr lo("lo");
    // Opened only after the four strings exist, since building them allocates.
    AllocationLog log;
    const bool results[] = {a == b,
                            a != b,
                            a<b, a <= b, a>
                                b,
                            a >= b,
                            a == "x",
                            a != "x",
                            a<"x", a <= "x", a> "x",
                            a >= "x",
                            "x" == a,
                            "x" != a,
                            "x" < a,
                            "x" <= a,
                            "x" > a,
                            "x" >= a,
                            hello.endsWith(lo)};
    double d = 0;
    float f = 0;
    long l = 0;
    int i = 0;
    bool flag = false;
    // The order matters: a braced list is evaluated left to right, so hexToInt first stores 18 for
    // "12" and toInt then overwrites it with 12, the value checked below.
    const bool converted[] = {b.toDouble(d), b.toFloat(f), b.toLong(l),
                              b.hexToInt(i), b.toInt(i),   b.toBool(flag)};
    log.close();
    EXPECT_EQ(0, log.count());
    // Entry 18 is the last one, the endsWith call; entry 4 of `converted` is toInt.
    EXPECT_TRUE(results[18]);
    EXPECT_TRUE(converted[4]);
    EXPECT_EQ(12, i);
}

// ---- Companions ----------------------------------------------------------------------------

TEST(BtStrEndsWith, ComparesTheTail) {
    struct Row {
        const char *s;
        const char *suffix;
        bool expected;
    };
    const Row rows[] = {
        {"hello", "lo", true}, {"hello", "hello", true}, {"lo", "hello", false},
        {"hello", "", true},   {"", "", true},           {"hello", "hel", false},
        {"", "a", false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.s);
        SCOPED_TRACE(r.suffix);
        const BtStr s(r.s);
        EXPECT_EQ(r.expected, s.endsWith(BtStr(r.suffix)));
        EXPECT_EQ(1, s.buf->refs);  // the view is gone again
    }
    BtStr whole("xxhello");
    // The tail is reached by dropping "xx", so endsWith has to compare the characters that remain
    // and not the whole original text.
    const BtStr tail = whole.dropLeft(2);
    EXPECT_TRUE(tail.endsWith(BtStr("hello")));
}

TEST(BtStrClampedMid, NeverReadsPastTheEnd) {
    const BtStr s("abcdef");
    struct Row {
        int pos;
        int count;
        const char *expected;
    };
    // A position equal to the length is valid and gives an empty text, and a count that is too
    // large is cut at the end, so {2, 10} yields four characters. A position beyond the length or
    // a negative count gives the whole string back.
    const Row rows[] = {
        {2, 3, "cde"},    {2, 10, "cdef"},  {6, 2, ""},        {1, 0, ""},
        {0, 6, "abcdef"}, {7, 2, "abcdef"}, {1, -1, "abcdef"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.pos);
        SCOPED_TRACE(r.count);
        const BtStr result = s.clampedMid(r.pos, r.count);
        ASSERT_FALSE(result.isNull());
        EXPECT_STREQ(r.expected, result.c_str());
    }
    EXPECT_STREQ("abcdef", s.c_str());
}

TEST(BtStrVerifyTerminatorDeathTest, StopsOnANulBeforeTheEnd) {
    // These four calls must simply return. The null string has no buffer to look at, and the last
    // one has its text begin after dropped characters.
    BtStr("abc").verifyTerminator();
    BtStr("").verifyTerminator();
    BtStr().verifyTerminator();
    BtStr whole("xxabc");
    whole.dropLeft(2).verifyTerminator();

    // Length 4 with only two characters supplied: the NUL at index 2 comes before the end, which
    // is what the check must stop on.
    const BtStr padded("ab", 4);
    EXPECT_DEATH(padded.verifyTerminator(), "");
    // The statement runs in a child process, so its string never reaches the parent. The empty
    // pattern accepts whatever is printed; only the death counts.
    EXPECT_DEATH(
        {
            BtStr s("abc");
            s.setChar(1, '\0');
            s.verifyTerminator();
        },
        "");
    EXPECT_DEATH(
        {
            BtStr s("abc");
            s.buf->text[3] = 'x';  // the terminator lost
            s.verifyTerminator();
        },
        "");
}
