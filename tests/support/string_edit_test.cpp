/*
 * Checks in-place edits of a reference-counted string, both the text they leave and what they do
 * to the buffer. One table of edits is run on a string that owns its buffer, on one whose text
 * starts behind leftover bytes, and on one that shares its buffer, so each row states a single
 * result for all three. The later tests fix the rules behind this: when dropping leading
 * characters moves start and when it compacts, when a size change needs a new array, and which
 * edits reach other holders. Allocation counts and raw buffer bytes are compared because the text
 * alone would not show these differences.
 */
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "support/string.h"
#include "tests/support/allocation_log.h"

namespace {

// The string's characters, NULs included, up to the terminator that its length gives.
std::string chars(const BtStr &s) {
    return std::string(s.c_str(), s.length());
}

// The text and its terminator: c_str() reads `expected`, and the length ends where it ends.
void expectText(const char *expected, const BtStr &s) {
    // Both checks stop at the first NUL, so this helper suits text without stored NULs; strings
    // that hold them are compared through chars().
    EXPECT_STREQ(expected, s.c_str());
    EXPECT_EQ(std::strlen(expected), s.length());
}

// A string holding `text` on its own buffer, starting at 2 behind the leftovers "##".
BtStr withLeftovers(const char *text) {
    BtStr holder((std::string("##") + text).c_str());
    // The second holder is what keeps the erase from compacting. On an unshared "##42" the drop of
    // 2 would not be below half of the 4 characters, so the rest would move to the front and start
    // would return to 0.
    BtStr s(holder);
    s.erase(0, 2);  // shared: only start moves
    return s;       // holder goes: s is the only holder
}

struct EditRow {
    const char *label;
    const char *in;
    // The lambdas capture nothing and so convert to plain function pointers; each one edits the
    // string it is given in place.
    void (*apply)(BtStr &);
    const char *out;
    // False for edits that only move start or have nothing to do. True does not imply changed
    // text: "removeFirst absent" and "appendFill 0" leave the text alone and still take a buffer
    // of their own.
    bool detaches;  // when the buffer is shared
};

// Each row runs on a string of its own, on one that shares its buffer, and on one whose start
// is 2 behind leftover bytes; the result is the same, the other holder never sees a change,
// and the leftovers stay while the start does.
const EditRow editRows[] = {
    {"toUpper", "abc-xyz", [](BtStr &s) { s.toUpper(); }, "ABC-XYZ", true},
    {"toUpper high bytes", "a\xe9z\xff", [](BtStr &s) { s.toUpper(); }, "A\xe9Z\xff", true},
    {"toUpper empty", "", [](BtStr &s) { s.toUpper(); }, "", true},
    {"toLower", "AbC-@[", [](BtStr &s) { s.toLower(); }, "abc-@[", true},
    {"erase front", "abcdef", [](BtStr &s) { s.erase(0, 2); }, "cdef", false},
    {"erase middle", "abcdef", [](BtStr &s) { s.erase(2, 2); }, "abef", true},
    {"erase end", "abcdef", [](BtStr &s) { s.erase(4, 2); }, "abcd", true},
    {"erase all", "abcdef", [](BtStr &s) { s.erase(0, 6); }, "", false},
    {"erase nothing inside", "abc", [](BtStr &s) { s.erase(1, 0); }, "abc", true},
    {"trimLeading", " \t\nab ", [](BtStr &s) { s.trimLeading(false); }, "ab ", false},
    {"trimLeading to line end", " \t\nab ", [](BtStr &s) { s.trimLeading(true); }, "\nab ", false},
    {"trimLeading at carriage return", " \r\n", [](BtStr &s) { s.trimLeading(true); }, "\r\n",
     false},
    {"trimLeading all", " \t\v\f", [](BtStr &s) { s.trimLeading(true); }, "", false},
    {"trimLeading none", "ab ", [](BtStr &s) { s.trimLeading(false); }, "ab ", false},
    {"trimTrailing", "ab \t\n", [](BtStr &s) { s.trimTrailing(); }, "ab", true},
    {"trimTrailing none", " ab", [](BtStr &s) { s.trimTrailing(); }, " ab", false},
    {"trimTrailing all", "   ", [](BtStr &s) { s.trimTrailing(); }, "", false},
    {"trimTrailing empty", "", [](BtStr &s) { s.trimTrailing(); }, "", false},
    {"removeWhitespace", " a b\tc \n", [](BtStr &s) { s.removeWhitespace(); }, "abc", true},
    {"removeWhitespace leading only", "  \tab", [](BtStr &s) { s.removeWhitespace(); }, "ab",
     false},
    {"removeWhitespace all", " \n ", [](BtStr &s) { s.removeWhitespace(); }, "", false},
    {"removeFirst", "hello lo", [](BtStr &s) { s.removeFirst("lo"); }, "hel lo", true},
    {"removeFirst at front", "lolo", [](BtStr &s) { s.removeFirst("lo"); }, "lo", true},
    {"removeFirst absent", "abc", [](BtStr &s) { s.removeFirst("x"); }, "abc", true},
    {"removeFirst empty pattern", "abc", [](BtStr &s) { s.removeFirst(""); }, "abc", true},
    {"replaceAt longer", "abcd", [](BtStr &s) { s.replaceAt(1, 2, "XYZ"); }, "aXYZd", true},
    {"replaceAt shorter", "abcd", [](BtStr &s) { s.replaceAt(1, 2, "X"); }, "aXd", true},
    {"replaceAt equal", "abcd", [](BtStr &s) { s.replaceAt(0, 2, "XY"); }, "XYcd", true},
    {"replaceAt shorter in place", "abcdefg", [](BtStr &s) { s.replaceAt(1, 2, "X"); }, "aXdefg",
     true},
    {"replaceAt with nothing", "abcd", [](BtStr &s) { s.replaceAt(0, 4, ""); }, "", true},
    {"replaceAt at the end", "abcd", [](BtStr &s) { s.replaceAt(4, 0, "xyzuvw"); }, "abcdxyzuvw",
     true},
    {"replaceFirst by nothing", "abcb", [](BtStr &s) { s.replaceFirst("b", ""); }, "acb", true},
    {"replaceFirst longer", "abcb", [](BtStr &s) { s.replaceFirst("cb", "XYZ"); }, "abXYZ", true},
    {"replaceFirst equal", "abcb", [](BtStr &s) { s.replaceFirst("b", "Q"); }, "aQcb", true},
    {"replaceFirst absent", "abc", [](BtStr &s) { s.replaceFirst("zz", "y"); }, "abc", true},
    {"replaceFirst empty pattern", "abc", [](BtStr &s) { s.replaceFirst("", "<"); }, "<abc", true},
    {"padLeft", "42", [](BtStr &s) { s.padLeft(3, '0'); }, "00042", true},
    {"padLeft 0", "42", [](BtStr &s) { s.padLeft(0, '0'); }, "42", false},
    {"padLeft negative", "42", [](BtStr &s) { s.padLeft(-2, '0'); }, "42", false},
    {"padRight", "ab", [](BtStr &s) { s.padRight(2, '.'); }, "ab..", true},
    {"padRight 0", "ab", [](BtStr &s) { s.padRight(0, '.'); }, "ab", false},
    {"padRight negative", "ab", [](BtStr &s) { s.padRight(-1, '.'); }, "ab", false},
    {"appendFill", "ab", [](BtStr &s) { s.appendFill(7, '-'); }, "ab-------", true},
    {"appendFill 0", "ab", [](BtStr &s) { s.appendFill(0, '-'); }, "ab", true},
    {"setLength longer", "abc", [](BtStr &s) { s.setLength(5); }, "abc  ", true},
    {"setLength shorter", "abc", [](BtStr &s) { s.setLength(2); }, "ab", true},
    {"setLength 0", "abc", [](BtStr &s) { s.setLength(0); }, "", true},
    {"setLength equal", "abc", [](BtStr &s) { s.setLength(3); }, "abc", false},
    {"setChar", "abc", [](BtStr &s) { s.setChar(0, 'X'); }, "Xbc", true},
    {"setChar last", "abc", [](BtStr &s) { s.setChar(2, 'X'); }, "abX", true},
    {"insertRange", "abc",
     [](BtStr &s) {
         s.insertRange(1, CharRange{"XY", 2});
     },
     "aXYbc", true},
    {"insertRange front", "abc",
     [](BtStr &s) {
         s.insertRange(0, CharRange{"XY", 2});
     },
     "XYabc", true},
    {"insertRange at the length", "abc",
     [](BtStr &s) {
         // An index equal to the length is valid and appends.
         s.insertRange(3, CharRange{"XY", 2});
     },
     "abcXY", true},
    {"insertRange nothing", "abc",
     [](BtStr &s) {
         // Inserting nothing still detaches a shared buffer, although the text stays the same.
         s.insertRange(1, CharRange{"XY", 0});
     },
     "abc", true},
};

}  // namespace

// ---- Every operation -----------------------------------------------------------------------

TEST(BtStrEdit, GivesTheSameResultWhateverTheBufferHolds) {
    for (const EditRow &r : editRows) {
        SCOPED_TRACE(r.label);
        BtStr own(r.in);
        r.apply(own);
        expectText(r.out, own);
        // Whether the edit kept the buffer or replaced it, the string must end as its only holder.
        EXPECT_EQ(1, own.buf->refs);

        BtStr offset = withLeftovers(r.in);
        // The rest of the loop only tests an offset string if start really is 2 here, so a failure
        // stops the test.
        ASSERT_EQ(2u, offset.start);
        r.apply(offset);
        expectText(r.out, offset);
        // Start is 0 after a compaction and the leftovers are gone. For "erase front" the buffer
        // holds "##abcdef", 8 characters with half 4; start 2 plus 2 dropped is not below 4, so
        // the rest moves to the front.
        if (offset.start == 2) {  // the leftovers stay until a drop compacts the buffer
            EXPECT_EQ(0, std::memcmp("##", offset.buf->text, 2));
        }
    }
}

TEST(BtStrEdit, DetachesExactlyWhenItChangesASharedBuffer) {
    for (const EditRow &r : editRows) {
        SCOPED_TRACE(r.label);
        BtStr s(r.in);
        const BtStr other(s);
        // Remembered before the edit to tell a detach from an edit in place. The other holder
        // keeps this buffer alive, so a new one cannot turn up at the same address.
        BtStrBuf *const shared = s.buf;
        r.apply(s);
        expectText(r.out, s);
        expectText(r.in, other);
        EXPECT_EQ(shared, other.buf);
        if (r.detaches) {
            EXPECT_NE(shared, s.buf);
            EXPECT_EQ(1, s.buf->refs);
            EXPECT_EQ(1, other.buf->refs);
            // A detached copy holds just this string's text, so it begins at byte 0.
            EXPECT_EQ(0u, s.start);
        } else {
            // Two different texts can come from one unchanged buffer only through start:
            // "trimTrailing all" turns three spaces into "" by moving start to 3, onto the
            // terminator.
            EXPECT_EQ(shared, s.buf);
            EXPECT_EQ(2, s.buf->refs);
        }
    }
}

// ---- Dropping leading characters -----------------------------------------------------------

TEST(BtStrErase, DropsMoveStartWhileTheFirstHalfLasts) {
    // The rows are successive steps on one string, so their order matters and each start and size
    // follows from the row before.
    struct Row {
        int count;
        std::uint64_t start;
        std::uint64_t size;
        const char *text;  // the whole buffer text from byte 0
        bool reallocated;
    };
    // One unshared 'abcdefghij' (size 11, half 5) dropped from step by step. Past the half the
    // rest moves to the front of the buffer and start goes back to 0.
    const Row rows[] = {
        {1, 1, 11, "abcdefghij", false},  // 0 + 1 < 5
        {3, 4, 11, "abcdefghij", false},  // 1 + 3 < 5
        {1, 0, 6, "fghij", true},         // 4 + 1 is not below 5; 12 bytes -> 8
        {1, 1, 6, "fghij", false},        // 0 + 1 < 2
        {1, 0, 4, "hij", true},           // 1 + 1 is not below 2; 8 bytes -> 4
        {3, 0, 1, "", false},             // 4 bytes stay
    };
    BtStr s("abcdefghij");
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "drop " << r.count << " to size " << r.size);
        const char *before = s.buf->text;
        s.erase(0, r.count);
        EXPECT_EQ(r.start, s.start);
        EXPECT_EQ(r.size, s.buf->size);
        // Read from byte 0 rather than through c_str(), so characters that were dropped by moving
        // start still show.
        EXPECT_STREQ(r.text, s.buf->text);
        EXPECT_EQ(r.reallocated, before != s.buf->text);
    }
}

TEST(BtStrErase, ConsumingFromTheFrontCopiesOnlyAtEachHalving) {
    // 4096 characters dropped one at a time: the buffer is replaced when 4096, 2048, ..., 4
    // characters are left and the rest moves to the front; 2 and 1 fit the same 4 bytes.
    const std::string text(4096, 'x');
    BtStr s(text.c_str());
    // Opened after the string is built and closed before the checks, so the log covers the erases
    // alone.
    AllocationLog log;
    while (s.length() > 0)
        s.erase(0, 1);
    log.close();
    // Each of the eleven halvings, from 4096 characters down to 2, makes one array and releases
    // one, which gives 22 entries. The drops in between only move start.
    EXPECT_EQ(22, log.count());
    EXPECT_EQ(11, log.arrayAllocations());
    EXPECT_EQ(11, log.arrayReleases());
    EXPECT_EQ(1u, s.buf->size);
}

// Four characters and the terminator make size 5, which rounds up to 8 bytes and so replaces the
// 12-byte array.
TEST(BtStrErase, ADropOfTheSecondHalfCompactsToEightBytes) {
    BtStr s("abcdefghij");
    AllocationLog log;
    s.erase(0, 6);  // 6 is not below 5
    log.close();
    EXPECT_EQ(0u, s.start);
    EXPECT_EQ(5u, s.buf->size);
    EXPECT_STREQ("ghij", s.c_str());
    // One new array and one release of the old; the count is asserted because the first entry is
    // read next.
    ASSERT_EQ(2, log.count());
    EXPECT_EQ(8u, log[0].bytes);
}

TEST(BtStrErase, ADropFromASharedBufferNeverDetaches) {
    BtStr s("abcdefghij");
    const BtStr other(s);
    AllocationLog log;
    // 8 is past half of the 10 characters, which would compact an unshared buffer. Here that would
    // move the other holder's text, so start simply goes to 8 and nothing is allocated.
    s.erase(0, 8);
    log.close();
    EXPECT_EQ(0, log.count());
    EXPECT_EQ(8u, s.start);
    EXPECT_STREQ("ij", s.c_str());
    EXPECT_EQ(other.buf, s.buf);
    EXPECT_EQ(2, s.buf->refs);
    EXPECT_STREQ("abcdefghij", other.c_str());
}

// ---- Iterator forms ------------------------------------------------------------------------

TEST(BtStrErase, IteratorFormsReturnThePositionInThisString) {
    BtStr s("abc");
    // The owner in the argument is null and plays no part; the index alone selects the character.
    // The returned index 1 now refers to 'c', which followed the erased one.
    const BtStrIterator at = s.erase(BtStrIterator{nullptr, 1});
    EXPECT_EQ(&s, at.owner);
    EXPECT_EQ(1, at.index);
    EXPECT_STREQ("ac", s.c_str());

    BtStr t("abcdef");
    BtStr unrelated("x");
    // The range is half open: indexes 1 to 3 go and 4 stays, so "abcdef" becomes "aef". The owners
    // differ from t and are ignored.
    const BtStrIterator first = t.erase(BtStrIterator{&unrelated, 1}, BtStrIterator{nullptr, 4});
    EXPECT_EQ(&t, first.owner);
    EXPECT_EQ(1, first.index);
    EXPECT_STREQ("aef", t.c_str());
    EXPECT_STREQ("x", unrelated.c_str());
}

// ---- Buffer sizes --------------------------------------------------------------------------

TEST(BtStrEdit, ReallocatesOnlyWhenTheRoundedSizeChanges) {
    struct Row {
        const char *label;
        const char *in;
        void (*apply)(BtStr &);
        std::uint64_t size;
        bool reallocated;
    };
    // Sizes count the terminator, and arrays are rounded up to a multiple of 4 bytes. Going from 5
    // to 8 stays within 8 bytes and keeps the array, while 5 to 9 needs 12 and replaces it; 8 to 4
    // shrinks to a smaller one.
    const Row rows[] = {
        {"appendFill 4 -> 5", "abc", [](BtStr &s) { s.appendFill(1, 'x'); }, 5, true},
        {"appendFill 5 -> 8", "abcd", [](BtStr &s) { s.appendFill(3, 'x'); }, 8, false},
        {"padLeft 5 -> 9", "abcd", [](BtStr &s) { s.padLeft(4, 'x'); }, 9, true},
        {"erase 8 -> 5", "abcdefg", [](BtStr &s) { s.erase(1, 3); }, 5, false},
        {"erase 8 -> 4", "abcdefg", [](BtStr &s) { s.erase(1, 4); }, 4, true},
        {"setLength 8 -> 2", "abcdefg", [](BtStr &s) { s.setLength(1); }, 2, true},
        {"replaceAt 5 -> 7", "abcd", [](BtStr &s) { s.replaceAt(0, 1, "xyz"); }, 7, false},
        {"insertRange 4 -> 7", "abc",
         [](BtStr &s) {
             s.insertRange(1, CharRange{"xyz", 3});
         },
         7, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.label);
        BtStr s(r.in);
        const char *before = s.buf->text;
        r.apply(s);
        EXPECT_EQ(r.size, s.buf->size);
        // The terminator must sit in the last counted byte, also when the array is kept and has
        // spare bytes behind it.
        EXPECT_EQ(r.size - 1, std::strlen(s.buf->text));
        EXPECT_EQ(r.reallocated, before != s.buf->text);
    }
}

// ---- Operations without detach -------------------------------------------------------------

TEST(BtStrTruncateInPlace, EveryHolderSeesTheCut) {
    BtStr s("abcdef");
    const BtStr other(s);
    // The size lives in the shared buffer, so cutting it without a detach shortens the other
    // holder too.
    s.truncateInPlace(2);
    EXPECT_EQ(other.buf, s.buf);
    EXPECT_STREQ("ab", s.c_str());
    EXPECT_STREQ("ab", other.c_str());
    EXPECT_EQ(3u, s.buf->size);

    BtStr offset = withLeftovers("abcdef");
    // The new length counts from start, so the terminator lands at byte 2 + 3 = 5 and the
    // leftovers stay in front.
    offset.truncateInPlace(3);
    EXPECT_STREQ("abc", offset.c_str());
    EXPECT_STREQ("##abc", offset.buf->text);
}

// ---- NUL characters ------------------------------------------------------------------------

TEST(BtStrEdit, StoredNulsCountInTheLengthButEndTheText) {
    BtStr s("abc");
    // The explicit count carries the NUL and the 'Y' behind it into the string: 3 + 3 gives length
    // 6, while c_str() reads only up to the NUL.
    s.insertRange(1, CharRange{"X\0Y", 3});
    EXPECT_EQ(6u, s.length());
    // The expected text needs its count as well, since a std::string built from the bare literal
    // would end at the NUL.
    EXPECT_EQ(std::string("aX\0Ybc", 6), chars(s));
    EXPECT_STREQ("aX", s.c_str());

    BtStr t("abc");
    // Storing a NUL does not shorten the string: the length comes from the size, not from a search
    // for the terminator.
    t.setChar(1, '\0');
    EXPECT_EQ(3u, t.length());
    EXPECT_STREQ("a", t.c_str());
}
