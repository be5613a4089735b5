/*
 * Checks how parameter text becomes a PointSet, and which outcome and message each malformed input
 * gives. Most tests pass a string through the read helper and compare the outcome, the messages
 * and the stored arrays; FailingReadBuffer stands in for a file whose reading breaks off. The last
 * test feeds the flags of a completed read to checkComplete, which looks for points that have
 * neither a full set of coordinates nor an estimate.
 */
#include <climits>
#include <cmath>
#include <gtest/gtest.h>
#include <ios>
#include <locale>
#include <sstream>
#include <streambuf>
#include <string>

#include "fitting/reader.h"

namespace {

// Turns an outcome into a word so that a failed comparison prints something readable; a scoped
// enum has no printed form of its own.
const char *outcomeName(ReadOutcome outcome) {
    switch (outcome) {
    case ReadOutcome::complete: return "complete";
    case ReadOutcome::stopped: return "stopped";
    case ReadOutcome::unknownItem: return "unknownItem";
    case ReadOutcome::failed: return "failed";
    }
    return "?";
}

struct Read {
    ReadOutcome outcome;
    std::string messages;
    PointSet points;
};

// Fills the caller's result, which should be fresh because nothing here clears its points. The
// classic locale keeps the decimal point and digit grouping independent of the global locale.
void read(const std::string &text, Read &result) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    std::ostringstream messages;
    result.outcome = readParameterFile(in, result.points, messages);
    result.messages = messages.str();
}

// The counts are those expected after the read has ended, also when it ended in an error. The text
// ends at its first null character, so a row cannot contain one.
struct ReadRow {
    const char *text;
    ReadOutcome outcome;
    const char *messages;
    int pointCount;
    int distCount;
};

}  // namespace

TEST(ReadParameterFile, OutcomeMessageAndCounts) {
    using O = ReadOutcome;
    // The order of checks decides which message wins. An axis item reads its value before checking
    // the point, so "x -4 bad" reports the value; an estimate checks the point first, so "e 3 bad"
    // reports point 3. A distance needs a space straight after point2, so a tab there is refused,
    // though tabs may follow the space. Between items a tab is invalid, and q ends the input,
    // leaving the rest unread. Bytes from 128 up are reported as negative numbers: 0xC3 is 195 -
    // 256 = -61.
    const ReadRow rows[] = {
        // The head
        {"", O::stopped, "Couldn't read point count\n", 0, 0},
        {" \n\t\r ", O::stopped, "Couldn't read point count\n", 0, 0},
        {"# starts with a comment\n2\nd 1 2 1\n", O::stopped, "Couldn't read point count\n", 0, 0},
        {"x 1 1", O::stopped, "Couldn't read point count\n", 0, 0},
        {"\xEF\xBB\xBF"
         "2\n",
         O::stopped, "Couldn't read point count\n", 0, 0},  // byte-order mark
        {"\x7F\x45LF\x02\x01", O::stopped, "Couldn't read point count\n", 0, 0},
        {"+\n2\n", O::stopped, "Couldn't read point count\n", 0, 0},
        {"2147483648\n", O::stopped, "Couldn't read point count\n", 0, 0},
        {"-99999999999\nd 1 1 1\n", O::stopped, "Couldn't read point count\n", 0, 0},
        {"-2147483648\nq", O::complete, "", INT_MIN, 0},
        {"\t 3", O::complete, "", 3, 0},
        {"0\nx 1 1\n", O::stopped, "Invalid point for x: 1\n", 0, 0},
        {"-3\nd 1 1 1\n", O::stopped, "Invalid point for distance: 1\n", -3, 0},
        // Axis items
        {"2\nx a 1\n", O::stopped, "Couldn't read point id\n", 2, 0},
        {"2\nx 99999999999 1\n", O::stopped, "Couldn't read point id\n", 2, 0},
        {"2\ny 1\n", O::stopped, "Couldn't read y value for point 1\n", 2, 0},
        {"2\nz 7 q\n", O::stopped, "Couldn't read z value for point 7\n", 2, 0},
        {"2\nx 1 1e\n", O::stopped, "Couldn't read x value for point 1\n", 2, 0},
        {"2\nx 1 1e+ 2\n", O::stopped, "Couldn't read x value for point 1\n", 2, 0},
        {"2\nx 1 -\n", O::stopped, "Couldn't read x value for point 1\n", 2, 0},
        {"2\nx + 1\n", O::stopped, "Couldn't read point id\n", 2, 0},
        {"2\nx 3 1.5\n", O::stopped, "Invalid point for x: 3\n", 2, 0},
        {"2\nx 0 1.5\n", O::stopped, "Invalid point for x: 0\n", 2, 0},
        {"2\nx -4 bad\n", O::stopped, "Couldn't read x value for point -4\n", 2, 0},
        {"2\nx\t1\t\n 1.5e1\n", O::complete, "", 2, 0},
        // Estimates
        {"2\ne\n", O::stopped, "Invalid point for e\n", 2, 0},
        {"2\ne 3 bad\n", O::stopped, "Invalid point for e: 3\n", 2, 0},
        {"2\ne 2 1 2\n", O::stopped, "Couldn't read estimate for point 2\n", 2, 0},
        {"2\ne 2 1 2 z\n", O::stopped, "Couldn't read estimate for point 2\n", 2, 0},
        // Distances
        {"2\nd\n", O::stopped, "Couldn't read point1 for distance\n", 2, 0},
        {"2\nd 1 x\n", O::stopped, "Couldn't read point2 for distance\n", 2, 0},
        {"2\nd 1 2\t3\n", O::stopped, "Invalid value for point2\n", 2, 0},
        {"2\nd 1 2\n3\n", O::stopped, "Invalid value for point2\n", 2, 0},
        {"2\nd 1 2  \t 3\n", O::complete, "", 2, 1},
        {"2\nd 1 2", O::stopped, "Couldn't read value for distance between 1 and 2\n", 2, 0},
        {"2\nd 9 8 x", O::stopped, "Couldn't read value for distance between 9 and 8\n", 2, 0},
        {"2\nd 0 2 1\n", O::stopped, "Invalid point for distance: 0\n", 2, 0},
        {"2\nd 1 3 1\n", O::stopped, "Invalid point for distance: 3\n", 2, 0},
        {"2\nd 5 7 1\n", O::stopped, "Invalid point for distance: 5\n", 2, 0},
        {"2\nd 1 2 1\nd 2 2 -1\nd 1 2 0\n", O::complete, "", 2, 3},
        // Item boundaries, comments and the end
        {"2\nx 1 1x 2 2#note\ny 1 1 # note\n", O::complete, "", 2, 0},
        {"2\nd 1 2 1\n# no line feed at the end", O::complete, "", 2, 1},
        {"2\nd 1 2 1\nq\nd 9 9 x\n\tX", O::complete, "", 2, 1},
        {"2\nd 1 2 1q", O::complete, "", 2, 1},
        // Characters that cannot start an item
        {"2\n\tx 1 1\n", O::unknownItem, "Invalid character: 9\n", 2, 0},
        {"2\nx 1 1\t\n", O::unknownItem, "Invalid character: 9\n", 2, 0},
        {"2\n\xC3\xA9", O::unknownItem, "Invalid character: -61\n", 2, 0},
        {"2\n\x7f", O::unknownItem, "Unknown parameter '\x7f'\n", 2, 0},
        {"2\nX 1 1\n", O::unknownItem, "Unknown parameter 'X'\n", 2, 0},
        {"2\nd 1 2 1 1\n", O::unknownItem, "Unknown parameter '1'\n", 2, 1},
    };
    for (const ReadRow &r : rows) {
        SCOPED_TRACE(testing::Message() << "input: \"" << r.text << "\"");
        Read result;
        read(r.text, result);
        EXPECT_STREQ(outcomeName(r.outcome), outcomeName(result.outcome));
        EXPECT_EQ(r.messages, result.messages);
        EXPECT_EQ(r.pointCount, result.points.pointCount);
        // A negative count is kept as read but gives empty arrays: -3 leaves pointCount at -3 and
        // the three arrays at 0 elements.
        const int arrayCount = r.pointCount > 0 ? r.pointCount : 0;
        EXPECT_EQ(arrayCount, result.points.coords.count);
        EXPECT_EQ(arrayCount, result.points.known.count);
        EXPECT_EQ(arrayCount, result.points.estimated.count);
        EXPECT_EQ(r.distCount, result.points.dists.count);
    }
}

TEST(ReadParameterFile, StoresValuesFlagsAndDistancesInFileOrder) {
    Read result;
    read("3\n"
         "x 1 1.5  y 1 -2 z 1 1e2\n"
         "x 2 7\n"
         "e 2 0.1 0.2 0.3\n"  // replaces the fixed x; x stays fixed
         "e 3 4 5 6\n"
         "x 3 9 x 3 10\n"  // the later value wins
         "d 2 1 2.5\n"
         "d 3 3 -1\n",
         result);
    // Stops the test here on a bad outcome, since the indexing below relies on three points having
    // been stored.
    ASSERT_EQ(ReadOutcome::complete, result.outcome);
    const PointSet &p = result.points;
    EXPECT_EQ(1.5f, p.coords[0].x);
    EXPECT_EQ(-2.0f, p.coords[0].y);
    EXPECT_EQ(100.0f, p.coords[0].z);
    EXPECT_EQ(0.1f, p.coords[1].x);
    EXPECT_EQ(0.2f, p.coords[1].y);
    EXPECT_EQ(0.3f, p.coords[1].z);
    EXPECT_EQ(10.0f, p.coords[2].x);
    EXPECT_EQ(5.0f, p.coords[2].y);

    // Point 1 got all three axes from axis items, so each flag is 1. An estimate sets coordinates
    // without setting flags: point 2 has x fixed by its own item, but y stays 0.
    EXPECT_EQ(1, p.known[0].x);
    EXPECT_EQ(1, p.known[0].y);
    EXPECT_EQ(1, p.known[0].z);
    EXPECT_EQ(1, p.known[1].x);
    EXPECT_EQ(0, p.known[1].y);
    EXPECT_EQ(1, p.known[2].x);
    EXPECT_EQ(0, p.known[2].z);
    EXPECT_FALSE(p.estimated[0]);
    EXPECT_TRUE(p.estimated[1]);
    EXPECT_TRUE(p.estimated[2]);

    ASSERT_EQ(2, p.dists.count);
    // Points are numbered from 1 in the file and from 0 in memory, so "d 2 1 2.5" is stored as
    // points 1 and 0. The order of the two ends is kept, as is a distance from a point to itself.
    EXPECT_EQ(1, p.dists[0].point1);
    EXPECT_EQ(0, p.dists[0].point2);
    EXPECT_EQ(2.5f, p.dists[0].length);
    EXPECT_EQ(2, p.dists[1].point1);
    EXPECT_EQ(2, p.dists[1].point2);
    EXPECT_EQ(-1.0f, p.dists[1].length);
}

TEST(ReadParameterFile, RealsAreReadAsDoubleThenRounded) {
    Read result;
    // 16777217 is not a float; as a double rounded to nearest float it becomes 16777216.
    // 1e39 overflows the float range after a successful double read.
    read("2\nx 1 16777217 y 1 1e39 z 1 0.1\n", result);
    ASSERT_EQ(ReadOutcome::complete, result.outcome);
    EXPECT_EQ(16777216.0f, result.points.coords[0].x);
    // A value too large for a float does not stop the reading; it is stored as infinity.
    EXPECT_TRUE(std::isinf(result.points.coords[0].y));
    EXPECT_EQ(static_cast<float>(0.1), result.points.coords[0].z);
}

TEST(ReadParameterFile, CarriageReturnLineFeedReadsLikeLineFeed) {
    const char *withLf = "3\ne 1 1 2 3\nx 2 4\ny 2 5\nz 2 6\ne 3 0 0 0\nd 1 2 3\nd 2 3 4\n";
    // The same text with a carriage return before each line feed. The return directly follows a
    // number, so it must neither spoil that number nor count as the start of an item.
    const char *withCrLf =
        "3\r\ne 1 1 2 3\r\nx 2 4\r\ny 2 5\r\nz 2 6\r\ne 3 0 0 0\r\nd 1 2 3\r\nd 2 3 4\r\n";
    Read lf;
    Read crlf;
    read(withLf, lf);
    read(withCrLf, crlf);
    ASSERT_EQ(ReadOutcome::complete, lf.outcome);
    ASSERT_EQ(ReadOutcome::complete, crlf.outcome);
    ASSERT_EQ(3, crlf.points.coords.count);
    ASSERT_EQ(2, crlf.points.dists.count);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lf.points.coords[i].x, crlf.points.coords[i].x);
        EXPECT_EQ(lf.points.coords[i].y, crlf.points.coords[i].y);
        EXPECT_EQ(lf.points.coords[i].z, crlf.points.coords[i].z);
        EXPECT_EQ(lf.points.known[i].x, crlf.points.known[i].x);
        EXPECT_EQ(lf.points.estimated[i], crlf.points.estimated[i]);
    }
    EXPECT_EQ(4.0f, crlf.points.dists[1].length);
}

TEST(ReadParameterFile, KeepsWhatWasStoredBeforeAnError) {
    Read result;
    // The last distance lacks its length, which stops the reading. The first distance must
    // survive, and no half-read second one may be added.
    read("2\nx 1 5\nd 1 2 3\nd 1 2\n", result);
    EXPECT_EQ(ReadOutcome::stopped, result.outcome);
    EXPECT_EQ(5.0f, result.points.coords[0].x);
    EXPECT_EQ(1, result.points.known[0].x);
    EXPECT_EQ(1, result.points.dists.count);
}

// Serves its text, then fails the next read the way a file's buffer does on a read error:
// its underflow throws.
class FailingReadBuffer : public std::streambuf {
  public:
    explicit FailingReadBuffer(const std::string &text) : text(text) {}

  protected:
    // The stream calls this when it has no characters left. The first call hands over the whole
    // text, the second throws; the stream's reading functions catch the exception and set badbit.
    // The text must not be empty, because the first character is returned as read.
    int_type underflow() override {
        if (served) throw std::ios_base::failure("read error");
        served = true;
        // The stream reads straight from the member string, so that string must stay unchanged
        // while the buffer is in use.
        setg(&text[0], &text[0], &text[0] + text.size());
        return traits_type::to_int_type(text[0]);
    }

  private:
    std::string text;
    bool served = false;
};

struct ReadErrorRow {
    const char *text;  // served before the read error; never empty
    ReadOutcome outcome;
    const char *messages;
    int pointCount;
    int distCount;
};

TEST(ReadParameterFile, ReadErrorIsAFailedInputUnlessAFieldIsCutShort) {
    using O = ReadOutcome;
    // A failed input gives no message, while a field cut short is reported like any other
    // unreadable field. In the last row the error comes while looking for the length, so the
    // distance is not stored.
    const ReadErrorRow rows[] = {
        // The error comes while looking for the count or the next item.
        {" \n", O::failed, "", 0, 0},
        {"2\nx 1 5\n", O::failed, "", 2, 0},
        {"2\nx 1 5\nd 1 2 3 \r\n", O::failed, "", 2, 1},
        {"2\nx 1 5 # a comment", O::failed, "", 2, 0},
        // The error comes inside a field, which then cannot be read.
        {"2\nx 1 5\nd 1 2 ", O::stopped, "Couldn't read value for distance between 1 and 2\n", 2,
         0},
    };
    for (const ReadErrorRow &r : rows) {
        SCOPED_TRACE(r.text);
        // Declared before the stream, which keeps a pointer to it, so that the buffer is destroyed
        // after the stream.
        FailingReadBuffer buffer(r.text);
        std::istream in(&buffer);
        in.imbue(std::locale::classic());
        std::ostringstream messages;
        PointSet points;
        EXPECT_STREQ(outcomeName(r.outcome), outcomeName(readParameterFile(in, points, messages)));
        EXPECT_EQ(r.messages, messages.str());
        // The bad state remains in both cases, so it alone does not tell failed from stopped.
        EXPECT_TRUE(in.bad());
        ASSERT_EQ(r.pointCount, points.coords.count);
        // Each row with a point count also has "x 1 5" before the error, and that value must have
        // been kept.
        if (r.pointCount > 0) {
            EXPECT_EQ(5.0f, points.coords[0].x);
            EXPECT_EQ(1, points.known[0].x);
        }
        EXPECT_EQ(r.distCount, points.dists.count);
    }
}

struct CompleteRow {
    const char *text;
    bool complete;
    const char *messages;
};

TEST(CheckComplete, NamesTheFirstPointAndAxisMissing) {
    // Points are searched in order, and axes as X, Y, Z within a point; one gap is reported and no
    // more. "z 1 0" alone lacks X and Y but names X, and in the three-point row point 3 has
    // nothing at all, yet point 2 is named. An estimate makes a point complete whatever its flags,
    // and a count of zero or less leaves nothing to miss.
    const CompleteRow rows[] = {
        {"-2", true, ""},
        {"0", true, ""},
        {"1\ne 1 0 0 0", true, ""},
        {"1\nx 1 0 y 1 0 z 1 0", true, ""},
        {"1\nz 1 0", false, "Point 1 has no X coordinate and no estimate.\n"},
        {"1\nx 1 0 z 1 0", false, "Point 1 has no Y coordinate and no estimate.\n"},
        {"1\nx 1 0 y 1 0", false, "Point 1 has no Z coordinate and no estimate.\n"},
        {"3\ne 1 0 0 0\nx 2 0 z 2 0\n", false, "Point 2 has no Y coordinate and no estimate.\n"},
        {"2\ne 1 0 0 0\ny 2 1 e 2 1 2 3\n", true, ""},
    };
    for (const CompleteRow &r : rows) {
        SCOPED_TRACE(r.text);
        Read result;
        read(r.text, result);
        // Missing coordinates are no reading error, so even the incomplete rows must be read to
        // the end first.
        ASSERT_EQ(ReadOutcome::complete, result.outcome);
        std::ostringstream messages;
        EXPECT_EQ(r.complete,
                  checkComplete(result.points.known, result.points.estimated, messages));
        EXPECT_EQ(r.messages, messages.str());
    }
}
