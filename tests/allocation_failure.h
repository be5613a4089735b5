// What the allocation-failure death tests share: an element type no block can hold, and where
// the report must begin in the dying process's standard error.
#ifndef TRILAX_TESTS_ALLOCATION_FAILURE_H
#define TRILAX_TESTS_ALLOCATION_FAILURE_H

#include <string>

// Elements large enough that the requested byte count can never be had, so the allocation
// fails without touching real memory.
struct Huge {
    char bytes[1 << 16];
};

// Where the report must begin. AddressSanitizer refuses requests above its own ceiling with
// one warning line of its own, written before the allocation returns null; nothing else may
// precede it.
#ifdef __SANITIZE_ADDRESS__
inline const std::string reportStart =
    "^==[0-9]+==WARNING: AddressSanitizer failed to allocate 0x[0-9a-f]+ bytes\n";
#else
inline const std::string reportStart = "^";
#endif

#endif  // TRILAX_TESTS_ALLOCATION_FAILURE_H
