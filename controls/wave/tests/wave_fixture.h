// A voice document with its view in a frame, on the UI driver's clock, against the test messaging
// server through the real provider program: the client library is started, a login profile
// "Work" for the user alice is stored, and LogIn() logs in with it (the server's file tree is the
// file store).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "afxwin.h"
#include "client_framework/login_state.h"
#include "e2e/provider_session.h"
#include "testing_server/distribution_service.h"
#include "tpxclient/tpx_login.h"
#include "testing/run_command.h"
#include "ui_driver/driver.h"
#include "wave/wave_doc.h"
#include "wave/wave_settings.h"
#include "wave/wave_view.h"
#include "win32/mmsystem.h"
#include "win32/path_map.h"
#include "win32/utf.h"

namespace wave_tests {

inline constexpr UINT kWaveTemplate = 200;

inline std::string ReadBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string Native(const std::string& windowsPath) {
  std::string native;
  EXPECT_TRUE(win32::MapPath(win32::Utf8ToUtf16(windowsPath), native)) << windowsPath;
  return native;
}
inline std::string Native(const CString& windowsPath) {
  return Native(win32::Utf16ToUtf8(std::u16string_view(windowsPath.GetString(), windowsPath.GetLength())));
}

// Runs a shell command and gives its output; the test fails when it fails.
inline std::string Tool(const std::string& command) {
  const auto [rc, out] = testing_support::RunCommand(command + " 2>/dev/null");
  EXPECT_EQ(rc, 0) << command << " failed (Debian package sox)";
  return out;
}

inline std::vector<std::int16_t> Samples16(const std::string& raw) {
  std::vector<std::int16_t> s(raw.size() / 2);
  std::memcpy(s.data(), raw.data(), s.size() * 2);
  return s;
}

class WaveTest : public e2e::ProviderSessionTest {
 protected:
  void SetUp() override {
    ProviderSessionTest::SetUp();
    std::filesystem::create_directories(root() / "drive_c");
    WaveSettings() = WavePlayerSettings{};
    TakeWaveTraceLines();
    CWaveView::ResetPhoneplayState();
    distribution_.Serve(*server_);
    server_->AddUser({"alice", testing_server::PasswordKey("secret"), "", ""});
    StartLibrary("VantorelWav");
    tpx::LoginProfile profile("Work", "alice", "TESTSRV", 0, "");
    profile.SetPassword("secret");
    tpx::LoginRecord stored{};
    std::snprintf(stored.profile, sizeof stored.profile, "Work");
    ASSERT_TRUE(tpx::put_profile(&stored, "TESTSRV", "alice", profile.key(), profile.text().c_str(), true));
    driver_ = std::make_unique<ui::Driver>();
    app_ = std::make_unique<CWinApp>(u"Voice");
    docTemplate_ = new CSingleDocTemplate(kWaveTemplate, RUNTIME_CLASS(CWaveDoc), RUNTIME_CLASS(CFrameWnd),
                                          RUNTIME_CLASS(CWaveView));
    app_->AddDocTemplate(docTemplate_);
  }
  void TearDown() override {
    if (app_) app_->CloseAllDocuments(FALSE);  // closes the sound devices with the documents
    if (app_ && app_->m_pMainWnd) ::DestroyWindow(app_->m_pMainWnd->m_hWnd);
    DropQuit();
    app_.reset();
    driver_.reset();
    client::ClientLogout();
    ProviderSessionTest::TearDown();
  }

  // The main frame's going asks the thread to quit; a test that opens another frame goes on.
  static void DropQuit() {
    MSG m;
    while (PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
  }

  // A new empty document in its frame.
  void NewDocument() {
    DropQuit();
    app_->OnFileNew();
    ASSERT_NE(app_->m_pMainWnd, nullptr);
    frame_ = static_cast<CFrameWnd*>(app_->m_pMainWnd);
    view_ = dynamic_cast<CWaveView*>(frame_->GetActiveView());
    ASSERT_NE(view_, nullptr);
    doc_ = view_->GetDocument();
    ASSERT_NE(doc_, nullptr);
    frame_->ShowWindow(SW_SHOW);
    frame_->MoveWindow(0, 0, 560, 160);
    driver_->Pump();
  }

  // A WAVE file made by sox on drive C (synth arguments as sox takes them).
  std::filesystem::path MakeWave(const std::string& name, const std::string& format, const std::string& synth) {
    const auto path = root() / "drive_c" / name;
    Tool("sox -n " + format + " '" + path.string() + "' synth " + synth);
    return path;
  }

  void Command(UINT id) {
    view_->SendMessage(WM_COMMAND, id, 0);
    driver_->Pump();
  }
  // Moves the clock in timer-sized steps so that the position timer runs between them.
  void Run(unsigned ms) {
    for (unsigned done = 0; done < ms; done += 250) {
      driver_->Advance(std::min(250u, ms - done));
      driver_->Pump();
    }
  }

  // Logs in with the stored profile; documents waiting for the login go on.
  void LogIn() {
    if (client::LoginState() == 0) {
      ASSERT_EQ(client::ClientLogin("Work"), 1) << tpx::last_error();
    }
    if (view_) ::SetEvent(view_->m_hLoginDone.get());
  }
  // How often the file store was asked for a command ("get", "rm", ...).
  std::size_t StoreCommands(const std::string& verb) const {
    std::size_t n = 0;
    for (const std::string& c : distribution_.Commands()) n += c.rfind(verb + " ", 0) == 0;
    return n;
  }

  testing_server::DistributionService distribution_;
  std::unique_ptr<ui::Driver> driver_;
  std::unique_ptr<CWinApp> app_;
  CSingleDocTemplate* docTemplate_ = nullptr;
  CFrameWnd* frame_ = nullptr;
  CWaveView* view_ = nullptr;
  CWaveDoc* doc_ = nullptr;
};

}  // namespace wave_tests
