// A fresh root with the fax monitors registered with the spooler, fax printers on their ports, a
// fax folder, and a launcher stand-in in place of the pipe.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <condition_variable>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "faxmon/driver_stream.h"
#include "faxmon/port_monitor.h"
#include "testing/root_fixture.h"
#include "win32/named_pipe.h"
#include "win32/path_map.h"
#include "win32/registry.h"
#include "win32/scoped_generic.h"
#include "win32/scoped_hkey.h"
#include "win32/spooler_model.h"
#include "win32/toolhelp.h"
#include "win32/utf.h"
#include "win32/winspool.h"

namespace faxmon_test {

// Answers every request as `answer` says and records it; a pipe named in `missing` is not there.
class StandInLauncher : public faxmon::LauncherChannel {
 public:
  // Holds copies of the arguments, so a test can still inspect a call after the caller's strings
  // are gone.
  struct Request {
    std::u16string pipe, owner;
    faxmon::LauncherRecord request;
  };
  // The reply handed in already equals the request, so a replacement sets only the fields that
  // should differ. Returning false makes Call fail with ERROR_FILE_NOT_FOUND.
  std::function<bool(const Request&, faxmon::LauncherRecord&)> answer = [](const Request&, faxmon::LauncherRecord& a) {
    a.status = 0;
    return true;
  };
  std::vector<Request> calls;
  int probes = 0;

  bool Call(const std::u16string& pipe, const std::u16string& owner, const faxmon::LauncherRecord& request,
            faxmon::LauncherRecord& reply, DWORD, DWORD& error) override {
    // Recorded before `answer` runs, so refused calls are counted too.
    calls.push_back({pipe, owner, request});
    reply = request;
    if (answer(calls.back(), reply)) return true;
    error = ERROR_FILE_NOT_FOUND;
    return false;
  }
  // `error` is set even when the result is true, so only the return value tells whether the probe
  // succeeded.
  bool Reachable(const std::u16string&, DWORD, DWORD& error) override {
    ++probes;
    error = ERROR_FILE_NOT_FOUND;
    return reachable;
  }
  bool reachable = true;
};

// A launcher on the real pipe: serves `count` requests on "\\.\pipe\veldralauncher_<user>".
class PipeLauncher {
 public:
  // The pipe is created before the thread starts, so a client can find it as soon as the
  // constructor returns. Message mode keeps each record a single read.
  PipeLauncher(const std::u16string& user, int count, std::int32_t status) {
    std::u16string name = u"\\\\.\\pipe\\veldralauncher_" + user;
    pipe_ = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                             1, 0, 0, 1000, nullptr);
    pipeOwner_.reset(pipe_);
    EXPECT_NE(pipe_, INVALID_HANDLE_VALUE);
    thread_ = std::thread([this, count, status] {
      for (int i = 0; i < count; ++i) {
        // A client may connect before this call is reached; that is reported as
        // ERROR_PIPE_CONNECTED and counts as success. Any other failure, such as a pipe that could
        // not be created, ends the thread.
        if (!ConnectNamedPipe(pipe_, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return;
        faxmon::LauncherRecord r;
        DWORD n = 0;
        // A connection that sends nothing or a record of another size is not recorded, yet it uses
        // up one of the `count` turns.
        if (ReadFile(pipe_, &r, sizeof r, &n, nullptr) && n == sizeof r) {
          auto answer = r;
          answer.status = status;
          WriteFile(pipe_, &answer, sizeof answer, &n, nullptr);
          std::lock_guard<std::mutex> lock(mutex_);
          received.push_back(r);
          arrived_.notify_all();
        }
        // The pipe has a single instance, so it must be released before the next turn can connect
        // a client.
        DisconnectNamedPipe(pipe_);
      }
    });
  }
  // Closing the pipe ends a wait for a client that never came.
  ~PipeLauncher() {
    pipeOwner_.reset();
    // Joining before the pipe is closed could block forever, and destroying a thread that is still
    // joinable would terminate the program.
    thread_.join();
  }
  // Waits (at most a generous bound, for a slow machine) until `n` requests came.
  bool WaitFor(std::size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is checked before waiting, so requests that came earlier count. On timeout the
    // result is false.
    return arrived_.wait_for(lock, std::chrono::minutes(3), [&] { return received.size() >= n; });
  }
  // Appended under `mutex_` but read by tests without it, so read it once WaitFor(count) has
  // returned true and no further append can follow.
  std::vector<faxmon::LauncherRecord> received;

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  HANDLE pipe_;  // as the thread uses it; closed through its owner
  win32::ScopedHandle pipeOwner_;
  std::thread thread_;
};

// The channel set here exists only in the test's own process. A backend started by another
// process, as under cupsd, has to be met with PipeLauncher instead.
class MonitorTest : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    win32::ScopedHKey key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Print", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, key.receive(), nullptr), ERROR_SUCCESS);
    SetString(key.get(), u"CupsServer", u"none");
    key.reset();
    faxmon::RegisterFaxMonitorModules();
    AddMonitor(u"Zelbrin Fax Monitor", faxmon::kClientModule);
    AddMonitor(u"QEL Server Fax Monitor", faxmon::kServerModule);
    // `faxDir` is the native path of the same folder that DefaultDir names in Windows form.
    faxDir = Native(u"C:\\Faxes");
    std::filesystem::create_directories(faxDir);
    SetSetting(u"DefaultDir", u"C:\\Faxes\\");
    faxmon::SetLauncherChannel(&launcher);
    faxmon::SetHandOffTiming({3, 0, 100});
    WCHAR name[128];
    DWORD n = 128;
    ASSERT_TRUE(GetUserNameW(name, &n));
    user = name;
  }
  void TearDown() override {
    // The channel points at a member of this fixture, so it is cleared before the fixture goes
    // away.
    faxmon::SetLauncherChannel(nullptr);
    faxmon::SetHandOffTiming({});
    RootTest::TearDown();
  }

  static void SetString(HKEY key, const char16_t* name, const std::u16string& v) {
    // The size is in bytes and includes the terminator: "none" gives (4 + 1) * 2 = 10.
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()), DWORD((v.size() + 1) * 2));
  }
  void SetSetting(const char16_t* name, const std::u16string& v, bool server = false) {
    win32::ScopedHKey key;
    // A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, SettingsKey(server), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              key.receive(), nullptr), ERROR_SUCCESS);
    SetString(key.get(), name, v);
  }
  void SetSetting(const char16_t* name, DWORD v, bool server = false) {
    win32::ScopedHKey key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, SettingsKey(server), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              key.receive(), nullptr), ERROR_SUCCESS);
    RegSetValueExW(key.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
  }
  std::u16string GetSetting(HKEY root, const char16_t* path, const char16_t* name) {
    win32::ScopedHKey key;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, key.receive()) != ERROR_SUCCESS) return u"<none>";
    WCHAR buf[300] = {};
    // Of the 600 bytes 598 are offered, so the last character stays zero and ends a string stored
    // without its terminator.
    DWORD type = 0, size = sizeof buf - 2;
    std::u16string out = u"<none>";
    if (RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<LPBYTE>(buf), &size) == ERROR_SUCCESS) {
      DWORD number = 0;
      std::memcpy(&number, buf, sizeof number);
      out = type == REG_DWORD ? win32::Utf8ToUtf16(std::to_string(number)) : buf;
    }
    return out;
  }
  static const char16_t* SettingsKey(bool server) {
    return server ? u"Software\\Wow6432Node\\Zelbrin\\FaxMon" : u"Software\\Zelbrin\\FaxMon";
  }

  void AddMonitor(const char16_t* name, const char16_t* module) {
    // The structure takes pointers to writable text, hence the local copies, which must live until
    // the call returns.
    std::u16string n = name, env = u"Windows x64", dll = module;
    MONITOR_INFO_2W mi{n.data(), env.data(), dll.data()};
    ASSERT_TRUE(AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&mi))) << GetLastError();
  }

  static std::string Native(const std::u16string& windowsPath) {
    std::string native;
    // ASSERT cannot be used in a function that returns a value, so after a failed mapping the
    // caller still gets whatever `native` holds.
    EXPECT_TRUE(win32::MapPath(windowsPath, native));
    return native;
  }

  // Prints `data` as one raw job on a printer (made on `port` when missing); answers its id.
  DWORD Print(const std::u16string& printer, const std::u16string& document, const std::string& data,
              const std::u16string& port = u"ZBFAX:") {
    win32::spooler::AddLocalPrinter(printer, port);
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ACCESS_USE};
    std::u16string p = printer, doc = document, type = u"RAW";
    EXPECT_TRUE(OpenPrinterW(p.data(), &h, &d)) << GetLastError();
    DOC_INFO_1W di{doc.data(), nullptr, type.data()};
    // Zero means the job did not start; the steps after it still run, and the test is marked
    // failed.
    DWORD job = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&di));
    EXPECT_NE(job, 0u);
    DWORD written = 0;
    EXPECT_TRUE(WritePrinter(h, const_cast<char*>(data.data()), DWORD(data.size()), &written));
    EXPECT_TRUE(EndDocPrinter(h)) << GetLastError();
    ClosePrinter(h);
    return job;
  }

  std::vector<std::string> FaxFiles() const {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(faxDir)) names.push_back(e.path().filename().string());
    // Directory order is unspecified; sorting lets tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }

  StandInLauncher launcher;
  std::string faxDir;
  std::u16string user;
};

// A one-page fine G3 document: a short black line.
inline std::string OnePage() {
  // The literal is split before "ENDPAGE" because E is a hex digit: joined, the last escape would
  // be read as \x81E. A zero byte in the first part would cut the string short there.
  return std::string("FG3_RESOLU200BEGINPAGE_CURSORDOWN00060SEND_BLOCK004\xff\x0f\xf0\x81") + "ENDPAGE___ENDDOC____";
}

}  // namespace faxmon_test
