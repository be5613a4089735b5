/*
 * Checks that two paths are judged by the file they lead to, not by their text. Each test gets its
 * own folder with a file, a copy and several links, and a table of path pairs is then compared in
 * both orders. Paths that lead to no file never count as the same, even when spelled alike.
 */
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "fitting/same_file.h"

namespace {

// A folder holding a file, a second file with the same text, and links of both kinds to the
// first; the hard link shares its inode, the copy does not.
class NamesSameFileTest : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/trilax-same-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        directory = pattern;
        std::ofstream(path("net.par")) << "1\ne 1 0 0 0\n";
        std::ofstream(path("copy.par")) << "1\ne 1 0 0 0\n";
        // A symbolic link's target is resolved from the link's own folder, so a bare name is
        // enough; link() below needs full paths.
        ASSERT_EQ(0, symlink("net.par", path("soft.par").c_str()));
        ASSERT_EQ(0, link(path("net.par").c_str(), path("hard.par").c_str()));
        // The target is never created, so this link exists but leads nowhere.
        ASSERT_EQ(0, symlink("gone.par", path("dangling.par").c_str()));
    }
    void TearDown() override {
        for (const char *name : {"net.par", "copy.par", "soft.par", "hard.par", "dangling.par"})
            std::remove(path(name).c_str());
        rmdir(directory.c_str());
    }
    std::string path(const std::string &name) const { return directory + "/" + name; }
    std::string directory;
};

struct SameRow {
    std::string a;  // both below the folder
    std::string b;
    bool same;
};

}  // namespace

TEST_F(NamesSameFileTest, ComparesTheFilesNotTheSpelling) {
    // The folder's own name allows a detour up through its parent and back.
    const std::string folderName = directory.substr(directory.rfind('/') + 1);
    const SameRow rows[] = {
        {"net.par", "net.par", true},
        {"net.par", "./net.par", true},
        {"net.par", "../" + folderName + "/net.par", true},
        {"net.par", "soft.par", true},
        {"hard.par", "net.par", true},
        {"soft.par", "hard.par", true},
        {".", "./", true},
        {"net.par", "copy.par", false},  // the same text in another file
        {"net.par", "gone.par", false},
        {"gone.par", "net.par", false},
        {"gone.par", "gone.par", false},
        {"dangling.par", "gone.par", false},
        {"net.par", "missing/net.par", false},
    };
    for (const SameRow &r : rows) {
        SCOPED_TRACE(r.a + " " + r.b);
        EXPECT_EQ(r.same, namesSameFile(path(r.a).c_str(), path(r.b).c_str()));
        EXPECT_EQ(r.same, namesSameFile(path(r.b).c_str(), path(r.a).c_str()));
    }
    // A null path on either side must give false.
    EXPECT_FALSE(namesSameFile(nullptr, path("net.par").c_str()));
    EXPECT_FALSE(namesSameFile(path("net.par").c_str(), nullptr));
}
