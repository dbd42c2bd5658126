// Facts of the model and training schema files that the printers, the editor,
// the generic runners and the training commands rely on: declaration orders,
// explicit presence, oneofs, enum tables, retired numbers, field options,
// resource words and the request names of the service's methods.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/message.h>
#include <google/protobuf/unknown_field_set.h>
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "buf/validate/validate.pb.h"
#include "control_plane/protos/tests/schema_lookup.h"
#include "gateway/options.pb.h"
#include "google/api/field_behavior.pb.h"
#include "google/api/resource.pb.h"
#include "google/api/visibility.pb.h"

namespace {

using google::api::FieldBehavior;
using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::Reflection;
using schema_test::AllMessages;
using schema_test::Behaviors;
using schema_test::Field;
using schema_test::FieldNumbers;
using schema_test::FieldsWhere;
using schema_test::File;
using schema_test::HasExplicitPresence;
using schema_test::LowerCamel;
using schema_test::Message;
using schema_test::New;
using schema_test::Pool;
using schema_test::Restriction;

// Every schema file of models, datasets, training and evaluation.
const std::vector<std::string>& TrainingFiles() {
  // The tests that build sets or maps over the whole training schema start from this list. A file
  // that is missing here escapes them, while adding one may require new entries in the expected
  // tables for its enums, resources, oneofs, optional fields and reserved numbers.
  static const std::vector<std::string> files = {
      "gateway/aws.proto",
      "gateway/azure.proto",
      "gateway/batch_inference_job.proto",
      "gateway/checkpoint.proto",
      "gateway/dataset.proto",
      "gateway/dataset_validation_job.proto",
      "gateway/dpo.proto",
      "gateway/eagle_training_job.proto",
      "gateway/evaluation.proto",
      "gateway/evaluation_job.proto",
      "gateway/evaluator.proto",
      "gateway/hidden_states_gen.proto",
      "gateway/job_progress.proto",
      "gateway/model.proto",
      "gateway/model_version.proto",
      "gateway/prompt_tuning_job.proto",
      "gateway/reinforcement_fine_tuning_job.proto",
      "gateway/reinforcement_learning.proto",
      "gateway/rlor_trainer_job.proto",
      "gateway/supervised_fine_tuning_job.proto",
      "gateway/training.proto",
      "gateway/training_session.proto",
      "gateway/training_session_job.proto",
      "gateway/training_shape.proto",
      "gateway/training_shape_version.proto",
      "gateway/wandb.proto",
  };
  return files;
}

// Returns short names in declaration order and leaves nested messages out, so that the caller can
// compare both the content and the order of a file in one step.
std::vector<std::string> TopLevelMessageNames(const FileDescriptor& file) {
  std::vector<std::string> out;
  for (int i = 0; i < file.message_type_count(); ++i) {
    out.push_back(file.message_type(i)->name());
  }
  return out;
}

// Flattens the listed files into one sequence of messages for the schema-wide tests. A file that
// cannot be found is skipped so that no null pointer is dereferenced; the failure itself is raised
// by tests that assert on File(), such as the one for explicit presence.
std::vector<const Descriptor*> AllTrainingMessages() {
  std::vector<const Descriptor*> out;
  for (const std::string& name : TrainingFiles()) {
    const FileDescriptor* file = File(name);
    if (file == nullptr) continue;
    for (const Descriptor* d : AllMessages(*file)) out.push_back(d);
  }
  return out;
}

// Enums can be declared at file level or inside a message, and the two are reached through
// different descriptors. Both loops are needed: without the second, nested types such as
// gateway.Model.State would be missing from the value table.
std::vector<const EnumDescriptor*> AllTrainingEnums() {
  std::vector<const EnumDescriptor*> out;
  for (const std::string& name : TrainingFiles()) {
    const FileDescriptor* file = File(name);
    if (file == nullptr) continue;
    for (int i = 0; i < file->enum_type_count(); ++i) {
      out.push_back(file->enum_type(i));
    }
    for (const Descriptor* d : AllMessages(*file)) {
      for (int i = 0; i < d->enum_type_count(); ++i) {
        out.push_back(d->enum_type(i));
      }
    }
  }
  return out;
}

// Uses the same file list as the schema-wide tests below, so a file added for their sake is held
// to these ground rules as well.
TEST(TrainingSchema, EveryFileIsProto3InPackageGatewayWithoutServices) {
  schema_test::ExpectPlainGatewayFiles(TrainingFiles());
}

// Where a file's message order or size is part of the contract.
TEST(TrainingSchema, MessagesOfTheFiles) {
  // Each row is the complete top-level list of its file. Vectors are compared by length and order,
  // so appending, removing or moving a message fails, even when nothing else refers to it.
  const std::vector<std::pair<std::string, std::vector<std::string>>> orders = {
      {"gateway/model.proto",
       {"Model",
        "BaseModelDetails",
        "PEFTDetails",
        "TEFTDetails",
        "ConversationConfig",
        "CreateModelRequest",
        "GetModelRequest",
        "PrepareModelRequest",
        "GetModelUploadEndpointRequest",
        "GetModelUploadEndpointResponse",
        "GetModelDownloadEndpointRequest",
        "GetModelDownloadEndpointResponse",
        "ValidateModelUploadRequest",
        "ValidateModelUploadResponse",
        "ListModelsRequest",
        "ListModelsResponse",
        "ValidateModelConfigRequest",
        "UpdateModelRequest",
        "DeleteModelRequest",
        "AwsS3ModelSource",
        "AzureBlobModelSource",
        "ImportModelRequest"}},
      {"gateway/model_version.proto",
       {"ModelVersion", "CreateModelVersionRequest",
        "GetModelVersionCountRequest", "GetModelVersionCountResponse",
        "DeployModelVersionRequest"}},
      {"gateway/checkpoint.proto",
       {"RlorTrainerJobCheckpoint", "ListRlorTrainerJobCheckpointsRequest",
        "ListRlorTrainerJobCheckpointsResponse", "PromoteCheckpointRequest",
        "PromoteCheckpointResponse"}},
      {"gateway/batch_inference_job.proto",
       {"BatchInferenceJob", "AppendToMessages", "GetBatchInferenceJobRequest",
        "CreateBatchInferenceJobRequest", "ListBatchInferenceJobsRequest",
        "ListBatchInferenceJobsResponse", "UpdateBatchInferenceJobRequest",
        "DeleteBatchInferenceJobRequest",
        "GetBatchInferenceJobInputUploadEndpointRequest",
        "GetBatchInferenceJobInputUploadEndpointResponse",
        "ValidateBatchInferenceJobInputUploadRequest",
        "GetBatchInferenceJobOutputDownloadEndpointRequest",
        "GetBatchInferenceJobOutputDownloadEndpointResponse"}},
      {"gateway/eagle_training_job.proto",
       {"EagleTrainingJob", "GetEagleTrainingJobRequest",
        "CreateEagleTrainingJobRequest", "ListEagleTrainingJobsRequest",
        "ListEagleTrainingJobsResponse", "UpdateEagleTrainingJobRequest",
        "DeleteEagleTrainingJobRequest", "ResumeEagleTrainingJobRequest",
        "CancelEagleTrainingJobRequest"}},
      {"gateway/reinforcement_learning.proto",
       {"DpoConfig", "OrpoConfig", "ReinforcementLearningLossConfig"}},
  };
  for (const auto& [name, want] : orders) {
    const FileDescriptor* file = File(name);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(TopLevelMessageNames(*file), want) << name;
  }

  // Expected counts for one file. Map entries are kept apart from nested messages because the
  // compiler creates them for map fields, while nested messages are written by hand.
  struct Size {
    std::string file;
    int top_level;
    int nested;  // map entries not counted
    int map_entries;
    int enums;  // top-level and nested
  };
  // The figures can be checked against other tables here: model.proto has the 22 messages listed
  // above, and its 4 enums are Model.State, Model.Kind, Model.SnapshotType and
  // BaseModelDetails.CheckpointFormat. The one nested message of batch_inference_job.proto is
  // BatchInferenceJob.InferenceParameters.
  const std::vector<Size> sizes = {
      {"gateway/model.proto", 22, 0, 6, 4},
      {"gateway/batch_inference_job.proto", 13, 1, 4, 0},
      {"gateway/dataset.proto", 26, 0, 5, 3},
      {"gateway/evaluator.proto", 28, 1, 6, 3},
      {"gateway/evaluation.proto", 18, 2, 4, 1},
      {"gateway/evaluation_job.proto", 8, 0, 1, 0},
      {"gateway/training.proto", 3, 0, 0, 2},
  };
  for (const Size& want : sizes) {
    const FileDescriptor* file = File(want.file);
    ASSERT_NE(file, nullptr);
    int nested = 0;
    int entries = 0;
    // Begins with the file-level enums; the walk below adds those declared in messages, so the
    // total covers both kinds.
    int enums = file->enum_type_count();
    std::vector<const Descriptor*> todo;
    for (int i = 0; i < file->message_type_count(); ++i) {
      todo.push_back(file->message_type(i));
    }
    // Works through a stack instead of recursion. Each message is popped before its nested types
    // are pushed, and since only sums are kept, the order of the visits has no effect.
    while (!todo.empty()) {
      const Descriptor* d = todo.back();
      todo.pop_back();
      enums += d->enum_type_count();
      for (int i = 0; i < d->nested_type_count(); ++i) {
        const Descriptor* n = d->nested_type(i);
        // An entry type holds just a key and a value field, with no types of its own, so it is
        // counted without being pushed. Ordinary nested messages are pushed, which lets deeper
        // levels be counted too.
        if (n->options().map_entry()) {
          ++entries;
        } else {
          ++nested;
          todo.push_back(n);
        }
      }
    }
    EXPECT_EQ(file->message_type_count(), want.top_level) << want.file;
    EXPECT_EQ(nested, want.nested) << want.file;
    EXPECT_EQ(entries, want.map_entries) << want.file;
    EXPECT_EQ(enums, want.enums) << want.file;
  }
}

// Printers emit fields in declaration order, so a transcription sorted by
// number prints differently.
TEST(TrainingSchema, DeclarationOrdersThatDifferFromNumberOrder) {
  // Several rows are ascending and matter for their gaps instead: DpoJob goes from 11 to 13, and
  // HiddenStatesGenConfig from 5 to 7. Others place a high number early, such as 24 between 12 and
  // 13 in DatasetValidationJob. Rows must be copied from the declaration, never sorted.
  const std::vector<std::pair<std::string, std::vector<int>>> cases = {
      {"gateway.Model",
       {1,  2,  20, 3,  32, 6,  7,  4,  21, 22, 23, 16, 17, 19, 24, 25,
        26, 27, 28, 29, 31, 33, 34, 35, 36, 37, 39, 40, 41, 42, 43, 44,
        45, 46, 47, 48, 49, 50, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62}},
      {"gateway.Dataset", {1,  2,  3,  4,  6,  7,  9,  11, 15, 12, 13,
                           18, 19, 20, 16, 10, 14, 17, 21, 22, 23}},
      {"gateway.DatasetValidationJob",
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 24, 13, 14, 15, 16}},
      {"gateway.SupervisedFineTuningJob",
       {1,  2,  3,  23, 4,  48, 52, 5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
        15, 16, 17, 18, 19, 20, 21, 22, 43, 44, 24, 25, 26, 27, 28, 29, 30,
        31, 32, 33, 50, 34, 35, 36, 46, 37, 38, 39, 45, 42, 47, 49, 51}},
      {"gateway.ReinforcementFineTuningJob",
       {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 14, 35, 36, 15, 16,
        17, 18, 19, 20, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 37}},
      {"gateway.RlorTrainerJob",
       {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 27, 32, 15,
        16, 18, 19, 20, 21, 22, 23, 24, 25, 26, 28, 33, 29, 30, 31, 35}},
      {"gateway.EagleTrainingJob",
       {1,  2,  3,  5,  6,  7,  37, 8,  9,  10, 11, 12, 13, 14, 20, 21, 22,
        23, 26, 27, 28, 38, 39, 30, 31, 33, 36, 43, 34, 35, 40, 41, 42}},
      {"gateway.TrainingShape",
       {1, 2, 3, 4, 5, 6, 7, 8, 14, 16, 19, 20, 21, 9, 10, 11, 12, 13, 18}},
      {"gateway.EvaluationJob",
       {1, 2, 3, 4, 5, 6, 7, 8, 10, 9, 12, 11, 14, 15, 16, 17, 18}},
      {"gateway.RlorTrainerJobCheckpoint", {1, 2, 5, 3, 4}},
      {"gateway.TrainingSessionJob", {1, 2, 3, 8, 4, 5, 6, 7}},
      {"gateway.TrainingSession", {1, 2, 3, 8, 4, 5, 6, 7}},
      {"gateway.BatchInferenceJob",
       {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
        15, 16, 17, 18, 19, 21, 22, 23, 24, 25, 27, 28, 29, 30}},
      {"gateway.DpoJob",
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15, 16, 17, 18, 19}},
      {"gateway.ReinforcementLearningLossConfig", {1, 2, 10, 11}},
      {"gateway.HiddenStatesGenConfig", {1, 2, 3, 4, 5, 7, 8, 9, 10, 11}},
      {"gateway.TrainingShapeVersion", {1, 2, 3, 4, 5, 6, 9}},
      {"gateway.PreviewEvaluatorRequest", {1, 2, 3, 4}},
  };
  // The comparison is on whole vectors, so a field added at the end is caught as well as one that
  // moved. An unknown message stops the test before it is dereferenced.
  for (const auto& [name, want] : cases) {
    const Descriptor* d = Message(name);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(FieldNumbers(*d), want) << name;
  }

  // Names too, so that a number on the wrong field is caught.
  const std::vector<std::pair<std::string, std::vector<std::string>>> names = {
      {"gateway.RlorTrainerJobCheckpoint",
       {"name", "create_time", "update_time", "checkpoint_type", "promotable"}},
      {"gateway.EvaluationJob",
       {"name", "display_name", "create_time", "created_by", "state", "status",
        "evaluator", "input_dataset", "output_dataset", "metrics",
        "output_stats", "update_time", "skip_dataset_validation",
        "job_progress", "region", "use_temporal_workflow", "aws_s3_config"}},
      {"gateway.PreviewEvaluatorRequest",
       {"evaluator", "sample_data", "max_samples", "parent"}},
  };
  // Read together with the number rows: the third name of RlorTrainerJobCheckpoint is update_time
  // and the third number is 5. In EvaluationJob the ninth and tenth pair up as output_dataset with
  // 10 and metrics with 9, an easy pair to swap.
  for (const auto& [name, want] : names) {
    const Descriptor* d = Message(name);
    ASSERT_NE(d, nullptr);
    std::vector<std::string> got;
    for (int i = 0; i < d->field_count(); ++i)
      got.push_back(d->field(i)->name());
    EXPECT_EQ(got, want) << name;
  }
  // Spot checks for a message too long to list by name. The index counts declarations from zero,
  // so with the numbers above index 2 is number 20, index 4 is number 32, index 7 is number 4, and
  // the last one is number 62.
  const Descriptor* model = Message("gateway.Model");
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->field(2)->name(), "description");
  EXPECT_EQ(model->field(4)->name(), "created_by");
  EXPECT_EQ(model->field(7)->name(), "kind");
  EXPECT_EQ(model->field(model->field_count() - 1)->name(),
            "rl_full_parameter_tunable");
}

// Numbers that a reader counting from 1 gets wrong.
TEST(TrainingSchema, WireNumbersOffThePattern) {
  // The names are full names, message included, because short ones such as filename_to_signed_urls
  // and parent occur in several messages with different numbers: the signed URLs are number 5 in
  // the model replies and number 1 in the batch inference replies.
  const std::vector<std::pair<std::string, int>> cases = {
      {"gateway.GetModelUploadEndpointResponse.filename_to_signed_urls", 5},
      {"gateway.GetModelUploadEndpointResponse.filename_to_unsigned_uris", 6},
      {"gateway.GetModelDownloadEndpointResponse.filename_to_signed_urls", 5},
      {"gateway.GetBatchInferenceJobInputUploadEndpointResponse."
       "filename_to_signed_urls",
       1},
      {"gateway.GetBatchInferenceJobOutputDownloadEndpointResponse."
       "filename_to_signed_urls",
       1},
      {"gateway.CreateModelRequest.cluster", 5},
      {"gateway.ModelVersion.snapshot", 4},
      {"gateway.EstimateSupervisedFineTuningJobCostResponse.estimated_cost", 2},
      {"gateway.PreviewEvaluatorRequest.parent", 4},
      {"gateway.DatasetValidationJob.rewards", 24},
      {"gateway.SplitDatasetRequest.parent", 3},
      {"gateway.PreviewDatasetResponse.total_count", 3},
  };
  // The wire carries the number and not the name, so a wrong number here would still compile and
  // parse but would put the value into another field or among the unknown ones.
  for (const auto& [name, number] : cases) {
    const FieldDescriptor* f = Field(name);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->number(), number) << name;
  }
  // Gaps that are not reserved stay free.
  const Descriptor* create_model = Message("gateway.CreateModelRequest");
  // The gap lies just before cluster, which is number 5. Two checks are needed, because a missing
  // field alone would not tell a free number from a retired one.
  ASSERT_NE(create_model, nullptr);
  EXPECT_EQ(create_model->FindFieldByNumber(4), nullptr);
  EXPECT_EQ(create_model->reserved_range_count(), 0);
  const Descriptor* evaluation = Message("gateway.Evaluation");
  // The same pair of checks for number 6 of Evaluation: no field uses it, and the message reserves
  // nothing.
  ASSERT_NE(evaluation, nullptr);
  EXPECT_EQ(evaluation->FindFieldByNumber(6), nullptr);
  EXPECT_EQ(evaluation->reserved_range_count(), 0);
}

// Compares names per file rather than counts, so that a failure shows which field gained or lost
// the ability to tell an explicit zero from an absent value.
TEST(TrainingSchema, ExplicitPresencePerFile) {
  const std::map<std::string, std::set<std::string>> want = {
      {"gateway/batch_inference_job.proto",
       {"gateway.BatchInferenceJob.max_replica_count",
        "gateway.BatchInferenceJob.accelerator_count",
        "gateway.BatchInferenceJob.InferenceParameters.max_tokens",
        "gateway.BatchInferenceJob.InferenceParameters.temperature",
        "gateway.BatchInferenceJob.InferenceParameters.top_p",
        "gateway.BatchInferenceJob.InferenceParameters.n",
        "gateway.BatchInferenceJob.InferenceParameters.top_k"}},
      {"gateway/reinforcement_fine_tuning_job.proto",
       {"gateway.ReinforcementFineTuningJob.max_inference_replica_count",
        "gateway.ReinforcementFineTuningJob.InferenceParameters."
        "max_output_tokens",
        "gateway.ReinforcementFineTuningJob.InferenceParameters.temperature",
        "gateway.ReinforcementFineTuningJob.InferenceParameters.top_p",
        "gateway.ReinforcementFineTuningJob.InferenceParameters."
        "response_candidates_count",
        "gateway.ReinforcementFineTuningJob.InferenceParameters.top_k"}},
      {"gateway/reinforcement_learning.proto",
       {"gateway.DpoConfig.beta", "gateway.DpoConfig.ref_cache_concurrency",
        "gateway.DpoConfig.ref_cache_batch_size", "gateway.OrpoConfig.lambda",
        "gateway.ReinforcementLearningLossConfig.kl_beta"}},
  };
  // Walks every listed file, including those without an entry, so an optional field added to any
  // of them has to be entered above.
  for (const std::string& name : TrainingFiles()) {
    const FileDescriptor* file = File(name);
    ASSERT_NE(file, nullptr);
    std::set<std::string> got;
    for (const Descriptor* d : AllMessages(*file)) {
      for (int i = 0; i < d->field_count(); ++i) {
        // This is narrower than has_presence(): a submessage field such as inference_parameters
        // tracks presence by nature, yet it is not among the expected names.
        if (HasExplicitPresence(*d->field(i))) {
          got.insert(d->field(i)->full_name());
        }
      }
    }
    // A file without an entry is compared with an empty set, not skipped. The empty set is spelled
    // out with its type so that both arms of the conditional agree.
    auto it = want.find(name);
    EXPECT_EQ(got, it == want.end() ? std::set<std::string>{} : it->second)
        << name;
  }
  // extra_body shares the records with presence but has none itself.
  const FieldDescriptor* extra_body =
      Field("gateway.BatchInferenceJob.InferenceParameters.extra_body");
  // For this field an empty value and a missing one are the same thing, unlike its neighbours
  // temperature and top_p, so callers cannot use emptiness as a setting of its own.
  ASSERT_NE(extra_body, nullptr);
  EXPECT_FALSE(extra_body->has_presence());
}

// A parameter set to zero must reach the service as a zero, not vanish.
TEST(TrainingSchema, ExplicitZeroSurvivesTheWire) {
  // The message is created by name and handled through reflection, so the test depends on the
  // schema alone and needs no generated class for it.
  std::unique_ptr<google::protobuf::Message> job =
      New("gateway.BatchInferenceJob");
  ASSERT_NE(job, nullptr);
  const Descriptor* d = job->GetDescriptor();
  const Reflection* r = job->GetReflection();
  // The submessage is created on first access and stays owned by the job, so this raw pointer must
  // not be deleted and is valid no longer than the job.
  google::protobuf::Message* params =
      r->MutableMessage(job.get(), d->FindFieldByName("inference_parameters"));
  const Descriptor* pd = params->GetDescriptor();
  // Setting a float to 0 through reflection still records that it was set, because the field has
  // explicit presence. For an implicit field the same call would leave no trace on the wire.
  params->GetReflection()->SetFloat(params, pd->FindFieldByName("temperature"),
                                    0);
  // The second zero sits on the job itself, so that the round trip covers an integer at the top
  // level as well as a float inside a submessage.
  r->SetInt32(job.get(), d->FindFieldByName("max_replica_count"), 0);

  // The new message has the same type as the job, which is why the reflection object and field
  // descriptors taken from the job may be used on it. New() hands over ownership, hence the
  // unique_ptr.
  std::unique_ptr<google::protobuf::Message> back(job->New());
  ASSERT_TRUE(back->ParseFromString(job->SerializeAsString()));
  const google::protobuf::Message& back_params =
      r->GetMessage(*back, d->FindFieldByName("inference_parameters"));
  const Reflection* pr = back_params.GetReflection();
  // The checks come in pairs: a field set to zero must be present after parsing, and a neighbour
  // that was never set must be absent. Only both together show that the wire keeps the difference.
  EXPECT_TRUE(pr->HasField(back_params, pd->FindFieldByName("temperature")));
  EXPECT_FALSE(pr->HasField(back_params, pd->FindFieldByName("max_tokens")));
  EXPECT_TRUE(r->HasField(*back, d->FindFieldByName("max_replica_count")));
  EXPECT_FALSE(r->HasField(*back, d->FindFieldByName("accelerator_count")));

  // The same property seen from the bytes alone: a fresh loss config serializes to nothing, and
  // setting its one optional float to 0 must make the output non-empty.
  std::unique_ptr<google::protobuf::Message> loss =
      New("gateway.ReinforcementLearningLossConfig");
  ASSERT_NE(loss, nullptr);
  const FieldDescriptor* kl_beta =
      loss->GetDescriptor()->FindFieldByName("kl_beta");
  EXPECT_EQ(loss->SerializeAsString(), "");
  // The value equals the default on purpose, so any bytes in the next check can come only from
  // presence and not from the value.
  loss->GetReflection()->SetFloat(loss.get(), kl_beta, 0);
  EXPECT_NE(loss->SerializeAsString(), "");
}

TEST(TrainingSchema, RealOneofs) {
  // Filled from the schema and then compared as a whole, so that a oneof added anywhere in the
  // listed files fails, not just a change to the known ones.
  std::map<std::string, std::vector<std::string>> got;
  for (const Descriptor* d : AllTrainingMessages()) {
    // Real oneofs come first in the descriptor, so stopping at the real count leaves out the
    // synthetic ones that stand behind optional fields. Going up to oneof_decl_count() would add
    // entries for temperature, top_p and the like.
    for (int i = 0; i < d->real_oneof_decl_count(); ++i) {
      const auto* oneof = d->oneof_decl(i);
      // The lookup creates the entry, so the list starts out empty and the members are appended to
      // the map's own vector in declaration order.
      std::vector<std::string>& members = got[oneof->full_name()];
      for (int j = 0; j < oneof->field_count(); ++j) {
        members.push_back(oneof->field(j)->name());
      }
    }
  }
  // Keys are full names, with the message in front of the oneof. The seven sources of a dataset
  // are also the list a reader has to handle when it switches over data_source.
  const std::map<std::string, std::vector<std::string>> want = {
      {"gateway.BatchInferenceJob.format", {"append_to_messages"}},
      {"gateway.Dataset.data_source",
       {"user_uploaded", "evaluation_result", "tessaline_traced",
        "draft_model_states", "transformed", "splitted", "eval_protocol"}},
  };
  EXPECT_EQ(got, want);

  // Plain fields that look like alternatives.
  for (const char* name : {"gateway.ImportModelRequest.aws_s3_source",
                           "gateway.ImportModelRequest.azure_blob_source",
                           "gateway.Assertion.llm_assertion",
                           "gateway.Assertion.code_assertion"}) {
    const FieldDescriptor* f = Field(name);
    ASSERT_NE(f, nullptr);
    // Null means that the field is in no oneof, not even the synthetic one of an optional scalar.
    // Nothing in the schema therefore stops a message from carrying both sources or both assertion
    // kinds, and a reader must not assume that setting one clears the other.
    EXPECT_EQ(f->containing_oneof(), nullptr) << name;
  }
}

// Steps through two choices in turn: the first shows that an empty member counts, the second that
// choosing another member drops the first.
TEST(TrainingSchema, DataSourceChoiceKeepsOneMember) {
  std::unique_ptr<google::protobuf::Message> dataset = New("gateway.Dataset");
  ASSERT_NE(dataset, nullptr);
  const Descriptor* d = dataset->GetDescriptor();
  const Reflection* r = dataset->GetReflection();
  // Access alone selects the member, although nothing inside it is filled in. On the wire it is a
  // tag with length zero, which is enough for the next check.
  r->MutableMessage(dataset.get(), d->FindFieldByName("user_uploaded"));
  EXPECT_NE(dataset->SerializeAsString(), "") << "an empty member travels";
  // Choosing a second member clears the first and whatever it held, so code that edits a dataset
  // must read the old source before it touches a new one.
  r->MutableMessage(dataset.get(), d->FindFieldByName("transformed"));
  EXPECT_FALSE(r->HasField(*dataset, d->FindFieldByName("user_uploaded")));
  // The reflection call returns null when no member is chosen, so the result is asserted before
  // its name is read.
  const FieldDescriptor* set =
      r->GetOneofFieldDescriptor(*dataset, d->FindOneofByName("data_source"));
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->name(), "transformed");
}

// The start-up tables of the enums hold exactly these values.
TEST(TrainingSchema, EnumValuesInDeclarationOrder) {
  using Values = std::vector<std::pair<std::string, int>>;
  // The table has to name every enum of the listed files, nested ones under their message. Two of
  // them lack an unspecified value: an unset Dataset.AccessPolicy reads as PRIVATE and an unset
  // Model.SnapshotType as FULL_SNAPSHOT. Equal words need not share a number either: DPO is 1 in
  // RlorJobType but 3 in the loss config's Method.
  const std::map<std::string, Values> want = {
      {"gateway.CheckpointType",
       {{"CHECKPOINT_TYPE_UNSPECIFIED", 0},
        {"CHECKPOINT_TYPE_INFERENCE_BASE", 1},
        {"CHECKPOINT_TYPE_INFERENCE_ARC_V2", 2},
        {"CHECKPOINT_TYPE_INFERENCE_LORA", 3},
        {"CHECKPOINT_TYPE_TRAINING", 4},
        {"CHECKPOINT_TYPE_TRAINING_LORA", 5}}},
      {"gateway.Dataset.State",
       {{"STATE_UNSPECIFIED", 0}, {"UPLOADING", 1}, {"READY", 2}}},
      {"gateway.Dataset.AccessPolicy", {{"PRIVATE", 0}, {"PUBLIC", 1}}},
      {"gateway.Dataset.Format",
       {{"FORMAT_UNSPECIFIED", 0}, {"CHAT", 1}, {"COMPLETION", 2}, {"RL", 3}}},
      {"gateway.DatasetValidationFormat",
       {{"DATASET_VALIDATION_FORMAT_UNSPECIFIED", 0},
        {"DATASET_VALIDATION_FORMAT_CHAT", 1},
        {"DATASET_VALIDATION_FORMAT_CHAT_RELAXED", 2},
        {"DATASET_VALIDATION_FORMAT_RLOR", 3},
        {"DATASET_VALIDATION_FORMAT_BATCH_INFERENCE_STRICT", 4},
        {"DATASET_VALIDATION_FORMAT_BATCH_INFERENCE_ALLOW_TRAILING_ASSISTANT",
         5},
        {"DATASET_VALIDATION_FORMAT_BATCH_INFERENCE", 6},
        {"DATASET_VALIDATION_FORMAT_DPO", 7}}},
      {"gateway.DatasetValidationJobResult",
       {{"DATASET_VALIDATION_JOB_RESULT_UNSPECIFIED", 0},
        {"DATASET_VALIDATION_JOB_RESULT_SUCCESS", 1},
        {"DATASET_VALIDATION_JOB_RESULT_FAILURE", 2}}},
      {"gateway.EagleTrainingJob.TrainingStyle",
       {{"TRAINING_STYLE_UNSPECIFIED", 0}, {"EAGLE", 1}, {"EAGLE3", 2}}},
      {"gateway.Assertion.AssertionType",
       {{"ASSERTION_TYPE_UNSPECIFIED", 0},
        {"ASSERTION_TYPE_LLM", 1},
        {"ASSERTION_TYPE_CODE", 2}}},
      {"gateway.Evaluator.Source.Type",
       {{"TYPE_UNSPECIFIED", 0},
        {"TYPE_UPLOAD", 1},
        {"TYPE_GITHUB", 2},
        {"TYPE_TEMPORARY", 3}}},
      {"gateway.Criterion.Type",
       {{"TYPE_UNSPECIFIED", 0}, {"CODE_SNIPPETS", 1}}},
      {"gateway.EvaluatorState",
       {{"STATE_UNSPECIFIED", 0},
        {"ACTIVE", 1},
        {"BUILDING", 2},
        {"BUILD_FAILED", 3}}},
      {"gateway.Model.State",
       {{"STATE_UNSPECIFIED", 0}, {"UPLOADING", 1}, {"READY", 6}}},
      {"gateway.Model.Kind",
       {{"KIND_UNSPECIFIED", 0},
        {"HF_BASE_MODEL", 1},
        {"HF_PEFT_ADDON", 2},
        {"HF_TEFT_ADDON", 3},
        {"QUORVEL_BASE_MODEL", 4},
        {"QUORVEL_ADDON", 5},
        {"DRAFT_ADDON", 6},
        {"TESS_AGENT", 7},
        {"LIVE_MERGE", 8},
        {"CUSTOM_MODEL", 9},
        {"EMBEDDING_MODEL", 10},
        {"SNAPSHOT_MODEL", 11}}},
      {"gateway.Model.SnapshotType",
       {{"FULL_SNAPSHOT", 0}, {"INCREMENTAL_SNAPSHOT", 1}}},
      {"gateway.BaseModelDetails.CheckpointFormat",
       {{"CHECKPOINT_FORMAT_UNSPECIFIED", 0},
        {"NATIVE", 1},
        {"HUGGINGFACE", 2},
        {"UNINITIALIZED", 3}}},
      {"gateway.RolloutStrategy",
       {{"ROLLOUT_STRATEGY_UNSPECIFIED", 0},
        {"ROLLOUT_STRATEGY_STANDARD", 1},
        {"ROLLOUT_STRATEGY_HOT_RELOAD", 2}}},
      {"gateway.ReinforcementLearningLossConfig.Method",
       {{"METHOD_UNSPECIFIED", 0},
        {"GRPO", 1},
        {"DAPO", 2},
        {"DPO", 3},
        {"ORPO", 4},
        {"GSPO_TOKEN", 5}}},
      {"gateway.RlorJobType", {{"UNSPECIFIED", 0}, {"DPO", 1}, {"ORPO", 2}}},
      {"gateway.SupervisedFineTuningJob.WeightPrecision",
       {{"WEIGHT_PRECISION_UNSPECIFIED", 0},
        {"BFLOAT16", 1},
        {"INT8", 2},
        {"NF4", 3},
        {"FP8", 4},
        {"FP4_FP8", 5}}},
      {"gateway.WeightPrecision",
       {{"WEIGHT_PRECISION_UNSPECIFIED", 0},
        {"BFLOAT16", 1},
        {"INT8", 2},
        {"NF4", 3},
        {"FP8", 4},
        {"FP4_FP8", 5}}},
      {"gateway.Purpose", {{"PURPOSE_UNSPECIFIED", 0}, {"PURPOSE_STEWARD", 1}}},
      {"gateway.TrainingSession.State",
       {{"TRAINING_SESSION_STATE_UNSPECIFIED", 0},
        {"READY", 1},
        {"FAILED", 2}}},
      {"gateway.TrainingSession.ReferenceState",
       {{"TRAINING_SESSION_REFERENCE_STATE_UNSPECIFIED", 0},
        {"BASE", 1},
        {"ADAPTER", 2}}},
      {"gateway.TrainingShape.TrainerMode",
       {{"TRAINER_MODE_UNSPECIFIED", 0},
        {"POLICY_TRAINER", 1},
        {"FORWARD_ONLY", 2},
        {"LORA_TRAINER", 3}}},
  };
  // Has the same shape as the expected table, so one comparison finds missing enums, unexpected
  // enums, renamed values, changed numbers and a changed order.
  std::map<std::string, Values> got;
  for (const EnumDescriptor* e : AllTrainingEnums()) {
    Values& values = got[e->full_name()];
    // Walks by declaration index, not by number. That keeps gaps harmless, as in Model.State,
    // where the value after UPLOADING = 1 is READY = 6.
    for (int i = 0; i < e->value_count(); ++i) {
      values.emplace_back(e->value(i)->name(), e->value(i)->number());
    }
  }
  EXPECT_EQ(got, want);

  // The job's own precision enum is a type of its own.
  const FieldDescriptor* sft_precision =
      Field("gateway.SupervisedFineTuningJob.precision");
  const FieldDescriptor* shape_precision =
      Field("gateway.TrainingShape.base_model_weight_precision");
  ASSERT_NE(sft_precision, nullptr);
  ASSERT_NE(shape_precision, nullptr);
  // A descriptor exists once per type in its pool, so comparing pointers compares types. This is
  // needed because the two precision enums have identical names and numbers in the table above and
  // could be taken for one; in C++ their values do not convert to each other.
  EXPECT_NE(sft_precision->enum_type(), shape_precision->enum_type());
  // Numbers 2 to 5 of Model.State carry no name.
  const EnumDescriptor* model_state =
      Pool().FindEnumTypeByName("gateway.Model.State");
  ASSERT_NE(model_state, nullptr);
  // A reader that meets one of these numbers gets null from the lookup and has to fall back to the
  // bare number. The unknown-field test at the end sends a 3 through the wire for this reason.
  for (int n = 2; n <= 5; ++n) {
    EXPECT_EQ(model_state->FindValueByNumber(n), nullptr) << n;
  }
}

// Looks for the mark at each level where it can be placed, since they are independent: a
// deprecated value does not mark its enum, and a deprecated message does not mark its fields or
// its requests.
TEST(TrainingSchema, DeprecatedValuesFieldsAndMessages) {
  std::set<std::string> values;
  for (const EnumDescriptor* e : AllTrainingEnums()) {
    EXPECT_FALSE(e->options().deprecated()) << e->full_name();
    for (int i = 0; i < e->value_count(); ++i) {
      if (e->value(i)->options().deprecated()) {
        // The full name of an enum value is formed from the scope around the enum and leaves the
        // enum's own name out, which is why the expected entries read gateway.DATASET_... with no
        // type in between.
        values.insert(e->value(i)->full_name());
      }
    }
  }
  EXPECT_EQ(values,
            (std::set<std::string>{
                "gateway.DATASET_VALIDATION_FORMAT_BATCH_INFERENCE_STRICT",
                "gateway.DATASET_VALIDATION_FORMAT_BATCH_INFERENCE_ALLOW_"
                "TRAILING_ASSISTANT"}));

  std::set<std::string> messages;
  for (const Descriptor* d : AllTrainingMessages()) {
    // Evaluation is the only message that carries the option. Its request and reply messages are
    // unmarked, so a tool that hides deprecated things has to decide about those by other means.
    if (d->options().deprecated()) messages.insert(d->full_name());
  }
  EXPECT_EQ(messages, (std::set<std::string>{"gateway.Evaluation"}));

  // Keeps the full names of the fields for which the predicate holds. Deprecated fields stay
  // declared, so old messages and files that use them can still be read; deleting one would
  // require reserving its number instead.
  EXPECT_EQ(FieldsWhere(TrainingFiles(), [](const FieldDescriptor& f) {
              return f.options().deprecated();
            }),
            (std::set<std::string>{
                "gateway.Model.imported_from",
                "gateway.Model.tunable",
                "gateway.Model.rl_tunable",
                "gateway.BaseModelDetails.tunable",
                "gateway.PromoteCheckpointRequest.trainer_job_id",
                "gateway.PromoteCheckpointRequest.hot_load_deployment_id",
                "gateway.WandbConfig.run_id",
                "gateway.SupervisedFineTuningJob.is_turbo",
                "gateway.SupervisedFineTuningJob.nodes",
                "gateway.SupervisedFineTuningJob.mtp_enabled",
                "gateway.SupervisedFineTuningJob.mtp_num_draft_tokens",
                "gateway.SupervisedFineTuningJob.mtp_freeze_base_model",
                "gateway.RlorTrainerJob.reward_weights",
                "gateway.Evaluator.multi_metrics",
                "gateway.Evaluator.rollup_settings",
                "gateway.PreviewEvaluationResult.score",
            }));
}

// Unlike a check of known messages alone, this walks all training messages, so a reservation that
// appears where none is expected fails as well.
TEST(TrainingSchema, RetiredNumbersAndNames) {
  // What one message must keep reserved. Both lists are compared in order, so the numbers have to
  // be written as the schema declares them.
  struct Retired {
    std::vector<int> numbers;
    std::vector<std::string> names;
  };
  // These numbers explain holes in the declaration rows above: 20 and 26 are missing from
  // BatchInferenceJob, 12 from DpoJob, and 51 and 52 from Model. Not every hole is reserved,
  // though; Model has no number 5 and does not list it here.
  const std::map<std::string, Retired> want = {
      {"gateway.BatchInferenceJob", {{20, 26}, {}}},
      {"gateway.DpoJob", {{12}, {}}},
      {"gateway.EagleTrainingJob", {{32}, {"timeout"}}},
      {"gateway.EvaluationJob", {{13}, {}}},
      {"gateway.CreateEvaluationJobRequest", {{4}, {}}},
      {"gateway.Model", {{51, 52}, {}}},
      {"gateway.ReinforcementFineTuningJob", {{21}, {}}},
      {"gateway.RlorTrainerJob", {{14, 17, 34}, {}}},
      {"gateway.TrainingShape", {{15}, {"deployment_image_tag"}}},
      {"gateway.ListTrainingShapesRequest", {{7}, {}}},
  };
  for (const Descriptor* d : AllTrainingMessages()) {
    std::vector<int> numbers;
    for (int i = 0; i < d->reserved_range_count(); ++i) {
      const auto* range = d->reserved_range(i);
      // The end of a reserved range is exclusive, so a single number 20 has start 20 and end 21. A
      // span such as 14 to 17 would have end 18 and fail, which matters because only the start is
      // recorded below.
      EXPECT_EQ(range->end, range->start + 1)
          << d->full_name() << ": each retired number stands alone";
      numbers.push_back(range->start);
    }
    std::vector<std::string> names;
    for (int i = 0; i < d->reserved_name_count(); ++i) {
      names.push_back(d->reserved_name(i));
    }
    auto it = want.find(d->full_name());
    if (it == want.end()) {
      // Messages without an entry must reserve nothing. The loop then moves on, because the
      // iterator points at no row to compare with.
      EXPECT_TRUE(numbers.empty() && names.empty()) << d->full_name();
      continue;
    }
    EXPECT_EQ(numbers, it->second.numbers) << d->full_name();
    EXPECT_EQ(names, it->second.names) << d->full_name();
    for (int n : it->second.numbers) {
      // A failure names the message and the number, so it shows at once which retired number a
      // field has taken.
      EXPECT_EQ(d->FindFieldByNumber(n), nullptr) << d->full_name() << " " << n;
    }
  }
}

// The options that the printers and the editor read at run time.
TEST(TrainingSchema, FieldOptionsThePrintersRead) {
  // Only the two temperatures are marked, although the same messages hold other optional numbers
  // such as top_p. Both also have explicit presence, so a printer can tell a given 0 from an
  // absent value.
  EXPECT_EQ(FieldsWhere(TrainingFiles(), [](const FieldDescriptor& f) {
              return f.options().GetExtension(gateway::show_if_zero);
            }),
            (std::set<std::string>{
                "gateway.BatchInferenceJob.InferenceParameters.temperature",
                "gateway.ReinforcementFineTuningJob.InferenceParameters."
                "temperature"}));
  // This mark is independent of the visibility restriction checked next: sku_infos has both, while
  // deployed_model_refs on Model has this one only.
  EXPECT_EQ(FieldsWhere(TrainingFiles(), [](const FieldDescriptor& f) {
              return f.options().GetExtension(gateway::api_only);
            }),
            (std::set<std::string>{"gateway.Model.sku_infos",
                                   "gateway.Model.deployed_model_refs"}));
  // Restrictions are plain strings, matched letter for letter, and a field without one yields an
  // empty string.
  EXPECT_EQ(FieldsWhere(TrainingFiles(), [](const FieldDescriptor& f) {
              return Restriction(f) == "UI_ONLY";
            }),
            (std::set<std::string>{
                "gateway.Model.tokens_per_second",
                "gateway.Model.featured_priority", "gateway.Model.sku_infos",
                "gateway.ListModelsRequest.include_deployed_model_refs"}));
  // A separate text with its own audience; neither created_by field appears in the set before it,
  // because a field yields a single restriction text here.
  EXPECT_EQ(FieldsWhere(TrainingFiles(), [](const FieldDescriptor& f) {
              return Restriction(f) == "OWNER_ONLY";
            }),
            (std::set<std::string>{"gateway.Model.created_by",
                                   "gateway.TrainingShape.created_by"}));
  // Only these restriction texts occur in these files.
  EXPECT_EQ(FieldsWhere(TrainingFiles(), [](const FieldDescriptor& f) {
              // The string is fetched once and compared with each known text. The empty one is let
              // through, since it stands for a field without a restriction. A misspelled text
              // matches nothing that readers look for, so it has to be caught here.
              const std::string r = Restriction(f);
              return !r.empty() && r != "SUPERUSER_ONLY" && r != "UI_ONLY" &&
                     r != "OWNER_ONLY";
            }),
            std::set<std::string>{});

  // Progress is hidden from standard users in some job kinds only.
  const std::vector<std::pair<std::string, std::string>> progress = {
      {"gateway.DpoJob.job_progress", "SUPERUSER_ONLY"},
      {"gateway.EagleTrainingJob.job_progress", "SUPERUSER_ONLY"},
      {"gateway.EvaluationJob.job_progress", "SUPERUSER_ONLY"},
      {"gateway.SupervisedFineTuningJob.job_progress", ""},
      {"gateway.ReinforcementFineTuningJob.job_progress", ""},
      {"gateway.RlorTrainerJob.job_progress", ""},
      {"gateway.BatchInferenceJob.job_progress", ""},
      {"gateway.JobProgress.chunk", "SUPERUSER_ONLY"},
      {"gateway.AppendToMessages.unroll_multiple_responses", "SUPERUSER_ONLY"},
      {"gateway.BatchInferenceJob.append_to_messages", "SUPERUSER_ONLY"},
      {"gateway.Dataset.tessaline_traced", "SUPERUSER_ONLY"},
      {"gateway.Dataset.user_uploaded", ""},
      {"gateway.TrainingShape.annotations", "SUPERUSER_ONLY"},
      {"gateway.TrainingShape.accelerator_type", ""},
      {"gateway.BaseTrainingConfig.region", "SUPERUSER_ONLY"},
  };
  // An empty expected string demands that the field is unrestricted, so the rows for visible
  // fields are checks too. The table also holds pairs beyond progress: within the sources of a
  // dataset, tessaline_traced is restricted and user_uploaded is not.
  for (const auto& [name, restriction] : progress) {
    const FieldDescriptor* f = Field(name);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Restriction(*f), restriction) << name;
  }

  using B = FieldBehavior;
  // The annotations are repeated options and are compared in written order: Model.name has
  // OUTPUT_ONLY before IMMUTABLE, while RlorTrainerJob.direct_route_handle has them the other way
  // round. An empty list demands that a field carries no annotation. Similar requests may differ,
  // as with update_mask, which is required for reinforcement fine-tuning jobs but optional for
  // models.
  const std::vector<std::pair<std::string, std::vector<B>>> behaviors = {
      {"gateway.Model.name",
       {google::api::OUTPUT_ONLY, google::api::IMMUTABLE}},
      {"gateway.Model.cluster",
       {google::api::OPTIONAL, google::api::OUTPUT_ONLY}},
      {"gateway.Model.kind", {google::api::OPTIONAL, google::api::IMMUTABLE}},
      {"gateway.Model.tokens_per_second", {}},
      {"gateway.WandbConfig.url",
       {google::api::OUTPUT_ONLY, google::api::IMMUTABLE,
        google::api::OPTIONAL}},
      {"gateway.RlorTrainerJob.direct_route_handle",
       {google::api::IMMUTABLE, google::api::OUTPUT_ONLY}},
      {"gateway.RlorTrainerJob.reward_weights", {}},
      {"gateway.Evaluator.multi_metrics",
       {google::api::IMMUTABLE, google::api::OPTIONAL}},
      {"gateway.Evaluator.display_name", {}},
      {"gateway.DpoJob.training_config",
       {google::api::OPTIONAL, google::api::IMMUTABLE}},
      {"gateway.DpoJob.loss_config",
       {google::api::OPTIONAL, google::api::IMMUTABLE}},
      {"gateway.ReinforcementFineTuningJob.training_config",
       {google::api::OPTIONAL}},
      {"gateway.EvaluationJob.output_stats", {google::api::IMMUTABLE}},
      {"gateway.UpdateReinforcementFineTuningJobRequest.update_mask",
       {google::api::REQUIRED}},
      {"gateway.UpdateModelRequest.update_mask", {google::api::OPTIONAL}},
      {"gateway.CreateDatasetRequest.dataset_id", {google::api::REQUIRED}},
      {"gateway.CreateModelRequest.model_id", {google::api::REQUIRED}},
      {"gateway.CreateBatchInferenceJobRequest.batch_inference_job_id",
       {google::api::OPTIONAL}},
      {"gateway.CreateModelVersionRequest.model_version", {}},
      {"gateway.SplitDatasetRequest.name", {}},
      {"gateway.JobProgress.percent", {}},
      {"gateway.ModelVersion.snapshot", {google::api::OUTPUT_ONLY}},
  };
  // Asserting on the lookup means that a renamed field ends the test at its row instead of being
  // read through a null pointer.
  for (const auto& [name, want] : behaviors) {
    const FieldDescriptor* f = Field(name);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Behaviors(*f), want) << name;
  }
  // Every shared training setting is optional.
  const Descriptor* config = Message("gateway.BaseTrainingConfig");
  // The loop below covers whatever fields the message has, so a new training setting is tested
  // without being listed. It must carry OPTIONAL and nothing else.
  ASSERT_NE(config, nullptr);
  for (int i = 0; i < config->field_count(); ++i) {
    EXPECT_EQ(Behaviors(*config->field(i)),
              std::vector<B>{google::api::OPTIONAL})
        << config->field(i)->name();
  }
  const FieldDescriptor* scheme =
      Field("gateway.BaseTrainingConfig.trainer_sharding_scheme");
  ASSERT_NE(scheme, nullptr);
  // A flag option like the marks above: it reads as false when it is not written, so this check
  // fails if the annotation is dropped from the field.
  EXPECT_TRUE(scheme->options().GetExtension(gateway::db_json));
}

// The whole set is compared, so the test fails both when a credential loses its mark and when
// another field gains one. A new credential field without the mark is not noticed here; whoever
// adds one has to mark it and extend this set.
TEST(TrainingSchema, CredentialsAreMarkedSensitive) {
  EXPECT_EQ(FieldsWhere(TrainingFiles(), [](const FieldDescriptor& f) {
              return f.options().GetExtension(gateway::sensitive);
            }),
            (std::set<std::string>{"gateway.WandbConfig.api_key",
                                   "gateway.HiddenStatesGenConfig.api_key",
                                   "gateway.AwsS3ModelSource.access_secret"}));
}

TEST(TrainingSchema, ResourceDescriptors) {
  // The words that a resource message declares about itself, plus the message name of the resource
  // it is nested under.
  struct Resource {
    std::string pattern;
    std::string plural;
    std::string singular;
    std::string parent_type;
  };
  // Keys are short message names. The casing is uneven and is pinned as declared:
  // DatasetValidationJob has a capital letter in its path, and Evaluation has a lower-case path
  // but a capitalized plural. Child resources extend the pattern of their parent, as ModelVersion
  // does with /versions/{VersionId} after the pattern of Model.
  const std::map<std::string, Resource> want = {
      {"BatchInferenceJob",
       {"accounts/{AccountId}/batchInferenceJobs/{BatchInferenceJobId}",
        "batchInferenceJobs", "batchInferenceJob", "Account"}},
      {"Dataset",
       {"accounts/{AccountId}/datasets/{DatasetId}", "datasets", "dataset",
        "Account"}},
      {"DatasetValidationJob",
       {"accounts/{AccountId}/DatasetValidationJobs/{DatasetValidationJobId}",
        "DatasetValidationJobs", "DatasetValidationJob", "Account"}},
      {"DpoJob",
       {"accounts/{AccountId}/dpoJobs/{DpoJobId}", "dpoJobs", "dpoJob",
        "Account"}},
      {"EagleTrainingJob",
       {"accounts/{AccountId}/eagleTrainingJobs/{EagleTrainingJobId}",
        "eagleTrainingJobs", "eagleTrainingJob", "Account"}},
      {"Evaluation",
       {"accounts/{AccountId}/evaluations/{EvaluationId}", "Evaluations",
        "Evaluation", "Account"}},
      {"EvaluationJob",
       {"accounts/{AccountId}/evaluationJobs/{EvaluationJobId}",
        "EvaluationJobs", "EvaluationJob", "Account"}},
      {"Evaluator",
       {"accounts/{AccountId}/evaluators/{EvaluatorId}", "Evaluators",
        "Evaluator", "Account"}},
      {"EvaluatorVersion",
       {"accounts/{AccountId}/evaluators/{EvaluatorId}/versions/{VersionId}",
        "evaluatorVersions", "evaluatorVersion", "Evaluator"}},
      {"Model",
       {"accounts/{AccountId}/models/{ModelId}", "models", "model", "Account"}},
      {"ModelVersion",
       {"accounts/{AccountId}/models/{ModelId}/versions/{VersionId}",
        "modelVersions", "modelVersion", "Model"}},
      {"PromptTuningJob",
       {"accounts/{AccountId}/promptTuningJobs/{PromptTuningJobId}",
        "PromptTuningJobs", "PromptTuningJob", "Account"}},
      {"ReinforcementFineTuningJob",
       {"accounts/{AccountId}/reinforcementFineTuningJobs/"
        "{ReinforcementFineTuningJobId}",
        "reinforcementFineTuningJobs", "reinforcementFineTuningJob",
        "Account"}},
      {"RlorTrainerJob",
       {"accounts/{AccountId}/rlorTrainerJobs/{RlorTrainerJobId}",
        "rlorTrainerJobs", "rlorTrainerJob", "Account"}},
      {"RlorTrainerJobCheckpoint",
       {"accounts/{AccountId}/rlorTrainerJobs/{RlorTrainerJobId}/checkpoints/"
        "{CheckpointId}",
        "rlorTrainerJobCheckpoints", "rlorTrainerJobCheckpoint",
        "RlorTrainerJob"}},
      {"SupervisedFineTuningJob",
       {"accounts/{AccountId}/supervisedFineTuningJobs/"
        "{SupervisedFineTuningJobId}",
        "supervisedFineTuningJobs", "supervisedFineTuningJob", "Account"}},
      {"TrainingSession",
       {"accounts/{AccountId}/trainingSessionJobs/{TrainingSessionJobId}/"
        "trainingSessions/{TrainingSessionId}",
        "trainingSessions", "trainingSession", "TrainingSessionJob"}},
      {"TrainingSessionJob",
       {"accounts/{AccountId}/trainingSessionJobs/{TrainingSessionJobId}",
        "trainingSessionJobs", "trainingSessionJob", "Account"}},
      {"TrainingShape",
       {"accounts/{AccountId}/trainingShapes/{TrainingShapeId}",
        "trainingShapes", "trainingShape", "Account"}},
      {"TrainingShapeVersion",
       {"accounts/{AccountId}/trainingShapes/{TrainingShapeId}/versions/"
        "{VersionId}",
        "trainingShapeVersions", "trainingShapeVersion", "TrainingShape"}},
  };
  // Collects the resources met in the schema, because the loop runs over messages and would not by
  // itself notice an expected resource that has disappeared.
  std::set<std::string> found;
  for (const Descriptor* d : AllTrainingMessages()) {
    // Two separate options describe a resource, and code that reads one may rely on the other, so
    // a message must have both or neither. This is checked before messages without a resource are
    // passed over, so that a lone api_resource is found too.
    const bool has_resource = d->options().HasExtension(google::api::resource);
    EXPECT_EQ(has_resource, d->options().HasExtension(gateway::api_resource))
        << d->full_name() << ": descriptor and api_resource go together";
    if (!has_resource) continue;
    found.insert(d->name());
    auto it = want.find(d->name());
    if (it == want.end()) {
      // Records the failure and carries on with the next message, so one run lists all the
      // unexpected resources; there is no row to compare this one with.
      ADD_FAILURE() << "unexpected resource " << d->full_name();
      continue;
    }
    const auto& r = d->options().GetExtension(google::api::resource);
    // The type is a fixed prefix followed by the short message name, so renaming a message changes
    // its resource type as well.
    EXPECT_EQ(r.type(), "tessaline.ai/" + d->name());
    // Exactly one pattern is allowed, and it is asserted before pattern(0) is read, because that
    // index must exist.
    ASSERT_EQ(r.pattern_size(), 1) << d->name();
    EXPECT_EQ(r.pattern(0), it->second.pattern) << d->name();
    EXPECT_EQ(r.plural(), it->second.plural) << d->name();
    EXPECT_EQ(r.singular(), it->second.singular) << d->name();
    // Left empty, this setting means that the resource name is kept in a field called name. The
    // checks on field 0 below make sure that such a field exists, comes first and has number 1.
    EXPECT_TRUE(r.name_field().empty()) << d->name();
    const auto& api = d->options().GetExtension(gateway::api_resource);
    EXPECT_EQ(api.parent_type(), it->second.parent_type) << d->name();
    // Compares the flag with a condition instead of a constant: checkpoints must have it set and
    // each other resource must have it unset.
    EXPECT_EQ(api.skip_db_mapping(), d->name() == "RlorTrainerJobCheckpoint")
        << d->name();
    EXPECT_FALSE(api.superuser_only()) << d->name();
    // Guards the two reads of field(0) that follow, which need at least one declared field.
    ASSERT_GT(d->field_count(), 0);
    EXPECT_EQ(d->field(0)->name(), "name") << d->name();
    EXPECT_EQ(d->field(0)->number(), 1) << d->name();
  }
  // A found name that is not in the table has already failed in the loop. Without such failures,
  // equal sizes mean that no expected resource is missing.
  EXPECT_EQ(found.size(), want.size());
}

// The generic runners find a method by its request's name, so every request
// of the model and training methods is named after its method, save the two
// metrics-file requests.
TEST(TrainingSchema, RequestsAndRepliesOfTheMethods) {
  // One service method. The file is given by its stem, so "dpo" stands for gateway/dpo.proto, and
  // that is where the request must be declared.
  struct Method {
    std::string file;
    std::string name;
    std::string reply;  // empty: google.protobuf.Empty or an Operation
  };
  // The reply column is needed because replies do not follow the naming rule of the requests:
  // TestEvaluation answers with PreviewEvaluationResponse, and RollbackEvaluator with
  // EvaluatorVersion.
  const std::vector<Method> methods = {
      {"dpo", "CreateDpoJob", "DpoJob"},
      {"dpo", "GetDpoJob", "DpoJob"},
      {"dpo", "GetDpoJobMetricsFileEndpoint", "GetDpoJobMetricsFileResponse"},
      {"dpo", "ListDpoJobs", "ListDpoJobsResponse"},
      {"dpo", "DeleteDpoJob", ""},
      {"dpo", "CancelDpoJob", ""},
      {"dpo", "ResumeDpoJob", "DpoJob"},
      {"model", "CreateModel", "Model"},
      {"model", "GetModel", "Model"},
      {"model", "ListModels", "ListModelsResponse"},
      {"model", "UpdateModel", "Model"},
      {"model", "DeleteModel", ""},
      {"model", "GetModelUploadEndpoint", "GetModelUploadEndpointResponse"},
      {"model", "GetModelDownloadEndpoint", "GetModelDownloadEndpointResponse"},
      {"model", "ValidateModelUpload", "ValidateModelUploadResponse"},
      {"model", "ValidateModelConfig", ""},
      {"model", "ImportModel", ""},
      {"model", "PrepareModel", ""},
      {"model_version", "DeployModelVersion", ""},
      {"model_version", "CreateModelVersion", "ModelVersion"},
      {"model_version", "GetModelVersionCount", "GetModelVersionCountResponse"},
      {"dataset", "CreateDataset", "Dataset"},
      {"dataset", "GetDataset", "Dataset"},
      {"dataset", "ListDatasets", "ListDatasetsResponse"},
      {"dataset", "UpdateDataset", "Dataset"},
      {"dataset", "DeleteDataset", ""},
      {"dataset", "UploadDataset", "UploadDatasetResponse"},
      {"dataset", "GetDatasetUploadEndpoint",
       "GetDatasetUploadEndpointResponse"},
      {"dataset", "ValidateDatasetUpload", ""},
      {"dataset", "GetDatasetDownloadEndpoint",
       "GetDatasetDownloadEndpointResponse"},
      {"dataset", "PreviewDataset", "PreviewDatasetResponse"},
      {"dataset", "SplitDataset", "SplitDatasetResponse"},
      {"evaluator", "CreateEvaluator", "Evaluator"},
      {"evaluator", "CreateEvaluatorV2", "Evaluator"},
      {"evaluator", "GetEvaluatorUploadEndpoint",
       "GetEvaluatorUploadEndpointResponse"},
      {"evaluator", "ValidateEvaluatorUpload", ""},
      {"evaluator", "GetEvaluator", "Evaluator"},
      {"evaluator", "GetEvaluatorSourceCodeEndpoint",
       "GetEvaluatorSourceCodeEndpointResponse"},
      {"evaluator", "ListEvaluators", "ListEvaluatorsResponse"},
      {"evaluator", "DeleteEvaluator", ""},
      {"evaluator", "UpdateEvaluator", "Evaluator"},
      {"evaluator", "GetEvaluatorBuildLogEndpoint",
       "GetEvaluatorBuildLogEndpointResponse"},
      {"evaluator", "GetEvaluatorVersion", "EvaluatorVersion"},
      {"evaluator", "ListEvaluatorVersions", "ListEvaluatorVersionsResponse"},
      {"evaluator", "DeleteEvaluatorVersion", ""},
      {"evaluator", "AliasEvaluatorVersion", "EvaluatorVersion"},
      {"evaluator", "RollbackEvaluator", "EvaluatorVersion"},
      {"evaluator", "PreviewEvaluator", "PreviewEvaluatorResponse"},
      {"evaluation", "CreateEvaluation", "Evaluation"},
      {"evaluation", "GetEvaluation", "Evaluation"},
      {"evaluation", "ListEvaluations", "ListEvaluationsResponse"},
      {"evaluation", "DeleteEvaluation", ""},
      {"evaluation", "ValidateAssertions", "ValidateAssertionsResponse"},
      {"evaluation", "PreviewEvaluation", "PreviewEvaluationResponse"},
      {"evaluation", "TestEvaluation", "PreviewEvaluationResponse"},
      {"evaluation_job", "CreateEvaluationJob", "EvaluationJob"},
      {"evaluation_job", "GetEvaluationJob", "EvaluationJob"},
      {"evaluation_job", "GetEvaluationJobExecutionLogEndpoint",
       "GetEvaluationJobExecutionLogEndpointResponse"},
      {"evaluation_job", "ListEvaluationJobs", "ListEvaluationJobsResponse"},
      {"evaluation_job", "DeleteEvaluationJob", ""},
      {"supervised_fine_tuning_job", "CreateSupervisedFineTuningJob",
       "SupervisedFineTuningJob"},
      {"supervised_fine_tuning_job", "EstimateSupervisedFineTuningJobCost",
       "EstimateSupervisedFineTuningJobCostResponse"},
      {"supervised_fine_tuning_job", "GetSupervisedFineTuningJob",
       "SupervisedFineTuningJob"},
      {"supervised_fine_tuning_job", "ListSupervisedFineTuningJobs",
       "ListSupervisedFineTuningJobsResponse"},
      {"supervised_fine_tuning_job", "DeleteSupervisedFineTuningJob", ""},
      {"supervised_fine_tuning_job", "ResumeSupervisedFineTuningJob",
       "SupervisedFineTuningJob"},
      {"supervised_fine_tuning_job", "CancelSupervisedFineTuningJob", ""},
      {"reinforcement_fine_tuning_job", "CreateReinforcementFineTuningJob",
       "ReinforcementFineTuningJob"},
      {"reinforcement_fine_tuning_job", "GetReinforcementFineTuningJob",
       "ReinforcementFineTuningJob"},
      {"reinforcement_fine_tuning_job",
       "GetReinforcementFineTuningJobMetricsFileEndpoint",
       "GetReinforcementFineTuningJobMetricsFileResponse"},
      {"reinforcement_fine_tuning_job", "ListReinforcementFineTuningJobs",
       "ListReinforcementFineTuningJobsResponse"},
      {"reinforcement_fine_tuning_job", "UpdateReinforcementFineTuningJob",
       "ReinforcementFineTuningJob"},
      {"reinforcement_fine_tuning_job", "DeleteReinforcementFineTuningJob", ""},
      {"reinforcement_fine_tuning_job", "CancelReinforcementFineTuningJob", ""},
      {"reinforcement_fine_tuning_job", "ResumeReinforcementFineTuningJob",
       "ReinforcementFineTuningJob"},
      {"reinforcement_fine_tuning_job", "DebugReinforcementFineTuningJob",
       "DebugReinforcementFineTuningJobResponse"},
      {"rlor_trainer_job", "CreateRlorTrainerJob", "RlorTrainerJob"},
      {"rlor_trainer_job", "GetRlorTrainerJob", "RlorTrainerJob"},
      {"rlor_trainer_job", "ListRlorTrainerJobs",
       "ListRlorTrainerJobsResponse"},
      {"rlor_trainer_job", "DeleteRlorTrainerJob", ""},
      {"rlor_trainer_job", "CancelRlorTrainerJob", ""},
      {"rlor_trainer_job", "ResumeRlorTrainerJob", "RlorTrainerJob"},
      {"rlor_trainer_job", "ExecuteRlorTrainStep", ""},
      {"rlor_trainer_job", "GetRlorTrainerJobPublicLogs",
       "GetRlorTrainerJobPublicLogsResponse"},
      {"checkpoint", "ListRlorTrainerJobCheckpoints",
       "ListRlorTrainerJobCheckpointsResponse"},
      {"checkpoint", "PromoteCheckpoint", "PromoteCheckpointResponse"},
      {"training_session_job", "CreateTrainingSessionJob",
       "TrainingSessionJob"},
      {"training_session_job", "GetTrainingSessionJob", "TrainingSessionJob"},
      {"training_session_job", "ListTrainingSessionJobs",
       "ListTrainingSessionJobsResponse"},
      {"training_session_job", "DeleteTrainingSessionJob", ""},
      {"training_session", "CreateTrainingSession", "TrainingSession"},
      {"training_session", "GetTrainingSession", "TrainingSession"},
      {"training_session", "ListTrainingSessions",
       "ListTrainingSessionsResponse"},
      {"training_session", "ExecuteTrainingSessionLoadState",
       "TrainingSession"},
      {"batch_inference_job", "CreateBatchInferenceJob", "BatchInferenceJob"},
      {"batch_inference_job", "GetBatchInferenceJob", "BatchInferenceJob"},
      {"batch_inference_job", "ListBatchInferenceJobs",
       "ListBatchInferenceJobsResponse"},
      {"batch_inference_job", "UpdateBatchInferenceJob", "BatchInferenceJob"},
      {"batch_inference_job", "DeleteBatchInferenceJob", ""},
      {"batch_inference_job", "GetBatchInferenceJobInputUploadEndpoint",
       "GetBatchInferenceJobInputUploadEndpointResponse"},
      {"batch_inference_job", "GetBatchInferenceJobOutputDownloadEndpoint",
       "GetBatchInferenceJobOutputDownloadEndpointResponse"},
      {"batch_inference_job", "ValidateBatchInferenceJobInputUpload", ""},
      {"eagle_training_job", "CreateEagleTrainingJob", "EagleTrainingJob"},
      {"eagle_training_job", "GetEagleTrainingJob", "EagleTrainingJob"},
      {"eagle_training_job", "ListEagleTrainingJobs",
       "ListEagleTrainingJobsResponse"},
      {"eagle_training_job", "DeleteEagleTrainingJob", ""},
      {"eagle_training_job", "CancelEagleTrainingJob", ""},
      {"eagle_training_job", "ResumeEagleTrainingJob", "EagleTrainingJob"},
      {"dataset_validation_job", "CreateDatasetValidationJob",
       "DatasetValidationJob"},
      {"dataset_validation_job", "GetDatasetValidationJob",
       "DatasetValidationJob"},
      {"dataset_validation_job", "ListDatasetValidationJobs",
       "ListDatasetValidationJobsResponse"},
      {"dataset_validation_job", "DeleteDatasetValidationJob", ""},
      {"training_shape", "CreateTrainingShape", "TrainingShape"},
      {"training_shape", "GetTrainingShape", "TrainingShape"},
      {"training_shape", "ListTrainingShapes", "ListTrainingShapesResponse"},
      {"training_shape", "UpdateTrainingShape", "TrainingShape"},
      {"training_shape", "DeleteTrainingShape", ""},
      {"training_shape_version", "GetTrainingShapeVersion",
       "TrainingShapeVersion"},
      {"training_shape_version", "ListTrainingShapeVersions",
       "ListTrainingShapeVersionsResponse"},
      {"training_shape_version", "UpdateTrainingShapeVersion",
       "TrainingShapeVersion"},
  };
  // The loop checks only the rows that are there, so a row deleted by accident would pass
  // unnoticed without this count. Adding a method means changing the number too.
  ASSERT_EQ(methods.size(), 120u);
  // The two exceptions drop the word Endpoint: the method ends in MetricsFileEndpoint and its
  // request in MetricsFileRequest. A runner that derives request names needs the same two entries.
  const std::map<std::string, std::string> renamed = {
      {"GetDpoJobMetricsFileEndpoint", "GetDpoJobMetricsFileRequest"},
      {"GetReinforcementFineTuningJobMetricsFileEndpoint",
       "GetReinforcementFineTuningJobMetricsFileRequest"},
  };
  for (const Method& m : methods) {
    auto it = renamed.find(m.name);
    // Traced for the first row: CreateDpoJob has no entry among the renamed methods, so the name
    // becomes CreateDpoJobRequest, and gateway.CreateDpoJobRequest must be found in
    // gateway/dpo.proto.
    const std::string request =
        it == renamed.end() ? m.name + "Request" : it->second;
    const Descriptor* d = Message("gateway." + request);
    // Has to stop the test, since the next line asks the descriptor for its file.
    ASSERT_NE(d, nullptr) << m.name;
    EXPECT_EQ(d->file()->name(), "gateway/" + m.file + ".proto") << request;
    // An empty reply stands for a type outside this package, so there is no gateway message to
    // look for.
    if (!m.reply.empty()) {
      EXPECT_NE(Message("gateway." + m.reply), nullptr) << m.name;
    }
  }
  // Confirms that the exceptions are still needed: if a message with the regular name appeared, a
  // lookup by method name would find it instead. The pool is asked directly because absence is the
  // expected result.
  for (const auto& [method, request] : renamed) {
    EXPECT_EQ(Pool().FindMessageTypeByName("gateway." + method + "Request"),
              nullptr)
        << method;
  }
  // Declared although no method takes them.
  for (const char* name :
       {"gateway.UpdateEagleTrainingJobRequest",
        "gateway.UpdateEvaluationRequest", "gateway.GetPromptTuningJobRequest",
        "gateway.CreatePromptTuningJobRequest",
        "gateway.ListPromptTuningJobsRequest",
        "gateway.ListPromptTuningJobsResponse",
        "gateway.DeletePromptTuningJobRequest"}) {
    // These messages remain part of the schema, so code that pairs messages with methods must
    // allow for requests that have no method.
    EXPECT_NE(Message(name), nullptr) << name;
  }
}

// The list runner sets and reads these fields by name.
TEST(TrainingSchema, ListShapes) {
  // Lists the names in declaration order, which differs between otherwise similar requests:
  // show_internal comes before read_mask for batch inference and evaluation jobs, but after it for
  // models and datasets. The checkpoint request has no filter or ordering at all, and the dataset
  // preview reports total_count where the checkpoint list has total_size.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"gateway.ListModelsRequest",
       {"parent", "page_size", "page_token", "filter", "order_by",
        "include_deployed_model_refs", "read_mask", "show_internal"}},
      {"gateway.ListBatchInferenceJobsRequest",
       {"parent", "page_size", "page_token", "filter", "order_by",
        "show_internal", "read_mask"}},
      {"gateway.ListDatasetsRequest",
       {"parent", "page_size", "page_token", "filter", "order_by", "read_mask",
        "show_internal"}},
      {"gateway.ListEvaluationJobsRequest",
       {"parent", "page_size", "page_token", "filter", "order_by",
        "show_internal", "read_mask"}},
      {"gateway.ListRlorTrainerJobCheckpointsRequest",
       {"parent", "page_size", "page_token"}},
      {"gateway.ListRlorTrainerJobCheckpointsResponse",
       {"checkpoints", "next_page_token", "total_size"}},
      {"gateway.PreviewDatasetResponse",
       {"examples", "next_page_token", "total_count"}},
  };
  // Whole lists are compared, so a list request that gains a paging or filter field has to be
  // entered here, which is a reminder to look at the runner as well.
  for (const auto& [name, want] : cases) {
    const Descriptor* d = Message(name);
    ASSERT_NE(d, nullptr);
    std::vector<std::string> got;
    for (int i = 0; i < d->field_count(); ++i)
      got.push_back(d->field(i)->name());
    EXPECT_EQ(got, want) << name;
  }
}

// Applies one rule to each field of the training messages, so new fields are covered without being
// listed, and readers may compute the JSON name from the schema name.
TEST(TrainingSchema, JsonNamesAreLowerCamelCase) {
  for (const Descriptor* d : AllTrainingMessages()) {
    for (int i = 0; i < d->field_count(); ++i) {
      const FieldDescriptor* f = d->field(i);
      // No field may state a JSON name of its own; a hand-written one could break the rule even if
      // it happened to match today.
      EXPECT_FALSE(f->has_json_name()) << f->full_name();
      EXPECT_EQ(f->json_name(), LowerCamel(f->name())) << f->full_name();
    }
  }
  const FieldDescriptor* aws =
      Field("gateway.SupervisedFineTuningJob.aws_s3_config");
  const FieldDescriptor* eval_v3 =
      Field("gateway.ReinforcementFineTuningJob.use_eval_v3");
  ASSERT_NE(aws, nullptr);
  ASSERT_NE(eval_v3, nullptr);
  // The cases with digits, worked out: aws_s3_config loses its underscores and the letter after
  // each one is raised, giving aws, S3 and Config. In use_eval_v3 the v is raised and the digit
  // stays as it is.
  EXPECT_EQ(aws->json_name(), "awsS3Config");
  EXPECT_EQ(eval_v3->json_name(), "useEvalV3");
}

// Rules the service enforces; carried for it, checked here for their words.
TEST(TrainingSchema, ValidationRules) {
  // Rules that concern a message as a whole, by id. The two ids of SupervisedFineTuningJob are
  // compared in the order in which the schema declares them.
  const std::map<std::string, std::vector<std::string>> message_rules = {
      {"gateway.BaseTrainingConfig",
       {"base_training_config.exactly_one_of_must_be_specified"}},
      {"gateway.ValidateModelUploadRequest",
       {"validate_model_upload.halcyon_unsupported_requires_fields"}},
      {"gateway.SupervisedFineTuningJob",
       {"supervised_fine_tuning_job.exactly_one_of_must_be_specified",
        "supervised_fine_tuning_job.batch_size_gte_max_context_length"}},
  };
  std::map<std::string, std::vector<std::string>> got;
  for (const Descriptor* d : AllTrainingMessages()) {
    // A message without rules gives an empty default here, so the inner loop does nothing and no
    // entry is created in the result. Only messages with at least one rule appear in the
    // comparison.
    const auto& rules = d->options().GetExtension(buf::validate::message);
    for (const auto& rule : rules.cel()) {
      got[d->full_name()].push_back(rule.id());
      // The id is pinned by the table. For the text and the expression it is enough here that they
      // are not empty; the exact words are compared below for one rule only.
      EXPECT_FALSE(rule.message().empty()) << rule.id();
      EXPECT_FALSE(rule.expression().empty()) << rule.id();
    }
  }
  EXPECT_EQ(got, message_rules);
  const Descriptor* config = Message("gateway.BaseTrainingConfig");
  ASSERT_NE(config, nullptr);
  const auto& base = config->options().GetExtension(buf::validate::message);
  ASSERT_EQ(base.cel_size(), 1);
  // Comparing two truth values with != works as an exclusive or. With both fields empty it is
  // false != false, which is false; with both set it is true != true, false again; with just one
  // set the result is true and the rule holds.
  EXPECT_EQ(base.cel(0).expression(),
            "(this.base_model != '') != (this.warm_start_from != '')");
  EXPECT_EQ(base.cel(0).message(),
            "exactly one of base_model or warm_start_from must be specified");

  // Returns the constraints by value, so the results kept in variables below do not refer to a
  // temporary. For an unknown field it returns empty constraints, so that a limit such as 10000 or
  // 63 then fails its comparison instead of crashing the test.
  auto rules = [](const std::string& name) {
    const FieldDescriptor* f = Field(name);
    return f == nullptr ? buf::validate::FieldConstraints()
                        : f->options().GetExtension(buf::validate::field);
  };
  // Bounds that hold only for a value that is not zero.
  const auto chunk = rules("gateway.ReinforcementFineTuningJob.chunk_size");
  // With these three settings 0 is passed over as "not given", 1 to 10000 are accepted, and -1 and
  // 10001 are refused. Without the ignore setting, a job that leaves the chunk size unset would
  // break the bound of more than 0.
  EXPECT_EQ(chunk.ignore(), buf::validate::IGNORE_IF_ZERO_VALUE);
  EXPECT_EQ(chunk.int32().gt(), 0);
  EXPECT_EQ(chunk.int32().lte(), 10000);
  const auto candidates = rules(
      "gateway.ReinforcementFineTuningJob.InferenceParameters."
      "response_candidates_count");
  // Here 0 is again passed over, 1 is refused, and 2 is the smallest count that can be asked for.
  EXPECT_EQ(candidates.ignore(), buf::validate::IGNORE_IF_ZERO_VALUE);
  EXPECT_EQ(candidates.int32().gte(), 2);
  // 999, not 1000.
  EXPECT_EQ(rules("gateway.TrainingShape.description").string().max_len(),
            999u);
  // The lengths are unsigned 64-bit values, hence the unsigned literals. The limit is inclusive,
  // so a display name of 63 characters is still accepted.
  EXPECT_EQ(rules("gateway.DpoJob.display_name").string().max_len(), 63u);
  // The first arm allows a single lower-case letter. The second needs a letter, up to 61 letters,
  // digits or hyphens, and a final letter or digit, which makes 2 to 63 characters. So "a" and
  // "a-1" match, while "a-", "1a" and the empty string do not.
  EXPECT_EQ(rules("gateway.CreateTrainingShapeRequest.training_shape_id")
                .string()
                .pattern(),
            "^[a-z]$|^[a-z][a-z0-9-]{0,61}[a-z0-9]$");
  // The literal must be a float: 0.1 has no exact binary form, and the double 0.1 differs from the
  // float stored in the rule, so an equality check without the suffix would fail.
  EXPECT_EQ(rules("gateway.BaseTrainingConfig.learning_rate").float_().lte(),
            0.1f);
  // The rule is read through the accessor that fits the field's type, int32 here and float_ for
  // the epoch count of the eagle job. The kinds exclude each other, and asking for the wrong one
  // returns defaults rather than the declared limit.
  EXPECT_EQ(rules("gateway.SupervisedFineTuningJob.epochs").int32().lte(), 100);
  EXPECT_EQ(rules("gateway.EagleTrainingJob.epochs_count").float_().lte(),
            100.0f);
  EXPECT_EQ(rules("gateway.DpoConfig.beta").float_().gt(), 0.0f);
  // A bound of 0 reads the same as no bound at all, so the value check before this one cannot show
  // that the rule exists. Asking whether it was set settles that: beta must be greater than 0, and
  // 0 itself is refused.
  EXPECT_TRUE(rules("gateway.DpoConfig.beta").float_().has_gt());
}

// Numbers a newer service sends are kept, not dropped.
TEST(TrainingSchema, UnknownFieldsSurvive) {
  // Field 6, varint 1: the unused number of the hidden-state settings.
  const std::string wire("\x30\x01", 2);
  std::unique_ptr<google::protobuf::Message> config =
      New("gateway.HiddenStatesGenConfig");
  ASSERT_NE(config, nullptr);
  // The tag byte 0x30 is 48, which is 6 * 8 + 0: field number 6 with wire type 0, a varint, whose
  // value is the second byte. The parser accepts a number that it does not know, so success here
  // does not mean that the field was understood.
  ASSERT_TRUE(config->ParseFromString(wire));
  const auto& unknown = config->GetReflection()->GetUnknownFields(*config);
  // Asserted before the first entry is read. The field has to be kept in the unknown set, because
  // the message declares nothing under number 6.
  ASSERT_EQ(unknown.field_count(), 1);
  EXPECT_EQ(unknown.field(0).number(), 6);
  // Unknown fields are written back on serialization, and no known field is set, so the output
  // must equal the input byte for byte. A program that reads, edits and returns such a message
  // therefore does not lose settings that it has no name for.
  EXPECT_EQ(config->SerializeAsString(), wire);

  // A state number that the enum does not name keeps its number.
  std::unique_ptr<google::protobuf::Message> model = New("gateway.Model");
  ASSERT_NE(model, nullptr);
  const FieldDescriptor* state =
      model->GetDescriptor()->FindFieldByName("state");
  // Takes the raw number, since there is no value descriptor for 3, which falls in the unnamed
  // range from 2 to 5. Proto3 enums are open, so the field accepts it.
  model->GetReflection()->SetEnumValue(model.get(), state, 3);
  std::unique_ptr<google::protobuf::Message> back(model->New());
  ASSERT_TRUE(back->ParseFromString(model->SerializeAsString()));
  // Read back as a plain integer. The number is in the field itself and not among the unknown
  // fields, so a switch over the named states needs a default branch for it.
  EXPECT_EQ(back->GetReflection()->GetEnumValue(*back, state), 3);
}

}  // namespace
