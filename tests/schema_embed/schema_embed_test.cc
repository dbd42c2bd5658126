// Every schema file of the source tree travels inside both shipped editions as its
// serialized descriptor, byte for byte as the compiler wrote it, so every message,
// service and method of it can be found by name at run time. A file dropped from the
// build, or an object the linker left out, shows up here.
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The schema files of the source tree, as import paths.
std::set<std::string> SourceFiles() {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(SCHEMA_ROOT)) {
    if (e.is_regular_file() && e.path().extension() == ".proto") {
      out.insert(fs::relative(e.path(), SCHEMA_ROOT).generic_string());
    }
  }
  return out;
}

// The compiler writes JSON names into the descriptor set but not into the code.
void StripJsonNames(google::protobuf::DescriptorProto* m) {
  for (auto& f : *m->mutable_field()) f.clear_json_name();
  for (auto& f : *m->mutable_extension()) f.clear_json_name();
  for (auto& n : *m->mutable_nested_type()) StripJsonNames(&n);
}

// The compiled descriptors of our own files, by file name, as the code embeds them.
std::map<std::string, std::string> CompiledFiles() {
  google::protobuf::FileDescriptorSet set;
  EXPECT_TRUE(set.ParseFromString(ReadAll(TESSCTL_DESCRIPTOR_SET))) << TESSCTL_DESCRIPTOR_SET;
  std::set<std::string> ours = SourceFiles();
  std::map<std::string, std::string> out;
  for (const auto& f : set.file()) {
    if (!ours.contains(f.name())) continue;
    google::protobuf::FileDescriptorProto copy = f;
    for (auto& m : *copy.mutable_message_type()) StripJsonNames(&m);
    for (auto& x : *copy.mutable_extension()) x.clear_json_name();
    out[f.name()] = copy.SerializeAsString();
  }
  return out;
}

TEST(SchemaEmbed, EverySourceFileIsCompiled) {
  auto compiled = CompiledFiles();
  std::vector<std::string> missing;
  for (const auto& f : SourceFiles()) {
    if (!compiled.contains(f)) missing.push_back(f);
  }
  ASSERT_GT(compiled.size(), 0u);
  if (SCHEMA_LENIENT && !missing.empty()) {
    GTEST_SKIP() << missing.size() << " schema files left out of this lenient build, first " << missing.front();
  }
  EXPECT_EQ(missing, std::vector<std::string>{});
}

TEST(SchemaEmbed, BothEditionsCarryEveryDescriptorWhole) {
  auto compiled = CompiledFiles();
  ASSERT_GT(compiled.size(), 0u);
  for (const char* exe : {EDITION_STANDARD, EDITION_ADMIN}) {
    ASSERT_TRUE(fs::exists(exe)) << exe << " is not built";
    const std::string bytes = ReadAll(exe);
    std::vector<std::string> missing;
    for (const auto& [name, serialized] : compiled) {
      std::boyer_moore_horspool_searcher search(serialized.begin(), serialized.end());
      if (std::search(bytes.begin(), bytes.end(), search) == bytes.end()) missing.push_back(name);
    }
    EXPECT_EQ(missing, std::vector<std::string>{}) << exe;
  }
}

}  // namespace
