// session_probe: runs the pre-run of a command context as tessctl does and then calls
// Gateway methods through its clients, so the end-to-end tests can watch the session
// (files, credentials, retries, token renewal) without depending on any command.
//
//   session_probe [--server S] [--account-id A] [--api-key K] [--profile P]
//                 [--act-as E] [--admin] [--use WORD] [--no-retry-wait]
//                 [--ready FILE --go FILE] METHOD...
//
// Prints "account <id>" after the pre-run, then "<METHOD>: ok" or "<METHOD>: <error>"
// for each call. GetAccount asks for the current account, the others send an empty
// request. With --no-retry-wait the waits between attempts are printed ("wait 30s")
// instead of slept. With --ready and --go it creates the first file after the pre-run
// and waits for the second before calling, so that tests can line up processes.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "pkg/cmds/cmd_exec.h"
#include "pkg/cmds/root.h"
#include "pkg/cmds/session.h"
#include "pkg/consts/consts.h"

namespace {

int Usage() {
  std::cerr << "usage: session_probe [--server S] [--account-id A] [--api-key K] [--profile P] [--act-as E] "
               "[--admin] [--use WORD] [--no-retry-wait] [--ready FILE --go FILE] METHOD...\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> methods;
  std::string use = "probe", ready, go;
  bool no_wait = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    bool ok = true;
    if (a == "--server")
      ok = value(cmds::Server);
    else if (a == "--account-id")
      ok = value(cmds::AccountID);
    else if (a == "--api-key")
      ok = value(cmds::ApiKey);
    else if (a == "--profile")
      ok = value(cmds::Profile);
    else if (a == "--act-as")
      ok = value(cmds::ActAs);
    else if (a == "--use")
      ok = value(use);
    else if (a == "--ready")
      ok = value(ready);
    else if (a == "--go")
      ok = value(go);
    else if (a == "--admin")
      consts::SetAdminForTesting(true);
    else if (a == "--no-retry-wait")
      no_wait = true;
    else if (a.starts_with("--"))
      return Usage();
    else
      methods.push_back(a);
    if (!ok) return Usage();
  }

  auto exec = cmds::NewCmdExec(std::cout);
  if (no_wait) {
    exec->Session().retry_clock.sleep = [](std::chrono::system_clock::duration d) {
      std::cout << "wait " << std::chrono::duration_cast<std::chrono::seconds>(d).count() << "s\n";
    };
  }
  cli::Command cmd(use);
  exec->PreRun(cmd, {});
  std::cout << "account " << exec->settings.AccountId << "\n" << std::flush;

  if (!ready.empty()) {
    std::FILE* f = std::fopen(ready.c_str(), "w");
    if (f) {
      std::fputs("ready\n", f);
      std::fclose(f);
    }
    while (!std::filesystem::exists(go)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  int failed = 0;
  for (const auto& m : methods) {
    const auto* method = exec->Clients().client.FindMethod(m);
    if (!method) {
      std::cout << m << ": no such method\n";
      ++failed;
      continue;
    }
    const auto* proto =
        google::protobuf::MessageFactory::generated_factory()->GetPrototype(method->input_type());
    std::unique_ptr<google::protobuf::Message> req(proto->New());
    if (m == "GetAccount") {
      const auto* name = req->GetDescriptor()->FindFieldByName("name");
      req->GetReflection()->SetString(req.get(), name, exec->accountName());
    }
    auto r = exec->Clients().client.Invoke(*method, *req);
    std::cout << m << ": " << (r ? "ok" : r.error().text()) << "\n" << std::flush;
    if (!r) ++failed;
  }
  std::cout << std::flush;
  _exit(failed ? 1 : 0);
}
