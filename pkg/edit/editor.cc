// The editor process, the scratch file and the questions to the user.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>

#include "common/fileutil/fileutil.h"
#include "pkg/edit/edit.h"

// POSIX leaves it to the program to declare this variable. EditInEditor passes it on so that the
// editor starts with the same environment as this process.
extern char** environ;

namespace edit {
namespace {

// While these are null the console is std::cin and std::cout. The streams are borrowed, so whoever
// sets them must keep them alive until they are reset.
std::istream* g_in = nullptr;
std::ostream* g_out = nullptr;

// The result is a view into the caller's buffer and lives no longer than that buffer.
std::string_view TrimSpace(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Splits the editor command into words as a shell would, without running one: blanks
// separate words, quotes and backslashes keep blanks inside a word, and nothing is
// expanded ($VAR, globs and ; are plain text).
tlerror::Result<std::vector<std::string>> SplitWords(std::string_view s) {
  std::vector<std::string> words;
  std::string word;
  // Tells an empty word from no word: a bare pair of quotes sets this without adding a character,
  // so an empty argument is still pushed. The text code --wait "a b" gives three words: code,
  // --wait and a b.
  bool in_word = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (in_word) words.push_back(std::move(word));
      // A moved-from string has no specified content, so it is cleared before the next word is
      // built in it.
      word.clear();
      in_word = false;
      continue;
    }
    in_word = true;
    if (c == '\\') {
      if (++i < s.size()) word.push_back(s[i]);
    } else if (c == '\'') {
      // Nothing is escaped inside single quotes, so the next quote character is the closing one.
      std::size_t end = s.find('\'', i + 1);
      if (end == std::string_view::npos) return tlerror::Fail("unterminated quote in editor command");
      word.append(s.substr(i + 1, end - i - 1));
      i = end;
    } else if (c == '"') {
      // The loop stops on the closing quote and the outer ++i steps over it. A backslash before
      // any other character is kept, so "\n" stays two characters.
      for (++i; i < s.size() && s[i] != '"'; ++i) {
        // Inside double quotes a backslash only escapes these.
        if (s[i] == '\\' && i + 1 < s.size() &&
            std::string_view("\\\"$`").find(s[i + 1]) != std::string_view::npos)
          ++i;
        word.push_back(s[i]);
      }
      if (i >= s.size()) return tlerror::Fail("unterminated quote in editor command");
    } else {
      word.push_back(c);
    }
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

}  // namespace

std::istream& internal::ConsoleIn() { return g_in ? *g_in : std::cin; }
std::ostream& internal::ConsoleOut() { return g_out ? *g_out : std::cout; }

// Passing null for either stream brings back the standard one.
void SetConsoleForTesting(std::istream* in, std::ostream* out) {
  g_in = in;
  g_out = out;
}

std::string GetEditor() {
  for (const char* name : {"EDITOR", "VISUAL"}) {
    // A variable that is set but empty counts as unset, and EDITOR wins when both hold a value.
    if (const char* v = std::getenv(name); v && *v) return v;
  }
  return "vi";
}

tlerror::Result<void> EditInEditor(const std::string& filepath) {
  auto split = SplitWords(GetEditor());
  if (!split) return std::unexpected(split.error());
  std::vector<std::string> words = std::move(*split);
  // A value made only of blanks gets past GetEditor's test for empty but splits into no words, and
  // argv[0] would then be the file path.
  if (words.empty()) return tlerror::Fail("empty editor command");
  // Added after the splitting, so blanks or quotes in the path cannot break it up.
  words.push_back(filepath);
  std::vector<char*> argv;
  // These pointers lead into the strings of words, which must not grow or change until the spawn
  // call is done.
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  // The child keeps the terminal's standard streams; no shell reads the command.
  pid_t pid = 0;
  // The error number is the return value and not errno. A program name without a slash is looked
  // up in PATH.
  int rc = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    return std::unexpected(tlerror::Error(fmt::format("exec \"{}\": {}", words[0], fileutil::ErrnoText(rc)))
                               .Wrap("failed to run editor"));
  }
  int status = 0;
  // A signal can interrupt the wait while the editor is still running, so EINTR waits again
  // instead of reporting a failure.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      return std::unexpected(
          tlerror::Error(fmt::format("wait: {}", fileutil::ErrnoText(errno))).Wrap("failed to run editor"));
    }
  }
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) != 0) return tlerror::Failf("editor exited with status {}", WEXITSTATUS(status));
    return {};
  }
  // Reached when a signal ended the editor, as there is no exit code to report then.
  return tlerror::Fail("editor exited with status -1");
}

// Returns the file's full text, comment header included, once validate accepts it. The file is not
// deleted here on any path, so after an abort the user's work is still on disk.
tlerror::Result<std::string> RunEditLoop(
    const std::string& filepath, const std::function<tlerror::Result<void>(std::string_view)>& validate) {
  while (true) {
    if (auto r = EditInEditor(filepath); !r) return std::unexpected(r.error().Wrap("editor error"));
    // Opened anew by path in each round, because many editors save by replacing the file and an
    // old handle would show the old text.
    std::ifstream in(filepath, std::ios::binary);
    if (!in) {
      return std::unexpected(fileutil::PathError("open", filepath, errno).Wrap("failed to read edited file"));
    }
    std::stringstream ss;
    // An empty file sets the fail bit on ss only, so it goes on to validate as empty text.
    ss << in.rdbuf();
    if (in.bad()) {
      return std::unexpected(
          tlerror::Error(fmt::format("read {}: i/o error", filepath)).Wrap("failed to read edited file"));
    }
    std::string content = ss.str();
    auto ok = validate(content);
    if (ok) return content;
    internal::ConsoleOut() << fmt::format("error: {}\n", ok.error().text()) << std::flush;
    // End of input also answers no, which keeps a closed stdin from looping forever.
    if (!PromptYesNo("Edit again?")) {
      internal::ConsoleOut() << fmt::format("Edit aborted. Your changes are saved in: {}\n", filepath)
                             << std::flush;
      return tlerror::Fail("edit aborted by user");
    }
  }
}

bool PromptYesNo(std::string_view question) {
  std::istream& in = internal::ConsoleIn();
  std::ostream& out = internal::ConsoleOut();
  while (true) {
    out << fmt::format("{} [y/n]: ", question) << std::flush;
    std::string line;
    std::getline(in, line);
    // An answer without its line end is not taken: end of input means no.
    if (in.eof() || in.fail()) return false;
    // Trimming also removes the carriage return of a CRLF line, so "Yes \r" is read as yes.
    std::string answer(TrimSpace(line));
    for (auto& c : answer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (answer == "y" || answer == "yes") return true;
    if (answer == "n" || answer == "no") return false;
    out << "Please answer 'y' or 'n'\n" << std::flush;
  }
}

// Slashes and colons become dashes before the filter runs; other characters outside letters,
// digits, dash and underscore are dropped. For example "a/b:c d.e" becomes "a-b-cde", so the name
// cannot add a directory level.
std::string sanitizeFilename(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '/' || c == ':') c = '-';
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') out.push_back(c);
  }
  return out;
}

tlerror::Result<std::string> CreateTempFile(std::string_view content, std::string_view resourceName,
                                            std::string_view suffix) {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string dir = tmpdir && *tmpdir ? tmpdir : "/tmp";
  std::string prefix = fmt::format("tessctl-edit-{}-", sanitizeFilename(resourceName));
  std::random_device rd;
  std::mt19937 gen(rd());
  int fd = -1;
  std::string path;
  // Only a name that is already taken is worth another random number; an error such as a missing
  // directory ends the loop at once.
  for (int attempt = 0; attempt < 10000 && fd < 0; ++attempt) {
    path = fmt::format("{}/{}{}{}", dir, prefix, gen(), suffix);
    // Created new, owner-only, never through a link someone else left there.
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    // The star stands for the random number, since the failure is not about one particular name.
    std::string pattern = fmt::format("{}/{}*{}", dir, prefix, suffix);
    return std::unexpected(fileutil::PathError("open", pattern, errno).Wrap("failed to create temp file"));
  }
  std::string_view rest = content;
  while (!rest.empty()) {
    // A write may take only part of the data, so rest shrinks by what was written until it is
    // empty.
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because close and unlink may overwrite errno.
      int err = errno;
      ::close(fd);
      ::unlink(path.c_str());
      return std::unexpected(fileutil::PathError("write", path, err).Wrap("failed to write temp file"));
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // Some file systems report a failed write only on close, so a failure here also discards the
  // file.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(path.c_str());
    return std::unexpected(fileutil::PathError("close", path, err).Wrap("failed to write temp file"));
  }
  // From here on the file belongs to the caller, who also has to remove it.
  return path;
}

}  // namespace edit
