# cmake -DPROGRAM=... [-DARCHIVES=...] -DREADELF=... -P static_libs.cmake: fails if the program
# loads at start any library it is meant to hold from a static archive (libstdc++, libgcc_s,
# RE2, abseil, utf8proc), or, given ARCHIVES, if the list of archives it took in
# (static-archives.txt, which the Debian package's Built-Using is made from) lacks RE2's,
# utf8proc's or libstdc++'s. scripts/check-deb runs it on the packaged program, without a list.
execute_process(COMMAND ${READELF} --dynamic ${PROGRAM} OUTPUT_VARIABLE dynamic
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${READELF} --dynamic ${PROGRAM} failed")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" needed "${dynamic}")
if(NOT needed)
  message(FATAL_ERROR "no NEEDED entries read from ${PROGRAM}:\n${dynamic}")
endif()
set(failed FALSE)
foreach(entry IN LISTS needed)
  if(entry MATCHES "\\[(libstdc\\+\\+|libgcc_s|libre2|libabsl_[a-z0-9_]+|libutf8proc)\\.so")
    message(SEND_ERROR "the program loads ${CMAKE_MATCH_1} at start: ${entry}")
    set(failed TRUE)
  endif()
endforeach()
if(DEFINED ARCHIVES)
  file(READ ${ARCHIVES} archives)
  foreach(name libre2.a libutf8proc.a libstdc++.a)
    string(FIND "${archives}" "/${name}\n" at)
    if(at EQUAL -1)
      message(SEND_ERROR "${ARCHIVES} does not list ${name}:\n${archives}")
      set(failed TRUE)
    endif()
  endforeach()
endif()
if(failed)
  message(FATAL_ERROR "the program is not linked as RIGSCOUT_STATIC_LIBS asks")
endif()
