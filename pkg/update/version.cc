#include "pkg/update/version.h"

#include <limits>

namespace update {
namespace {

// Reads one decimal number at the front of s; false when s does not start with one.
// A sign is allowed as scanf's %d allows it.
bool ReadInt(std::string_view& s, int& out) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  std::size_t digits_start = i;
  long long value = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    if (value < std::numeric_limits<int>::max()) value = value * 10 + (s[i] - '0');
    ++i;
  }
  if (i == digits_start) return false;
  if (value > std::numeric_limits<int>::max()) value = std::numeric_limits<int>::max();
  out = static_cast<int>(negative ? -value : value);
  s.remove_prefix(i);
  return true;
}

}  // namespace

SemVer ParseVersion(std::string_view v) {
  SemVer out;
  int* parts[] = {&out.major, &out.minor, &out.patch};
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (v.empty() || v.front() != '.') break;
      v.remove_prefix(1);
    }
    if (!ReadInt(v, *parts[i])) break;
  }
  return out;
}

bool IsLatestVersionNewer(std::string_view latest, std::string_view current) {
  if (current.find("dev") != std::string_view::npos) return false;
  return ParseVersion(current) < ParseVersion(latest);
}

bool IsMajorOrMinorUpdate(std::string_view current, std::string_view latest) {
  SemVer c = ParseVersion(current), l = ParseVersion(latest);
  return c.major < l.major || (c.major == l.major && c.minor < l.minor);
}

}  // namespace update
