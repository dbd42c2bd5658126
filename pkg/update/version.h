#pragma once
// Release version numbers: "major.minor.patch", read the way the release store's
// versions have always been read: leading numbers only, missing parts are 0, anything
// after the third number is ignored ("1.8" is 1.8.0, "v1.8.0" is 0.0.0).
#include <string_view>

namespace update {

struct SemVer {
  int major = 0;
  int minor = 0;
  int patch = 0;
  auto operator<=>(const SemVer&) const = default;
};

SemVer ParseVersion(std::string_view v);

// True when `latest` is ahead of `current`; never for a development build (a current
// version containing "dev").
bool IsLatestVersionNewer(std::string_view latest, std::string_view current);

// True when `latest` is ahead of `current` in its major or minor number.
bool IsMajorOrMinorUpdate(std::string_view current, std::string_view latest);

}  // namespace update
