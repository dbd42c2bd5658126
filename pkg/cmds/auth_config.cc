/*
 * Moves the sign-in record between ini text and an authConfig through one table, kKeys, which
 * pairs an ini key with a struct member. Reading and saving both loop over it, so a key added
 * there works in both directions.
 */
#include "pkg/cmds/auth_config.h"

#include "common/fileutil/fileutil.h"
#include "pkg/cmds/settings_ini.h"

namespace cmds {
namespace {

struct Key {
  const char* name;
  std::string authConfig::*field;
};

constexpr Key kKeys[] = {
    {"issuer_url", &authConfig::IssuerUrl},         {"client_id", &authConfig::ClientId},
    {"cognito_domain", &authConfig::CognitoDomain}, {"id_token", &authConfig::IdToken},
    {"refresh_token", &authConfig::RefreshToken},   {"api_key", &authConfig::ApiKey},
};

}  // namespace

tlerror::Result<void> ReadAuthFile(const std::string& path, authConfig& a) {
  auto file = fileutil::ReadFileIfExists(path);
  if (!file) return std::unexpected(file.error());
  if (!file->found) return {};
  auto doc = IniDocument::Parse(file->content);
  if (!doc) return std::unexpected(doc.error());
  for (const Key& k : kKeys) {
    if (auto v = doc->Get(k.name)) a.*k.field = *v;
  }
  return {};
}

// Starts from an empty document, so anything in the old file outside kKeys is dropped.
tlerror::Result<void> SaveAuthFile(const std::string& path, const authConfig& a) {
  IniDocument doc;
  for (const Key& k : kKeys) doc.Set(k.name, a.*k.field);
  auto text = doc.Render();
  if (!text) return std::unexpected(text.error().Wrap("error creating ini file from auth config"));
  // Reached only after rendering has succeeded, so a record that cannot be rendered leaves the
  // existing file untouched.
  if (auto w = fileutil::WriteFileAtomic(path, *text, 0600); !w) {
    return std::unexpected(w.error().Wrap("error saving auth config"));
  }
  return {};
}

tlerror::Result<void> cmdExec::readAuth() { return ReadAuthFile(AuthFilePath, authConfig); }

tlerror::Result<void> cmdExec::saveAuthConfig() { return SaveAuthFile(AuthFilePath, authConfig); }

}  // namespace cmds
