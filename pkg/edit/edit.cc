// The two editing runs: an existing resource into an update with a mask, and a
// prepared message into a creation.
#include "pkg/edit/edit.h"

#include <unistd.h>

#include <memory>

namespace edit {
namespace internal {
namespace {

namespace pb = google::protobuf;

// allowImmutable has to match the flag the caller later gives MergeNonEditableFields: false for an
// update, true for a creation. If a field were left out here but not restored there, the user's
// untouched file would read as having cleared it.
tlerror::Result<std::string> WriteScratchFile(const pb::Message& msg, bool allowImmutable,
                                              std::string_view resourceName, const std::string& header) {
  auto json = PrepareEditableJSON(msg, allowImmutable);
  if (!json) return std::unexpected(json.error().Wrap("failed to prepare JSON"));
  return CreateTempFile(FormatCommentHeader(header) + *json, resourceName, ".json");
}

// After a failed update or creation: true to edit again; false once the user gave up
// (the file stays and is named).
bool AskAgainAfter(const tlerror::Error& err, const std::string& path) {
  ConsoleOut() << fmt::format("error: {}\n", err.text()) << std::flush;
  if (PromptYesNo("Edit again?")) return true;
  ConsoleOut() << fmt::format("Edit aborted. Your changes are saved in: {}\n", path) << std::flush;
  return false;
}

// The returned function keeps only the raw pointer, so the message must outlive each RunEditLoop
// call that uses it. Both callers own it in a unique_ptr declared outside their loop.
std::function<tlerror::Result<void>(std::string_view)> ParseInto(pb::Message* edited) {
  return [edited](std::string_view data) -> tlerror::Result<void> {
    // Nothing of an earlier attempt may survive.
    edited->Clear();
    return ParseEditedJSON(data, edited);
  };
}

}  // namespace

tlerror::Result<void> EditResource(const pb::Message& original, std::string_view resourceName,
                                   std::ostream* writer, const std::string& header, const UpdateFn& update) {
  auto path = WriteScratchFile(original, false, resourceName, header);
  if (!path) return std::unexpected(path.error());
  // New() gives an empty message of the same concrete type as original, which the static_cast to T
  // in the header's templates depends on.
  std::unique_ptr<pb::Message> edited(original.New());
  std::ostream& out = writer ? *writer : ConsoleOut();
  // Each turn reopens the same file, so after a failed update the user goes on from their own last
  // text.
  while (true) {
    if (auto r = RunEditLoop(*path, ParseInto(edited.get())); !r) return std::unexpected(r.error());
    // Must come before the mask. The parsed message lacks the fields kept out of the file, and
    // without this step a stored create_time, for instance, would count as deleted.
    MergeNonEditableFields(original, edited.get(), false);
    auto paths = ComputeUpdateMask(original, *edited);
    if (paths.empty()) {
      out << "Edit cancelled, no changes made.\n" << std::flush;
      ::unlink(path->c_str());
      return {};
    }
    pb::FieldMask mask;
    for (auto& p : paths) mask.add_paths(p);
    auto r = update(*edited, mask);
    if (r) {
      ::unlink(path->c_str());
      return {};
    }
    if (!AskAgainAfter(r.error(), *path)) return tlerror::Fail("edit aborted by user");
  }
}

tlerror::Result<void> EditForCreate(const pb::Message& initial, std::string_view resourceName,
                                    std::ostream* writer, const std::string& header, const CreateFn& create) {
  auto path = WriteScratchFile(initial, true, resourceName, header);
  if (!path) return std::unexpected(path.error());
  std::unique_ptr<pb::Message> edited(initial.New());
  std::ostream& out = writer ? *writer : ConsoleOut();
  while (true) {
    if (auto r = RunEditLoop(*path, ParseInto(edited.get())); !r) return std::unexpected(r.error());
    // With true, immutable fields stay as the user wrote them, since nothing has been stored yet.
    MergeNonEditableFields(initial, edited.get(), true);
    // Asked again on each turn, so a retry after a failed create needs a fresh yes.
    if (!PromptYesNo("Create this resource?")) {
      out << fmt::format("Create cancelled. Your changes are saved in: {}\n", *path) << std::flush;
      return {};
    }
    auto r = create(*edited);
    if (r) {
      ::unlink(path->c_str());
      return {};
    }
    if (!AskAgainAfter(r.error(), *path)) return tlerror::Fail("edit aborted by user");
  }
}

}  // namespace internal
}  // namespace edit
