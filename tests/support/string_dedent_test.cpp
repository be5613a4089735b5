#include <gtest/gtest.h>
#include <string>

#include "support/arrays.h"
#include "support/string.h"
#include "tests/support/allocation_log.h"

// ---- Indentation removal -------------------------------------------------------------------

TEST(BtStrDedent, RemovesTheCommonIndentation) {
    struct Row {
        const char *in;
        const char *out;
    };
    const Row rows[] = {
        {"    a\n  b", "  a\nb"},
        {"  a\n  b\n", "a\nb\n"},
        {"\ta\n  b", "\ta\n  b"},  // different indentation characters
        {"a\n  b", "a\n  b"},
        {"\t  a\n\t  b", "a\nb"},  // two passes
        {"\t  a\n\t    b", "a\n  b"},
        {"  a\n\n  b", "a\n\nb"},
        {"\n  a\n  b", "a\nb"},  // leading empty line dropped
        {"   \n    a", "a"},
        {"  \n  ", ""},
        {"", ""},
        {"  \t x", "x"},
        {"  a\r\n  b\r", "a\r\nb\r"},
        {"x", "x"},
        {"\n\n", ""},  // empty lines before any text are dropped
        {"  a\n \n  b", "a\n\nb"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.in);
        BtStr s(r.in);
        EXPECT_EQ(&s, &s.dedent());
        ASSERT_FALSE(s.isNull());
        EXPECT_STREQ(r.out, s.c_str());
        EXPECT_EQ(1, s.buf->refs);
    }
}

TEST(BtStrDedent, NullBecomesEmptyAndOtherHoldersKeepTheirText) {
    BtStr null;
    null.dedent();
    ASSERT_FALSE(null.isNull());
    EXPECT_STREQ("", null.c_str());

    const BtStr original("  a\n  b");
    BtStr copy(original);
    copy.dedent();
    EXPECT_STREQ("a\nb", copy.c_str());
    EXPECT_STREQ("  a\n  b", original.c_str());
    EXPECT_EQ(1, original.buf->refs);
}

TEST(BtStrDedent, JoinsIntoOneAllocation) {
    // Twelve lines of ten characters lose two spaces each: 12 * 8 + 11 line feeds = 107
    // characters, one array of 108 bytes. The lines themselves are copied into 12-byte arrays;
    // joining by appending would allocate every size in between.
    std::string text;
    for (int i = 0; i < 12; ++i)
        text += i == 0 ? "  abcdefgh" : "\n  abcdefgh";
    BtStr s(text.c_str());
    AllocationLog log;
    s.dedent();
    log.close();
    int larger = 0;
    for (int i = 0; i < log.count() && i < AllocationLog::capacity; ++i) {
        if (!log[i].array || log[i].release || log[i].bytes <= 12) continue;
        EXPECT_EQ(108u, log[i].bytes);
        ++larger;
    }
    EXPECT_EQ(1, larger);
    EXPECT_LE(log.count(), AllocationLog::capacity);
    EXPECT_EQ(107u, s.length());
}

// ---- Arrays of strings ---------------------------------------------------------------------
//
// Every element holds one reference; the strings below outlive the arrays, so their counts show
// what the array did. Under the leak checker a missed release shows as a leak, a doubled one
// as a use after free.

TEST(BtStrArray, AppendSharesAndDestructionReleases) {
    const BtStr a("alpha");
    const BtStr b("beta");
    {
        BtDArray<BtStr> lines;
        lines.append(a);
        lines.append(b);
        lines.append(a);
        ASSERT_EQ(3, lines.count);
        EXPECT_EQ(a.buf, lines[0].buf);
        EXPECT_EQ(b.buf, lines[1].buf);
        EXPECT_EQ(a.buf, lines[2].buf);
        EXPECT_EQ(3, a.buf->refs);
        EXPECT_EQ(2, b.buf->refs);
        lines.append(BtStr("own"));  // the array is its only holder
        EXPECT_EQ(1, lines[3].buf->refs);
    }
    EXPECT_EQ(1, a.buf->refs);
    EXPECT_EQ(1, b.buf->refs);
    EXPECT_STREQ("alpha", a.c_str());
    EXPECT_STREQ("beta", b.c_str());
}

TEST(BtStrArray, ShrinkReleasesAndGrowthStartsNull) {
    const BtStr kept("kept");
    const BtStr dropped("dropped");
    BtDArray<BtStr> lines;
    lines.append(kept);
    lines.append(dropped);
    lines.append(BtStr("private"));
    lines.resize(1);
    EXPECT_EQ(1, dropped.buf->refs);
    EXPECT_EQ(2, kept.buf->refs);
    lines.resize(3);
    EXPECT_EQ(kept.buf, lines[0].buf);
    EXPECT_TRUE(lines[1].isNull());
    EXPECT_TRUE(lines[2].isNull());
    lines.resize(0);
    EXPECT_EQ(1, kept.buf->refs);
    EXPECT_EQ(nullptr, lines.items);

    BtDArray<BtStr> zeroed(2);
    EXPECT_TRUE(zeroed[0].isNull());
    EXPECT_TRUE(zeroed[1].isNull());
}

TEST(BtStrArray, AssignmentSharesEachElement) {
    struct Row {
        int targetCount;
        int sourceCount;
    };
    const Row rows[] = {{2, 2}, {3, 2}, {2, 3}, {0, 2}, {2, 0}};
    const BtStr sourceText[3] = {BtStr("s0"), BtStr("s1"), BtStr("s2")};
    const BtStr targetText[3] = {BtStr("t0"), BtStr("t1"), BtStr("t2")};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.targetCount);
        SCOPED_TRACE(r.sourceCount);
        {
            BtDArray<BtStr> source;
            BtDArray<BtStr> target;
            for (int i = 0; i < r.sourceCount; ++i)
                source.append(sourceText[i]);
            for (int i = 0; i < r.targetCount; ++i)
                target.append(targetText[i]);
            target = source;
            ASSERT_EQ(r.sourceCount, target.count);
            for (int i = 0; i < r.sourceCount; ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(sourceText[i].buf, target[i].buf);
                EXPECT_EQ(3, sourceText[i].buf->refs);  // the text, the source, the target
            }
            for (const BtStr &old : targetText)
                EXPECT_EQ(1, old.buf->refs);
        }
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(1, sourceText[i].buf->refs);
            EXPECT_EQ(1, targetText[i].buf->refs);
        }
    }
}

TEST(BtStrArray, SelfAssignmentKeepsTheCounts) {
    const BtStr text("x");
    BtDArray<BtStr> lines;
    lines.append(text);
    lines.append(text);
    BtDArray<BtStr> &same = lines;
    lines = same;
    EXPECT_EQ(3, text.buf->refs);
    EXPECT_EQ(text.buf, lines[1].buf);
}
