# Writes one file of the page as a C++ byte array, for the page writer to copy into every page.
#   cmake -DINPUT=<file> -DOUTPUT=<source> -DSYMBOL=<name> [-DINERT=ON] -P embed.cmake
# The source defines `extern const unsigned char SYMBOL[]` (the bytes and a final 0) and
# `extern const std::size_t SYMBOL_size` (the bytes without it). With INERT, the file goes into
# the page as the text of a script element, so it must not hold "</script" or "<!--", which
# would end that element or change how the browser reads it; the build stops if it does.
file(READ "${INPUT}" text)
if(INERT)
  string(TOLOWER "${text}" lowered)
  foreach(breaker "</script" "<!--")
    string(FIND "${lowered}" "${breaker}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${INPUT} holds \"${breaker}\", which would break the page's script element")
    endif()
  endforeach()
endif()

file(READ "${INPUT}" bytes HEX)
string(LENGTH "${bytes}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT} by inspect/html/embed.cmake: do not edit.\n"
  "#include <cstddef>\n\n"
  "extern const unsigned char ${SYMBOL}[];\n"
  "extern const std::size_t ${SYMBOL}_size;\n"
  "const unsigned char ${SYMBOL}[] = {${bytes}0};\n"
  "const std::size_t ${SYMBOL}_size = ${size};\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
