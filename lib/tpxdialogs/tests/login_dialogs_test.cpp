// The login dialog, the first-run wizard, the error box, the password change and the
// configuration sheet, driven as a user would through the UI test driver, against the real
// provider program and an in-process messaging server. Every dialog is saved as a picture whose
// controls are checked for their text; no typed password may be left in any file of the root.
#ifdef TPX_PROGRAM

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/provider_env.h"
#include "testing/private_network.h"
#include "testing/python_tool.h"
#include "testing/root_fixture.h"
#include "testing_server/browse_service.h"
#include "testing_server/messaging_server.h"
#include "tpxclient/login_profiles.h"
#include "tpxclient/smi.h"
#include "tpxclient/tpx_api.h"
#include "tpxclient/tpx_login.h"
#include "tpxdialogs/tpx_applet.h"
#include "tpxdialogs/tpx_config.h"
#include "tpxdialogs/tpx_dialogs.h"
#include "ui_driver/driver.h"
#include "win32/prsht.h"
#include "win32/module.h"
#include "win32/paint.h"
#include "win32/path_map.h"
#include "win32/registry.h"
#include "win32/scoped_hkey.h"
#include "win32/shell_model.h"
#include "win32/shellapi.h"
#include "win32/utf.h"

namespace {

namespace fs = std::filesystem;

const char kSecret[] = "Secr3tPw";      // alice's password at the server
const char kWrong[] = "Wr0ngGuess";     // typed and refused
const char kFresh[] = "N3wPassw0rd";    // the changed password
const char kBobSecret[] = "B0bRem3mber";  // remembered with a new profile

std::u16string W(const std::string& s) { return win32::Utf8ToUtf16(s); }

std::string Narrow(const std::u16string& s) { return win32::Utf16ToUtf8(s); }

// Raw bytes of a registry value (empty when absent).
std::string RegistryBytes(HKEY root, const char* path, const char* name) {
  win32::ScopedHKey key;
  if (RegOpenKeyExA(root, path, 0, KEY_READ, key.receive()) != ERROR_SUCCESS) return {};
  std::string data(65536, '\0');
  DWORD size = static_cast<DWORD>(data.size()), type = 0;
  const LSTATUS rc = RegQueryValueExA(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
  key.reset();
  if (rc != ERROR_SUCCESS) return {};
  data.resize(size);
  return std::to_string(type) + ":" + data;
}

std::string ComboText(HWND combo) {
  const auto i = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  if (i < 0) return {};
  char16_t text[256] = {};
  SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
  return Narrow(text);
}

std::u16string ListViewText(HWND list, int item) {
  char16_t text[256] = {};
  LVITEMW i{};
  i.iSubItem = 0;
  i.pszText = text;
  i.cchTextMax = 256;
  SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&i));
  return text;
}

class Dialogs : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    testing_server::Options options;
    options.session_start = false;  // the LOGIN form: a wrong password is refused as such (20012)
    server_ = std::make_unique<testing_server::MessagingServer>(options);
    server_->AddUser({"alice", tpx::PasswordKey(kSecret), "Alice A.", ""});
    server_->AddUser({"bob", tpx::PasswordKey(kBobSecret), "Bob B.", ""});
    port_ = server_->Start();
    ASSERT_NE(port_, 0);
    ASSERT_TRUE(e2e::InstallProvider(TPX_PROGRAM, (root() / "logs").string(), "TESTSRV", port_));
    tpx::mup::init();
    if (!tpx::startup("tester", nullptr)) {
      for (const auto& e : fs::recursive_directory_iterator(root() / "logs")) {
        std::ifstream in(e.path());
        std::cerr << "== " << e.path() << "\n" << in.rdbuf() << "\n";
      }
      FAIL() << tpx::last_error();
    }
    tpx::srv::init();
    // The applet module, found through the provider's setting (in the machine's key: a key of the
    // user would make the provider a per-user installation).
    win32::ScopedHKey key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vantorel AG\\Tpx\\ServiceProvider", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, key.receive(), nullptr),
              ERROR_SUCCESS);
    const char applet[] = "TpxCfg.cpl";
    RegSetValueExA(key.get(), "ConfigDll", 0, REG_SZ, reinterpret_cast<const BYTE*>(applet), sizeof applet);
    key.reset();
    driver_ = std::make_unique<ui::Driver>();
  }
  void TearDown() override {
    driver_.reset();
    if (tpx::state() != tpx::kNotStarted) tpx::cleanup();
    e2e::Run(TPX_PROGRAM, {"qstop"});
    if (server_) server_->Stop();
    if (other_) other_->Stop();
    ExpectNoPasswordInFiles();
    RootTest::TearDown();
  }

  // No file under the root (registry, traces, stores) holds a typed password, in narrow or
  // UTF-16 form.
  void ExpectNoPasswordInFiles() {
    std::vector<std::string> needles;
    for (const char* p : {kSecret, kWrong, kFresh, kBobSecret}) {
      needles.push_back(p);
      const std::u16string w = W(p);
      needles.emplace_back(reinterpret_cast<const char*>(w.data()), w.size() * 2);
    }
    std::size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(root(), fs::directory_options::skip_permission_denied)) {
      if (!e.is_regular_file()) continue;
      std::ifstream in(e.path(), std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      ++files;
      for (const std::string& n : needles)
        EXPECT_EQ(bytes.find(n), std::string::npos) << "a typed password is in " << e.path();
    }
    EXPECT_GT(files, 0u);
  }

  // Saves the window as a picture for a look, and checks that it is laid out from its template
  // with the dialog font: every visible control with a text shows ink inside its rectangle.
  void Picture(HWND window, const std::string& name) {
    const fs::path folder = fs::path(VELDRA_BINARY_DIR) / "tpxdialogs_pictures";
    fs::create_directories(folder);
    const std::string png = (folder / (name + ".png")).string();
    driver_->Pump();
    RECT frame{};
    GetWindowRect(window, &frame);
    std::string rects;
    std::vector<std::string> labels;
    // The controls of the window and of its pages (child dialogs), inside the window's frame.
    std::vector<HWND> controls;
    std::vector<HWND> pending{window};
    while (!pending.empty()) {
      HWND parent = pending.back();
      pending.pop_back();
      for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (!IsWindowVisible(c)) continue;
        if (ui::Driver::ClassName(c) == u"#32770") {
          pending.push_back(c);
        } else {
          controls.push_back(c);
        }
      }
    }
    // Each control painted as it is now, before the picture is taken.
    UpdateWindow(window);
    for (HWND c : controls) {
      InvalidateRect(c, nullptr, TRUE);
      UpdateWindow(c);
    }
    ASSERT_TRUE(driver_->SavePng(window, png)) << name;
    for (HWND c : controls) {
      const std::u16string cls = ui::Driver::ClassName(c);
      std::u16string text = ui::Driver::Text(c);
      if (cls == u"ComboBox") text = W(ComboText(c));
      if (text.empty() || cls == u"SysListView32" || cls == u"SysTabControl32") continue;
      RECT r{};
      GetWindowRect(c, &r);
      if (r.top >= frame.bottom) continue;  // below a collapsed window's edge
      EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(c, WM_GETFONT, 0, 0)), tpxdlg::DialogFont())
          << name << ": " << Narrow(text);
      rects += "(" + std::to_string(r.left - frame.left) + "," + std::to_string(r.top - frame.top) + "," +
               std::to_string(r.right - frame.left) + "," + std::to_string(r.bottom - frame.top) + "),";
      labels.push_back(Narrow(text));
    }
    const std::string out = testing_support::RunPython(
        "from PIL import Image\n"
        "im = Image.open('" + png + "').convert('RGB')\n"
        "w, h = im.size\n"
        "for (l, t, r, b) in [" + rects + "]:\n"
        "    ink = sum(1 for x in range(max(l, 0), min(r, w)) for y in range(max(t, 0), min(b, h))\n"
        "              if sum(im.getpixel((x, y))) < 450)\n"
        "    print(1 if ink > 0 else 0)\n");
    std::size_t i = 0;
    for (char c : out) {
      if (c != '0' && c != '1') continue;
      EXPECT_EQ(c, '1') << name << ": no text drawn in the control \"" << (i < labels.size() ? labels[i] : "?") << "\"";
      ++i;
    }
    EXPECT_EQ(i, labels.size()) << out;
  }

  // Presses a button of a sheet (its loop ends once the script returns).
  void EndSheet(HWND sheet, int button) {
    PropSheet_PressButton(sheet, button);
    driver_->Pump();
  }

  void TypeInto(HWND edit, const char* text) {
    SetFocus(edit);
    SendMessageW(edit, EM_SETSEL, 0, -1);
    driver_->Type(W(text));
  }

  // Made after the start-up: its test clock is for the dialogs, not for the start of the provider.
  std::unique_ptr<ui::Driver> driver_;
  std::unique_ptr<testing_server::MessagingServer> server_, other_;
  std::uint16_t port_ = 0;
};

// The first login finds no profile: the wizard sets one up (starting on the profile page, as the
// provider knows a server), the login dialog logs in with the typed password and the profile is
// stored as the default. The next login shows it selected; a wrong password gives the error box
// with the code and its text, and the focus goes back to the password.
TEST_F(Dialogs, FirstLoginRunsTheWizardThenTheLoginDialogShowsTheProfile) {
  driver_->ExpectMessageBox(IDOK, u"No user profile");
  bool startedOnProfiles = false, finishOffered = false;
  driver_->ExpectDialog(u"Tpx Configuration", [&](HWND sheet) {
    HWND page = PropSheet_GetCurrentPageHwnd(sheet);
    startedOnProfiles = GetDlgItem(page, IDC_TPX_TEST) != nullptr;
    driver_->Click(GetDlgItem(page, IDC_TPX_NEW));
    finishOffered = IsWindowEnabled(GetDlgItem(sheet, ID_WIZFINISH)) != FALSE;
    Picture(sheet, "wizard_profiles");
    EndSheet(sheet, PSBTN_FINISH);
  });
  driver_->ExpectDialog(IDD_TPX_PROFILE, [&](HWND d) {
    EXPECT_EQ(Narrow(ui::Driver::Text(d)), "Create new user profile");
    TypeInto(GetDlgItem(d, IDC_TPX_USER), "alice");
    Picture(d, "profile_new");
    driver_->Click(GetDlgItem(d, IDOK));
  });
  driver_->ExpectDialog(IDD_TPX_LOGIN, [&](HWND d) {
    HWND list = GetDlgItem(d, IDC_TPX_PROFILES);
    EXPECT_FALSE(IsWindowEnabled(list));  // the only profile
    EXPECT_EQ(ComboText(list), "alice on TESTSRV");
    TypeInto(GetDlgItem(d, IDC_TPX_PASSWORD), kSecret);
    Picture(d, "login_first");
    driver_->Click(GetDlgItem(d, IDOK));
  });
  tpx::LoginRecord record{};
  ASSERT_TRUE(tpx::login(false, nullptr, &record, true)) << tpx::last_error();
  EXPECT_TRUE(startedOnProfiles);
  EXPECT_TRUE(finishOffered);
  EXPECT_EQ(tpx::state(), tpx::kAttached);
  EXPECT_STREQ(record.profile, "alice on TESTSRV");
  EXPECT_STREQ(record.server, "TESTSRV");
  EXPECT_STREQ(record.user, "alice");
  EXPECT_EQ(tpx::profile(), "alice on TESTSRV");
  std::vector<tpx::LoginProfile> profiles;
  std::string defaultName;
  ASSERT_TRUE(tpx::getProfiles(profiles, defaultName));
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_EQ(defaultName, "alice on TESTSRV");
  EXPECT_EQ(profiles[0].key(), 0u);  // not remembered
  ASSERT_TRUE(tpx::logout());

  // A second profile, so that the selection is the login dialog's to make.
  ASSERT_TRUE(tpx::addProfile(tpx::LoginProfile("Other", "bob", "TESTSRV", 0, ""), false));
  std::u16string errorDetails;
  bool expanded = false, detailsToggle = false, passwordFocused = false;
  driver_->ExpectDialog(IDD_TPX_LOGIN, [&](HWND d) {
    HWND list = GetDlgItem(d, IDC_TPX_PROFILES);
    EXPECT_TRUE(IsWindowEnabled(list));
    EXPECT_EQ(ComboText(list), "alice on TESTSRV");  // the default
    EXPECT_EQ(GetFocus(), GetDlgItem(d, IDC_TPX_PASSWORD));
    EXPECT_EQ(Narrow(ui::Driver::Text(GetDlgItem(d, IDC_TPX_PROMPT))), "Please enter your  password to log on.");
    driver_->Click(GetDlgItem(d, IDOK));  // no password typed: the error box, and no login
    EXPECT_EQ(GetFocus(), GetDlgItem(d, IDC_TPX_PASSWORD));
    driver_->Type(W(kWrong));
    driver_->Click(GetDlgItem(d, IDOK));
    passwordFocused = GetFocus() == GetDlgItem(d, IDC_TPX_PASSWORD);
    Picture(d, "login_selected");
    driver_->Click(GetDlgItem(d, IDCANCEL));
  });
  driver_->ExpectDialog(IDD_TPX_ERRORBOX, [&](HWND box) {
    EXPECT_EQ(Narrow(ui::Driver::Text(GetDlgItem(box, IDC_TPX_SHORT_TEXT))),
              "You must enter a password in order to log on.");
    driver_->Click(GetDlgItem(box, IDOK));
  });
  driver_->ExpectDialog(IDD_TPX_ERRORBOX, [&](HWND box) {
    EXPECT_EQ(Narrow(ui::Driver::Text(GetDlgItem(box, IDC_TPX_SHORT_TEXT))),
              "An error occurred while attempting to log you on.");
    RECT collapsed{}, full{};
    GetWindowRect(box, &collapsed);
    RECT edit{};
    GetWindowRect(GetDlgItem(box, IDC_TPX_DETAILS_TEXT), &edit);
    EXPECT_EQ(collapsed.bottom, edit.top);  // the details are below the window's edge
    Picture(box, "error_collapsed");
    driver_->Click(GetDlgItem(box, IDC_TPX_DETAILS));
    GetWindowRect(box, &full);
    expanded = full.bottom > edit.bottom;
    detailsToggle = ui::Driver::Text(GetDlgItem(box, IDC_TPX_DETAILS)) == u"Details <<";
    errorDetails = ui::Driver::Text(GetDlgItem(box, IDC_TPX_DETAILS_TEXT));
    Picture(box, "error_expanded");
    driver_->Click(GetDlgItem(box, IDC_TPX_DETAILS));
    EXPECT_EQ(ui::Driver::Text(GetDlgItem(box, IDC_TPX_DETAILS)), u"Details >>");
    driver_->Click(GetDlgItem(box, IDOK));
  });
  EXPECT_FALSE(tpx::login(false, nullptr, &record, true));
  EXPECT_EQ(tpx::last_error(), tpx::kConfigCancelled);
  EXPECT_TRUE(expanded);
  EXPECT_TRUE(detailsToggle);
  EXPECT_TRUE(passwordFocused);
  const std::string details = Narrow(errorDetails);
  EXPECT_NE(details.find("The supplied user name and/or password are incorrect."), std::string::npos) << details;
  EXPECT_NE(details.find("The numerical error code is: 20012"), std::string::npos) << details;
  EXPECT_EQ(tpx::state(), tpx::kStarted);
}

// Without a visible server the wizard starts on the server page and offers no Next until a
// server shows; Next writes the server list and the hidden set, the profile page follows.
TEST_F(Dialogs, WizardStartsOnTheServerPageWhenNoServerShows) {
  ASSERT_TRUE(tpx::setHiddenServers({"TESTSRV"}));
  driver_->ExpectMessageBox(IDOK, u"No user profile");
  bool startedOnServers = false, nextOffered = true, nextAfterShowAll = false;
  driver_->ExpectDialog(u"Tpx Configuration", [&](HWND sheet) {
    HWND page = PropSheet_GetCurrentPageHwnd(sheet);
    startedOnServers = GetDlgItem(page, IDC_TPX_SHOW_ALL) != nullptr;
    nextOffered = IsWindowEnabled(GetDlgItem(sheet, ID_WIZNEXT)) != FALSE;
    driver_->Click(GetDlgItem(page, IDC_TPX_SHOW_ALL));
    nextAfterShowAll = IsWindowEnabled(GetDlgItem(sheet, ID_WIZNEXT)) != FALSE;
    PropSheet_PressButton(sheet, PSBTN_NEXT);
    driver_->Pump();
    driver_->Click(GetDlgItem(PropSheet_GetCurrentPageHwnd(sheet), IDC_TPX_NEW));
    EndSheet(sheet, PSBTN_FINISH);
  });
  driver_->ExpectDialog(IDD_TPX_PROFILE, [&](HWND d) {
    TypeInto(GetDlgItem(d, IDC_TPX_USER), "alice");
    driver_->Click(GetDlgItem(d, IDOK));
  });
  driver_->ExpectDialog(IDD_TPX_LOGIN, [&](HWND d) {
    TypeInto(GetDlgItem(d, IDC_TPX_PASSWORD), kSecret);
    driver_->Click(GetDlgItem(d, IDOK));
  });
  tpx::LoginRecord record{};
  ASSERT_TRUE(tpx::login(false, nullptr, &record, true)) << tpx::last_error();
  EXPECT_TRUE(startedOnServers);
  EXPECT_FALSE(nextOffered);
  EXPECT_TRUE(nextAfterShowAll);
  std::vector<tpx::LoginProfile> profiles;
  std::string defaultName;
  std::set<std::string> hidden;
  ASSERT_TRUE(tpx::getProfileSettings(profiles, defaultName, hidden));
  EXPECT_TRUE(hidden.empty());
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_EQ(profiles[0].server(), "TESTSRV");
}

// The error box by itself: a system error's text and code below the details; nothing to expand
// without details and code; nothing at all without a short text.
TEST_F(Dialogs, ErrorBoxDetailsFromTheSystemAndTheCode) {
  HMODULE applet = tpx::load_config_dll(tpx::find_config_dll());
  ASSERT_NE(applet, nullptr);
  HINSTANCE previous = AfxGetResourceHandle();
  AfxSetResourceHandle(applet);
  std::u16string details;
  driver_->ExpectDialog(IDD_TPX_ERRORBOX, [&](HWND box) {
    EXPECT_EQ(ui::Driver::Text(box), u"Error");
    details = ui::Driver::Text(GetDlgItem(box, IDC_TPX_DETAILS_TEXT));
    driver_->Click(GetDlgItem(box, IDOK));
  });
  ShowErrorBoxById(MAKEINTRESOURCEW(2102), MAKEINTRESOURCEW(2122), ERROR_ACCESS_DENIED);
  const std::string text = Narrow(details);
  EXPECT_EQ(text.rfind("No server was located at the specified address.\r\n\r\nThe system error description:\r\n", 0), 0u)
      << text;
  EXPECT_NE(text.find("denied"), std::string::npos) << text;
  const std::string tail = "\r\nThe numerical error code is: 5\r\n";
  ASSERT_GT(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

  bool detailsOff = false;
  driver_->ExpectDialog(IDD_TPX_ERRORBOX, [&](HWND box) {
    detailsOff = !IsWindowEnabled(GetDlgItem(box, IDC_TPX_DETAILS));
    driver_->Click(GetDlgItem(box, IDOK));
  });
  ShowErrorBox(u"Short only", u"", 0);
  EXPECT_TRUE(detailsOff);
  ShowErrorBox(u"", u"details", 5);  // no box: the driver fails the test on an unscripted one
  AfxSetResourceHandle(previous);
  FreeLibrary(applet);
}

// The password change: a repetition that differs is refused before anything is sent, a policy
// refusal of the server lists each reason on its own line, and a good change reaches the server.
TEST_F(Dialogs, PasswordChangeRefusalsAndSuccess) {
  int served = 0;
  driver_->ExpectDialog(IDD_TPX_PASSWORD, [&](HWND d) {
    EXPECT_EQ(Narrow(ui::Driver::Text(d)), "Change Password");
    TypeInto(GetDlgItem(d, IDC_TPX_OLD_PASSWORD), kSecret);
    TypeInto(GetDlgItem(d, IDC_TPX_NEW_PASSWORD), kFresh);
    TypeInto(GetDlgItem(d, IDC_TPX_REPETITION), kWrong);
    Picture(d, "password_change");
    driver_->Click(GetDlgItem(d, IDOK));
    EXPECT_EQ(GetFocus(), GetDlgItem(d, IDC_TPX_REPETITION));
    TypeInto(GetDlgItem(d, IDC_TPX_REPETITION), kFresh);
    driver_->Click(GetDlgItem(d, IDOK));
  });
  driver_->ExpectMessageBox(IDOK, u"The new password and the confirmation do not match.");
  driver_->ExpectMessageBox(IDOK, u"Your password was changed.");
  std::uint32_t key = 0;
  std::string text;
  ASSERT_TRUE(tpx::password_dialog("TESTSRV", "alice", "", &key, &text, nullptr)) << tpx::last_error();
  EXPECT_EQ(key, tpx::PasswordKey(kFresh));
  EXPECT_EQ(tpx::validate("TESTSRV", "alice", key, text.c_str(), false), 1);
  EXPECT_EQ(tpx::validate("TESTSRV", "alice", tpx::PasswordKey(kSecret), "", false), 2);

  // The server's policy refuses: too short (0x02) and without digits (0x10).
  server_->SetRequestHandler(SMI_PWD_CHANGE, [&](const testing_server::Exchange& ex) {
    ++served;
    testing_server::Message answer = testing_server::Message::AnswerTo(ex.request);
    const testing_server::Object* o = ex.request.Find(SMI_OBJTAG_PWD_CHANGE);
    std::string out = o ? o->data : std::string();
    out.resize(260, '\0');
    std::fill(out.begin() + 64, out.begin() + 128, '\0');
    out.replace(64, 2, "18");
    answer.header.status = 2;
    answer.objects.push_back(testing_server::Object::Data(SMI_OBJTAG_PWD_CHANGE, std::move(out)));
    ex.Send(std::move(answer));
  });
  driver_->ExpectDialog(IDD_TPX_PASSWORD, [&](HWND d) {
    TypeInto(GetDlgItem(d, IDC_TPX_OLD_PASSWORD), kFresh);
    TypeInto(GetDlgItem(d, IDC_TPX_NEW_PASSWORD), "abc");
    TypeInto(GetDlgItem(d, IDC_TPX_REPETITION), "abc");
    driver_->Click(GetDlgItem(d, IDOK));
    EXPECT_EQ(GetFocus(), GetDlgItem(d, IDC_TPX_NEW_PASSWORD));
    driver_->Click(GetDlgItem(d, IDCANCEL));
  });
  driver_->ExpectMessageBox(IDOK, u"The password is too short.\nPassword must contain digits.");
  EXPECT_FALSE(tpx::password_dialog("TESTSRV", "alice", "", &key, &text, nullptr));
  EXPECT_EQ(tpx::config_error(), tpx::kConfigCancelled);
  EXPECT_EQ(served, 1);
  ASSERT_EQ(driver_->MessageBoxes().size(), 3u);
  EXPECT_EQ(driver_->MessageBoxes()[2].text, u"The password is too short.\nPassword must contain digits.");
}

// The configuration sheet edits working copies: Cancel leaves the stored profiles, the default,
// the hidden servers and the server list as they were, byte for byte; OK writes them. The server
// dialog has the provider look the typed address up and shows what it answered.
// A profile of a domain user opens with "Use Windows Account" ticked and the domain shown in the
// disabled user field; ticking the box by hand empties the field.
TEST_F(Dialogs, ADomainUsersProfileShowsItsDomain) {
  ASSERT_TRUE(tpx::addProfile(tpx::LoginProfile("Domain", "CORP\\jdoe", "TESTSRV", 0, ""), true));
  std::string shown, afterRetick;
  bool ticked = false, userEnabled = true;
  driver_->ExpectDialog(u"Tpx Configuration", [&](HWND sheet) {
    HWND page = PropSheet_GetCurrentPageHwnd(sheet);
    HWND list = GetDlgItem(page, IDC_TPX_LIST);
    ListView_SetItemState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    driver_->Click(GetDlgItem(page, IDC_TPX_EDIT));
    EndSheet(sheet, PSBTN_CANCEL);
  });
  driver_->ExpectDialog(IDD_TPX_PROFILE, [&](HWND d) {
    HWND user = GetDlgItem(d, IDC_TPX_USER), windows = GetDlgItem(d, IDC_TPX_WINDOWS_ACCOUNT);
    shown = Narrow(ui::Driver::Text(user));
    ticked = SendMessageW(windows, BM_GETCHECK, 0, 0) == BST_CHECKED;
    userEnabled = IsWindowEnabled(user);
    driver_->Click(windows);  // off: the domain stays and can be edited
    driver_->Click(windows);  // on again: emptied
    afterRetick = Narrow(ui::Driver::Text(user));
    driver_->Click(GetDlgItem(d, IDCANCEL));
  });
  EXPECT_FALSE(tpx::configure(nullptr));
  EXPECT_EQ(shown, "CORP");
  EXPECT_TRUE(ticked);
  EXPECT_FALSE(userEnabled);
  EXPECT_EQ(afterRetick, "");
}

TEST_F(Dialogs, ConfigurationSheetCancelKeepsTheStoreAndOkWritesIt) {
  testing_server::Options options;
  options.session_start = false;
  options.system_name = "OTHER";
  other_ = std::make_unique<testing_server::MessagingServer>(options);
  const std::uint16_t otherPort = other_->Start();
  ASSERT_NE(otherPort, 0);
  ASSERT_TRUE(tpx::addProfile(tpx::LoginProfile("Mine", "alice", "TESTSRV", 0, ""), true));
  const char kUserKey[] = "Software\\Vantorel AG\\Tpx";
  const auto stored = [&] {
    std::vector<tpx::ServerRecord> servers;
    tpx::getServers(servers);
    std::string all;
    for (const tpx::ServerRecord& s : servers) all += s.name + "@" + s.first.Text() + "|" + s.second.Text() + ";";
    return RegistryBytes(HKEY_CURRENT_USER, kUserKey, "UserProfiles") + "\n" +
           RegistryBytes(HKEY_CURRENT_USER, kUserKey, "DefaultProfile") + "\n" +
           RegistryBytes(HKEY_CURRENT_USER, kUserKey, "HiddenServers") + "\n" + all;
  };
  const std::string before = stored();
  ASSERT_NE(before.find("Mine"), std::string::npos);

  std::string lookUpShort, lookUpDetails;
  // One session of edits in the sheet: a new remembered profile, the old one deleted, a new
  // server (looked up in vain, then added as typed), and the refused hiding of a server in use.
  // `finish` ends the sheet.
  const auto edits = [&](bool pictures, int finish) {
    driver_->ExpectDialog(u"Tpx Configuration", [&, pictures, finish](HWND sheet) {
      HWND page = PropSheet_GetCurrentPageHwnd(sheet);
      HWND list = GetDlgItem(page, IDC_TPX_LIST);
      driver_->Click(GetDlgItem(page, IDC_TPX_NEW));
      EXPECT_EQ(ListView_GetItemCount(list), 2);
      // Delete "Mine" (the first item): the remaining profile becomes the default.
      ListView_SetItemState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
      driver_->Click(GetDlgItem(page, IDC_TPX_DELETE));
      EXPECT_EQ(ListView_GetItemCount(list), 1);
      LVITEMW item{};
      item.mask = LVIF_IMAGE;
      item.iItem = 0;
      ListView_GetItem(list, &item);
      EXPECT_EQ(item.iImage, 1);
      if (pictures) Picture(sheet, "sheet_profiles");
      PropSheet_SetCurSel(sheet, nullptr, 1);
      driver_->Pump();
      HWND servers = PropSheet_GetCurrentPageHwnd(sheet);
      driver_->Click(GetDlgItem(servers, IDC_TPX_NEW));
      HWND serverList = GetDlgItem(servers, IDC_TPX_LIST);
      EXPECT_EQ(ListView_GetItemCount(serverList), 2);
      ListView_SetItemState(serverList, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
      driver_->Click(GetDlgItem(servers, IDC_TPX_HIDE));  // TESTSRV is in use: refused
      EXPECT_EQ(ListView_GetItemCount(serverList), 2);
      if (pictures) Picture(sheet, "sheet_servers");
      EndSheet(sheet, finish);
    });
    driver_->ExpectDialog(IDD_TPX_PROFILE, [&, pictures](HWND d) {
      TypeInto(GetDlgItem(d, IDC_TPX_USER), "bob");
      driver_->Click(GetDlgItem(d, IDC_TPX_REMEMBER));
      EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, IDC_TPX_PASSWORD)));
      TypeInto(GetDlgItem(d, IDC_TPX_PASSWORD), kBobSecret);
      TypeInto(GetDlgItem(d, IDC_TPX_CONFIRM), kBobSecret);
      if (pictures) Picture(d, "profile_remembered");
      driver_->Click(GetDlgItem(d, IDOK));
    });
    driver_->ExpectDialog(IDD_TPX_SERVER, [&, pictures](HWND d) {
      EXPECT_EQ(Narrow(ui::Driver::Text(d)), "New server");
      EXPECT_EQ(ComboText(GetDlgItem(d, IDC_TPX_PROTOCOL)), "TCP/IP Protocol");
      TypeInto(GetDlgItem(d, IDC_TPX_ADDRESS), ("127.0.0.1:" + std::to_string(otherPort)).c_str());
      driver_->Click(GetDlgItem(d, IDC_TPX_LOOKUP));
      EXPECT_EQ(GetFocus(), GetDlgItem(d, IDC_TPX_ADDRESS));
      TypeInto(GetDlgItem(d, IDC_TPX_SERVER_NAME), "OTHER");
      if (pictures) Picture(d, "server_new");
      driver_->Click(GetDlgItem(d, IDOK));  // not looked up: asked, and added
    });
    // The provider finds servers by browsing, which the test server does not answer: the look-up
    // reports its failure with the provider's code.
    driver_->ExpectDialog(IDD_TPX_ERRORBOX, [&](HWND box) {
      lookUpShort = Narrow(ui::Driver::Text(GetDlgItem(box, IDC_TPX_SHORT_TEXT)));
      lookUpDetails = Narrow(ui::Driver::Text(GetDlgItem(box, IDC_TPX_DETAILS_TEXT)));
      driver_->Click(GetDlgItem(box, IDOK));
    });
    driver_->ExpectMessageBox(IDYES, u"The server address has not been verified");
    driver_->ExpectMessageBox(IDOK, u"The server you want to hide is used in at least one user profile.");
  };

  edits(true, PSBTN_CANCEL);
  EXPECT_FALSE(tpx::configure(nullptr));
  EXPECT_EQ(tpx::last_error(), tpx::kConfigCancelled);
  EXPECT_EQ(lookUpShort, "The server could not be located.");
  EXPECT_EQ(lookUpDetails.rfind("No server was located at the specified address.", 0), 0u) << lookUpDetails;
  EXPECT_NE(lookUpDetails.find("The numerical error code is: 67"), std::string::npos) << lookUpDetails;
  EXPECT_EQ(stored(), before);

  edits(false, PSBTN_OK);
  ASSERT_TRUE(tpx::configure(nullptr)) << tpx::last_error();
  std::vector<tpx::LoginProfile> profiles;
  std::string defaultName;
  ASSERT_TRUE(tpx::getProfiles(profiles, defaultName));
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_EQ(profiles[0].name(), "bob on TESTSRV");
  EXPECT_EQ(profiles[0].key(), tpx::PasswordKey(kBobSecret));
  EXPECT_EQ(defaultName, "bob on TESTSRV");
  std::vector<tpx::ServerRecord> servers;
  ASSERT_TRUE(tpx::getServers(servers));
  EXPECT_TRUE(std::any_of(servers.begin(), servers.end(), [](const tpx::ServerRecord& s) { return s.name == "OTHER"; }));

  // The remembered profile logs in silently, without any dialog; in the login dialog it shows
  // the stored password as ten x, and Login without typing uses the stored key.
  tpx::LoginRecord record{};
  ASSERT_TRUE(tpx::login(true, "bob on TESTSRV", &record, false)) << tpx::last_error();
  EXPECT_STREQ(record.user, "bob");
  EXPECT_EQ(tpx::state(), tpx::kAttached);
  ASSERT_TRUE(tpx::logout());
  driver_->ExpectDialog(IDD_TPX_LOGIN, [&](HWND d) {
    EXPECT_EQ(ui::Driver::Text(GetDlgItem(d, IDC_TPX_PASSWORD)), u"xxxxxxxxxx");
    EXPECT_EQ(IsDlgButtonChecked(d, IDC_TPX_REMEMBER), static_cast<UINT>(BST_CHECKED));
    driver_->Click(GetDlgItem(d, IDOK));
  });
  ASSERT_TRUE(tpx::login(false, "bob on TESTSRV", &record, true)) << tpx::last_error();
  EXPECT_EQ(record.key, tpx::PasswordKey(kBobSecret));
  EXPECT_EQ(tpx::state(), tpx::kAttached);
}

// In a network of its own, where a server answers browse requests on their fixed port, the
// look-up finds the server at the typed address: its name and full address fill the dialog, and
// OK adds it as verified, without asking.
TEST_F(Dialogs, TheServerDialogFillsInWhatALookUpFinds) {
  if (!testing_support::InPrivateNetwork()) return;
  testing_server::BrowseService browse("OTHER", 4711);
  ASSERT_EQ(browse.Start(0x7F000001, 8944), 8944);
  ASSERT_TRUE(tpx::addProfile(tpx::LoginProfile("Mine", "alice", "TESTSRV", 0, ""), true));
  driver_->ExpectDialog(u"Tpx Configuration", [&](HWND sheet) {
    PropSheet_SetCurSel(sheet, nullptr, 1);
    driver_->Pump();
    driver_->Click(GetDlgItem(PropSheet_GetCurrentPageHwnd(sheet), IDC_TPX_NEW));
    EndSheet(sheet, PSBTN_OK);
  });
  driver_->ExpectDialog(IDD_TPX_SERVER, [&](HWND d) {
    TypeInto(GetDlgItem(d, IDC_TPX_ADDRESS), "127.0.0.1");
    driver_->Click(GetDlgItem(d, IDC_TPX_LOOKUP));
    EXPECT_EQ(Narrow(ui::Driver::Text(GetDlgItem(d, IDC_TPX_SERVER_NAME))), "OTHER");
    EXPECT_EQ(Narrow(ui::Driver::Text(GetDlgItem(d, IDC_TPX_ADDRESS))), "127.0.0.1:4711");
    EXPECT_EQ(GetFocus(), GetDlgItem(d, IDOK));
    driver_->Click(GetDlgItem(d, IDOK));
  });
  ASSERT_TRUE(tpx::configure(nullptr)) << tpx::last_error();
  EXPECT_GE(browse.Requests(), 1u);
  std::vector<tpx::ServerRecord> servers;
  ASSERT_TRUE(tpx::getServers(servers));
  const auto other = std::find_if(servers.begin(), servers.end(), [](const tpx::ServerRecord& r) { return r.name == "OTHER"; });
  ASSERT_NE(other, servers.end());
  EXPECT_EQ(other->first.Text(), "ZVK:TCPIP/127.0.0.1:4711");
}

// Renaming in the profile list: a name another profile has in other letter case is refused and
// the old name stays; a new name renames the profile and the default with it.
TEST_F(Dialogs, RenameRefusesAnotherProfilesNameInAnyCase) {
  ASSERT_TRUE(tpx::addProfile(tpx::LoginProfile("Alpha", "alice", "TESTSRV", 0, ""), false));
  ASSERT_TRUE(tpx::addProfile(tpx::LoginProfile("Beta", "bob", "TESTSRV", 0, ""), true));
  std::u16string afterRefusal, afterRename;
  driver_->ExpectDialog(u"Tpx Configuration", [&](HWND sheet) {
    HWND page = PropSheet_GetCurrentPageHwnd(sheet);
    HWND list = GetDlgItem(page, IDC_TPX_LIST);
    ListView_SetItemState(list, 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    driver_->Click(GetDlgItem(page, IDC_TPX_RENAME));
    driver_->Type(u"ALPHA\n");
    afterRefusal = ListViewText(list, 1);
    driver_->Click(GetDlgItem(page, IDC_TPX_RENAME));
    driver_->Type(u"Gamma\n");
    afterRename = ListViewText(list, 1);
    EndSheet(sheet, PSBTN_OK);
  });
  driver_->ExpectMessageBox(IDOK, u"The profile name you have entered already exists.");
  ASSERT_TRUE(tpx::configure(nullptr)) << tpx::last_error();
  EXPECT_EQ(afterRefusal, u"Beta");
  EXPECT_EQ(afterRename, u"Gamma");
  std::vector<tpx::LoginProfile> profiles;
  std::string defaultName;
  ASSERT_TRUE(tpx::getProfiles(profiles, defaultName));
  ASSERT_EQ(profiles.size(), 2u);
  EXPECT_EQ(profiles[0].name(), "Alpha");
  EXPECT_EQ(profiles[1].name(), "Gamma");
  EXPECT_EQ(defaultName, "Gamma");
  // The profile page told the compatibility assistant about the applet, under both names.
  const char* windir = std::getenv("windir");
  const std::string base = windir ? windir : "";
  const char kPersisted[] =
      "Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Compatibility Assistant\\Persisted";
  const std::string sixteen = std::to_string(REG_DWORD) + ":" + std::string("\x10\0\0\0", 4);
  EXPECT_EQ(RegistryBytes(HKEY_CURRENT_USER, kPersisted, (base + "\\system32\\TpxCfg.cpl").c_str()), sixteen);
  EXPECT_EQ(RegistryBytes(HKEY_CURRENT_USER, kPersisted, (base + "\\SysWOW64\\TpxCfg.cpl").c_str()), sixteen);
}

// The applet through the control panel: the shell is asked to run it with rundll32; without a
// registered applet nothing opens (20004).
TEST_F(Dialogs, SpawnCplOpensTheAppletThroughTheShell) {
  for (const char16_t* name : {u"C:\\Windows\\System32\\rundll32", u"C:\\Windows\\System32\\rundll32.exe"}) {
    std::string native;
    ASSERT_TRUE(win32::MapPath(name, native));
    fs::create_directories(fs::path(native).parent_path());
    std::ofstream(native) << "#!/bin/sh\n";
    fs::permissions(native, fs::perms::owner_all);
  }
  std::vector<win32::ShellCommand> started;
  win32::SetShellStartHook([&](const win32::ShellCommand& command, HANDLE* process) -> DWORD {
    started.push_back(command);
    if (process) *process = nullptr;
    return 0;
  });
  EXPECT_TRUE(tpx::spawn_cpl());
  // The applet module exports its dialogs for programs without the library's own.
  HMODULE applet = LoadLibraryA("TpxCfg.cpl");
  ASSERT_NE(applet, nullptr);
  EXPECT_NE(GetProcAddress(applet, "ConfigDlg"), nullptr);
  EXPECT_NE(GetProcAddress(applet, "LoginDlg"), nullptr);
  FreeLibrary(applet);
  win32::SetShellStartHook(nullptr);
  const std::vector<win32::ShellExecuteRecord> calls = win32::ShellExecuteRecords();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().request.file, u"rundll32");
  EXPECT_EQ(calls.back().request.parameters, u"shell32.dll,Control_RunDLL TpxCfg.cpl");

  win32::ScopedHKey key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vantorel AG\\Tpx\\ServiceProvider", 0, KEY_ALL_ACCESS, key.receive()),
            ERROR_SUCCESS);
  RegDeleteValueA(key.get(), "ConfigDll");
  key.reset();
  EXPECT_FALSE(tpx::spawn_cpl());
  EXPECT_EQ(tpx::config_error(), tpx::kConfigNotInstalled);
  EXPECT_FALSE(tpx::configure(nullptr));
  EXPECT_EQ(tpx::last_error(), tpx::kConfigNotInstalled);
}

// The applet's exports in a program whose library is started: ConfigDlg opens the sheet once
// (on that start, which it leaves started) and returns the sheet's result; the control panel's
// double-click does the same; LoginDlg passes its mode, profile and login record through.
TEST_F(Dialogs, AppletExportsUseTheStartedLibrary) {
  static_assert(sizeof(tpx::LoginRecord) == 284);
  HMODULE applet = LoadLibraryA("TpxCfg.cpl");
  ASSERT_NE(applet, nullptr);
  using ConfigFn = BOOL (*)();
  using LoginFn = unsigned char (*)(int, const char*, tpx::LoginRecord*);
  const auto config = reinterpret_cast<ConfigFn>(GetProcAddress(applet, "ConfigDlg"));
  const auto login = reinterpret_cast<LoginFn>(GetProcAddress(applet, "LoginDlg"));
  ASSERT_TRUE(config && login);
  EXPECT_NE(GetProcAddress(applet, "APL_PrivTransactionReceive"), nullptr);
  EXPECT_EQ(GetProcAddress(applet, "APL_PrivTransactionReceive"),
            GetProcAddress(applet, "APL_PrivTransactionReceiveReply"));
  for (const int button : {PSBTN_CANCEL, PSBTN_OK}) {
    int opened = 0;
    driver_->ExpectDialog(u"Tpx Configuration", [&, button](HWND sheet) {
      ++opened;
      EndSheet(sheet, button);
    });
    EXPECT_EQ(config(), button == PSBTN_OK ? TRUE : FALSE);
    EXPECT_EQ(opened, 1);
    EXPECT_NE(tpx::state(), tpx::kNotStarted);
  }
  driver_->ExpectDialog(u"Tpx Configuration", [&](HWND sheet) { EndSheet(sheet, PSBTN_OK); });
  std::vector<LONG> results;
  EXPECT_EQ(tpxdlg::RunControlPanelApplet("TpxCfg.cpl", nullptr, &results), 0);
  EXPECT_EQ(results, (std::vector<LONG>{1, 1, 0, 0, 0, 0}));

  // No profile and no dialog wanted by the user: the wizard's question is declined.
  driver_->ExpectMessageBox(IDCANCEL, u"No user profile");
  tpx::LoginRecord record{};
  std::memset(&record, 0x5A, sizeof record);
  EXPECT_EQ(login(1, "Nobody", &record), 0);
  EXPECT_EQ(tpx::last_error(), tpx::kConfigCancelled);
  FreeLibrary(applet);
}

}  // namespace

#endif
