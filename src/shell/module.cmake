# The embedded front end: frontend/ is built with npm when its sources change, and its build
# output (frontend/dist) is compressed into a generated source of zpk_desktop_lib. Without a
# front end in the tree, a placeholder page is embedded instead.
find_program(ZPK_BROTLI brotli REQUIRED)

set(zpk_frontend ${CMAKE_SOURCE_DIR}/frontend)
set(zpk_embedded_cpp ${CMAKE_BINARY_DIR}/generated/shell/embedded_files.cpp)
set(zpk_embed_script ${CMAKE_SOURCE_DIR}/src/shell/embed_files.cmake)

if(EXISTS ${zpk_frontend}/package.json)
  find_program(ZPK_NPM npm REQUIRED)
  file(GLOB_RECURSE zpk_frontend_sources CONFIGURE_DEPENDS
       ${zpk_frontend}/src/* ${zpk_frontend}/public/* ${zpk_frontend}/build/*)
  file(GLOB zpk_frontend_config CONFIGURE_DEPENDS
       ${zpk_frontend}/index.html ${zpk_frontend}/package.json ${zpk_frontend}/package-lock.json
       ${zpk_frontend}/vite.config.* ${zpk_frontend}/tsconfig*.json)
  set(zpk_frontend_stamp ${CMAKE_BINARY_DIR}/generated/shell/frontend.stamp)
  add_custom_command(
    OUTPUT ${zpk_frontend_stamp}
    COMMAND ${ZPK_NPM} run build
    COMMAND ${CMAKE_COMMAND} -E touch ${zpk_frontend_stamp}
    WORKING_DIRECTORY ${zpk_frontend}
    DEPENDS ${zpk_frontend_sources} ${zpk_frontend_config}
    COMMENT "Building the front end"
    VERBATIM)
  set(zpk_embed_dist ${zpk_frontend}/dist)
  set(zpk_embed_depends ${zpk_frontend_stamp})
else()
  set(zpk_embed_dist ${CMAKE_SOURCE_DIR}/src/shell/placeholder)
  file(GLOB_RECURSE zpk_embed_depends CONFIGURE_DEPENDS ${zpk_embed_dist}/*)
endif()

add_custom_command(
  OUTPUT ${zpk_embedded_cpp}
  COMMAND ${CMAKE_COMMAND} -DDIST=${zpk_embed_dist} -DOUT=${zpk_embedded_cpp}
          -DBROTLI=${ZPK_BROTLI} -P ${zpk_embed_script}
  DEPENDS ${zpk_embed_depends} ${zpk_embed_script}
  COMMENT "Embedding the front end"
  VERBATIM)
target_sources(zpk_desktop_lib PRIVATE ${zpk_embedded_cpp})

# The program's own copies of inline library code (std::shared_ptr's, for one) must not take the
# place of the copies inside the web engine's shared libraries: with the test build's sanitizers
# those copies are instrumented and misjudge the engine's objects. Symbols of static libraries
# are therefore kept out of the programs' dynamic symbol tables.
add_link_options(LINKER:--exclude-libs,ALL)
