/*
 * Loads, adjusts and saves the connection settings. readSettings layers three sources, each over
 * the one before: the built-in production address, settings.ini, then the command-line flags. The
 * loopback test comes after the address is final and decides whether plaintext is switched on.
 * writeSettings saves the record as it stands then, including values that came from flags or the
 * account lookup.
 */
#include "pkg/cmds/settings.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

#include "build_config.h"
#include "common/fileutil/fileutil.h"
#include "pkg/cmds/root.h"
#include "pkg/cmds/settings_ini.h"

namespace cmds {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The host of host:port ("[::1]:80" gives "::1").
std::string HostOf(std::string_view address) {
  if (address.starts_with('[')) {
    size_t close = address.find(']');
    return std::string(close == std::string_view::npos ? address.substr(1) : address.substr(1, close - 1));
  }
  size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return std::string(address);
  // More than one colon without brackets: an IPv6 address without a port.
  if (address.find(':') != colon) return std::string(address);
  return std::string(address.substr(0, colon));
}

}  // namespace

std::string_view ProductionGatewayAddress() { return TESSCTL_BUILD_PRODUCTION_GATEWAY; }

bool IsLoopbackAddress(std::string_view address) {
  std::string host = Lower(HostOf(address));
  if (host.empty() || host == "localhost" || host == "localhost." || host.ends_with(".localhost"))
    return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

tlerror::Result<void> ReadSettingsFile(const std::string& path, settings& s) {
  auto fail = [&](const tlerror::Error& e) {
    return std::unexpected(e.Wrap(fmt::format("error reading {}", path)));
  };
  auto file = fileutil::ReadFileIfExists(path);
  if (!file) return fail(file.error());
  if (!file->found) return {};
  // The whole file is parsed before a field is touched, so a malformed one leaves s as it was.
  auto doc = IniDocument::Parse(file->content);
  if (!doc) return fail(doc.error());
  if (auto v = doc->Get("gateway_address")) s.ServerAddr = *v;
  if (auto v = doc->Get("account_id")) s.AccountId = *v;
  if (auto v = doc->Get("insecure")) {
    // A text that ParseIniBool does not know is ignored and the field keeps its value.
    if (auto b = ParseIniBool(*v)) s.Insecure = *b;
  }
  if (auto v = doc->Get("aws_profile")) s.AwsProfile = *v;
  return {};
}

void ApplySettingsOverrides(settings& s, std::string_view server, std::string_view account_id) {
  if (!server.empty()) s.ServerAddr = std::string(server);
  // Plaintext only where the credentials cannot leave the machine; another host gets
  // TLS unless settings.ini asks for plaintext itself.
  if ((s.ServerAddr.size() < 4 || !s.ServerAddr.ends_with(":443")) && IsLoopbackAddress(s.ServerAddr)) {
    s.Insecure = true;
  }
  if (!account_id.empty()) s.AccountId = std::string(account_id);
}

tlerror::Result<void> WriteSettingsFile(const std::string& path, const settings& s) {
  IniDocument doc;
  doc.Set("gateway_address", s.ServerAddr);
  doc.Set("account_id", s.AccountId);
  doc.Set("insecure", s.Insecure ? "true" : "false");
  doc.Set("aws_profile", s.AwsProfile);
  // Rendering comes before writing, so a value that cannot be quoted leaves the existing file
  // alone.
  auto text = doc.Render();
  if (!text) return std::unexpected(text.error().Wrap("error creating ini file from settings"));
  if (auto w = fileutil::WriteFileAtomic(path, *text, 0600); !w) {
    return std::unexpected(w.error().Wrap("error saving settings"));
  }
  return {};
}

tlerror::Result<void> cmdExec::readSettings() {
  // Set anew on each run, so that a file without gateway_address gives the default and not the
  // address of an earlier run.
  settings.ServerAddr = std::string(ProductionGatewayAddress());
  if (auto r = ReadSettingsFile(SettingsFilePath, settings); !r) return r;
  ApplySettingsOverrides(settings, Server, AccountID);
  return {};
}

tlerror::Result<void> cmdExec::writeSettings() { return WriteSettingsFile(SettingsFilePath, settings); }

}  // namespace cmds
