# Which of the program's libraries are linked into it rather than loaded at each start.
#
# A run lasts tens of milliseconds, and loading a shared library costs its mappings, its page
# faults and its symbol lookups at every start and its unmapping at every exit: on a small VM,
# libstdc++ alone adds about 1.5 ms to a start, RE2 and utf8proc most of another millisecond, and
# on Debian 13 RE2 brings some 35 abseil libraries with it. So, with RIGSCOUT_STATIC_LIBS (the
# default), RE2 (and what its pkg-config file names for a static link: abseil on Debian 13),
# utf8proc, libstdc++ and libgcc are taken from their static archives, which their -dev packages
# ship. Everything the program does stays the same; what changes is that a fix to one of them
# reaches the program when it is rebuilt, so the Debian package records their source packages
# in Built-Using (from static-archives.txt, the list of the archives linked, in the build
# folder).
#
# What stays shared: the C libraries whose fixes must reach the program at once or that hand
# out sessions to it (libcurl, OpenSSL, nghttp2, whose session calls the program wraps by
# symbol), ISA-L (Debian ships no static archive of it) and libseccomp (LGPL, linked as the
# library's licence expects).
#
# The sanitizer and fuzzing builds turn it off: their runtimes must see the shared libstdc++'s
# operator new and delete.

option(RIGSCOUT_STATIC_LIBS
  "Link RE2, utf8proc, libstdc++ and libgcc into the program from their static archives" ON)

set(rigscout_static_archives "")

# Sets `out` to the real path of GCC's own archive `file` (libstdc++.a, libatomic.a), which
# lives beside the compiler, or to "" when the compiler has none.
function(rigscout_compiler_archive file out)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${file}
    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(IS_ABSOLUTE "${path}" AND EXISTS "${path}")
    file(REAL_PATH "${path}" path)
  else()
    set(path "")
  endif()
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

# Points the imported target PkgConfig::<prefix> at the static archives that its pkg-config
# file names for a static link, in its order.
function(rigscout_link_static prefix)
  set(items "")
  foreach(name IN LISTS ${prefix}_STATIC_LIBRARIES)
    if(name MATCHES "^(c|pthread|m|rt|dl)$")
      # The C library's parts stay shared, as the C library does.
      list(APPEND items "${name}")
      continue()
    endif()
    unset(archive)
    find_library(archive NAMES lib${name}.a HINTS ${${prefix}_STATIC_LIBRARY_DIRS} NO_CACHE)
    if(NOT archive)
      rigscout_compiler_archive(lib${name}.a archive)
    endif()
    if(NOT archive)
      message(FATAL_ERROR "RIGSCOUT_STATIC_LIBS: no static archive lib${name}.a for ${prefix}; "
                          "configure with -DRIGSCOUT_STATIC_LIBS=OFF to link it shared")
    endif()
    list(APPEND items "${archive}")
    list(APPEND rigscout_static_archives "${archive}")
  endforeach()
  # Flags such as -pthread come from the static link's flags too.
  set_target_properties(PkgConfig::${prefix} PROPERTIES INTERFACE_LINK_LIBRARIES "${items}"
    INTERFACE_LINK_OPTIONS "${${prefix}_STATIC_LDFLAGS_OTHER}")
  set(rigscout_static_archives "${rigscout_static_archives}" PARENT_SCOPE)
endfunction()

# The program's own link: libstdc++ and libgcc from their archives (GCC's runtime library
# exception allows it), and the list of every archive taken in.
function(rigscout_link_program_static target)
  if(NOT RIGSCOUT_STATIC_LIBS)
    # A list left by an earlier configuration would name archives no longer linked.
    file(REMOVE "${PROJECT_BINARY_DIR}/static-archives.txt")
    return()
  endif()
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  set(archives "${rigscout_static_archives}")
  foreach(runtime libstdc++.a libgcc.a libgcc_eh.a)
    rigscout_compiler_archive(${runtime} path)
    if(path)
      list(APPEND archives "${path}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES archives)
  list(JOIN archives "\n" text)
  file(WRITE "${PROJECT_BINARY_DIR}/static-archives.txt" "${text}\n")
endfunction()

if(RIGSCOUT_STATIC_LIBS)
  rigscout_link_static(RE2)
  rigscout_link_static(UTF8PROC)
endif()
