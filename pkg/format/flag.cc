/*
 * Flattens a message into command-line flags. PrintFlagProto walks the fields in declaration
 * order, drops those that the shared field rules exclude, and passes the others to Line, which
 * quotes the value with ShellEscape. A nested message without a compact form recurses, and its own
 * flag name becomes the prefix of the names below it. Output is appended to the caller's string,
 * so text already there stays in front.
 */
#include "pkg/format/flag.h"

#include <fmt/format.h>

#include "pkg/format/fields.h"
#include "pkg/format/formatters.h"

namespace format {

namespace pb = google::protobuf;
using FD = pb::FieldDescriptor;

// Underscores are replaced in field_name alone. The prefix is copied as it is, so it must already
// be in flag form, as the names passed down by the recursion are.
std::string FieldNameToFlagName(std::string_view field_name, std::string_view prefix) {
  std::string name(field_name);
  for (char& c : name) {
    if (c == '_') c = '-';
  }
  if (prefix.empty()) return name;
  return std::string(prefix) + "-" + name;
}

namespace {

// Bytes of a multi-byte UTF-8 character match no range here, so a word with an accented letter
// gets quoted.
bool IsSafeChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("_@%+=:,./-").find(c) != std::string_view::npos;
}

void Line(std::string& out, std::string_view name, std::string_view value) {
  out += fmt::format("--{}={} \\\n", name, ShellEscape(value));
}

}  // namespace

std::string ShellEscape(std::string_view s) {
  if (s.empty()) return "\"\"";
  bool safe = true;
  for (char c : s) {
    if (!IsSafeChar(c)) {
      safe = false;
      break;
    }
  }
  if (safe) return std::string(s);
  // Inside single quotes nothing is special to the shell, not even $, ` or !.
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      // A single-quoted string has no escape for its own quote, so this closes it, adds an escaped
      // quote and reopens it: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += "'";
  return out;
}

void PrintFlagProto(std::string& out, const pb::Message& msg, std::string_view prefix) {
  const pb::Descriptor* d = msg.GetDescriptor();
  const pb::Reflection* r = msg.GetReflection();
  for (int i = 0; i < d->field_count(); ++i) {
    const FD& f = *d->field(i);
    if (IsMasked(f)) continue;
    // An unset presence-tracking field is dropped here, before show_if_zero can keep it in the
    // next check.
    if (!IsSetOrImplicit(msg, f)) continue;
    if (ShouldSkipField(msg, f)) continue;
    if (IsFieldExcludedForFlags(f)) continue;
    const std::string name = FieldNameToFlagName(f.name(), prefix);
    // Maps also count as repeated message fields, so this test must come first or the branch below
    // would drop them.
    if (f.is_map()) {
      auto entries = MapEntries(msg, f);
      if (entries.empty()) continue;
      std::string joined;
      for (const auto& [k, v] : entries) {
        if (!joined.empty()) joined += ",";
        joined += k + "=" + v;
      }
      Line(out, name, joined);
      continue;
    }
    if (f.is_repeated()) {
      // Lists of messages have no flag form.
      if (f.cpp_type() == FD::CPPTYPE_MESSAGE) continue;
      int n = r->FieldSize(msg, &f);
      for (int j = 0; j < n; ++j) Line(out, name, ValueDefault(msg, f, j));
      continue;
    }
    if (f.cpp_type() != FD::CPPTYPE_MESSAGE) {
      Line(out, name, ValueDefault(msg, f));
      continue;
    }
    const pb::Message& m = r->GetMessage(msg, &f);
    const pb::Descriptor* md = m.GetDescriptor();
    const pb::Reflection* mr = m.GetReflection();
    const std::string& type = md->full_name();
    if (type == "google.protobuf.Timestamp") {
      Line(out, name,
           TimestampFromParts(mr->GetInt64(m, md->FindFieldByName("seconds")),
                              mr->GetInt32(m, md->FindFieldByName("nanos"))));
    } else if (type == "google.type.Date") {
      Line(out, name,
           fmt::format("{:04d}-{:02d}-{:02d}", mr->GetInt32(m, md->FindFieldByName("year")),
                       mr->GetInt32(m, md->FindFieldByName("month")),
                       mr->GetInt32(m, md->FindFieldByName("day"))));
    } else if (type == "google.protobuf.Duration") {
      // Duration() takes the generated type, while m is known just through reflection, so the two
      // numbers are copied over.
      google::protobuf::Duration dur;
      dur.set_seconds(mr->GetInt64(m, md->FindFieldByName("seconds")));
      dur.set_nanos(mr->GetInt32(m, md->FindFieldByName("nanos")));
      Line(out, name, Duration(&dur));
    } else if (type == "gateway.Status") {
      int code = mr->GetEnumValue(m, md->FindFieldByName("code"));
      const std::string& message = mr->GetStringReference(m, md->FindFieldByName("message"), nullptr);
      // A status without a message shrinks to its code name. With a message and a nonzero code it
      // expands into prefixed flags, and with code 0 it gets no line.
      if (message.empty()) {
        Line(out, name, CodeName(code));
      } else if (code != 0) {
        PrintFlagProto(out, m, name);
      }
    } else {
      PrintFlagProto(out, m, name);
    }
  }
}

}  // namespace format
