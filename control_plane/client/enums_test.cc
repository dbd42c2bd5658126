/*
 * Checks the enum lookups against enums compiled into the test and against schema enums found by
 * name at run time. The former mostly go through the template forms, which take the descriptor
 * from the C++ type; the latter go through FindEnum and so need no generated header. The schema
 * test skips itself when the enums it probes are absent.
 */
#include "control_plane/client/enums.h"

#include <gtest/gtest.h>

#include "gateway/status.pb.h"
#include "gateway/test_resource.pb.h"

namespace client {
namespace {

// Returns a usable reference in every case, so callers need no null check: a missing name records
// a failure and OuterEnum's descriptor stands in, which lets the remaining checks run.
const google::protobuf::EnumDescriptor& MustFind(const char* name) {
  const auto* e = FindEnum(name);
  if (!e) {
    ADD_FAILURE() << "no enum " << name;
    return *gateway::OuterEnum_descriptor();
  }
  return *e;
}

TEST(Enums, FixtureValuesInTwoScopes) {
  // Both enums declare ONE; each lookup stays in its own enum.
  EXPECT_EQ(EnumNumber<gateway::TestResource::InnerEnum>("ONE"), gateway::TestResource::ONE);
  EXPECT_EQ(EnumNumber<gateway::OuterEnum>("ONE"), gateway::ONE);
  EXPECT_EQ(EnumNumber<gateway::OuterEnum>("INNER_ENUM_UNSPECIFIED"), std::nullopt);
  EXPECT_EQ(EnumTableText<gateway::TestResource::InnerEnum>(), "map[0:INNER_ENUM_UNSPECIFIED 1:ONE]");
  EXPECT_EQ(EnumTableText<gateway::OuterEnum>(), "map[0:OUTER_ENUM_UNSPECIFIED 1:ONE]");
}

TEST(Enums, UndeclaredNumberTextIsDecimalTableEntryIsEmpty) {
  gateway::TestResource r;
  // Reflection takes a plain int, so the message can hold 2, a number the enum does not declare,
  // which the generated constants could not express.
  r.GetReflection()->SetEnumValue(&r, r.GetDescriptor()->FindFieldByName("f18"), 2);
  EXPECT_EQ(EnumText(r.f18()), "2");
  EXPECT_EQ(EnumName(r.f18()), "");
  EXPECT_EQ(EnumText(gateway::TestResource::ONE), "ONE");
  EXPECT_EQ(EnumText(*gateway::OuterEnum_descriptor(), 99), "99");
  EXPECT_EQ(EnumText(*gateway::OuterEnum_descriptor(), -1), "-1");
}

TEST(Enums, TableTextIsInNumberOrderNotDeclarationOrder) {
  // Code declares UNAUTHENTICATED (16) right after PERMISSION_DENIED (7).
  EXPECT_EQ(EnumTableText<gateway::Code>(),
            "map[0:OK 1:CANCELLED 2:UNKNOWN 3:INVALID_ARGUMENT 4:DEADLINE_EXCEEDED 5:NOT_FOUND "
            "6:ALREADY_EXISTS 7:PERMISSION_DENIED 8:RESOURCE_EXHAUSTED 9:FAILED_PRECONDITION 10:ABORTED "
            "11:OUT_OF_RANGE 12:UNIMPLEMENTED 13:INTERNAL 14:UNAVAILABLE 15:DATA_LOSS 16:UNAUTHENTICATED]");
}

TEST(Enums, SchemaTables) {
  // The probe must come before MustFind, which would turn an absent enum into a failure instead of
  // a skip.
  if (!FindEnum("gateway.Region") || !FindEnum("gateway.DatasetValidationFormat") || !FindEnum("gateway.Model.State")) {
    GTEST_SKIP() << "serving, dataset or model schema not in this build";
  }
  const auto& region = MustFind("gateway.Region");
  EXPECT_EQ(EnumName(region, 13), "");
  EXPECT_EQ(EnumText(region, 13), "13");
  EXPECT_EQ(EnumNumber(region, "EU_LONDON_1"), 6);  // deprecated, still valid
  EXPECT_EQ(EnumName(region, 6), "EU_LONDON_1");

  const auto& precision = MustFind("gateway.Deployment.Precision");
  EXPECT_EQ(EnumNumber(precision, "FP8_MM"), 3);
  EXPECT_EQ(EnumName(precision, 3), "FP8_MM");

  const auto& accel = MustFind("gateway.AcceleratorType");
  EXPECT_EQ(EnumNumber(accel, "NVIDIA_H100_80GB"), 2);
  EXPECT_EQ(EnumNumber(accel, "nvidia_h100_80gb"), std::nullopt);

  const auto& model_state = MustFind("gateway.Model.State");
  EXPECT_EQ(EnumNumber(model_state, "READY"), 6);
  // Numbers 2 to 5 have no names in this enum; the table lookup must give an empty string for
  // them, not their decimal text.
  for (int n = 2; n <= 5; ++n) EXPECT_EQ(EnumName(model_state, n), "") << n;

  EXPECT_EQ(EnumTableText(MustFind("gateway.DatasetValidationFormat")),
            "map[0:DATASET_VALIDATION_FORMAT_UNSPECIFIED 1:DATASET_VALIDATION_FORMAT_CHAT "
            "2:DATASET_VALIDATION_FORMAT_CHAT_RELAXED 3:DATASET_VALIDATION_FORMAT_RLOR "
            "4:DATASET_VALIDATION_FORMAT_BATCH_INFERENCE_STRICT "
            "5:DATASET_VALIDATION_FORMAT_BATCH_INFERENCE_ALLOW_TRAILING_ASSISTANT "
            "6:DATASET_VALIDATION_FORMAT_BATCH_INFERENCE 7:DATASET_VALIDATION_FORMAT_DPO]");
}

}  // namespace
}  // namespace client
