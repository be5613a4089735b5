// The C library's character classes as the library's own sources use them; not installed.
#ifndef TRILAX_SUPPORT_CHAR_CLASS_INTERNAL_H
#define TRILAX_SUPPORT_CHAR_CLASS_INTERNAL_H

#include <cctype>

// ---- Whitespace --------------------------------------------------------------------------

// How a byte above 127 reaches the C library's classes. BtStr documents its characters as
// taken as a signed char: such a byte arrives negative, and 0xFF reads as EOF, never as
// whitespace. The bt* C-level functions document plain isspace(), which takes the byte as an
// unsigned char.
enum class BtHighBytes { asSigned, asUnsigned };

// True when `ch` is whitespace by isspace() in the current locale, its byte taken as `high`
// says.
inline bool btIsSpace(char ch, BtHighBytes high) {
    if (high == BtHighBytes::asSigned) return std::isspace(static_cast<signed char>(ch)) != 0;
    return std::isspace(static_cast<unsigned char>(ch)) != 0;
}

#endif  // TRILAX_SUPPORT_CHAR_CLASS_INTERNAL_H
