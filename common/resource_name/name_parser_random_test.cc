// Feeds the name parser a fixed, seeded stream of hostile inputs: nothing may crash,
// a success must format back to the input, and a failure must leave the record alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/resource_name/account_name.h"
#include "common/resource_name/credit_code_name.h"
#include "common/resource_name/dataset_validation_job_name.h"
#include "common/resource_name/deployment_name.h"
#include "common/resource_name/deployment_shard_name.h"
#include "common/resource_name/inference_log_name.h"
#include "common/resource_name/resource_name.h"

namespace resource_name {
namespace {

class Inputs {
 public:
  explicit Inputs(std::uint32_t seed) : rng_(seed) {}

  // Half the inputs follow the shape of `words`, so the later checks get exercised.
  std::string Next(const std::vector<std::string>& words) {
    std::string name;
    bool shaped = Below(2) == 0;
    std::size_t tokens = shaped ? 2 * words.size() : Below(9);
    for (std::size_t i = 0; i < tokens; ++i) {
      if (i > 0) name += '/';
      if (shaped && i % 2 == 0 && Below(8) != 0) {
        name += words[i / 2];
      } else if (shaped && i % 2 == 1 && Below(4) != 0) {
        name += Id();
      } else {
        name += Token(i % 2 == 0);
      }
    }
    if (Below(8) == 0) name.insert(Below(name.size() + 1), 1, static_cast<char>(Below(256)));
    return name;
  }

 private:
  // Raw generator output keeps the stream the same on every standard library.
  std::size_t Below(std::size_t n) { return n == 0 ? 0 : rng_() % n; }

  // Usually valid; sometimes too long or with a hyphen at an end.
  std::string Id() {
    std::string id;
    std::size_t len = 1 + Below(Below(10) == 0 ? 70 : 12);
    const char kChars[] = "abcz09-";
    for (std::size_t i = 0; i < len; ++i) id += kChars[Below(sizeof(kChars) - 1)];
    return id;
  }

  std::string Token(bool collection_slot) {
    static const std::vector<std::string> kWords = {"accounts",
                                                    "deployments",
                                                    "shards",
                                                    "creditCodes",
                                                    "DatasetValidationJobs",
                                                    "inference-logs",
                                                    "Accounts",
                                                    "deployment",
                                                    "",
                                                    "-"};
    switch (Below(6)) {
      case 0:
      case 1:
        if (collection_slot) return kWords[Below(kWords.size())];
        [[fallthrough]];
      case 2:
        return Id();
      case 3:
        return kWords[Below(kWords.size())];
      default: {  // anything at all, quotes, NULs and slashes included
        std::string junk;
        std::size_t len = Below(10);
        for (std::size_t i = 0; i < len; ++i) junk += static_cast<char>(Below(256));
        return junk;
      }
    }
  }

  std::mt19937 rng_;
};

template <typename T>
void Check(Inputs& inputs, int* parsed) {
  T t;
  const std::string input = inputs.Next(t.CollectionIds());
  std::vector<std::string> sentinel(t.CollectionIds().size(), "keep");
  ASSERT_TRUE(t.ParseFrom(FormatName(t.CollectionIds(), sentinel)).has_value());
  const T before = t;
  auto r = t.ParseFrom(input);
  if (r) {
    ++*parsed;
    ASSERT_EQ(t.String(), input);
    auto ids = ParseName(input, t.CollectionIds());
    ASSERT_TRUE(ids.has_value());
    for (const auto& id : *ids) ASSERT_TRUE(ValidateIdLegacy(id).has_value()) << id;
  } else {
    ASSERT_TRUE(t == before) << input;
    const std::string text = r.error().text();
    ASSERT_TRUE(text.starts_with("name must be in the format: \"") || text.starts_with("name \"") ||
                text == "wildcard \"-\" is not allowed" || text.starts_with("invalid id \""))
        << text;
    if (text.starts_with("name \"")) {
      // The echoed name is quoted: no raw control byte reaches the terminal.
      for (char c : text) ASSERT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f) << text;
    }
  }
}

TEST(NameParserRandomTest, NoInputBreaksTheParser) {
  Inputs inputs(20240611);
  int parsed = 0;
  for (int i = 0; i < 100000; ++i) {
    switch (i % 6) {
      case 0:
        Check<AccountName>(inputs, &parsed);
        break;
      case 1:
        Check<DeploymentName>(inputs, &parsed);
        break;
      case 2:
        Check<DeploymentShardName>(inputs, &parsed);
        break;
      case 3:
        Check<CreditCodeName>(inputs, &parsed);
        break;
      case 4:
        Check<DatasetValidationJobName>(inputs, &parsed);
        break;
      case 5:
        Check<InferenceLogName>(inputs, &parsed);
        break;
    }
    if (HasFatalFailure()) return;
  }
  // The stream is meant to reach the success path too, not only the early exits.
  EXPECT_GT(parsed, 5000);
}

}  // namespace
}  // namespace resource_name
