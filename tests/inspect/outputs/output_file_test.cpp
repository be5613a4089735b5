#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>
#include <string>

#include "inspect/outputs/output_file.h"

TEST(WriteOutputFile, WritesTheFileOrSaysWhichFailed) {
    struct Row {
        std::string path;
        bool written;
        const char *message;
        bool called;
    };
    const std::string good = ::testing::TempDir() + "output_file_test.txt";
    const Row rows[] = {
        {good, true, "", true},
        {"/nonexistent-directory/out.txt", false, "Couldn't open /nonexistent-directory/out.txt\n",
         false},
        {"/dev/full", false, "Couldn't write /dev/full\n", true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path);
        std::ostringstream messages;
        bool called = false;
        // Larger than any stream buffer, so that a full device fails while writing.
        const std::string text(1 << 20, 'x');
        EXPECT_EQ(row.written, writeOutputFile(row.path.c_str(), messages, [&](std::ostream &out) {
                      called = true;
                      out << text;
                  }));
        EXPECT_EQ(row.message, messages.str());
        EXPECT_EQ(row.called, called);
        if (!row.written) continue;
        std::ifstream file(row.path, std::ios::binary);
        EXPECT_EQ(text, std::string(std::istreambuf_iterator<char>(file), {}));
        std::remove(row.path.c_str());
    }
}
