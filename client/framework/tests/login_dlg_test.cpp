// The login dialog and the error box driven as a user would through the UI test driver, with the
// real client library and provider program against the test messaging server: the profile cases
// of the login flow and the login record they fill, the refusals the server gives and the error
// box for each code, and after every case no typed password in any file under the test's root.
#ifdef TPX_PROGRAM

#include "client_framework/login_dlg.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "../res/framework_res.h"
#include "client_framework/login_state.h"
#include "e2e/provider_session.h"
#include "foundation/zyq_client.h"
#include "testing/python_tool.h"
#include "tpxclient/login_profiles.h"
#include "tpxclient/tpx_connection.h"
#include "ui_driver/driver.h"
#include "win32/registry.h"
#include "win32/sysmetrics.h"
#include "win32/tooltip.h"
#include "win32/utf.h"
#include "win32/scoped_hkey.h"

namespace {

namespace fs = std::filesystem;

// ExpectNoPasswordInFiles searches the files for these exact strings, so each should be unlikely
// to occur by chance. A password added here has to be added to both lists in that method, or its
// leaks go unnoticed.
const char kAlicePassword[] = "Al1ce-Kestrel";
const char kWrongPassword[] = "Wr0ng-Guess7";
const char kDomainPassword[] = "D0main-Heron5";
const char kBobPassword[] = "B0b-Plover22";

std::u16string W(const std::string& s) { return win32::Utf8ToUtf16(s); }
std::string N(const std::u16string& s) { return win32::Utf16ToUtf8(s); }

std::string ComboText(HWND combo) {
  // CB_GETCURSEL gives CB_ERR, which is -1, when nothing is selected, and the result is then an
  // empty string. CB_GETLBTEXT is not told the size of the buffer, so a profile name has to fit
  // into 256 units with its terminator.
  const auto i = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  if (i < 0) return {};
  char16_t text[256] = {};
  SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
  return N(text);
}

bool Checked(HWND button) { return SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED; }

void SetProfileEditing(bool allowed) {
  win32::ScopedHKey key;
  // A failed ASSERT leaves this helper only; the calling test is marked as failed but carries on.
  // The value has to be written before the dialog opens for a case to see it.
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Vantorel AG\\Tpx", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            key.receive(), nullptr),
            ERROR_SUCCESS);
  const DWORD value = allowed ? 1 : 0;
  RegSetValueExA(key.get(), "ProfileEditing", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// Runs the login dialog against a real server with a fixed set of users. A test stores profiles,
// scripts the dialogs it expects through driver_, and then calls DoLoginDialog, which runs those
// scripts while it is open. Afterwards the login state, the profile store and the files under the
// root are checked. Library, trace and identity settings are global, so TearDown has to put them
// back.
class LoginDialog : public e2e::ProviderSessionTest {
 protected:
  testing_server::Options ServerOptions() override {
    testing_server::Options options;
    options.refusal_result = "2";  // a wrong password: 20012
    return options;
  }

  void SetUp() override {
    ProviderSessionTest::SetUp();
    server_->AddUser({"alice", tpx::PasswordKey(kAlicePassword), "Alice A.", ""});
    server_->AddUser({"CORP\\jdoe", tpx::PasswordKey(kDomainPassword), "", ""});
    server_->AddUser({"CORP\\SSO", 0, "", ""});
    // 65 is 0x41, which includes bit 0x40: this user logs on successfully but is asked to change
    // the password.
    server_->AddUser({"bob", tpx::PasswordKey(kBobPassword), "", "", "65"});
    // These users really have kWrongPassword as their password, so they are refused for their
    // result bits and not for a mismatch. Bits 8, 16, 32 and 128 lead to the codes 20016, 20017,
    // 20018 and 20019. Typing the same password for alice is a mismatch and gives 20012.
    for (const char* bits : {"8", "16", "32", "128"})
      server_->AddUser({std::string("refused") + bits, tpx::PasswordKey(kWrongPassword), "", bits});
    trace_ = root() / "client.trace";
    // The old file name and mask are kept for TearDown. The trace is opened before the library
    // starts, so what the login writes to it is covered by the password search.
    old_trace_ = CZyqClient::SetLogFileName(trace_.string());
    old_mask_ = CZyqClient::GetLevelMask();
    CZyqClient::SetLevelMask(0x1FF);
    ASSERT_TRUE(CZyqClient::OpenLogFile(true, true));
    StartLibrary("Zovaclient");
    tpx::LoginIdentity identity;
    // Stands in for the Windows account that single sign-on uses. The names are in lower case
    // here, while the server user and the expected login record have them as CORP\SSO.
    identity.domain_user = [](std::string& domain, std::string& user, std::string& computer) {
      domain = "corp";
      user = "sso";
      computer = "PC1";
      return true;
    };
    tpx::SetLoginIdentity(identity);
    driver_ = std::make_unique<ui::Driver>();
  }

  void TearDown() override {
    // The driver goes before the logout and the global settings after it. The trace file is closed
    // before its name and mask are restored.
    driver_.reset();
    client::ClientLogout();
    tpx::SetLoginIdentity({});
    CZyqClient::OpenLogFile(false, false);
    CZyqClient::SetLevelMask(old_mask_);
    CZyqClient::SetLogFileName(old_trace_);
    ProviderSessionTest::TearDown();
  }

  void SetProfiles(const std::vector<tpx::LoginProfile>& profiles, const std::string& last) {
    ASSERT_TRUE(tpx::setProfileSettings(profiles, last, {}));
  }

  // Reads the profile back from the store, so it shows what the dialog saved and not what the test
  // passed in. An unknown name gives a default-constructed profile and no failure.
  tpx::LoginProfile StoredProfile(const std::string& name) {
    std::vector<tpx::LoginProfile> profiles;
    std::string last;
    tpx::getProfiles(profiles, last);
    for (const auto& p : profiles)
      if (p.name() == name) return p;
    return {};
  }

  // No file under the root (registry, traces of this program and of the provider, profile
  // store) holds a typed password, narrow or in UTF-16.
  void ExpectNoPasswordInFiles(const std::string& when) {
    // The trace is closed for the search and opened again at the end, so that the following case
    // is traced too.
    CZyqClient::OpenLogFile(false, false);
    for (const char* p : {kAlicePassword, kWrongPassword, kDomainPassword, kBobPassword}) {
      // grep searches recursively for the fixed string, treats binary files as text and lists the
      // file names. Its exit code is 0 for a find, 1 for none and 2 for an error. The script turns
      // 2 into 1 when the errors are just vanished files and nothing was found; any other error
      // stays 2 and fails the check.
      const std::string found = testing_support::RunPython(
          "import subprocess\n"
          "r = subprocess.run(['grep', '-rlaF', '--', '" + std::string(p) + "', '" + root().string() + "'],\n"
          "                   capture_output=True, text=True)\n"
          "# A file that a running program removes while grep walks is an error (2), not a find.\n"
          "other = [l for l in r.stderr.splitlines() if not l.endswith('No such file or directory')]\n"
          "rc = 1 if r.returncode == 2 and not r.stdout.strip() and not other else r.returncode\n"
          "print(rc, r.stdout.strip(), *other)\n");
      // A search without a find prints "1 " and nothing more of interest. A find prints "0 " and
      // the file names, which then appear in the failure message.
      EXPECT_EQ(found.substr(0, 2), "1 ") << when << ": grep -r finds a typed password: " << found;
    }
    // The UTF-16 form, which grep does not look for.
    std::size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(root(), fs::directory_options::skip_permission_denied)) {
      if (!e.is_regular_file()) continue;
      std::ifstream in(e.path(), std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      ++files;
      for (const char* p : {kAlicePassword, kWrongPassword, kDomainPassword, kBobPassword}) {
        // The password is compared as the raw bytes of its UTF-16 units, two per unit, which is
        // how a wide string would lie in a file.
        const std::u16string w = W(p);
        EXPECT_EQ(bytes.find(std::string(reinterpret_cast<const char*>(w.data()), w.size() * 2)), std::string::npos)
            << when << ": a typed password is in " << e.path();
      }
    }
    // Guards against a search that passes because it looked at nothing: the root must have held at
    // least four regular files.
    EXPECT_GT(files, 3u);
    ASSERT_TRUE(CZyqClient::OpenLogFile(true, true));
  }

  void TypePassword(HWND dialog, const char* password) {
    HWND edit = GetDlgItem(dialog, IDC_LOGIN_PASSWORD);
    driver().Click(edit);
    // Selecting everything first makes the typed text replace what the edit holds, be it the
    // placeholder of a remembered password or an earlier attempt.
    driver().Keys("ctrl+a");
    driver().Type(W(password));
  }

  // Saves the picture and reports the share of dark (text) pixels inside each control's
  // rectangle, read back by PIL: every control with a text shows it.
  void ExpectTextsDrawn(HWND window, const std::string& name) {
    const std::string png = VELDRA_BINARY_DIR "/client_framework_" + name + ".png";
    // Outstanding messages are handled first so that pending painting is in the picture.
    driver().Pump();
    ASSERT_TRUE(driver().SavePng(window, png));
    RECT frame{};
    GetWindowRect(window, &frame);
    std::string rects;
    std::vector<std::string> labels;
    for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      std::u16string text = ui::Driver::Text(c);
      // A combo box shows its selected item, so that text is taken as its label in place of the
      // window text.
      if (ui::Driver::ClassName(c) == u"ComboBox") text = W(ComboText(c));
      if (!IsWindowVisible(c) || text.empty() || GetDlgCtrlID(c) == IDC_LOGIN_PASSWORD) continue;
      RECT r{};
      GetWindowRect(c, &r);
      if (r.top >= frame.bottom) continue;  // below a collapsed box's edge
      // Screen coordinates become coordinates in the picture by subtracting the window's corner.
      // Each tuple ends with a comma, which Python accepts at the end of a list, so the last one
      // needs no special case.
      rects += "(" + std::to_string(r.left - frame.left) + "," + std::to_string(r.top - frame.top) + "," +
               std::to_string(r.right - frame.left) + "," + std::to_string(r.bottom - frame.top) + "),";
      labels.push_back(N(text));
    }
    // A pixel counts as dark when its three channels add up to less than 300 of 765. Rectangles
    // are clipped to the picture, and one dark pixel is enough for a 1; the script prints one
    // digit for each rectangle, in the order of labels.
    const std::string out = testing_support::RunPython(
        "from PIL import Image\n"
        "im = Image.open('" + png + "').convert('RGB')\n"
        "w, h = im.size\n"
        "for (l, t, r, b) in [" + rects + "]:\n"
        "    ink = sum(1 for x in range(max(l, 0), min(r, w)) for y in range(max(t, 0), min(b, h))\n"
        "              if sum(im.getpixel((x, y))) < 300)\n"
        "    print(1 if ink > 0 else 0)\n");
    std::size_t i = 0;
    for (char c : out) {
      if (c != '0' && c != '1') continue;
      EXPECT_EQ(c, '1') << name << ": no text drawn in \"" << (i < labels.size() ? labels[i] : "?") << "\"";
      ++i;
    }
    // Too few digits mean that the script broke off, which the loop alone would not notice.
    EXPECT_EQ(i, labels.size()) << out;
  }

  ui::Driver& driver() { return *driver_; }

  fs::path trace_;
  std::string old_trace_;
  unsigned old_mask_ = 0;
  std::unique_ptr<ui::Driver> driver_;
};

// The login record a logged-on case leaves.
struct Record {
  std::string user;
  // Empty when nothing was typed: with a stored password, even one being forgotten by this login,
  // and with single sign-on.
  std::string password;
  bool remembered;
  // False in the cases where the user is a domain account, typed or taken from single sign-on.
  bool canChange;
};

// What a case expects of the dialog when it opens.
struct Opening {
  std::string selected;
  bool listEnabled;
  bool passwordEnabled;
  bool rememberEnabled;
  bool rememberChecked;
  // For a remembered password this is a fixed run of ten x, which tells nothing about the password
  // or its length.
  std::u16string passwordText;
  int focus;  // control id, 0: not checked
};

TEST_F(LoginDialog, ProfileCasesAndTheRecordTheyFill) {
  const tpx::LoginProfile work("Work", "alice", "TESTSRV", 0, "");
  tpx::LoginProfile remembered("Saved", "alice", "TESTSRV", 0, "");
  remembered.SetPassword(kAlicePassword);
  const tpx::LoginProfile domain("Domain", "CORP\\jdoe", "TESTSRV", 0, "");
  const tpx::LoginProfile windows("Windows", "", "TESTSRV", 0, "");
  const tpx::LoginProfile bob("Bob", "bob", "TESTSRV", 0, "");
  const std::string flavor = tpx::product_flavor();

  struct Case {
    const char* what;
    std::vector<tpx::LoginProfile> profiles;
    std::string last;
    bool editing;
    Opening opening;
    std::function<void(HWND)> act;  // ends the dialog
    std::optional<Record> record;  // logged on with this login record; nullopt: not logged on
    std::function<void()> after;  // further checks
  };
  const Case cases[] = {
      {"one profile: the list is disabled, a wrong password is refused, the right one logs on",
       {work},
       "",
       true,
       {"Work", false, true, true, false, u"", 0},
       [&](HWND d) {
         // The prompt depends on whether a last-used profile is known. Without one it asks the
         // user to select a profile as well; the next case has one and is asked for the password
         // alone.
         EXPECT_EQ(N(ui::Driver::Text(GetDlgItem(d, IDC_LOGIN_PROMPT))),
                   "Please select a " + flavor + " profile and enter your password to log on.");
         // Resting the mouse on the password edit shows its tip, as wide as the screen allows.
         HWND edit = GetDlgItem(d, IDC_LOGIN_PASSWORD);
         driver().Hover(edit, GetDoubleClickTime() + 100);  // past the initial delay
         HWND tip = driver().TopLevelByClass(u"tooltips_class32");
         ASSERT_TRUE(tip);
         EXPECT_TRUE(IsWindowVisible(tip));
         char16_t text[128] = {};
         TOOLINFOW tool{};
         tool.cbSize = sizeof tool;
         // The tool is identified by its window and id together, and here both are the edit
         // itself. The 128 passed with the message is the size of the buffer that receives the
         // tip's text.
         tool.hwnd = edit;
         tool.uId = reinterpret_cast<UINT_PTR>(edit);
         tool.lpszText = reinterpret_cast<LPWSTR>(text);
         SendMessageW(tip, TTM_GETTEXTW, 128, reinterpret_cast<LPARAM>(&tool));
         EXPECT_EQ(std::u16string(text), u"Enter the password for this profile.");
         EXPECT_EQ(SendMessageW(tip, TTM_GETMAXTIPWIDTH, 0, 0),
                   GetSystemMetrics(SM_CXSCREEN) - GetSystemMetrics(SM_CXFRAME));
         TypePassword(d, kWrongPassword);
         // The script for the error box has to be in place before the click on Login, because the
         // box opens during that click and the click returns after the box is closed.
         driver().ExpectDialog(IDD_ERRORBOX, [&](HWND box) {
           EXPECT_EQ(N(ui::Driver::Text(GetDlgItem(box, IDC_ERROR_SIMPLE_TEXT))),
                     "An error occurred while attempting to log you on.");
           const std::string details = N(ui::Driver::Text(GetDlgItem(box, IDC_ERROR_DETAILS_TEXT)));
           EXPECT_EQ(details.rfind("The supplied user name and/or password are incorrect.", 0), 0u) << details;
           EXPECT_NE(details.find("The numerical error code is: 20012\r\n"), std::string::npos) << details;
           ExpectTextsDrawn(box, "login_error_box");
           driver().Click(GetDlgItem(box, IDOK));
         });
         driver().Click(GetDlgItem(d, IDOK));
         EXPECT_TRUE(IsWindow(d)) << "stays open for another attempt";
         EXPECT_EQ(GetFocus(), GetDlgItem(d, IDC_LOGIN_PASSWORD));
         EXPECT_EQ(client::LoginState(), 0);
         TypePassword(d, kAlicePassword);
         ExpectTextsDrawn(d, "login_dialog");
         driver().Click(GetDlgItem(d, IDOK));
       },
       Record{"alice", kAlicePassword, false, true},
       nullptr},
      {"the last-used profile is preselected; Cancel logs nobody on",
       {work, bob},
       "Bob",
       true,
       {"Bob", true, true, true, false, u"", IDC_LOGIN_PASSWORD},
       [&](HWND d) {
         EXPECT_EQ(N(ui::Driver::Text(GetDlgItem(d, IDC_LOGIN_PROMPT))),
                   "Please enter your " + flavor + " password to log on.");
         EXPECT_EQ(N(ui::Driver::Text(d)), flavor + " Login");
         driver().Click(GetDlgItem(d, IDCANCEL));
       },
       std::nullopt,
       nullptr},
      {"a remembered password shows the placeholder; unticking remember forgets it",
       {bob, remembered},
       "Saved",
       true,
       {"Saved", true, true, true, true, u"xxxxxxxxxx", IDC_LOGIN_PASSWORD},
       [&](HWND d) {
         // Another profile and back: each brings its own settings.
         HWND list = GetDlgItem(d, IDC_LOGIN_PROFILES);
         SendMessageW(list, CB_SETCURSEL, 0, 0);
         // CB_SETCURSEL does not notify the parent, so the test sends the CBN_SELCHANGE that a
         // user's choice would cause. Index 0 is Bob without a stored password, index 1 is Saved
         // with one.
         SendMessageW(d, WM_COMMAND, MAKEWPARAM(IDC_LOGIN_PROFILES, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
         EXPECT_EQ(ui::Driver::Text(GetDlgItem(d, IDC_LOGIN_PASSWORD)), u"");
         EXPECT_FALSE(Checked(GetDlgItem(d, IDC_LOGIN_REMEMBER)));
         SendMessageW(list, CB_SETCURSEL, 1, 0);
         SendMessageW(d, WM_COMMAND, MAKEWPARAM(IDC_LOGIN_PROFILES, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
         EXPECT_EQ(ui::Driver::Text(GetDlgItem(d, IDC_LOGIN_PASSWORD)), u"xxxxxxxxxx");
         // The login still succeeds with the stored key although nothing is typed. Forgetting
         // affects what is saved afterwards, which the check after this case reads from the store.
         driver().Click(GetDlgItem(d, IDC_LOGIN_REMEMBER));
         driver().Click(GetDlgItem(d, IDOK));
       },
       Record{"alice", "", false, true},
       [&] {
         EXPECT_EQ(StoredProfile("Saved").key(), 0u) << "saved again without its password";
         EXPECT_TRUE(StoredProfile("Saved").text().empty());
       }},
      {"an empty user name: no password and no remember, the focus on Login; single sign-on",
       {work, windows},
       "Windows",
       true,
       {"Windows", true, false, false, false, u"", IDOK},
       [&](HWND d) { driver().Click(GetDlgItem(d, IDOK)); },
       Record{"CORP\\SSO", "", false, false},
       nullptr},
      {"a domain user: no remember; the typed password logs on",
       {domain, work},
       "Domain",
       true,
       {"Domain", true, true, false, false, u"", IDC_LOGIN_PASSWORD},
       [&](HWND d) {
         TypePassword(d, kDomainPassword);
         driver().Click(GetDlgItem(d, IDOK));
       },
       Record{"CORP\\jdoe", kDomainPassword, false, false},
       nullptr},
      {"without profile editing neither password nor remember can be used",
       {bob, remembered},
       "Saved",
       false,
       {"Saved", true, false, false, true, u"xxxxxxxxxx", 0},
       [&](HWND d) { driver().Click(GetDlgItem(d, IDOK)); },
       Record{"alice", "", true, true},
       [&] { EXPECT_EQ(StoredProfile("Saved").key(), remembered.key()) << "kept"; }},
      {"an empty password with a user name is refused before the server",
       {work, bob},
       "Work",
       true,
       {"Work", true, true, true, false, u"", IDC_LOGIN_PASSWORD},
       [&](HWND d) {
         // Messages that arrived earlier, in previous cases, have lower sequence numbers than this
         // mark. If none reaches it, the refusal was decided on the client side.
         const std::uint64_t mark = server_->NextSequence();
         bool detailsOff = false;
         driver().ExpectDialog(IDD_ERRORBOX, [&](HWND box) {
           EXPECT_EQ(N(ui::Driver::Text(GetDlgItem(box, IDC_ERROR_SIMPLE_TEXT))),
                     "You must enter a password in order to log on.");
           detailsOff = !IsWindowEnabled(GetDlgItem(box, IDC_ERROR_DETAILS));
           driver().Click(GetDlgItem(box, IDOK));
         });
         driver().Click(GetDlgItem(d, IDOK));
         EXPECT_TRUE(detailsOff);
         EXPECT_EQ(GetFocus(), GetDlgItem(d, IDC_LOGIN_PASSWORD));
         for (const auto& r : server_->ReceivedMessages())
           EXPECT_LT(r.sequence, mark) << "nothing goes to the server";
         driver().Click(GetDlgItem(d, IDCANCEL));
       },
       std::nullopt,
       nullptr},
      {"result bit 0x40 asks for a new password after the login",
       {work, bob},
       "Bob",
       true,
       {"Bob", true, true, true, false, u"", IDC_LOGIN_PASSWORD},
       [&](HWND d) {
         TypePassword(d, kBobPassword);
         // Remember starts unticked for this profile, so the click turns it on.
         driver().Click(GetDlgItem(d, IDC_LOGIN_REMEMBER));  // the new password is stored
         driver().ExpectMessageBox(IDOK, u"For security reasons you should change your password immediately.");
         driver().Click(GetDlgItem(d, IDOK));
       },
       Record{"bob", kBobPassword, true, true},
       [&] {
         ASSERT_FALSE(driver().MessageBoxes().empty());
         EXPECT_EQ(driver().MessageBoxes().back().text,
                   u"For security reasons you should change your password immediately.");
         // The store is compared by the key derived from the password, not by the typed text,
         // which must not be in any file.
         EXPECT_EQ(StoredProfile("Bob").key(), tpx::PasswordKey(kBobPassword)) << "remembered in the profile store";
       }},
  };

  // Profiles and the editing setting are stored before the dialog opens, because the opening state
  // depends on them. The script then checks that state before act changes it. The after checks run
  // while the login still stands; the logout follows, so that the next case starts logged off, and
  // the password search comes last.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetProfiles(c.profiles, c.last);
    SetProfileEditing(c.editing);
    driver().ExpectDialog(IDD_LOGIN, [&](HWND d) {
      const Opening& o = c.opening;
      HWND list = GetDlgItem(d, IDC_LOGIN_PROFILES);
      EXPECT_EQ(ComboText(list), o.selected);
      EXPECT_EQ(SendMessageW(list, CB_GETCOUNT, 0, 0), static_cast<LRESULT>(c.profiles.size()));
      EXPECT_EQ(IsWindowEnabled(list) != FALSE, o.listEnabled);
      EXPECT_EQ(IsWindowEnabled(GetDlgItem(d, IDC_LOGIN_PASSWORD)) != FALSE, o.passwordEnabled);
      EXPECT_EQ(IsWindowEnabled(GetDlgItem(d, IDC_LOGIN_REMEMBER)) != FALSE, o.rememberEnabled);
      EXPECT_EQ(Checked(GetDlgItem(d, IDC_LOGIN_REMEMBER)), o.rememberChecked);
      EXPECT_EQ(ui::Driver::Text(GetDlgItem(d, IDC_LOGIN_PASSWORD)), o.passwordText);
      if (o.focus) {
        EXPECT_EQ(GetFocus(), GetDlgItem(d, o.focus));
      }
      EXPECT_EQ(SendMessageW(GetDlgItem(d, IDC_LOGIN_PASSWORD), EM_GETLIMITTEXT, 0, 0), 127);
      // The dialog and its controls in the system's message font.
      NONCLIENTMETRICSW metrics{};
      metrics.cbSize = sizeof metrics;
      ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
      // The dialog, the list, the prompt and the Login button are compared by height and face
      // name, so a control left with another font of either kind is found.
      for (HWND w : {d, list, GetDlgItem(d, IDC_LOGIN_PROMPT), GetDlgItem(d, IDOK)}) {
        LOGFONTW font{};
        GetObjectW(reinterpret_cast<HFONT>(SendMessageW(w, WM_GETFONT, 0, 0)), sizeof font, &font);
        EXPECT_EQ(font.lfHeight, metrics.lfMessageFont.lfHeight);
        EXPECT_EQ(std::u16string(font.lfFaceName), std::u16string(metrics.lfMessageFont.lfFaceName));
      }
      c.act(d);
    });
    EXPECT_EQ(client::DoLoginDialog(), c.record.has_value());
    EXPECT_EQ(client::LoginState(), c.record ? 1 : 0);
    if (c.record) {
      const client::LoginRecord& r = client::GetLoginRecord();
      EXPECT_EQ(client::GetLoginProfile(), c.opening.selected);
      EXPECT_EQ(client::GetLoginServer(), "TESTSRV");
      EXPECT_EQ(client::GetLoginUser(), c.record->user);
      EXPECT_STREQ(r.password, c.record->password.c_str());
      EXPECT_EQ(client::GetPasswordRemembered(), c.record->remembered);
      EXPECT_EQ(client::CanChangePassword(), c.record->canChange);
      EXPECT_EQ(tpx::state(), tpx::kAttached);
    }
    if (c.after) c.after();
    client::ClientLogout();
    ExpectNoPasswordInFiles(c.what);
  }
}

// The server's refusals through the dialog: each code's details, the focus back on the password
// for the 2001x codes, and an unknown server's code; the dialog stays for another attempt.
TEST_F(LoginDialog, RefusalsShowTheirDetailsAndCode) {
  // A server that does not exist gives the system code 67 and not one of the 2001x codes, and it
  // is the one case here that must not move the focus to the password.
  const struct {
    std::string user;
    std::string server;
    std::uint32_t code;
    bool passwordFocus;
  } cases[] = {
      {"alice", "TESTSRV", 20012, true},        {"refused8", "TESTSRV", 20016, true},
      {"refused16", "TESTSRV", 20017, true},    {"refused32", "TESTSRV", 20018, true},
      {"refused128", "TESTSRV", 20019, true},   {"alice", "NOSUCH", 67, false},
  };
  SetProfileEditing(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    // No profile used last: the first is selected and the focus starts on the list.
    SetProfiles({tpx::LoginProfile("P", c.user, c.server, 0, ""), tpx::LoginProfile("Q", "x", "TESTSRV", 0, "")},
                "");
    std::string details;
    driver().ExpectDialog(IDD_LOGIN, [&](HWND d) {
      EXPECT_EQ(GetFocus(), GetDlgItem(d, IDC_LOGIN_PROFILES));
      TypePassword(d, kWrongPassword);
      driver().ExpectDialog(IDD_ERRORBOX, [&](HWND box) {
        details = N(ui::Driver::Text(GetDlgItem(box, IDC_ERROR_DETAILS_TEXT)));
        driver().Click(GetDlgItem(box, IDOK));
      });
      driver().Click(GetDlgItem(d, IDOK));

      EXPECT_EQ(GetFocus() == GetDlgItem(d, IDC_LOGIN_PASSWORD), c.passwordFocus);
      driver().Click(GetDlgItem(d, IDCANCEL));
    });
    EXPECT_FALSE(client::DoLoginDialog());
    // The expected details come from the string table by the code's id. The box may add to them,
    // so they are compared as the beginning of the shown text.
    CString expected;
    expected.LoadString(client::LoginErrorFor(c.code).details);
    EXPECT_EQ(details.rfind(N(expected.GetString()), 0), 0u) << details;
    EXPECT_NE(details.find("The numerical error code is: " + std::to_string(c.code) + "\r\n"), std::string::npos)
        << details;
    EXPECT_EQ(client::LoginState(), 0);
  }
  ExpectNoPasswordInFiles("refusals");
}

// The error box for every code of the login's table: the simple text, the details, the system's
// text where it has one, the code line; collapsed below the details at the start, expanded and
// collapsed again by its button. No box for an empty simple text; no details: button disabled.
TEST_F(LoginDialog, ErrorBoxForEveryCode) {
  const std::uint32_t codes[] = {21,    67,    109,   232,   10049, 10051, 10054, 10060, 10061, 11001,
                                 20004, 20005, 20006, 20009, 20011, 20012, 20016, 20017, 20018, 20019};
  // The system's texts of two codes, as Windows words them.
  const std::pair<std::uint32_t, std::string> systemTexts[] = {
      {67, "The network name cannot be found."},
      {109, "The pipe has been ended."},
  };
  // The drawing check is slow and the layout does not depend on the code, so it is done for the
  // first code alone.
  bool pictures = true;
  for (std::uint32_t code : codes) {
    SCOPED_TRACE(code);
    const client::LoginErrorText e = client::LoginErrorFor(code);
    ASSERT_NE(e.details, 0u);
    // In this list the boundary lies between 20011, which leaves the focus alone, and 20012, from
    // which on the password gets it.
    EXPECT_EQ(e.passwordFocus, code >= 20012);
    CString detailsText;
    detailsText.LoadString(e.details);
    std::string details, more, less, again;
    // These are filled inside the script because the windows are gone once the box closes. The
    // rectangle of the details is taken while the box is collapsed, and the checks after the call
    // compare it with both sizes of the box.
    RECT collapsed{}, expanded{}, recollapsed{}, edit{};
    driver().ExpectDialog(IDD_ERRORBOX, [&](HWND box) {
      EXPECT_EQ(ui::Driver::Text(box), u"Error");
      EXPECT_EQ(N(ui::Driver::Text(GetDlgItem(box, IDC_ERROR_SIMPLE_TEXT))),
                "An error occurred while attempting to log you on.");
      details = N(ui::Driver::Text(GetDlgItem(box, IDC_ERROR_DETAILS_TEXT)));
      HWND button = GetDlgItem(box, IDC_ERROR_DETAILS);
      EXPECT_TRUE(IsWindowEnabled(button));
      GetWindowRect(box, &collapsed);
      GetWindowRect(GetDlgItem(box, IDC_ERROR_DETAILS_TEXT), &edit);
      more = N(ui::Driver::Text(button));
      driver().Click(button);
      GetWindowRect(box, &expanded);
      less = N(ui::Driver::Text(button));
      if (pictures) ExpectTextsDrawn(box, "error_box_expanded");
      driver().Click(button);
      GetWindowRect(box, &recollapsed);
      again = N(ui::Driver::Text(button));
      driver().Click(GetDlgItem(box, IDOK));
    });
    client::ShowErrorBoxIds(IDS_LOGIN_FAILED, e.details, code);
    pictures = false;
    const std::string head = N(detailsText.GetString());
    EXPECT_EQ(details.rfind(head, 0), 0u) << details;
    const std::string tail = "\r\nThe numerical error code is: " + std::to_string(code) + "\r\n";
    // Without this, a text shorter than the tail would make the unsigned subtraction below wrap
    // around to a huge position.
    ASSERT_GT(details.size(), tail.size());
    EXPECT_EQ(details.substr(details.size() - tail.size()), tail) << details;
    for (const auto& [c, text] : systemTexts) {
      if (c == code) {
        // The text is made of head, an optional system part, and tail. Cutting off the known ends
        // leaves the middle, which for 67 and 109 must be exactly a blank line, the heading and
        // the system's sentence.
        EXPECT_EQ(details.substr(head.size(), details.size() - head.size() - tail.size()),
                  "\r\n\r\nThe system error description:\r\n" + text + "\r\n")
            << details;
      }
    }
    EXPECT_EQ(collapsed.bottom, edit.top) << "the details start below the collapsed box";
    EXPECT_GE(expanded.bottom, edit.bottom);
    EXPECT_EQ(expanded.top, collapsed.top);
    EXPECT_EQ(expanded.left, collapsed.left);
    EXPECT_EQ(recollapsed.bottom, collapsed.bottom);
    EXPECT_EQ(more, "Details >>");
    EXPECT_EQ(less, "Details <<");
    EXPECT_EQ(again, "Details >>");
  }
  // A code that is not in the table is reported by a details id of 0, the same value that disables
  // the details button below.
  EXPECT_EQ(client::LoginErrorFor(4711).details, 0u);

  bool detailsOff = false;
  driver().ExpectDialog(IDD_ERRORBOX, [&](HWND box) {
    detailsOff = !IsWindowEnabled(GetDlgItem(box, IDC_ERROR_DETAILS));
    driver().Click(GetDlgItem(box, IDOK));
  });
  client::ShowErrorBoxIds(IDS_LOGIN_NO_PASSWORD, 0, 0);
  EXPECT_TRUE(detailsOff);
  client::ShowErrorBox(CString(), CString(u"details"), 5);  // no box: an unscripted one fails the test
}

// No dialog without a profile (an unscripted dialog fails the test).
TEST_F(LoginDialog, NoProfileNoDialog) {
  // An empty list with no last-used name is the state of a user who never made a profile; the
  // login must then report failure and leave nobody logged on.
  SetProfiles({}, "");
  EXPECT_FALSE(client::DoLoginDialog());
  EXPECT_EQ(client::LoginState(), 0);
}

}  // namespace

#endif  // TPX_PROGRAM
