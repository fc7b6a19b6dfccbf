// Shared fixtures of the snapshot tests: one phone and one small icon state as SpringBoard
// sends it (XML form, one app in the Dock and one on the first page).
#pragma once

#include <string>

namespace zpk::snapshot::fixtures {

inline constexpr const char* kUdid = "00008110-000A1B2C3D4E5F60";

inline const std::string kRaw = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>buttonBar</key>
	<array>
		<dict><key>bundleIdentifier</key><string>com.apple.mobilesafari</string><key>displayName</key><string>Safari</string></dict>
	</array>
	<key>iconLists</key>
	<array>
		<array>
			<dict><key>bundleIdentifier</key><string>com.apple.camera</string><key>displayName</key><string>Caméra</string></dict>
		</array>
	</array>
</dict>
</plist>
)";

}  // namespace zpk::snapshot::fixtures
