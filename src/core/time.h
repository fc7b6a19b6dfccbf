// UTC time texts used in folder names, file names and stored documents.
#pragma once

#include <chrono>
#include <string>

namespace zpk {

using SystemTime = std::chrono::system_clock::time_point;

// "20261219T012036123456Z": date, "T", time, six fractional digits, "Z".
std::string utc_compact_micros(SystemTime t);
// "20261219T012036Z".
std::string utc_compact_seconds(SystemTime t);
// RFC 3339 with six fractional digits and the offset "+00:00": "2026-12-19T01:20:36.123456+00:00".
std::string rfc3339_micros(SystemTime t);
// RFC 3339 in UTC with the offset "+00:00" and only as many fractional digits as the time needs:
// none for whole seconds, else 3, 6 or 9 ("2026-12-18T01:25:53.120+00:00").
std::string rfc3339_trimmed(SystemTime t);

}  // namespace zpk
