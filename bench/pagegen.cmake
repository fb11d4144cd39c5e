# The page generator: synthetic pages for the benchmarks, the fuzz seed corpus and the tests.
# Included from every directory that needs it (the benchmarks, tests and fuzz targets can each
# be built without the others), so it defines the target only once.
if(NOT TARGET rigscout_pagegen)
  add_library(rigscout_pagegen STATIC ${CMAKE_CURRENT_LIST_DIR}/pagegen.cpp)
  # Only the plain records of src/records/figures.h are used, header-only.
  target_include_directories(rigscout_pagegen PUBLIC ${CMAKE_CURRENT_LIST_DIR}
    ${PROJECT_SOURCE_DIR}/src)
endif()
