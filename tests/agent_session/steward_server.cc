/*
 * Runs an HTTP server on its own thread and sends every GET, POST, PATCH and DELETE to Handle,
 * which records the request and then picks the fixed reply or the scripted stream. The test's
 * thread sets the answers and releases pauses while server threads read them, so that state is
 * guarded by mu_, and cv_ wakes a paused stream.
 */
#include "steward_server.h"

#include <chrono>

namespace agent_session_test {

// Gives an empty string for a missing header too; HasHeader tells the two cases apart.
std::string SeenRequest::Header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? "" : it->second;
}

StewardServer::StewardServer() {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { Handle(req, res); };
  server_.Get(".*", handler);
  server_.Post(".*", handler);
  server_.Patch(".*", handler);
  server_.Delete(".*", handler);
  port_ = server_.bind_to_any_port("127.0.0.1");
  // Connections wait in the backlog until the loop accepts them, so no readiness wait.
  thread_ = std::thread([this] { server_.listen_after_bind(); });
}

StewardServer::~StewardServer() {
  {
    // closing_ is set and announced before the stop, so that a stream waiting in a pause ends at
    // once and does not hold up the join for the rest of its minute.
    std::lock_guard lock(mu_);
    closing_ = true;
  }
  cv_.notify_all();
  server_.stop();
  thread_.join();
}

std::string StewardServer::url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

void StewardServer::Answer(Reply reply) {
  std::lock_guard lock(mu_);
  reply_ = std::move(reply);
}

void StewardServer::Stream(std::vector<StreamStep> steps) {
  std::lock_guard lock(mu_);
  steps_ = std::move(steps);
  streaming_ = true;
}

void StewardServer::Release() {
  {
    std::lock_guard lock(mu_);
    // A count and not a flag, so a release that comes before the stream reaches its pause is not
    // lost.
    ++released_;
  }
  cv_.notify_all();
}

std::vector<SeenRequest> StewardServer::Seen() {
  std::lock_guard lock(mu_);
  return seen_;
}

void StewardServer::Handle(const httplib::Request& req, httplib::Response& res) {
  std::lock_guard lock(mu_);
  seen_.push_back({req.method, req.target, req.body, req.headers});
  bool events = req.path.size() >= 7 && req.path.ends_with("/events");
  if (!(streaming_ && events)) {
    res.status = reply_.status;
    res.set_content(reply_.body, reply_.content_type.c_str());
    return;
  }
  res.status = 200;
  // The provider runs after Handle has returned and given up the lock, so it works on its own copy
  // of the script.
  auto steps = steps_;
  res.set_chunked_content_provider("application/x-ndjson", [this, steps](size_t, httplib::DataSink& sink) {
    // Pauses are counted per response but releases over the server's whole life: after one
    // Release, the first pause of a later stream passes at once.
    int pauses = 0;
    for (const auto& step : steps) {
      switch (step.kind) {
        case StreamStep::kWrite:
          if (!sink.write(step.text.data(), step.text.size())) return false;
          break;
        case StreamStep::kPause: {
          ++pauses;
          std::unique_lock lock(mu_);
          // The bound only keeps a broken test from hanging; the test releases the pause.
          cv_.wait_for(lock, std::chrono::seconds(60), [&] { return closing_ || released_ >= pauses; });
          if (closing_) return false;
          break;
        }
        case StreamStep::kBreak:
          return false;
      }
    }
    // Sends the final chunk, which ends the body properly; the paths that return false cut it off
    // without one.
    sink.done();
    return true;
  });
}

}  // namespace agent_session_test
