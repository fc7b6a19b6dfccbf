// The half of AsioConfig that includes a standard header before asio (asio_config_test.cpp).
#include <cstdlib>

#include <asio/detail/memory.hpp>

namespace zpk::runtime {

bool aligned_allocation_with_standard_header_first() {
#ifdef ASIO_HAS_STD_ALIGNED_ALLOC
  return true;
#else
  return false;
#endif
}

}  // namespace zpk::runtime
