// The host that has none of the configurator's resources opens the calendar profiles sheet of the
// AcdConfigurator shared object, logged in through the real Tpx program at the test messaging
// server: the sheet's texts and pages come from the object's own resources.
#if defined(ACD_CONFIGURATOR_DLL) && defined(TPX_PROGRAM)
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "com/objbase.h"
#include "configurator/calendar_resource.h"
#include "configurator/resource.h"
#include "e2e/provider_env.h"
#include "reportctrl/reportctrl.h"
#include "testing/root_fixture.h"
#include "testing/scratch_path.h"
#include "testing_server/directory_service.h"
#include "testing_server/messaging_server.h"
#include "tpxclient/tpx_api.h"
#include "tpxclient/tpx_login.h"
#include "ui_driver/driver.h"
#include "win32/commctrl.h"
#include "win32/module.h"
#include "win32/prsht.h"
#include "win32/resources.h"
#include "wizard_host/host.h"

namespace {

// Builds the whole chain behind a login: the messaging server with its directory, the Tpx program
// connected to it, and a stored login profile "Office" for alice. Each test then adds the records
// it needs and opens a sheet by that profile name.
class HostCalendar : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    server_.AddUser({"alice", testing_server::PasswordKey("secret"), "", ""});
    // This "Office" is the calendar profile the sheet lists; the login profile stored below merely
    // has the same name.
    directory_.Put(testing_server::DirectoryRecord("TESTSRV/$SYSTEM", "TIMEPROFILE", "OFFICE", "NAME", "Office"));
    directory_.Serve(server_);
    // The provider takes what Start returns, so the server has to be started first.
    provider_ = e2e::StartProvider(TPX_PROGRAM, server_.Start(), (root() / "logs").string());
    ASSERT_TRUE(provider_);
    // This session exists only to store the login profile. It is closed again before the test
    // runs, and the host later logs in by the profile's name alone.
    ASSERT_TRUE(tpx::startup("ProfileSetup", nullptr)) << tpx::last_error();
    tpx::LoginProfile p("Office", "alice", "TESTSRV", 0, "");
    p.SetPassword("secret");
    tpx::LoginRecord record{};
    std::strcpy(record.profile, "Office");
    ASSERT_TRUE(tpx::put_profile(&record, "TESTSRV", "alice", p.key(), p.text().c_str(), true));
    tpx::cleanup();
    // The sheets need COM on the thread that shows them, which here is the test's own thread.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  }
  void TearDown() override {
    CoUninitialize();
    // The client may still be started at this point, for instance when an assertion in SetUp
    // failed between startup and cleanup.
    if (tpx::state() != tpx::kNotStarted) tpx::cleanup();
    // The provider is stopped before the server it is connected to, and its exit code must be 0.
    if (provider_) EXPECT_EQ(e2e::StopProvider(TPX_PROGRAM, provider_, HasFailure()), 0);
    server_.Stop();
    RootTest::TearDown();
  }
  static std::u16string Control(HWND page, int id) { return ui::Driver::Text(GetDlgItem(page, id)); }
  // Reads the text of the list's first row through a zero-filled item. iTextMax has to match the
  // size of `text`, and the zeroed buffer gives an empty string if nothing is written to it.
  static std::u16string FirstRow(HWND list) {
    char16_t text[128] = {};
    RVITEM item{};
    item.nMask = RVIM_TEXT;
    item.lpszText = text;
    item.iTextMax = 128;
    SendMessageW(list, RVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item));
    return text;
  }

  ui::Driver driver_;
  testing_server::MessagingServer server_;
  testing_server::DirectoryService directory_;
  std::unique_ptr<e2e::Child> provider_;
};

TEST_F(HostCalendar, OpensTheCalendarProfilesSheetFromTheSharedObjectsResources) {
  // The host program itself carries none of the sheet's templates.
  ASSERT_EQ(FindResourceW(win32::MainModule(), MAKEINTRESOURCEW(IDD_CALENDAR_PROFILES), RT_DIALOG), nullptr);
  // Without this check the sheet could come from templates linked into the test program, and the
  // test would prove nothing about the shared object.
  std::string error;
  ASSERT_TRUE(wizard_host::RegisterModule(ACD_CONFIGURATOR_DLL, &error)) << error;

  bool shown = false;
  // The expectation is set before the sheet is opened because Show is modal: the callback works
  // the sheet while the call further down is still waiting.
  driver_.ExpectDialog(u"Calendar Profiles", [&](HWND sheet) {
    HWND page = PropSheet_GetCurrentPageHwnd(sheet);
    EXPECT_EQ(Control(page, IDC_PROFILE_RENAME), u"Rename");
    EXPECT_EQ(Control(page, IDC_RULE_NEW), u"New...");
    EXPECT_EQ(FirstRow(GetDlgItem(page, IDC_PROFILE_LIST)), u"Office");
    EXPECT_EQ(Control(sheet, IDOK), u"Close");
    ASSERT_TRUE(driver_.SavePng(sheet, testing_support::ScratchPath("host_calendar_sheet.png")));
    // The second tab: the day profiles with the day bar and its Actions button.
    HWND tab = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0));
    RECT r{};
    // Tab index 1 is the second tab. Its rectangle is relative to the tab control, so the middle
    // is converted to a screen point: left 60 and right 120 would give x = 90.
    SendMessageW(tab, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r));
    driver_.Click(ui::Driver::ScreenPoint(tab, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}));
    // Lets the click's messages run, so that the page asked for next is the newly selected one.
    driver_.Pump();
    page = PropSheet_GetCurrentPageHwnd(sheet);
    EXPECT_EQ(Control(page, IDC_DAY_ACTIONS), u"Actions...");
    EXPECT_EQ(ui::Driver::ClassName(GetDlgItem(page, IDC_DAY_INTERVALS)), u"MFCTimeInterval");
    // Set inside the callback, so the final check fails if the sheet never appeared.
    shown = true;
    driver_.Click(GetDlgItem(sheet, IDOK));
  });
  // "Office" is the login profile here, and the sheet has no owner window.
  const wizard_host::SheetRun run = wizard_host::ShowCalendarProfilesSheet(nullptr, "Office");
  EXPECT_EQ(run.error, "");
  EXPECT_EQ(run.result, S_OK);
  EXPECT_TRUE(shown);
}

// The ACD groups sheet of the shared object: its list page with the server's group, and a new
// group's wizard with its seven pages from the object's own resources.
TEST_F(HostCalendar, OpensTheGroupsSheetAndANewGroupsWizardFromTheSharedObjectsResources) {
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{{"CEA", "cea"}, {"NAME", "Support"}})
    directory_.Put(testing_server::DirectoryRecord("TESTSRV", "GROUPATTR", "SUPPORT", key, value));
  // The privilege record under SYS_SUPERVISOR has the key "01", and the user records below give
  // alice that same value, under both spellings of her name.
  directory_.Put(testing_server::DirectoryRecord("TESTSRV/$SYSTEM", "PRIVILEGES", "SYS_SUPERVISOR", "01", ""));
  for (const char* alice : {"alice", "ALICE"})
    directory_.Put(testing_server::DirectoryRecord("TESTSRV", "USER", alice, "PRIVILEGES", "01"));
  ASSERT_EQ(FindResourceW(win32::MainModule(), MAKEINTRESOURCEW(IDD_GROUP_GENERAL), RT_DIALOG), nullptr);
  std::string error;
  ASSERT_TRUE(wizard_host::RegisterModule(ACD_CONFIGURATOR_DLL, &error)) << error;
  bool shown = false;
  driver_.ExpectDialog(u"ACD Groups", [&](HWND sheet) {
    HWND page = PropSheet_GetCurrentPageHwnd(sheet);
    EXPECT_EQ(Control(page, IDC_OBJECTS_LABEL), u"The following groups are available:");
    EXPECT_EQ(FirstRow(GetDlgItem(page, IDC_OBJECTS_LIST)), u"Support");
    EXPECT_EQ(Control(sheet, IDOK), u"Close");
    ASSERT_TRUE(driver_.SavePng(sheet, testing_support::ScratchPath("host_groups_sheet.png")));
    // Registered before the Add button is clicked, since that click opens the wizard.
    driver_.ExpectDialog(u"New Group - ACD Group", [&](HWND wizard) {
      std::vector<std::u16string> titles;
      for (int i = 0; i < 7; ++i) {
        // The title is read before Next is clicked, so the first entry is the opening page and the
        // seventh is read after six clicks.
        titles.push_back(ui::Driver::Text(PropSheet_GetCurrentPageHwnd(wizard)));
        driver_.Click(GetDlgItem(wizard, IDC_PROPSHEET_NEXT));
      }
      // The skills page is the object list page, whose template reads "Objects".
      EXPECT_EQ(titles, (std::vector<std::u16string>{u"General", u"Waiting loop", u"Mailbox", u"Objects", u"Agents",
                                                     u"Caller Address Rules", u"Times"}));
      // Cancelling ends the wizard without finishing the new group.
      driver_.Click(GetDlgItem(wizard, IDCANCEL));
    });
    driver_.Click(GetDlgItem(page, IDC_OBJECTS_ADD));
    shown = true;
    driver_.Click(GetDlgItem(sheet, IDOK));
  });
  const wizard_host::SheetRun run = wizard_host::ShowACDGroupsSheet(nullptr, "Office");
  EXPECT_EQ(run.error, "");
  // The result belongs to the sheet, closed with IDOK, and not to the cancelled wizard.
  EXPECT_EQ(run.result, S_OK);
  EXPECT_TRUE(shown);
}

}  // namespace
#endif
