/*
 * Exercises the editing code from single helpers up to whole runs, with small shell scripts
 * standing in for the user's editor. The fixture gives each test its own directory, points TMPDIR
 * at a subdirectory of it and swaps the console for string streams. A run test first installs a
 * script and, where a prompt is expected, queues the answers; it then calls EditResource or
 * EditForCreate with a callback that records what it was sent. Afterwards it looks at the recorded
 * message, the printed text and the scratch files left behind, because whether a file survives is
 * part of the behaviour under test.
 */
#include "pkg/edit/edit.h"

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "gateway/deployment.pb.h"
#include "gateway/secret.pb.h"
#include "gateway/test_resource.pb.h"

namespace edit {
namespace {

namespace fs = std::filesystem;
using google::protobuf::FieldMask;
using google::protobuf::util::MessageDifferencer;

// A file that can't be opened reads as an empty string, so a missing file shows up in a comparison
// as empty content, not as an error of its own.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Sets an environment variable for one test, or unsets it with nullopt.
class ScopedEnv {
 public:
  // The old value is copied into a string before setenv runs, because the pointer from getenv may
  // not stay valid once the environment changes. The name is kept as a bare pointer, so pass a
  // string literal.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  // A variable that was unset before is unset again, not left as an empty string.
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The shared baseline holds a scalar, a nested message, a map, an immutable field and output-only
// ones, so each kind of treatment has something to act on. Several tests repeat these values
// literally, such as the 60 second window and the 0.5 target; change them together.
gateway::Deployment StoredDeployment() {
  gateway::Deployment d;
  d.set_name("accounts/acme/deployments/chat-1");
  d.set_display_name("Chat");
  d.set_description("first");
  d.set_base_model("accounts/acme/models/llama");  // immutable
  d.set_min_replica_count(1);
  d.mutable_create_time()->set_seconds(1700000000);  // output-only
  auto* ap = d.mutable_autoscaling_policy();
  ap->mutable_scale_up_window()->set_seconds(60);
  (*ap->mutable_load_targets())["tokens"] = 0.5;
  (*d.mutable_annotations())["team"] = "search";
  return d;
}

// A temporary directory that is also TMPDIR, with editor scripts in it.
class EditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tessctl-edit-test-XXXXXX";
    // mkdtemp replaces the X characters in place, which is why the template is a writable array
    // and dir_ is taken from it only afterwards.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // Scratch files get a directory apart from the scripts and their output, so that
    // ScratchFiles() counts nothing else.
    fs::create_directory(dir_ / "scratch");
    tmpdir_.emplace("TMPDIR", (dir_ / "scratch").string());
    SetConsoleForTesting(&in_, &out_);
  }
  void TearDown() override {
    // The console pointers refer to members of this fixture and have to be dropped before it is
    // destroyed.
    SetConsoleForTesting(nullptr, nullptr);
    editor_.reset();
    tmpdir_.reset();
    fs::remove_all(dir_);
  }

  // An editor: a shell script whose body sees the file as $f; EDITOR is set to it.
  std::string Script(const std::string& name, const std::string& body) {
    // The file is the last argument, whatever options come before it. With "-w x.json" the shell
    // sees $# as 2, so the eval runs echo ${2} and f becomes x.json.
    fs::path p = dir_ / name;
    // The unnamed stream is closed at the end of this statement, so the script is completely
    // written before anything runs it.
    std::ofstream(p) << "#!/bin/sh\nf=\"$(eval echo \\${$#})\"\n" << body << "\n";
    fs::permissions(p, fs::perms::owner_all);
    return p.string();
  }
  void UseEditor(const std::string& command) {
    // The earlier override is undone before the next one records what to restore. TearDown
    // therefore brings back the EDITOR from before the test, not a previous script.
    editor_.reset();
    editor_.emplace("EDITOR", command);
  }
  void Answers(const std::string& text) {
    // A previous prompt may have read to the end of input. Setting new text does not reset that
    // state, so without clear() the next answer could not be read.
    in_.clear();
    in_.str(text);
  }
  // Directory order is unspecified, so callers check that there is exactly one file before they
  // use the first.
  std::vector<fs::path> ScratchFiles() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir_ / "scratch")) out.push_back(e.path());
    return out;
  }

  fs::path dir_;
  // Optional because the overrides can only be made once the directory or script exists, and
  // because TearDown must end them before the fixture itself goes away.
  std::optional<ScopedEnv> tmpdir_, editor_;
  std::istringstream in_;
  std::ostringstream out_;
};

TEST(GetEditorTest, EditorThenVisualThenVi) {
  struct Case {
    std::optional<std::string> editor, visual;
    std::string want;
  };
  for (const auto& c : std::vector<Case>{{std::nullopt, std::nullopt, "vi"},
                                         {"", "", "vi"},
                                         {"", "emacs", "emacs"},
                                         {std::nullopt, "emacs", "emacs"},
                                         {"nano -w", "emacs", "nano -w"}}) {
    // Both variables are set or unset in each case, so the developer's own environment can't
    // influence the result. An empty value counts as unset, and arguments such as "-w" stay in the
    // returned command.
    ScopedEnv e("EDITOR", c.editor), v("VISUAL", c.visual);
    EXPECT_EQ(GetEditor(), c.want);
  }
}

TEST_F(EditTest, EditorCommandIsSplitIntoWordsAndNeverGivenToAShell) {
  // The blank in the script's name means the command works only if quoting is honoured. The script
  // writes each argument in brackets on its own line, which makes the word boundaries visible: "a
  // b" as one word gives [a b], as two it would give [a] and [b].
  std::string script = Script(
      "my editor.sh", "for a in \"$@\"; do echo \"[$a]\"; done > \"" + (dir_ / "args").string() + "\"");
  std::string pwned = (dir_ / "pwned").string();
  struct Case {
    std::string editor;
    std::string args;  // what the editor received, one [word] a line
  };
  const std::vector<Case> cases = {
      {"'" + script + "'", "[/some/file.json]\n"},
      {"  \"" + script + "\"  -w   ", "[-w]\n[/some/file.json]\n"},
      {"'" + script + "' \"a b\" c\\ d 'e \"f\"' \"g\\\"h\"",
       "[a b]\n[c d]\n[e \"f\"]\n[g\"h]\n[/some/file.json]\n"},
      // Nothing is expanded and no command separator works.
      {"'" + script + "' ;touch$IFS" + pwned + " $HOME `id` *",
       "[;touch$IFS" + pwned + "]\n[$HOME]\n[`id`]\n[*]\n[/some/file.json]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.editor);
    UseEditor(c.editor);
    ASSERT_TRUE(EditInEditor("/some/file.json"));
    // The script's redirection truncates the args file on each run, so a case never sees the words
    // of the one before.
    EXPECT_EQ(ReadFile(dir_ / "args"), c.args);
  }
  // Had a shell run the last command, the semicolon would have started a second one and $IFS would
  // have split touch from its path, creating this file.
  EXPECT_FALSE(fs::exists(pwned));
}

TEST_F(EditTest, EditorFailures) {
  struct Case {
    std::string editor;
    std::string error;  // prefix
  };
  // This script also serves the unterminated-quote cases: if the editor were started in spite of
  // the bad quoting, the error would be about status 3 instead.
  std::string exit3 = Script("exit3.sh", "exit 3");
  for (const auto& c : std::vector<Case>{
           {"   ", "empty editor command"},
           {"'" + exit3 + " -w", "unterminated quote in editor command"},
           {exit3 + " \"-w", "unterminated quote in editor command"},
           {exit3, "editor exited with status 3"},
           {(dir_ / "no-such-editor").string(), "failed to run editor: "},
       }) {
    SCOPED_TRACE(c.editor);
    UseEditor(c.editor);
    auto r = EditInEditor((dir_ / "x.json").string());
    ASSERT_FALSE(r);
    // Only the start is compared, since the text after "failed to run editor: " depends on the
    // cause reported by the system.
    EXPECT_TRUE(r.error().text().starts_with(c.error)) << r.error().text();
  }
  // Through the loop the cause is wrapped.
  UseEditor("   ");
  // The validator accepts everything, so the error can only come from the editor step.
  auto r =
      RunEditLoop((dir_ / "x.json").string(), [](std::string_view) -> tlerror::Result<void> { return {}; });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "editor error: empty editor command");
}

TEST_F(EditTest, PromptYesNoAnswers) {
  struct Case {
    std::string input;
    bool want;
    int prompts;
  };
  // In the three-prompt case the blank line and "ok" are both refused before "y" is taken. For
  // "maybe" the second prompt meets the end of input, which counts as no.
  for (const auto& c : std::vector<Case>{{"Y\n", true, 1},
                                         {"  yes \n", true, 1},
                                         {"N\n", false, 1},
                                         {"No\n", false, 1},
                                         {"\nok\ny\n", true, 3},
                                         {"", false, 1},
                                         {"y", false, 1},  // no line end: end of input
                                         {"maybe\n", false, 2}}) {
    SCOPED_TRACE(c.input);
    Answers(c.input);
    out_.str("");
    EXPECT_EQ(PromptYesNo("Create this resource?"), c.want);
    std::string out = out_.str();
    int prompts = 0;
    for (auto pos = out.find("Create this resource? [y/n]: "); pos != std::string::npos;
         pos = out.find("Create this resource? [y/n]: ", pos + 1))
      ++prompts;
    EXPECT_EQ(prompts, c.prompts);
    // The hint must appear when an answer was refused, and must not when the first answer or the
    // end of input settled the question.
    EXPECT_EQ(out.find("Please answer 'y' or 'n'\n") != std::string::npos, c.prompts > 1);
  }
}

TEST_F(EditTest, ScratchFileIsNewOwnerOnlyAndNamedSafely) {
  struct Case {
    std::string resource;
    std::string prefix;
  };
  // For "../../etc/passwd" the slashes become "-" and the dots go, leaving "--etc-passwd"; the
  // fixed "tessctl-edit-" in front gives three dashes in a row. In the fourth case both bytes of
  // the non-ASCII letter and the blank vanish.
  for (const auto& c :
       std::vector<Case>{{"accounts/a1/deployments/d-2", "tessctl-edit-accounts-a1-deployments-d-2-"},
                         {"clone-my.dep", "tessctl-edit-clone-mydep-"},
                         {"../../etc/passwd", "tessctl-edit---etc-passwd-"},
                         {"a:b/\xc3\xbc c", "tessctl-edit-a-b-c-"},
                         {"", "tessctl-edit--"}}) {
    SCOPED_TRACE(c.resource);
    auto path = CreateTempFile("{}\n", c.resource, ".json");
    ASSERT_TRUE(path) << path.error().text();
    fs::path p(*path);
    EXPECT_EQ(p.parent_path(), dir_ / "scratch");
    std::string name = p.filename().string();
    ASSERT_TRUE(name.starts_with(c.prefix)) << name;
    ASSERT_TRUE(name.ends_with(".json")) << name;
    // The 5 is the length of ".json"; what remains between prefix and suffix must be digits only.
    std::string digits = name.substr(c.prefix.size(), name.size() - c.prefix.size() - 5);
    EXPECT_FALSE(digits.empty());
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << name;
    struct stat st {};
    ASSERT_EQ(stat(path->c_str(), &st), 0);
    // The mask strips the file type bits, leaving the permissions: read and write for the owner,
    // nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600);
    EXPECT_EQ(ReadFile(p), "{}\n");
    fs::remove(p);
  }
  // Points TMPDIR at a directory that was never created, so that making the file must fail.
  tmpdir_.emplace("TMPDIR", (dir_ / "missing").string());
  auto r = CreateTempFile("{}", "x", ".json");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text().starts_with("failed to create temp file: ")) << r.error().text();
}

TEST(EditableJsonTest, OnlyEditableFieldsAndNoCredentials) {
  auto d = StoredDeployment();
  auto json = PrepareEditableJSON(d, false);
  ASSERT_TRUE(json) << json.error().text();
  EXPECT_EQ(json->find("create_time"), std::string::npos) << *json;  // output-only
  EXPECT_EQ(json->find("\"name\""), std::string::npos) << *json;     // output-only
  EXPECT_EQ(json->find("base_model"), std::string::npos) << *json;   // immutable
  // The line break and two blanks in the search text pin the field to the top level and fix the
  // indentation as well as the name.
  EXPECT_NE(json->find("\n  \"display_name\": \"Chat\""), std::string::npos) << *json;
  EXPECT_NE(json->find("\"scale_up_window\": \"60s\""), std::string::npos) << *json;
  EXPECT_TRUE(json->ends_with("}\n"));

  // Allowing immutable fields lets base_model in, but output-only fields stay out all the same.
  auto create = PrepareEditableJSON(d, true);
  ASSERT_TRUE(create);
  EXPECT_NE(create->find("\"base_model\": \"accounts/acme/models/llama\""), std::string::npos) << *create;
  EXPECT_EQ(create->find("create_time"), std::string::npos);

  gateway::Secret s;
  s.set_name("accounts/acme/secrets/db");
  s.set_key_name("DB");
  s.set_value("hunter2");
  // Uses the more permissive flag on purpose: even then the secret's value must not reach the
  // file.
  auto sj = PrepareEditableJSON(s, true);
  ASSERT_TRUE(sj);
  EXPECT_EQ(sj->find("hunter2"), std::string::npos) << *sj;

  // A nested message whose fields are all excluded is still written, empty; a deprecated
  // and an api-only field are not.
  gateway::TestResource t;
  t.mutable_f28()->set_quuz("output only");
  t.mutable_f28()->set_baz("kept");
  t.mutable_f28()->set_corge("deprecated");
  t.mutable_f28()->set_qux("api only");
  // Calling the mutable accessor marks the field as present without setting anything in it, which
  // is enough for it to be written as {}.
  t.mutable_f20();
  // The exclusion of an immutable parent covers its children, so baz disappears here although it
  // is kept inside f28.
  t.mutable_f30()->set_baz("immutable parent");
  auto tj = PrepareEditableJSON(t, false);
  ASSERT_TRUE(tj);
  EXPECT_NE(tj->find("\"f28\": {\n    \"baz\": \"kept\"\n  }"), std::string::npos) << *tj;
  EXPECT_NE(tj->find("\"f20\": {}"), std::string::npos) << *tj;
  EXPECT_EQ(tj->find("f30"), std::string::npos) << *tj;
}

TEST(CommentHeaderTest, FormatAndStrip) {
  EXPECT_EQ(FormatCommentHeader(""), "");
  EXPECT_EQ(FormatCommentHeader("Editing x\n\nSave to apply"), "// Editing x\n//\n// Save to apply\n\n");
  // Lines of blanks between comment lines belong to the leading block and go with it; the result
  // starts at the brace.
  EXPECT_EQ(stripCommentHeader("// a\n//\n   \n  // b\n{\n  \"x\": 1\n}\n"), "{\n  \"x\": 1\n}\n");
  // Text with nothing after its comments comes back whole instead of as an empty string.
  EXPECT_EQ(stripCommentHeader("// only comments\n"), "// only comments\n");

  gateway::Deployment d;
  // Both the schema spelling and the camel case spelling of a field name are accepted.
  ASSERT_TRUE(ParseEditedJSON("// Editing\n\n{\"display_name\": \"A\", \"minReplicaCount\": 2}", &d));
  EXPECT_EQ(d.display_name(), "A");
  EXPECT_EQ(d.min_replica_count(), 2);
  // Comments are allowed only ahead of the JSON, so one inside the object is a syntax error. Empty
  // text is refused too and does not pass as an empty message.
  for (std::string bad : {"{\n  // a comment inside\n  \"display_name\": \"A\"\n}", "{\"no_such_field\": 1}",
                          "", "{ not json"}) {
    SCOPED_TRACE(bad);
    auto r = ParseEditedJSON(bad, &d);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text().starts_with("JSON syntax error: ")) << r.error().text();
  }
}

TEST(UpdateMaskTest, ChangedPathsSorted) {
  struct Case {
    std::string name;
    std::function<void(gateway::Deployment&)> change;
    std::vector<std::string> want;
  };
  // Maps and lists are named as a whole, without the key or index that changed. Presence matters
  // only through the value for plain scalars: min_replica_count going from 1 to 0 is a change,
  // while max_replica_count going from unset to 0 is not.
  const std::vector<Case> cases = {
      {"nothing", [](gateway::Deployment&) {}, {}},
      {"two nested and one top-level",
       [](gateway::Deployment& d) {
         // The stored message has no scale_down_window, so the path stops at the window itself.
         d.mutable_autoscaling_policy()->mutable_scale_down_window()->set_seconds(30);
         (*d.mutable_autoscaling_policy()->mutable_load_targets())["tokens"] = 0.7f;
         d.set_display_name("Chat 2");
       },
       {"autoscaling_policy.load_targets", "autoscaling_policy.scale_down_window", "display_name"}},
      {"duration seconds",
       [](gateway::Deployment& d) {
         // Here both sides have the window, so the comparison goes inside it and names only the
         // part that differs, seconds.
         d.mutable_autoscaling_policy()->mutable_scale_up_window()->set_seconds(120);
       },
       {"autoscaling_policy.scale_up_window.seconds"}},
      {"duration fraction",
       [](gateway::Deployment& d) {
         // The window goes from 60 s to 61.5 s, so both parts differ and both are listed, nanos
         // first because the paths are sorted.
         d.mutable_autoscaling_policy()->mutable_scale_up_window()->set_seconds(61);
         d.mutable_autoscaling_policy()->mutable_scale_up_window()->set_nanos(500000000);
       },
       {"autoscaling_policy.scale_up_window.nanos", "autoscaling_policy.scale_up_window.seconds"}},
      {"nested message deleted",
       [](gateway::Deployment& d) { d.clear_autoscaling_policy(); },
       {"autoscaling_policy"}},
      {"scalar deleted", [](gateway::Deployment& d) { d.clear_description(); }, {"description"}},
      {"scalar cleared to default",
       [](gateway::Deployment& d) { d.set_min_replica_count(0); },
       {"min_replica_count"}},
      {"unset set to its default", [](gateway::Deployment& d) { d.set_max_replica_count(0); }, {}},
      {"map key added",
       [](gateway::Deployment& d) { (*d.mutable_annotations())["owner"] = "me"; },
       {"annotations"}},
      {"map value changed",
       [](gateway::Deployment& d) { (*d.mutable_annotations())["team"] = "ads"; },
       {"annotations"}},
      {"list changed", [](gateway::Deployment& d) { d.add_extra_args("--flag"); }, {"extra_args"}},
  };
  const auto stored = StoredDeployment();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto edited = stored;
    c.change(edited);
    EXPECT_EQ(ComputeUpdateMask(stored, edited), c.want);
  }
}

TEST(MergeTest, NonEditableFieldsComeFromTheStoredMessage) {
  const auto stored = StoredDeployment();
  // Starts empty, as a message parsed from the user's file would, so the stored name is missing
  // until the merge brings it back.
  gateway::Deployment edited;
  edited.set_display_name("Renamed");
  edited.set_base_model("accounts/acme/models/other");  // immutable: put back
  edited.mutable_create_time()->set_seconds(1);         // output-only: put back
  edited.mutable_delete_time()->set_seconds(2);         // output-only, absent from stored: dropped
  edited.set_created_by("mallory@example.com");         // output-only, absent from stored: dropped
  // From here on the stored editable values are repeated. Any left out would count as deleted and
  // add a path to the mask checked below.
  edited.mutable_autoscaling_policy()->mutable_scale_up_window()->set_seconds(60);
  (*edited.mutable_autoscaling_policy()->mutable_load_targets())["tokens"] = 0.5;
  edited.set_description("first");
  edited.set_min_replica_count(1);
  (*edited.mutable_annotations())["team"] = "search";

  auto for_update = edited;
  MergeNonEditableFields(stored, &for_update, false);
  EXPECT_EQ(for_update.base_model(), stored.base_model());
  EXPECT_EQ(for_update.create_time().seconds(), 1700000000);
  EXPECT_EQ(for_update.name(), stored.name());
  EXPECT_FALSE(for_update.has_delete_time());
  EXPECT_EQ(for_update.created_by(), "");
  // Before the merge, base_model, create_time and others differed as well; only the rename is the
  // user's to make.
  EXPECT_EQ(ComputeUpdateMask(stored, for_update), std::vector<std::string>{"display_name"});

  auto for_create = edited;
  // The same edits with immutable fields allowed: the other model stays, while the create time is
  // still put back.
  MergeNonEditableFields(stored, &for_create, true);
  EXPECT_EQ(for_create.base_model(), "accounts/acme/models/other");  // the user's own
  EXPECT_EQ(for_create.create_time().seconds(), 1700000000);
}

TEST_F(EditTest, EditResourceRoundTripSendsTheMask) {
  // Renames, tries to change the output-only create time and the immutable base model.
  UseEditor(
      Script("change.sh",
             "sed -i -e 's/\"display_name\": \"Chat\"/\"display_name\": \"Chat v2\"/' "
             "-e 's/^{/{\\n  \"create_time\": \"2001-01-01T00:00:00Z\", \"base_model\": \"x\",/' \"$f\""));
  // The script's second expression matches only a brace in the first column. That is the outermost
  // one, as nested lines are indented, so the forbidden fields land at the top level of the JSON.
  const auto stored = StoredDeployment();
  std::optional<gateway::Deployment> sent;
  FieldMask sent_mask;
  std::ostringstream writer;
  EditResourceOptions<gateway::Deployment> opts{
      .Writer = &writer,
      .Header = "Editing deployment accounts/acme/deployments/chat-1",
      .Update = [&](const gateway::Deployment& d, const FieldMask& m) -> tlerror::Result<void> {
        sent = d;
        sent_mask = m;
        return {};
      }};
  auto r = EditResource(stored, stored.name(), opts);
  ASSERT_TRUE(r) << r.error().text() << out_.str();
  ASSERT_TRUE(sent);
  // The script altered three fields, yet the mask names one: the other two were restored before
  // the comparison.
  EXPECT_EQ(std::vector<std::string>(sent_mask.paths().begin(), sent_mask.paths().end()),
            std::vector<std::string>{"display_name"});
  EXPECT_EQ(sent->display_name(), "Chat v2");
  EXPECT_EQ(sent->create_time().seconds(), 1700000000);
  EXPECT_EQ(sent->base_model(), stored.base_model());
  EXPECT_EQ(writer.str(), "");
  // A successful update removes the scratch file.
  EXPECT_TRUE(ScratchFiles().empty());
}

TEST_F(EditTest, EditResourceWritesHeaderAndNoCredentialsToTheFile) {
  // The editor keeps a copy because the run deletes the scratch file once it finds nothing
  // changed.
  UseEditor(Script("copy.sh", "cp \"$f\" \"" + (dir_ / "seen.json").string() + "\""));
  gateway::Secret s;
  s.set_name("accounts/acme/secrets/db");
  s.set_key_name("DB");
  s.set_value("hunter2");
  std::ostringstream writer;
  bool updated = false;
  EditResourceOptions<gateway::Secret> opts{.Writer = &writer,
                                            .Header = "Editing secret\n\nSave and quit",
                                            .Update = [&](auto&, auto&) -> tlerror::Result<void> {
                                              updated = true;
                                              return {};
                                            }};
  ASSERT_TRUE(EditResource(s, s.name(), opts));
  std::string seen = ReadFile(dir_ / "seen.json");
  EXPECT_TRUE(seen.starts_with("// Editing secret\n//\n// Save and quit\n\n{\n")) << seen;
  EXPECT_EQ(seen.find("hunter2"), std::string::npos) << seen;
  // The value left out of the file is no change either.
  EXPECT_FALSE(updated);
  EXPECT_EQ(writer.str(), "Edit cancelled, no changes made.\n");
  EXPECT_TRUE(ScratchFiles().empty());
}

TEST_F(EditTest, InvalidJsonAsksAgainAndSendsNothing) {
  UseEditor(Script("break.sh", "echo '{ \"display_name\": ' > \"$f\""));
  // This answer is read inside RunEditLoop, after the text fails to parse, so the run ends before
  // a mask is worked out or Update is called.
  Answers("n\n");
  bool updated = false;
  EditResourceOptions<gateway::Deployment> opts{
      .Writer = nullptr, .Header = "", .Update = [&](auto&, auto&) -> tlerror::Result<void> {
        updated = true;
        return {};
      }};
  auto r = EditResource(StoredDeployment(), "accounts/acme/deployments/chat-1", opts);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "edit aborted by user");
  EXPECT_FALSE(updated);
  auto files = ScratchFiles();
  ASSERT_EQ(files.size(), 1u);
  std::string out = out_.str();
  // The error has to be the first thing printed, ahead of the question.
  EXPECT_TRUE(out.starts_with("error: JSON syntax error: ")) << out;
  EXPECT_NE(out.find("Edit again? [y/n]: "), std::string::npos) << out;
  EXPECT_NE(out.find("Edit aborted. Your changes are saved in: " + files[0].string() + "\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(ReadFile(files[0]), "{ \"display_name\": \n");  // the user's text is kept
}

TEST_F(EditTest, EditAgainAfterInvalidJsonAndAfterAFailedUpdate) {
  // First run breaks the file, the second mends it with a new description.
  std::string count = (dir_ / "runs").string();
  UseEditor(
      Script("flaky.sh",
             "n=$(cat \"" + count + "\" 2>/dev/null || echo 0); n=$((n+1)); echo $n > \"" + count +
                 "\"\nif [ $n = 1 ]; then echo 'nope' > \"$f\"; "
                 "else printf '{\"display_name\": \"Chat\", \"description\": \"run %s\"}' $n > \"$f\"; fi"));
  // The first y follows the syntax error of run 1, the second y the failed update of run 2, and
  // the n the failed update of run 3.
  Answers("y\ny\nn\n");
  int updates = 0;
  EditResourceOptions<gateway::Deployment> opts{
      .Writer = nullptr,
      .Header = "",
      .Update = [&](const gateway::Deployment& d, const FieldMask&) -> tlerror::Result<void> {
        ++updates;
        // Putting the description into the error shows which text was sent: "run 2" and then "run
        // 3" prove that each attempt parses the file afresh.
        return tlerror::Failf("quota exceeded for {}", d.description());
      }};
  auto r = EditResource(StoredDeployment(), "d", opts);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "edit aborted by user");
  // Three editor runs but two updates, since the broken text of the first never got that far.
  EXPECT_EQ(updates, 2);
  std::string out = out_.str();
  EXPECT_NE(out.find("error: quota exceeded for run 2\n"), std::string::npos) << out;
  EXPECT_NE(out.find("error: quota exceeded for run 3\n"), std::string::npos) << out;
  EXPECT_EQ(ScratchFiles().size(), 1u);
}

TEST_F(EditTest, EditForCreateKeepsImmutableFieldsAndCanBeDeclined) {
  // The replacement finds something only because a creation writes the immutable base_model to the
  // file.
  UseEditor(Script("model.sh", "sed -i 's/models\\/llama/models\\/mistral/' \"$f\""));
  const auto initial = StoredDeployment();
  // The accepted run comes first and removes its file. The other way round, the file kept after
  // declining would still be there when the accepted run expects an empty directory.
  for (bool accept : {true, false}) {
    SCOPED_TRACE(accept);
    Answers(accept ? "y\n" : "n\n");
    out_.str("");
    std::optional<gateway::Deployment> created;
    std::ostringstream writer;
    EditForCreateOptions<gateway::Deployment> opts{
        .Writer = &writer,
        .Header = "",
        .Create = [&](const gateway::Deployment& d) -> tlerror::Result<void> {
          created = d;
          return {};
        }};
    auto r = EditForCreate(initial, "clone-my.dep", opts);
    // Holds for both answers, as declining is a normal result and not an error.
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_NE(out_.str().find("Create this resource? [y/n]: "), std::string::npos);
    if (accept) {
      ASSERT_TRUE(created);
      EXPECT_EQ(created->base_model(), "accounts/acme/models/mistral");
      EXPECT_EQ(created->create_time().seconds(), 1700000000);  // output-only comes from the prepared message
      EXPECT_TRUE(ScratchFiles().empty());
      EXPECT_EQ(writer.str(), "");
    } else {
      EXPECT_FALSE(created);
      auto files = ScratchFiles();
      ASSERT_EQ(files.size(), 1u);
      EXPECT_TRUE(files[0].filename().string().starts_with("tessctl-edit-clone-mydep-"));
      // The question goes to the console, but the outcome goes to the Writer and names the file
      // that was kept.
      EXPECT_EQ(writer.str(), "Create cancelled. Your changes are saved in: " + files[0].string() + "\n");
    }
  }
}

}  // namespace
}  // namespace edit
