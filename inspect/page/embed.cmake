# Writes one file of the page as a C++ byte array, for the page writer to copy into every page.
#   cmake -DINPUT=<file> -DOUTPUT=<source> -DSYMBOL=<name> [-DINSIDE=script|style] -P embed.cmake
# The source defines `extern const unsigned char SYMBOL[]` (the bytes and a final 0) and
# `extern const std::size_t SYMBOL_size` (the bytes without it). With INSIDE, the file goes into
# the page as the text of that element, so it must not hold its end tag ("</script" or
# "</style", in any case), which would end the element early; in a script element not "<!--"
# either, which changes how the browser reads what follows. The build stops if it does.
file(READ "${INPUT}" text)
if(INSIDE)
  string(TOLOWER "${text}" lowered)
  set(breakers "</${INSIDE}")
  if(INSIDE STREQUAL "script")
    list(APPEND breakers "<!--")
  endif()
  foreach(breaker IN LISTS breakers)
    string(FIND "${lowered}" "${breaker}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${INPUT} holds \"${breaker}\", which would break the page's ${INSIDE} element")
    endif()
  endforeach()
endif()

file(READ "${INPUT}" bytes HEX)
string(LENGTH "${bytes}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT} by inspect/page/embed.cmake: do not edit.\n"
  "#include <cstddef>\n\n"
  "extern const unsigned char ${SYMBOL}[];\n"
  "extern const std::size_t ${SYMBOL}_size;\n"
  "const unsigned char ${SYMBOL}[] = {${bytes}0};\n"
  "const std::size_t ${SYMBOL}_size = ${size};\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
