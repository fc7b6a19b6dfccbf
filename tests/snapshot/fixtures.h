// Shared fixtures of the snapshot tests: one phone and one small icon state as SpringBoard
// sends it for format version 2 (XML form: the Dock with one app, then one page with one app).
#pragma once

#include <string>

namespace zpk::snapshot::fixtures {

inline constexpr const char* kUdid = "00008110-000A1B2C3D4E5F60";

inline const std::string kRaw = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<array>
	<array>
		<dict><key>bundleIdentifier</key><string>com.apple.mobilesafari</string><key>displayName</key><string>Safari</string></dict>
	</array>
	<array>
		<dict><key>bundleIdentifier</key><string>com.apple.camera</string><key>displayName</key><string>Caméra</string></dict>
	</array>
</array>
</plist>
)";

}  // namespace zpk::snapshot::fixtures
