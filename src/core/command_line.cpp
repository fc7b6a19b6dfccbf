/*
 * Splits the NUL-separated argument list of the process; a file that cannot be opened reads as
 * empty and yields no arguments.
 */
#include "core/command_line.h"

#include <fstream>
#include <iterator>

namespace zpk {

std::vector<std::string> own_command_line() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  for (std::size_t start = 0; start < all.size();) {
    std::size_t end = all.find('\0', start);
    // A last argument without its NUL is still taken.
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

}  // namespace zpk
