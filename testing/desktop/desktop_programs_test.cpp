// The suite's programs with windows on a private X server, run as a person runs them: each one's
// first window appears on the display with its title, shows on the screen what the program drew,
// and takes one real task by keys and clicks from xdotool.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/provider_env.h"
#include "launcher/launcher.h"
#include "launcher/record.h"
#include "testing/python_tool.h"
#include "testing/root_fixture.h"
#include "testing/run_command.h"
#include "testing/wait.h"
#include "msi/msi.h"
#include "testing_server/directory_service.h"
#include "testing_server/distribution_service.h"
#include "testing_server/messaging_server.h"
#include "tpxclient/tpx_api.h"
#include "tpxclient/tpx_login.h"
#include "win32/named_pipe.h"
#include "win32/path_map.h"
#include "win32/registry.h"
#include "win32/registry_text.h"
#include "win32/scoped_hkey.h"
#include "win32/utf.h"
#include "win32/windowpos.h"
#include "x_server.h"

#include <xcb/xfixes.h>

namespace {

namespace fs = std::filesystem;
using testing_support::RunCommand;

class DesktopPrograms : public testing_support::RootTest {
 protected:
  static void SetUpTestSuite() {
    server_ = present_test::StartSuiteDisplay({"Xvfb", "xdotool", "import"}, 1024, 768, skip_, failure_);
    if (!server_ || !failure_.empty()) return;
    // A window manager frames, focuses and stacks the windows where the Debian package is there.
    if (present_test::MissingProgram({"icewm"}).empty()) {
      manager_ = new present_test::WindowManager;
      const fs::path config = fs::temp_directory_path() / ("veldra-icewm-" + std::to_string(getpid()));
      fs::create_directories(config);
      manager_->Start(server_->display(), config.string(), &failure_);
      // Balloons go to the desktop's notification service where its packages are there.
      if (failure_.empty() && present_test::MissingProgram({"dbus-daemon", "dbus-send", "dunst", "dunstctl"}).empty()) {
        notifications_ = new present_test::RecordedNotifications;
        notifications_->Start(server_->display(), config.string(), &failure_);
      }
    }
  }
  static void TearDownTestSuite() {
    delete notifications_;
    notifications_ = nullptr;
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    delete manager_;
    manager_ = nullptr;
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    ASSERT_TRUE(failure_.empty()) << failure_;
    RootTest::SetUp();
    pictures_ = root() / "pictures";
    fs::create_directories(pictures_);
    setenv("DISPLAY", server_->display().c_str(), 1);
    unsetenv("VELDRA_DISPLAY");
    unsetenv("VELDRA_HEADLESS");
    setenv("VELDRA_PRESENT_PICTURES", pictures_.c_str(), 1);
    // The programs of this root share one desktop.
    setenv("VELDRA_DESKTOP", "1", 1);
    setenv("VELDRA_DESKTOP_PROGRAM", VELDRA_DESKTOP_SERVICE, 1);
    ASSERT_TRUE(e2e::TraceToConsole((root() / "logs").string()));
  }
  void TearDown() override {
    for (const char* v : {"DISPLAY", "VELDRA_PRESENT_PICTURES", "VELDRA_DESKTOP", "VELDRA_DESKTOP_PROGRAM"}) unsetenv(v);
    if (!skip_.empty() || !failure_.empty()) return;
    RootTest::TearDown();
  }

  // The X window of the visible window titled `title` (empty when none came).
  static std::string WindowOnDisplay(const std::string& title) {
    const auto found = RunCommand("timeout 90 xdotool search --sync --onlyvisible --name '^" + title + "$' 2>/dev/null");
    return found.first == 0 ? found.second.substr(0, found.second.find('\n')) : std::string();
  }
  // The visible windows of the programs (the presenter's class), as X window ids.
  static std::vector<std::string> ProgramWindows() {
    std::vector<std::string> out;
    const std::string list = RunCommand("xdotool search --onlyvisible --class '^veldra$' 2>/dev/null").second;
    for (std::size_t at = 0; at < list.size();) {
      const std::size_t end = list.find('\n', at);
      out.push_back(list.substr(at, end - at));
      at = end == std::string::npos ? list.size() : end + 1;
    }
    return out;
  }
  // A window that appeared besides `known` (empty when none came).
  static std::string NewWindow(const std::vector<std::string>& known) {
    std::string found;
    testing_support::PollUntil([&] {
      for (const std::string& w : ProgramWindows())
        if (std::find(known.begin(), known.end(), w) == known.end()) found = w;
      return !found.empty();
    }, 90000);
    return found;
  }
  // Whether the window titled `title` has gone from the display.
  static bool Gone(const std::string& title) {
    return testing_support::PollUntil(
        [&] { return RunCommand("xdotool search --onlyvisible --name '^" + title + "$' >/dev/null 2>&1").first != 0; });
  }
  static bool Keys(const std::string& xid, const std::string& keys) {
    return RunCommand("xdotool windowfocus --sync " + xid + " key --delay 60 " + keys + " 2>&1").first == 0;
  }
  // Clicks at a point of the client area of a window with the style (the window core's frame
  // around it, as the program made it).
  static bool ClickWindow(const std::string& xid, int x, int y) {
    return RunCommand("xdotool mousemove --window " + xid + " " + std::to_string(x) + " " + std::to_string(y) +
                      " click 1 2>&1").first == 0;
  }
  static bool ClickClient(const std::string& xid, DWORD style, int x, int y) {
    RECT frame{0, 0, 0, 0};
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    return ClickWindow(xid, x - frame.left, y - frame.top);
  }
  static bool Type(const std::string& xid, const std::string& text) {
    return RunCommand("xdotool windowfocus --sync " + xid + " type --delay 40 '" + text + "' 2>&1").first == 0;
  }

  // The screen over the window's rectangle shows the picture the program painted (kept by its
  // presenter after each paint); both are kept as <name>_window.png and <name>_screen.png.
  std::string ScreenShowsPicture(const std::string& xid, const std::string& name) {
    const std::string own = (pictures_ / (xid + ".png")).string();
    // Kept after the test's root goes, to be looked at.
    const fs::path kept = fs::temp_directory_path() / ("veldra-desktop-" + std::to_string(getpid()));
    fs::create_directories(kept);
    const std::string shot = (kept / (name + "_screen.png")).string();
    const std::string keep = (kept / (name + "_window.png")).string();
    std::string verdict = "no picture of the window";
    // The program paints on its own thread: compared until both agree, or the time runs out.
    testing_support::PollUntil([&] {
      if (!fs::exists(own)) return false;
      const auto geometry = RunCommand("xdotool getwindowgeometry --shell " + xid);
      if (RunCommand("import -window root '" + shot + "' 2>&1").first != 0) {
        verdict = "no screenshot";
        return false;
      }
      std::error_code ec;
      fs::copy_file(own, keep, fs::copy_options::overwrite_existing, ec);
      verdict = testing_support::RunPython(
          "import sys\n"
          "from PIL import Image, ImageChops\n"
          "g = dict(l.split('=') for l in sys.stdin.read().split())\n"
          "x, y = int(g['X']), int(g['Y'])\n"
          "own = Image.open('" + keep + "').convert('RGB')\n"
          "part = Image.open('" + shot + "').convert('RGB').crop((x, y, x + own.width, y + own.height))\n"
          "box = ImageChops.difference(own, part).getbbox()\n"
          "print('same' if box is None else 'differ at %s (window %s at %d,%d)' % (box, own.size, x, y))\n",
          geometry.second);
      return verdict == "same\n";
    }, 30000);
    if (verdict == "same\n") verdict = "same";
    std::cerr << "pictures: " << shot << " " << keep << "\n";
    return verdict;
  }

  // A value's text (a multi-string's strings joined by new lines), UTF-8.
  static std::string RegistryBytes(HKEY root, const char16_t* path, const char16_t* name) {
    win32::ScopedHKey key;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, key.receive()) != ERROR_SUCCESS) return {};
    std::u16string data(32768, u'\0');
    DWORD size = static_cast<DWORD>(data.size() * 2);
    const LSTATUS rc = RegQueryValueExW(key.get(), name, nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()), &size);
    key.reset();
    if (rc != ERROR_SUCCESS) return {};
    data.resize(size / 2);
    for (char16_t& c : data)
      if (c == 0) c = u'\n';
    return win32::Utf16ToUtf8(data);
  }
  static bool RegistryHas(HKEY root, const char16_t* path, const char16_t* name) {
    win32::ScopedHKey key;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, key.receive()) != ERROR_SUCCESS) return false;
    const LSTATUS rc = RegQueryValueExW(key.get(), name, nullptr, nullptr, nullptr, nullptr);
    key.reset();
    return rc == ERROR_SUCCESS;
  }

  fs::path pictures_;
  static inline present_test::XServer* server_ = nullptr;
  static inline present_test::WindowManager* manager_ = nullptr;
  static inline present_test::RecordedNotifications* notifications_ = nullptr;
  static inline std::string skip_, failure_;
};

// One row per program: how it is started, the title of its first window, what a person does
// there and what must come of it.
TEST_F(DesktopPrograms, EachProgramsFirstWindowAppearsAndTakesItsTask) {
  std::unique_ptr<testing_server::MessagingServer> messaging;
  testing_server::DirectoryService directory;
  testing_server::DistributionService distribution;
  std::unique_ptr<e2e::Child> provider;
  struct Row {
    const char* name;
    std::function<void()> prepare;
    std::string program;
    std::vector<std::string> args;
    std::string title;
    std::function<void(const std::string& xid, e2e::Child& child)> task;
  };
  const auto nativeOf = [](const char16_t* windowsPath) {
    std::string native;
    EXPECT_TRUE(win32::MapPath(windowsPath, native));
    fs::create_directories(fs::path(native).parent_path());
    return native;
  };
  // The provider against the test server, with two servers known; started once for the rows
  // that need it.
  std::uint16_t serverPort = 0;
  const auto startProvider = [&] {
    if (provider) return;
    messaging = std::make_unique<testing_server::MessagingServer>();
    messaging->AddUser({"alice", testing_server::PasswordKey("secret"), "", ""});
    directory.Serve(*messaging);
    distribution.Serve(*messaging);
    serverPort = messaging->Start();
    ASSERT_NE(serverPort, 0);
    ASSERT_TRUE(e2e::InstallProvider(TPX_PROGRAM, (root() / "logs").string(), "TESTSRV", serverPort));
    ASSERT_TRUE(e2e::SetKnownServers({{"OTHERSRV", serverPort}, {"TESTSRV", serverPort}}));
    std::string error;
    ASSERT_EQ(win32::ImportRegistryText("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantorel AG\\Tpx\\ServiceProvider]\n"
                                        "\"ConfigDll\"=\"TpxCfg.cpl\"\n", &error), ERROR_SUCCESS) << error;
    provider = std::make_unique<e2e::Child>(TPX_PROGRAM, std::vector<std::string>{"start"});
    ASSERT_TRUE(provider->WaitFor("Semaphore tpx.accept.sem released")) << provider->output();
  };
  // The server's users, and alice's login profile "Office" as the client's login dialog stores it.
  const auto usersAndProfile = [&] {
    startProvider();
    for (const auto& [id, name] : {std::pair{"ada", "Ada Lovelace"}, std::pair{"bob", "Bob Kahn"}}) {
      directory.Put(testing_server::DirectoryRecord("TESTSRV", "USER", id, "NAME", name));
      directory.Put(testing_server::DirectoryRecord("TESTSRV", "USER", id, "PIN", "4711"));
    }
    ASSERT_TRUE(tpx::startup("ProfileSetup", nullptr)) << tpx::last_error();
    tpx::LoginProfile profile("Office", "alice", "TESTSRV", 0, "");
    profile.SetPassword("secret");
    tpx::LoginRecord record{};
    std::strcpy(record.profile, "Office");
    EXPECT_TRUE(tpx::put_profile(&record, "TESTSRV", "alice", profile.key(), profile.text().c_str(), true));
    tpx::cleanup();
    // Installed as a setup registers it: the host reaches the configurator by class id only.
    const e2e::Result registered = e2e::Run(CONFIGURATOR_HOST_PROGRAM, {"--headless", "--register", CONFIGURATOR_MODULE});
    ASSERT_EQ(registered.code, 0) << registered.output;
  };
  // The update server offers a newer client than the one installed, and the update program knows
  // its server (no choice to make).
  const auto updatesOffered = [&] {
    startProvider();
    for (const char* flag : {"AutoUpdate", "AutoUpdateNoAdmin", "AutoUpdateNotification"}) distribution.SetFlag(flag, 1);
    distribution.SetKey("/update/Client", "VERSION", "8.11.10");
    distribution.AddFile("/update/Client", "Client.msi", "new client package");
    msi::Product installed;
    installed.productCode = u"{6A1F0C20-8B11-4E6A-9C11-000000000002}";  // one of the client's codes
    installed.upgradeCode = u"{6A1F0C20-8B11-4E6A-9C11-0000000000FF}";
    installed.name = u"Client";
    installed.version = u"8.11.2";
    installed.state = INSTALLSTATE_DEFAULT;
    ASSERT_TRUE(msi::RecordProduct(installed));
    std::string error;
    ASSERT_EQ(win32::ImportRegistryText("[HKEY_CURRENT_USER\\Software\\Vantorel AG\\AutoUpdate]\n"
                                        "\"Server\"=\"TESTSRV\"\n", &error), ERROR_SUCCESS) << error;
    if (notifications_) notifications_->Forget();
  };
  // The visible window of the programs (not a tray icon) titled `title`, else empty.
  const auto programWindow = [](const std::string& title) {
    for (const std::string& w : ProgramWindows())
      if (!w.empty() && RunCommand("xdotool getwindowname " + w + " 2>/dev/null").second == title + "\n") return w;
    return std::string();
  };
  const std::vector<Row> rows = {
      {"InstallStarter: a medium whose requirement fails shows its error text",
       [&] {
         const std::string setup = nativeOf(u"C:\\media\\setup");
         fs::copy_file(INSTALLSTARTER_PROGRAM, setup, fs::copy_options::overwrite_existing);
         fs::permissions(setup, fs::perms::owner_exec, fs::perm_options::add);
         std::ofstream(nativeOf(u"C:\\media\\client.msi")) << "[Product]\n";
         std::ofstream(nativeOf(u"C:\\media\\setup.ini"))
             << "[MsiInfo]\nMsiFileName=client.msi\n[Requirements]\nVariable=ghost\n"
                "FailMessage=This computer does not meet the requirements of the client.\n";
       },
       "", {}, "Error",
       [&](const std::string& xid, e2e::Child& child) {
         EXPECT_TRUE(Keys(xid, "Return"));
         EXPECT_EQ(child.Wait(), 255);  // -1: requirements not met
       }},
      {"InstallStarter: a prerequisite that asks for a restart stops before the main package",
       [&] {
         const std::string setup = nativeOf(u"C:\\media\\setup");
         fs::copy_file(INSTALLSTARTER_PROGRAM, setup, fs::copy_options::overwrite_existing);
         fs::permissions(setup, fs::perms::owner_exec, fs::perm_options::add);
         const std::string msiexec = nativeOf(u"C:\\Windows\\System32\\msiexec");
         fs::remove(msiexec);
         fs::create_symlink(MSIEXEC_PROGRAM, msiexec);
         std::ofstream(nativeOf(u"C:\\media\\runtime.msi"))
             << "[Product]\nProductCode={6A1F0C20-8B11-4E6A-9C11-0000000000A1}\nName=Runtime\nVersion=1.0\nReboot=1\n";
         std::ofstream(nativeOf(u"C:\\media\\client.msi"))
             << "[Product]\nProductCode={6A1F0C20-8B11-4E6A-9C11-0000000000A2}\nName=Client\nVersion=8.0\n";
         std::ofstream(nativeOf(u"C:\\media\\setup.ini"))
             << "[MsiInfo]\nMsiFileName=client.msi\n[PreRequisites]\nRuntime=1\n"
                "[Runtime]\nRun=runtime.msi\nRunCheck=RunAlways\n";
         setenv("VELDRA_MSIEXEC_RECORD", (root() / "msiexec-calls.txt").c_str(), 1);
       },
       "", {}, "Reboot required",
       [&](const std::string& xid, e2e::Child& child) {
         EXPECT_TRUE(Keys(xid, "Return"));
         EXPECT_EQ(child.Wait(), 3010 & 0xFF);  // 3010; a Linux exit status keeps its low byte
         // msiexec ran for the prerequisite only, not for the main package.
         unsetenv("VELDRA_MSIEXEC_RECORD");
         std::ifstream in(root() / "msiexec-calls.txt");
         std::string line, calls;
         while (std::getline(in, line))
           if (line.rfind("call ", 0) == 0 || line.find(".msi") != std::string::npos) calls += line + "\n";
         EXPECT_EQ(calls, "call msiexec.exe\narg:C:\\media\\runtime.msi\n");
       }},
      {"rundll32: the applet without a provider tells so",
       nullptr, RUNDLL32_PROGRAM, {"shell32.dll,Control_RunDLL", "TpxCfg.cpl"}, "Tpx Configuration",
       [&](const std::string& xid, e2e::Child& child) {
         EXPECT_TRUE(Keys(xid, "Return"));
         EXPECT_EQ(child.Wait(), 0);
       }},
      {"launcher: the port settings dialog writes the settings",
       nullptr, LAUNCHER_PROGRAM, {}, "",
       [&](const std::string&, e2e::Child& child) {
         ASSERT_TRUE(WaitNamedPipeA(launcher::LauncherPipeName().c_str(), 60000));
         launcher::LauncherRecord settings;
         settings.command = launcher::kPortSettings;
         bool answered = false;
         std::thread monitor([&] { answered = launcher::CallLauncher(settings, 120000); });
         const std::string dialog = WindowOnDisplay("Fax Port Settings");
         EXPECT_FALSE(dialog.empty());
         if (!dialog.empty()) {
           EXPECT_EQ(ScreenShowsPicture(dialog, "launcher"), "same");
           EXPECT_TRUE(Keys(dialog, "Return"));
         }
         monitor.join();
         EXPECT_TRUE(answered);
         EXPECT_EQ(settings.status, launcher::kAccepted);
         // OK keeps what the dialog showed: the send method goes to the machine's settings.
         EXPECT_TRUE(RegistryHas(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Zelbrin\\FaxMon", u"SendMethod"));
         launcher::LauncherRecord stop;
         stop.command = launcher::kStop;
         EXPECT_TRUE(launcher::CallLauncher(stop, 5000));
         EXPECT_EQ(child.Wait(), 0);
       }},
      {"TpxAutoUpdate: the server choice, cancelled", startProvider,
       TPXAUTOUPDATE_PROGRAM, {}, "Client Updates - Configuration",
       [&](const std::string& xid, e2e::Child& child) {
         // Its Cancel button (the form is a window of its own, not a dialog: no Esc).
         EXPECT_TRUE(ClickClient(xid, WS_POPUP | WS_CAPTION | WS_SYSMENU, 222 + 40, 120 + 13));
         EXPECT_TRUE(Gone("Client Updates - Configuration"));
         EXPECT_EQ(e2e::Run(TPXAUTOUPDATE_PROGRAM, {"stop"}).code, 0);
         EXPECT_EQ(child.Wait(), 0);
       }},
      {"rundll32: the applet's server page adds a server by its address", startProvider, RUNDLL32_PROGRAM,
       {"shell32.dll,Control_RunDLL", "TpxCfg.cpl"}, "Tpx Configuration",
       [&](const std::string& sheet, e2e::Child& child) {
         // To the server page, New..., the address typed, the name after the Look up button.
         EXPECT_TRUE(ClickWindow(sheet, 125, 45));  // the sheet's second tab, "Server"
         EXPECT_TRUE(Keys(sheet, "alt+n"));
         const std::string server = WindowOnDisplay("New server");
         if (server.empty()) ScreenShowsPicture(sheet, "rundll32_no_server_dialog");
         ASSERT_FALSE(server.empty()) << child.output();
         EXPECT_EQ(ScreenShowsPicture(server, "rundll32_server"), "same");
         EXPECT_TRUE(Keys(server, "alt+d"));
         EXPECT_TRUE(Type(server, "127.0.0.1:" + std::to_string(serverPort)));
         EXPECT_TRUE(Keys(server, "Tab Tab"));
         EXPECT_TRUE(Type(server, "DESKSRV"));
         EXPECT_EQ(ScreenShowsPicture(server, "rundll32_server_filled"), "same");
         const std::vector<std::string> before = ProgramWindows();
         EXPECT_TRUE(Keys(server, "Return"));
         // Not looked up: asked whether to add it anyway (Yes is the default).
         const std::string ask = NewWindow(before);
         ASSERT_FALSE(ask.empty());
         EXPECT_EQ(ScreenShowsPicture(ask, "rundll32_ask"), "same");
         EXPECT_TRUE(Keys(ask, "Return"));
         EXPECT_TRUE(Gone("New server"));
         EXPECT_TRUE(ClickWindow(sheet, 226, 395));  // the sheet's OK
         EXPECT_EQ(child.Wait(), 0);
         // The provider keeps its server list in the registry (written at the latest when it stops).
         EXPECT_EQ(e2e::StopProvider(TPX_PROGRAM, provider, HasFailure()), 0);
         const std::string cache = RegistryBytes(HKEY_LOCAL_MACHINE, u"Software\\Vantorel AG\\Tpx\\Transport", u"ServerCache");
         EXPECT_NE(cache.find("DESKSRV@ZVK:TCPIP/127.0.0.1:" + std::to_string(serverPort)), std::string::npos) << cache;
       }},
      {"TpxAutoUpdate: updates found, its icon docks in the tray and its balloon reaches the notifications",
       updatesOffered, TPXAUTOUPDATE_PROGRAM, {"-DetectNow"}, "",
       [&](const std::string&, e2e::Child& child) {
         // The detection asked for at the start finds the newer client; the timer's next tick
         // (5 ms later) puts the icon in the tray with its balloon.
         const auto found = RunCommand("timeout 90 xdotool search --sync --onlyvisible --class '^VeldraTray$' 2>/dev/null");
         const std::string icon = found.second.substr(0, found.second.find('\n'));
         ASSERT_FALSE(icon.empty()) << child.output();
         EXPECT_EQ(RunCommand("xdotool getwindowname " + icon).second, "Client Updates\n");
         const std::string chain = present_test::ParentChain(icon);
         EXPECT_NE(chain.find("\"SystemTray\""), std::string::npos) << chain;
         if (!notifications_) {
           std::cerr << "dbus-daemon or dunst is missing: the balloon is not looked for\n";
         } else {
           const std::string balloon =
               "There are new updates available|Click here to see these updates|dialog-information|NORMAL\n";
           EXPECT_TRUE(testing_support::WaitForFileChanges({notifications_->folder()},
                                                           [&] { return notifications_->Seen() == balloon; }, 60000))
               << notifications_->Seen();
           // A click on the notification: NIN_BALLOONUSERCLICK shows the update list.
           const auto clicked = RunCommand("timeout 60 sh -c \"xdotool search --sync --onlyvisible --class '^Dunst$' | "
                                           "head -1 | xargs -I{} xdotool mousemove --window {} 20 10 click 1\" 2>&1");
           EXPECT_EQ(clicked.first, 0) << clicked.second;
           std::string shown;
           EXPECT_TRUE(testing_support::PollUntil([&] { return !(shown = programWindow("Client Updates")).empty(); }))
               << child.output();
           if (!shown.empty()) {
             EXPECT_EQ(ScreenShowsPicture(shown, "tpxautoupdate_updates"), "same");
             // Its Close button hides it again; the icon stays.
             EXPECT_TRUE(ClickClient(shown, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, 360 + 42, 276 + 13));
             EXPECT_TRUE(testing_support::PollUntil([&] { return programWindow("Client Updates").empty(); }));
           }
         }
         // A right click on the icon opens its menu; "Show Updates..." shows the list.
         const std::vector<std::string> before = ProgramWindows();
         EXPECT_EQ(RunCommand("xdotool mousemove --window " + icon + " 8 8 click 3 2>&1").first, 0);
         const std::string menu = NewWindow(before);
         ASSERT_FALSE(menu.empty()) << child.output();
         EXPECT_EQ(ScreenShowsPicture(menu, "tpxautoupdate_menu"), "same");
         EXPECT_TRUE(ClickWindow(menu, 30, 10));  // its first item
         EXPECT_TRUE(testing_support::PollUntil([&] { return !programWindow("Client Updates").empty(); }))
             << child.output();
         EXPECT_EQ(e2e::Run(TPXAUTOUPDATE_PROGRAM, {"stop"}).code, 0);
         EXPECT_EQ(child.Wait(), 0);
         // Its icon leaves the tray with it.
         EXPECT_TRUE(testing_support::PollUntil(
             [&] { return RunCommand("xwininfo -id " + icon + " >/dev/null 2>&1").first != 0; }));
       }},
      {"AcdConfiguratorHost: the users sheet lists the server's users", usersAndProfile,
       CONFIGURATOR_HOST_PROGRAM, {"Office"}, "Users",
       [&](const std::string& sheet, e2e::Child& child) {
         EXPECT_TRUE(ClickWindow(sheet, 237, 474));  // the sheet's OK
         EXPECT_EQ(child.Wait(), 0) << child.output();
         for (const char* line : {"user: Ada Lovelace\n", "user: Bob Kahn\n", "users sheet: OK\n"})
           EXPECT_NE(child.output().find(line), std::string::npos) << child.output();
       }},
      {"AcdConfiguratorHost: the ACD groups sheet lists the server's groups",
       [&] {
         usersAndProfile();
         directory.Put(testing_server::DirectoryRecord("TESTSRV", "GROUPATTR", "HOTLINE", "CEA", "cea"));
         directory.Put(testing_server::DirectoryRecord("TESTSRV", "GROUPATTR", "HOTLINE", "NAME", "Hotline"));
         directory.Put(testing_server::DirectoryRecord("TESTSRV/$SYSTEM", "PRIVILEGES", "SYS_SUPERVISOR", "01", ""));
         for (const char* alice : {"alice", "ALICE"})
           directory.Put(testing_server::DirectoryRecord("TESTSRV", "USER", alice, "PRIVILEGES", "01"));
       },
       CONFIGURATOR_HOST_PROGRAM, {"--groups", "Office"}, "ACD Groups",
       [&](const std::string& sheet, e2e::Child& child) {
         EXPECT_TRUE(ClickWindow(sheet, 331, 475));  // the sheet's Close
         EXPECT_EQ(child.Wait(), 0) << child.output();
         EXPECT_NE(child.output().find("ACD groups sheet: OK\n"), std::string::npos) << child.output();
       }},
      {"rundll32 and AcdConfiguratorHost: text copied in the applet renames a calendar profile in the host",
       [&] {
         usersAndProfile();
         directory.Put(testing_server::DirectoryRecord("TESTSRV/$SYSTEM", "TIMEPROFILE", "OFFICE", "NAME", "Office"));
       },
       RUNDLL32_PROGRAM, {"shell32.dll,Control_RunDLL", "TpxCfg.cpl"}, "Tpx Configuration",
       [&](const std::string& sheet, e2e::Child& child) {
         // Typed into the applet's new server dialog and copied there, as a person copies.
         const std::string text = "Hotline Spaetdienst 7";
         EXPECT_TRUE(ClickWindow(sheet, 125, 45));  // the sheet's second tab, "Server"
         EXPECT_TRUE(Keys(sheet, "alt+n"));
         const std::string server = WindowOnDisplay("New server");
         ASSERT_FALSE(server.empty()) << child.output();
         EXPECT_TRUE(Keys(server, "alt+d"));
         EXPECT_TRUE(Type(server, text));
         EXPECT_TRUE(Keys(server, "shift+Home ctrl+c"));
         std::string xclip;
         EXPECT_TRUE(testing_support::PollUntil([&] {
           return (xclip = RunCommand("xclip -selection clipboard -o 2>/dev/null").second) == text;
         })) << xclip;
         // The host's calendar profiles sheet: a click on the profile "Office" and F2 rename it
         // in place, the pasted text replaces its name and Return keeps it; Close ends the sheet.
         e2e::Child host(CONFIGURATOR_HOST_PROGRAM, {"--calendar", "Office"});
         const std::string profiles = WindowOnDisplay("Calendar Profiles");
         ASSERT_FALSE(profiles.empty()) << host.output();
         EXPECT_TRUE(ClickWindow(profiles, 41, 164));  // the profile list's first row
         EXPECT_TRUE(Keys(profiles, "F2 ctrl+v"));
         EXPECT_EQ(ScreenShowsPicture(profiles, "calendar_rename_pasted"), "same");
         EXPECT_TRUE(Keys(profiles, "Return"));
         EXPECT_TRUE(ClickWindow(profiles, 331, 475));  // the sheet's Close
         EXPECT_EQ(host.Wait(), 0) << host.output();
         EXPECT_NE(host.output().find("calendar profiles sheet: OK\n"), std::string::npos) << host.output();
         std::string names;
         for (const T_CORREL& record : directory.Records())
           if (std::string(record.classname) == "TIMEPROFILE" && std::string(record.keyname) == "NAME")
             names += std::string(record.keyvalue) + "\n";
         EXPECT_EQ(names, text + "\n");
         // The applet, the clipboard's owner until now: its dialog cancelled, the sheet closed.
         EXPECT_TRUE(Keys(server, "Escape"));
         EXPECT_TRUE(Gone("New server"));
         EXPECT_TRUE(ClickWindow(sheet, 226, 395));  // the sheet's OK
         EXPECT_EQ(child.Wait(), 0);
       }},
      {"VantorelFaxviewHost: a two-page G4 fax shows with its toolbar and turns its page by a click",
       [&] {
         // Page n has a black bar of n * 40 rows at its top; tiffcp makes the G4 fax of both.
         const std::string stem = (root() / "fax-p").string();
         testing_support::RunPython(R"(
from PIL import Image, ImageDraw
for n in (1, 2):
    im = Image.new('1', (1728, 800), 1)
    ImageDraw.Draw(im).rectangle([0, 0, 799, n * 40 - 1], fill=0)
    im.save(')" + stem + R"(%d.tif' % n, dpi=(200, 200))
)");
         const auto made = RunCommand("tiffcp -c g4 " + stem + "1.tif " + stem + "2.tif " +
                                      (root() / "two-g4.tif").string() + " 2>&1");
         ASSERT_EQ(made.first, 0) << "tiffcp (Debian package libtiff-tools): " << made.second;
       },
       FAXVIEW_HOST_PROGRAM, {(root() / "two-g4.tif").string()}, "Vantorel Fax View - two-g4.tif",
       [&](const std::string& xid, e2e::Child& child) {
         // The ink below the toolbar in the picture the program shows (dark pixels, by Pillow).
         const auto ink = [&] {
           return std::atoi(testing_support::RunPython(
               "from PIL import Image\n"
               "im = Image.open('" + (pictures_ / (xid + ".png")).string() + "').convert('L')\n"
               "print(sum(1 for v in im.crop((0, 60, im.width, im.height - 40)).getdata() if v < 64))\n").c_str());
         };
         const int first = ink();
         EXPECT_GT(first, 8000) << "page 1's bar, 800 x 40 page pixels at half size, and the page's outline";
         // The toolbar's "next page" button (the 12th place), as the host window lays it out.
         EXPECT_TRUE(ClickWindow(xid, 240, 35));
         int second = 0;
         EXPECT_TRUE(testing_support::PollUntil([&] { return (second = ink()) > first + 6000; }))
             << first << " -> " << second << "\n" << child.output();
         EXPECT_EQ(ScreenShowsPicture(xid, "faxview_page2"), "same");
         // The close box: an unchanged fax closes without a question and the program ends.
         EXPECT_TRUE(ClickWindow(xid, 800 - 13, 13));
         EXPECT_EQ(child.Wait(), 0) << child.output();
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::cerr << "== " << row.name << "\n";
    if (row.prepare) row.prepare();
    if (HasFatalFailure()) return;
    const std::string program = row.program.empty() ? nativeOf(u"C:\\media\\setup") : row.program;
    e2e::Child child(program, row.args);
    ASSERT_TRUE(child.started());
    std::string xid;
    if (!row.title.empty()) {
      xid = WindowOnDisplay(row.title);
      ASSERT_FALSE(xid.empty()) << row.title << " did not appear; the program wrote:\n" << child.output();
      const std::string picture = row.name;
      EXPECT_EQ(ScreenShowsPicture(xid, std::to_string(&row - rows.data()) + "_" + picture.substr(0, picture.find(':'))), "same");
    }
    row.task(xid, child);
    if (child.Wait(std::chrono::milliseconds(1)) < 0) child.Terminate();
  }
  if (provider) {
    EXPECT_EQ(e2e::StopProvider(TPX_PROGRAM, provider, HasFailure()), 0);
  }
}

// Two programs joined to one desktop share its clipboard, and the one that copied shows it to the
// other X programs: text copied by keys in one dialog pastes in the other and in xclip, and the X
// clipboard changes owner once (the other program does not take it over, back and forth).
TEST_F(DesktopPrograms, TwoProgramsShareTheClipboardWithEachOtherAndX) {
  xcb_connection_t* watcher = xcb_connect(server_->display().c_str(), nullptr);
  ASSERT_FALSE(xcb_connection_has_error(watcher));
  const xcb_query_extension_reply_t* fixes = xcb_get_extension_data(watcher, &xcb_xfixes_id);
  ASSERT_TRUE(fixes && fixes->present);
  std::free(xcb_xfixes_query_version_reply(watcher, xcb_xfixes_query_version(watcher, 5, 0), nullptr));
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(watcher, xcb_intern_atom(watcher, 0, 9, "CLIPBOARD"), nullptr);
  ASSERT_NE(atom, nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(watcher)).data->root;
  xcb_xfixes_select_selection_input(watcher, root, atom->atom, XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
  std::free(atom);
  std::free(xcb_get_input_focus_reply(watcher, xcb_get_input_focus(watcher), nullptr));

  const std::vector<std::string> before = ProgramWindows();
  e2e::Child a(PRESENT_DEMO_PROGRAM, {});
  const std::string first = NewWindow(before);
  ASSERT_FALSE(first.empty()) << a.output();
  std::vector<std::string> known = ProgramWindows();
  e2e::Child b(PRESENT_DEMO_PROGRAM, {});
  const std::string second = NewWindow(known);
  ASSERT_FALSE(second.empty()) << b.output();

  EXPECT_TRUE(Type(first, "Fax to Mueller 0815"));
  EXPECT_TRUE(Keys(first, "shift+Home ctrl+c"));
  std::string pasted;
  EXPECT_TRUE(testing_support::PollUntil([&] {
    return (pasted = RunCommand("xclip -selection clipboard -o 2>/dev/null").second) == "Fax to Mueller 0815";
  })) << pasted;
  EXPECT_TRUE(Keys(second, "ctrl+v Return"));
  EXPECT_EQ(b.Wait(), 0);
  EXPECT_TRUE(Keys(first, "Escape"));
  EXPECT_EQ(a.Wait(), 1);
  EXPECT_NE(b.output().find("OK: name \"Fax to Mueller 0815\""), std::string::npos) << b.output();
  EXPECT_NE(a.output().find("Cancel: name \"Fax to Mueller 0815\""), std::string::npos) << a.output();

  std::free(xcb_get_input_focus_reply(watcher, xcb_get_input_focus(watcher), nullptr));
  int owners = 0;
  while (xcb_generic_event_t* ev = xcb_poll_for_event(watcher)) {
    owners += (ev->response_type & 0x7F) == fixes->first_event + XCB_XFIXES_SELECTION_NOTIFY &&
              reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(ev)->owner != XCB_WINDOW_NONE;
    std::free(ev);
  }
  EXPECT_EQ(owners, 1);
  xcb_disconnect(watcher);
}

}  // namespace
