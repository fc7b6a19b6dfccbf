# Asio's settings, the same for every unit of every build: the program, its tests, the benchmarks
# and the fuzzing build (which includes this file too).
#
# Asio settles whether its aligned allocation uses aligned_alloc and free or operator new and
# delete from macros that the standard library defines only once one of its headers has been
# included. A unit that includes asio first would compile asio's inline allocation functions the
# other way round from the rest, and the linker keeps a single copy of each for the whole
# program, so memory could be freed by the wrong one. The choice is therefore made here, the way
# asio makes it whenever it sees this standard library (libstdc++ on glibc has aligned_alloc).
add_compile_definitions(ASIO_NO_DEPRECATED ASIO_HAS_STD_ALIGNED_ALLOC=1)
