#pragma once
// Editing a resource, or shaping one about to be created, as JSON in the user's own
// editor. Only the editable fields go into the scratch file: output-only, deprecated,
// api-only, hidden, credential and (for existing resources) immutable fields stay out
// and come back from the stored message before the update mask is worked out.
//
//   edit::EditResourceOptions<gateway::Deployment> opts{
//       .Writer = &exec.writer.stream(),
//       .Header = "Editing deployment " + name,
//       .Update = [&](const gateway::Deployment& d, const google::protobuf::FieldMask& mask) { ... }};
//   return edit::EditResource(*dep, name, opts);
#include <google/protobuf/field_mask.pb.h>
#include <google/protobuf/message.h>

#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "control_plane/pkg/tlerror/tlerror.h"

namespace edit {

// The editor command: $EDITOR, else $VISUAL, else "vi".
std::string GetEditor();

// Runs the editor on the file with the terminal's streams and waits for it. The
// command is split into words as a shell would ('a b', "a b" and a\ b are one word)
// but no shell runs it and nothing is expanded: the first word is the program, the
// rest its first arguments, the file the last one. Errors: "empty editor command",
// "unterminated quote in editor command", "editor exited with status %d",
// "failed to run editor: %w".
tlerror::Result<void> EditInEditor(const std::string& filepath);

// The editable fields of msg as JSON (schema names, two-blank indentation).
tlerror::Result<std::string> PrepareEditableJSON(const google::protobuf::Message& msg, bool allowImmutable);

// Fills msg from the edited text, after its leading comment block; unknown field
// names are refused. Error: "JSON syntax error: %w".
tlerror::Result<void> ParseEditedJSON(std::string_view data, google::protobuf::Message* msg);

// "// line" per header line ("//" for an empty one) and an empty line; "" for "".
std::string FormatCommentHeader(std::string_view header);
std::string stripCommentHeader(std::string_view data);

// Makes every non-editable field of edited what it is in original: copied when set
// there, cleared when not (so nothing the user added to such a field is sent).
void MergeNonEditableFields(const google::protobuf::Message& original, google::protobuf::Message* edited,
                            bool allowImmutable);

// The sorted schema paths of the fields that differ ("autoscaling_policy.load_targets").
std::vector<std::string> ComputeUpdateMask(const google::protobuf::Message& original,
                                           const google::protobuf::Message& edited);

// Editor, read, validate; on a validation error asks "Edit again?". Gives the
// accepted content. Errors: "editor error: %w", "failed to read edited file: %w",
// "edit aborted by user".
tlerror::Result<std::string> RunEditLoop(
    const std::string& filepath, const std::function<tlerror::Result<void>(std::string_view)>& validate);

// "<question> [y/n]: " until y/yes or n/no (any case, blanks trimmed); end of input is no.
bool PromptYesNo(std::string_view question);

// A new owner-only file "tessctl-edit-<name>-<digits><suffix>" in the temporary
// directory, holding content; gives its path. Errors: "failed to create temp file: %w",
// "failed to write temp file: %w".
tlerror::Result<std::string> CreateTempFile(std::string_view content, std::string_view resourceName,
                                            std::string_view suffix);

// "/" and ":" become "-", then everything but ASCII letters, digits, "-" and "_" goes.
std::string sanitizeFilename(std::string_view name);

// Where the prompts and messages of the editing runs go, and where answers come
// from: standard output and input unless a test says otherwise.
void SetConsoleForTesting(std::istream* in, std::ostream* out);

template <class T>
struct EditResourceOptions {
  std::ostream* Writer = nullptr;  // "Edit cancelled, no changes made."
  std::string Header;
  std::function<tlerror::Result<void>(const T& edited, const google::protobuf::FieldMask& mask)> Update;
};

template <class T>
struct EditForCreateOptions {
  std::ostream* Writer = nullptr;  // "Create cancelled. Your changes are saved in: ..."
  std::string Header;
  std::function<tlerror::Result<void>(const T& edited)> Create;
};

namespace internal {
// The streams of SetConsoleForTesting, else std::cin and std::cout.
std::istream& ConsoleIn();
std::ostream& ConsoleOut();

using UpdateFn = std::function<tlerror::Result<void>(const google::protobuf::Message&,
                                                     const google::protobuf::FieldMask&)>;
using CreateFn = std::function<tlerror::Result<void>(const google::protobuf::Message&)>;
tlerror::Result<void> EditResource(const google::protobuf::Message& original, std::string_view resourceName,
                                   std::ostream* writer, const std::string& header, const UpdateFn& update);
tlerror::Result<void> EditForCreate(const google::protobuf::Message& initial, std::string_view resourceName,
                                    std::ostream* writer, const std::string& header, const CreateFn& create);
}  // namespace internal

// Edits a stored resource; Update runs only when something changed.
template <class T>
tlerror::Result<void> EditResource(const T& original, std::string_view resourceName,
                                   const EditResourceOptions<T>& opts) {
  return internal::EditResource(
      original, resourceName, opts.Writer, opts.Header,
      [&](const google::protobuf::Message& m, const google::protobuf::FieldMask& mask) {
        return opts.Update(static_cast<const T&>(m), mask);
      });
}

// Shapes a resource to be created; asks "Create this resource?" before Create.
// Declining is no error.
template <class T>
tlerror::Result<void> EditForCreate(const T& initial, std::string_view resourceName,
                                    const EditForCreateOptions<T>& opts) {
  return internal::EditForCreate(
      initial, resourceName, opts.Writer, opts.Header,
      [&](const google::protobuf::Message& m) { return opts.Create(static_cast<const T&>(m)); });
}

}  // namespace edit
