# Embeds a style sheet that holds "</style" and checks that the step fails for that reason and
# makes no source. CMake wraps a long message over lines at its blanks, and where it wraps
# depends on the length of the path, so the message is read with its white space run together.
#   cmake -DEMBED=<embed.cmake> -DINPUT=<style sheet> -DOUTPUT=<source> -P embed_refuses.cmake
file(REMOVE "${OUTPUT}" "${OUTPUT}.tmp")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -DINPUT=${INPUT} -DOUTPUT=${OUTPUT} -DSYMBOL=endsStyle
          -DINSIDE=style -P "${EMBED}"
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE messages)
string(REGEX REPLACE "[ \t\r\n]+" " " words "${output} ${messages}")
if(status EQUAL 0)
  message(FATAL_ERROR "embedding ${INPUT} succeeded")
endif()
if(EXISTS "${OUTPUT}" OR EXISTS "${OUTPUT}.tmp")
  message(FATAL_ERROR "embedding ${INPUT} failed but left ${OUTPUT}")
endif()
string(FIND "${words}" "holds \"</style\", which would break the page's style element" at)
if(at EQUAL -1)
  message(FATAL_ERROR "embedding ${INPUT} failed for another reason: ${words}")
endif()
