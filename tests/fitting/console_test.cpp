#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <iostream>
#include <string>
#include <unistd.h>

#include "fitting/console.h"
#include "support/arrays.h"
#include "tests/allocation_failure.h"

namespace {

// Exit codes of the child in ConsoleBuffer.LongTextLeavesUnchanged.
constexpr int sameBytes = 0;
constexpr int otherBytes = 3;

// Sends standard error to a fresh temporary file, writes `text` through the console buffer,
// flushes it and ends the process with sameBytes when the file holds exactly `text`.
[[noreturn]] void writeAndCompare(const std::string &text) {
    std::FILE *capture = std::tmpfile();
    if (capture == nullptr || dup2(fileno(capture), 2) != 2) std::_Exit(otherBytes);
    installConsoleBuffer();
    std::cerr << text;
    flushConsole();
    std::string written(text.size() + 1, '\0');
    std::rewind(capture);
    const std::size_t length = std::fread(&written[0], 1, written.size(), capture);
    written.resize(length);
    std::_Exit(written == text ? sameBytes : otherBytes);
}

}  // namespace

TEST(ConsoleBufferDeathTest, PendingTextPrecedesTheAllocationReport) {
    EXPECT_DEATH(
        {
            installConsoleBuffer();
            std::cerr << "Before fitting:\n";
            BtDArray<Huge> array(1000000000);
        },
        reportStart + "Before fitting:\n\nUnable to allocate memory!\nAttempted to allocate "
                      "1000000000 elements, total size: 65536000000000\\.\n\n$");
}

TEST(ConsoleBufferDeathTest, HoldsTextUntilFlushed) {
    EXPECT_EXIT(
        {
            installConsoleBuffer();
            std::cerr << "held back\n";
            std::_Exit(4);
        },
        testing::ExitedWithCode(4), "^$");
}

TEST(ConsoleBufferDeathTest, LongTextLeavesUnchanged) {
    // Three and a half buffers' worth, every byte value, so that the block boundaries fall
    // inside the text and any lost, repeated or reordered byte shows.
    std::string text;
    for (int i = 0; i < 229376; ++i)
        text += static_cast<char>((i * 7 + i / 251) & 0xFF);
    EXPECT_EXIT(writeAndCompare(text), testing::ExitedWithCode(sameBytes), "");
}
