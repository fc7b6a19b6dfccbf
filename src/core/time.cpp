#include "core/time.h"

#include <cstdio>
#include <ctime>

namespace zpk {

namespace {

struct Parts {
  std::tm tm{};
  long micros = 0;
};

Parts split(SystemTime t) {
  using namespace std::chrono;
  const auto us = duration_cast<microseconds>(t.time_since_epoch()).count();
  long long secs = us / 1'000'000;
  long long frac = us % 1'000'000;
  if (frac < 0) {
    frac += 1'000'000;
    secs -= 1;
  }
  Parts p;
  const std::time_t tt = static_cast<std::time_t>(secs);
  gmtime_r(&tt, &p.tm);
  p.micros = static_cast<long>(frac);
  return p;
}

}  // namespace

std::string utc_compact_micros(SystemTime t) {
  const Parts p = split(t);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d%02d%06ldZ", p.tm.tm_year + 1900,
                p.tm.tm_mon + 1, p.tm.tm_mday, p.tm.tm_hour, p.tm.tm_min, p.tm.tm_sec, p.micros);
  return buf;
}

std::string utc_compact_seconds(SystemTime t) {
  const Parts p = split(t);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d%02dZ", p.tm.tm_year + 1900,
                p.tm.tm_mon + 1, p.tm.tm_mday, p.tm.tm_hour, p.tm.tm_min, p.tm.tm_sec);
  return buf;
}

std::string rfc3339_micros(SystemTime t) {
  const Parts p = split(t);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06ld+00:00", p.tm.tm_year + 1900,
                p.tm.tm_mon + 1, p.tm.tm_mday, p.tm.tm_hour, p.tm.tm_min, p.tm.tm_sec, p.micros);
  return buf;
}

std::string rfc3339_trimmed(SystemTime t) {
  using namespace std::chrono;
  const auto ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
  long long frac = ns % 1'000'000'000;
  if (frac < 0) frac += 1'000'000'000;
  const Parts p = split(floor<seconds>(t));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", p.tm.tm_year + 1900,
                p.tm.tm_mon + 1, p.tm.tm_mday, p.tm.tm_hour, p.tm.tm_min, p.tm.tm_sec);
  std::string out = buf;
  if (frac != 0) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%09lld", frac);
    std::size_t keep = 9;
    if (frac % 1'000'000 == 0) {
      keep = 3;
    } else if (frac % 1'000 == 0) {
      keep = 6;
    }
    out += '.';
    out.append(digits, keep);
  }
  out += "+00:00";
  return out;
}

}  // namespace zpk
