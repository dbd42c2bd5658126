/*
 * Decides through protobuf reflection which fields of a message are printed or offered as flags,
 * and turns field values into plain text. Answers that depend only on a field's annotations come
 * from a shared cache filled on first use, while emptiness and presence are read from the message
 * on each call. ValueDefault is the centre of the text side: map entries are sorted and then go
 * through it key by key and value by value, and a nested message is copied and stripped of masked
 * fields before it is printed.
 */
#include "pkg/format/fields.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <shared_mutex>
#include <unordered_map>

#include "control_plane/client/field_options.h"
#include "pkg/consts/should_skip.h"
#include "pkg/format/formatters.h"

namespace format {

namespace pb = google::protobuf;
using FD = pb::FieldDescriptor;

namespace {

// The annotations of a field, read from its options once: reading extensions for
// every field of every listed item would dominate the printing of long lists.
struct FieldInfo {
  bool masked = false;
  bool show_if_zero = false;
  bool api_only = false;
  bool excluded_for_flags = false;
  std::string restriction;
};

// The returned reference stays valid because entries are never removed and each FieldInfo has its
// own allocation. The key is the descriptor's address, so descriptors must outlive the cache, as
// those of generated messages do.
const FieldInfo& Info(const FD& field) {
  static std::shared_mutex mu;
  static auto* cache = new std::unordered_map<const FD*, std::unique_ptr<FieldInfo>>();
  {
    std::shared_lock lock(mu);
    auto it = cache->find(&field);
    if (it != cache->end()) return *it->second;
  }
  // Filled in without holding the lock, so slow option reads do not block other threads.
  auto info = std::make_unique<FieldInfo>();
  info->restriction = client::VisibilityRestriction(field);
  info->masked = client::IsSensitive(field) || info->restriction == "INTERNAL";
  info->show_if_zero = client::ShowIfZero(field);
  info->api_only = client::IsApiOnly(field);
  info->excluded_for_flags =
      field.options().deprecated() || info->api_only ||
      consts::ShouldSkipFieldBehavior(FieldBehaviors(field), /*allow_immutable=*/false);
  std::unique_lock lock(mu);
  // Two threads may both have missed the same field. try_emplace keeps the first entry, and both
  // callers return that one.
  auto [it, inserted] = cache->try_emplace(&field, std::move(info));
  return *it->second;
}

}  // namespace

bool IsMasked(const FD& field) { return Info(field).masked; }

bool IsEmpty(const pb::Message& msg, const FD& field) {
  const pb::Reflection* r = msg.GetReflection();
  // A map never counts as empty, even without entries. This must come before the next test,
  // because a map is also repeated.
  if (field.is_map()) return false;
  if (field.is_repeated()) return r->FieldSize(msg, &field) == 0;
  switch (field.type()) {
    case FD::TYPE_DOUBLE:
      return r->GetDouble(msg, &field) == 0;
    case FD::TYPE_FLOAT:
      return r->GetFloat(msg, &field) == 0;
    case FD::TYPE_INT32:
      return r->GetInt32(msg, &field) == 0;
    case FD::TYPE_INT64:
      return r->GetInt64(msg, &field) == 0;
    case FD::TYPE_UINT32:
      return r->GetUInt32(msg, &field) == 0;
    case FD::TYPE_UINT64:
      return r->GetUInt64(msg, &field) == 0;
    case FD::TYPE_BOOL:
      return !r->GetBool(msg, &field);
    case FD::TYPE_STRING:
      return r->GetStringReference(msg, &field, nullptr).empty();
    default:
      // Types not listed above, such as enums, messages, bytes and fixed-width integers, do not
      // count as empty even at their default.
      return false;
  }
}

bool ShouldSkipField(const pb::Message& msg, const FD& field) {
  const FieldInfo& info = Info(field);
  // Visibility is checked first, so show_if_zero cannot bring a restricted field back.
  if (!info.restriction.empty() && consts::ShouldSkipVisibility(info.restriction)) return true;
  if (info.show_if_zero) return false;
  return IsEmpty(msg, field);
}

bool IsApiOnlyField(const FD& field) { return Info(field).api_only; }

std::vector<google::api::FieldBehavior> FieldBehaviors(const FD& field) {
  std::vector<google::api::FieldBehavior> out;
  const auto& opts = field.options();
  int n = opts.ExtensionSize(google::api::field_behavior);
  for (int i = 0; i < n; ++i) out.push_back(opts.GetExtension(google::api::field_behavior, i));
  return out;
}

bool IsFieldExcludedForFlags(const FD& field) { return Info(field).excluded_for_flags; }

// A field that cannot tell unset from default counts as set: a plain proto3 int32 gives true even
// at 0, while an optional one gives true only once it was assigned.
bool IsSetOrImplicit(const pb::Message& msg, const FD& field) {
  if (field.is_repeated() || !field.has_presence()) return true;
  return msg.GetReflection()->HasField(msg, &field);
}

// Underscores become spaces, and each word gets one capital with the rest in lower case:
// "machine_type" becomes "Machine Type", and "diskGB" becomes "Diskgb".
std::string PrettyFieldName(std::string_view name) {
  std::string out(name);
  bool word_start = true;
  for (char& c : out) {
    if (c == '_') c = ' ';
    if (c == ' ') {
      word_start = true;
      continue;
    }
    unsigned char u = static_cast<unsigned char>(c);
    c = static_cast<char>(word_start ? std::toupper(u) : std::tolower(u));
    word_start = false;
  }
  return out;
}

namespace {

// Prints the bytes as decimal numbers: the two bytes 1 and 255 give "[1 255]", and no bytes give
// "[]".
std::string BytesDefault(const std::string& b) {
  std::string out = "[";
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i) out += ' ';
    // Without the cast a byte above 127 could print as a negative number where char is signed.
    out += std::to_string(static_cast<unsigned char>(b[i]));
  }
  return out + "]";
}

std::string MessageDefault(const pb::Message& m) {
  // Masked fields are cleared on a copy, because the caller's message is const and must keep them.
  std::unique_ptr<pb::Message> copy(m.New());
  copy->CopyFrom(m);
  ClearMaskedFields(copy.get());
  return "{" + copy->ShortDebugString() + "}";
}

}  // namespace

// A negative index reads a singular field; otherwise index must be below the field's size. An
// unset singular field yields the text of its default.
std::string ValueDefault(const pb::Message& msg, const FD& field, int index) {
  const pb::Reflection* r = msg.GetReflection();
  const bool rep = index >= 0;
  switch (field.cpp_type()) {
    case FD::CPPTYPE_INT32:
      return std::to_string(rep ? r->GetRepeatedInt32(msg, &field, index) : r->GetInt32(msg, &field));
    case FD::CPPTYPE_INT64:
      return std::to_string(rep ? r->GetRepeatedInt64(msg, &field, index) : r->GetInt64(msg, &field));
    case FD::CPPTYPE_UINT32:
      return std::to_string(rep ? r->GetRepeatedUInt32(msg, &field, index) : r->GetUInt32(msg, &field));
    case FD::CPPTYPE_UINT64:
      return std::to_string(rep ? r->GetRepeatedUInt64(msg, &field, index) : r->GetUInt64(msg, &field));
    case FD::CPPTYPE_DOUBLE:
      return FloatDefault(rep ? r->GetRepeatedDouble(msg, &field, index) : r->GetDouble(msg, &field), false);
    case FD::CPPTYPE_FLOAT:
      return FloatDefault(rep ? r->GetRepeatedFloat(msg, &field, index) : r->GetFloat(msg, &field), true);
    case FD::CPPTYPE_BOOL:
      return (rep ? r->GetRepeatedBool(msg, &field, index) : r->GetBool(msg, &field)) ? "true" : "false";
    case FD::CPPTYPE_ENUM:
      // Passed on as a number, so a value the schema does not name still reaches EnumToString.
      return EnumToString(*field.enum_type(),
                          rep ? r->GetRepeatedEnumValue(msg, &field, index) : r->GetEnumValue(msg, &field));
    case FD::CPPTYPE_STRING: {
      std::string s = rep ? r->GetRepeatedString(msg, &field, index) : r->GetString(msg, &field);
      // Strings and bytes share one C++ type, so only the declared type tells them apart.
      return field.type() == FD::TYPE_BYTES ? BytesDefault(s) : s;
    }
    case FD::CPPTYPE_MESSAGE:
      return MessageDefault(rep ? r->GetRepeatedMessage(msg, &field, index) : r->GetMessage(msg, &field));
  }
  return "";
}

// The pointers lead into msg, so it must stay alive and unchanged while the result is used.
std::vector<const pb::Message*> SortedMapEntries(const pb::Message& msg, const FD& field) {
  const pb::Reflection* r = msg.GetReflection();
  const FD* key = field.message_type()->map_key();
  std::vector<const pb::Message*> entries;
  int n = r->FieldSize(msg, &field);
  entries.reserve(n);
  for (int i = 0; i < n; ++i) entries.push_back(&r->GetRepeatedMessage(msg, &field, i));
  // Entries print in key order so that output is stable from run to run.
  auto less = [key](const pb::Message* a, const pb::Message* b) {
    const pb::Reflection* ra = a->GetReflection();
    // Keys are compared in their own type, so the number 9 sorts before 10, while the strings "9"
    // and "10" sort the other way round.
    switch (key->cpp_type()) {
      case FD::CPPTYPE_INT32:
        return ra->GetInt32(*a, key) < ra->GetInt32(*b, key);
      case FD::CPPTYPE_INT64:
        return ra->GetInt64(*a, key) < ra->GetInt64(*b, key);
      case FD::CPPTYPE_UINT32:
        return ra->GetUInt32(*a, key) < ra->GetUInt32(*b, key);
      case FD::CPPTYPE_UINT64:
        return ra->GetUInt64(*a, key) < ra->GetUInt64(*b, key);
      case FD::CPPTYPE_BOOL:
        return ra->GetBool(*a, key) < ra->GetBool(*b, key);
      default:
        return ra->GetString(*a, key) < ra->GetString(*b, key);
    }
  };
  std::stable_sort(entries.begin(), entries.end(), less);
  return entries;
}

std::vector<std::pair<std::string, std::string>> MapEntries(const pb::Message& msg, const FD& field) {
  const FD* key = field.message_type()->map_key();
  const FD* value = field.message_type()->map_value();
  std::vector<std::pair<std::string, std::string>> out;
  // A map holding b=2 and a=1 gives the pairs ("a", "1") and ("b", "2").
  for (const pb::Message* e : SortedMapEntries(msg, field))
    out.emplace_back(ValueDefault(*e, *key), ValueDefault(*e, *value));
  return out;
}

// Works in place and at every depth, so callers that need the full message must pass a copy.
void ClearMaskedFields(pb::Message* msg) {
  const pb::Descriptor* d = msg->GetDescriptor();
  const pb::Reflection* r = msg->GetReflection();
  for (int i = 0; i < d->field_count(); ++i) {
    const FD* f = d->field(i);
    // Checked before descending, so a masked message goes as a whole, whatever it holds.
    if (IsMasked(*f)) {
      r->ClearField(msg, f);
      continue;
    }
    if (f->cpp_type() != FD::CPPTYPE_MESSAGE) continue;
    if (f->is_repeated()) {
      // Maps also pass through here as lists of entries, which is how masked fields inside map
      // values are reached.
      for (int j = 0; j < r->FieldSize(*msg, f); ++j) ClearMaskedFields(r->MutableRepeatedMessage(msg, f, j));
    } else if (r->HasField(*msg, f)) {
      // Only for a submessage that is present, as MutableMessage would create a missing one and
      // make it print.
      ClearMaskedFields(r->MutableMessage(msg, f));
    }
  }
}

}  // namespace format
