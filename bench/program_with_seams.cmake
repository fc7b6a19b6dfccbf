# The program once more, optimised as the release build is and without sanitizers, but with the
# test build's seams: the backend and the iPhone service it is pointed at by its environment. The
# window benchmark reads a phone with it, which needs a signed-in owner and a phone that the
# release program reaches only in the real world; its start-up is measured on the release program
# itself. Included by the top-level CMakeLists.txt, in whose folder the sources' own properties
# (the build settings of single units) apply.
get_target_property(zpk_lib_sources zpk_desktop_lib SOURCES)
get_target_property(zpk_lib_links zpk_desktop_lib LINK_LIBRARIES)
add_library(zpk_desktop_lib_seams STATIC EXCLUDE_FROM_ALL ${zpk_lib_sources})
target_include_directories(zpk_desktop_lib_seams PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_compile_definitions(zpk_desktop_lib_seams PUBLIC ZPK_TEST_BUILD=1)
target_link_libraries(zpk_desktop_lib_seams PUBLIC ${zpk_lib_links})
add_executable(cobbleton_seams EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/src/main.cpp)
target_link_libraries(cobbleton_seams PRIVATE zpk_desktop_lib_seams)
set_target_properties(cobbleton_seams PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
