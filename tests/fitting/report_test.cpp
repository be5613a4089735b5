/*
 * Checks the text a fit produces, character for character: the listing of distances, the closing
 * summary and the result file. The listing and summary are written into string streams and
 * compared with fixed lines or with the C library's own formatting. Result files go into a scratch
 * folder made for each fixture test and are read back whole. Points are zero-based in the data and
 * one-based in the text, so the pair 0, 1 must come out as 1 and 2.
 */
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iomanip>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>

#include "fitting/report.h"

namespace {

// A file that cannot be opened reads as an empty string, so a missing result shows up as a text
// mismatch.
std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Copies the bit pattern unchanged; a cast would convert the integer's numeric value instead.
float fromBits(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A one-distance network whose current length is |x| and required length `length`.
struct Line {
    BtDArray<BtPoint> positions;
    BtDArray<Dist> dists;
    Line(float x, float length) {
        positions.append(BtPoint{x, 0, 0});
        positions.append(BtPoint{0, 0, 0});
        dists.append(Dist{0, 1, length});
    }
};

}  // namespace

struct ListingRow {
    float x;
    float length;
    const char *line;
};

TEST(PrintDistances, LaysOutEachLineLikePrintf) {
    // 0.00005f less -0.00004f is about 0.00009, which rounds to 0.0001 although both inputs show
    // as zeros. Floats near 1234567 lie 0.125 apart, so taking off 0.1 gives 1234566.8750. The
    // square of 1e30 exceeds the float range, hence inf.
    const ListingRow rows[] = {
        {1, 2, " 1<-> 2:               1.0000 -               2.0000 =              -1.0000\n"},
        {0, 0, " 1<-> 2:               0.0000 -               0.0000 =               0.0000\n"},
        {0.00005f, -0.00004f,
         " 1<-> 2:               0.0000 -              -0.0000 =               0.0001\n"},
        {1234567.0f, 0.1f,
         " 1<-> 2:         1234567.0000 -               0.1000 =         1234566.8750\n"},
        {1e30f, 1, " 1<-> 2:                  inf -               1.0000 =                  inf\n"},
    };
    for (const ListingRow &r : rows) {
        SCOPED_TRACE(r.line);
        Line line(r.x, r.length);
        std::ostringstream out;
        printDistances(out, line.dists, line.positions);
        EXPECT_EQ(r.line, out.str());
    }
}

TEST(PrintDistances, WidePointNumbersShiftTheLine) {
    // Indices 99 and 119 print as 100 and 120, one digit more than the two-character fields hold,
    // so the line grows instead of losing digits.
    BtDArray<BtPoint> positions(120);
    BtDArray<Dist> dists;
    dists.append(Dist{99, 119, 1.5f});
    dists.append(Dist{8, 9, 0});
    std::ostringstream out;
    printDistances(out, dists, positions);
    EXPECT_EQ("100<->120:               0.0000 -               1.5000 =              -1.5000\n"
              " 9<->10:               0.0000 -               0.0000 =               0.0000\n",
              out.str());
}

// The listing's numbers must be exactly printf's, whatever the float: compare against the C
// library on random bit patterns (NaN, infinities, denormals and huge values included).
TEST(PrintDistances, NumbersMatchPrintfForRandomFloats) {
    std::mt19937 random(12345);
    for (int i = 0; i < 20000; ++i) {
        // The generator's result type may be wider than 32 bits, so it is narrowed before its bits
        // are reused.
        const float length = fromBits(static_cast<std::uint32_t>(random()));
        Line line(0, length);
        std::ostringstream out;
        printDistances(out, line.dists, line.positions);
        char expected[1024];
        // Subtracting from 0.0f gives +0 for a zero length, where plain negation would give -0 and
        // print a minus sign.
        std::snprintf(expected, sizeof expected, "%2d<->%2d: %20.4f - %20.4f = %20.4f\n", 1, 2, 0.0,
                      static_cast<double>(length), static_cast<double>(0.0f - length));
        ASSERT_EQ(expected, out.str()) << "case " << i;
    }
}

TEST(PrintDistances, LeavesTheStreamsFormatAsItWas) {
    Line line(1, 1);
    std::ostringstream out;
    printDistances(out, line.dists, line.positions);
    // Emptying the text leaves the stream's flags and precision alone, so the next output reveals
    // any setting left behind.
    out.str("");
    out << 0.5 << " " << 1234567.0;
    EXPECT_EQ("0.5 1.23457e+06", out.str());
}

struct SummaryRow {
    float mean;
    float max;
    int point1, point2;
    int distanceCount;
    const char *text;
};

TEST(PrintFitSummary, FourDecimalsWithDistancesAndPrintfsGeneralFormWithout) {
    // volatile makes the division happen at run time; the sign of the NaN it yields is visible in
    // the expected -nan.
    volatile float zero = 0.0f;
    const float noMean = zero / zero;  // the mean of no distances
    // The first and third rows differ only in the distance count: 0 prints the maximum as -1, 1
    // prints it as -1.0000.
    const SummaryRow rows[] = {
        {noMean, -1, 0, 0, 0, "Total error: -nan\n  max=-1 1<->1\n"},
        {0.015625f, 2.5f, 3, 11, 5, "Total error: 0.0156\n  max=2.5000 4<->12\n"},
        {noMean, -1, 0, 0, 1, "Total error: -nan\n  max=-1.0000 1<->1\n"},  // NaN residuals
        {1234567.0f, 0.00015f, 99, 0, 2, "Total error: 1234567.0000\n  max=0.0002 100<->1\n"},
    };
    for (const SummaryRow &r : rows) {
        SCOPED_TRACE(r.text);
        // The caller's format must neither affect the summary nor be changed by it, so 0.5
        // afterwards still follows the earlier setting.
        for (const bool fixedBefore : {false, true}) {
            std::ostringstream out;
            if (fixedBefore) out << std::fixed << std::setprecision(2);
            printFitSummary(out, FitSummary{r.mean, r.max, r.point1, r.point2}, r.distanceCount);
            EXPECT_EQ(r.text, out.str());
            out.str("");
            out << 0.5;
            EXPECT_EQ(fixedBefore ? "0.50" : "0.5", out.str());
        }
    }
}

class WriteResultTest : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array.
        char pattern[] = "/tmp/trilax-report-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        directory = pattern;
    }
    void TearDown() override {
        // rmdir removes only an empty folder, so the result file goes first; where a test wrote
        // none, this removal simply fails.
        std::remove((directory + "/out.par").c_str());
        rmdir(directory.c_str());
    }
    std::string directory;
};

TEST_F(WriteResultTest, WritesEveryCoordinateInGeneralFormat) {
    BtDArray<BtPoint> fitted;
    fitted.append(BtPoint{0.1f, 1234567.0f, 0.00001f});
    // The sign of negative zero survives as -0 in the file.
    fitted.append(BtPoint{2, -1.5f, -0.0f});
    const std::string path = directory + "/out.par";
    std::ostringstream messages;
    EXPECT_EQ(WriteOutcome::written, writeResult(path.c_str(), 2, fitted, messages));
    EXPECT_EQ("", messages.str());
    EXPECT_EQ("2\nx 1 0.1\ny 1 1.23457e+06\nz 1 1e-05\nx 2 2\ny 2 -1.5\nz 2 -0\n", readFile(path));
}

TEST_F(WriteResultTest, CountAtOrBelowZeroWritesOnlyTheCountLine) {
    BtDArray<BtPoint> fitted;
    const std::string path = directory + "/out.par";
    std::ostringstream messages;
    // The count passed in decides what is written, not the array's size; -3 is printed as it is.
    EXPECT_EQ(WriteOutcome::written, writeResult(path.c_str(), -3, fitted, messages));
    EXPECT_EQ("-3\n", readFile(path));
}

TEST_F(WriteResultTest, ReportsAPathThatCannotBeOpened) {
    BtDArray<BtPoint> fitted(1);
    const std::string path = directory + "/missing/out.par";
    std::ostringstream messages;
    EXPECT_EQ(WriteOutcome::cannotOpen, writeResult(path.c_str(), 1, fitted, messages));
    EXPECT_EQ("Couldn't open " + path + "\n", messages.str());
}

// Linux lets /dev/full be opened but fails writes to it for lack of space, so this reaches the
// failure that comes after a successful open.
TEST(WriteResult, ReportsAFailedWriteInsteadOfSuccess) {
    BtDArray<BtPoint> fitted(3);
    std::ostringstream messages;
    EXPECT_EQ(WriteOutcome::cannotWrite, writeResult("/dev/full", 3, fitted, messages));
    EXPECT_EQ("Couldn't write /dev/full\n", messages.str());
}
