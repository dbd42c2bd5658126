/*
 * Copies the files of a named profile over those in the base configuration directory and offers
 * this as a hidden command. A static initialiser registers the command for the root; when run, it
 * finds the home and base directories and hands over to ActivateProfile. That checks the name
 * before it touches the disk, lists the profile with ReadDir and copies file by file, stopping at
 * the first error.
 */
#include "pkg/cmds/profile.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "common/fileutil/fileutil.h"
#include "pkg/cmds/cmd_exec.h"
#include "pkg/cmds/root.h"
#include "pkg/cmds/session.h"

namespace cmds {
namespace {

struct Entry {
  std::string name;
  bool dir = false;
};

tlerror::Result<std::vector<Entry>> ReadDir(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return std::unexpected(fileutil::PathError("open", dir, errno));
  std::vector<Entry> out;
  // readdir returns null both at the end and on failure, and only errno tells the two apart, so it
  // has to start at zero.
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    // lstat does not follow links, so a link to a directory is not marked as a directory.
    bool is_dir = ::lstat((dir + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    out.push_back({std::move(name), is_dir});
  }
  // Saved first, because closedir may set errno itself.
  int err = errno;
  ::closedir(d);
  if (err != 0) return std::unexpected(fileutil::PathError("readdirent", dir, err));
  // readdir promises no order; sorting makes the copy order, and so the file named in an error,
  // repeatable.
  std::ranges::sort(out, {}, &Entry::name);
  return out;
}

}  // namespace

tlerror::Result<void> ActivateProfile(const std::string& base_dir, std::string_view profile) {
  // The name is one directory under profiles/: ".." would copy the base directory
  // onto itself and truncate its files.
  if (auto v = ValidateProfileName(profile); !v) return std::unexpected(v.error());
  std::string source = base_dir + "/profiles/" + std::string(profile);
  auto entries = ReadDir(source);
  if (!entries) return std::unexpected(entries.error().Wrap("reading profile directory"));
  for (const Entry& e : *entries) {
    if (e.dir) continue;
    // A failure ends the loop but undoes nothing: if settings.ini fails, an auth.ini copied before
    // it stays replaced.
    if (auto c = fileutil::CopyFile(source + "/" + e.name, base_dir + "/" + e.name); !c) {
      return std::unexpected(c.error().Wrap(fmt::format("error copying file {}", e.name)));
    }
  }
  return {};
}

std::unique_ptr<cli::Command> cmdExec::NewActivateProfileCmd() {
  auto cmd = cli::NewCommand("activate-profile",
                             "Copies the given profile to the default settings in ~/.tessaline/");
  cmd->example = "tessctl activate-profile my-profile";
  // The run function reads args.at(0), so it relies on exactly one word being given.
  cmd->args = cli::ExactArgs(1);
  cmd->run = [](cli::Command&, const std::vector<std::string>& args) -> tlerror::Result<void> {
    auto home = UserHomeDir();
    if (!home) return tlerror::Failf("error getting home directory: {}\n", home.error().text());
    auto base = ConfigDir(*home, "");
    if (!base) return std::unexpected(base.error());
    return ActivateProfile(*base, args.at(0));
  };
  return cmd;
}

namespace {

// The value is of no use in itself; initialising it is what makes the registration run before
// main.
const bool kRegistered = [] {
  RegisterRootCommands(49, [](cmdExec& exec, cli::Command& root) {
    cli::Command& cmd = root.AddCommand(exec.NewActivateProfileCmd());
    cmd.hidden = true;
  });
  return true;
}();

}  // namespace

}  // namespace cmds
