// Helper process of the atomic-write crash test: overwrites the file named by its argument with
// two alternating contents for ever, and writes one byte to its standard output after the first
// completed write. The test kills it at a random moment.
#include <unistd.h>

#include <cstdio>
#include <future>
#include <string>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "runtime/runtime.h"
#include "snapshot/atomic_file.h"

namespace {

asio::awaitable<void> overwrite_forever(asio::thread_pool& pool, std::string target) {
  const std::string contents[2] = {std::string(256 * 1024, 'a'), std::string(300 * 1024, 'b')};
  for (unsigned long i = 1;; ++i) {
    const auto r = co_await zpk::snapshot::write_atomic(pool, target, contents[i % 2]);
    if (!r) {
      std::fprintf(stderr, "%s\n", r.error().message.c_str());
      std::_Exit(2);
    }
    if (i == 1) (void)!::write(STDOUT_FILENO, "r", 1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 64;
  zpk::runtime::Runtime rt(1, 1);
  auto done = asio::co_spawn(rt.io, overwrite_forever(rt.blocking, argv[1]), asio::use_future);
  done.get();
  return 0;
}
