// The update flow against the real provider program and the test messaging server (in this
// process, so that its distribution tree and directory can be looked at): the server choice and
// anonymous login, the server's switches, the inventory in "<server>/$AUDIT", and a raised
// VERSION that is watched, downloaded and offered in the update list.
#ifdef TPX_PROGRAM

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/provider_env.h"
#include "msi/msi.h"
#include "testing/root_fixture.h"
#include "testing_server/directory_service.h"
#include "testing_server/distribution_service.h"
#include "testing_server/messaging_server.h"
#include "tpxautoupdate/main_form.h"
#include "tpxautoupdate/util.h"
#include "tpxclient/tpx_api.h"
#include "tpxclient/tpx_softwareupdate.h"
#include "win32/gdi_image.h"
#include "win32/message.h"
#include "win32/path_map.h"
#include "win32/registry_text.h"
#include "win32/shell_model.h"
#include "win32/utf.h"
#include "win32/window.h"
#include "win32/winuser.h"

namespace {

using namespace tpxautoupdate;

constexpr char kFlowClientCode[] = "{6A1F0C20-8B11-4E6A-9C11-000000000002}";  // the second code of "Client"
constexpr char kFlowPanelCode[] = "{6A1F0C20-8B11-4E6A-9C11-000000000021}";

class UpdateFlow : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    distribution_.Serve(server_);
    directory_.Serve(server_);
    port_ = server_.Start();
    ASSERT_NE(port_, 0);
    util::SetAdminForTesting(false);
    app_.FillClientTable();
    app_.SetNotifier([this](const std::string& text, const std::string&) { boxes_.push_back(text); });
  }
  void TearDown() override {
    SuCloseInterface();
    form_.reset();
    if (tpx::state() != tpx::kNotStarted) tpx::cleanup();
    EXPECT_EQ(e2e::StopProvider(TPX_PROGRAM, provider_, HasFailure()), 0);
    server_.Stop();
    util::SetAdminForTesting(std::nullopt);
    RootTest::TearDown();
  }
  // The provider installed with these servers in its cache, started.
  void StartProvider(const std::vector<std::string>& servers) {
    ASSERT_TRUE(e2e::InstallProvider(TPX_PROGRAM, (root() / "logs").string(), "TESTSRV", port_));
    std::vector<std::pair<std::string, std::uint16_t>> known;
    for (const std::string& s : servers) known.emplace_back(s, port_);
    ASSERT_TRUE(e2e::SetKnownServers(known));
    // The connection settings applet (linked into this program) and the control panel's runner.
    std::string error;
    ASSERT_EQ(win32::ImportRegistryText("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantorel AG\\Tpx\\ServiceProvider]\n"
                                        "\"ConfigDll\"=\"TpxCfg.cpl\"\n",
                                        &error),
              ERROR_SUCCESS)
        << error;
    std::string runner;
    ASSERT_TRUE(win32::MapPath(u"C:\\Windows\\System32\\rundll32", runner));
    std::filesystem::create_directories(std::filesystem::path(runner).parent_path());
    std::ofstream(runner) << "#!/bin/sh\n";
    std::filesystem::permissions(runner, std::filesystem::perms::owner_all);
    provider_ = std::make_unique<e2e::Child>(TPX_PROGRAM, std::vector<std::string>{"start"});
    ASSERT_TRUE(provider_->WaitFor("Semaphore tpx.accept.sem released")) << provider_->output();
  }
  void MakeForm() {
    form_ = std::make_unique<MainForm>(app_);
    ASSERT_TRUE(form_->Create());
    app_.hwndMainForm_ = form_->hwnd();
  }
  // Handles this thread's messages until `done` holds (false when it did not in time).
  static bool PumpUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + e2e::kEventWait;
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    return true;
  }
  static void Installed(const char* code, const char16_t* version) {
    msi::Product p;
    p.productCode = win32::Utf8ToUtf16(code);
    p.upgradeCode = u"{6A1F0C20-8B11-4E6A-9C11-0000000000FF}";
    p.name = u"package";
    p.version = version;
    p.state = INSTALLSTATE_DEFAULT;
    ASSERT_TRUE(msi::RecordProduct(p));
  }
  // The inventory entries of this machine, key to value.
  std::map<std::string, std::string> Inventory() const {
    std::map<std::string, std::string> entries;
    for (const T_CORREL& r : directory_.Records())
      if (std::string(r.domain) == "TESTSRV/$AUDIT" && std::string(r.classname) == "INVENTORY" &&
          std::string(r.classvalue) == MachineName())
        entries[r.keyname] = r.keyvalue;
    return entries;
  }

  testing_server::MessagingServer server_;
  testing_server::DistributionService distribution_;
  testing_server::DirectoryService directory_;
  std::uint16_t port_ = 0;
  std::unique_ptr<e2e::Child> provider_;
  Application app_;
  std::unique_ptr<MainForm> form_;
  std::vector<std::string> boxes_;
};

// Records the client library's notifications (code, value) on their way to the form's window.
struct NotificationLog {
  static inline WNDPROC previous = nullptr;
  static inline std::vector<std::pair<WPARAM, LPARAM>> seen;
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TPX_NOTIFY) seen.emplace_back(wParam, lParam);
    return CallWindowProcW(previous, hwnd, message, wParam, lParam);
  }
  static void Attach(HWND hwnd) {
    seen.clear();
    previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&NotificationLog::Proc)));
  }
};

// The server choice: one known server is taken and stored; a stored server among several is
// used as it is; several without a stored one go to the selection; none opens the applet.
TEST_F(UpdateFlow, LoginChoosesTheUpdateServer) {
  struct Case {
    const char* name;
    std::vector<std::string> known;
    std::string stored;
    std::string chosen;  // what the user picks in the selection form ("" = Cancel)
    bool loggedIn;
    bool asked;
    std::string server;
  };
  const std::vector<Case> cases = {
      {"one server", {"TESTSRV"}, "", "", true, false, "TESTSRV"},
      {"stored among two", {"OTHERSRV", "TESTSRV"}, "TESTSRV", "", true, false, "TESTSRV"},
      {"two, chosen", {"OTHERSRV", "TESTSRV"}, "", "TESTSRV", true, true, "TESTSRV"},
      {"two, cancelled", {"OTHERSRV", "TESTSRV"}, "", "", false, true, ""},
      {"none", {}, "", "", false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (provider_) e2e::StopProvider(TPX_PROGRAM, provider_, false);
    if (tpx::state() != tpx::kNotStarted) tpx::cleanup();
    StartProvider(c.known);
    Application app;
    std::vector<std::string> offered;
    app.SetServerChooser([&](const std::vector<std::string>& servers) {
      offered = servers;
      return c.chosen;
    });
    app.SetNotifier([&](const std::string& text, const std::string&) { boxes_.push_back(text); });
    boxes_.clear();
    config::SetStringValue("Server", c.stored);
    win32::SetShellStartHook([](const win32::ShellCommand&, HANDLE* process) -> DWORD {
      if (process) *process = nullptr;
      return 0;
    });
    const std::size_t runs = win32::ShellExecuteRecords().size();
    EXPECT_EQ(app.DoLogin(), c.loggedIn);
    win32::SetShellStartHook(nullptr);
    EXPECT_EQ(app.serverName_, c.server.empty() ? app.serverName_ : c.server);
    EXPECT_EQ(!offered.empty(), c.asked);
    if (c.asked) { EXPECT_EQ(offered, c.known); }
    if (c.loggedIn) { EXPECT_EQ(config::GetStringValue("Server"), c.server); }
    // No server: the user is told and the applet is opened through the control panel.
    EXPECT_EQ(boxes_.size(), c.known.empty() ? 1u : 0u);
    const auto calls = win32::ShellExecuteRecords();
    if (c.known.empty()) {
      ASSERT_GT(calls.size(), runs);
      EXPECT_EQ(calls.back().request.file, u"rundll32");
    }
  }
}

TEST_F(UpdateFlow, InventoryAndANewerVersionEndInTheUpdateList) {
  distribution_.SetFlag("AutoUpdate", 1);
  distribution_.SetFlag("AutoUpdateNoAdmin", 1);
  distribution_.SetFlag("AutoUpdateNotification", 1);
  distribution_.SetKey("/update/Client", "VERSION", "8.11.10");
  distribution_.AddFile("/update/Client", "Client.msi", "new client package");
  distribution_.SetKey("/update/AgentPanel", "VERSION", "8.11.0");
  Installed(kFlowClientCode, u"8.11.2");
  Installed(kFlowPanelCode, u"8.11.0");
  StartProvider({"TESTSRV"});
  MakeForm();

  ASSERT_TRUE(app_.DoLogin());
  ASSERT_TRUE(app_.CheckIfEnabled());
  EXPECT_TRUE(app_.notificationEnabled_);
  app_.SearchInstalledClients();
  app_.Audit(false);
  const std::string machine = MachineName();
  bool cleaned = false;
  for (const std::string& command : distribution_.Commands()) cleaned = cleaned || command == "clean_inventory " + machine;
  EXPECT_TRUE(cleaned);
  const auto inventory = Inventory();
  ASSERT_EQ(inventory.size(), 3u);
  EXPECT_EQ(inventory.at("CLIENT"), "8.11.2");
  EXPECT_EQ(inventory.at("AGENTPANEL"), "8.11.0");
  EXPECT_EQ(inventory.at("OS"), OsDescription());

  // A detect request watches the newer version; the watch (7) starts the download (8, 9) and
  // the package is offered, checked.
  NotificationLog::Attach(form_->hwnd());
  ASSERT_NE(NotificationLog::previous, nullptr);
  PostMessageW(form_->hwnd(), WM_DETECT_NOW, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return form_->updates_available_; }));
  // The version change, then one file of one: announced (count in the high word), received,
  // and the download finished without error.
  using Note = std::pair<WPARAM, LPARAM>;
  EXPECT_EQ(NotificationLog::seen, (std::vector<Note>{{tpx::TPX_SOFTWARE_UPDATE_VERSION_CHANGED, 0},
                                                      {tpx::TPX_SOFTWARE_UPDATE_PROCESSED_FILE, 1 << 16},
                                                      {tpx::TPX_SOFTWARE_UPDATE_PROCESSED_FILE, (1 << 16) + 1},
                                                      {tpx::TPX_SOFTWARE_UPDATE_FINISHED, 0}}));
  EXPECT_TRUE(form_->update_now_);
  EXPECT_EQ(form_->TimerInterval(), kAfterDetect);
  EXPECT_EQ(form_->Checked(), std::vector<bool>{true});
  const Client* client = nullptr;
  for (const Client& c : app_.Clients)
    if (c.to_install) client = &c;
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->id, "Client");
  EXPECT_EQ(client->availVersion, "8.11.10");
  EXPECT_EQ(client->index, 0);
  // The next tick (5 ms after the detect request) shows the tray icon with its balloon, and a
  // click on the balloon shows the window.
  ASSERT_TRUE(PumpUntil([&] { return form_->TrayShown(); }));
  const std::vector<win32::TrayIconInfo> icons = win32::TrayIcons();
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].tip, u"Client Updates");
  EXPECT_EQ(icons[0].icon, LoadIconW(nullptr, IDI_EXCLAMATION));
  ASSERT_TRUE(icons[0].hasBalloon);
  EXPECT_EQ(icons[0].balloon.title, u"There are new updates available");
  EXPECT_EQ(icons[0].balloon.text, u"Click here to see these updates");
  EXPECT_EQ(form_->TimerInterval(), kHour);
  EXPECT_FALSE(IsWindowVisible(form_->hwnd()));
  ASSERT_TRUE(win32::ClickTrayBalloon(form_->hwnd(), kTrayId));
  ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(form_->hwnd()) != FALSE; }));
  // The package lies in its download folder.
  std::string native;
  ASSERT_TRUE(win32::MapPath(win32::Utf8ToUtf16(app_.DownloadFolder(*client) + "\\Client.msi"), native));
  std::ifstream in(native, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new client package");
}

TEST_F(UpdateFlow, UpdateSwitchedOffOnTheServerEndsTheProgram) {
  struct Case {
    std::vector<std::pair<const char*, int>> flags;
    bool admin;
    bool enabled;
  };
  StartProvider({"TESTSRV"});
  ASSERT_TRUE(app_.DoLogin());
  for (const Case& c : std::vector<Case>{{{}, true, false},
                                         {{{"AutoUpdate", 1}}, true, true},
                                         {{{"AutoUpdate", 1}}, false, false},
                                         {{{"AutoUpdate", 1}, {"AutoUpdateNoAdmin", 1}}, false, true}}) {
    for (const auto& [name, value] : c.flags) distribution_.SetFlag(name, static_cast<std::uint8_t>(value));
    util::SetAdminForTesting(c.admin);
    EXPECT_EQ(app_.CheckIfEnabled(), c.enabled) << c.flags.size() << " switches, admin " << c.admin;
    EXPECT_FALSE(app_.notificationEnabled_);
  }
}

}  // namespace

#endif
