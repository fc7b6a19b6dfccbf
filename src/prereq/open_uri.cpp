/*
 * Starts the opener with the URI as one argv entry, waits for that child, and turns each failure
 * into the same HOST error.
 */
#include "prereq/open_uri.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

extern char** environ;

namespace zpk::prereq {

Result<void> open_uri(std::string_view uri, const char* opener) {
  const auto cannot = [] { return fail("HOST", "Could not open the link"); };
  // A NUL would cut the argument short and open something else than asked for.
  if (uri.find('\0') != std::string_view::npos) return cannot();
  // argv needs writable, NUL-terminated strings, so both inputs are copied.
  std::string program(opener);
  std::string argument(uri);
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, opener, nullptr, nullptr, argv, environ) != 0) return cannot();
  int status = 0;
  pid_t waited = 0;
  do {
    waited = ::waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  // A child ended by a signal also fails, because WIFEXITED is then false.
  if (waited != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return cannot();
  return {};
}

}  // namespace zpk::prereq
