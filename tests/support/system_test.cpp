/*
 * Exercises the bt functions that wrap the operating system and the C library: environment,
 * locale, clock, processes, system queries and C text handling. Tests that alter the environment
 * or the locale do so in a forked child, so later tests see neither change. The child reports
 * through its exit status and stderr, and both are matched by the parent. Tests that write into a
 * buffer usually fill it with '#' first, which shows exactly which bytes were touched. Texts
 * returned on the heap are released here with free().
 */
#include <cerrno>
#include <chrono>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <pwd.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "support/system.h"

namespace {

// In a child process (see runInChild): reports `what` on stderr and fails the child when
// `ok` is false.
void check(bool ok, const char *what) {
    if (ok) return;
    std::fprintf(stderr, "failed: %s\n", what);
    // std::_Exit ends the process without running exit handlers and need not flush streams, so the
    // message is flushed by hand.
    std::fflush(stderr);
    std::_Exit(3);
}

// strcmp must not be given a null pointer, so a missing value counts as a mismatch and does not
// crash the child.
bool sameText(const char *actual, const char *expected) {
    return actual != nullptr && std::strcmp(actual, expected) == 0;
}

// Runs `body` in a forked child so that its changes to the environment and the locale stay
// there; the child passes by ending with status 0 and writing nothing to stderr.
template <typename Body> void runInChild(Body body) {
    // The child fails the expectation in two ways: by a status other than 0, such as the 3 from
    // check(), or by any output, since "^$" matches only empty text.
    EXPECT_EXIT(
        {
            body();
            std::fflush(stderr);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "^$");
}

}  // namespace

// ---- Environment ---------------------------------------------------------------------------

TEST(BtEnvDeathTest, SetGetAndUnsetInChild) {
    runInChild([] {
        check(btSetEnv("TRILAX_TEST_VAR", "abc") == 0, "set");
        char *value = btGetEnv("TRILAX_TEST_VAR");
        check(sameText(value, "abc"), "get after set");
        // The getters return a heap copy that belongs to the caller, so each value is released
        // before the pointer is used again.
        std::free(value);
        value = btGetEnvOptional("TRILAX_TEST_VAR");
        check(sameText(value, "abc"), "optional after set");
        std::free(value);
        check(btHasEnv("TRILAX_TEST_VAR") == 1, "has after set");

        // An empty value is not the same as an unset variable: the getters must return "" and
        // btHasEnv must still return 1.
        check(btSetEnv("TRILAX_TEST_VAR", "") == 0, "set empty");
        value = btGetEnv("TRILAX_TEST_VAR");
        check(sameText(value, ""), "an empty value is an empty copy, not null");
        std::free(value);
        value = btGetEnvRequired("TRILAX_TEST_VAR");
        check(sameText(value, ""), "required accepts an empty value");
        std::free(value);
        check(btHasEnv("TRILAX_TEST_VAR") == 1, "has with an empty value");

        check(btUnsetEnv("TRILAX_TEST_VAR") == 0, "unset");
        check(btGetEnv("TRILAX_TEST_VAR") == nullptr, "get after unset");
        check(btGetEnvOptional("TRILAX_TEST_VAR") == nullptr, "optional after unset");
        check(btHasEnv("TRILAX_TEST_VAR") == 0, "has after unset");
        check(btUnsetEnv("TRILAX_TEST_VAR") == 0, "unsetting an unset variable");

        // errno is looked at only after the -1, because it has no meaning when the call succeeds.
        // An '=' cannot be part of a name, since it separates name and value in the environment.
        check(btSetEnv("", "x") == -1 && errno == EINVAL, "empty name refused");
        check(btSetEnv("A=B", "x") == -1 && errno == EINVAL, "name with '=' refused");
    });
}

// GoogleTest runs suites whose names end in DeathTest ahead of the others, which keeps their forks
// away from threads that other tests might start. The variable is unset first in case it was
// inherited. The _Exit(0) is reached only if the call returns, and its status then fails the
// expected 1.
TEST(BtEnvDeathTest, RequiredVariableUnsetEndsTheProcess) {
    EXPECT_EXIT(
        {
            unsetenv("TRILAX_MISSING");
            btGetEnvRequired("TRILAX_MISSING");
            std::_Exit(0);
        },
        testing::ExitedWithCode(1), "^Environment variable 'TRILAX_MISSING' not defined\\.\n$");
}

TEST(BtEnv, TempDirIsVarTmp) {
    EXPECT_STREQ("/var/tmp", btTempDir());
}

// ---- Locale --------------------------------------------------------------------------------

TEST(BtFixLocaleDeathTest, UnsetLangIsReportedOncePerProcess) {
    // Two calls must give one message, and the anchored pattern allows no second one. The state
    // behind this lasts for the whole process, so btFixLocale is called only in children here; a
    // call in the parent would be inherited by every later child.
    EXPECT_EXIT(
        {
            unsetenv("LANG");
            btFixLocale();
            btFixLocale();
            std::fflush(stderr);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "^LANG environment variable is not defined!\n$");
}

struct LocaleRow {
    const char *lang;
    const char *langAfter;    // "LANG" after the fix-up
    const char *localeAfter;  // setlocale(LC_ALL, nullptr) after the fix-up
};

TEST(BtFixLocaleDeathTest, SwitchesToPosixOnlyForALanguageName) {
    // Each child starts in "C.UTF-8", so a switch to the POSIX locale ("C") shows.
    const LocaleRow rows[] = {
        {"", "", "C.UTF-8"},       {".UTF-8", ".UTF-8", "C.UTF-8"},
        {"en_US.UTF-8", "C", "C"}, {"de", "C", "C"},
        {"xx_YY", "C", "C"},
    };
    // An empty LANG, or one that begins with '.', names no language and is left alone together
    // with the locale. Any of the names listed turns both into "C", even "xx_YY".
    for (const LocaleRow &r : rows) {
        SCOPED_TRACE(r.lang);
        runInChild([&r] {
            // Without this locale the later comparison could not tell a switch to "C" from no
            // switch, so the child fails at once if it is not available.
            check(std::setlocale(LC_ALL, "C.UTF-8") != nullptr, "C.UTF-8 available");
            check(btSetEnv("LANG", r.lang) == 0, "set LANG");
            btFixLocale();
            check(sameText(std::getenv("LANG"), r.langAfter), "LANG after");
            check(sameText(std::setlocale(LC_ALL, nullptr), r.localeAfter), "locale after");
            // The second call does nothing, even with a LANG that would switch.
            std::setlocale(LC_ALL, "C.UTF-8");
            btSetEnv("LANG", "fr_FR.UTF-8");
            btFixLocale();
            check(sameText(std::getenv("LANG"), "fr_FR.UTF-8"), "second call keeps LANG");
            check(sameText(std::setlocale(LC_ALL, nullptr), "C.UTF-8"),
                  "second call keeps the locale");
        });
    }
}

// ---- Clock and processes -------------------------------------------------------------------

TEST(BtSleepTicks, ZeroAndNegativeCountsReturnWithoutSleeping) {
    // A count of 0 or below must not turn into a long (or endless) sleep; the bound is far
    // above any scheduling delay.
    for (int ticks : {0, -1, -150, -2147483647}) {
        SCOPED_TRACE(ticks);
        // The steady clock does not jump when the system time is set, so the measured span is
        // reliable.
        const auto before = std::chrono::steady_clock::now();
        btSleepTicks(ticks);
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
    }
}

TEST(BtSleepTicks, SleepsAtLeastTheTicks) {
    // 3 ticks and the remainder arithmetic: at least 3 / ticks-per-second seconds.
    const long perSecond = btClockTicksPerSecond();
    // The value is the divisor in the bound below, so zero has to end the test here.
    ASSERT_GT(perSecond, 0);
    const auto before = std::chrono::steady_clock::now();
    btSleepTicks(3);
    const auto slept = std::chrono::steady_clock::now() - before;
    // With 100 ticks per second, one tick is 10,000,000 ns and the bound 30 ms. The division
    // rounds down, so the bound is never longer than the true three ticks.
    EXPECT_GE(slept, std::chrono::nanoseconds(3 * (1000000000L / perSecond)));
}

TEST(BtProcessAlive, ThisProcessIsAliveAndAReapedChildIsNot) {
    EXPECT_EQ(1, btProcessAlive(getpid()));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves at once; otherwise it would go on running the rest of the tests as a second
    // copy of the program.
    if (child == 0) std::_Exit(0);
    // An ended child keeps its process entry until its parent waits for it, so it has to be
    // collected before it counts as gone.
    ASSERT_EQ(child, waitpid(child, nullptr, 0));
    EXPECT_EQ(0, btProcessAlive(child));
}

TEST(BtConstant64, IsSixtyFour) {
    EXPECT_EQ(64, btConstant64());
}

// ---- System queries ------------------------------------------------------------------------

TEST(BtProcessorCount, CountsConfiguredProcessors) {
    // The configured count includes processors that are currently offline, so it may be larger
    // than the number online.
    EXPECT_EQ(sysconf(_SC_NPROCESSORS_CONF), btProcessorCount());
}

TEST(BtErrorText, GivesTheSystemMessage) {
    struct Row {
        int number;
        const char *text;
    };
    // The wording is that of the GNU C library, including the text for a number it does not know.
    const Row rows[] = {
        {ENOENT, "No such file or directory"},
        {0, "Success"},
        {123456, "Unknown error 123456"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.number);
        char *text = btErrorText(r.number);
        EXPECT_STREQ(r.text, text);
        std::free(text);
    }
}

TEST(BtReadBootId, ReadsTheIdentifierLineWithinTheLimit) {
    if (access("/proc/sys/kernel/random/boot_id", R_OK) != 0)
        GTEST_SKIP() << "no boot identifier on this system";
    char buffer[64];
    std::memset(buffer, '#', sizeof buffer);
    // The line is 36 characters of identifier and a newline, 37 in all. The terminator behind
    // them, at index 37, is not part of the result.
    ASSERT_EQ(37, btReadBootId(buffer, 64));
    EXPECT_EQ('-', buffer[8]);
    EXPECT_EQ('\n', buffer[36]);
    EXPECT_EQ('\0', buffer[37]);

    // A size of 10 stores 8 characters and a terminator and leaves the last byte alone.
    char small[10];
    std::memset(small, '#', sizeof small);
    // The result fits a limit of size - 2 characters: 10 - 2 = 8 here, while 62 in the call above
    // was more than the line needs.
    EXPECT_EQ(8, btReadBootId(small, 10));
    EXPECT_EQ(0, std::memcmp(small, buffer, 8));
    EXPECT_EQ('\0', small[8]);
    EXPECT_EQ('#', small[9]);

    // Sizes that leave no room for a character read nothing.
    for (int size : {2, 1, 0, -1, INT_MIN}) {
        SCOPED_TRACE(size);
        // Size 2 leaves 2 - 2 = 0 characters. INT_MIN is among the sizes because subtracting from
        // it would overflow, and it too must give 0.
        EXPECT_EQ(0, btReadBootId(small, size));
    }
}

TEST(BtUserName, CopiesTheLoginNameOnlyWhenItFits) {
    const passwd *entry = getpwuid(getuid());
    if (entry == nullptr) GTEST_SKIP() << "this user has no entry in the user database";
    // Copied at once, because getpwuid returns storage that a later lookup in the user database
    // may overwrite.
    const std::string name = entry->pw_name;
    const int length = static_cast<int>(name.size());

    char buffer[256];
    std::memset(buffer, '#', sizeof buffer);
    // The smallest size that works: the name and its terminator. One byte less is the first case
    // of the loop below.
    ASSERT_EQ(1, btUserName(buffer, length + 1));
    EXPECT_EQ(name, buffer);

    for (int size : {length, 0, -1}) {  // no room for the terminator
        SCOPED_TRACE(size);
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(0, btUserName(buffer, size));
        // A name that does not fit must not be stored in part, so the first byte still has its
        // filler.
        EXPECT_EQ('#', buffer[0]);
    }
}

// ---- C texts -------------------------------------------------------------------------------

TEST(BtStrCopyN, FillsWithNulsOrWritesNoTerminator) {
    struct Row {
        const char *source;
        unsigned n;
        const char expected[8];  // the first 8 bytes of a '#'-filled destination afterwards
    };
    // As with strncpy, a short source is filled up with NULs to n bytes, and a source of n or more
    // characters gets no terminator. Bytes from n on stay untouched, even though the destination
    // has room for 8.
    const Row rows[] = {
        {"ab", 4, {'a', 'b', 0, 0, '#', '#', '#', '#'}},
        {"abcd", 4, {'a', 'b', 'c', 'd', '#', '#', '#', '#'}},
        {"abcdef", 4, {'a', 'b', 'c', 'd', '#', '#', '#', '#'}},
        {"", 3, {0, 0, 0, '#', '#', '#', '#', '#'}},
        {"abc", 0, {'#', '#', '#', '#', '#', '#', '#', '#'}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.source);
        char destination[8];
        std::memset(destination, '#', sizeof destination);
        EXPECT_EQ(destination, btStrCopyN(destination, sizeof destination, r.source, r.n));
        // Compared as raw bytes, since the destination need not contain a terminator.
        EXPECT_EQ(0, std::memcmp(r.expected, destination, sizeof destination));
    }
}

TEST(BtStrCopy, CopiesAndAppendsWithTerminator) {
    char destination[16];
    std::memset(destination, '#', sizeof destination);
    EXPECT_EQ(destination, btStrCopy(destination, sizeof destination, "abc"));
    EXPECT_STREQ("abc", destination);
    EXPECT_EQ(destination, btStrCat(destination, sizeof destination, "de"));
    EXPECT_STREQ("abcde", destination);
    // "abcde" and its terminator fill bytes 0 to 5. Byte 6 keeps its filler, so neither call pads
    // the rest of the buffer.
    EXPECT_EQ('#', destination[6]);
}

TEST(BtFormat, CutsAtTheSizeAndReturnsTheWholeLength) {
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    // The full text "42-abcdefgh" has 2 + 1 + 8 = 11 characters, of which size 6 holds five and
    // the terminator. As with snprintf, a result not below the size tells the caller that the text
    // was cut.
    EXPECT_EQ(11, btFormat(buffer, 6, "%d-%s", 42, "abcdefgh"));
    EXPECT_STREQ("42-ab", buffer);
    EXPECT_EQ('#', buffer[6]);

    std::memset(buffer, '#', sizeof buffer);
    // Size 0 leaves no room even for a terminator, so nothing is written, but the length is still
    // computed.
    EXPECT_EQ(3, btFormat(buffer, 0, "%s", "abc"));
    EXPECT_EQ('#', buffer[0]);
}

TEST(BtStrAppend, GrowsTheHeapText) {
    char *text = btStrDup("ab");
    ASSERT_NE(nullptr, text);
    // The result must replace the old pointer, because the block may move when it grows.
    text = btStrAppend(text, "cde");
    ASSERT_NE(nullptr, text);
    EXPECT_STREQ("abcde", text);
    text = btStrAppend(text, "");
    EXPECT_STREQ("abcde", text);
    std::free(text);
}

TEST(BtStrDup, CopiesIntoANewBlock) {
    const char source[] = "hello";
    char *copy = btStrDup(source);
    ASSERT_NE(nullptr, copy);
    EXPECT_NE(source, copy);
    EXPECT_STREQ("hello", copy);
    std::free(copy);
    // An empty text also gets a block of its own, which the caller has to release.
    copy = btStrDup("");
    EXPECT_STREQ("", copy);
    std::free(copy);
}

TEST(BtStrFindLastChar, FindsTheLastOccurrenceButNeverTheTerminator) {
    struct Row {
        const char *text;
        int ch;
        int expected;  // index, or -1 for null
    };
    // The character is reduced to one byte: 'c' + 256 = 355 becomes 99, which is 'c' again, and
    // 0xe9 (233) and -23 are the same byte, 233 - 256. Searching for 0 gives null, whereas strrchr
    // would return the terminator.
    const Row rows[] = {
        {"abcabc", 'b', 4},  {"abc", 'a', 0},    {"abc", 'x', -1},
        {"", 'a', -1},       {"abc", 0, -1},     {"abc", 'c' + 256, 2},  // low 8 bits count
        {"a\xe9z", 0xe9, 1}, {"a\xe9z", -23, 1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.text << " / " << r.ch);
        const char *found = btStrFindLastChar(r.text, r.ch);
        // The -1 stands for a null result and must not be added to the text pointer.
        if (r.expected < 0) {
            EXPECT_EQ(nullptr, found);
        } else {
            EXPECT_EQ(r.text + r.expected, found);
        }
    }
}

// ---- Trimming in place ---------------------------------------------------------------------

struct TrimRow {
    const char *in;
    const char *left;
    const char *right;
    const char *both;
};

TEST(BtStrTrim, RemovesWhitespaceAtEitherEnd) {
    const TrimRow rows[] = {
        {"", "", "", ""},
        {" \t\n\v\f\r", "", "", ""},
        {"  a b  ", "a b  ", "  a b", "a b"},
        {"x", "x", "x", "x"},
        {"\tx\n", "x\n", "\tx", "x"},
        {"a\xa0", "a\xa0", "a\xa0", "a\xa0"},  // bytes above 127 are not whitespace
    };
    for (const TrimRow &r : rows) {
        SCOPED_TRACE(r.in);
        char buffer[16];
        // Each function changes the buffer in place, so the input is copied in again before every
        // call.
        std::strcpy(buffer, r.in);
        // The result is the buffer itself: the remaining text is moved to the front, and the
        // pointer is not advanced past the blanks. That keeps a pointer to a heap block valid for
        // free().
        EXPECT_EQ(buffer, btStrTrimLeft(buffer));
        EXPECT_STREQ(r.left, buffer);
        std::strcpy(buffer, r.in);
        EXPECT_EQ(buffer, btStrTrimRight(buffer));
        EXPECT_STREQ(r.right, buffer);
        std::strcpy(buffer, r.in);
        EXPECT_EQ(buffer, btStrTrim(buffer));
        EXPECT_STREQ(r.both, buffer);
    }
}

// ---- Comparison ignoring case --------------------------------------------------------------

struct CompareRow {
    const char *first;
    const char *second;
    int n;  // for the N form
    int expected;
};

TEST(BtStrCompareNoCase, SignFollowsTheRawCharactersAtTheFirstDifference) {
    // Letters match regardless of case, but the result is the second raw character minus the
    // first. "a" against "B" gives 66 - 97 = -31, and "ab" against "a" gives 0 - 98. The sign is
    // therefore the reverse of strcmp's: positive when the first text has the smaller character.
    const CompareRow rows[] = {
        {"abc", "ABC", 0, 0},     {"abc", "abd", 0, 1},  {"a", "B", 0, -31}, {"ab", "a", 0, -98},
        {"a", "ab", 0, 98},       {"", "x", 0, 120},     {"", "", 0, 0},     {"b", "a", 0, -1},
        {"Hello", "hELLO", 0, 0}, {"\xe9", "a", 0, 120},  // 0xe9 is -23 as a signed byte
    };
    for (const CompareRow &r : rows) {
        SCOPED_TRACE(testing::Message() << '"' << r.first << "\" / \"" << r.second << '"');
        EXPECT_EQ(r.expected, btStrCompareNoCase(r.first, r.second));
    }
}

TEST(BtStrCompareNoCaseN, StopsAfterNPositions) {
    // With n = 4, "abcd" and "ABCx" differ at the last position: 120 - 100 = 20; with 3 that
    // position is not reached. A count of 0 compares nothing. In the rows with -1 the result is
    // the raw difference of the first characters, so "Abc" against "abc" gives 97 - 65 = 32
    // although they match ignoring case.
    const CompareRow rows[] = {
        {"abcd", "ABCx", 3, 0}, {"abcd", "ABCx", 4, 20}, {"abc", "xyz", 0, 0},
        {"abc", "xbc", -1, 23}, {"Abc", "abc", -1, 32},  {"ab", "a", 5, -98},
        {"ab", "a", 1, 0},      {"a", "ab", 2, 98},
    };
    for (const CompareRow &r : rows) {
        SCOPED_TRACE(testing::Message()
                     << '"' << r.first << "\" / \"" << r.second << "\" n " << r.n);
        EXPECT_EQ(r.expected, btStrCompareNoCaseN(r.first, r.second, r.n));
    }
}
