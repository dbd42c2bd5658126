// Which fields are editable, the editable JSON and back, and the update mask.
#include <google/protobuf/util/json_util.h>
#include <google/protobuf/util/message_differencer.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "control_plane/client/field_options.h"
#include "pkg/consts/should_skip.h"
#include "pkg/edit/edit.h"
#include "pkg/format/json.h"

namespace edit {
namespace {

namespace pb = google::protobuf;
using FD = pb::FieldDescriptor;

// Shared by filterMessage, which hides fields from the user, and mergeFields, which restores them.
// Both need the same allowImmutable for one edit; otherwise a field hidden on the way out would
// look deleted on the way back.
bool shouldExcludeField(const FD& field, bool allowImmutable) {
  if (field.options().deprecated()) return true;
  if (consts::ShouldSkipVisibility(client::VisibilityRestriction(field))) return true;
  if (client::IsOutputOnly(field)) return true;
  // This is the only rule the caller can switch off.
  if (!allowImmutable && client::IsImmutable(field)) return true;
  if (client::IsApiOnly(field)) return true;
  // Credentials never go into a file on disk; they come back from the stored message.
  if (client::IsSensitive(field)) return true;
  return false;
}

// HasField must not be called on a repeated field, so there a size above zero counts as set. For a
// singular field without presence, HasField is true only when the value differs from the default.
bool IsSet(const pb::Message& m, const FD& f) {
  const pb::Reflection* r = m.GetReflection();
  return f.is_repeated() ? r->FieldSize(m, &f) > 0 : r->HasField(m, &f);
}

// Map fields are repeated in protobuf's terms, so this is false for them too.
bool IsSingularMessage(const FD& f) { return !f.is_repeated() && f.cpp_type() == FD::CPPTYPE_MESSAGE; }

// Leaves only the editable fields; nested singular messages are filtered the same
// way, lists and maps stay whole.
void filterMessage(pb::Message* m, bool allowImmutable) {
  const pb::Reflection* r = m->GetReflection();
  const pb::Descriptor* d = m->GetDescriptor();
  for (int i = 0; i < d->field_count(); ++i) {
    const FD& f = *d->field(i);
    // Besides saving work, this keeps MutableMessage below from creating submessages that were
    // never set and would then show up in the JSON.
    if (!IsSet(*m, f)) continue;
    if (shouldExcludeField(f, allowImmutable)) {
      r->ClearField(m, &f);
    } else if (IsSingularMessage(f)) {
      // The submessage stays present even if the filter removes everything in it.
      filterMessage(r->MutableMessage(m, &f), allowImmutable);
    }
  }
}

// Makes dst's field f hold what src's holds.
void CopyField(const pb::Message& src, pb::Message* dst, const FD& f) {
  // Each message is accessed through its own reflection, but f must be a field of both, so src and
  // dst must share one descriptor.
  const pb::Reflection* rs = src.GetReflection();
  const pb::Reflection* rd = dst->GetReflection();
  // Clearing first makes an unset source leave dst unset, and keeps the Add calls below from
  // appending to old items.
  rd->ClearField(dst, &f);
  if (f.is_repeated()) {
    int n = rs->FieldSize(src, &f);
    for (int i = 0; i < n; ++i) {
      switch (f.cpp_type()) {
        case FD::CPPTYPE_INT32:
          rd->AddInt32(dst, &f, rs->GetRepeatedInt32(src, &f, i));
          break;
        case FD::CPPTYPE_INT64:
          rd->AddInt64(dst, &f, rs->GetRepeatedInt64(src, &f, i));
          break;
        case FD::CPPTYPE_UINT32:
          rd->AddUInt32(dst, &f, rs->GetRepeatedUInt32(src, &f, i));
          break;
        case FD::CPPTYPE_UINT64:
          rd->AddUInt64(dst, &f, rs->GetRepeatedUInt64(src, &f, i));
          break;
        case FD::CPPTYPE_DOUBLE:
          rd->AddDouble(dst, &f, rs->GetRepeatedDouble(src, &f, i));
          break;
        case FD::CPPTYPE_FLOAT:
          rd->AddFloat(dst, &f, rs->GetRepeatedFloat(src, &f, i));
          break;
        case FD::CPPTYPE_BOOL:
          rd->AddBool(dst, &f, rs->GetRepeatedBool(src, &f, i));
          break;
        case FD::CPPTYPE_ENUM:
          // Enums are copied by number, so a value this build has no name for survives.
          rd->AddEnumValue(dst, &f, rs->GetRepeatedEnumValue(src, &f, i));
          break;
        case FD::CPPTYPE_STRING:
          rd->AddString(dst, &f, rs->GetRepeatedString(src, &f, i));
          break;
        case FD::CPPTYPE_MESSAGE:
          // Map fields come through here as well, each entry being a small message with a key and
          // a value.
          rd->AddMessage(dst, &f)->CopyFrom(rs->GetRepeatedMessage(src, &f, i));
          break;
      }
    }
    return;
  }
  // The field is already cleared, so an unset source needs nothing more. A field with presence
  // that was explicitly set to its default is copied as set.
  if (!rs->HasField(src, &f)) return;
  switch (f.cpp_type()) {
    case FD::CPPTYPE_INT32:
      rd->SetInt32(dst, &f, rs->GetInt32(src, &f));
      break;
    case FD::CPPTYPE_INT64:
      rd->SetInt64(dst, &f, rs->GetInt64(src, &f));
      break;
    case FD::CPPTYPE_UINT32:
      rd->SetUInt32(dst, &f, rs->GetUInt32(src, &f));
      break;
    case FD::CPPTYPE_UINT64:
      rd->SetUInt64(dst, &f, rs->GetUInt64(src, &f));
      break;
    case FD::CPPTYPE_DOUBLE:
      rd->SetDouble(dst, &f, rs->GetDouble(src, &f));
      break;
    case FD::CPPTYPE_FLOAT:
      rd->SetFloat(dst, &f, rs->GetFloat(src, &f));
      break;
    case FD::CPPTYPE_BOOL:
      rd->SetBool(dst, &f, rs->GetBool(src, &f));
      break;
    case FD::CPPTYPE_ENUM:
      rd->SetEnumValue(dst, &f, rs->GetEnumValue(src, &f));
      break;
    case FD::CPPTYPE_STRING:
      rd->SetString(dst, &f, rs->GetString(src, &f));
      break;
    case FD::CPPTYPE_MESSAGE:
      // A deep copy, so dst keeps no tie to src.
      rd->MutableMessage(dst, &f)->CopyFrom(rs->GetMessage(src, &f));
      break;
  }
}

// Walks both messages side by side and changes only edited. If the stored message has an
// output-only uid of "7" and the user's text lacks it or says "8", edited ends up with "7";
// editable fields keep what the user wrote.
void mergeFields(const pb::Message& original, pb::Message* edited, bool allowImmutable) {
  const pb::Descriptor* d = original.GetDescriptor();
  const pb::Reflection* r = original.GetReflection();
  for (int i = 0; i < d->field_count(); ++i) {
    const FD& f = *d->field(i);
    if (shouldExcludeField(f, allowImmutable)) {
      // Whatever the user wrote into a field that may not be edited is dropped, also
      // when the stored message lacks it: it must reach neither the mask nor the call.
      CopyField(original, edited, f);
    } else if (IsSingularMessage(f) && r->HasField(original, &f) &&
               edited->GetReflection()->HasField(*edited, &f)) {
      // Entered only when both sides hold the submessage. One the user removed stays removed,
      // since MutableMessage would otherwise bring it back.
      mergeFields(r->GetMessage(original, &f), edited->GetReflection()->MutableMessage(edited, &f),
                  allowImmutable);
    }
  }
}

// A negative i reads the field as singular, and any other i is an index into a repeated field. The
// index must be in range on both sides, so callers compare sizes first.
bool ScalarEqual(const pb::Message& a, const pb::Message& b, const FD& f, int i) {
  const pb::Reflection* ra = a.GetReflection();
  const pb::Reflection* rb = b.GetReflection();
  bool rep = i >= 0;
  switch (f.cpp_type()) {
    case FD::CPPTYPE_INT32:
      return (rep ? ra->GetRepeatedInt32(a, &f, i) : ra->GetInt32(a, &f)) ==
             (rep ? rb->GetRepeatedInt32(b, &f, i) : rb->GetInt32(b, &f));
    case FD::CPPTYPE_INT64:
      return (rep ? ra->GetRepeatedInt64(a, &f, i) : ra->GetInt64(a, &f)) ==
             (rep ? rb->GetRepeatedInt64(b, &f, i) : rb->GetInt64(b, &f));
    case FD::CPPTYPE_UINT32:
      return (rep ? ra->GetRepeatedUInt32(a, &f, i) : ra->GetUInt32(a, &f)) ==
             (rep ? rb->GetRepeatedUInt32(b, &f, i) : rb->GetUInt32(b, &f));
    case FD::CPPTYPE_UINT64:
      return (rep ? ra->GetRepeatedUInt64(a, &f, i) : ra->GetUInt64(a, &f)) ==
             (rep ? rb->GetRepeatedUInt64(b, &f, i) : rb->GetUInt64(b, &f));
    case FD::CPPTYPE_DOUBLE:
      // Plain comparison: a NaN is unequal even to itself and so counts as a change, while 0.0 and
      // -0.0 are equal.
      return (rep ? ra->GetRepeatedDouble(a, &f, i) : ra->GetDouble(a, &f)) ==
             (rep ? rb->GetRepeatedDouble(b, &f, i) : rb->GetDouble(b, &f));
    case FD::CPPTYPE_FLOAT:
      return (rep ? ra->GetRepeatedFloat(a, &f, i) : ra->GetFloat(a, &f)) ==
             (rep ? rb->GetRepeatedFloat(b, &f, i) : rb->GetFloat(b, &f));
    case FD::CPPTYPE_BOOL:
      return (rep ? ra->GetRepeatedBool(a, &f, i) : ra->GetBool(a, &f)) ==
             (rep ? rb->GetRepeatedBool(b, &f, i) : rb->GetBool(b, &f));
    case FD::CPPTYPE_ENUM:
      return (rep ? ra->GetRepeatedEnumValue(a, &f, i) : ra->GetEnumValue(a, &f)) ==
             (rep ? rb->GetRepeatedEnumValue(b, &f, i) : rb->GetEnumValue(b, &f));
    case FD::CPPTYPE_STRING:
      return (rep ? ra->GetRepeatedString(a, &f, i) : ra->GetString(a, &f)) ==
             (rep ? rb->GetRepeatedString(b, &f, i) : rb->GetString(b, &f));
    case FD::CPPTYPE_MESSAGE:
      // Here presence counts: an unset field and one explicitly set to its default differ if the
      // field tracks presence.
      return pb::util::MessageDifferencer::Equals(
          rep ? ra->GetRepeatedMessage(a, &f, i) : ra->GetMessage(a, &f),
          rep ? rb->GetRepeatedMessage(b, &f, i) : rb->GetMessage(b, &f));
  }
  // The cases above cover every C++ type a field can have; this only gives the function a return
  // on all paths.
  return false;
}

// Turns a key into text so that one lookup table serves every key type. Both maps being compared
// have the same key type, so the number 1 and the string "1" never meet in one table.
std::string MapKey(const pb::Message& entry) {
  const FD& k = *entry.GetDescriptor()->map_key();
  const pb::Reflection* r = entry.GetReflection();
  switch (k.cpp_type()) {
    case FD::CPPTYPE_INT32:
      return std::to_string(r->GetInt32(entry, &k));
    case FD::CPPTYPE_INT64:
      return std::to_string(r->GetInt64(entry, &k));
    case FD::CPPTYPE_UINT32:
      return std::to_string(r->GetUInt32(entry, &k));
    case FD::CPPTYPE_UINT64:
      return std::to_string(r->GetUInt64(entry, &k));
    case FD::CPPTYPE_BOOL:
      return r->GetBool(entry, &k) ? "true" : "false";
    default:
      // Protobuf allows only integers, bool and string as map keys, so string is what remains.
      return r->GetString(entry, &k);
  }
}

// Ignores entry order, which a map does not define. With equal sizes and unique keys, finding each
// key of a in b also proves that b has no extra key.
bool MapsEqual(const pb::Message& a, const pb::Message& b, const FD& f) {
  const pb::Reflection* ra = a.GetReflection();
  const pb::Reflection* rb = b.GetReflection();
  int na = ra->FieldSize(a, &f), nb = rb->FieldSize(b, &f);
  if (na != nb) return false;
  // The last entry of a key wins, as in the map itself.
  std::map<std::string, const pb::Message*> edited;
  for (int i = 0; i < nb; ++i) {
    const pb::Message& e = rb->GetRepeatedMessage(b, &f, i);
    // The table points into b, which stays unchanged while it is in use.
    edited[MapKey(e)] = &e;
  }
  for (int i = 0; i < na; ++i) {
    const pb::Message& e = ra->GetRepeatedMessage(a, &f, i);
    auto it = edited.find(MapKey(e));
    if (it == edited.end()) return false;
    const FD& v = *e.GetDescriptor()->map_value();
    // The value is a singular field of the entry message, hence the index of -1.
    if (!ScalarEqual(e, *it->second, v, -1)) return false;
  }
  return true;
}

// Appends one dotted path for each difference, in declaration order. If both sides have spec and
// only its replicas field differs, the result is "spec.replicas" and not "spec". Both messages
// must be of the same type, as a's descriptor drives the walk.
void compareMessages(const pb::Message& a, const pb::Message& b, const std::string& prefix,
                     std::vector<std::string>& paths) {
  const pb::Descriptor* d = a.GetDescriptor();
  const pb::Reflection* ra = a.GetReflection();
  const pb::Reflection* rb = b.GetReflection();
  for (int i = 0; i < d->field_count(); ++i) {
    const FD& f = *d->field(i);
    // Uses the schema name and not the JSON name, since field mask paths are made of schema names.
    std::string path = prefix.empty() ? f.name() : prefix + "." + f.name();
    if (f.is_map()) {
      // Tested before is_repeated, which is also true for maps and would make entry order matter.
      // A changed map is named as a whole, without a path for the single key.
      if (!MapsEqual(a, b, f)) paths.push_back(path);
    } else if (f.is_repeated()) {
      int n = ra->FieldSize(a, &f);
      bool same = n == rb->FieldSize(b, &f);
      // Having same in the condition stops at the first difference and, when the sizes differ,
      // keeps the loop from reading past the shorter list. Order matters here: [1,2] and [2,1] are
      // different.
      for (int j = 0; same && j < n; ++j) same = ScalarEqual(a, b, f, j);
      if (!same) paths.push_back(path);
    } else if (f.cpp_type() == FD::CPPTYPE_MESSAGE) {
      bool ha = ra->HasField(a, &f), hb = rb->HasField(b, &f);
      // If only one side has the message, its own path is reported, so the mask covers adding or
      // removing it as a whole.
      if (ha != hb) {
        paths.push_back(path);
      } else if (ha) {
        compareMessages(ra->GetMessage(a, &f), rb->GetMessage(b, &f), path, paths);
      }
    } else if (!ScalarEqual(a, b, f, -1)) {
      paths.push_back(path);
    }
  }
}

}  // namespace

// Filters a copy, so the caller's message keeps its hidden fields and can later serve as the
// original for MergeNonEditableFields and ComputeUpdateMask.
tlerror::Result<std::string> PrepareEditableJSON(const pb::Message& msg, bool allowImmutable) {
  // New() makes an empty message of the same concrete type on the heap, which the unique_ptr then
  // owns.
  std::unique_ptr<pb::Message> copy(msg.New());
  copy->CopyFrom(msg);
  filterMessage(copy.get(), allowImmutable);
  std::string out;
  if (auto r = format::AppendJson(out, *copy, {.indent = "  "}); !r) return std::unexpected(r.error());
  out += '\n';
  return out;
}

tlerror::Result<void> ParseEditedJSON(std::string_view data, pb::Message* msg) {
  std::string text = stripCommentHeader(data);
  pb::util::JsonParseOptions opts;
  // An unknown name is reported as an error, so a mistyped field is not silently lost.
  opts.ignore_unknown_fields = false;
  auto status = pb::util::JsonStringToMessage(text, msg, opts);
  if (!status.ok()) {
    return std::unexpected(tlerror::Error(std::string(status.message())).Wrap("JSON syntax error"));
  }
  return {};
}

// Puts "// " before each line and ends with a blank line. "a\n\nb" becomes "// a\n//\n// b\n\n",
// which stripCommentHeader skips again. An empty header adds nothing, not even the blank line.
std::string FormatCommentHeader(std::string_view header) {
  if (header.empty()) return "";
  std::string out;
  std::size_t start = 0;
  while (true) {
    std::size_t nl = header.find('\n', start);
    std::string_view line =
        header.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    // An empty line gets a bare "//" so that no trailing blank is written.
    out += line.empty() ? "//\n" : fmt::format("// {}\n", line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  out += "\n";
  return out;
}

// Drops leading lines that are blank or start with "//" and returns the rest untouched. Comments
// after the first line of content are not removed.
std::string stripCommentHeader(std::string_view data) {
  std::size_t start = 0;
  // start equals the size after a final newline; substr still accepts that and gives an empty
  // line, and the missing newline then ends the loop.
  while (start <= data.size()) {
    std::size_t nl = data.find('\n', start);
    std::string_view line =
        data.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    std::size_t b = 0, e = line.size();
    while (b < e && std::isspace(static_cast<unsigned char>(line[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(line[e - 1]))) --e;
    std::string_view trimmed = line.substr(b, e - b);
    // Cuts at start and not at the trimmed text, so the first content line keeps its indentation.
    if (!trimmed.empty() && !trimmed.starts_with("//")) return std::string(data.substr(start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  // Text with nothing but blanks and comments comes back unchanged.
  return std::string(data);
}

// Belongs between ParseEditedJSON and ComputeUpdateMask. Without it the fields hidden from the
// user would be missing in edited and would enter the mask as deletions.
void MergeNonEditableFields(const pb::Message& original, pb::Message* edited, bool allowImmutable) {
  mergeFields(original, edited, allowImmutable);
}

std::vector<std::string> ComputeUpdateMask(const pb::Message& original, const pb::Message& edited) {
  std::vector<std::string> paths;
  compareMessages(original, edited, "", paths);
  // Sorting makes the mask independent of the order in which the schema declares its fields. An
  // empty result means that no difference was found.
  std::sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace edit
