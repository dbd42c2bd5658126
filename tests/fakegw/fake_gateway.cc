/*
 * Answers RPCs given as a method path and serialized bytes, using protobuf descriptors and
 * reflection in place of code for each method. Handle takes the mutex, rereads a changed script
 * file, decodes the request and picks the answer: a script error, the next scripted step or the
 * resource store. FromStore chooses the store operation by the prefix of the method name, and that
 * operation finds its fields by conventional names and types. The store, the script and its use
 * counts are shared state under the one mutex, so the private helpers that touch them expect the
 * caller to hold it.
 */
#include "tests/fakegw/fake_gateway.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/field_mask.pb.h>
#include <google/protobuf/timestamp.pb.h>
#include <google/protobuf/util/field_mask_util.h>
#include <google/protobuf/util/json_util.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

#include "google/api/resource.pb.h"

namespace fakegw {

namespace pb = google::protobuf;
using json = nlohmann::json;
using FD = pb::FieldDescriptor;

namespace {

// Treats a field that is repeated or of another type as absent, so callers can probe for a
// conventional field and leave out the feature on null. This also guards the reflection getters,
// which abort on a field of the wrong type.
const FD* Singular(const pb::Descriptor& d, const std::string& name, FD::CppType type) {
  const FD* f = d.FindFieldByName(name);
  if (!f || f->is_repeated() || f->cpp_type() != type) return nullptr;
  return f;
}

// Gives "" both for an unset field and for a message without such a text field; a caller that must
// tell them apart asks Singular first.
std::string GetString(const pb::Message& m, const std::string& name) {
  const FD* f = Singular(*m.GetDescriptor(), name, FD::CPPTYPE_STRING);
  return f ? m.GetReflection()->GetString(m, f) : "";
}

// A resource, for the store, is a message with a text field `name`.
bool IsResource(const pb::Descriptor& d) { return Singular(d, "name", FD::CPPTYPE_STRING) != nullptr; }

// Uses the generated factory, so the type must be compiled into this program. The cast in SetNow
// relies on that: its Timestamp is the generated class and not a dynamic message.
std::unique_ptr<pb::Message> NewOf(const pb::Descriptor& d) {
  return std::unique_ptr<pb::Message>(pb::MessageFactory::generated_factory()->GetPrototype(&d)->New());
}

// The request field that holds the resource: the one of the reply's type.
const FD* ResourceField(const pb::Descriptor& request, const pb::Descriptor& type) {
  for (int i = 0; i < request.field_count(); ++i) {
    const FD* f = request.field(i);
    // Descriptors are compared by address, as a type has one descriptor in its pool. For a scalar
    // field message_type() is null and cannot match.
    if (!f->is_repeated() && f->message_type() == &type) return f;
  }
  return nullptr;
}

void SetNow(pb::Message* m, const std::string& field) {
  const FD* f = m->GetDescriptor()->FindFieldByName(field);
  // Without a singular Timestamp of that name there is nothing to stamp, so callers need not check
  // the type first.
  if (!f || f->is_repeated() || !f->message_type() || f->message_type() != pb::Timestamp::descriptor()) return;
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(now);
  auto* ts = static_cast<pb::Timestamp*>(m->GetReflection()->MutableMessage(m, f));
  ts->set_seconds(secs.count());
  // The part below a second: 1.5 s since the epoch gives 1 second and 500000000 nanos.
  ts->set_nanos(static_cast<int>(std::chrono::duration_cast<std::chrono::nanoseconds>(now - secs).count()));
}

// The parts are views into s, so the text behind it must outlive them. There is at least one part,
// even for empty text, which is why BuildName can call back() unchecked.
std::vector<std::string_view> Split(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t slash = s.find('/', start);
    out.push_back(s.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) return out;
    start = slash + 1;
  }
}

// "accounts/a" holds "accounts/a/deployments/x"; "-" stands for any one ID.
bool UnderParent(std::string_view name, std::string_view parent) {
  if (parent.empty()) return true;
  auto n = Split(name);
  auto p = Split(parent);
  // A name must be longer than its parent, so a resource does not count as its own child.
  // Comparing whole segments also keeps "accounts/ab/deployments/x" out of "accounts/a".
  if (n.size() <= p.size()) return false;
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] != "-" && p[i] != n[i]) return false;
  }
  return true;
}

// The resource name from the kind's pattern: parent, collection word, ID.
std::string BuildName(const pb::Descriptor& type, const std::string& parent, const std::string& id) {
  std::string collection;
  const auto& opts = type.options();
  if (opts.HasExtension(google::api::resource) && opts.GetExtension(google::api::resource).pattern_size() > 0) {
    // With the pattern "accounts/{account}/deployments/{deployment}" the last segment is a
    // placeholder and the one before it gives "deployments"; parent "accounts/acme" and ID "x"
    // then make "accounts/acme/deployments/x".
    auto segs = Split(opts.GetExtension(google::api::resource).pattern(0));
    std::string_view last = segs.back();
    // A pattern that ends in a plain word names a single resource under its parent, so the ID is
    // not used.
    if (!last.starts_with('{')) return parent.empty() ? std::string(last) : parent + "/" + std::string(last);
    if (segs.size() >= 2) collection = segs[segs.size() - 2];
  } else {
    // Without a pattern the word is made from the type name: Deployment becomes "deployments".
    collection = type.name();
    collection[0] = static_cast<char>(std::tolower(collection[0]));
    collection += "s";
  }
  return (parent.empty() ? "" : parent + "/") + collection + "/" + id;
}

// Puts a hyphen before each capital but a leading one: "DeploymentShape" becomes
// "deployment-shape".
std::string Kebab(std::string_view camel) {
  std::string out;
  for (char c : camel) {
    if (std::isupper(static_cast<unsigned char>(c))) {
      if (!out.empty()) out += '-';
      out += static_cast<char>(std::tolower(c));
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<int> ParseCode(const json& v) {
  if (v.is_number_integer()) return v.get<int>();
  if (!v.is_string()) return std::nullopt;
  // 0 to 16 are the gRPC status codes. A text must equal the name that tlerror::CodeName gives,
  // which is also the form Log writes.
  for (int i = 0; i <= 16; ++i) {
    if (tlerror::CodeName(i) == v.get<std::string>()) return i;
  }
  return std::nullopt;
}

// Brings a full method path to the form Handle receives, with a leading slash: "pkg.Svc/Get"
// becomes "/pkg.Svc/Get". A bare method name such as "Get" stays as it is, and NextStep looks it
// up separately.
std::string ScriptKey(const std::string& key) {
  if (key.starts_with('/') || key.find('/') == std::string::npos) return key;
  return "/" + key;
}

Outcome Error(grpc::StatusCode code, std::string message) { return Outcome{grpc::Status(code, std::move(message))}; }

Outcome Reply(const pb::Message& m) { return Outcome{grpc::Status::OK, m.SerializeAsString()}; }

Outcome NotFound(const std::string& name) {
  return Error(grpc::StatusCode::NOT_FOUND, fmt::format("{} not found", name));
}

}  // namespace

tlerror::Result<std::vector<Step>> ParseSteps(const json& value) {
  std::vector<Step> steps;
  // A single step may be written without a list around it.
  const json list = value.is_array() ? value : json::array({value});
  // NextStep indexes with size() - 1, which would wrap around on an empty list, so no empty list
  // may get past here.
  if (list.empty()) return tlerror::Fail("no steps");
  for (const auto& s : list) {
    if (!s.is_object()) return tlerror::Fail("a step must be an object");
    Step step;
    for (const auto& [key, v] : s.items()) {
      if (key == "code") {
        auto code = ParseCode(v);
        if (!code) return tlerror::Failf("unknown status code {}", v.dump());
        step.code = *code;
      } else if (key == "message") {
        if (!v.is_string()) return tlerror::Fail("message must be a text");
        step.message = v.get<std::string>();
      } else if (key == "reply") {
        if (!v.is_object()) return tlerror::Fail("reply must be an object");
        step.reply = v;
      } else if (key == "delay_ms") {
        if (!v.is_number_integer() || v.get<long>() < 0) return tlerror::Fail("delay_ms must be a count");
        step.delay = std::chrono::milliseconds(v.get<long>());
      } else {
        // An unknown key is an error, so a misspelt one cannot quietly turn into a step that does
        // nothing special.
        return tlerror::Failf("unknown step key {}", key);
      }
    }
    steps.push_back(std::move(step));
  }
  return steps;
}

tlerror::Result<std::unique_ptr<FakeGateway>> FakeGateway::New(Options options) {
  std::unique_ptr<FakeGateway> gw(new FakeGateway(std::move(options)));
  if (!gw->options_.log_path.empty()) {
    // Append mode keeps the lines already in the file, and close-on-exec keeps the descriptor out
    // of programs this process starts.
    gw->log_fd_ = ::open(gw->options_.log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (gw->log_fd_ < 0) return tlerror::Failf("cannot open log {}: {}", gw->options_.log_path, std::strerror(errno));
  }
  // ReloadScriptIfChanged expects the mutex to be held. The lock is declared after gw, so on a
  // failure it is released before the gateway that owns the mutex is destroyed.
  std::lock_guard lock(gw->mu_);
  gw->ReloadScriptIfChanged();
  // A bad script at the start fails here; one that goes bad later shows up as an INTERNAL answer
  // from Handle.
  if (!gw->script_error_.empty()) return tlerror::Failf("script {}: {}", gw->options_.script_path, gw->script_error_);
  return gw;
}

FakeGateway::FakeGateway(Options options) : options_(std::move(options)) {}

FakeGateway::~FakeGateway() {
  if (log_fd_ >= 0) ::close(log_fd_);
}

tlerror::Result<void> FakeGateway::Seed(const json& seed) {
  if (!seed.is_array()) return tlerror::Fail("seed must be a list");
  std::lock_guard lock(mu_);
  // Entries are stored one by one, so those before a failing entry stay in the store. A repeated
  // name replaces the earlier resource.
  for (size_t i = 0; i < seed.size(); ++i) {
    const json& e = seed[i];
    if (!e.is_object() || !e.contains("type") || !e["type"].is_string() || !e.contains("resource")) {
      return tlerror::Failf("seed entry {}: needs \"type\" and \"resource\"", i);
    }
    const auto* d = pb::DescriptorPool::generated_pool()->FindMessageTypeByName(e["type"].get<std::string>());
    if (!d) return tlerror::Failf("seed entry {}: no message type {}", i, e["type"].get<std::string>());
    auto m = NewOf(*d);
    // The resource goes back to text because protobuf's own JSON parser fills the message; it
    // rejects fields that the type does not have.
    if (auto st = pb::util::JsonStringToMessage(e["resource"].dump(), m.get()); !st.ok()) {
      return tlerror::Failf("seed entry {}: {}", i, st.ToString());
    }
    std::string name = GetString(*m, "name");
    if (name.empty()) return tlerror::Failf("seed entry {}: resource has no name", i);
    store_[name] = Entry{std::move(m), false};
  }
  return {};
}

tlerror::Result<void> FakeGateway::SetScript(const json& script) {
  if (!script.is_object()) return tlerror::Fail("script must be an object of methods");
  // Everything is parsed before the mutex is taken and the old script replaced, so a faulty script
  // changes nothing.
  std::map<std::string, std::vector<Step>> parsed;
  for (const auto& [key, value] : script.items()) {
    auto steps = ParseSteps(value);
    if (!steps) return std::unexpected(steps.error().Wrap(key));
    parsed[ScriptKey(key)] = std::move(*steps);
  }
  std::lock_guard lock(mu_);
  script_ = std::move(parsed);
  // The counts belong to the old step lists; clearing them starts each new list at its first step.
  used_.clear();
  script_error_.clear();
  return {};
}

// Runs at the start of each call, so a test can swap the script while the gateway is up. The
// caller holds the mutex.
void FakeGateway::ReloadScriptIfChanged() {
  if (options_.script_path.empty()) return;
  struct stat st {};
  std::optional<std::tuple<dev_t, ino_t, off_t, long, long>> id;
  if (::stat(options_.script_path.c_str(), &st) == 0) {
    // Device and inode tell a file renamed into place from the one before it, even if size and
    // time agree; size and modification time catch a rewrite of the same file.
    id = std::make_tuple(st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  }
  if (id == script_identity_) return;
  // Recorded before parsing, so a broken file is not parsed again on each call. Its error stays in
  // script_error_ until the file changes.
  script_identity_ = id;
  script_.clear();
  used_.clear();
  script_error_.clear();
  // A file that has gone away leaves an empty script and no error, so calls are answered from the
  // store.
  if (!id) return;
  std::ifstream in(options_.script_path);
  std::stringstream text;
  text << in.rdbuf();
  json script = json::parse(text.str(), nullptr, false);
  if (script.is_discarded() || !script.is_object()) {
    script_error_ = "not a JSON object";
    return;
  }
  for (const auto& [key, value] : script.items()) {
    auto steps = ParseSteps(value);
    if (!steps) {
      script_error_ = steps.error().Wrap(key).text();
      // Drops the methods already read, so half a script is never in force.
      script_.clear();
      return;
    }
    script_[ScriptKey(key)] = std::move(*steps);
  }
}

std::optional<Step> FakeGateway::NextStep(const std::string& path, const std::string& method_name) {
  // An entry for the full path wins over one for the bare method name, and each key has its own
  // count.
  for (const std::string& key : {path, method_name}) {
    auto it = script_.find(key);
    if (it == script_.end()) continue;
    size_t& used = used_[key];
    // The last step repeats once the list is used up. With two steps, the counts 0, 1 and 2 pick
    // the indexes 0, 1 and 1.
    const Step& step = it->second[std::min(used, it->second.size() - 1)];
    ++used;
    return step;
  }
  return std::nullopt;
}

Outcome FakeGateway::Handle(std::string_view path, const Metadata& metadata, std::string_view request_bytes) {
  // Held for the whole call, so calls are answered one at a time. A scripted delay is not waited
  // for here; it goes out in the Outcome.
  std::lock_guard lock(mu_);
  ReloadScriptIfChanged();

  const pb::MethodDescriptor* method = nullptr;
  if (path.starts_with('/')) {
    size_t slash = path.find('/', 1);
    if (slash != std::string_view::npos) {
      // Turns the path into the name the descriptor pool knows: "/pkg.Svc/Get" becomes
      // "pkg.Svc.Get".
      std::string full = fmt::format("{}.{}", path.substr(1, slash - 1), path.substr(slash + 1));
      method = pb::DescriptorPool::generated_pool()->FindMethodByName(full);
    }
  }
  if (!method) {
    Log(path, metadata, nullptr, "", static_cast<int>(grpc::StatusCode::UNIMPLEMENTED));
    return Error(grpc::StatusCode::UNIMPLEMENTED, fmt::format("unknown method {}", path));
  }
  auto request = NewOf(*method->input_type());
  if (!request->ParseFromArray(request_bytes.data(), static_cast<int>(request_bytes.size()))) {
    Log(path, metadata, nullptr, "cannot decode request", static_cast<int>(grpc::StatusCode::INVALID_ARGUMENT));
    return Error(grpc::StatusCode::INVALID_ARGUMENT, "cannot decode request");
  }
  json request_json = nullptr;
  std::string request_error;
  pb::util::JsonPrintOptions print;
  // Keeps names such as update_mask as the proto file spells them, where the default would be
  // updateMask; readers of the log look fields up by these names.
  print.preserve_proto_field_names = true;
  std::string text;
  if (auto st = pb::util::MessageToJsonString(*request, &text, print); st.ok()) {
    request_json = json::parse(text, nullptr, false);
  } else {
    // A request that cannot be shown as JSON is still answered; the log line then holds a null
    // request and this error.
    request_error = st.ToString();
  }

  Outcome out;
  if (!script_error_.empty()) {
    out = Error(grpc::StatusCode::INTERNAL, "fakegw script: " + script_error_);
  } else if (auto step = NextStep(std::string(path), method->name())) {
    // A nonzero code wins over a reply in the same step. A step with neither takes its answer from
    // the store, which lets a script merely delay a normal call.
    if (step->code != 0) {
      out = Error(static_cast<grpc::StatusCode>(step->code), step->message);
    } else if (step->reply) {
      auto reply = NewOf(*method->output_type());
      pb::util::JsonParseOptions parse;
      if (auto st = pb::util::JsonStringToMessage(step->reply->dump(), reply.get(), parse); st.ok()) {
        out = Reply(*reply);
      } else {
        out = Error(grpc::StatusCode::INTERNAL, fmt::format("fakegw script: reply of {}: {}", path, st.ToString()));
      }
    } else {
      out = FromStore(*method, *request);
    }
    out.delay = step->delay;
  } else {
    out = FromStore(*method, *request);
  }
  // Logged before the answer leaves, so a caller that has its reply finds the line.
  Log(path, metadata, request_json, request_error, static_cast<int>(out.status.error_code()));
  return out;
}

// The prefix alone decides: GetDeployment goes to Get with the reply type as the kind of resource.
// Undelete shares the Delete code with its flag reversed.
Outcome FakeGateway::FromStore(const pb::MethodDescriptor& method, const pb::Message& request) {
  const std::string& name = method.name();
  const pb::Descriptor& reply = *method.output_type();
  auto kind_after = [&](std::string_view prefix) { return std::string_view(name).substr(prefix.size()); };
  if (name.starts_with("Get")) return Get(request, reply);
  if (name.starts_with("List")) return List(request, reply);
  if (name.starts_with("Create")) return Create(request, reply, kind_after("Create"));
  if (name.starts_with("Update")) return Update(request, reply, kind_after("Update"));
  if (name.starts_with("Delete")) return Delete(request, reply, false);
  if (name.starts_with("Undelete")) return Delete(request, reply, true);
  return Outcome{};  // an empty reply of any type
}

Outcome FakeGateway::Get(const pb::Message& request, const pb::Descriptor& type) {
  // A method that does not follow the resource convention gets an OK status with no bytes, which
  // any message type without required fields decodes as empty.
  if (!IsResource(type) || !Singular(*request.GetDescriptor(), "name", FD::CPPTYPE_STRING)) return Outcome{};
  std::string name = GetString(request, "name");
  auto it = store_.find(name);
  // A deleted entry, or one of another type under the same name, is reported just like a missing
  // one.
  if (it == store_.end() || it->second.deleted || it->second.resource->GetDescriptor() != &type) return NotFound(name);
  return Reply(*it->second.resource);
}

Outcome FakeGateway::List(const pb::Message& request, const pb::Descriptor& type) {
  const FD* items = nullptr;
  for (int i = 0; i < type.field_count() && !items; ++i) {
    const FD* f = type.field(i);
    // The first repeated field of resources holds the results. A map is also a repeated message
    // field underneath, so it is ruled out explicitly.
    if (f->is_repeated() && !f->is_map() && f->message_type() && IsResource(*f->message_type())) items = f;
  }
  if (!items) return Outcome{};
  const pb::Descriptor& req = *request.GetDescriptor();
  const auto* refl = request.GetReflection();
  std::string parent = GetString(request, "parent");
  const FD* show_deleted = Singular(req, "show_deleted", FD::CPPTYPE_BOOL);
  bool with_deleted = show_deleted && refl->GetBool(request, show_deleted);
  const FD* size_field = Singular(req, "page_size", FD::CPPTYPE_INT32);
  int page_size = size_field ? refl->GetInt32(request, size_field) : 0;
  // An absent, zero or negative size means 50 per page.
  if (page_size <= 0) page_size = 50;
  std::string token = GetString(request, "page_token");
  size_t offset = 0;
  if (!token.empty()) {
    // The token is the decimal offset of the next page. The whole text has to be digits: "2x"
    // stops early and is refused, as is "-1".
    auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), offset);
    if (ec != std::errc() || ptr != token.data() + token.size()) {
      return Error(grpc::StatusCode::INVALID_ARGUMENT, fmt::format("invalid page token \"{}\"", token));
    }
  }
  std::vector<const pb::Message*> match;
  for (const auto& [name, e] : store_) {
    if (e.resource->GetDescriptor() == items->message_type() && (!e.deleted || with_deleted) &&
        UnderParent(name, parent)) {
      match.push_back(e.resource.get());
    }
  }
  auto out = NewOf(type);
  const auto* out_refl = out->GetReflection();
  // An offset at or past the end gives an empty page, not an error.
  for (size_t i = offset; i < match.size() && i < offset + static_cast<size_t>(page_size); ++i) {
    out_refl->AddMessage(out.get(), items)->CopyFrom(*match[i]);
  }
  if (const FD* next = Singular(type, "next_page_token", FD::CPPTYPE_STRING);
      next && offset + page_size < match.size()) {
    // With 5 matches and a page size of 2 the tokens are "2" and "4"; the third page sends none
    // because 4 + 2 is not below 5.
    out_refl->SetString(out.get(), next, std::to_string(offset + page_size));
  }
  if (const FD* total = Singular(type, "total_size", FD::CPPTYPE_INT32)) {
    // Counts the matches on all pages, not just those on this one.
    out_refl->SetInt32(out.get(), total, static_cast<int>(match.size()));
  }
  return Reply(*out);
}

std::string FakeGateway::NewId(const pb::Descriptor& type) {
  return fmt::format("{}-{}", Kebab(type.name()), next_id_++);
}

Outcome FakeGateway::Create(const pb::Message& request, const pb::Descriptor& type, std::string_view) {
  const FD* field = IsResource(type) ? ResourceField(*request.GetDescriptor(), type) : nullptr;
  if (!field) return Outcome{};
  auto resource = NewOf(type);
  // A copy, as the request is read-only and the name and times are set below.
  resource->CopyFrom(request.GetReflection()->GetMessage(request, field));
  std::string parent = GetString(request, "parent");
  // The ID field is named after the resource field: "deployment" goes with "deployment_id".
  std::string id = GetString(request, field->name() + "_id");
  std::string name;
  if (id.empty()) {
    // A generated name may already be taken by a seeded or deleted resource, so numbers are drawn
    // until one is free.
    do name = BuildName(type, parent, NewId(type));
    while (store_.contains(name));
  } else {
    name = BuildName(type, parent, id);
  }
  // A deleted resource does not block its name; the new one takes the place of its entry.
  if (auto it = store_.find(name); it != store_.end() && !it->second.deleted) {
    return Error(grpc::StatusCode::ALREADY_EXISTS, fmt::format("{} already exists", name));
  }
  resource->GetReflection()->SetString(resource.get(), type.FindFieldByName("name"), name);
  SetNow(resource.get(), "create_time");
  SetNow(resource.get(), "update_time");
  // Serialized before the resource is moved into the store. With validate_only set, the caller
  // gets this same reply and the store stays as it was.
  Outcome out = Reply(*resource);
  const FD* validate_only = Singular(*request.GetDescriptor(), "validate_only", FD::CPPTYPE_BOOL);
  if (!(validate_only && request.GetReflection()->GetBool(request, validate_only))) {
    store_[name] = Entry{std::move(resource), false};
  }
  return out;
}

Outcome FakeGateway::Update(const pb::Message& request, const pb::Descriptor& type, std::string_view) {
  const FD* field = IsResource(type) ? ResourceField(*request.GetDescriptor(), type) : nullptr;
  if (!field) return Outcome{};
  const pb::Message& changes = request.GetReflection()->GetMessage(request, field);
  std::string name = GetString(changes, "name");
  auto it = store_.find(name);
  if (it == store_.end() || it->second.deleted || it->second.resource->GetDescriptor() != &type) return NotFound(name);
  pb::Message* stored = it->second.resource.get();

  pb::FieldMask mask;
  for (int i = 0; i < request.GetDescriptor()->field_count(); ++i) {
    const FD* f = request.GetDescriptor()->field(i);
    // The mask is found by its type, so the field may have any name. If there is none, the mask
    // stays empty.
    if (!f->is_repeated() && f->message_type() == pb::FieldMask::descriptor()) {
      mask.CopyFrom(request.GetReflection()->GetMessage(request, f));
    }
  }
  // All paths are checked before the stored message is touched, so a bad one leaves it unchanged.
  for (const auto& path : mask.paths()) {
    if (!pb::util::FieldMaskUtil::GetFieldDescriptors(&type, path, nullptr)) {
      return Error(grpc::StatusCode::INVALID_ARGUMENT, fmt::format("invalid update_mask path \"{}\"", path));
    }
  }
  // A copy from before the merge, needed to put create_time back afterwards.
  auto kept = NewOf(type);
  kept->CopyFrom(*stored);
  if (mask.paths_size() > 0) {
    pb::util::FieldMaskUtil::MergeOptions opts;
    // With these two options a masked field takes the value sent, even an empty one: "annotations"
    // in the mask and none in the request clears them. Without them the old and new contents would
    // be merged.
    opts.set_replace_message_fields(true);
    opts.set_replace_repeated_fields(true);
    pb::util::FieldMaskUtil::MergeMessageTo(changes, mask, opts, stored);
  } else {
    // Without a mask, fields not set in the request keep their stored values and lists grow by the
    // items sent, so nothing can be cleared this way.
    stored->MergeFrom(changes);
  }
  // What the service owns survives any update.
  stored->GetReflection()->SetString(stored, type.FindFieldByName("name"), name);
  if (const FD* created = type.FindFieldByName("create_time"); created && created->message_type()) {
    stored->GetReflection()
        ->MutableMessage(stored, created)
        ->CopyFrom(kept->GetReflection()->GetMessage(*kept, created));
  }
  SetNow(stored, "update_time");
  return Reply(*stored);
}

Outcome FakeGateway::Delete(const pb::Message& request, const pb::Descriptor& type, bool undelete) {
  if (!Singular(*request.GetDescriptor(), "name", FD::CPPTYPE_STRING)) return Outcome{};
  std::string name = GetString(request, "name");
  auto it = store_.find(name);
  if (it == store_.end() || (!undelete && it->second.deleted)) return NotFound(name);
  // The entry stays in the store with only its flag changed. Get then hides it, List shows it on
  // show_deleted, and undeleting brings it back with its contents.
  it->second.deleted = !undelete;
  // Some methods reply with the resource and others with a different type; the latter get an empty
  // reply.
  if (it->second.resource->GetDescriptor() == &type) return Reply(*it->second.resource);
  return Outcome{};
}

void FakeGateway::Log(std::string_view path, const Metadata& metadata, const json& request,
                      const std::string& request_error, int code) {
  if (log_fd_ < 0) return;
  json md = json::object();
  for (const auto& [k, v] : metadata) {
    // Metadata may repeat a key. One value is logged as plain text; a second turns it into a list
    // of both, and later ones are appended.
    if (!md.contains(k)) {
      md[k] = v;
    } else {
      if (!md[k].is_array()) md[k] = json::array({md[k]});
      md[k].push_back(v);
    }
  }
  json line = {{"method", path}, {"metadata", md}, {"request", request}, {"code", tlerror::CodeName(code)}};
  if (!request_error.empty()) line["request_error"] = request_error;
  // Metadata can hold bytes that are not UTF-8, on which dump would throw by default; they are
  // replaced instead. Without indentation the record stays on one line.
  std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  // One write per line, so a reader never sees half of one.
  [[maybe_unused]] ssize_t n = ::write(log_fd_, text.data(), text.size());
}

}  // namespace fakegw
