/*
 * Decides which credential a control-plane call carries, attaches it as metadata and obtains the
 * ID token when that is the choice. CredentialTransport::Unary reads its inputs anew for each
 * call, lets CallCredentials build the metadata and hands the call to the next transport.
 * initializeTokenSource must have set tokenSource before getIDToken can succeed. getIDToken writes
 * what it obtains back to the auth config, so the next process starts from the current refresh
 * token.
 */
#include "pkg/cmds/credentials.h"

#include <mutex>

#include "common/fileutil/fileutil.h"
#include "pkg/cmds/auth_config.h"
#include "pkg/cmds/session.h"
#include "pkg/term/logger.h"

namespace cmds {

Credential ChooseCredential(const CredentialInputs& in) {
  if (!in.api_key_flag.empty()) return Credential::kApiKeyFlag;
  // With neither a sign-in nor a stored key the ID token is still chosen, so the call depends on
  // id_token's answer and never goes out with an empty key.
  if (in.has_token_source || in.stored_api_key.empty()) return Credential::kIdToken;
  return Credential::kStoredApiKey;
}

tlerror::Result<std::optional<client::Metadata>> CallCredentials(std::string_view method,
                                                                 const CredentialInputs& in,
                                                                 const IdTokenFunc& id_token) {
  if (method == kGetOAuthArgumentsMethod) return std::nullopt;
  client::Metadata md;
  switch (ChooseCredential(in)) {
    case Credential::kApiKeyFlag:
      md.emplace_back(kApiKeyHeader, in.api_key_flag);
      break;
    case Credential::kIdToken: {
      auto token = id_token();
      if (!token) return std::unexpected(token.error().Wrap("error getting ID token"));
      md.emplace_back(kAuthorizationHeader, "bearer " + *token);
      break;
    }
    case Credential::kStoredApiKey:
      md.emplace_back(kApiKeyHeader, in.stored_api_key);
      break;
  }
  // Comes on top of whichever credential was chosen; it does not replace one.
  if (!in.act_as.empty()) md.emplace_back(kActAsHeader, in.act_as);
  return md;
}

CredentialTransport::CredentialTransport(std::shared_ptr<client::Transport> next, Inputs inputs,
                                         IdTokenFunc id_token)
    : next_(std::move(next)), inputs_(std::move(inputs)), id_token_(std::move(id_token)) {}

tlerror::Result<grpc::ByteBuffer> CredentialTransport::Unary(std::string_view method,
                                                             const grpc::ByteBuffer& request,
                                                             const client::CallContext& ctx) {
  auto md = CallCredentials(method, inputs_(), id_token_);
  if (!md) return std::unexpected(md.error());
  // Two levels: an error was handled above, and an empty optional here passes the caller's context
  // on unchanged, its own metadata included.
  if (!*md) return next_->Unary(method, request, ctx);
  // Built afresh so that the caller's metadata is dropped. Only the deadline is carried over, so
  // another context field would have to be copied here by hand.
  client::CallContext with{.deadline = ctx.deadline, .metadata = std::move(**md)};
  return next_->Unary(method, request, with);
}

void cmdExec::initializeTokenSource() {
  if (authConfig.IssuerUrl.empty() || authConfig.ClientId.empty()) return;
  auto provider = DiscoverProvider(authConfig.IssuerUrl);
  // A failed discovery is only a warning, because calls that use an API key need no token source.
  if (!provider) {
    term::StdLogger().Printf(
        "WARNING: Failed to initialize OIDC provider: {}. Try running `tessctl signin` again.\n",
        provider.error().text());
    return;
  }
  OAuthConfig config;
  config.ClientId = authConfig.ClientId;
  config.AuthURL = provider->AuthURL;
  config.TokenURL = provider->TokenURL;
  // Only the refresh token: the first request for a token renews it.
  OAuthToken seed;
  seed.RefreshToken = authConfig.RefreshToken;
  tokenSource = std::make_shared<TokenSource>(std::move(config), std::move(seed), Session().token_clock);
}

tlerror::Result<std::string> cmdExec::getIDToken() {
  std::shared_ptr<TokenSource> source = tokenSource;
  if (!source) return tlerror::Fail("not signed in, run `tessctl signin` first");
  SessionState& state = Session();
  std::lock_guard lock(state.token_mu);
  // Another tessctl may renew with the same refresh token at the same moment; with
  // rotating refresh tokens the second renewal would fail and could revoke the sign-in.
  // The renewal and the save happen under one lock shared by every process, and a
  // refresh token that another process stored in the meantime is taken over first.
  std::optional<fileutil::LockFile> file_lock;
  if (!AuthFilePath.empty()) {
    if (auto l = fileutil::LockFile::Acquire(AuthFilePath + ".lock")) file_lock = std::move(*l);
    // The `struct` keyword is needed: inside this class the member authConfig hides the type of
    // the same name.
    struct authConfig on_disk;
    if (ReadAuthFile(AuthFilePath, on_disk) && !on_disk.RefreshToken.empty() &&
        on_disk.RefreshToken != authConfig.RefreshToken) {
      source->UseRefreshToken(on_disk.RefreshToken);
      // Kept in step with the source, so the next comparison with the file starts from the token
      // actually in use.
      authConfig.RefreshToken = on_disk.RefreshToken;
    }
  }
  auto token = source->Token();
  if (!token) return std::unexpected(token.error().Wrap("error getting token"));
  std::optional<std::string> id = token->IdToken();
  if (!id) return tlerror::Fail("missing id_token");
  authConfig.IdToken = *id;
  authConfig.RefreshToken = token->RefreshToken;
  // The token is good for this call even if it could not be stored, so a failed save does not fail
  // the call.
  if (auto saved = saveAuthConfig(); !saved) {
    term::StdLogger().Printf("WARNING: error saving auth config: {}\n", saved.error().text());
  }
  return *id;
}

}  // namespace cmds
