/*
 * Exercises the BtStr operations that change or build a string: insertion, replacement, padded and
 * formatted appends, concatenation and reading from streams. Most tests walk a table whose rows
 * hold the input and the expected text, with SCOPED_TRACE naming the failing row. Text alone does
 * not show whether two strings share storage, so several tests also look at the buffer pointer,
 * its reference count and the start offset. The reading tests check the stream state after each
 * read as well, because callers steer their loops by it.
 */
#include <cstring>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "support/string.h"

namespace {

// Turns the null string into a null pointer, because EXPECT_STREQ treats null and "" as different
// and the reading tests depend on that difference.
const char *textOf(const BtStr &s) {
    return s.isNull() ? nullptr : s.c_str();
}

// The exact state after a read that found nothing. It is compared with rdstate() by equality, so a
// missing or an additional bit fails the test.
const std::ios_base::iostate eofAndFail = std::ios_base::eofbit | std::ios_base::failbit;

}  // namespace

// ---- Insertion -----------------------------------------------------------------------------

TEST(BtStrInsert, CText) {
    struct Row {
        const char *source;
        int pos;
        const char *text;
        const char *expected;
    };
    // The position is the index the new text will start at: "ab" at 1 in "cd" gives "cabd", and
    // position 2, the length, appends.
    const Row rows[] = {
        {"cd", 0, "ab", "abcd"}, {"cd", 2, "ab", "cdab"}, {"cd", 1, "ab", "cabd"},
        {"cd", 1, "", "cd"},     {"", 0, "xyz", "xyz"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.source);
        SCOPED_TRACE(r.pos);
        BtStr s(r.source);
        EXPECT_EQ(&s, &s.insert(r.pos, r.text));
        EXPECT_STREQ(r.expected, s.c_str());
        // Checked apart from the text, because EXPECT_STREQ stops at the first NUL and would not
        // notice a wrong stored length.
        EXPECT_EQ(std::strlen(r.expected), s.length());
    }
    BtStr s("abc");
    EXPECT_STREQ("aXYbc", s.insert(1, "XYZ", 2).c_str());
    // Appending after the counted insert shows that the string's end was updated by two
    // characters, not by the three of "XYZ".
    EXPECT_STREQ("aXYbc!", s.append("!").c_str());
}

// The inserted pointer points into the string being changed, so its characters must be taken
// before anything moves. For insert(1, c_str(), 2) on "abc", "ab" is taken first and the result is
// "a" + "ab" + "bc" = "aabbc"; reading after the tail had shifted could pick up moved characters.
TEST(BtStrInsert, OwnTextIsCopiedFirst) {
    struct Row {
        const char *what;
        int pos;
        int from;   // offset of the inserted text in the string's own characters
        int count;  // -1: the whole C text from there
        const char *expected;
    };
    const Row rows[] = {
        {"insert(1, c_str(), 2)", 1, 0, 2, "aabbc"},
        {"append(c_str())", 3, 0, -1, "abcabc"},
        {"insert(0, c_str() + 1)", 0, 1, -1, "bcabc"},
        {"insert(3, terminator)", 3, 3, -1, "abc"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        BtStr s("abc");
        const char *text = s.c_str() + r.from;
        // The row labelled append also comes through here, as an insertion at position 3, the end
        // of "abc".
        if (r.count < 0)
            s.insert(r.pos, text);
        else
            s.insert(r.pos, text, static_cast<std::uint64_t>(r.count));
        EXPECT_STREQ(r.expected, s.c_str());
    }
    // A string that starts inside its buffer, doubling itself.
    BtStr dropped("xabcdefghijk");
    dropped.erase(0, 1);
    // Erasing the first character must move the start and leave the buffer in place; otherwise the
    // append below would not cover a string with an offset. ASSERT stops the test in that case.
    ASSERT_EQ(1u, dropped.start);
    dropped.append(dropped.c_str());
    EXPECT_STREQ("abcdefghijkabcdefghijk", dropped.c_str());
}

TEST(BtStrInsert, SharedStringDetaches) {
    const BtStr original("abc");
    BtStr copy(original);
    copy.append("def");
    EXPECT_STREQ("abcdef", copy.c_str());
    EXPECT_STREQ("abc", original.c_str());
    // Both strings shared one buffer with a count of 2. The append gave the copy a buffer of its
    // own and released the old one, so each count is 1.
    EXPECT_EQ(1, original.buf->refs);
    EXPECT_EQ(1, copy.buf->refs);
}

TEST(BtStrInsert, CharacterAtAnIterator) {
    BtStr s("abc");
    BtStr other("zz");
    // The iterator supplies just the index: 'x' goes into s before index 1, although the iterator
    // names another string. The result points at the new character.
    const BtStrIterator it = s.insert(BtStrIterator{&other, 1}, 'x');
    EXPECT_STREQ("axbc", s.c_str());
    EXPECT_EQ(&s, it.owner);  // the owner passed in is not consulted
    EXPECT_EQ(1, it.index);
    // Index 4 is the length of "axbc", so this insertion appends.
    s.insert(BtStrIterator{&s, 4}, 'y');
    EXPECT_STREQ("axbcy", s.c_str());
    EXPECT_STREQ("zz", other.c_str());
}

// ---- Replacing throughout ------------------------------------------------------------------

TEST(BtStrReplaceAll, LeftToRightNeverRescanningInsertedText) {
    struct Row {
        const char *source;
        const char *pattern;
        const char *text;
        const char *expected;
    };
    // Matches are taken from the left without overlap, and the search goes on behind the inserted
    // text. "aaaa" with "aa" to "a" has matches at 0 and 2 and gives "aa"; scanning the result
    // again would shrink it to "a". In the "xyx" row, a rescan would keep finding "x" in its own
    // replacement.
    const Row rows[] = {
        {"banana", "a", "bb", "bbbnbbnbb"},
        {"banana", "an", "AN", "bANANa"},
        {"aaaa", "aa", "a", "aa"},
        {"aaa", "a", "aa", "aaaaaa"},
        {"abc", "zz", "y", "abc"},
        {"aXbXc", "X", "", "abc"},
        {"abab", "ab", "", ""},
        {"abab", "ab", "ba", "baba"},
        {"xyx", "x", "xyx", "xyxyxyx"},
        {"", "a", "b", ""},
        {"abc", "", "x", "abc"},  // an empty pattern changes nothing
        {"", "", "x", ""},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.source);
        SCOPED_TRACE(r.pattern);
        SCOPED_TRACE(r.text);
        BtStr s(r.source);
        EXPECT_EQ(&s, &s.replaceAll(r.pattern, r.text));
        EXPECT_STREQ(r.expected, s.c_str());
        EXPECT_EQ(std::strlen(r.expected), s.length());
    }
}

TEST(BtStrReplaceAll, DetachesEvenWithoutAMatch) {
    const char *patterns[] = {"zz", ""};
    for (const char *pattern : patterns) {
        SCOPED_TRACE(pattern);
        const BtStr original("abc");
        BtStr copy(original);
        copy.replaceAll(pattern, "y");
        // The text stays the same, yet the copy must leave the shared buffer, both for a pattern
        // that is absent and for an empty one.
        EXPECT_NE(original.buf, copy.buf);
        EXPECT_EQ(1, original.buf->refs);
        EXPECT_STREQ("abc", copy.c_str());
    }
    const BtStr original("a-b-c");
    BtStr copy(original);
    copy.replaceAll("-", "+");
    EXPECT_STREQ("a+b+c", copy.c_str());
    EXPECT_STREQ("a-b-c", original.c_str());
}

// ---- Fields and formatted text -------------------------------------------------------------

TEST(BtStrAppendField, ExactlyWidthCharactersLeftAligned) {
    struct Row {
        const char *text;
        int width;
        const char *expected;
    };
    // The width is exact in both directions: "abc" in 5 gets two blanks, "abcdef" in 3 is cut to
    // "abc", and width 0 adds nothing.
    const Row rows[] = {
        {"abc", 5, "xabc  "}, {"abcdef", 3, "xabc"}, {"ab", 0, "x"},
        {"", 2, "x  "},       {"abc", 3, "xabc"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        SCOPED_TRACE(r.width);
        BtStr s("x");
        EXPECT_EQ(&s, &s.appendField(r.text, r.width));
        EXPECT_STREQ(r.expected, s.c_str());
    }
}

TEST(BtStrAppendFormat, AppendsAtMost1023Characters) {
    BtStr s("n=");
    EXPECT_EQ(&s, &s.appendFormat("%d-%s", 7, "x"));
    EXPECT_STREQ("n=7-x", s.c_str());

    const std::string long1500(1500, 'q');
    BtStr cut("n=");
    cut.appendFormat("%s", long1500.c_str());
    // The limit applies to the formatted piece, not to the whole string, so the two characters
    // already there come on top.
    EXPECT_EQ(2u + 1023u, cut.length());
    EXPECT_EQ("n=" + std::string(1023, 'q'), cut.c_str());
}

// ---- Concatenation -------------------------------------------------------------------------

TEST(BtStrConcatenate, NewStringOfItsOwnInEveryForm) {
    const BtStr ab("ab");
    const BtStr cd("cd");
    struct Row {
        const char *what;
        BtStr result;
        const char *expected;
    };
    const Row rows[] = {
        {"string + string", ab + cd, "abcd"}, {"string + text", ab + "cd", "abcd"},
        {"text + string", "ab" + cd, "abcd"}, {"s + s", ab + ab, "abab"},
        {"string + empty", ab + "", "ab"},    {"empty + empty", BtStr("") + BtStr(""), ""},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_STREQ(r.expected, r.result.c_str());
        // A count of 1 proves that the result owns its buffer. This matters most for "string +
        // empty", where sharing the operand's buffer would give the same text.
        EXPECT_EQ(1, r.result.buf->refs);
    }
    EXPECT_STREQ("ab", ab.c_str());
    EXPECT_STREQ("cd", cd.c_str());
    EXPECT_EQ(1, ab.buf->refs);
    EXPECT_EQ(1, cd.buf->refs);
}

// ---- Reading words -------------------------------------------------------------------------

TEST(BtStrReadWord, WordsThenEndOfInput) {
    std::istringstream in("  hello world");
    BtStr s;
    s.readWord(in);
    EXPECT_STREQ("hello", textOf(s));
    EXPECT_EQ(std::ios_base::goodbit, in.rdstate());
    EXPECT_EQ(' ', in.peek());
    s.readWord(in);
    EXPECT_STREQ("world", textOf(s));
    // The second word runs up to the end of the input, yet the state stays good. The end is
    // reported by the next read, the one that finds no word.
    EXPECT_EQ(std::ios_base::goodbit, in.rdstate());
    s.readWord(in);
    EXPECT_STREQ("", textOf(s));
    EXPECT_EQ(eofAndFail, in.rdstate());
}

TEST(BtStrReadWord, WordsOfAnyLength) {
    // The lengths lie around 255 and 510, one and two of the chunks that the line tests below
    // speak of, where a word could be split or lose a character.
    const int lengths[] = {1, 254, 255, 256, 510, 511, 600};
    for (int n : lengths) {
        SCOPED_TRACE(n);
        std::string word;
        // The letters run in a cycle of 26, which does not divide 255, so a chunk lost or stored
        // twice changes the text and not just its length.
        for (int i = 0; i < n; ++i)
            word += static_cast<char>('a' + i % 26);
        std::istringstream in("\t" + word + " next");
        BtStr s("old");
        in >> s;
        EXPECT_EQ(word, textOf(s));
        EXPECT_EQ(' ', in.peek());
    }
}

TEST(BtStrReadWord, EmptyInputAndFailedStream) {
    const char *inputs[] = {"", "  \n\t "};
    for (const char *input : inputs) {
        SCOPED_TRACE(input);
        std::istringstream in(input);
        BtStr s;
        s.readWord(in);
        // The string ends up empty, not null; textOf would give a null pointer for the null
        // string.
        EXPECT_STREQ("", textOf(s));
        EXPECT_EQ(eofAndFail, in.rdstate());
    }

    std::istringstream failed("word");
    failed.setstate(std::ios_base::failbit);
    BtStr kept("keep");
    BtStrBuf *before = kept.buf;
    kept.readWord(failed);
    EXPECT_EQ(before, kept.buf);
    EXPECT_STREQ("keep", kept.c_str());
    // The state has to be cleared first, since peek() on a failed stream returns end-of-file
    // without looking at the input.
    failed.clear();
    EXPECT_EQ('w', failed.peek());  // nothing was taken
}

TEST(BtStrReadWord, ExtractionLoopYieldsEveryWord) {
    std::istringstream in(" one  two\n\tthree\n");
    std::string seen;
    BtStr s;
    int words = 0;
    while (in >> s) {
        seen += textOf(s);
        seen += '|';
        ++words;
    }
    EXPECT_EQ("one|two|three|", seen);
    EXPECT_EQ(3, words);
    // The read that ends the loop empties the string, so the last word is no longer in it
    // afterwards.
    EXPECT_STREQ("", textOf(s));
}

// ---- Reading lines -------------------------------------------------------------------------

TEST(BtStrReadLine, LinesThenTheNullString) {
    const std::string line255(255, 'x');
    const std::string line256(256, 'y');
    const std::string line254(254, 'z');
    const std::string line600(600, 'w');
    struct Row {
        const char *what;
        std::string input;
        std::vector<std::string> lines;  // the lines read in turn, then the null string
    };
    // A "\r" is dropped right before "\n" or the end of the input and kept elsewhere. A final "\n"
    // ends its line and opens no further one: "\n" is one empty line. The long rows put the "\r"
    // at and next to the chunk boundary, where the reader cannot yet know what follows it.
    const Row rows[] = {
        {"crlf then last line", "abc\r\ndef", {"abc", "def"}},
        {"empty line", "\n", {""}},
        {"empty lines", "\n\nb\n", {"", "", "b"}},
        {"empty input", "", {}},
        {"cr before the end of input", "ab\r", {"ab"}},
        // A full chunk of 255 ends just before the "\r\n": still one line end, no empty line.
        {"255 before crlf", line255 + "\r\nn", {line255, "n"}},
        {"510 before crlf", line255 + line255 + "\r\n", {line255 + line255}},
        {"cr inside a short line", "a\rb\n", {"a\rb"}},
        {"cr ending a full chunk inside the line", line254 + "\rtail\n", {line254 + "\rtail"}},
        {"cr after a full chunk inside the line", line255 + "\rtail", {line255 + "\rtail"}},
        {"254 before crlf", line254 + "\r\nn", {line254, "n"}},
        {"256 before crlf", line256 + "\r\nn", {line256, "n"}},
        {"600 then next", line600 + "\nnext", {line600, "next"}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        std::istringstream in(r.input);
        BtStr s("old");
        for (const std::string &expected : r.lines) {
            s.readLine(in);
            EXPECT_STREQ(expected.c_str(), textOf(s));
            // This holds for a last line without "\n" too; reaching the end counts as a failure
            // only when there is no line left.
            EXPECT_EQ(std::ios_base::goodbit, in.rdstate());
        }
        // One read more than there are lines. The null string tells the end of the input from an
        // empty line, which comes back as "".
        s.readLine(in);
        EXPECT_TRUE(s.isNull());
        EXPECT_EQ(eofAndFail, in.rdstate());
    }
}

TEST(BtStrReadLine, FailedStreamIsClearedAndReadOn) {
    std::istringstream in("abc\ndef\n");
    BtStr s;
    s.readLine(in);
    in.setstate(std::ios_base::failbit);
    // Unlike readWord, which leaves a failed stream alone, readLine resets the state and reads the
    // next line.
    s.readLine(in);
    EXPECT_STREQ("def", textOf(s));
    EXPECT_EQ(std::ios_base::goodbit, in.rdstate());
}
