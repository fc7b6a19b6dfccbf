# Every folder under tests/ mirrors a module: its *_test.cpp files make one GoogleTest program,
# test_<folder>. A folder may add suites of other kinds (Python peers, fuzzing, browser tests) in
# a CMakeLists.txt of its own.
find_package(GTest REQUIRED)
include(GoogleTest)

add_library(zpk_test_support INTERFACE)
target_include_directories(zpk_test_support INTERFACE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(zpk_test_support INTERFACE
  ZPK_SOURCE_DIR="${CMAKE_SOURCE_DIR}" ZPK_BINARY_DIR="${CMAKE_BINARY_DIR}")
target_link_libraries(zpk_test_support INTERFACE zpk_desktop_lib GTest::gtest GTest::gmock
  GTest::gtest_main)

file(GLOB ZPK_TEST_DIRS LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*)
foreach(dir IN LISTS ZPK_TEST_DIRS)
  if(NOT IS_DIRECTORY ${dir})
    continue()
  endif()
  get_filename_component(name ${dir} NAME)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  if(sources)
    add_executable(test_${name} ${sources})
    target_link_libraries(test_${name} PRIVATE zpk_test_support)
    gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
      PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0")
  endif()
  if(EXISTS ${dir}/CMakeLists.txt)
    add_subdirectory(${dir} ${CMAKE_BINARY_DIR}/tests/${name})
  endif()
endforeach()
