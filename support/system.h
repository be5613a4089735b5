// Thin C-level helpers over the C library and Linux: environment, locale, clock, system
// queries and NUL-terminated texts.
#ifndef TRILAX_SUPPORT_SYSTEM_H
#define TRILAX_SUPPORT_SYSTEM_H

#include <cstdarg>
#include <cstdint>

// Every function here is for one thread: the environment and locale functions change state of
// the whole process, and btFixLocale keeps an unlocked once-flag. Heap texts handed out by
// these functions come from malloc; release them with free.

// ---- Environment ---------------------------------------------------------------------------

// The constant text "/var/tmp"; never released.
const char *btTempDir();

// A malloc'd copy of the variable's value (release with free), or null when it is unset. A
// variable set to "" gives an empty copy, not null. Null when the copy cannot be allocated.
char *btGetEnv(const char *name);

// Exactly btGetEnv(name).
char *btGetEnvOptional(const char *name);

// As btGetEnv(name), but an unset variable ends the process: "Environment variable '<name>'
// not defined.\n" goes to stderr and the process exits with status 1. A variable set to ""
// gives an empty copy and does not end the process.
char *btGetEnvRequired(const char *name);

// 1 when the variable is set (also to ""), else 0.
int btHasEnv(const char *name);

// Sets the variable to `value`, replacing an earlier value. 0 on success; -1 with errno set
// on failure (an empty name or one holding '=', no memory).
int btSetEnv(const char *name, const char *value);

// Removes the variable; unsetting an unset variable succeeds. 0 on success; -1 with errno set
// on failure.
int btUnsetEnv(const char *name);

// ---- Locale --------------------------------------------------------------------------------

// The once-per-process locale fix-up; only its first call in a process does anything:
//  - "LANG" unset: writes "LANG environment variable is not defined!\n" to stderr.
//  - "LANG" empty, or its first 31 characters begin with '.': nothing happens.
//  - otherwise: every locale category switches to "POSIX", and when the switch succeeds
//    "LANG" is set to the name the C library reports for it ("C" with glibc). A refused
//    switch leaves both the locale and "LANG" as they were.
void btFixLocale();

// ---- Clock and processes -------------------------------------------------------------------

// The system's clock ticks per second (sysconf(_SC_CLK_TCK)), commonly 100.
long btClockTicksPerSecond();

// Always 64.
int btConstant64();

// Sleeps for `ticks` clock ticks (btClockTicksPerSecond() per second). A sleep cut short by a
// signal is not resumed; a count of 0 or below returns at once.
void btSleepTicks(int ticks);

// 1 when a signal could be sent to `pid` (kill with signal 0), else 0. A process that exists
// but belongs to another user counts as not alive. An id of 0 or below has kill()'s meaning:
// a process group, or every process this user may signal.
int btProcessAlive(int pid);

// ---- System queries ------------------------------------------------------------------------

// The number of processors configured in the system, online or not.
int btProcessorCount();

// A malloc'd copy (release with free) of the system's message for `errorNumber`, at most 1023
// characters; a number the system does not know gives its "Unknown error" text. Null when the
// copy cannot be allocated.
char *btErrorText(int errorNumber);

// Reads the kernel's boot identifier line into `buffer`, storing at most size - 2 characters
// and a terminator (the line feed is kept when it fits). Returns the length of the text
// stored, or 0 when the file cannot be read or nothing was stored (always for a size of 2 or
// less). A buffer of 64 bytes gets the 36-character identifier and its line feed: 37.
int btReadBootId(char *buffer, int size);

// Copies the login name of the process's real user, with its terminator, into `buffer` and
// returns 1. Returns 0 and leaves the buffer untouched when the name has `size` characters or
// more (always for a size of 0 or below), or when the user database has no entry or cannot be
// read.
int btUserName(char *buffer, int size);

// ---- C texts -------------------------------------------------------------------------------

// In the copy functions `size` is the destination's size; it is not checked, and the caller
// provides room for what is written.

// strcpy: copies `source` with its terminator; returns `destination`.
char *btStrCopy(char *destination, std::uint64_t size, const char *source);

// strncpy: copies at most `n` characters of `source`; a shorter source is followed by NULs up
// to n bytes, while a source of n characters or more gets no terminator. Returns
// `destination`.
char *btStrCopyN(char *destination, std::uint64_t size, const char *source, std::uint64_t n);

// strcat: appends `source` to the text in `destination`; returns `destination`.
char *btStrCat(char *destination, std::uint64_t size, const char *source);

// vsnprintf: writes at most size - 1 characters and a terminator (nothing when size is 0).
// Returns the length the whole output has, which may exceed what was stored, or a negative
// number on an encoding error.
int btVFormat(char *buffer, std::uint64_t size, const char *format, va_list arguments);

// btVFormat with the arguments given directly.
int btFormat(char *buffer, std::uint64_t size, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// Appends `text` to the malloc'd `heapText` and returns the new block, which replaces
// `heapText` (do not use the old pointer again). When the block cannot grow, returns null and
// `heapText` stays valid and unchanged.
char *btStrAppend(char *heapText, const char *text);

// The last occurrence in `text` of the low 8 bits of `ch`, or null. The terminator is never
// examined: the empty text, and a search for '\0', give null.
const char *btStrFindLastChar(const char *text, int ch);
char *btStrFindLastChar(char *text, int ch);

// A malloc'd copy of `text` (release with free), or null when it cannot be allocated.
char *btStrDup(const char *text);

// ---- Trimming in place ---------------------------------------------------------------------

// Whitespace is isspace() of the current locale. Each returns `text`.

// Cuts the trailing whitespace; a text of whitespace only becomes empty.
char *btStrTrimRight(char *text);

// Moves the text after its leading whitespace, with the terminator, to the front; a text
// without leading whitespace is not written.
char *btStrTrimLeft(char *text);

// btStrTrimLeft, then btStrTrimRight.
char *btStrTrim(char *text);

// ---- Comparison ignoring case --------------------------------------------------------------

// 0 exactly when the texts are equal apart from letter case (toupper). Otherwise, at the first
// difference, second's character minus first's as they stand (not upper-cased), both as
// signed 8-bit values; when one text ends first, the other's character (positive when
// `second` is longer, negative when `first` is). Examples: ("abc", "abd") gives 1,
// ("a", "B") gives -31, ("ab", "a") gives -98, ("", "x") gives 120.
int btStrCompareNoCase(const char *first, const char *second);

// As btStrCompareNoCase over at most `n` characters: n of 0 gives 0. A negative n compares
// nothing and gives second[0] - first[0] as signed 8-bit values, case kept.
int btStrCompareNoCaseN(const char *first, const char *second, int n);

#endif  // TRILAX_SUPPORT_SYSTEM_H
