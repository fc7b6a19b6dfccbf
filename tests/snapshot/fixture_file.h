// The icon-state files of tests/snapshot/fixtures (written by make_fixtures.py with plistlib).
#pragma once

#include <string>

#include "support/file_contents.h"

namespace zpk::snapshot::fixtures {

inline std::string file(const std::string& name) {
  return testing::slurp(std::string(ZPK_SOURCE_DIR) + "/tests/snapshot/fixtures/" + name);
}

}  // namespace zpk::snapshot::fixtures
