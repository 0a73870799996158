# tavrix_library(NAME <target> [DIR <folder>] [DIRS <folders>...] [DEPS <targets>...])
#   A static library from every .cpp in DIR (default: the current folder), not recursing; DIRS
#   adds the .cpp of further folders (relative to the current one), for an area split into rooms.
#   Headers are included by their path from the repository root ("engine/lib/text_utils.h").
function(tavrix_library)
  cmake_parse_arguments(A "" "NAME;DIR" "DIRS;DEPS" ${ARGN})
  if(NOT A_DIR)
    set(A_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(patterns ${A_DIR}/*.cpp)
  foreach(dir IN LISTS A_DIRS)
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${patterns})
  add_library(${A_NAME} STATIC ${sources})
  target_include_directories(${A_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${A_NAME} PUBLIC ${A_DEPS})
endfunction()

# tavrix_tests(NAME <target> [DIR <folder>] [DIRS <folders>...] [DEPS <targets>...])
#   One GoogleTest program from every *_test.cpp in DIR (default: ./tests), each test case a CTest test;
#   DIRS adds the tests/ folders of further folders (relative to the current one), for an area's rooms.
#   Every test program links tavrix_test_support (temporary folders, running programs, child processes).
#   Tests see TAVRIX_SOURCE_DIR (repository root) and TAVRIX_BIN_DIR (where programs land).
function(tavrix_tests)
  cmake_parse_arguments(A "" "NAME;DIR" "DIRS;DEPS" ${ARGN})
  if(NOT A_DIR)
    set(A_DIR ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  endif()
  set(folders ${A_DIR})
  foreach(dir IN LISTS A_DIRS)
    list(APPEND folders ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/tests)
  endforeach()
  list(TRANSFORM folders APPEND /*_test.cpp OUTPUT_VARIABLE test_patterns)
  list(TRANSFORM folders APPEND /*_helpers.cpp OUTPUT_VARIABLE helper_patterns)
  file(GLOB sources CONFIGURE_DEPENDS ${test_patterns})
  if(NOT sources)
    return()
  endif()
  file(GLOB helpers CONFIGURE_DEPENDS ${helper_patterns})
  add_executable(${A_NAME} ${sources} ${helpers})
  if(TAVRIX_SANITIZE)
    target_sources(${A_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/test_support/sanitizer/lsan_suppressions.cpp)
  endif()
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS} tavrix_test_support GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${A_NAME} PRIVATE
    TAVRIX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TAVRIX_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
  gtest_discover_tests(${A_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
