add_compile_options(-Wall -Wextra)

if(ORVANE_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -g -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  add_library(orvane_tsan_suppressions OBJECT ${CMAKE_CURRENT_LIST_DIR}/tsan_suppressions.cpp)
  link_libraries(orvane_tsan_suppressions)
elseif(ORVANE_SANITIZE STREQUAL "address")
  # An undefined-behaviour finding fails the test that meets it instead of scrolling past.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -g
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(NOT ORVANE_SANITIZE STREQUAL "")
  message(FATAL_ERROR "ORVANE_SANITIZE must be empty, thread or address (got '${ORVANE_SANITIZE}')")
endif()
