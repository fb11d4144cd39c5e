# The page generator: synthetic pages for the benchmarks, the fuzz seed corpus and the tests.
# Included once, from the top-level CMakeLists.txt, when any of those is built.
add_library(rigscout_pagegen STATIC ${CMAKE_CURRENT_LIST_DIR}/pagegen.cpp)
# Only the plain records of src/records/figures.h are used, header-only.
target_include_directories(rigscout_pagegen PUBLIC ${CMAKE_CURRENT_LIST_DIR}
  ${PROJECT_SOURCE_DIR}/src)
