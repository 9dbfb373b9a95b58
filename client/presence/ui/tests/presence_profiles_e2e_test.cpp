// The profiles page through the real client library and provider program against the test
// server: leaving an edited profile stores its comment in the server's directory and synchronises
// the presence database; leaving an unedited one stores and synchronises nothing.
#ifdef TPX_PROGRAM

#include <gtest/gtest.h>

#include <memory>

#include "../res/presence_ui_res.h"
#include "client_presence/presence_client.h"
#include "client_presence/presence_directory.h"
#include "client_presence_ui/presence_pages.h"
#include "client_shell/recording_transaction_handler.h"
#include "dba/directory.h"
#include "e2e/provider_session.h"
#include "testing_server/directory_service.h"
#include "testing_server/session_observer.h"
#include "window_test_support.h"

namespace {

// Works on one user, ALICE, whose two profiles are created through the directory library and shown
// by the page as list rows. SetUp builds from the server outwards: provider, directory library,
// client objects, window driver; TearDown lets go in the opposite order. The test drives the page
// by clicks and judges it from two sides, by reading the field back through the library and by
// searching the records that the server holds.
class ProfilesAtTheServer : public e2e::ProviderSessionTest {
 protected:
  void SetUp() override {
    ProviderSessionTest::SetUp();
    directory_.Serve(*server_);
    StartAttached("PresenceUi");
    // The directory library is closed first, so that the DBA_Init below starts it anew for
    // TESTSRV.
    DBA_Exit();
    ASSERT_TRUE(DBA_Init("TESTSRV", 1));
    // Gives ALICE the alias A1. The sync count and the search in the server's records both look
    // under TESTSRV/A1, not under TESTSRV/ALICE.
    directory_.Put(testing_server::DirectoryRecord("TESTSRV", "USER", "ALICE", "ALIAS", "A1"));
    std::string key;
    ASSERT_TRUE(CreateProfile("ALICE", "NO_STATE", "Alpha", &key));
    ASSERT_TRUE(CreateProfile("ALICE", "NO_STATE", "Beta", &key));
    bottom_ = Vo::RefHolder<RecordingTransactionHandler>::Adopt(new RecordingTransactionHandler("ZVK:TESTSRV/ALICE"));
    client_ = Vo::RefHolder<ClientUserPresenceImpl>::Adopt(
        new ClientUserPresenceImpl(bottom_.Get(), [](const std::string&) { return true; }));
    self_ = client_->GetUserPresence("ALICE", "", false);
    driver_ = std::make_unique<ui::Driver>();
  }
  void TearDown() override {
    driver_.reset();
    self_.Reset();
    // A failed ASSERT in SetUp skips the rest of it but not TearDown, so client_ may still be null
    // here. The client is released before bottom_, on which it was built.
    if (client_) client_->Shutdown();
    client_.Reset();
    bottom_.Reset();
    DBA_Exit();
    ProviderSessionTest::TearDown();
  }
  std::size_t PresenceSyncs() const {
    std::size_t n = 0;
    for (const auto& seen : testing_server::DbSyncsSeen(*server_)) n += seen.kind == 1 && seen.name == "TESTSRV/A1";
    return n;
  }
  void Choose(HWND list, int row) {
    driver_->Advance(1000);
    driver_->Click(presence_ui_test::RowPoint(list, row, 30));
  }

  testing_server::DirectoryService directory_;
  Vo::RefHolder<RecordingTransactionHandler> bottom_;
  Vo::RefHolder<ClientUserPresenceImpl> client_;
  Vo::RefHolder<ClientUserPresence> self_;
  std::unique_ptr<ui::Driver> driver_;
};

TEST_F(ProfilesAtTheServer, AnEditedProfileIsStoredAndSynchronisedWhenLeft) {
  CDlgPresenceProfiles page(self_.Get());
  Vo::WizardSheet sheet(u"Presence");
  sheet.AddPage(&page);
  driver_->ExpectDialog(u"Presence", [&](HWND h) {
    HWND p = PropSheet_GetCurrentPageHwnd(h);
    HWND list = GetDlgItem(p, IDC_PROFILE_LIST);
    // Counted while the sheet is already open, so syncs from opening it do not disturb the
    // comparison.
    const std::size_t before = PresenceSyncs();
    Choose(list, 1);  // no edit: nothing stored
    EXPECT_EQ(before, PresenceSyncs());
    SetWindowTextW(GetDlgItem(p, IDC_PROFILE_COMMENT), u"on the road");
    Choose(list, 0);
    // Compared at once, without polling: the store and its sync must be complete when the click on
    // the other row returns.
    EXPECT_EQ(before + 1, PresenceSyncs());
    driver_->Click(GetDlgItem(h, IDCANCEL));
  });
  sheet.DoModal();
  std::string stored;
  // Cancel closed the sheet, yet the comment is there, because it was stored when the row was
  // left.
  EXPECT_TRUE(ReadProfileField("ALICE", "BETA", "COMMENT", stored, 256));
  EXPECT_EQ("on the road", stored);
  bool atServer = false;
  for (const T_CORREL& r : directory_.Records())
    atServer = atServer || (std::string(r.domain) == "TESTSRV/A1" && std::string(r.classvalue) == "BETA" &&
                            std::string(r.keyvalue) == "on the road");
  EXPECT_TRUE(atServer);
}

}  // namespace

#endif  // TPX_PROGRAM
