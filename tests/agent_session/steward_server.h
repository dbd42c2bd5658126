#pragma once
// An agent-session server for tests, on 127.0.0.1 and a free port, in the test process.
// It records every request as it arrived (raw target, headers, body) and answers with
// what the test set: one reply for every request, or a scripted event stream for the
// events path, which can pause until the test releases it and can break off mid-body.
#include <httplib.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace agent_session_test {

struct SeenRequest {
  std::string method;
  std::string target;  // path and query as sent, escapes intact
  std::string body;
  httplib::Headers headers;

  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const { return headers.count(name) > 0; }
};

struct Reply {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
};

struct StreamStep {
  enum Kind { kWrite, kPause, kBreak };
  Kind kind = kWrite;
  std::string text;  // kWrite: sent as one chunk
};
inline StreamStep Write(std::string text) { return {StreamStep::kWrite, std::move(text)}; }
inline StreamStep Pause() { return {StreamStep::kPause, ""}; }
// Closes the connection without ending the chunked body.
inline StreamStep Break() { return {StreamStep::kBreak, ""}; }

class StewardServer {
 public:
  StewardServer();
  ~StewardServer();

  // http://127.0.0.1:<port>/
  std::string url() const;
  int port() const { return port_; }

  void Answer(Reply reply);
  // Requests for a path ending in /events get this 200 stream instead.
  void Stream(std::vector<StreamStep> steps);
  // Lets the stream go past its next pause.
  void Release();

  std::vector<SeenRequest> Seen();

 private:
  void Handle(const httplib::Request& req, httplib::Response& res);

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<SeenRequest> seen_;
  Reply reply_;
  std::vector<StreamStep> steps_;
  bool streaming_ = false;
  int released_ = 0;
  bool closing_ = false;
};

}  // namespace agent_session_test
