/*
 * Walks a message by reflection in declaration order and appends tab-indented lines of label and
 * value. PrintTextProto settles for each field whether it is hidden, replaced by an expanded
 * message, given to a custom printer or printed by type. PrintRepeated takes the lists and
 * PrintMessageField the maps and single messages; both call back into PrintTextProto with a deeper
 * level and the same inline settings.
 */
#include "pkg/format/text.h"

#include <fmt/format.h>

#include <algorithm>

#include "pkg/format/custom_printers.h"
#include "pkg/format/fields.h"
#include "pkg/format/formatters.h"

namespace format {

namespace pb = google::protobuf;
using FD = pb::FieldDescriptor;

namespace {

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

void PrintRepeated(std::string& out, const pb::Message& msg, const FD& f, const std::string& label, int level,
                   const TextInline* in) {
  const pb::Reflection* r = msg.GetReflection();
  const std::string t(level, '\t');
  const std::string t1(level + 1, '\t');
  int n = r->FieldSize(msg, &f);
  out += t + label + ": ";
  // An empty list that gets this far still prints a line, whereas an empty map prints nothing.
  if (n == 0) {
    out += "[]\n";
    return;
  }
  if (f.cpp_type() == FD::CPPTYPE_MESSAGE) {
    // The first element's brace is written together with the bracket, so the loop opens a brace
    // only from the second element on. Two elements give "[{", fields, "}, ", a new line with "{",
    // fields and "}]"; the fields sit one tab deeper than the braces.
    out += "\n" + t1 + "[{\n";
    for (int i = 0; i < n; ++i) {
      if (i > 0) out += "\n" + t1 + "{\n";
      PrintTextProto(out, r->GetRepeatedMessage(msg, &f, i), level + 2, in);
      out += t1 + "}";
      if (i + 1 < n) out += ", ";
    }
    out += "]\n";
    return;
  }
  out += "[";
  for (int i = 0; i < n; ++i) {
    if (i) out += ", ";
    out += ValueDefault(msg, f, i);
  }
  out += "]\n";
}

void PrintMessageField(std::string& out, const pb::Message& msg, const FD& f, const std::string& label,
                       int level, const TextInline* in) {
  const pb::Reflection* r = msg.GetReflection();
  const std::string t(level, '\t');
  // Has to come before GetMessage, which is only valid for singular fields; a map is a repeated
  // message to reflection.
  if (f.is_map()) {
    auto entries = MapEntries(msg, f);
    if (entries.empty()) return;
    out += t + label + ":\n";
    const std::string t1(level + 1, '\t');
    for (const auto& [k, v] : entries) out += t1 + k + "=" + v + "\n";
    return;
  }
  const pb::Message& m = r->GetMessage(msg, &f);
  const pb::Descriptor* d = m.GetDescriptor();
  const pb::Reflection* mr = m.GetReflection();
  // Special types are recognized by full name and read through reflection, without a cast, so
  // dynamic messages work like compiled ones.
  const std::string& type = d->full_name();
  if (type == "google.protobuf.Timestamp") {
    out += fmt::format("{}{}: {}\n", t, label,
                       TimestampFromParts(mr->GetInt64(m, d->FindFieldByName("seconds")),
                                          mr->GetInt32(m, d->FindFieldByName("nanos"))));
    return;
  }
  if (type == "google.type.Date") {
    // Zero padding turns year 2024, month 2, day 29 into 2024-02-29.
    out +=
        fmt::format("{}{}: {:04d}-{:02d}-{:02d}\n", t, label, mr->GetInt32(m, d->FindFieldByName("year")),
                    mr->GetInt32(m, d->FindFieldByName("month")), mr->GetInt32(m, d->FindFieldByName("day")));
    return;
  }
  if (type == "google.protobuf.Duration") {
    google::protobuf::Duration dur;
    dur.set_seconds(mr->GetInt64(m, d->FindFieldByName("seconds")));
    dur.set_nanos(mr->GetInt32(m, d->FindFieldByName("nanos")));
    out += fmt::format("{}{}: {}\n", t, label, Duration(&dur));
    return;
  }
  if (type == "gateway.Status") {
    int code = mr->GetEnumValue(m, d->FindFieldByName("code"));
    const std::string& message = mr->GetStringReference(m, d->FindFieldByName("message"), nullptr);
    // Without a message one line with the code name is enough, under the fixed label Status. With
    // a message, a nonzero code prints as a nested block and code 0 prints nothing.
    if (message.empty()) {
      out += fmt::format("{}Status: {}\n", t, CodeName(code));
    } else if (code != 0) {
      out += t + label + ":\n";
      PrintTextProto(out, m, level + 1, in);
    }
    return;
  }
  out += t + label + ":\n";
  PrintTextProto(out, m, level + 1, in);
}

}  // namespace

void PrintTextProto(std::string& out, const pb::Message& msg, int level, const TextInline* in) {
  const pb::Descriptor* d = msg.GetDescriptor();
  const pb::Reflection* r = msg.GetReflection();
  const std::string t(level, '\t');
  for (int i = 0; i < d->field_count(); ++i) {
    const FD& f = *d->field(i);
    // Comes first so that neither an expansion nor a custom printer can bring out a masked field;
    // nested messages pass the same check on recursion.
    if (IsMasked(f)) continue;
    if (in && Contains(in->suppressed_fields, f.name())) continue;
    const std::string label = PrettyFieldName(f.name());
    // Stands before the test for set fields, so the label appears even if the field is unset or
    // expanded is null. The expanded message is printed with nullptr: a field of the same name
    // inside it must not expand again, which could recurse without end.
    if (in && f.name() == in->field_name) {
      out += t + label + ":\n";
      if (in->expanded) PrintTextProto(out, *in->expanded, level + 1, nullptr);
      continue;
    }
    // A custom printer receives the whole message and also runs for unset fields; returning an
    // empty string is how it leaves the line out.
    if (const CustomPrinter* p = FindCustomPrinter(f.name())) {
      std::string s = (*p)(msg, f);
      if (!s.empty()) out += fmt::format("{}{}: {}\n", t, label, s);
      continue;
    }
    if (!IsSetOrImplicit(msg, f)) continue;
    if (ShouldSkipField(msg, f)) continue;
    // Maps count as repeated too, but go on to the switch, where their message type leads to
    // PrintMessageField.
    if (f.is_repeated() && !f.is_map()) {
      PrintRepeated(out, msg, f, label, level, in);
      continue;
    }
    switch (f.cpp_type()) {
      case FD::CPPTYPE_DOUBLE:
        out += fmt::format("{}{}: {}\n", t, label, FloatFixed2(r->GetDouble(msg, &f)));
        break;
      case FD::CPPTYPE_FLOAT:
        out += fmt::format("{}{}: {}\n", t, label, FloatFixed2(r->GetFloat(msg, &f)));
        break;
      case FD::CPPTYPE_MESSAGE:
        PrintMessageField(out, msg, f, label, level, in);
        break;
      default:
        // Enums by name, the other scalars in their default form.
        out += fmt::format("{}{}: {}\n", t, label, ValueDefault(msg, f));
        break;
    }
  }
}

}  // namespace format
