#include <algorithm>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>

#include "fitting/run.h"

namespace {

const char *outcomeName(RunOutcome outcome) {
    switch (outcome) {
    case RunOutcome::done: return "done";
    case RunOutcome::usage: return "usage";
    case RunOutcome::cannotOpenInput: return "cannotOpenInput";
    case RunOutcome::resultIsInput: return "resultIsInput";
    case RunOutcome::readError: return "readError";
    case RunOutcome::unknownItem: return "unknownItem";
    case RunOutcome::incomplete: return "incomplete";
    case RunOutcome::cannotOpenResult: return "cannotOpenResult";
    case RunOutcome::cannotWriteResult: return "cannotWriteResult";
    }
    return "?";
}

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class RunFitTest : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/trilax-run-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        directory = pattern;
        resultPath = directory + "/out.par";
    }
    void TearDown() override {
        std::remove(resultPath.c_str());
        rmdir(directory.c_str());
    }
    std::string directory;
    std::string resultPath;
};

struct RunRow {
    const char *input;
    const char *resultPath;  // null: the fixture's
    RunOutcome outcome;
    const char *lastMessage;
};

}  // namespace

// Every outcome comes back to the caller, with its message written last, and only a run that
// reaches its end writes a result file. The process goes on: these are all run in this one.
TEST_F(RunFitTest, EveryPathComesBackWithItsOutcome) {
    const char worked[] = "2\nx 1 0 y 1 0 z 1 0\ne 2 1 0 0\nd 1 2 2\n";
    const RunRow rows[] = {
        {worked, nullptr, RunOutcome::done, ""},
        {"", nullptr, RunOutcome::readError, "Couldn't read point count\n"},
        {"2\nx 1\n", nullptr, RunOutcome::readError, "Couldn't read x value for point 1\n"},
        {"2\nX 1 0\n", nullptr, RunOutcome::unknownItem, "Unknown parameter 'X'\n"},
        {"2\n\tx 1 0\n", nullptr, RunOutcome::unknownItem, "Invalid character: 9\n"},
        {"2\ne 1 0 0 0\nz 2 0\n", nullptr, RunOutcome::incomplete,
         "Point 2 has no X coordinate and no estimate.\n"},
        {worked, "/nonexistent-directory/out.par", RunOutcome::cannotOpenResult,
         "Couldn't open /nonexistent-directory/out.par\n"},
        {worked, "/dev/full", RunOutcome::cannotWriteResult, "Couldn't write /dev/full\n"},
    };
    for (const RunRow &r : rows) {
        SCOPED_TRACE(r.input);
        std::remove(resultPath.c_str());
        const char *result = r.resultPath != nullptr ? r.resultPath : resultPath.c_str();
        std::istringstream input(r.input);
        std::ostringstream console;
        RunHoldings held;
        const RunOutcome outcome = runFit(input, "in.par", result, console, held);
        EXPECT_STREQ(outcomeName(r.outcome), outcomeName(outcome));
        const std::string text = console.str();
        const std::string last = r.lastMessage;
        EXPECT_EQ(last, text.substr(text.size() - std::min(text.size(), last.size())));
        const bool reports = text.rfind("Before fitting:\n", 0) == 0;
        EXPECT_EQ(r.outcome == RunOutcome::done || r.outcome == RunOutcome::cannotOpenResult ||
                      r.outcome == RunOutcome::cannotWriteResult,
                  reports);
        std::ifstream written(resultPath);
        EXPECT_EQ(r.outcome == RunOutcome::done, written.is_open());
    }
}

// What the run read stays with the caller until the caller lets it go.
TEST_F(RunFitTest, HoldingsKeepThePointSetAndThePositions) {
    std::istringstream input("2\nx 1 0 y 1 0 z 1 0\ne 2 1 0 0\nd 1 2 2\n");
    std::ostringstream console;
    RunHoldings held;
    ASSERT_EQ(RunOutcome::done, runFit(input, "in.par", resultPath.c_str(), console, held));
    EXPECT_EQ(2, held.points.pointCount);
    ASSERT_EQ(1, held.points.dists.count);
    ASSERT_EQ(2, held.fitted.count);
    EXPECT_EQ(2.0f, held.fitted[1].x);
    EXPECT_EQ("2\nx 1 0\ny 1 0\nz 1 0\nx 2 2\ny 2 0\nz 2 0\n", readFile(resultPath));
}

TEST_F(RunFitTest, PathFormOpensTheInputOrSaysItCannot) {
    const std::string inputPath = directory + "/missing.par";
    std::ostringstream console;
    RunHoldings held;
    EXPECT_EQ(RunOutcome::cannotOpenInput,
              runFit(inputPath.c_str(), resultPath.c_str(), console, held));
    EXPECT_EQ("Couldn't open " + inputPath + "\n", console.str());

    std::ostringstream directoryConsole;
    RunHoldings directoryHeld;
    EXPECT_EQ(RunOutcome::readError,
              runFit(directory.c_str(), resultPath.c_str(), directoryConsole, directoryHeld));
    EXPECT_EQ("Couldn't read " + directory + "\n", directoryConsole.str());
    EXPECT_TRUE(directoryHeld.input.is_open());  // closed by the caller, not the run
}

namespace {

// A run from inside a scratch folder, so that a path may be spelled relative to it; the
// parameter file there has a hard link and a symbolic link beside it, and another file.
class RunFitSameFileTest : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/trilax-same-run-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        directory = pattern;
        char here[4096];
        ASSERT_NE(nullptr, getcwd(here, sizeof here));
        previous = here;
        ASSERT_EQ(0, chdir(directory.c_str()));
        std::ofstream("in.par") << parameters;
        std::ofstream("other.par") << "kept until written\n";
        ASSERT_EQ(0, link("in.par", "hard.par"));
        ASSERT_EQ(0, symlink("in.par", "soft.par"));
    }
    void TearDown() override {
        for (const char *name : {"in.par", "other.par", "hard.par", "soft.par"})
            std::remove(name);
        ASSERT_EQ(0, chdir(previous.c_str()));
        rmdir(directory.c_str());
    }
    const std::string parameters = "2\nx 1 0 y 1 0 z 1 0\ne 2 1 0 0\nd 1 2 2\n";
    std::string directory;
    std::string previous;
};

}  // namespace

// However the result path names the parameter file, the run refuses it before reading, with
// one message naming the path as typed, and the parameter file keeps every byte; another file
// is still written.
TEST_F(RunFitSameFileTest, ResultPathNamingTheParameterFileIsRefused) {
    const std::string spellings[] = {
        "in.par", "./in.par", directory + "/in.par", "soft.par", "hard.par",
    };
    for (const std::string &result : spellings) {
        SCOPED_TRACE(result);
        std::ostringstream console;
        RunHoldings held;
        EXPECT_STREQ("resultIsInput", outcomeName(runFit("in.par", result.c_str(), console, held)));
        EXPECT_EQ("Couldn't write " + result + ": it is the parameter file\n", console.str());
        EXPECT_EQ(0, held.points.pointCount);  // nothing read
        EXPECT_EQ(parameters, readFile("in.par"));
    }

    std::ostringstream console;
    RunHoldings held;
    EXPECT_STREQ("done", outcomeName(runFit("in.par", "other.par", console, held)));
    EXPECT_EQ("2\nx 1 0\ny 1 0\nz 1 0\nx 2 2\ny 2 0\nz 2 0\n", readFile("other.par"));
    EXPECT_EQ(parameters, readFile("in.par"));
}
