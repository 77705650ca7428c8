# Shared build rules: warnings, sanitizers, dependencies and the test helper.

add_library(kestrune_options INTERFACE)
target_include_directories(kestrune_options INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_options(kestrune_options INTERFACE -Wall -Wextra -Wno-unused-parameter)
# The project's own code only: dependencies come in as system headers, whose own warnings are not shown.
option(KESTRUNE_WERROR "Compiler warnings in the project's code are errors" OFF)
if(KESTRUNE_WERROR)
  target_compile_options(kestrune_options INTERFACE -Werror)
endif()
if(KESTRUNE_SANITIZE)
  set(KESTRUNE_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${KESTRUNE_SANITIZER_FLAGS})
  add_link_options(${KESTRUNE_SANITIZER_FLAGS})
  # Line tables are all a sanitizer's report needs; full debug information would triple the tree on disk.
  add_compile_options(-g1)
endif()

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(CURL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(nlohmann_json 3.11 CONFIG REQUIRED)
find_package(RapidJSON CONFIG REQUIRED)
find_path(RAPIDXML_INCLUDE_DIR rapidxml/rapidxml.hpp REQUIRED)
find_path(CONCURRENTQUEUE_INCLUDE_DIR concurrentqueue/concurrentqueue.h REQUIRED)
find_path(RWQUEUE_INCLUDE_DIR readerwriterqueue/readerwriterqueue.h REQUIRED)

add_library(kestrune_rapidjson INTERFACE)
target_include_directories(kestrune_rapidjson SYSTEM INTERFACE ${RAPIDJSON_INCLUDE_DIRS})
add_library(kestrune_rapidxml INTERFACE)
target_include_directories(kestrune_rapidxml SYSTEM INTERFACE ${RAPIDXML_INCLUDE_DIR})
add_library(kestrune_queues INTERFACE)
target_include_directories(kestrune_queues SYSTEM INTERFACE ${CONCURRENTQUEUE_INCLUDE_DIR} ${RWQUEUE_INCLUDE_DIR})

# kestrune_folder(<target> [LIBS <targets...>] [TEST_LIBS <targets...>]): the folder's library, from every
# .cpp below it outside tests/, fuzz/ and subfolders that are libraries of their own, and its test program
# from tests/*.cpp.
function(kestrune_folder target)
  cmake_parse_arguments(F "" "" "LIBS;TEST_LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/(tests|fuzz)/")
  # A subfolder with a CMakeLists.txt of its own is another library.
  file(GLOB_RECURSE nested CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(child IN LISTS nested)
    get_filename_component(child ${child} DIRECTORY)
    foreach(source IN LISTS sources)
      cmake_path(IS_PREFIX child ${source} inside)
      if(inside)
        list(REMOVE_ITEM sources ${source})
      endif()
    endforeach()
  endforeach()
  add_library(${target} STATIC ${sources})
  target_link_libraries(${target} PUBLIC kestrune_options ${F_LIBS})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(tests)
    kestrune_tests(${target} SOURCES ${tests} LIBS ${F_TEST_LIBS})
  endif()
endfunction()

# In every test program: its own temporary folder, made before the tests and removed when it ends, and the tests'
# regular expressions.
if(KESTRUNE_BUILD_TESTS)
  add_library(kestrune_test_support OBJECT ${PROJECT_SOURCE_DIR}/platform/win32/tests/support/testprocessfolder.cpp
    ${PROJECT_SOURCE_DIR}/core/shared/tests/support/patterns.cpp)
  target_link_libraries(kestrune_test_support PRIVATE kestrune_options)
endif()

# kestrune_tests(<library> SOURCES <files...> [LIBS <targets...>]): the library's test program.
function(kestrune_tests library)
  if(NOT KESTRUNE_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  set(exe ${library}_tests)
  add_executable(${exe} ${T_SOURCES})
  target_link_libraries(${exe} PRIVATE ${library} ${T_LIBS} kestrune_test_support GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60)
endfunction()
