#pragma once
#include <optional>
#include <string_view>

namespace consts {

// The version string fixed at build time ("dev" unless the build says otherwise).
std::string_view Version();

// True in the administrator edition. Each edition links its own answer.
bool IsAdmin();

// Tests flip the edition without a second build.
void SetAdminForTesting(std::optional<bool> admin);

}  // namespace consts
