// Renders a list of deployments the way `tessctl deployment list` does, through the
// list runner and the command output writer, from replies that an in-process control
// plane serves. Used by run.sh to compare against jq and column on the same data.
//
//   render_bench json|text [--items N] [--pages P]   the listing on standard output
//   render_bench json|text --reply F                 the same from one reply read from F
//   render_bench data-reply|data-json|data-tsv [--items N]
//                                                    the reply, and the data for jq / column
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/deployment.pb.h"
#include "pkg/crud/fake_transport_for_test.h"
#include "pkg/format/enum_names.h"
#include "pkg/format/formatters.h"
#include "pkg/list/flags.h"
#include "pkg/list/list.h"
#include "pkg/term/tabwriter.h"

namespace {

gateway::Deployment MakeDeployment(int i) {
  gateway::Deployment d;
  d.set_name("accounts/bench/deployments/deployment-" + std::to_string(i));
  d.set_display_name("Benchmark deployment <" + std::to_string(i) + "> & friends");
  d.set_description("A deployment with a description long enough to look like one people write.");
  d.mutable_create_time()->set_seconds(1700000000 + i * 37);
  d.mutable_update_time()->set_seconds(1700000500 + i * 41);
  d.set_state(gateway::Deployment::READY);
  d.set_min_replica_count(i % 3);
  d.set_max_replica_count(4 + i % 5);
  d.set_replica_count(1 + i % 4);
  d.set_base_model("accounts/tessaline/models/model-" + std::to_string(i % 17));
  d.set_accelerator_count(1 << (i % 4));
  d.set_accelerator_type(static_cast<gateway::AcceleratorType>(1 + i % 3));
  (*d.mutable_annotations())["team"] = "serving";
  (*d.mutable_annotations())["tier"] = i % 2 ? "gold" : "silver";
  d.mutable_status()->set_message("ok");
  return d;
}

std::vector<std::string> Row(const gateway::Deployment& d) {
  return {d.name(),
          d.display_name(),
          format::EnumToString(*gateway::Deployment::State_descriptor(), d.state()),
          std::to_string(d.replica_count()),
          d.base_model(),
          format::EnumToString(*gateway::AcceleratorType_descriptor(), d.accelerator_type()),
          format::Timestamp(&d.create_time())};
}

const std::vector<std::string> kHeader = {"NAME",  "DISPLAY NAME", "STATE",      "REPLICAS",
                                          "MODEL", "ACCELERATOR",  "CREATE TIME"};

// Serves `pages` pages of `items` deployments each; replies are built per call, as a
// server would send them, so the client holds one page at a time.
std::shared_ptr<crud_testing::FakeTransport> Serve(int items, int pages) {
  auto fake = std::make_shared<crud_testing::FakeTransport>();
  fake->On("ListDeployments", [=](const std::string& bytes) -> tlerror::Result<std::string> {
    gateway::ListDeploymentsRequest req;
    req.ParseFromString(bytes);
    int page = req.page_token().empty() ? 0 : std::stoi(req.page_token());
    gateway::ListDeploymentsResponse resp;
    for (int i = 0; i < items; ++i) *resp.add_deployments() = MakeDeployment(page * items + i);
    if (page + 1 < pages) resp.set_next_page_token(std::to_string(page + 1));
    resp.set_total_size(items * pages);
    return resp.SerializeAsString();
  });
  return fake;
}

gateway::ListDeploymentsResponse Page(int items) {
  gateway::ListDeploymentsResponse resp;
  for (int i = 0; i < items; ++i) *resp.add_deployments() = MakeDeployment(i);
  resp.set_total_size(items);
  return resp;
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  if (argc < 2) {
    std::cerr << "usage: render_bench json|text|data-json|data-tsv [--items N] [--pages P]\n";
    return 2;
  }
  std::string mode = argv[1];
  int items = 1000, pages = 1;
  std::string reply_file;
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string_view flag = argv[i];
    if (flag == "--items") items = std::stoi(argv[i + 1]);
    if (flag == "--pages") pages = std::stoi(argv[i + 1]);
    if (flag == "--reply") reply_file = argv[i + 1];
  }
  if (mode == "data-reply") {
    std::cout << Page(items).SerializeAsString();
    return 0;
  }
  std::shared_ptr<crud_testing::FakeTransport> fake;
  if (!reply_file.empty()) {
    // The reply's bytes as the connection would hand them over.
    std::ifstream in(reply_file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    fake = std::make_shared<crud_testing::FakeTransport>();
    fake->On("ListDeployments",
             [b = bytes.str()](const std::string&) -> tlerror::Result<std::string> { return b; });
  } else {
    fake = Serve(items, pages);
  }
  client::ServiceClient gateway = client::NewGatewayClient(fake);
  term::TabWriter writer(std::cout, 0, 0, 2, ' ', term::TabWriter::kNone);
  gateway::ListDeploymentsRequest req;
  req.set_parent("accounts/bench");

  if (mode == "data-tsv") {
    // The table's cells as tab-separated lines, for column -t.
    std::string out;
    for (const auto& h : kHeader) out += h + (&h == &kHeader.back() ? "\n" : "\t");
    const gateway::ListDeploymentsResponse page = Page(items);
    for (const auto& d : page.deployments()) {
      auto cells = Row(d);
      for (std::size_t c = 0; c < cells.size(); ++c) out += cells[c] + (c + 1 == cells.size() ? "\n" : "\t");
    }
    std::cout << out;
    return 0;
  }
  list::noPaginate = pages > 1;
  list::output = mode == "json" || mode == "data-json" ? "json" : "text";
  auto r = list::ListAndPrint<gateway::Deployment>({}, gateway, req, writer, kHeader, Row);
  writer.Flush();
  if (!r) {
    std::cerr << r.error().text() << "\n";
    return 1;
  }
  return 0;
}
