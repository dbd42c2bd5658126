/*
 * Talks to an OpenID provider over HTTP: looks up its endpoints, posts grants to the token
 * endpoint and turns the JSON replies into tokens. DiscoverProvider yields the token URL for an
 * OAuthConfig; TokenSource::Token then goes through RetrieveToken, which settles how the client ID
 * is sent and leaves the request and parsing to TokenRequest. The mutex of TokenSource guards the
 * held token and the style that worked, and stays locked during the request, so concurrent callers
 * wait and then share the result.
 */
#include "pkg/cmds/credentials_oauth.h"

#include <openssl/evp.h>

#include "pkg/httpc/httpc.h"

namespace cmds {
namespace {

constexpr std::chrono::seconds kHttpTimeout{30};

std::string Base64(std::string_view in) {
  // Four characters for every started group of three bytes, plus one for the NUL that
  // EVP_EncodeBlock writes. Four bytes give 4 * 2 + 1 = 9; the call returns 8, and the resize
  // below drops the NUL.
  std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// Fields keep their order. Keys and values are escaped separately, so an '&' or '=' inside a value
// cannot split the field.
std::string EncodeForm(const FormFields& form) {
  std::string body;
  for (const auto& [k, v] : form) {
    if (!body.empty()) body += '&';
    body += httpc::QueryEscape(k);
    body += '=';
    body += httpc::QueryEscape(v);
  }
  return body;
}

// Absent, null and non-string values all read as an empty string, so callers test for empty and
// need no handling of JSON type errors.
std::string JsonString(const nlohmann::json& doc, const char* key) {
  auto it = doc.find(key);
  return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// expires_in as a number or as a decimal string; 0 when absent or unreadable.
long long ExpiresIn(const nlohmann::json& doc) {
  auto it = doc.find("expires_in");
  if (it == doc.end()) return 0;
  if (it->is_number_integer()) return it->get<long long>();
  // The fraction is cut off: 3599.9 becomes 3599.
  if (it->is_number()) return static_cast<long long>(it->get<double>());
  if (it->is_string()) {
    try {
      // stoll stops at the first character that is not a digit, so "3600s" reads as 3600. Text
      // without a leading number, or a number out of range, throws and counts as 0.
      return std::stoll(it->get<std::string>());
    } catch (...) {
      return 0;
    }
  }
  return 0;
}

// Sends one grant in one fixed style. `now` was read before the request, so the computed expiry
// errs on the early side by the time the reply took.
tlerror::Result<OAuthToken> TokenRequest(const OAuthConfig& config, const FormFields& form, AuthStyle style,
                                         OAuthClock::time_point now) {
  // A copy, because RetrieveToken may send the same form a second time in the other style.
  FormFields fields = form;
  httpc::Headers headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                            {"Accept", "application/json"}};
  if (style == AuthStyle::kInHeader) {
    // OAuth 2.0 has the ID and the secret form-encoded before they are joined with a colon. With
    // the empty secret a client "cli" is sent as Base64 of "cli:".
    headers.emplace_back("Authorization", "Basic " + Base64(httpc::QueryEscape(config.ClientId) + ":" +
                                                            httpc::QueryEscape("")));
  } else {
    fields.emplace_back("client_id", config.ClientId);
  }
  auto resp = httpc::Post(config.TokenURL, EncodeForm(fields), headers, kHttpTimeout);
  if (!resp) return std::unexpected(resp.error().Wrap("oauth2: cannot fetch token"));
  // Parsing without exceptions: a malformed body gives a discarded value, which fails the
  // is_object checks below.
  nlohmann::json doc = nlohmann::json::parse(resp->body, nullptr, false);
  if (resp->status < 200 || resp->status > 299) {
    // The provider's own error code says why; its body is not repeated.
    if (doc.is_object() && !JsonString(doc, "error").empty()) {
      std::string text = fmt::format("oauth2: \"{}\"", JsonString(doc, "error"));
      if (std::string d = JsonString(doc, "error_description"); !d.empty()) text += fmt::format(" \"{}\"", d);
      return tlerror::Fail(text);
    }
    return tlerror::Failf("oauth2: cannot fetch token: {}", resp->StatusText());
  }
  if (!doc.is_object()) return tlerror::Fail("oauth2: cannot parse token response");
  OAuthToken tok;
  tok.AccessToken = JsonString(doc, "access_token");
  tok.TokenType = JsonString(doc, "token_type");
  tok.RefreshToken = JsonString(doc, "refresh_token");
  // 3600 sets the expiry to one hour after `now`. A lifetime of 0 leaves it unset, which Valid
  // takes as a token that does not expire.
  if (long long s = ExpiresIn(doc); s != 0) tok.Expiry = now + std::chrono::seconds(s);
  // Moves the document away, so every field has to be read before this line.
  tok.Extra = std::move(doc);
  if (tok.AccessToken.empty()) return tlerror::Fail("oauth2: server response missing access_token");
  return tok;
}

}  // namespace

bool OAuthToken::Valid(OAuthClock::time_point now) const {
  if (AccessToken.empty()) return false;
  // The comparison is strict: with an expiry at 12:00:00 and the delta of 10 seconds, the token is
  // valid at 11:59:49 and no longer at 11:59:50.
  return !Expiry || *Expiry - kTokenExpiryDelta > now;
}

std::optional<std::string> OAuthToken::IdToken() const {
  // Extra starts as an empty object, so a seed that holds only a refresh token gives nullopt here.
  auto it = Extra.find("id_token");
  if (it == Extra.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

tlerror::Result<OpenIdProvider> DiscoverProvider(std::string_view issuer_url) {
  std::string issuer(issuer_url);
  if (!httpc::IsSecureOrLoopback(issuer)) {
    return tlerror::Failf("issuer {} is neither https nor on this machine", httpc::RedactUrl(issuer));
  }
  std::string base = issuer;
  // Only the copy used for the URL loses its slash; `issuer` stays as configured for the
  // comparison below.
  if (base.ends_with('/')) base.pop_back();
  std::string url = base + "/.well-known/openid-configuration";
  auto resp = httpc::Get(url, {{"Accept", "application/json"}}, kHttpTimeout);
  if (!resp) return std::unexpected(resp.error());
  if (resp->status != 200) return tlerror::Failf("{} from {}", resp->StatusText(), httpc::RedactUrl(url));
  nlohmann::json doc = nlohmann::json::parse(resp->body, nullptr, false);
  if (!doc.is_object())
    return tlerror::Failf("failed to decode provider discovery object from {}", httpc::RedactUrl(url));
  OpenIdProvider p{
      .Issuer = JsonString(doc, "issuer"),
      .AuthURL = JsonString(doc, "authorization_endpoint"),
      .TokenURL = JsonString(doc, "token_endpoint"),
  };
  // An exact comparison: an issuer configured with a final slash does not match a document that
  // names it without one.
  if (p.Issuer != issuer) {
    return tlerror::Failf("issuer did not match the issuer returned by provider, expected \"{}\" got \"{}\"",
                          issuer, p.Issuer);
  }
  // Only the token endpoint is required. A document without an authorization endpoint passes and
  // leaves AuthURL empty.
  if (p.TokenURL.empty()) return tlerror::Failf("provider {} names no token endpoint", issuer);
  // Tested separately from the issuer, because the document may name a different host or scheme.
  if (!httpc::IsSecureOrLoopback(p.TokenURL)) {
    return tlerror::Failf("token endpoint {} is neither https nor on this machine",
                          httpc::RedactUrl(p.TokenURL));
  }
  return p;
}

tlerror::Result<OAuthToken> RetrieveToken(const OAuthConfig& config, const FormFields& form, AuthStyle& style,
                                          OAuthClock::time_point now) {
  if (!httpc::IsSecureOrLoopback(config.TokenURL)) {
    return tlerror::Failf("token endpoint {} is neither https nor on this machine",
                          httpc::RedactUrl(config.TokenURL));
  }
  if (style != AuthStyle::kAutoDetect) return TokenRequest(config, form, style, now);
  // `style` changes only on success. If both attempts fail, the caller gets the second one's error
  // and the next call tries both again.
  auto tok = TokenRequest(config, form, AuthStyle::kInHeader, now);
  if (tok) {
    style = AuthStyle::kInHeader;
    return tok;
  }
  tok = TokenRequest(config, form, AuthStyle::kInParams, now);
  if (tok) style = AuthStyle::kInParams;
  return tok;
}

TokenSource::TokenSource(OAuthConfig config, OAuthToken seed, Now now)
    : config_(std::move(config)),
      now_(now ? std::move(now) : Now([] { return OAuthClock::now(); })),
      held_(std::move(seed)) {}

// Returns a copy of the held token, renewing it first when needed. A failed renewal leaves held_
// untouched, so a later call can try again with the same refresh token.
tlerror::Result<OAuthToken> TokenSource::Token() {
  std::lock_guard lock(mu_);
  OAuthClock::time_point now = now_();
  if (held_.Valid(now)) return held_;
  if (held_.RefreshToken.empty()) return tlerror::Fail("oauth2: token expired and refresh token is not set");
  auto tok = RetrieveToken(config_, {{"grant_type", "refresh_token"}, {"refresh_token", held_.RefreshToken}},
                           style_, now);
  if (!tok) return std::unexpected(tok.error());
  // A reply without a new refresh token leaves the old one in use.
  if (tok->RefreshToken.empty()) tok->RefreshToken = held_.RefreshToken;
  held_ = std::move(*tok);
  return held_;
}

std::string TokenSource::RefreshToken() const {
  // A renewal may be replacing held_ at this moment, so the read waits for it to finish.
  std::lock_guard lock(mu_);
  return held_.RefreshToken;
}

void TokenSource::UseRefreshToken(std::string refresh_token) {
  std::lock_guard lock(mu_);
  held_.RefreshToken = std::move(refresh_token);
}

}  // namespace cmds
