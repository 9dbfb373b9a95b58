// The calendar profiles sheet against the real Tpx program and the test messaging server: the
// edits a user makes in it leave the server's directory as the recording directory predicts.
#ifdef TPX_PROGRAM
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "calendar_driving.h"
#include "configurator/tpx.h"
#include "configurator_fakes.h"
#include "dba/directory.h"
#include "e2e/provider_env.h"
#include "testing/root_fixture.h"
#include "testing_server/directory_service.h"
#include "testing_server/messaging_server.h"
#include "tpxclient/tpx_api.h"
#include "tpxclient/tpx_login.h"

namespace configurator {
namespace {

// A new day profile with an hour's range moved from 08:00 to 09:00, and a new profile whose
// Tuesday uses it.
void EditCalendars(ui::Driver& driver, IDynamicCollection* profiles) {
  // An ASSERT that fails in this lambda ends the lambda alone: the sheet is still closed with its
  // button, and the ASSERT_NO_FATAL_FAILURE around EditCalendars then stops the test.
  RunCalendarSheet(driver, profiles, [&](HWND sheet, CalendarProfilesSheet& s) {
    ShowSheetPage(driver, sheet, 1);
    DayProfilesPage& days = s.DayPage();
    driver.Click(GetDlgItem(days.m_hWnd, IDC_DAY_NEW));
    driver.Type(u"Early");
    driver.Press(VK_RETURN);
    CTimeIntervalCtrl& tic = days.Intervals();
    ASSERT_FALSE(tic.Model().Intervals().empty());
    // Minutes count from midnight, so 480 to 540 is 08:00 to 09:00. The check above must come
    // first, as front() of an empty list is undefined.
    ASSERT_TRUE(tic.Model().Insert(tic.Model().Intervals().front(), 480, 540, u"OPEN", nullptr));
    // Grabbed at minute 500 and dropped at 560, the interval moves by 60 minutes to 540-600. It is
    // stored as 0900-0959: the end in the key is the last minute inside the range.
    driver.Drag(MinutePoint(tic, 500), {ui::Driver::DragTo(MinutePoint(tic, 560))});
    driver.Pump();

    // The day profile has to be made before this page is used, since the rule below picks it from
    // a list.
    ShowSheetPage(driver, sheet, 0);
    CalendarProfilesPage& page = s.ProfilesPage();
    driver.Click(GetDlgItem(page.m_hWnd, IDC_PROFILE_NEW));
    driver.Type(u"Office");
    driver.Press(VK_RETURN);
    // Registered before the click on New below, because that click is what opens the dialog.
    driver.ExpectDialog(IDD_CALENDAR_RULE, [&](HWND dialog) {
      driver.Click(GetDlgItem(dialog, IDC_RULE_WEEKLY));
      SendDlgItemMessageW(dialog, IDC_RULE_WEEKDAY, CB_SETCURSEL, 1, 0);  // Tuesday
      // Early is the one day profile in either directory, hence index 0. CB_SETCURSEL sends the
      // dialog no selection notice, so OK depends on the idle pass that follows.
      SendDlgItemMessageW(dialog, IDC_RULE_DAY_PROFILE, CB_SETCURSEL, 0, 0);
      SendMessageW(dialog, WM_KICKIDLE, 0, 0);  // the idle pass enables OK
      driver.Click(GetDlgItem(dialog, IDOK));
    });
    driver.Click(GetDlgItem(page.m_hWnd, IDC_RULE_NEW));
    EXPECT_EQ(ReportRows(page.Rules(), 1), std::vector<std::u16string>{u"Early"});
  });
}

class CalendarEndToEnd : public testing_support::RootTest {
 protected:
  // The user and the directory are in place before the server starts, and the provider process
  // comes last because it needs the port that Start returns.
  void SetUp() override {
    RootTest::SetUp();
    app_.SetRegistryKey(u"Veldra Test");
    server_.AddUser({"alice", testing_server::PasswordKey("secret"), "", ""});
    directory_.Serve(server_);
    const std::uint16_t port = server_.Start();
    provider_ = e2e::StartProvider(TPX_PROGRAM, port, (root() / "logs").string());
    ASSERT_TRUE(provider_);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  }
  // Takes things down from the client towards the server: the client session ends first, then the
  // provider process, and last the server that the provider was started against.
  void TearDown() override {
    CoUninitialize();
    DBA_Exit();
    if (tpx::state() != tpx::kNotStarted) tpx::cleanup();
    EXPECT_EQ(e2e::StopProvider(TPX_PROGRAM, provider_, HasFailure()), 0);
    server_.Stop();
    RootTest::TearDown();
  }
  // The profile the main client's login dialog leaves, and a login with it.
  void LoginToServer(IqelObjects** objects) {
    // A short session of its own stores the profile and is closed again; the login through the COM
    // object then finds that profile by its name, "Office".
    ASSERT_TRUE(tpx::startup("ProfileSetup", nullptr)) << tpx::last_error();
    tpx::LoginProfile p("Office", "alice", "TESTSRV", 0, "");
    p.SetPassword("secret");
    tpx::LoginRecord record{};
    std::strcpy(record.profile, "Office");
    ASSERT_TRUE(tpx::put_profile(&record, "TESTSRV", "alice", p.key(), p.text().c_str(), true));
    tpx::cleanup();
    CComPtr<ITpxLogin> login;
    ASSERT_EQ(TpxLogin::CreateInstance(&login), S_OK);
    ASSERT_EQ(login->Login(Bstr("Office"), objects), S_OK) << tpx::last_error();
  }

  CalendarTestApp app_;
  ui::Driver driver_;
  testing_server::MessagingServer server_;
  testing_server::DirectoryService directory_;
  std::unique_ptr<e2e::Child> provider_;
};

// The recording directory making its unique class values in capitals, as the server does.
class CapitalsDirectory : public FakeDirectory {
 public:
  bool CreateUniqueValue(const std::string& d, const std::string& c, const std::string& text,
                         std::string& value) override {
    FakeDirectory::CreateUniqueValue(d, c, text, value);
    // Turns "#Early" into "#EARLY". The cast to unsigned char is needed because toupper is
    // undefined for negative values other than EOF.
    for (char& ch : value) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return true;
  }
};

// "class value key value" of an entry.
std::string EntryLine(const std::string& classValue, const std::string& key, const std::string& value) {
  return classValue + " " + key + " " + value;
}

TEST_F(CalendarEndToEnd, TheSheetsEditsLeaveTheServerAsTheRecordingDirectoryPredicts) {
  // Every calendar and day profile entry.
  std::set<std::string> predicted, stored;
  {
    // The library and the directory are declared before the object that refers to them, so they
    // outlive it; the end of the block drops all three before the login to the real server.
    FakeLibrary library;
    CapitalsDirectory fake;
    UseFakes fakes{library, fake};
    CComPtr<ITpxLogin> login;
    ASSERT_EQ(TpxLogin::CreateInstance(&login), S_OK);
    CComPtr<IqelObjects> objects;
    ASSERT_EQ(login->Login(Bstr("Office"), &objects), S_OK);
    CComPtr<IDynamicCollection> profiles;
    ASSERT_EQ(objects->GetCalendarProfiles(&profiles), S_OK);
    ASSERT_NO_FATAL_FAILURE(EditCalendars(driver_, profiles));
    // The key tuple holds domain, class name, class value and key. The domain is left out of the
    // line, so the comparison does not depend on it.
    for (const auto& [k, v] : fake.entries)
      if (std::get<1>(k) == "TIMEPROFILE") predicted.insert(EntryLine(std::get<2>(k), std::get<3>(k), v));
  }
  {
    CComPtr<IqelObjects> objects;
    ASSERT_NO_FATAL_FAILURE(LoginToServer(&objects));
    CComPtr<IDynamicCollection> profiles;
    ASSERT_EQ(objects->GetCalendarProfiles(&profiles), S_OK);
    ASSERT_NO_FATAL_FAILURE(EditCalendars(driver_, profiles));
  }
  // Read after the block above has released its objects. Records of other classes or with nonzero
  // flags are skipped.
  for (const T_CORREL& r : directory_.Records())
    if (std::strcmp(r.classname, "TIMEPROFILE") == 0 && r.flags == 0)
      stored.insert(EntryLine(r.classvalue, r.keyname, r.keyvalue));
  EXPECT_EQ(stored, predicted);
  // The literal set keeps two equally wrong or empty results from passing. It has no 0800-0859
  // entry, so the drag must have removed the range's old key.
  EXPECT_EQ(stored, (std::set<std::string>{"#EARLY NAME Early", "#EARLY OTHERWISE CLOSED", "#EARLY 0900-0959 OPEN",
                                           "OFFICE NAME Office", "OFFICE TU #EARLY"}));
  // Both blocks have released their collections and logins by now, so an object still counted here
  // is a leaked reference.
  EXPECT_EQ(Tpx::LiveObjects(), 0);
}

}  // namespace
}  // namespace configurator
#endif
