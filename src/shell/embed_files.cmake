# Writes a C++ source holding every file under DIST, each compressed with brotli, as the table
# that shell/embedded_files.h declares. Run with cmake -P:
#   -DDIST=<folder> -DOUT=<file.cpp> -DBROTLI=<brotli program>
cmake_minimum_required(VERSION 3.25)

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${DIST}" "${DIST}/*")
list(SORT files)
if(NOT files)
  message(FATAL_ERROR "nothing to embed in ${DIST}")
endif()

set(tmp "${OUT}.br")
set(body "")
set(entries "")
set(index 0)
foreach(file IN LISTS files)
  execute_process(COMMAND "${BROTLI}" --quality=11 --stdout --force "${DIST}/${file}"
                  OUTPUT_FILE "${tmp}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "brotli failed on ${DIST}/${file}")
  endif()
  file(SIZE "${DIST}/${file}" size)
  file(READ "${tmp}" hex HEX)
  # 64 bytes a line, each byte as a \x escape (an escape ends where the next backslash begins).
  string(REGEX REPLACE "([0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f])"
         "\\1\"\n    \"" hex "${hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" hex "${hex}")
  string(APPEND body "constexpr char k${index}[] =\n    \"${hex}\";\n")
  string(APPEND entries "    {\"/${file}\", {k${index}, sizeof k${index} - 1}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(REMOVE "${tmp}")

file(WRITE "${OUT}.new" "// Generated from ${DIST} when the program is built. Do not edit.
#include \"shell/embedded_files.h\"

namespace zpk::shell {
namespace {
${body}
constexpr EmbeddedFile kFiles[] = {
${entries}};
}  // namespace

std::span<const EmbeddedFile> embedded_files() { return kFiles; }

}  // namespace zpk::shell
")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
