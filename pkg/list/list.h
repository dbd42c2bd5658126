#pragma once
// The list runner: copies the list flags into a list request, calls the method
// named after it (ListDeploymentsRequest calls ListDeployments), and prints a
// header, one tab-separated row per item and a pagination footer; or, with
// -o json, the items as one JSON array. Requests and replies are read and filled
// by field name, so any list of either service goes through it.
//
//   list::ListAndPrint<gateway::Deployment>(ctx, exec.Clients().client, req, exec.writer,
//       {"NAME", "STATE"}, [](const gateway::Deployment& d) {
//         return std::vector<std::string>{d.name(), ...};
//       });
#include <google/protobuf/message.h>

#include <concepts>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control_plane/client/service_client.h"
#include "control_plane/client/transport.h"
#include "control_plane/pkg/tlerror/tlerror.h"
#include "pkg/term/tabwriter.h"

namespace list {

// The cells of one item's row.
using RowFunc = std::function<std::vector<std::string>(const google::protobuf::Message& item)>;
// The same, allowed to make further calls to complete the row; an error ends the listing.
using HydratingRowFunc = std::function<tlerror::Result<std::vector<std::string>>(
    const client::CallContext& ctx, const google::protobuf::Message& item)>;

tlerror::Result<void> ListAndPrint(const client::CallContext& ctx, const client::ServiceClient& client,
                                   google::protobuf::Message& request, term::TabWriter& writer,
                                   const std::vector<std::string>& header, RowFunc row);

tlerror::Result<void> ListWithHydrationAndPrint(const client::CallContext& ctx,
                                                const client::ServiceClient& client,
                                                google::protobuf::Message& request, term::TabWriter& writer,
                                                const std::vector<std::string>& header, HydratingRowFunc row);

// The number of pages a reply reports: its total size over its item count rounded
// up; -1 without a total size, 0 without items.
int getNumberOfPages(const google::protobuf::Message& reply);

// The repeated field holding a list reply's items: ListDeploymentShapeVersionsResponse
// keeps them in deployment_shape_versions. Null when there is none.
const google::protobuf::FieldDescriptor* ItemsField(const google::protobuf::Descriptor& reply);

namespace internal {
template <class Item>
const Item& AsItem(const google::protobuf::Message& m, std::unique_ptr<Item>& scratch) {
  if (const auto* typed = dynamic_cast<const Item*>(&m)) return *typed;
  scratch = std::make_unique<Item>();
  scratch->ParseFromString(m.SerializeAsString());
  return *scratch;
}
}  // namespace internal

// Typed rows: Item is the list's resource message.
template <class Item, class F>
requires std::invocable<F, const Item&> tlerror::Result<void> ListAndPrint(
    const client::CallContext& ctx, const client::ServiceClient& client, google::protobuf::Message& request,
    term::TabWriter& writer, const std::vector<std::string>& header, F row) {
  return ListAndPrint(ctx, client, request, writer, header,
                      RowFunc([row = std::move(row)](const google::protobuf::Message& m) {
                        std::unique_ptr<Item> scratch;
                        return row(internal::AsItem<Item>(m, scratch));
                      }));
}

template <class Item, class F>
requires std::invocable<F, const client::CallContext&, const Item&> tlerror::Result<void>
ListWithHydrationAndPrint(const client::CallContext& ctx, const client::ServiceClient& client,
                          google::protobuf::Message& request, term::TabWriter& writer,
                          const std::vector<std::string>& header, F row) {
  return ListWithHydrationAndPrint(
      ctx, client, request, writer, header,
      HydratingRowFunc(
          [row = std::move(row)](const client::CallContext& c, const google::protobuf::Message& m) {
            std::unique_ptr<Item> scratch;
            return row(c, internal::AsItem<Item>(m, scratch));
          }));
}

}  // namespace list
