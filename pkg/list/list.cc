/*
 * Both public entry points store their row callback in one variant and go through
 * listAndPrintInner, which either prints the table itself or hands over to the JSON path. Each
 * path fills the request from the global flags once, then repeats call, print and take the next
 * token for as long as noPaginate is set and the reply names a further page. Fields are reached
 * through protobuf reflection by name, so a field that a message lacks reads as empty or zero. An
 * error ends the listing at once, and text already given to the writer stays there.
 */
#include "pkg/list/list.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <variant>

#include "pkg/format/json.h"
#include "pkg/list/flags.h"
#include "pkg/term/quote.h"

namespace list {

namespace pb = google::protobuf;
using FD = pb::FieldDescriptor;
using tlerror::Result;

namespace {

using Row = std::variant<RowFunc, HydratingRowFunc>;

// Reflection getters and setters abort the process when the field's type or cardinality does not
// fit the call. A field of the right name but another type, such as an int64 total_size, therefore
// counts as absent.
const FD* Singular(const pb::Message& m, const char* name, FD::Type type) {
  const FD* f = m.GetDescriptor()->FindFieldByName(name);
  if (!f || f->is_repeated() || f->type() != type) return nullptr;
  return f;
}

// Every list request has the paging fields; a few lack filter or order_by, and
// only some have show_internal. Fields a request lacks are left alone.
void FillRequest(pb::Message& req) {
  // Flags are copied even when zero or empty, so they overwrite whatever the caller had put in
  // these fields. A command's own default has to go into Filter or OrderBy, not into the request.
  const pb::Reflection* r = req.GetReflection();
  if (const FD* f = Singular(req, "page_size", FD::TYPE_INT32)) r->SetInt32(&req, f, pageSize);
  if (const FD* f = Singular(req, "page_token", FD::TYPE_STRING)) r->SetString(&req, f, pageToken);
  if (const FD* f = Singular(req, "filter", FD::TYPE_STRING)) r->SetString(&req, f, Filter);
  if (const FD* f = Singular(req, "order_by", FD::TYPE_STRING)) r->SetString(&req, f, OrderBy);
  if (const FD* f = Singular(req, "show_internal", FD::TYPE_BOOL)) r->SetBool(&req, f, showInternal);
}

void SetPageToken(pb::Message& req, const std::string& token) {
  if (const FD* f = Singular(req, "page_token", FD::TYPE_STRING))
    req.GetReflection()->SetString(&req, f, token);
}

// A reply without the field reads like a last page, which ends the paging loops.
std::string NextPageToken(const pb::Message& reply) {
  const FD* f = Singular(reply, "next_page_token", FD::TYPE_STRING);
  return f ? reply.GetReflection()->GetString(reply, f) : "";
}

// Zero stands both for a missing field and for a reported total of zero; the callers treat the two
// alike, as no total.
int32_t TotalSize(const pb::Message& reply) {
  const FD* f = Singular(reply, "total_size", FD::TYPE_INT32);
  return f ? reply.GetReflection()->GetInt32(reply, f) : 0;
}

Result<std::unique_ptr<pb::Message>> Call(const client::CallContext& ctx, const client::ServiceClient& client,
                                          const pb::Message& req) {
  // The message's short name, without its package, selects the method, so the request type alone
  // decides which call is made.
  const std::string method_name = client::MethodNameForRequest(req.GetDescriptor()->name());
  const pb::MethodDescriptor* method = client.FindMethod(method_name);
  if (!method) return tlerror::Failf("method {} not found on client", method_name);
  return client.Invoke(*method, req, ctx);
}

Result<const FD*> Items(const pb::Message& reply) {
  const FD* f = ItemsField(*reply.GetDescriptor());
  if (!f) return tlerror::Failf("no list of items in {}", reply.GetDescriptor()->full_name());
  return f;
}

// A service that hands out a page token it handed out before would keep a
// --no-paginate listing going for ever.
Result<void> CheckNewToken(std::set<std::string>& seen, const std::string& token) {
  // insert() reports false for a token already in the set. The callers put the --page-token value
  // in first, so a walk that starts at "p1" and is sent back to "p1" stops too.
  if (!seen.insert(token).second) {
    return tlerror::Failf("the service returned page token {} a second time; stopping", term::Quote(token));
  }
  return {};
}

// Tabs go between cells only, and a row without cells still gives a line end.
std::string JoinCells(const std::vector<std::string>& cells) {
  std::string line;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i) line += '\t';
    line += cells[i];
  }
  line += '\n';
  return line;
}

Result<void> printResponse(const client::CallContext& ctx, term::TabWriter& writer, const pb::Message& reply,
                           const Row& row) {
  auto items = Items(reply);
  if (!items) return std::unexpected(items.error());
  const pb::Reflection* r = reply.GetReflection();
  int n = r->FieldSize(reply, *items);
  std::string page;
  for (int i = 0; i < n; ++i) {
    const pb::Message& item = r->GetRepeatedMessage(reply, *items, i);
    if (const auto* plain = std::get_if<RowFunc>(&row)) {
      page += JoinCells((*plain)(item));
      continue;
    }
    // A plain row cannot fail, while this kind can, so its result has to be checked before the
    // cells are used.
    auto cells = std::get<HydratingRowFunc>(row)(ctx, item);
    if (!cells) {
      // Rows completed before the failing one still reach the output.
      writer.Write(page);
      return std::unexpected(cells.error());
    }
    page += JoinCells(*cells);
  }
  writer.Write(page);
  return {};
}

bool IsJson(std::string_view s) {
  std::string lower(s);
  // std::tolower is undefined for negative values other than EOF, hence the unsigned char
  // parameter.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower == "json";
}

// The items of every page as one JSON array, written page by page so that memory
// stays with one page. Indentation is written as the two blanks that the column
// writer would make of each tab, so the lines pass through it at once.
Result<void> listAndPrintJSON(const client::CallContext& ctx, const client::ServiceClient& client,
                              pb::Message& request, term::TabWriter& writer) {
  FillRequest(request);
  std::set<std::string> seen;
  if (!pageToken.empty()) seen.insert(pageToken);
  // An item sits one level inside the array, so its inner and closing lines are indented one step
  // more. The two blanks before its opening brace come from the separator in the loop below.
  const format::JsonOptions item_options{.indent = "  ", .base_level = 1, .html_escape = true};
  // Lives across pages, so that a comma also joins the last item of one page to the first of the
  // next, and a page without items adds nothing.
  bool any = false;
  while (true) {
    auto reply = Call(ctx, client, request);
    if (!reply) return std::unexpected(reply.error());
    auto items = Items(**reply);
    if (!items) return std::unexpected(items.error());
    const pb::Reflection* r = (*reply)->GetReflection();
    int n = r->FieldSize(**reply, *items);
    std::string page;
    for (int i = 0; i < n; ++i) {
      page += any ? ",\n  " : "[\n  ";
      any = true;
      if (auto ok = format::AppendJson(page, r->GetRepeatedMessage(**reply, *items, i), item_options); !ok) {
        return std::unexpected(ok.error().Wrap("failed to marshal resource to JSON"));
      }
    }
    writer.Write(page);
    std::string next = NextPageToken(**reply);
    if (next.empty() || !noPaginate) break;
    if (auto ok = CheckNewToken(seen, next); !ok) return ok;
    // Only the token changes between calls; filter, order and page size stay as first filled in.
    SetPageToken(request, next);
  }
  // Scripts written against earlier releases expect the literal null for no items.
  writer.Write(any ? "\n]\n" : "null\n");
  return {};
}

Result<void> listAndPrintInner(const client::CallContext& ctx, const client::ServiceClient& client,
                               pb::Message& request, term::TabWriter& writer,
                               const std::vector<std::string>& header, const Row& row) {
  if (IsJson(output)) return listAndPrintJSON(ctx, client, request, writer);
  // The header goes out before the first call, so it is printed even when that call fails.
  writer.Write(JoinCells(header));
  FillRequest(request);
  std::set<std::string> seen;
  if (!pageToken.empty()) seen.insert(pageToken);
  // Declared outside the loop because the footer is built from the last reply.
  std::unique_ptr<pb::Message> reply;
  while (true) {
    auto answer = Call(ctx, client, request);
    if (!answer) return std::unexpected(answer.error());
    reply = std::move(*answer);
    if (auto ok = printResponse(ctx, writer, *reply, row); !ok) return ok;
    std::string next = NextPageToken(*reply);
    if (next.empty() || !noPaginate) break;
    if (auto ok = CheckNewToken(seen, next); !ok) return ok;
    SetPageToken(request, next);
  }

  // The footer starts with an empty line, which is printed even when nothing follows it.
  std::string footer = "\n";
  // Tokens are opaque, so the token itself serves as the page's label, and a listing started
  // without one is called page 1.
  const std::string current = pageToken.empty() ? "1" : pageToken;
  const int pages = getNumberOfPages(*reply);
  const std::string next = NextPageToken(*reply);
  if (!next.empty()) {
    std::string prefix = pages != -1 ? fmt::format("Page {} of {}. ", current, pages) : "";
    footer += fmt::format("{}Pass in '--page-token {}' to go to the next page.\n", prefix, next);
  } else if (pages != -1 && !noPaginate) {
    // The page count derived from a short last page would mislead: with 25 items in pages of 10,
    // the last holds 5, and (5 + 25 - 1) / 5 gives 5 pages. The current label is therefore printed
    // on both sides.
    footer += fmt::format("Page {} of {}\n", current, current);
  }
  if (int32_t total = TotalSize(*reply); total != 0) footer += fmt::format("Total size: {}\n", total);
  writer.Write(footer);
  return {};
}

// Upper camel case as generated Go code names fields: "deployment_shape_versions"
// gives "DeploymentShapeVersions".
std::string GoCamelCase(std::string_view s) {
  auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
  std::string b;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    // A leading underscore becomes X, so "_my" gives "XMy". Any other underscore is dropped only
    // before a lower-case letter: "shape_2" keeps it and gives "Shape_2".
    if (c == '_' && i == 0) {
      b += 'X';
    } else if (c == '_' && i + 1 < s.size() && lower(s[i + 1])) {
      continue;
    } else if (c >= '0' && c <= '9') {
      b += c;
    } else {
      // A letter reached here starts a word, also right after a digit, so "v1beta" gives "V1Beta".
      if (lower(c)) c = static_cast<char>(c - 'a' + 'A');
      b += c;
      while (i + 1 < s.size() && lower(s[i + 1])) b += s[++i];
    }
  }
  return b;
}

}  // namespace

const FD* ItemsField(const pb::Descriptor& reply) {
  // ListSecretsResponse is cut down to "Secrets", which is what GoCamelCase makes of the field
  // name "secrets". Matching by name keeps another repeated message field in the reply from being
  // taken for the items.
  std::string_view name = reply.name();
  if (name.size() >= 4 && name.starts_with("List")) name.remove_prefix(4);
  if (name.size() >= 8 && name.ends_with("Response")) name.remove_suffix(8);
  for (int i = 0; i < reply.field_count(); ++i) {
    const FD* f = reply.field(i);
    // Map fields are repeated messages as well to reflection, so they are ruled out separately.
    if (f->is_repeated() && !f->is_map() && f->cpp_type() == FD::CPPTYPE_MESSAGE &&
        GoCamelCase(f->name()) == name) {
      return f;
    }
  }
  return nullptr;
}

int getNumberOfPages(const pb::Message& reply) {
  int64_t total = TotalSize(reply);
  if (total == 0) return -1;
  const FD* items = ItemsField(*reply.GetDescriptor());
  int64_t k = items ? reply.GetReflection()->FieldSize(reply, items) : 0;
  if (k == 0) return 0;
  // Rounds up: 25 in total with 10 on this page gives (10 + 25 - 1) / 10 = 3. The sum is done in
  // 64 bits, so a total near the int32 limit does not overflow it.
  return static_cast<int>((k + total - 1) / k);
}

Result<void> ListAndPrint(const client::CallContext& ctx, const client::ServiceClient& client,
                          pb::Message& request, term::TabWriter& writer,
                          const std::vector<std::string>& header, RowFunc row) {
  // The callback's type picks the variant alternative, and printResponse branches on that.
  return listAndPrintInner(ctx, client, request, writer, header, Row(std::move(row)));
}

Result<void> ListWithHydrationAndPrint(const client::CallContext& ctx, const client::ServiceClient& client,
                                       pb::Message& request, term::TabWriter& writer,
                                       const std::vector<std::string>& header, HydratingRowFunc row) {
  return listAndPrintInner(ctx, client, request, writer, header, Row(std::move(row)));
}

}  // namespace list
