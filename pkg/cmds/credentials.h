#pragma once
// The credentials of every control-plane call: which one a call carries, and the
// layer of the call path that attaches them.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "control_plane/client/transport.h"
#include "control_plane/pkg/tlerror/tlerror.h"
#include "pkg/cmds/credentials_oauth.h"

namespace cmds {

// The one call that goes out without credentials: sign-in asks it before any exist.
inline constexpr std::string_view kGetOAuthArgumentsMethod = "/gateway.Gateway/GetOAuthArguments";

inline constexpr char kApiKeyHeader[] = "x-api-key";
inline constexpr char kAuthorizationHeader[] = "authorization";
inline constexpr char kActAsHeader[] = "tessaline-act-as";

enum class Credential { kApiKeyFlag, kIdToken, kStoredApiKey };

struct CredentialInputs {
  std::string api_key_flag;  // --api-key
  bool has_token_source = false;
  std::string stored_api_key;  // api_key of auth.ini
  std::string act_as;          // --act-as (administrator edition)
};

// --api-key, else the ID token when signed in or when no key is stored, else the
// stored key.
Credential ChooseCredential(const CredentialInputs& in);

using IdTokenFunc = std::function<tlerror::Result<std::string>()>;

// The metadata set of one call, which replaces whatever the caller put on it; nullopt
// for GetOAuthArguments, which goes out as it is. The ID token is asked for only when
// it is the chosen credential; its failure reads "error getting ID token: %w".
tlerror::Result<std::optional<client::Metadata>> CallCredentials(std::string_view method,
                                                                 const CredentialInputs& in,
                                                                 const IdTokenFunc& id_token);

// The credentials layer of the call path, above the retries: one credential set per
// call, so every attempt carries the same.
class CredentialTransport final : public client::Transport {
 public:
  using Inputs = std::function<CredentialInputs()>;
  CredentialTransport(std::shared_ptr<client::Transport> next, Inputs inputs, IdTokenFunc id_token);

  tlerror::Result<grpc::ByteBuffer> Unary(std::string_view method, const grpc::ByteBuffer& request,
                                          const client::CallContext& ctx) override;

 private:
  std::shared_ptr<client::Transport> next_;
  Inputs inputs_;
  IdTokenFunc id_token_;
};

}  // namespace cmds
