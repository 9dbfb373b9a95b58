// The applet module's control-panel entry as the control panel drives it: the message sequence
// with its results and trace lines, applet numbers other than 0, the interface language, and the
// checks before the configuration sheet (no provider, a stopped provider service).
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "foundation/zyq_client.h"
#include "testing/root_fixture.h"
#include "tpxdialogs/tpx_applet.h"
#include "tpxdialogs/tpxcfg_ids.h"
#include "afxsetapp_.h"
#include "ui_driver/driver.h"
#include "win32/commctrl.h"
#include "win32/debug_output.h"
#include "win32/dialog.h"
#include "win32/locale.h"
#include "win32/module.h"
#include "win32/msgbox.h"
#include "win32/osversion.h"
#include "win32/registry_text.h"
#include "win32/resources.h"
#include "win32/window.h"
#include "win32/windowpos.h"

namespace {

class Applet : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    driver_ = std::make_unique<ui::Driver>();
    CZyqClient::SetDebugOutput(true);
    mask_ = CZyqClient::GetLevelMask();
    CZyqClient::SetLevelMask(0x1FF);
    win32::SetDebugOutputSink([this](const std::string& line) {
      // The text after the topic, level and thread id.
      const std::size_t tid = line.find(" 0x");
      if (line.find("TpxCfg") != std::string::npos && tid != std::string::npos) {
        std::string text = line.substr(tid + 12);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        lines_.push_back(text);
      }
    });
  }
  void TearDown() override {
    win32::SetDebugOutputSink(nullptr);
    CZyqClient::SetDebugOutput(false);
    CZyqClient::SetLevelMask(mask_);
    win32::SetReportedVersion(nullptr);
    driver_.reset();
    RootTest::TearDown();
  }
  static void Registry(const std::string& text) {
    std::string error;
    ASSERT_EQ(win32::ImportRegistryText(text, &error), ERROR_SUCCESS) << error;
  }
  static void ReportVersion(DWORD major) {
    OSVERSIONINFOEXA v{};
    v.dwOSVersionInfoSize = sizeof v;
    v.dwMajorVersion = major;
    v.dwMinorVersion = major >= 6 ? 1 : 1;
    v.dwBuildNumber = major >= 6 ? 7601 : 2600;
    v.dwPlatformId = 2;
    win32::SetReportedVersion(&v);
  }

  unsigned mask_ = 0;
  std::unique_ptr<ui::Driver> driver_;
  std::vector<std::string> lines_;
};

// No provider on the machine: the control panel's run gives the entry's results and lines, and
// opening it tells the user (string 100) instead of opening anything.
TEST_F(Applet, ControlPanelSequenceWithoutAProvider) {
  driver_->ExpectMessageBox(IDOK, u"The service provider is not installed on this computer system.");
  std::vector<LONG> results;
  EXPECT_EQ(tpxdlg::RunControlPanelApplet("TpxCfg.cpl", nullptr, &results), 0);
  EXPECT_EQ(results, (std::vector<LONG>{1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(lines_, (std::vector<std::string>{"CPL_INIT", "CPL_GETCOUNT", "CPL_INQUIRE", "CPL_DBLCLK",
                                              "CPL_DBLCLK: calling configure()", "configure: tpx not installed",
                                              "CPL_STOP", "CPL_EXIT"}));
  EXPECT_EQ(tpxdlg::RunControlPanelApplet("NoSuch.cpl", nullptr, nullptr), 2);
}

TEST_F(Applet, EntryDescribesItselfAndRefusesOtherAppletNumbers) {
  HMODULE module = LoadLibraryA("TpxCfg.cpl");
  ASSERT_NE(module, nullptr);
  const auto entry = reinterpret_cast<tpxdlg::AppletProc>(GetProcAddress(module, "CPlApplet"));
  ASSERT_NE(entry, nullptr);
  CPLINFO info{};
  EXPECT_EQ(entry(nullptr, CPL_INQUIRE, 0, reinterpret_cast<LPARAM>(&info)), 0);
  EXPECT_EQ(info.idIcon, 1000);
  char16_t text[128] = {};
  ASSERT_GT(LoadStringW(module, static_cast<UINT>(info.idName), text, 128), 0);
  EXPECT_EQ(std::u16string(text), u"Service Provider");
  ASSERT_GT(LoadStringW(module, static_cast<UINT>(info.idInfo), text, 128), 0);
  EXPECT_EQ(std::u16string(text), u"Configures the service provider and user profiles");
  EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(1000), RT_GROUP_ICON), nullptr);
  EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(1003), RT_BITMAP), nullptr);

  struct Case {
    UINT message;
    const char* warning;
  };
  for (const Case& c : std::vector<Case>{{CPL_INQUIRE, "CPL_INQUIRE: lParm > 0"},
                                         {CPL_DBLCLK, "CPL_DBLCLK: lParam > 0"},
                                         {CPL_STOP, "CPL_STOP: lParam > 0"}}) {
    SCOPED_TRACE(c.warning);
    lines_.clear();
    CPLINFO untouched{};
    EXPECT_EQ(entry(nullptr, c.message, 1, reinterpret_cast<LPARAM>(&untouched)), 1);
    EXPECT_EQ(untouched.idIcon, 0);
    ASSERT_FALSE(lines_.empty());
    EXPECT_EQ(lines_.back(), c.warning);
  }
  EXPECT_EQ(entry(nullptr, 999, 0, 0), 0);
  FreeLibrary(module);
}

// From version 6 on the thread's interface language becomes the user's for the entry's life and
// goes back at CPL_EXIT; before it the thread locale is set and nothing goes back.
TEST_F(Applet, InterfaceLanguageIsTheUsersWhileTheEntryRuns) {
  const LANGID user = LANGIDFROMLCID(GetUserDefaultLCID());
  const LANGID other = user == 0x0407 ? 0x040C : 0x0407;
  ReportVersion(6);
  SetThreadUILanguage(other);
  tpxdlg::CPlApplet(nullptr, CPL_INIT, 0, 0);
  EXPECT_EQ(GetThreadUILanguage(), user);
  tpxdlg::CPlApplet(nullptr, CPL_EXIT, 0, 0);
  EXPECT_EQ(GetThreadUILanguage(), other);

  ReportVersion(5);
  SetThreadLocale(MAKELCID(other, SORT_DEFAULT));
  tpxdlg::CPlApplet(nullptr, CPL_INIT, 0, 0);
  EXPECT_EQ(GetThreadLocale(), MAKELCID(user, SORT_DEFAULT));
  EXPECT_EQ(GetThreadUILanguage(), other);
  tpxdlg::CPlApplet(nullptr, CPL_EXIT, 0, 0);
  EXPECT_EQ(GetThreadUILanguage(), other);
  SetThreadUILanguage(0);
}

// The thread's preferred languages (a list of two) come back whole at CPL_EXIT; a host without an
// application object has the applet's for the entry's life, a host with one keeps its own.
TEST_F(Applet, PreferredLanguagesAndTheApplicationObject) {
  ReportVersion(6);
  ULONG count = 0;
  ASSERT_TRUE(SetThreadPreferredUILanguages(MUI_LANGUAGE_NAME, u"fr-FR\0de-DE\0", &count));
  EXPECT_EQ(count, 2u);
  CWinApp* const program = AfxGetApp();
  AfxSetApp(nullptr);
  tpxdlg::CPlApplet(nullptr, CPL_INIT, 0, 0);
  EXPECT_EQ(GetThreadUILanguage(), LANGIDFROMLCID(GetUserDefaultLCID()));
  auto* app = dynamic_cast<CTpxCfgApp*>(AfxGetApp());
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->m_nCmdShow, SW_HIDE);
  EXPECT_EQ(app->m_hInstance, GetModuleHandleW(nullptr));
  tpxdlg::CPlApplet(nullptr, CPL_EXIT, 0, 0);
  EXPECT_EQ(AfxGetApp(), nullptr);
  WCHAR list[64];
  ULONG size = 64;
  ASSERT_TRUE(GetThreadPreferredUILanguages(MUI_LANGUAGE_NAME | MUI_THREAD_LANGUAGES, &count, list, &size));
  EXPECT_EQ(std::u16string(list, size), std::u16string(u"fr-FR\0de-DE\0\0", 13));
  EXPECT_EQ(GetThreadUILanguage(), 0x040C);

  {
    CWinApp host;
    tpxdlg::CPlApplet(nullptr, CPL_INIT, 0, 0);
    EXPECT_EQ(AfxGetApp(), &host);
    tpxdlg::CPlApplet(nullptr, CPL_EXIT, 0, 0);
    EXPECT_EQ(AfxGetApp(), &host);
  }
  AfxSetApp(program);
  SetThreadPreferredUILanguages(MUI_LANGUAGE_NAME, nullptr, &count);
}

// A provider installed as a service that is not running: string 101 and nothing opens.
TEST_F(Applet, StoppedServiceShowsItsMessageAndOpensNothing) {
  Registry(
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantorel AG\\Tpx\\ServiceProvider]\n"
      "\"Module\"=\"C:\\\\Program Files\\\\Tpx\\\\Tpx.exe\"\n\"Service\"=dword:00000001\n");
  driver_->ExpectMessageBox(IDOK, u"The service provider service must be started first.");
  EXPECT_EQ(tpxdlg::CPlApplet(nullptr, CPL_DBLCLK, 0, 0), 0);
  EXPECT_EQ(lines_.back(), "configure: TpxSvc not running");
  EXPECT_EQ(driver_->MessageBoxes().size(), 1u);
}

// The applet's texts come in its ten languages, whole string blocks each (a block in a language
// hides the English one, so a missing neighbour would load empty).
TEST_F(Applet, TextsInEveryLanguageTheAppletCarries) {
  HMODULE module = LoadLibraryA("TpxCfg.cpl");
  ASSERT_NE(module, nullptr);
  auto text = [&](UINT id) {
    char16_t buffer[256] = {};
    const int n = LoadStringW(module, id, buffer, 256);
    return std::u16string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
  };
  SetThreadUILanguage(0x0409);
  std::vector<std::u16string> english;
  const std::vector<UINT> ids = {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 100, 101, 1104, 1105, 1106, 1115, 1116, 1117};
  for (UINT id : ids) english.push_back(text(id));
  std::set<std::u16string> names{english[0]};
  for (LANGID lang : {0x0407, 0x040C, 0x0410, 0x0413, 0x0816, 0x0416, 0x0419, 0x041F, 0x0C0A}) {
    SCOPED_TRACE(lang);
    SetThreadUILanguage(lang);
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_FALSE(text(ids[i]).empty()) << ids[i];
    EXPECT_NE(text(101), english[11]);
    EXPECT_NE(text(1105).find(u"%u"), std::u16string::npos);
    names.insert(text(1));
  }
  EXPECT_GE(names.size(), 9u);
  SetThreadUILanguage(0x0407);
  EXPECT_EQ(text(1105), u"Keine Verbindung zum Service Provider.\nFehlercode: %u");
  SetThreadUILanguage(0);
  FreeLibrary(module);
}

// The applet's dialogs open in each of its languages with the English dialog's controls, in the
// same order, and translated texts.
TEST_F(Applet, DialogsInEveryLanguageTheAppletCarries) {
  HMODULE module = LoadLibraryA("TpxCfg.cpl");
  ASSERT_NE(module, nullptr);
  // Control id and text of the dialog (id 0: its caption) and of each of its controls.
  using Items = std::vector<std::pair<int, std::u16string>>;
  const DLGPROC idle = [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; };
  InitCommonControls();  // the pages' list views
  // The pages are child dialogs: they open in a window of their own.
  HWND owner = CreateDialogParamW(module, MAKEINTRESOURCEW(IDD_TPX_ERRORBOX), nullptr, idle, 0);
  ASSERT_NE(owner, nullptr);
  auto items = [&](int dialog) {
    Items out;
    HWND hwnd = CreateDialogParamW(module, MAKEINTRESOURCEW(dialog), owner, idle, 0);
    if (!hwnd) return out;
    auto text = [](HWND w) {
      char16_t buffer[512] = {};
      const int n = GetWindowTextW(w, buffer, 512);
      return std::u16string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    };
    out.emplace_back(0, text(hwnd));
    for (HWND c = GetWindow(hwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) out.emplace_back(GetDlgCtrlID(c), text(c));
    DestroyWindow(hwnd);
    return out;
  };
  const std::vector<int> dialogs = {IDD_TPX_PROFILES, IDD_TPX_SERVERS, IDD_TPX_ADVANCED, IDD_TPX_PROFILE,
                                    IDD_TPX_SERVER, IDD_TPX_LOGIN, IDD_TPX_PASSWORD};
  SetThreadUILanguage(0x0409);
  std::vector<Items> english;
  for (int d : dialogs) {
    english.push_back(items(d));
    ASSERT_GT(english.back().size(), 1u) << d;
  }
  for (LANGID lang : {0x0407, 0x040C, 0x0410, 0x0413, 0x0816, 0x0416, 0x0419, 0x041F, 0x0C0A}) {
    SCOPED_TRACE(lang);
    SetThreadUILanguage(lang);
    for (std::size_t i = 0; i < dialogs.size(); ++i) {
      const Items got = items(dialogs[i]);
      ASSERT_EQ(got.size(), english[i].size()) << dialogs[i];
      std::size_t translated = 0;
      for (std::size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].first, english[i][k].first) << dialogs[i];
        // A control without text in English stays without; the others all have one.
        EXPECT_EQ(got[k].second.empty(), english[i][k].second.empty()) << dialogs[i] << " item " << k;
        translated += got[k].second != english[i][k].second;
      }
      EXPECT_GT(translated, 0u) << dialogs[i];
    }
  }
  SetThreadUILanguage(0x0407);
  EXPECT_EQ(items(IDD_TPX_LOGIN).front().second, u"Anmelden");
  // A picture of the longest German texts' dialog, for a look.
  HWND profile = CreateDialogParamW(module, MAKEINTRESOURCEW(IDD_TPX_PROFILE), nullptr, idle, 0);
  ASSERT_NE(profile, nullptr);
  ShowWindow(profile, SW_SHOW);
  driver_->Pump();
  const std::string folder = std::string(VELDRA_BINARY_DIR) + "/tpxdialogs_pictures";
  std::filesystem::create_directories(folder);
  EXPECT_TRUE(driver_->SavePng(profile, folder + "/profile_de.png"));
  DestroyWindow(profile);
  SetThreadUILanguage(0);
  DestroyWindow(owner);
  FreeLibrary(module);
}

}  // namespace
