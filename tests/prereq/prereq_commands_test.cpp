/*
 * Checks that apple_software_status derives its state from connecting to a Unix socket, not from a
 * file being present. The same path is asked about before a listener exists, while one listens and
 * after it has closed.
 */
#include "prereq/prereq_commands.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace zpk::prereq {
namespace {

TEST(AppleSoftwareStatus, RunningOnlyWhenTheSocketAcceptsAConnection) {
  zpk::testing::TempFolder dir;
  const std::string path = (dir / "usbmuxd").string();
  const Json stopped = {{"state", "stopped"}};
  EXPECT_EQ(apple_software_status(path), stopped);  // no socket file

  std::ofstream(dir / "plain") << "not a socket";
  EXPECT_EQ(apple_software_status((dir / "plain").string()), stopped);
  EXPECT_EQ(apple_software_status(""), stopped);
  // At 201 characters this path is longer than sun_path can hold, so no connection can even be
  // tried.
  EXPECT_EQ(apple_software_status("/" + std::string(200, 'x')), stopped);

  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // From here the kernel queues connections, so a client's connect succeeds although the test
  // never calls accept.
  ASSERT_EQ(::listen(listener, 4), 0);
  EXPECT_EQ(apple_software_status(path), (Json{{"state", "running"}}));
  ::close(listener);
  EXPECT_EQ(apple_software_status(path), stopped);  // the file stays, nobody listens
}

}  // namespace
}  // namespace zpk::prereq
