// Downloads from a loopback HTTP server in the test process: success, HTTP errors, a
// connection cut midway and a server that stalls. An existing file must survive every
// failure whole.
#include "pkg/util/download.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The export, moved, accepted and stall routes all lead to this body, so a stored file can be
// compared with it whole.
const std::string kBody = "day,cost\n2025-03-01,12.50\n2025-03-02,7.25\n";

// A missing file reads as an empty string, so absence has to be checked through Entries.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The server runs on its own thread while the test body calls downloadFile on the main one.
// Handlers are registered before listening starts, and the stall route is the one place where the
// two threads share state, through mu_, cv_ and released_.
class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tessctl-download-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    old_cwd_ = fs::current_path();
    // The tests pass relative targets such as "billing.csv", which resolve here. The working
    // directory belongs to the whole process, so the old one is kept and restored in TearDown.
    fs::current_path(dir_);

    server_.Get("/export.csv",
                [](const httplib::Request&, httplib::Response& res) { res.set_content(kBody, "text/csv"); });
    server_.Get("/moved",
                [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/export.csv"); });
    server_.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("no such object", "text/plain");
    });
    server_.Get("/broken", [](const httplib::Request&, httplib::Response& res) {
      res.status = 500;
      res.set_content("internal", "text/plain");
    });
    // The body is complete and the status is in the 2xx range, so this route shows that success
    // means 200 and not merely "no error".
    server_.Get("/accepted", [](const httplib::Request&, httplib::Response& res) {
      res.status = 202;
      res.set_content(kBody, "text/csv");
    });
    // Promises 1000 bytes, sends 400 and drops the connection.
    server_.Get("/cut", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(1000, "text/csv", [](size_t offset, size_t, httplib::DataSink& sink) {
        // The provider is called again until 1000 bytes are out. The first call has offset 0 and
        // sends 400; the second has offset 400 and returns false, which aborts the response 600
        // bytes short.
        if (offset > 0) return false;
        std::string part(400, 'x');
        sink.write(part.data(), part.size());
        return true;
      });
    });
    // Sends nothing until the test lets it go.
    server_.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mu_);
      // The predicate guards against spurious wakeups and against a release that came before the
      // wait. The 30 seconds bound the handler if nobody releases it.
      cv_.wait_for(lock, 30s, [this] { return released_; });
      res.set_content(kBody, "text/csv");
    });
    // Binding happens before the thread starts, so the port is known by the time a test builds its
    // first URL.
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }

  void TearDown() override {
    {
      // The flag changes under the mutex, so the handler can't miss the wakeup between testing the
      // flag and going to sleep. The release comes before the join, which would otherwise wait for
      // a stalled handler.
      std::lock_guard lock(mu_);
      released_ = true;
    }
    cv_.notify_all();
    server_.stop();
    // The unreachable-server test has already joined the thread, and a failed SetUp never started
    // it; joining in either state would throw.
    if (thread_.joinable()) thread_.join();
    // The process steps out of the directory before it is deleted.
    fs::current_path(old_cwd_);
    fs::remove_all(dir_);
  }

  std::string Url(const std::string& path) const {
    // The query stands for a signed URL's credentials.
    return "http://127.0.0.1:" + std::to_string(port_) + path + "?X-Goog-Signature=s3cr3t";
  }

  // Files in the directory besides the ones named: temporary files must not stay.
  std::vector<std::string> Entries() const {
    // Paths are relative to dir_ and directories get an entry too, so a nested download gives
    // "exports" and "exports/march.csv". Sorting is needed because iteration order is unspecified.
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir_))
      out.push_back(fs::relative(e.path(), dir_).string());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir_, old_cwd_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
};

TEST_F(DownloadTest, StoresTheBodyAndGivesTheAbsolutePath) {
  for (std::string path : {"/export.csv", "/moved"}) {
    SCOPED_TRACE(path);
    // Without this, the file from the first pass could hide a second download that wrote nothing.
    fs::remove(dir_ / "billing.csv");
    auto r = util::downloadFile(Url(path), "billing.csv");
    ASSERT_TRUE(r) << r.error().text();
    // canonical resolves symbolic links in the temporary path, so the comparison holds where /tmp
    // is itself a link.
    EXPECT_EQ(*r, (fs::canonical(dir_) / "billing.csv").string());
    EXPECT_TRUE(fs::path(*r).is_absolute());
    EXPECT_EQ(ReadFile(dir_ / "billing.csv"), kBody);
    EXPECT_EQ(Entries(), std::vector<std::string>{"billing.csv"});
  }
  // A new file: 0666 less the umask.
  mode_t mask = umask(0);
  // umask can't be read without being set, so the first call sets 0 and this one puts the old
  // value back. With a mask of 022 the expected mode is 0644; a file left with a private 0600 mode
  // would fail.
  umask(mask);
  EXPECT_EQ(static_cast<mode_t>(fs::status(dir_ / "billing.csv").permissions()), 0666 & ~mask);
}

TEST_F(DownloadTest, OverwritesAnExistingFileAndFollowsRelativeDirectories) {
  // The old text is longer than the new body, so writing over it without truncating or replacing
  // would leave a visible tail.
  std::ofstream(dir_ / "billing.csv")
      << "old contents that are longer than the new ones, much longer indeed\n";
  fs::create_directory(dir_ / "exports");
  auto r = util::downloadFile(Url("/export.csv"), "billing.csv");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(ReadFile(dir_ / "billing.csv"), kBody);

  auto nested = util::downloadFile(Url("/export.csv"), "exports/march.csv");
  ASSERT_TRUE(nested) << nested.error().text();
  EXPECT_EQ(ReadFile(dir_ / "exports" / "march.csv"), kBody);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"billing.csv", "exports", "exports/march.csv"}));
}

TEST_F(DownloadTest, FailuresLeaveAnExistingFileWholeAndNeverShowTheSignature) {
  struct Case {
    std::string path;
    std::string error_prefix;  // whole text when exact
    bool exact;
  };
  const std::vector<Case> cases = {
      {"/missing", "error downloading file: 404", true},
      {"/broken", "error downloading file: 500", true},
      {"/accepted", "error downloading file: 202", true},
      {"/cut", "error getting URL: ", false},
  };
  const std::string old = "the export of last month\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Each failure runs without and with an earlier file: the first must leave the directory
    // empty, the second must leave the old contents and no temporary file next to them.
    for (bool existing : {false, true}) {
      fs::remove(dir_ / "billing.csv");
      if (existing) std::ofstream(dir_ / "billing.csv") << old;
      auto r = util::downloadFile(Url(c.path), "billing.csv");
      ASSERT_FALSE(r);
      std::string text = r.error().text();
      if (c.exact) {
        EXPECT_EQ(text, c.error_prefix);
      } else {
        EXPECT_TRUE(text.starts_with(c.error_prefix)) << text;
        // The wording of the cause isn't fixed, but there must be some text after the prefix.
        EXPECT_GT(text.size(), c.error_prefix.size()) << "the cause is missing";
      }
      EXPECT_EQ(text.find("s3cr3t"), std::string::npos) << text;
      if (existing) {
        EXPECT_EQ(ReadFile(dir_ / "billing.csv"), old);
        EXPECT_EQ(Entries(), std::vector<std::string>{"billing.csv"});
      } else {
        EXPECT_TRUE(Entries().empty());
      }
    }
  }
}

TEST_F(DownloadTest, HasATimeLimit) {
  std::ofstream(dir_ / "billing.csv") << "kept\n";
  // The handler would answer with a good body after 30 seconds at most, so if the 300 ms limit had
  // no effect the download would succeed and the next line would fail.
  auto r = util::downloadFile(Url("/stall"), "billing.csv", {.timeout = 300ms, .stall_timeout = 0s});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text().starts_with("error getting URL: ")) << r.error().text();
  EXPECT_EQ(ReadFile(dir_ / "billing.csv"), "kept\n");
}

TEST_F(DownloadTest, MissingDirectoryAndUnreachableServer) {
  // The target's parent directory is not created on the caller's behalf.
  auto r = util::downloadFile(Url("/export.csv"), "nowhere/billing.csv");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text().starts_with("error creating file: ")) << r.error().text();
  EXPECT_NE(r.error().text().find("no such file or directory"), std::string::npos) << r.error().text();

  // A port nobody listens on: the server is stopped first.
  server_.stop();
  // Joining makes sure that listening has ended before the next download starts.
  thread_.join();
  auto down = util::downloadFile(Url("/export.csv"), "billing.csv");
  ASSERT_FALSE(down);
  EXPECT_TRUE(down.error().text().starts_with("error getting URL: ")) << down.error().text();
  EXPECT_EQ(down.error().text().find("s3cr3t"), std::string::npos);
  EXPECT_TRUE(Entries().empty());
}

}  // namespace
