/*
 * Checks how settings.ini and auth.ini are read, combined with flags and written back, using real
 * files in a temporary directory that each test gets for itself. Resolve runs the same three
 * layers a command does, and a table of cases fixes the resulting address, account and plaintext
 * choice. The remaining tests cover the exact bytes and mode of a written file, the round trip of
 * credentials, and the wording of read and save errors.
 */
#include "pkg/cmds/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pkg/cmds/auth_config.h"

namespace cmds {
namespace {

namespace fs = std::filesystem;

class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters inside tmpl itself, so tmpl holds the real directory
    // name only after the call.
    std::string tmpl = (fs::temp_directory_path() / "settings-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // The unnamed stream is closed at the end of the statement, so the text is on disk before a test
  // reads the file.
  void Write(const std::string& name, const std::string& text) const { std::ofstream(Path(name)) << text; }
  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir_;
};

// What readSettings does: the default address, the file, then the flags.
settings Resolve(const std::string& path, const std::string& server, const std::string& account) {
  // The order matters: each later layer overwrites what an earlier one set, so the default address
  // must be in place before the file is read and the flags must come last.
  settings s;
  s.ServerAddr = std::string(ProductionGatewayAddress());
  auto r = ReadSettingsFile(path, s);
  // EXPECT rather than ASSERT, because ASSERT returns without a value and this function returns
  // settings.
  EXPECT_TRUE(r) << r.error().text();
  ApplySettingsOverrides(s, server, account);
  return s;
}

// The want_insecure column fixes the rule for plaintext: an address on port 443 keeps TLS, a
// loopback address on another port does not, and insecure in the file turns plaintext on for
// either kind of host. An address with no host, such as :80, counts as loopback.
TEST_F(SettingsFileTest, FlagsThenFileThenDefaults) {
  struct Case {
    std::string name;
    std::string file;  // empty: no settings.ini
    std::string server, account;
    std::string want_addr, want_account;
    bool want_insecure;
  };
  const std::string prod(ProductionGatewayAddress());
  const std::vector<Case> cases = {
      {"nothing anywhere", "", "", "", prod, "", false},
      {"file only", "gateway_address = 127.0.0.1:9000\naccount_id = acme\n", "", "", "127.0.0.1:9000", "acme",
       true},
      {"flags over file", "gateway_address = 127.0.0.1:9000\naccount_id = acme\n", "localhost:7000", "other",
       "localhost:7000", "other", true},
      {"localhost without insecure key", "gateway_address = localhost:8080\n", "", "", "localhost:8080", "",
       true},
      {"insecure kept on :443", "gateway_address = example:443\ninsecure = true\n", "", "", "example:443", "",
       true},
      {"unreadable truth value is absent", "insecure = maybe\n", "", "", prod, "", false},
      {"four characters ending in :443", "", ":443", "", ":443", "", false},
      {"short loopback address", "", ":80", "", ":80", "", true},
      {"ipv6 loopback", "", "[::1]:8080", "", "[::1]:8080", "", true},
      {"loopback on 443 keeps TLS", "", "localhost:443", "", "localhost:443", "", false},
      // Credentials do not go in clear to another machine unless the file says so.
      {"remote host off 443 keeps TLS", "gateway_address = gw.example.com:8080\n", "", "",
       "gw.example.com:8080", "", false},
      {"short remote address keeps TLS", "", "a:1", "", "a:1", "", false},
      {"remote plaintext only when asked", "gateway_address = gw.example.com:8080\ninsecure = yes\n", "", "",
       "gw.example.com:8080", "", true},
  };
  for (const auto& c : cases) {
    std::string path = Path("settings.ini");
    // The cases share one path, so the file of the case before must go; otherwise a case with no
    // file would read its neighbour's.
    fs::remove(path);
    if (!c.file.empty()) Write("settings.ini", c.file);
    settings s = Resolve(path, c.server, c.account);
    EXPECT_EQ(s.ServerAddr, c.want_addr) << c.name;
    EXPECT_EQ(s.AccountId, c.want_account) << c.name;
    EXPECT_EQ(s.Insecure, c.want_insecure) << c.name;
  }
}

TEST_F(SettingsFileTest, MalformedSettingsNameTheFile) {
  Write("settings.ini", "account_id = a\nno delimiter here\n");
  settings s;
  auto r = ReadSettingsFile(Path("settings.ini"), s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(),
            "error reading " + Path("settings.ini") + ": key-value delimiter not found: no delimiter here");
}

TEST_F(SettingsFileTest, WriteSettingsPutsEveryFieldAndDropsUnknownKeys) {
  Write("settings.ini", "gateway_address = old:443\nfavourite_colour = blue\n");
  settings s;
  ASSERT_TRUE(ReadSettingsFile(Path("settings.ini"), s));
  s.AccountId = "acme";
  ASSERT_TRUE(WriteSettingsFile(Path("settings.ini"), s));
  // favourite_colour is gone because what is written comes from the fields of settings, not from
  // the old text. insecure is false since old:443 ends in port 443, and aws_profile is written
  // although empty.
  EXPECT_EQ(Read("settings.ini"),
            "gateway_address = old:443\n"
            "account_id      = acme\n"
            "insecure        = false\n"
            "aws_profile     = \n");
  struct stat st;
  ASSERT_EQ(::stat(Path("settings.ini").c_str(), &st), 0);
  // The file already existed, created by Write with ordinary permissions, so this also shows that
  // rewriting narrows the mode to the owner.
  EXPECT_EQ(st.st_mode & 0777, 0600);
}

TEST_F(SettingsFileTest, AuthConfigRoundTripAndMissingFile) {
  authConfig a;
  a.IssuerUrl = "https://cognito-idp.us-west-2.amazonaws.com/us-west-2_pool";
  a.ClientId = "client";
  a.IdToken = "eyJ.eyJ.sig";
  // The marks # and ; here and the outer blanks of ApiKey would be lost if written bare, so these
  // two fields show that saving quotes them.
  a.RefreshToken = "refresh#with;marks";
  a.ApiKey = " key with blanks ";
  ASSERT_TRUE(SaveAuthFile(Path("auth.ini"), a));
  authConfig back;
  ASSERT_TRUE(ReadAuthFile(Path("auth.ini"), back));
  EXPECT_EQ(back.IssuerUrl, a.IssuerUrl);
  EXPECT_EQ(back.ClientId, a.ClientId);
  EXPECT_EQ(back.CognitoDomain, "");
  EXPECT_EQ(back.IdToken, a.IdToken);
  EXPECT_EQ(back.RefreshToken, a.RefreshToken);
  EXPECT_EQ(back.ApiKey, a.ApiKey);
  // issuer_url has ten characters and gets four of padding, so the longest key in the file has
  // fourteen.
  EXPECT_TRUE(Read("auth.ini").starts_with("issuer_url     = https://"));

  // A missing file is not an error and must leave the fields the caller has already filled.
  authConfig untouched;
  untouched.ApiKey = "kept";
  ASSERT_TRUE(ReadAuthFile(Path("absent.ini"), untouched));
  EXPECT_EQ(untouched.ApiKey, "kept");

  Write("bad.ini", "[auth\n");
  auto bad = ReadAuthFile(Path("bad.ini"), untouched);
  ASSERT_FALSE(bad);
  // Unlike ReadSettingsFile, ReadAuthFile passes the parser's message on without naming the file.
  EXPECT_EQ(bad.error().text(), "unclosed section: [auth");
}

TEST_F(SettingsFileTest, SaveFailuresAreWrapped) {
  authConfig a;
  // The temporary file is created next to its target, so a missing directory makes the first step
  // of saving fail. This works for any user, where a read-only directory would not stop root.
  auto r = SaveAuthFile(Path("missing-dir/auth.ini"), a);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text().starts_with("error saving auth config: creating temp file: open "))
      << r.error().text();
  settings s;
  auto w = WriteSettingsFile(Path("missing-dir/settings.ini"), s);
  ASSERT_FALSE(w);
  EXPECT_TRUE(w.error().text().starts_with("error saving settings: creating temp file: open "))
      << w.error().text();
}

}  // namespace
}  // namespace cmds
