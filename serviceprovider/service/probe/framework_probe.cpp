// A service of the framework for its tests. Run with a command word it is the service program
// of "FrameworkProbe"; run with options (as its service record starts it) it is the service:
//   tpxsvc_probe --serve [--start-result N] [--continue-result N]
// Each operation prints its name to standard output (the manager keeps it).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tpxservice/service.h"

namespace {

class ProbeService : public tpxsvc::CService {
 public:
  ProbeService() : CService("FrameworkProbe", "Framework probe") {}
  int startResult = 0, continueResult = 0;

 protected:
  int OnStart() override {
    Say("OnStart");
    ReportProgress(3000);
    return startResult;
  }
  void OnStop(bool shutdown) override { Say(shutdown ? "OnStop(true)" : "OnStop(false)"); }
  void OnPause() override { Say("OnPause"); }
  int OnContinue() override {
    Say("OnContinue");
    return continueResult;
  }
  bool OnInstall() override {
    Say("OnInstall");
    return std::getenv("PROBE_INSTALL_FAILS") == nullptr;
  }
  void OnRemove() override { Say("OnRemove"); }

 private:
  static void Say(const char* what) {
    std::printf("%s\n", what);
    std::fflush(stdout);
  }
};

}  // namespace

int main(int argc, char** argv) {
  ProbeService service;
  if (argc > 1 && std::strcmp(argv[1], "--serve") == 0) {
    for (int i = 2; i + 1 < argc; i += 2) {
      if (!std::strcmp(argv[i], "--start-result")) service.startResult = std::atoi(argv[i + 1]);
      if (!std::strcmp(argv[i], "--continue-result")) service.continueResult = std::atoi(argv[i + 1]);
    }
    char* plain[] = {argv[0], nullptr};
    return tpxsvc::ServiceProgramMain(service, 1, plain);
  }
  return tpxsvc::ServiceProgramMain(service, argc, argv);
}
