/*
 * Checks the buffer record `BtStrBuf` and the string `BtStr` that holds it, with emphasis on who
 * owns a buffer and when memory is allocated. Strings share a buffer through its `refs` count,
 * while each string has its own `start`, the offset where its text begins; so one buffer can serve
 * several tails. Changing operations must therefore leave the other holders' text intact. Many
 * tests open an `AllocationLog` around a few statements and then check the events, or that there
 * were none. Later tests cover stream output, reading up to a delimiter and printf-style
 * formatting.
 */
#include <cstring>
#include <gtest/gtest.h>
#include <iomanip>
#include <sstream>
#include <string>

#include "support/string.h"
#include "tests/support/allocation_log.h"

// ---- Buffer records ------------------------------------------------------------------------

TEST(BtStrBuf, ConstructionRoundsTheArrayUpToFourBytes) {
    struct Row {
        const char *text;
        int n;  // -1: the C-text constructor
        std::uint64_t size;
        std::size_t allocated;
        const char *bytes;  // the first `size` bytes, terminator included
    };
    // `size` counts the terminator and the array is rounded up to a multiple of four: "abcd" needs
    // 5 bytes and gets 8, while "abc" needs exactly 4.
    const Row rows[] = {
        {"", -1, 1, 4, ""},
        {"abc", -1, 4, 4, "abc"},
        {"abcd", -1, 5, 8, "abcd"},
        {"abcdefg", -1, 8, 8, "abcdefg"},
        {"abcdefgh", -1, 9, 12, "abcdefgh"},
        {"ab", 4, 5, 8, "ab\0\0"},   // bounded copy: NULs after the source's end
        {"abcdef", 3, 4, 4, "abc"},  // cut to the count
        {"abc", 0, 1, 4, ""},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << '"' << r.text << "\" n " << r.n);
        AllocationLog log;
        BtStrBuf *buf = r.n < 0 ? new BtStrBuf(r.text) : new BtStrBuf(r.text, r.n);
        log.close();
        ASSERT_EQ(2, log.count());
        EXPECT_FALSE(log[0].array);  // the record, singly
        EXPECT_EQ(sizeof(BtStrBuf), log[0].bytes);
        EXPECT_TRUE(log[1].array);
        EXPECT_EQ(r.allocated, log[1].bytes);
        EXPECT_EQ(r.size, buf->size);
        // A new record belongs to nobody yet; the count rises when a string takes hold of it.
        EXPECT_EQ(0, buf->refs);
        EXPECT_EQ(r.size - 1, buf->length());
        // memcmp is needed because the padded row "ab" with count 4 has NULs inside its 5 bytes,
        // where a C text comparison would stop early.
        EXPECT_EQ(0, std::memcmp(r.bytes, buf->text, r.size));
        delete buf;
    }
}

TEST(BtStrBuf, ResizeReallocatesOnlyWhenTheRoundedSizeChanges) {
    struct Row {
        const char *text;
        std::uint64_t newSize;
        bool reallocated;
        std::size_t allocated;  // the new array's bytes when reallocated
        const char *textAfter;  // the C text from byte 0 afterwards
    };
    // Only the rounded sizes are compared. Going from 8 to 5 still rounds to 8, so nothing is
    // written and the old seven characters remain visible, although `size` now says four and a
    // terminator. Going from 8 to 4 needs a new array, which gets "abc" and a terminator.
    const Row rows[] = {
        {"abc", 3, false, 0, "abc"},  // 4 -> 3: same 4 bytes, nothing written
        {"abc", 1, false, 0, "abc"},
        {"abc", 5, true, 8, "abc"},           // grown: old text, terminator left to the caller
        {"abcdefg", 5, false, 0, "abcdefg"},  // 8 -> 5: same 8 bytes
        {"abcdefg", 4, true, 4, "abc"},       // shrunk below the text: cut
        {"abcdefgh", 13, true, 16, "abcdefgh"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.text << " -> " << r.newSize);
        BtStrBuf buf(r.text);
        const char *before = buf.text;
        AllocationLog log;
        buf.resize(r.newSize);
        log.close();
        EXPECT_EQ(r.newSize, buf.size);
        EXPECT_STREQ(r.textAfter, buf.text);
        if (r.reallocated) {
            ASSERT_EQ(2, log.count());
            // The new array must come before the release of the old one, because the old bytes are
            // copied across. `buf` itself is a local variable, so no record appears in the log.
            EXPECT_TRUE(log[0].array && !log[0].release);
            EXPECT_EQ(r.allocated, log[0].bytes);
            EXPECT_TRUE(log[1].array && log[1].release);
            // Both arrays exist during the copy, so their addresses cannot coincide.
            EXPECT_NE(before, buf.text);
        } else {
            EXPECT_EQ(0, log.count());
            EXPECT_EQ(before, buf.text);
        }
    }
}

TEST(BtStrBuf, ResizeKeepsBytesBeforeEveryStart) {
    // A holder that dropped characters has them at the front of the text; a reallocation must
    // keep them, since other holders may start there.
    BtStrBuf buf("abcdefg");
    buf.resize(12);
    EXPECT_STREQ("abcdefg", buf.text);
    // "abcdefg" and its terminator fill bytes 0 to 7, so byte 8 is the first one added.
    EXPECT_EQ('\0', buf.text[8]);  // NULs after the old text
}

TEST(BtStrBuf, GrowExtendAndSetTextLength) {
    BtStrBuf buf("abc");
    buf.grow(2);  // 4 -> 6, reallocated; no terminator of its own
    EXPECT_EQ(6u, buf.size);
    // grow only makes room, so the new characters and the terminator are written by hand: "abcde"
    // fills the 6 bytes.
    buf.text[3] = 'd';
    buf.text[4] = 'e';
    buf.text[5] = '\0';
    // Unlike grow, extend writes the terminator itself: size 6 becomes 5 and byte 4 turns to NUL,
    // which cuts the 'e'.
    buf.extend(-1);
    EXPECT_EQ(5u, buf.size);
    EXPECT_STREQ("abcd", buf.text);
    buf.extend(3);
    EXPECT_EQ(8u, buf.size);
    EXPECT_EQ('\0', buf.text[7]);
    // The argument is a text length, so the size becomes 3, one more for the terminator.
    buf.setTextLength(2);
    EXPECT_EQ(3u, buf.size);
    EXPECT_STREQ("ab", buf.text);
}

TEST(BtStrBuf, AssignSetTextClearAndCopy) {
    BtStrBuf buf("hello");
    // Set by hand to show that replacing the text or clearing it leaves the number of holders
    // alone.
    buf.refs = 3;
    // Freeing the old array before copying would destroy the source. "llo" and its terminator make
    // the size 4.
    EXPECT_EQ(&buf, &buf.assign(buf.text + 2));  // the source lies in the old array
    EXPECT_STREQ("llo", buf.text);
    EXPECT_EQ(4u, buf.size);
    EXPECT_EQ(3, buf.refs);

    BtStrBuf copy(buf);
    EXPECT_NE(buf.text, copy.text);
    EXPECT_STREQ("llo", copy.text);
    // A copied record has no holders of its own yet, so the 3 is not taken over.
    EXPECT_EQ(0, copy.refs);

    buf.clear();
    EXPECT_EQ(nullptr, buf.text);
    EXPECT_EQ(0u, buf.size);
    EXPECT_EQ(3, buf.refs);
    // After clear there is no array at all, so setText has to work from a null `text`.
    buf.setText("xy");
    EXPECT_STREQ("xy", buf.text);
    EXPECT_EQ(3u, buf.size);
}

// ---- Construction, sharing and release -----------------------------------------------------

TEST(BtStrConstruct, NullPointersGiveTheNullStringAndEmptyTextsAnEmptyOne) {
    AllocationLog log;
    const BtStr byDefault;
    const BtStr fromNull(nullptr);
    // With a null pointer the count is ignored; no padded buffer of three NULs is made.
    const BtStr fromNullWithCount(nullptr, 3);
    log.close();
    EXPECT_EQ(0, log.count());
    for (const BtStr *s : {&byDefault, &fromNull, &fromNullWithCount}) {
        EXPECT_TRUE(s->isNull());
        EXPECT_EQ(nullptr, s->buf);
        EXPECT_EQ(0u, s->start);
    }

    // An empty text is a real string: it owns a buffer whose one used byte is the terminator.
    const BtStr empty("");
    ASSERT_FALSE(empty.isNull());
    EXPECT_EQ(0u, empty.length());
    EXPECT_EQ(1u, empty.buf->size);
    EXPECT_EQ(1, empty.buf->refs);
    EXPECT_STREQ("", empty.c_str());
}

TEST(BtStrConstruct, ATextAndACountKeepTheCountAsLength) {
    const BtStr s("ab", 4);
    // The length comes from the buffer size, 5 less the terminator, and not from the first NUL,
    // which is at index 2.
    EXPECT_EQ(4u, s.length());
    EXPECT_EQ(5, s.byteCount());
    EXPECT_EQ(5u, s.buf->size);
    EXPECT_EQ(0u, s.start);
    EXPECT_STREQ("ab", s.c_str());
    EXPECT_EQ('\0', s.c_str()[2]);
    EXPECT_EQ('\0', s.c_str()[3]);
}

TEST(BtStrShare, CopiesAndAssignmentsCountOneBuffer) {
    AllocationLog log;
    BtStr a("abc");
    log.close();
    {
        BtStr b(a);
        BtStr c;
        c = b;
        EXPECT_EQ(a.buf, b.buf);
        EXPECT_EQ(a.buf, c.buf);
        // The holders are a, b and c; d makes four. The end of the scope takes three away again.
        EXPECT_EQ(3, a.buf->refs);
        BtStr d("other");
        d = a;  // d's own buffer goes
        EXPECT_EQ(4, a.buf->refs);
    }
    EXPECT_EQ(1, a.buf->refs);
    EXPECT_STREQ("abc", a.c_str());
    EXPECT_EQ(2, log.count());  // the one record and array
}

TEST(BtStrShare, NullSourcesMakeNullStrings) {
    BtStr a("abc");
    BtStr b(a);
    const BtStr null;
    a = null;
    EXPECT_TRUE(a.isNull());
    // When a becomes null it must give up its hold, which leaves b alone with the buffer.
    EXPECT_EQ(1, b.buf->refs);
    const BtStr copyOfNull(null);
    EXPECT_TRUE(copyOfNull.isNull());
    b.share(null);
    EXPECT_TRUE(b.isNull());
}

TEST(BtStrShare, TheLastHolderFreesRecordAndArray) {
    AllocationLog log;
    {
        BtStr a("abc");
        BtStr b(a);
        a.makeNull();
        EXPECT_TRUE(a.isNull());
        EXPECT_EQ(0u, a.start);
        EXPECT_EQ(1, b.buf->refs);
        // b still holds the buffer, so a.makeNull() may lower the count but must not free
        // anything.
        EXPECT_EQ(0, log.arrayReleases());
    }
    log.close();
    EXPECT_EQ(1, log.arrayReleases());
    EXPECT_EQ(1, log.singleReleases());
    // Two allocations, the record and its array, and one release for each.
    EXPECT_EQ(4, log.count());
}

TEST(BtStrShare, SelfAssignmentChangesNothing) {
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "shared" : "only holder");
        BtStr s("abc");
        // In the shared round this brings the count to 2; otherwise `other` has its own buffer and
        // s is the only holder. In that case an assignment that let go first would free the buffer
        // it is about to take.
        const BtStr other(shared ? s : BtStr("x"));
        BtStrBuf *const before = s.buf;
        const int refs = s.buf->refs;
        BtStr &self = s;
        AllocationLog log;
        s = self;
        log.close();
        EXPECT_EQ(0, log.count());
        EXPECT_EQ(before, s.buf);
        EXPECT_EQ(refs, s.buf->refs);
        EXPECT_STREQ("abc", s.c_str());
    }
}

TEST(BtStrShare, ShareTakesTheOtherStart) {
    BtStr a("abcdef");
    // Assigning a tail of its own text moves `start` to 2 without copying; other tests use the
    // same step to get a string that does not begin at byte 0.
    a = a.c_str() + 2;
    BtStr b("x");
    b.share(a);
    EXPECT_EQ(a.buf, b.buf);
    // `start` must come along with the buffer, or b would read "abcdef".
    EXPECT_EQ(2u, b.start);
    EXPECT_STREQ("cdef", b.c_str());
    EXPECT_EQ(2, a.buf->refs);
}

// ---- Assignment from a C text --------------------------------------------------------------

TEST(BtStrAssignText, ATailOfTheOwnTextOnlyMovesStart) {
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "shared" : "only holder");
        BtStr s("abcdef");
        const BtStr other(shared ? s : BtStr("x"));
        BtStrBuf *const before = s.buf;
        const int refs = s.buf->refs;
        AllocationLog log;
        s = s.c_str() + 2;
        // Assigning the current text again must keep `start` at 2: the pointer is measured against
        // the beginning of the buffer.
        s = s.c_str();
        log.close();
        EXPECT_EQ(0, log.count());
        EXPECT_EQ(before, s.buf);
        EXPECT_EQ(refs, s.buf->refs);
        EXPECT_EQ(2u, s.start);
        EXPECT_STREQ("cdef", s.c_str());
        if (shared) {
            // `start` belongs to each string, so moving it in s does not show in the other holder.
            EXPECT_STREQ("abcdef", other.c_str());
        }
    }
}

TEST(BtStrAssignText, OtherTextsGetAFreshBuffer) {
    BtStr s("abcdef");
    BtStr other(s);
    s = "xyz";
    EXPECT_NE(other.buf, s.buf);
    EXPECT_EQ(1, s.buf->refs);
    // s has to drop its hold on the old buffer, not just point elsewhere.
    EXPECT_EQ(1, other.buf->refs);
    EXPECT_EQ(0u, s.start);
    EXPECT_STREQ("xyz", s.c_str());
    EXPECT_STREQ("abcdef", other.c_str());

    // Text from the string's own buffer that stops before its terminator is copied before
    // the old buffer goes: here the NUL stored by the counted constructor ends it.
    BtStr counted("ab", 4);
    counted = counted.c_str();
    // The pointer lies in the string's own buffer, but its text ends at index 2 and not at the
    // final terminator, index 4. Merely keeping the buffer would leave the length at 4.
    EXPECT_EQ(2u, counted.length());
    EXPECT_STREQ("ab", counted.c_str());

    // The sole holder's buffer is freed after the copy.
    BtStr only("hello");
    AllocationLog log;
    only = "hi";
    log.close();
    // Just the array of "hello" is released here; `only` still holds the new one when the log
    // closes.
    EXPECT_EQ(1, log.arrayReleases());
    EXPECT_STREQ("hi", only.c_str());

    // A null C text makes the string null, not empty.
    s = static_cast<const char *>(nullptr);
    EXPECT_TRUE(s.isNull());
}

// ---- Queries -------------------------------------------------------------------------------

TEST(BtStrQuery, LengthAndTextFollowStart) {
    BtStr s("abcdef");
    s = s.c_str() + 2;
    // Buffer size 7, less `start` 2 and the terminator, gives 4; byteCount includes the
    // terminator.
    EXPECT_EQ(4u, s.length());
    EXPECT_EQ(5, s.byteCount());
    EXPECT_EQ(s.buf->text + 2, s.c_str());
}

TEST(BtStrQuery, DupTextIsExactlyLengthPlusOne) {
    BtStr s("abcdef");
    s = s.c_str() + 1;
    AllocationLog log;
    // The caller owns the copy and must free it with delete[]. Five characters and a terminator
    // make the 6 bytes.
    char *copy = s.dupText();
    log.close();
    ASSERT_EQ(1, log.count());
    EXPECT_TRUE(log[0].array);
    EXPECT_EQ(6u, log[0].bytes);  // not rounded to 8
    EXPECT_STREQ("bcdef", copy);
    EXPECT_NE(s.c_str(), copy);
    delete[] copy;
}

TEST(BtStrQuery, ValidIndexesLieWithinTheLength) {
    struct Row {
        int index;
        bool valid;
    };
    // The text is "abc" behind one skipped byte. Index 3 is its terminator and is refused,
    // although the buffer holds four characters.
    const Row rows[] = {{-1, false}, {0, true}, {2, true}, {3, false}, {-2147483647, false}};
    BtStr s("xabc");
    s = s.c_str() + 1;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.index);
        EXPECT_EQ(r.valid, s.isValidIndex(r.index));
    }
    EXPECT_FALSE(BtStr("").isValidIndex(0));
}

// ---- Copy-on-write -------------------------------------------------------------------------

TEST(BtStrDetach, ASharedStringGetsExactlyItsCharacters) {
    // The buffer holds "abcdefgh", but a starts at 3, so detaching should copy only "defgh" and
    // leave the three skipped bytes behind.
    BtStr a("abcdefgh");
    a = a.c_str() + 3;
    BtStr b(a);
    BtStrBuf *const old = a.buf;
    AllocationLog log;
    a.detach();
    log.close();
    ASSERT_EQ(2, log.count());
    EXPECT_EQ(8u, log[1].bytes);  // "defgh" and terminator: 6 rounded up
    EXPECT_NE(old, a.buf);
    EXPECT_EQ(1, a.buf->refs);
    EXPECT_EQ(0u, a.start);
    EXPECT_EQ(6u, a.buf->size);
    EXPECT_STREQ("defgh", a.c_str());
    EXPECT_EQ(old, b.buf);
    // a gives up its hold on the old buffer, and b keeps both that buffer and its own start.
    EXPECT_EQ(1, b.buf->refs);
    EXPECT_EQ(3u, b.start);
}

TEST(BtStrDetach, AnUnsharedStringStaysInPlace) {
    BtStr a("abc");
    a = a.c_str() + 1;
    BtStrBuf *const before = a.buf;
    AllocationLog log;
    a.detach();
    log.close();
    EXPECT_EQ(0, log.count());
    EXPECT_EQ(before, a.buf);
    // A sole holder may write in place, so the skipped byte stays and `start` is not moved back to
    // 0.
    EXPECT_EQ(1u, a.start);
}

// ---- Streams and formatting ----------------------------------------------------------------

TEST(BtStrPrint, WritesFromStartWithTheStreamFormatting) {
    BtStr s("abcdef");
    s = s.c_str() + 2;
    std::ostringstream out;
    s.print(out);
    // Width 6 pads "cdef" with two dots. As with the standard inserters, the width is used up by
    // one output, so the third print is not padded.
    out << '|' << std::setw(6) << std::setfill('.');
    s.print(out);
    EXPECT_EQ(0, out.width());
    s.print(out);
    EXPECT_EQ("cdef|..cdefcdef", out.str());
    EXPECT_TRUE(out.good());
}

TEST(BtStrPrint, NullStringSetsBadbitAndWritesNothing) {
    std::ostringstream out;
    out.setstate(std::ios::eofbit);
    BtStr().print(out);
    EXPECT_EQ("", out.str());
    // badbit must be added to the state already there, so the eofbit set above survives.
    EXPECT_EQ(std::ios::badbit | std::ios::eofbit, out.rdstate());

    std::ostringstream failed;
    // A stream that has already failed must receive nothing, even from a valid string.
    failed.setstate(std::ios::failbit);
    BtStr("abc").print(failed);
    EXPECT_EQ("", failed.str());
}

TEST(BtStrReadUntil, ReadsUpToTheDelimiterOrTheLimit) {
    struct Row {
        const char *input;
        int max;
        const char *read;
        const char *left;  // what stays in the stream
        std::ios::iostate state;
    };
    // The limit includes the terminator, so 5 allows four characters and 1 allows none. The
    // delimiter stays in the stream. Reading no character sets failbit, and meeting the end of the
    // input sets eofbit; the empty input does both.
    const Row rows[] = {
        {"abcdefg", 5, "abcd", "efg", std::ios::goodbit},
        {"ab,cd", 10, "ab", ",cd", std::ios::goodbit},
        {",rest", 10, "", ",rest", std::ios::failbit},
        {"abc", 10, "abc", "", std::ios::eofbit},
        {"", 10, "", "", std::ios::eofbit | std::ios::failbit},
        {"abc", 1, "", "abc", std::ios::failbit},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.input << " max " << r.max);
        std::istringstream in(r.input);
        BtStr s("old");
        // Sharing the buffer shows that reading does not write through to another holder: `other`
        // must still say "old" afterwards.
        const BtStr other(s);
        s.readUntil(in, r.max, ',');
        ASSERT_FALSE(s.isNull());
        EXPECT_STREQ(r.read, s.c_str());
        // The buffer must end up sized for what was read, not for the limit: "ab" with limit 10
        // leaves 3.
        EXPECT_EQ(std::strlen(r.read) + 1, s.buf->size);
        EXPECT_NE(other.buf, s.buf);
        EXPECT_STREQ("old", other.c_str());
        // Checked before clear(), which wipes the state.
        EXPECT_EQ(r.state, in.rdstate());
        in.clear();
        EXPECT_EQ(r.left, std::string(std::istreambuf_iterator<char>(in), {}));
    }
}

TEST(BtStrReadUntil, NullStringReceivesAFreshBuffer) {
    std::istringstream in("xy");
    BtStr s;
    s.readUntil(in, 8, '\n');
    ASSERT_FALSE(s.isNull());
    EXPECT_STREQ("xy", s.c_str());
    EXPECT_EQ(1, s.buf->refs);
}

TEST(BtStrFormat, AssignsPrintfTextCutAt1023) {
    BtStr s;
    s.format("%d-%s", 7, "x");
    ASSERT_FALSE(s.isNull());
    EXPECT_STREQ("7-x", s.c_str());

    const std::string long1500(1500, 'z');
    s.format("a%s", long1500.c_str());
    // The full result would be 1501 characters, one 'a' and 1500 'z'; the cut leaves 1023, so
    // index 1022 is the last.
    EXPECT_EQ(1023u, s.length());
    EXPECT_EQ('a', s.c_str()[0]);
    EXPECT_EQ('z', s.c_str()[1022]);

    // Arguments taken from the string itself are read before its buffer goes.
    BtStr t("abc");
    t.format("<%s>", t.c_str());
    EXPECT_STREQ("<abc>", t.c_str());
    // An empty result still gives a string with a buffer, not the null string.
    t.format("%s", "");
    EXPECT_FALSE(t.isNull());
    EXPECT_EQ(0u, t.length());
}
