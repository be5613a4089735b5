/*
 * Checks the timing and exact bytes of the one-line status that showProgress draws and endProgress
 * erases. Line starts the status at time 100 on a string stream, and showProgress takes its time
 * as an argument, so the tests need no waiting.
 */
#include <gtest/gtest.h>
#include <iomanip>
#include <sstream>
#include <string>

#include "fitting/progress.h"

namespace {

// A status line started at time 100 on a stream of its own.
struct Line {
    std::ostringstream out;
    FitProgress progress;

    // A width of 0 means unknown and leaves the line uncut.
    explicit Line(int columns = 0) {
        progress.console = &out;
        progress.columns = columns;
        startProgress(progress, 100.0);
    }
};

TEST(FitProgressShow, DrawsAfterTheDelayAtMostFourTimesASecond) {
    struct Row {
        double at;  // seconds after the start
        int pass;
        const char *drawn;  // "" when nothing may be written
    };
    const Row rows[] = {
        {0.0, 1, ""},
        {0.999, 2, ""},
        {1.0, 3, "\rpass 3  mean squared error 0.25  step factor 1  0:01\033[K"},
        {1.2, 4, ""},
        {1.25, 5, "\rpass 5  mean squared error 0.25  step factor 1  0:01\033[K"},
        {1.4, 6, ""},
        {61.0, 7, "\rpass 7  mean squared error 0.25  step factor 1  1:01\033[K"},
        {3725.9, 8, "\rpass 8  mean squared error 0.25  step factor 1  62:05\033[K"},
    };
    // One Line serves all rows because earlier drawings matter: 1.2 comes 0.2 seconds after the
    // drawing at 1.0 and stays silent, while 1.25 draws. Minutes run on past the hour, so 3725.9
    // seconds show as 62:05.
    Line line;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.pass);
        line.out.str("");
        showProgress(line.progress, r.pass, 0.25f, 1.0f, 100.0 + r.at);
        EXPECT_EQ(r.drawn, line.out.str());
    }
}

TEST(FitProgressShow, WritesTheValuesInShortestForm) {
    struct Row {
        float mean;
        float stepFactor;
        const char *drawn;
    };
    const Row rows[] = {
        {9.97557e-05f, 0.5f,
         "\rpass 12  mean squared error 9.97557e-05  step factor 0.5  0:02\033[K"},
        {1234.5f, 0.0001220703125f,
         "\rpass 12  mean squared error 1234.5  step factor 0.00012207  0:02\033[K"},
        {0.0f, 0.125f, "\rpass 12  mean squared error 0  step factor 0.125  0:02\033[K"},
    };
    for (const Row &r : rows) {
        // Skips the carriage return, which would send a terminal's cursor back over the failure
        // message.
        SCOPED_TRACE(r.drawn + 1);
        Line line;
        showProgress(line.progress, 12, r.mean, r.stepFactor, 102.5);
        EXPECT_EQ(r.drawn, line.out.str());
    }
}

TEST(FitProgressShow, CutsTheLineToOneLessThanTheTerminalWidth) {
    struct Row {
        int columns;
        const char *drawn;
    };
    // The full text has 52 characters, so 53 columns take it whole and 52 cut its last digit. With
    // one column not even the escapes are written.
    const Row rows[] = {
        {0, "\rpass 3  mean squared error 0.25  step factor 1  0:01\033[K"},  // width unknown
        {80, "\rpass 3  mean squared error 0.25  step factor 1  0:01\033[K"},
        {53, "\rpass 3  mean squared error 0.25  step factor 1  0:01\033[K"},
        {52, "\rpass 3  mean squared error 0.25  step factor 1  0:0\033[K"},
        {10, "\rpass 3  m\033[K"},
        {2, "\rp\033[K"},
        {1, ""},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.columns);
        Line line(r.columns);
        showProgress(line.progress, 3, 0.25f, 1.0f, 101.0);
        EXPECT_EQ(r.drawn, line.out.str());
    }
}

TEST(FitProgressShow, LeavesTheStreamFormatAsTheReportsSetIt) {
    Line line;
    line.out << std::fixed << std::setprecision(4);
    showProgress(line.progress, 3, 0.25f, 1.0f, 101.0);
    // Clears the text but keeps the format flags, so the next number shows whether showProgress
    // changed them.
    line.out.str("");
    line.out << 0.25;
    EXPECT_EQ("0.2500", line.out.str());
}

TEST(FitProgressEnd, ErasesOnlyALineThatIsShown) {
    Line quiet;
    showProgress(quiet.progress, 1, 0.25f, 1.0f, 100.5);
    endProgress(quiet.progress);
    EXPECT_EQ("", quiet.out.str());

    Line shown;
    showProgress(shown.progress, 9, 0.25f, 1.0f, 101.0);
    shown.out.str("");
    endProgress(shown.progress);
    EXPECT_EQ("\r\033[K", shown.out.str());
    shown.out.str("");
    // A second call must write nothing, since the first has already erased the line.
    endProgress(shown.progress);
    EXPECT_EQ("", shown.out.str());
}

}  // namespace
