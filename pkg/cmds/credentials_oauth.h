#pragma once
// The OpenID provider of a sign-in and the OAuth 2.0 tokens it issues: discovery, the
// token endpoint (refresh grant and others), and a token source that renews its token
// when it is about to expire.
#include <chrono>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "control_plane/pkg/tlerror/tlerror.h"

namespace cmds {

using OAuthClock = std::chrono::system_clock;

// A held token is renewed this long before it expires.
inline constexpr std::chrono::seconds kTokenExpiryDelta{10};

struct OAuthToken {
  std::string AccessToken;
  std::string TokenType;
  std::string RefreshToken;
  std::optional<OAuthClock::time_point> Expiry;  // none: never expires
  // The whole reply of the token endpoint ("id_token" is one of its fields).
  nlohmann::json Extra = nlohmann::json::object();

  // Has an access token that does not expire within kTokenExpiryDelta of now.
  bool Valid(OAuthClock::time_point now) const;
  // The reply's "id_token" when it is a string.
  std::optional<std::string> IdToken() const;
};

struct OpenIdProvider {
  std::string Issuer;
  std::string AuthURL;   // authorization_endpoint
  std::string TokenURL;  // token_endpoint
};

// OpenID Connect discovery: GET <issuer less a final "/">/.well-known/openid-configuration;
// the document must name the same issuer. Credentials are sent only over https or to
// this machine, so an issuer or token endpoint on plain http elsewhere is refused.
tlerror::Result<OpenIdProvider> DiscoverProvider(std::string_view issuer_url);

struct OAuthConfig {
  std::string ClientId;  // a public client: no secret
  std::string AuthURL;
  std::string TokenURL;
  std::string RedirectURL;
  std::vector<std::string> Scopes;
};

// How the client ID reaches the token endpoint. Auto-detect sends a Basic header
// (the ID and an empty secret) first and, when that fails for any reason, the ID as a
// form field; the style that worked is then kept.
enum class AuthStyle { kAutoDetect, kInHeader, kInParams };

using FormFields = std::vector<std::pair<std::string, std::string>>;

// One grant at the token endpoint (grant_type and its fields in `form`).
tlerror::Result<OAuthToken> RetrieveToken(const OAuthConfig& config, const FormFields& form, AuthStyle& style,
                                          OAuthClock::time_point now);

// Holds one token and renews it through its refresh token when it is no longer
// valid. Renewals are serialised: two requests at once renew once.
class TokenSource {
 public:
  using Now = std::function<OAuthClock::time_point()>;

  // `seed` may hold only a refresh token: the first Token() then renews.
  TokenSource(OAuthConfig config, OAuthToken seed, Now now = nullptr);

  tlerror::Result<OAuthToken> Token();

  // The refresh token the next renewal will use.
  std::string RefreshToken() const;
  // Takes over a refresh token that replaced ours elsewhere (another process rotated
  // it); the held access token stays in use while it is valid.
  void UseRefreshToken(std::string refresh_token);

  const OAuthConfig& config() const { return config_; }

 private:
  const OAuthConfig config_;
  Now now_;
  mutable std::mutex mu_;
  OAuthToken held_;
  AuthStyle style_ = AuthStyle::kAutoDetect;
};

}  // namespace cmds
