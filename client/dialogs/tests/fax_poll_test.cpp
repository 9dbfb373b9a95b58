// The fax polling dialog driven as a user drives it, with the real client library and provider
// program against the test server: a number typed with signs goes out as a polling request to
// its digits, with the document words of a poll; a number without digits is refused and nothing
// is sent.
#ifdef TPX_PROGRAM

#include "client_dialogs/fax_poll_dlg.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "../res/dialogs_res.h"
#include "client_doubles/recording_services.h"
#include "client_framework/services.h"
#include "e2e/provider_session.h"
#include "tpxclient/address.h"
#include "ui_driver/driver.h"

namespace {

class FaxPoll : public e2e::ProviderSessionTest {
 protected:
  void SetUp() override {
    ProviderSessionTest::SetUp();
    StartAttached("Zovaclient");
    session.userDataFolder = CString(root().u16string().c_str());
    session.documentNumber = 700;
    app.settings.sendOptions[0] = 1;  // delivery report
    app.settings.sendOptions[2] = 1;
  }
  // Runs the dialog: types `number`, presses OK; `refused` scripts the message that keeps it
  // open, after which the user cancels.
  void Poll(const std::u16string& number, bool refused) {
    driver.ExpectDialog(IDD_FAX_POLL, [&](HWND dlg) {
      EXPECT_EQ(GetFocus(), GetDlgItem(dlg, IDC_FAXPOLL_NUMBER)) << "the number takes the focus";
      driver.Type(number);
      driver.TakeBeeps();
      driver.Type(u"x");
      EXPECT_EQ(driver.TakeBeeps().size(), 1u) << "phone characters only";
      if (refused) driver.ExpectMessageBox(IDOK, u"no digits");
      driver.Click(GetDlgItem(dlg, IDOK));
      if (refused) {
        EXPECT_TRUE(IsWindow(dlg)) << "the dialog stays for a correction";
        driver.Click(GetDlgItem(dlg, IDCANCEL));
      }
    });
    CDlgFaxPoll dlg;
    dlg.DoModal();
  }
  ui::Driver driver;
  doubles::RecordingMainFrame frame;
  doubles::RecordingApp app;
  doubles::RecordingSession session;
  client::ScopedServices services{&frame, &app, &session};
};

TEST_F(FaxPoll, ANumberWithSignsPollsItsDigits) {
  Poll(u"+49 (0241) 12-34", false);
  auto job = server_->WaitForJob(std::chrono::seconds(60));
  ASSERT_TRUE(job);
  EXPECT_EQ(job->record.recipient(), "ZVK:FAXG3REV/4902411234");
  EXPECT_EQ(job->record.originator(), tpx::user_address());
  EXPECT_EQ(job->record.format(), 4u);
  EXPECT_EQ(job->record.u16(tsend_offset::kPriority), 5000);
  EXPECT_EQ(job->record.u32(tsend_offset::kCallerBlock), 701u) << "the new document number";
  EXPECT_EQ(job->record.u32(tsend_offset::kField880), 0x1000000u | 0x100u | 0x400u);
  EXPECT_EQ(job->record.subject(), "");
  EXPECT_EQ(job->document, " ");
  EXPECT_EQ(frame.log.Calls(), std::vector<std::string>{"UpdateJournalEntry(701)"});
}

TEST_F(FaxPoll, ANumberWithoutDigitsIsRefusedAndNothingSent) {
  Poll(u"+()/-", true);
  EXPECT_EQ(session.documentNumber, 700u) << "no document was begun";
  for (const auto& r : server_->ReceivedMessages()) EXPECT_NE(r.message.request_type(), SMI_SEND);
  EXPECT_EQ(FaxPollRecipient(u"+()/-"), "");
  EXPECT_EQ(FaxPollRecipient(u"0 8 15"), "ZVK:FAXG3REV/0815");
}

}  // namespace

#endif
