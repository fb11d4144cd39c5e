# The page generator: synthetic pages for the tests, the benchmarks and the fuzz seed corpus,
# and `pagegen`, the program that writes a page of it to a file for the scripts (the whole-run
# benchmark's fake site). Included once, from the top-level CMakeLists.txt, when any of those
# is built.
add_library(rigscout_pagegen STATIC
  ${CMAKE_CURRENT_LIST_DIR}/markup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/products.cpp
  ${CMAKE_CURRENT_LIST_DIR}/list_pages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/detail_pages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hostile_pages.cpp)
# Headers are included as "pagegen/list_pages.h"; of the program's own code only the plain
# records of src/records/figures.h (header-only) and the query escaping of text/ are used.
target_include_directories(rigscout_pagegen PUBLIC ${PROJECT_SOURCE_DIR}/src
  ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(rigscout_pagegen PUBLIC rigscout_text)

add_executable(pagegen ${CMAKE_CURRENT_LIST_DIR}/pagegen_main.cpp)
target_link_libraries(pagegen PRIVATE rigscout_pagegen)
