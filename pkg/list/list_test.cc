/*
 * Drives the list runner through a fake transport and compares the text that comes out of the
 * column writer. A test sets up replies on fake_, changes the global flags it needs, runs a
 * listing, and then reads the output through Printed or Footer. Several tests also look at the
 * requests the fake received, to check the flags and page tokens that were sent. The fixture
 * resets the flags around each test, as they are shared by the whole process.
 */
#include "pkg/list/list.h"

#include <gtest/gtest.h>

#include <sstream>

#include "gateway/deployment.pb.h"
#include "gateway/deployment_shape_version.pb.h"
#include "gateway/secret.pb.h"
#include "pkg/consts/consts.h"
#include "pkg/crud/fake_transport_for_test.h"
#include "pkg/list/flags.h"

namespace list {
namespace {

using crud_testing::FakeTransport;

// The value is filled in so that the JSON test can check that it does not show up in the output.
gateway::Secret MakeSecret(int i) {
  gateway::Secret s;
  s.set_name("accounts/a/secrets/s" + std::to_string(i));
  s.set_key_name("K" + std::to_string(i));
  s.set_value("value-" + std::to_string(i));
  return s;
}

std::vector<std::string> SecretRow(const gateway::Secret& s) { return {s.name(), s.key_name()}; }

// SetUp also serves TearDown, so a test's flag values do not leak into tests that run later in the
// same process.
class ListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    consts::SetAdminForTesting(false);
    noPaginate = false;
    pageSize = 0;
    pageToken.clear();
    Filter.clear();
    OrderBy.clear();
    output = "text";
    showInternal = false;
  }
  void TearDown() override {
    SetUp();
    consts::SetAdminForTesting(std::nullopt);
  }

  // Pages of `per_page` secrets out of `count`; page tokens are "p<n>"; total_size is
  // reported when `report_total`.
  void ServeSecrets(int count, int per_page, bool report_total = true) {
    // Captures by value, because the handler runs after ServeSecrets has returned and its
    // parameters are gone.
    fake_->On("ListSecrets", [=](const std::string& bytes) -> tlerror::Result<std::string> {
      gateway::ListSecretsRequest req;
      req.ParseFromString(bytes);
      // An empty token means page 0; "p2" loses its first letter and gives page 2.
      int page = req.page_token().empty() ? 0 : std::stoi(req.page_token().substr(1));
      gateway::ListSecretsResponse resp;
      for (int i = page * per_page; i < std::min(count, (page + 1) * per_page); ++i)
        *resp.add_secrets() = MakeSecret(i);
      // With 25 secrets in pages of 10, page 1 ends at 20 and names "p2". Page 2 holds items 20 to
      // 24, and as 30 is not below 25 it names no further page.
      if ((page + 1) * per_page < count) resp.set_next_page_token("p" + std::to_string(page + 1));
      if (report_total) resp.set_total_size(count);
      return resp.SerializeAsString();
    });
  }

  // The request carries only the parent; paging, filter and order come from the flags.
  tlerror::Result<void> ListSecrets() {
    gateway::ListSecretsRequest req;
    req.set_parent("accounts/a");
    return ListAndPrint<gateway::Secret>({}, client_, req, writer_, {"NAME", "KEY"}, SecretRow);
  }

  // Flushing first brings text the writer still holds into out_. Emptying the stream afterwards
  // lets a test list twice and see each output by itself.
  std::string Printed() {
    writer_.Flush();
    std::string s = out_.str();
    out_.str("");
    return s;
  }
  // The text after the table's empty line.
  std::string Footer() {
    // The first double line end closes the last row and adds the footer's empty line. Cutting
    // after its first character keeps the second, which is why the expected footers begin with a
    // line end.
    std::string s = Printed();
    auto pos = s.find("\n\n");
    return pos == std::string::npos ? "<no footer>" : s.substr(pos + 1);
  }

  // Members are built in the order declared: client_ needs fake_, and writer_ needs out_. The test
  // keeps its own share of the fake to set replies and read the recorded calls.
  std::shared_ptr<FakeTransport> fake_ = std::make_shared<FakeTransport>();
  client::ServiceClient client_ = client::NewGatewayClient(fake_);
  std::ostringstream out_;
  term::TabWriter writer_{out_, 0, 0, 2, ' ', term::TabWriter::kNone};
};

// The longest name has 21 characters and the writer pads by 2, so the second column starts after
// 23.
TEST_F(ListTest, TableWithHeaderRowsAndFooter) {
  ServeSecrets(2, 10);
  ASSERT_TRUE(ListSecrets());
  EXPECT_EQ(Printed(),
            "NAME                   KEY\n"
            "accounts/a/secrets/s0  K0\n"
            "accounts/a/secrets/s1  K1\n"
            "\n"
            "Page 1 of 1\n"
            "Total size: 2\n");
}

// The "empty" case reports a total of 0, which counts as no total, so neither the page line nor
// the total line appears.
TEST_F(ListTest, Footers) {
  struct Case {
    const char* name;
    int count, per_page;
    bool total;
    std::string token;
    std::string want;
  } cases[] = {
      {"first of three", 25, 10, true, "",
       "\nPage 1 of 3. Pass in '--page-token p1' to go to the next page.\nTotal size: 25\n"},
      {"last, given as a token", 25, 10, true, "p2", "\nPage p2 of p2\nTotal size: 25\n"},
      {"no total, last page", 5, 10, false, "", "\n"},
      {"no total, more pages", 25, 10, false, "", "\nPass in '--page-token p1' to go to the next page.\n"},
      {"empty", 0, 10, true, "", "\n"},
  };
  for (const auto& c : cases) {
    ServeSecrets(c.count, c.per_page, c.total);
    pageToken = c.token;
    ASSERT_TRUE(ListSecrets()) << c.name;
    EXPECT_EQ(Footer(), c.want) << c.name;
  }
}

// No items with a total gives 0 pages rather than -1, so the page prefix is still printed, as
// "Page 1 of 0".
TEST_F(ListTest, TotalWithoutItemsCountsNoPages) {
  gateway::ListSecretsResponse resp;
  resp.set_total_size(7);
  resp.set_next_page_token("T");
  fake_->Reply("ListSecrets", resp);
  ASSERT_TRUE(ListSecrets());
  EXPECT_EQ(Printed(),
            "NAME  KEY\n\nPage 1 of 0. Pass in '--page-token T' to go to the next page.\nTotal size: 7\n");
}

TEST_F(ListTest, NoPaginateFollowsEveryPage) {
  // Five secrets in pages of two take three requests, with the tokens "", "p1" and "p2". The
  // header must appear once, and the footer keeps the total but has no page line.
  ServeSecrets(5, 2);
  noPaginate = true;
  ASSERT_TRUE(ListSecrets());
  std::string printed = Printed();
  EXPECT_EQ(printed.find("NAME"), 0u);
  EXPECT_EQ(printed.find("NAME", 1), std::string::npos);
  for (int i = 0; i < 5; ++i)
    EXPECT_NE(printed.find("secrets/s" + std::to_string(i) + " "), std::string::npos);
  EXPECT_TRUE(printed.ends_with("K4\n\nTotal size: 5\n")) << printed;
  auto sent = fake_->RequestsTo<gateway::ListSecretsRequest>("ListSecrets");
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2].page_token(), "p2");
}

TEST_F(ListTest, NoPaginateStopsOnARepeatedToken) {
  // The same reply answers every call. Its token is new after the first call and known after the
  // second, so exactly two calls are made.
  gateway::ListSecretsResponse resp;
  *resp.add_secrets() = MakeSecret(0);
  resp.set_next_page_token("again");
  fake_->Reply("ListSecrets", resp);
  noPaginate = true;
  auto r = ListSecrets();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "the service returned page token \"again\" a second time; stopping");
  EXPECT_EQ(fake_->calls().size(), 2u);
  // The JSON path keeps its own set of seen tokens, so it is checked as well.
  output = "json";
  EXPECT_FALSE(ListSecrets());
}

TEST_F(ListTest, FillsTheRequestFromTheFlags) {
  pageSize = 7;
  pageToken = "3";
  Filter = "state=READY";
  OrderBy = "create_time desc";
  showInternal = true;
  fake_->Reply("ListDeployments", gateway::ListDeploymentsResponse());
  gateway::ListDeploymentsRequest req;
  req.set_parent("accounts/a");
  // Without an Item argument this picks the overload that takes a RowFunc over plain messages. The
  // reply has no items, so the row function is not called.
  ASSERT_TRUE(ListAndPrint({}, client_, req, writer_, {"NAME"},
                           [](const google::protobuf::Message&) { return std::vector<std::string>{}; }));
  auto sent = fake_->RequestsTo<gateway::ListDeploymentsRequest>("ListDeployments");
  ASSERT_EQ(sent.size(), 1u);
  // The parent has no flag and must pass through untouched.
  EXPECT_EQ(sent[0].parent(), "accounts/a");
  EXPECT_EQ(sent[0].page_size(), 7);
  EXPECT_EQ(sent[0].page_token(), "3");
  EXPECT_EQ(sent[0].filter(), "state=READY");
  EXPECT_EQ(sent[0].order_by(), "create_time desc");
  EXPECT_TRUE(sent[0].show_internal());
}

TEST_F(ListTest, ShowInternalIsOnlyInTheAdministratorSet) {
  EXPECT_EQ(FlagSet().Lookup("show-internal") != nullptr, consts::IsAdmin());
  EXPECT_EQ(FlagSet().Lookup("output")->shorthand, "o");
}

TEST_F(ListTest, JsonArray) {
  ServeSecrets(3, 2);
  output = "JsOn";
  ASSERT_TRUE(ListSecrets());
  EXPECT_EQ(Printed(),
            "[\n"
            "  {\n"
            "    \"name\": \"accounts/a/secrets/s0\",\n"
            "    \"key_name\": \"K0\"\n"
            "  },\n"
            "  {\n"
            "    \"name\": \"accounts/a/secrets/s1\",\n"
            "    \"key_name\": \"K1\"\n"
            "  }\n"
            "]\n");
  // The same listing again, now over both pages: K2 comes from the second, and no footer text may
  // follow the array.
  noPaginate = true;
  ASSERT_TRUE(ListSecrets());
  std::string all = Printed();
  EXPECT_NE(all.find("\"K2\""), std::string::npos) << all;
  EXPECT_EQ(all.find("value-"), std::string::npos) << all;
  EXPECT_EQ(all.find("Total"), std::string::npos) << all;
}

TEST_F(ListTest, JsonListOfNothingIsNull) {
  ServeSecrets(0, 2);
  output = "json";
  ASSERT_TRUE(ListSecrets());
  EXPECT_EQ(Printed(), "null\n");
}

TEST_F(ListTest, JsonArrayEscapesMarkup) {
  gateway::ListSecretsResponse resp;
  // The last three bytes are U+2028 in UTF-8, a line separator, which is escaped along with the
  // markup characters.
  resp.add_secrets()->set_key_name("<a&b>\xE2\x80\xA8");
  fake_->Reply("ListSecrets", resp);
  output = "json";
  ASSERT_TRUE(ListSecrets());
  EXPECT_EQ(Printed(), "[\n  {\n    \"key_name\": \"\\u003ca\\u0026b\\u003e\\u2028\"\n  }\n]\n");
}

TEST_F(ListTest, OtherOutputsGiveTheTable) {
  for (const char* o : {"flag", "yaml", "text"}) {
    ServeSecrets(1, 2);
    output = o;
    ASSERT_TRUE(ListSecrets());
    EXPECT_TRUE(Printed().starts_with("NAME")) << o;
  }
}

TEST_F(ListTest, ErrorsComeBackUnchanged) {
  fake_->Fail("ListSecrets", 7, "denied");
  auto r = ListSecrets();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), 7);
  // The header was written before the call failed, and neither rows nor a footer follow it.
  EXPECT_EQ(Printed(), "NAME  KEY\n");
}

TEST_F(ListTest, HydratingRowFailureKeepsEarlierRows) {
  ServeSecrets(3, 10);
  gateway::ListSecretsRequest req;
  int calls = 0;
  auto r = ListWithHydrationAndPrint<gateway::Secret>(
      {}, client_, req, writer_, {"NAME"},
      [&](const client::CallContext&, const gateway::Secret& s) -> tlerror::Result<std::vector<std::string>> {
        // The second item fails, so K0 stays printed, the third item is not tried and no footer
        // appears.
        if (++calls == 2) return tlerror::Fail("lookup failed");
        return std::vector<std::string>{s.key_name()};
      });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "lookup failed");
  EXPECT_EQ(Printed(), "NAME\nK0\n");
}

// One reply is built up step by step: no total gives -1, a total without items 0, and 25 over 10
// items 3.
TEST(ListItemsTest, ItemsFieldAndPageCount) {
  const auto* f = ItemsField(*gateway::ListDeploymentShapeVersionsResponse::descriptor());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->name(), "deployment_shape_versions");
  gateway::ListSecretsResponse resp;
  EXPECT_EQ(getNumberOfPages(resp), -1);
  resp.set_total_size(25);
  EXPECT_EQ(getNumberOfPages(resp), 0);
  for (int i = 0; i < 10; ++i) resp.add_secrets();
  EXPECT_EQ(getNumberOfPages(resp), 3);
}

}  // namespace
}  // namespace list
