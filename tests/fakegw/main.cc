// fakegw: a local gateway for tests and for trying the command line by hand. It
// serves every method of every service in the schema on a loopback port.
#include <fmt/format.h>
#include <grpcpp/generic/async_generic_service.h>
#include <grpcpp/grpcpp.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "control_plane/client/transport.h"
#include "tests/fakegw/fake_gateway.h"

namespace fakegw {
namespace {

constexpr char kUsage[] = "usage: fakegw [--listen 127.0.0.1:PORT] [--port-file F] [--script F] [--log F] [--seed F]\n";

// Serves one call and owns itself: the constructor starts the read, OnReadDone works out the
// outcome, Answer ends the call and OnDone frees the object. One message is read, and at most one
// is sent back.
class Reactor final : public grpc::ServerGenericBidiReactor {
 public:
  // request_ is a member because the read completes after the constructor has returned.
  Reactor(FakeGateway* gw, grpc::GenericCallbackServerContext* ctx) : gw_(gw), ctx_(ctx) { StartRead(&request_); }

  void OnReadDone(bool ok) override {
    if (!ok) {
      Finish(grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "no request"));
      return;
    }
    Metadata md;
    // Keys and values are views into the context's memory with no terminating zero, so they are
    // copied by length.
    for (const auto& [k, v] : ctx_->client_metadata())
      md.emplace_back(std::string(k.data(), k.size()), std::string(v.data(), v.size()));
    Outcome out = gw_->Handle(ctx_->method(), md, client::FromByteBuffer(request_));
    if (out.delay.count() > 0) {
      // The reactor lives until Finish; a delayed answer comes from a thread of its own.
      std::thread([this, out = std::move(out)]() mutable {
        std::this_thread::sleep_for(out.delay);
        Answer(std::move(out));
      }).detach();
      // Returning here matters: out has been moved into the thread, and a second Answer would
      // finish the call twice.
      return;
    }
    Answer(std::move(out));
  }

  void OnWriteDone(bool) override {}
  // gRPC's last callback for the call, so nothing may touch the reactor afterwards. It must have
  // been created with plain new, as CreateReactor does.
  void OnDone() override { delete this; }

 private:
  // Ends the call exactly once. A failed outcome sends its status alone and drops any reply it
  // holds.
  void Answer(Outcome out) {
    if (!out.status.ok()) {
      Finish(out.status);
      return;
    }
    // reply_ is a member because the write goes on after Answer returns and needs the buffer until
    // then.
    reply_ = client::ToByteBuffer(out.reply);
    StartWriteAndFinish(&reply_, grpc::WriteOptions(), grpc::Status::OK);
  }

  FakeGateway* gw_;
  grpc::GenericCallbackServerContext* ctx_;
  grpc::ByteBuffer request_;
  grpc::ByteBuffer reply_;
};

class Service final : public grpc::CallbackGenericService {
 public:
  explicit Service(FakeGateway* gw) : gw_(gw) {}
  grpc::ServerGenericBidiReactor* CreateReactor(grpc::GenericCallbackServerContext* ctx) override {
    return new Reactor(gw_, ctx);
  }

 private:
  // Borrowed and shared by the reactors of all calls, so the gateway must outlive the service.
  FakeGateway* gw_;
};

// *ok tells only whether the file opened. An empty file gives ok and an empty string.
std::string ReadFile(const std::string& path, bool* ok) {
  std::ifstream in(path);
  *ok = static_cast<bool>(in);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Tests read the port as soon as the file exists, so it appears whole.
bool WritePortFile(const std::string& path, int port) {
  // The temporary file sits beside the target, so the rename stays within one file system and
  // replaces the target in one step.
  std::string tmp = path + ".tmp";
  {
    // The inner scope closes the stream, which flushes the port to disk before the rename.
    std::ofstream out(tmp, std::ios::trunc);
    out << port << "\n";
    if (!out) return false;
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  return !ec;
}

bool Loopback(const std::string& listen) {
  return listen.starts_with("127.0.0.1:") || listen.starts_with("localhost:") || listen.starts_with("[::1]:");
}

// Returns 0 for help, 2 for a bad command line and 1 when start-up fails. A normal stop leaves
// through _Exit instead.
int Run(int argc, char** argv) {
  std::string listen = "127.0.0.1:0", port_file, seed_file;
  FakeGateway::Options options;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    if (flag == "--help" || flag == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (i + 1 >= argc) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    // The next argument is taken as the value whatever it looks like: "--log --seed" logs to a
    // file named "--seed". A repeated flag keeps its last value.
    std::string value = argv[++i];
    if (flag == "--listen") {
      listen = value;
    } else if (flag == "--port-file") {
      port_file = value;
    } else if (flag == "--script") {
      options.script_path = value;
    } else if (flag == "--log") {
      options.log_path = value;
    } else if (flag == "--seed") {
      seed_file = value;
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (!Loopback(listen)) {
    std::fprintf(stderr, "fakegw: --listen must be a loopback address, not %s\n", listen.c_str());
    return 2;
  }

  auto gw = FakeGateway::New(options);
  if (!gw) {
    std::fprintf(stderr, "fakegw: %s\n", gw.error().text().c_str());
    return 1;
  }
  if (!seed_file.empty()) {
    bool ok = false;
    std::string text = ReadFile(seed_file, &ok);
    // With exceptions off, bad JSON comes back as a discarded value, which shares the error
    // message with a file that did not open.
    auto seed = nlohmann::json::parse(text, nullptr, false);
    if (!ok || seed.is_discarded()) {
      std::fprintf(stderr, "fakegw: cannot read seed %s\n", seed_file.c_str());
      return 1;
    }
    if (auto r = (*gw)->Seed(seed); !r) {
      std::fprintf(stderr, "fakegw: seed %s: %s\n", seed_file.c_str(), r.error().text().c_str());
      return 1;
    }
  }

  // Signals are taken by sigwait below, never by a gRPC thread.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  // Threads inherit the mask of their creator, so this must come before BuildAndStart. A signal
  // that arrives during start-up stays pending until sigwait takes it.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  Service service(gw->get());
  grpc::ServerBuilder builder;
  int port = 0;
  // port receives the port actually bound, which matters when the default ":0" lets the system
  // choose. It stays 0 if binding fails.
  builder.AddListeningPort(listen, grpc::InsecureServerCredentials(), &port);
  builder.RegisterCallbackGenericService(&service);
  builder.SetMaxReceiveMessageSize(client::kMaxMessageBytes);
  builder.SetMaxSendMessageSize(client::kMaxMessageBytes);
  std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
  if (!server || port == 0) {
    std::fprintf(stderr, "fakegw: cannot listen on %s\n", listen.c_str());
    return 1;
  }
  // Written only once the server is up, so whoever sees the file can connect at once.
  if (!port_file.empty() && !WritePortFile(port_file, port)) {
    std::fprintf(stderr, "fakegw: cannot write %s\n", port_file.c_str());
    return 1;
  }
  std::fprintf(stderr, "fakegw: listening on port %d\n", port);

  int sig = 0;
  sigwait(&stop, &sig);
  // Every log line is already written; delayed answers need not be waited for.
  std::_Exit(0);
}

}  // namespace
}  // namespace fakegw

int main(int argc, char** argv) { return fakegw::Run(argc, argv); }
