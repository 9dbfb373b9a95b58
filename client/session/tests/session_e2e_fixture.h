// The session tests' fixture: a client of the real Tpx logged in with a stored profile against the
// test messaging server and its directory; the session trace collected; message boxes answered.
// Included by test files built with TPX_PROGRAM.
#pragma once


#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "client_framework/login_state.h"
#include "client_options/options.h"
#include "client_session/connection.h"
#include "cutil/trace_hook.h"
#include "dba/directory.h"
#include "dba/entries.h"
#include "e2e/provider_session.h"
#include "fresh_session.h"
#include "telephony/phone.h"
#include "testing_server/directory_service.h"
#include "testing_server/distribution_service.h"
#include "tpxclient/tpx_dbsync.h"
#include "tpxclient/tpx_login.h"
#include "uicommon/registry_keys.h"
#include "win32/msgbox.h"
#include "win32/path_map.h"
#include "win32/registry.h"
#include "win32/utf.h"

namespace {

namespace fs = std::filesystem;

// The two databases below are named as the node, a slash and the database's own part, so a change
// of this name must be carried into both.
constexpr char kNode[] = "TESTSRV";
constexpr char kUser[] = "ALICE";
constexpr char kSystem[] = "TESTSRV/$SYSTEM";
constexpr char kPrivate[] = "TESTSRV/A1B2C3D4";

// Session work runs on worker threads besides the test's own, so g_traces is touched under this
// lock alone.
std::mutex g_traceLock;
std::vector<std::string> g_traces;

// A line longer than 1023 characters is cut to fit the buffer, and it is kept in that cut form.
// The formatting is done before the lock is taken.
int CollectSessionTrace(int, void*, const char* format, va_list args) {
  char line[1024];
  std::vsnprintf(line, sizeof line, format, args);
  std::lock_guard lock(g_traceLock);
  g_traces.emplace_back(line);
  return 0;
}

// Compares whole lines, so a part of a trace line is not found. A test file that does not call it
// still gets its own copy through the unnamed namespace, hence maybe_unused.
[[maybe_unused]] bool Traced(const std::string& text) {
  std::lock_guard lock(g_traceLock);
  return std::find(g_traces.begin(), g_traces.end(), text) != g_traces.end();
}

// Error output is mixed into the result and the exit status is dropped, so a failed script shows
// itself just by its text. If no process can be started the result is empty.
[[maybe_unused]] std::string RunPython(const std::string& arguments) {
  const std::string command = "/usr/bin/python3 " + arguments + " 2>&1";
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
  }
  return out;
}

// SetUp stops short of the login, so that a test can first put records into the server's directory
// and then call LogInAndGetDb.
class SessionE2E : public e2e::ProviderSessionTest {
 protected:
  void SetUp() override {
    ProviderSessionTest::SetUp();
    FreshSession::Reset();
    directory_.Serve(*server_);
    // The password here must agree with the one set in the profile below, or the stored login is
    // refused.
    server_->AddUser({kUser, testing_server::PasswordKey("secret"), "", ""});
    CUtil_SetTraceHook(&CollectSessionTrace);
    {
      // Lines left by an earlier test are dropped, so Traced answers for the current test.
      std::lock_guard lock(g_traceLock);
      g_traces.clear();
    }
    StartLibrary("Zovaclient");
    tpx::LoginProfile profile("Work", kUser, kNode, 0, "");
    profile.SetPassword("secret");
    tpx::LoginRecord stored{};
    std::snprintf(stored.profile, sizeof stored.profile, "Work");
    ASSERT_TRUE(tpx::put_profile(&stored, kNode, kUser, profile.key(), profile.text().c_str(), true));
    // The machine's data folder of the client, as the installation writes it.
    userPath_ = root() / "userdata";
    CAppKey key;
    ASSERT_TRUE(key.Create(HKEY_LOCAL_MACHINE, u"Internal"));
    ASSERT_TRUE(key.SetString(win32::Utf8ToUtf16(userPath_.string()).c_str(), u"UserPath"));
    options_.m_AutomaticPollInbox = 0;
    options_.m_MultipleTempPath = 1;
    options_.m_TcpipFromHostname = 0;
    // The session is given the address of a member of the fixture, which is why TearDown sets it
    // back to null before the fixture goes.
    Session().SetOptions(&options_);
    Session().ResetUserPath();
    // Answering with OK keeps a test from blocking on a box; the texts stay in boxes_ for the test
    // to check. The lambda holds this, so TearDown removes it first.
    win32::SetMessageBoxAnswerer([this](const win32::MessageBoxCall& call) {
      boxes_.push_back(win32::Utf16ToUtf8(call.text));
      return IDOK;
    });
  }
  void TearDown() override {
    win32::SetMessageBoxAnswerer(nullptr);
    // The worker may still be using the options and the directory library, so it gets up to 60
    // seconds to end before both are taken away.
    Session().Sequences().Worker(ConnectionWorker::UserDatabase).Wait(60000);
    Session().SetOptions(nullptr);
    DBA_Exit();
    client::ClientLogout();
    CUtil_SetTraceHook(nullptr);
    FreshSession::Reset();
    ProviderSessionTest::TearDown();
  }

  static Connection& Session() { return Connection::Instance(); }

  void Put(const char* domain, const char* cls, const char* cval, const char* key, const char* value) {
    directory_.Put(testing_server::DirectoryRecord(domain, cls, cval, key, value));
  }
  // The value the server's directory holds ("" when none or deleted).
  std::string Stored(const char* domain, const char* cls, const char* cval, const char* key) const {
    // Flag bit 1 marks a deleted record, which is passed over as if it were absent; the first live
    // match wins.
    for (const T_CORREL& r : directory_.Records())
      if ((r.flags & 1) == 0 && std::string(r.domain) == domain && std::string(r.classname) == cls && std::string(r.classvalue) == cval &&
          std::string(r.keyname) == key)
        return r.keyvalue;
    return {};
  }

  // Logged in with the stored profile, the directory library on the server, and the session's
  // user-database step done (its worker ended).
  void LogInAndGetDb() {
    ASSERT_EQ(1, client::ClientLogin("Work")) << tpx::last_error();
    DBA_Exit();
    ASSERT_TRUE(DBA_Init(kNode, 1));
    Session().GetDb();
    // A timeout fails here. A failed ASSERT leaves this method alone, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_EQ(Session().Sequences().Worker(ConnectionWorker::UserDatabase).Wait(60000), WAIT_OBJECT_0);
  }

  // The file as the native file system names it.
  static fs::path Native(const std::string& path) {
    std::string native;
    EXPECT_TRUE(win32::MapPath(win32::Utf8ToUtf16(path), native)) << path;
    return native;
  }

  testing_server::DirectoryService directory_;
  fs::path userPath_;
  COptions options_;
  std::vector<std::string> boxes_;
};

}  // namespace
