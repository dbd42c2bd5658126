/*
 * Answers version and edition from build-time values, with a process-wide override that wins over
 * the linked edition while it is set.
 */
#include "pkg/consts/consts.h"

#include "build_config.h"

namespace consts {

extern const bool kIsAdminEdition;

namespace {
std::optional<bool> g_admin_override;
}

std::string_view Version() { return TESSCTL_BUILD_VERSION; }

bool IsAdmin() { return g_admin_override.value_or(kIsAdminEdition); }

void SetAdminForTesting(std::optional<bool> admin) { g_admin_override = admin; }

}  // namespace consts
