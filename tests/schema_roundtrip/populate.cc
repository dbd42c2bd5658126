/*
 * Walks a protobuf message by reflection to write its fields, and walks it again to list those
 * still empty. Populate hands the message to a Filler, which descends depth first and draws
 * numbers from the caller's counter, so values go on differing across nested messages and
 * successive calls. Well-known types branch off before the general walk because their fields have
 * rules of their own. UnpopulatedFields shares only the path style with the Filler and relies on
 * none of its records, so it can serve as a check on it.
 */
#include "tests/schema_roundtrip/populate.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>

namespace schema_roundtrip {
namespace {

namespace pb = google::protobuf;
using FD = pb::FieldDescriptor;

// Lower-case letters only: a field-mask path with a digit after an underscore
// has no JSON form that reads back the same.
std::string Letters(int n) {
  std::string out;
  // Base 26 with the lowest digit first: 0 gives "a", 26 gives "ab" and 27 gives "bb". The loop
  // runs at least once so that 0 is not empty. n must not be negative.
  do {
    out += static_cast<char>('a' + n % 26);
    n /= 26;
  } while (n > 0);
  return out;
}

// The member of a oneof that gets the value: a message member carries more
// fields than a scalar one.
const FD* ChosenMember(const pb::OneofDescriptor& oneof) {
  // The first message member in declaration order wins. Fill asks again for each member, so the
  // answer must not vary: setting a second member would clear the first.
  for (int i = 0; i < oneof.field_count(); ++i) {
    if (oneof.field(i)->message_type() != nullptr) return oneof.field(i);
  }
  return oneof.field(0);
}

class Filler {
 public:
  Filler(int* next, PopulateResult* out) : next_(next), out_(out) {}

  void Fill(pb::Message* m, const std::string& path) {
    const pb::Descriptor* d = m->GetDescriptor();
    // Must come before the general walk, which would fill these types with values their JSON forms
    // reject.
    if (FillWellKnown(m)) return;
    // Holds the types from the root down to m. A type is popped when its message is done, so it
    // may appear again in a sibling field and is held back only inside itself.
    stack_.push_back(d);
    for (int i = 0; i < d->field_count(); ++i) {
      const FD* f = d->field(i);
      // Leaves out the synthetic oneof behind a proto3 optional field, which is then filled like
      // an ordinary field.
      const pb::OneofDescriptor* oneof = f->real_containing_oneof();
      if (oneof != nullptr && ChosenMember(*oneof) != f) continue;
      const std::string here = path + "." + f->name();
      if (f->message_type() != nullptr && !f->is_map() &&
          std::find(stack_.begin(), stack_.end(), f->message_type()) != stack_.end()) {
        out_->skipped.push_back(here);
        continue;
      }
      const int count = f->is_repeated() ? 2 : 1;
      for (int k = 0; k < count; ++k) Set(m, f, here);
    }
    stack_.pop_back();
  }

 private:
  // The counter should start at 1 or more: 0 would write a zero, which counts as unset in a field
  // without presence.
  int Next() { return (*next_)++; }

  // Sets a singular field, or adds one item to a list or map.
  void Set(pb::Message* m, const FD* f, const std::string& path) {
    const pb::Reflection* r = m->GetReflection();
    const bool rep = f->is_repeated();
    if (f->cpp_type() == FD::CPPTYPE_MESSAGE) {
      pb::Message* sub = rep ? r->AddMessage(m, f) : r->MutableMessage(m, f);
      // Reflection shows a map as a list of entry messages. Key and value each draw their own
      // number and share the map's path.
      if (f->is_map()) {
        // Entries are filled directly: their key and value are one item.
        const pb::Descriptor* entry = sub->GetDescriptor();
        Set(sub, entry->map_key(), path);
        Set(sub, entry->map_value(), path);
      } else {
        Fill(sub, path);
      }
      return;
    }
    // Messages have returned by now, so only leaves are counted.
    ++out_->values;
    const int n = Next();
    switch (f->cpp_type()) {
      case FD::CPPTYPE_INT32:
        rep ? r->AddInt32(m, f, n) : r->SetInt32(m, f, n);
        break;
      case FD::CPPTYPE_INT64: {
        // Past 32 bits, where the JSON form turns into text.
        const int64_t v = 10'000'000'000LL + n;
        rep ? r->AddInt64(m, f, v) : r->SetInt64(m, f, v);
        break;
      }
      case FD::CPPTYPE_UINT32:
        rep ? r->AddUInt32(m, f, static_cast<uint32_t>(n)) : r->SetUInt32(m, f, static_cast<uint32_t>(n));
        break;
      case FD::CPPTYPE_UINT64: {
        const uint64_t v = 20'000'000'000ULL + static_cast<uint64_t>(n);
        rep ? r->AddUInt64(m, f, v) : r->SetUInt64(m, f, v);
        break;
      }
      case FD::CPPTYPE_FLOAT: {
        // The half is exact in a float while n is below 2^23, and it shows up any conversion to an
        // integer.
        const float v = static_cast<float>(n) + 0.5f;
        rep ? r->AddFloat(m, f, v) : r->SetFloat(m, f, v);
        break;
      }
      case FD::CPPTYPE_DOUBLE: {
        const double v = n + 0.25;
        rep ? r->AddDouble(m, f, v) : r->SetDouble(m, f, v);
        break;
      }
      case FD::CPPTYPE_BOOL:
        // false would look unset, so bools are all true and do not differ from one another.
        rep ? r->AddBool(m, f, true) : r->SetBool(m, f, true);
        break;
      case FD::CPPTYPE_ENUM: {
        const pb::EnumDescriptor* e = f->enum_type();
        // A declared value other than the zero one, else an undeclared number.
        const int v = e->value_count() > 1 ? e->value(1 + n % (e->value_count() - 1))->number() : n;
        rep ? r->AddEnumValue(m, f, v) : r->SetEnumValue(m, f, v);
        break;
      }
      case FD::CPPTYPE_STRING: {
        // The length is given because the leading zero byte would otherwise end the literal, and
        // 0xff is never valid UTF-8, so bytes handled as text would show. A string takes the last
        // path segment: "Deployment.display_name" with n = 3 gives "display_name-3".
        std::string v = f->type() == FD::TYPE_BYTES ? std::string("\0\xff", 2) + std::to_string(n)
                                                    : path.substr(path.rfind('.') + 1) + "-" + std::to_string(n);
        rep ? r->AddString(m, f, std::move(v)) : r->SetString(m, f, std::move(v));
        break;
      }
      // Handled before the switch; listed so that every type has a case.
      case FD::CPPTYPE_MESSAGE:
        break;
    }
  }

  // Returns false, leaving m untouched and no number drawn, when the type is not one of those
  // listed.
  bool FillWellKnown(pb::Message* m) {
    const pb::Descriptor* d = m->GetDescriptor();
    const pb::Reflection* r = m->GetReflection();
    const std::string& type = d->full_name();
    auto field = [&](const char* name) { return d->FindFieldByName(name); };
    if (type == "google.protobuf.Timestamp") {
      const int n = Next();
      r->SetInt64(m, field("seconds"), 1'700'000'000LL + n);
      // Stays below the limit of one second while n is under 1,000,000.
      r->SetInt32(m, field("nanos"), n * 1000);
      out_->values += 2;
    } else if (type == "google.protobuf.Duration") {
      const int n = Next();
      // A Duration needs seconds and nanos of the same sign, which one shared number gives.
      r->SetInt64(m, field("seconds"), n);
      r->SetInt32(m, field("nanos"), n);
      out_->values += 2;
    } else if (type == "google.protobuf.FieldMask") {
      for (int k = 0; k < 2; ++k) r->AddString(m, field("paths"), "field_" + Letters(Next()));
      out_->values += 2;
    } else if (type == "google.protobuf.Value") {
      r->SetString(m, field("string_value"), "value-" + std::to_string(Next()));
      ++out_->values;
    } else if (type == "google.protobuf.ListValue") {
      // The nested call counts the values, so nothing is added here.
      for (int k = 0; k < 2; ++k) FillWellKnown(r->AddMessage(m, field("values")));
    } else if (type == "google.protobuf.Struct") {
      for (int k = 0; k < 2; ++k) {
        pb::Message* entry = r->AddMessage(m, field("fields"));
        const pb::Descriptor* e = entry->GetDescriptor();
        // The keys must differ, or the two entries would merge into one when the map is read back.
        entry->GetReflection()->SetString(entry, e->map_key(), "key-" + std::to_string(Next()));
        FillWellKnown(entry->GetReflection()->MutableMessage(entry, e->map_value()));
      }
    } else {
      return false;
    }
    return true;
  }

  int* next_;
  PopulateResult* out_;
  std::vector<const pb::Descriptor*> stack_;
};

void CollectUnpopulated(const pb::Message& m, const std::string& path, std::vector<std::string>* out) {
  const pb::Descriptor* d = m.GetDescriptor();
  const pb::Reflection* r = m.GetReflection();
  for (int i = 0; i < d->field_count(); ++i) {
    const FD* f = d->field(i);
    const pb::OneofDescriptor* oneof = f->real_containing_oneof();
    // With one member set, the others are passed over. With none set, each member is reported.
    if (oneof != nullptr && r->GetOneofFieldDescriptor(m, oneof) != nullptr &&
        r->GetOneofFieldDescriptor(m, oneof) != f) {
      continue;
    }
    const std::string here = path + "." + f->name();
    if (f->is_repeated()) {
      const int size = r->FieldSize(m, f);
      if (size == 0) out->push_back(here);
      if (f->cpp_type() == FD::CPPTYPE_MESSAGE) {
        for (int k = 0; k < size; ++k) {
          // Items carry their index, as in "Outer.items[1].name", so a gap in one item can be told
          // from a gap in another.
          CollectUnpopulated(r->GetRepeatedMessage(m, f, k), here + "[" + std::to_string(k) + "]", out);
        }
      }
    } else if (!r->HasField(m, f)) {
      out->push_back(here);
    } else if (f->cpp_type() == FD::CPPTYPE_MESSAGE) {
      CollectUnpopulated(r->GetMessage(m, f), here, out);
    }
  }
}

}  // namespace

PopulateResult Populate(google::protobuf::Message* message, int* next) {
  PopulateResult out;
  // The Filler writes straight into out, and paths start with the short message name, without its
  // package.
  Filler(next, &out).Fill(message, message->GetDescriptor()->name());
  return out;
}

std::vector<std::string> UnpopulatedFields(const google::protobuf::Message& message) {
  std::vector<std::string> out;
  CollectUnpopulated(message, message.GetDescriptor()->name(), &out);
  return out;
}

}  // namespace schema_roundtrip
