// The bt* C-level functions over the C library and Linux.
#include "support/system.h"

#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <pwd.h>
#include <signal.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include "support/char_class_internal.h"

// The standard-conforming strerror_r under its own name, whatever feature macros the build
// set: with _GNU_SOURCE (which g++ always defines) <cstring> declares the GNU variant.
extern "C" int __xpg_strerror_r(int errorNumber, char *buffer, std::size_t size);

namespace {

// Set at the end of the first btFixLocale call; never reset.
int localeFixed = 0;

}  // namespace

// ---- Environment ---------------------------------------------------------------------------

const char *btTempDir() {
    return "/var/tmp";
}

char *btGetEnv(const char *name) {
    const char *value = std::getenv(name);
    if (value == nullptr) return nullptr;
    // The copy stays usable after later changes to the environment, which may invalidate the text
    // getenv returned.
    return btStrDup(value);
}

char *btGetEnvOptional(const char *name) {
    return btGetEnv(name);
}

char *btGetEnvRequired(const char *name) {
    // Tests the variable itself, not the copy, so a failed allocation comes back as null instead
    // of being reported as an undefined variable.
    if (std::getenv(name) == nullptr) {
        std::fprintf(stderr, "Environment variable '%s' not defined.\n", name);
        std::exit(1);
    }
    return btGetEnv(name);
}

int btHasEnv(const char *name) {
    char *value = btGetEnv(name);
    if (value == nullptr) return std::getenv(name) != nullptr ? 1 : 0;  // set, copy failed
    std::free(value);
    return 1;
}

int btSetEnv(const char *name, const char *value) {
    return setenv(name, value, 1);
}

int btUnsetEnv(const char *name) {
    return unsetenv(name);
}

// ---- Locale --------------------------------------------------------------------------------

void btFixLocale() {
    if (localeFixed) return;
    char *lang = btGetEnv("LANG");
    if (lang == nullptr) {
        std::fputs("LANG environment variable is not defined!\n", stderr);
        localeFixed = 1;
        return;
    }
    char language[32];
    // strncpy adds no terminator when LANG has 31 characters or more, so the last byte is set by
    // hand on the next line.
    btStrCopyN(language, sizeof language, lang, sizeof language - 1);
    language[sizeof language - 1] = '\0';
    // "en_US.UTF-8" becomes "en_US". The shortened text only decides whether the locale is
    // switched; its content is not used otherwise.
    if (char *dot = std::strchr(language, '.')) *dot = '\0';
    if (language[0] != '\0') {
        // setlocale returns null when it refuses the switch, and LANG is then left alone.
        // Otherwise LANG follows the new locale, so child processes inherit it.
        if (const char *name = std::setlocale(LC_ALL, "POSIX")) btSetEnv("LANG", name);
    }
    std::free(lang);
    localeFixed = 1;
}

// ---- Clock and processes -------------------------------------------------------------------

long btClockTicksPerSecond() {
    return sysconf(_SC_CLK_TCK);
}

int btConstant64() {
    return 64;
}

void btSleepTicks(int ticks) {
    const long perSecond = btClockTicksPerSecond();
    timespec duration;
    duration.tv_sec = ticks / perSecond;
    // Only the ticks beyond whole seconds go here, which keeps the value below one second. At 100
    // ticks per second, 250 ticks give 2 s and 50 * 10,000,000 = 500,000,000 ns.
    duration.tv_nsec = (ticks % perSecond) * (1000000000L / perSecond);
    nanosleep(&duration, nullptr);  // a negative duration is refused at once
}

int btProcessAlive(int pid) {
    // Signal 0 delivers nothing and only checks that the process could be signalled. A process
    // that has ended but has not been waited for still counts as alive.
    return kill(pid, 0) == 0 ? 1 : 0;
}

// ---- System queries ------------------------------------------------------------------------

int btProcessorCount() {
    return get_nprocs_conf();
}

char *btErrorText(int errorNumber) {
    char message[1024];
    // Leaves a valid empty text to copy should the call below store nothing.
    message[0] = '\0';
    __xpg_strerror_r(errorNumber, message, sizeof message);
    // message lives on the stack, so the caller gets a heap copy.
    return btStrDup(message);
}

int btReadBootId(char *buffer, int size) {
    if (size <= 1) return 0;  // fgets would refuse the limit (and size - 1 could overflow)
    std::FILE *file = std::fopen("/proc/sys/kernel/random/boot_id", "r");
    if (file == nullptr) return 0;
    const char *line = std::fgets(buffer, size - 1, file);
    // Closed before the result is tested, so a failed read releases the file too.
    std::fclose(file);
    if (line == nullptr) return 0;
    return static_cast<int>(std::strlen(buffer));
}

int btUserName(char *buffer, int size) {
    const uid_t user = getuid();
    const long scratchSize = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no size to suggest, and this is treated as a failure.
    if (scratchSize < 0) return 0;
    char *scratch = static_cast<char *>(std::malloc(static_cast<std::size_t>(scratchSize)));
    if (scratch == nullptr) return 0;
    passwd entry;
    passwd *found = nullptr;
    int result = 0;
    // A missing entry is reported as success with found null, so both are tested. The name must be
    // strictly shorter than size to leave room for the terminator: 7 characters need a size of 8.
    // The length is cast to long so that a negative size compares as negative and is refused.
    if (getpwuid_r(user, &entry, scratch, static_cast<std::size_t>(scratchSize), &found) == 0 &&
        found != nullptr && static_cast<long>(std::strlen(found->pw_name)) < size) {
        // pw_name points into scratch, so the name is copied before scratch is freed.
        std::strcpy(buffer, found->pw_name);
        result = 1;
    }
    std::free(scratch);
    return result;
}

// ---- C texts -------------------------------------------------------------------------------

char *btStrCopy(char *destination, std::uint64_t, const char *source) {
    return std::strcpy(destination, source);
}

char *btStrCopyN(char *destination, std::uint64_t, const char *source, std::uint64_t n) {
    return std::strncpy(destination, source, n);
}

char *btStrCat(char *destination, std::uint64_t, const char *source) {
    return std::strcat(destination, source);
}

int btVFormat(char *buffer, std::uint64_t size, const char *format, va_list arguments) {
    return std::vsnprintf(buffer, size, format, arguments);
}

int btFormat(char *buffer, std::uint64_t size, const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int length = btVFormat(buffer, size, format, arguments);
    va_end(arguments);
    return length;
}

char *btStrAppend(char *heapText, const char *text) {
    // Measured before realloc, which may move the block. For the same reason text must not point
    // into heapText.
    const std::size_t length = std::strlen(heapText) + std::strlen(text);
    char *grown = static_cast<char *>(std::realloc(heapText, length + 1));
    if (grown == nullptr) return nullptr;
    return std::strcat(grown, text);
}

const char *btStrFindLastChar(const char *text, int ch) {
    // Narrowing makes 200 and -56 search for the same byte.
    const char wanted = static_cast<char>(ch);
    // Starts at the terminator and steps back before each look, so the terminator is skipped and
    // no pointer before text is formed.
    for (const char *p = text + std::strlen(text); p != text;) {
        --p;
        if (*p == wanted) return p;
    }
    return nullptr;
}

char *btStrFindLastChar(char *text, int ch) {
    // The cast to const selects the other overload; without it this function would call itself
    // forever. Casting back is sound because the caller passed writable text.
    return const_cast<char *>(btStrFindLastChar(static_cast<const char *>(text), ch));
}

char *btStrDup(const char *text) {
    // The size includes the terminator, so memcpy copies it along with the characters.
    const std::size_t size = std::strlen(text) + 1;
    char *copy = static_cast<char *>(std::malloc(size));
    if (copy == nullptr) return nullptr;
    return static_cast<char *>(std::memcpy(copy, text, size));
}

// ---- Trimming in place ---------------------------------------------------------------------

char *btStrTrimRight(char *text) {
    char *end = text + std::strlen(text);
    // end[-1] is read only after end is known to lie behind text, which protects the empty text
    // and one of whitespace only.
    while (end != text && btIsSpace(end[-1], BtHighBytes::asUnsigned))
        --end;
    *end = '\0';
    return text;
}

char *btStrTrimLeft(char *text) {
    const char *rest = text;
    // The terminator is not whitespace, so the loop ends there at the latest.
    while (btIsSpace(*rest, BtHighBytes::asUnsigned))
        ++rest;
    // Source and destination overlap, which memmove allows and strcpy does not. For "  ab" it
    // moves 3 bytes, the terminator included.
    if (rest != text) std::memmove(text, rest, std::strlen(rest) + 1);
    // Returns the original pointer, not rest, so a heap text can still be freed through the
    // result.
    return text;
}

char *btStrTrim(char *text) {
    return btStrTrimRight(btStrTrimLeft(text));
}

// ---- Comparison ignoring case --------------------------------------------------------------

namespace {

int signedByte(char ch) {
    // Gives the same value whether plain char is signed or not: the byte 0xE4 becomes -28.
    return static_cast<signed char>(ch);
}

// Compares while `limited` is false or `n` positions remain.
int compareNoCase(const char *first, const char *second, bool limited, int n) {
    for (int i = 0; !limited || i < n; ++i) {
        const char a = first[i];
        const char b = second[i];
        // When both texts end here, b is the terminator too and the result is 0.
        if (a == '\0') return signedByte(b);
        if (b == '\0') return -signedByte(a);
        // toupper needs a non-negative value for bytes above 127, hence the casts. Case is ignored
        // only in deciding equality, while the result uses the raw characters: "a" against "B"
        // gives -31, but "A" against "B" gives 1. The sign runs opposite to strcmp's.
        if (std::toupper(static_cast<unsigned char>(a)) !=
            std::toupper(static_cast<unsigned char>(b)))
            return signedByte(b) - signedByte(a);
    }
    return 0;
}

}  // namespace

int btStrCompareNoCase(const char *first, const char *second) {
    // With limited false the 0 is not looked at, and the loop ends at a difference or a
    // terminator.
    return compareNoCase(first, second, false, 0);
}

int btStrCompareNoCaseN(const char *first, const char *second, int n) {
    // Handled apart because the loop would not run for a negative n and the result would be 0.
    if (n < 0) return signedByte(second[0]) - signedByte(first[0]);
    return compareNoCase(first, second, true, n);
}
