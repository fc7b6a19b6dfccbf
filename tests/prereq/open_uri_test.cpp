/*
 * Runs open_uri with small shell scripts in place of the system opener and checks what it reports
 * and what the script received. Each script lives in a temporary folder, and the opener's path is
 * passed as the second argument. One test looks at how the opener ends, the other has the opener
 * write its arguments to a file, which is read back once open_uri has returned.
 */
#include "prereq/open_uri.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace zpk::prereq {
namespace {

std::string script(const zpk::testing::TempFolder& dir, const char* name, const std::string& body) {
  const auto path = dir / name;
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before it is made executable and run.
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  ::chmod(path.c_str(), 0755);
  return path.string();
}

TEST(OpenUri, SucceedsOnlyWhenTheOpenerExitsWithZero) {
  zpk::testing::TempFolder dir;
  const AppError cannot("HOST", "Could not open the link");
  EXPECT_TRUE(open_uri("https://cobbleton.example/", script(dir, "ok", "exit 0").c_str()));
  EXPECT_EQ(open_uri("https://cobbleton.example/", script(dir, "one", "exit 1").c_str()).error(),
            cannot);
  // The shell kills itself here, so the opener ends by a signal and has no exit status that could
  // be compared with zero.
  EXPECT_EQ(
      open_uri("https://cobbleton.example/", script(dir, "killed", "kill -9 $$").c_str()).error(),
      cannot);
  EXPECT_EQ(open_uri("https://cobbleton.example/", (dir / "missing").c_str()).error(), cannot);
}

TEST(OpenUri, PassesTheAddressAsOneArgumentWithoutAShell) {
  zpk::testing::TempFolder dir;
  const auto out = dir / "args";
  const std::string opener =
      script(dir, "record", "printf '%s\\n' \"$#\" \"$1\" > '" + out.string() + "'");
  // A shell would split or run parts of this address; the count of 1 shows that it arrived whole.
  const std::string uri = "https://cobbleton.example/a b;touch pwned $(id) `id`|x&y";
  ASSERT_TRUE(open_uri(uri, opener.c_str()));
  std::stringstream got;
  got << std::ifstream(out).rdbuf();
  EXPECT_EQ(got.str(), "1\n" + uri + "\n");
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}

}  // namespace
}  // namespace zpk::prereq
