// libFuzzer target: the parameter reader and the whole fitting run on arbitrary bytes.
//
// Every input runs through the stream form of the run, which comes back with its outcome and
// never ends the process, and the target checks what any run must satisfy:
//   - the outcome is one a run can give (never usage, never a missing input);
//   - the reader stopped at an unknown item exactly when the last message is the
//     invalid-character or the unknown-parameter message;
//   - a failed run has written a message, and the console text ends with a line feed;
//   - a run that fails before its reports writes nothing but its one message, and leaves the
//     result file untouched;
//   - a successful run has listed its distances and written a result file that reads back
//     completely, with every point placed (unless a coordinate is not finite, which the
//     result file cannot carry).
//
// Limits. A head count above maxPoints is rewritten to maxPoints before the run, so that
// counts which would need gigabytes still reach the paths behind them; a head too large for
// 32 bits is a read error and stays as it is. The input length (libFuzzer's -max_len, 4096 by
// default) bounds the number of distances, which bounds the work of each pass of the relaxation.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fitting/pointset.h"
#include "fitting/reader.h"
#include "fitting/run.h"
#include "fuzz/head_count.h"

namespace {

constexpr std::int64_t maxPoints = 4096;

// A file in memory for the result; its /proc path is what the run opens. Each input starts
// with it holding `untouched`.
const char untouched[] = "untouched\n";
int resultFile = -1;
char resultPath[64];

[[noreturn]] void fail(const char *what, const std::string &console) {
    std::fprintf(stderr, "run_fuzz: %s\n--- console ---\n%s--- end ---\n", what, console.c_str());
    std::abort();
}

std::string resultText() {
    struct stat info;
    if (fstat(resultFile, &info) != 0) return std::string();
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    if (pread(resultFile, &text[0], text.size(), 0) != static_cast<ssize_t>(text.size()))
        return std::string();
    return text;
}

bool endsWith(const std::string &text, const char *tail) {
    const std::size_t n = std::strlen(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

// The last line of a console text that ends with a line feed, without that line feed.
std::string lastLine(const std::string &console) {
    if (console.size() < 2) return std::string();
    const std::size_t feed = console.rfind('\n', console.size() - 2);
    const std::size_t from = feed == std::string::npos ? 0 : feed + 1;
    return console.substr(from, console.size() - 1 - from);
}

void checkResultReadsBack(const std::string &console) {
    const std::string text = resultText();
    if (text.empty()) fail("the result file is empty", console);
    // %g writes what is not finite as "nan" or "inf", which no parameter file can hold.
    if (text.find("nan") != std::string::npos || text.find("inf") != std::string::npos) return;
    std::istringstream in(text);
    PointSet points;
    std::ostringstream messages;
    if (readParameterFile(in, points, messages) != ReadOutcome::complete)
        fail(("the result file does not read back: " + messages.str()).c_str(), console);
    if (!checkComplete(points.known, points.estimated, messages))
        fail(("the result file leaves a point unplaced: " + messages.str()).c_str(), console);
    if (points.dists.count != 0) fail("the result file holds distances", console);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    resultFile = memfd_create("trilax-result", 0);
    if (resultFile < 0) {
        std::perror("memfd_create");
        std::abort();
    }
    std::snprintf(resultPath, sizeof resultPath, "/proc/self/fd/%d", resultFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    capHeadCount(text, maxPoints);
    if (ftruncate(resultFile, 0) != 0 ||
        pwrite(resultFile, untouched, sizeof untouched - 1, 0) != sizeof untouched - 1)
        std::abort();

    std::istringstream input(text);
    std::ostringstream consoleStream;
    RunHoldings held;
    const RunOutcome outcome = runFit(input, "input.par", resultPath, consoleStream, held);
    const std::string console = consoleStream.str();

    if (outcome == RunOutcome::usage || outcome == RunOutcome::cannotOpenInput ||
        outcome == RunOutcome::resultIsInput)
        fail("an outcome the stream form cannot give", console);
    if (!console.empty() && !endsWith(console, "\n"))
        fail("console text without a final line feed", console);

    const std::string last = lastLine(console);
    const bool unknownItemMessage =
        last.rfind("Invalid character: ", 0) == 0 || last.rfind("Unknown parameter '", 0) == 0;
    if ((outcome == RunOutcome::unknownItem) != unknownItemMessage)
        fail("the unknown-item outcome does not match the message", console);

    if (outcome == RunOutcome::readError || outcome == RunOutcome::unknownItem ||
        outcome == RunOutcome::incomplete) {
        if (console.empty() || console.find('\n') != console.size() - 1)
            fail("a run that failed before its reports wrote other than one message", console);
        if (resultText() != untouched) fail("a failed read touched the result file", console);
        return 0;
    }
    if (console.rfind("Before fitting:\n", 0) != 0) fail("a run without its listing", console);
    if (outcome != RunOutcome::done) return 0;  // the result file could not be written
    if (!endsWith(console, "\n\n")) fail("the after-fitting listing is not closed", console);
    checkResultReadsBack(console);
    return 0;
}
