// Asio settles parts of its configuration from macros that the standard library defines only
// once one of its own headers has been included, while the linker keeps a single copy of asio's
// inline functions for the whole program. Every unit must therefore see the same configuration
// whatever it includes first. This unit includes asio before any standard header; its partner,
// asio_config_standard_first_test.cpp, includes a standard header first.
#include <asio/detail/memory.hpp>

#include <gtest/gtest.h>

namespace zpk::runtime {

bool aligned_allocation_with_standard_header_first();

namespace {

#ifdef ASIO_HAS_STD_ALIGNED_ALLOC
constexpr bool kAlignedAllocationWithAsioFirst = true;
#else
constexpr bool kAlignedAllocationWithAsioFirst = false;
#endif

// Memory from asio's aligned_new must go back through the matching aligned_delete: one unit
// pairing aligned_alloc with another's operator delete is what the sanitizers abort on.
TEST(AsioConfig, AlignedAllocationIsChosenAlikeWhateverAUnitIncludesFirst) {
  EXPECT_EQ(kAlignedAllocationWithAsioFirst, aligned_allocation_with_standard_header_first());
}

}  // namespace
}  // namespace zpk::runtime
