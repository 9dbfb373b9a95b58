// A system root with the service manager program at hand, and what the service tests read back:
// the statuses a service reported, the event ids of its source, its console output.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/root_fixture.h"
#include "testing/wait.h"
#include "win32/eventlog.h"
#include "win32/winsvc.h"

namespace service_tests {

class ServiceRoot : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    setenv("VELDRA_SCM_PROGRAM", VELDRA_SCM_TOOL, 1);
    // On a machine run by systemd the units go into the root, and systemd is not told.
    std::filesystem::create_directories(root() / "units");
    setenv("VELDRA_SYSTEMD_UNIT_DIR", (root() / "units").c_str(), 1);
  }
  void TearDown() override {
    EXPECT_TRUE(win32::StopServiceManager());
    RootTest::TearDown();
  }

  static std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The event ids of a source, in order, each with its insertion strings ("id|strings").
  static std::vector<std::string> Events(const std::string& source) {
    std::vector<std::string> out;
    std::istringstream in(ReadFile(win32::EventLogFile(source)));
    std::string line;
    while (std::getline(in, line)) {
      // "<date> <time> <TYPE> <category> <id> <text>"
      std::istringstream fields(line);
      std::string date, time, type, category, id, rest;
      fields >> date >> time >> type >> category >> id;
      std::getline(fields, rest);
      if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
      out.push_back(id + (rest.empty() ? "" : "|" + rest));
    }
    return out;
  }
  std::string Console(const std::string& service) {
    std::string key = service;
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ReadFile(root() / "run" / "scm" / (key + ".console"));
  }

  struct Service {
    SC_HANDLE scm = nullptr, h = nullptr;
    ~Service() {
      if (h) CloseServiceHandle(h);
      if (scm) CloseServiceHandle(scm);
    }
  };
  static void OpenService(Service& s, const char* name) {
    s.scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    s.h = OpenServiceA(s.scm, name, SERVICE_ALL_ACCESS);
  }
  static DWORD State(SC_HANDLE h) {
    SERVICE_STATUS st{};
    return QueryServiceStatus(h, &st) ? st.dwCurrentState : 0;
  }
  // Waits for a state the service reaches by itself.
  static bool WaitState(SC_HANDLE h, DWORD state) {
    return testing_support::PollUntil([&] { return State(h) == state; });
  }
  static std::vector<SERVICE_STATUS> History(SC_HANDLE h) {
    std::vector<SERVICE_STATUS> out;
    EXPECT_TRUE(win32::QueryServiceStatusHistory(h, out));
    return out;
  }
};

}  // namespace service_tests
