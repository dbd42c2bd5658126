/*
 * Rewrites generated markdown pages in place, in three small steps. Each step has a pure text
 * function and a processor that reads the file, applies the function and writes the result back.
 * processMarkdownFiles lists a directory and takes each page through all the steps before it
 * starts the next page. Every layer wraps an error with its own context, so the final message
 * reads from the outermost task to the cause.
 */
#include "pkg/reference/postprocess.h"

#include <re2/re2.h>
#include <sys/stat.h>

#include <algorithm>
#include <system_error>
#include <vector>

#include "pkg/reference/files.h"

namespace reference {
namespace {

constexpr std::string_view kInheritedHeading = "Options inherited from parent commands";
constexpr std::string_view kGlobalFlags = "Global flags";

// Reads file, rewrites it with fn and writes it back with its own mode; any failure
// is wrapped with context.
tlerror::Result<void> RewriteInPlace(const std::filesystem::path& file, std::string (*fn)(std::string_view),
                                     std::string_view context) {
  // ReadWholeFile replaces this with the file's own mode, which the write below passes on.
  mode_t mode = 0644;
  auto text = ReadWholeFile(file, &mode);
  if (!text) return std::unexpected(text.error().Wrap(context));
  if (auto r = WriteWholeFile(file, fn(*text), mode); !r) return std::unexpected(r.error().Wrap(context));
  return {};
}

}  // namespace

std::string FixMarkdownHeaders(std::string_view text) {
  std::string out(text);
  // Without a line feed, find gives npos, and min turns that into the text's length.
  size_t line_end = std::min(out.find('\n'), out.size());
  size_t pos = out.find("##");
  // The search ran over the whole text, so a later hit is rejected here. In "plain\n## later" the
  // line feed is at 5 and the match at 6, and 8 > 5 leaves the text alone.
  if (pos != std::string::npos && pos + 2 <= line_end) out.replace(pos, 2, "#");
  return out;
}

std::string RenameOptionsInheritedFromParentCommands(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  for (;;) {
    size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (size_t pos = line.find(kInheritedHeading); pos != std::string_view::npos) {
      out.append(line.substr(0, pos));
      out.append(kGlobalFlags);
      out.append(line.substr(pos + kInheritedHeading.size()));
    } else {
      out.append(line);
    }
    // Leaving before the line feed is added keeps the ending as it was: text without a final line
    // feed gains none.
    if (end == std::string_view::npos) break;
    out.push_back('\n');
    start = end + 1;
  }
  return out;
}

std::string RenameOptionsToFlags(std::string_view text) {
  // \s* also runs over line feeds, and $ then makes it back up to the end of a line. Before
  // further text, one line feed therefore stays outside the match and becomes the empty line after
  // "### Flags\n". "### Options inherited" has a word after the blank, so it cannot match.
  static const RE2 kOptionsHeading(R"((?m)^### Options\s*$)");
  std::string out(text);
  RE2::GlobalReplace(&out, kOptionsHeading, "### Flags\n");
  return out;
}

tlerror::Result<void> fixMarkdownHeadersProcessor(const std::filesystem::path& file) {
  return RewriteInPlace(file, FixMarkdownHeaders, fmt::format("error re-formatting markdown file {}", file.string()));
}

tlerror::Result<void> renameOptionsInheritedFromParentCommandsProcessor(const std::filesystem::path& file) {
  return RewriteInPlace(file, RenameOptionsInheritedFromParentCommands,
                        fmt::format("error renaming markdown file {}", file.string()));
}

tlerror::Result<void> renameOptionsToFlagsProcessor(const std::filesystem::path& file) {
  auto text = ReadWholeFile(file);
  if (!text) return std::unexpected(text.error().Wrap(fmt::format("error reading markdown file {}", file.string())));
  std::string out = RenameOptionsToFlags(*text);
  if (out == *text) return {};
  // A changed page is written with mode 0644, whatever its mode was.
  if (auto r = WriteWholeFile(file, out, 0644); !r) {
    return std::unexpected(r.error().Wrap(fmt::format("error writing markdown file {}", file.string())));
  }
  return {};
}

tlerror::Result<void> processMarkdownFiles(const std::filesystem::path& dir) {
  // Names are gathered before any page is rewritten, so replacing files cannot disturb the
  // iteration.
  std::vector<std::string> names;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    // Only the name counts: a directory called "b.md" is collected too, and reading it then fails.
    if (name.ends_with(".md")) names.push_back(std::move(name));
  }
  if (ec) return std::unexpected(PathError("open", dir, ec.value()).Wrap("error finding markdown files"));
  std::sort(names.begin(), names.end());

  struct Step {
    tlerror::Result<void> (*run)(const std::filesystem::path&);
    const char* context;
  };
  // The order can show: a first line "### Options" becomes "## Options" in the first step, and the
  // last step no longer matches it.
  static constexpr Step kSteps[] = {
      {fixMarkdownHeadersProcessor, "error fixing markdown headers for {}"},
      {renameOptionsInheritedFromParentCommandsProcessor,
       "error renaming options inherited from parent commands for {}"},
      {renameOptionsToFlagsProcessor, "error renaming options to flags for {}"},
  };
  for (const std::string& name : names) {
    std::filesystem::path file = dir / name;
    for (const Step& step : kSteps) {
      if (auto r = step.run(file); !r) {
        // The format string is chosen at run time, so fmt cannot check it while compiling; each
        // context needs exactly one {}.
        return std::unexpected(r.error().Wrap(fmt::format(fmt::runtime(step.context), file.string())));
      }
    }
  }
  return {};
}

}  // namespace reference
