// The current state page through the real client library and provider program against the test
// server's presence and directory services: Apply without a change sends no presence request,
// only the presence database sync; a typed number goes out normalised and a diversion to one of
// the user's own numbers goes out as that number's stored value.
#ifdef TPX_PROGRAM

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../res/presence_ui_res.h"
#include "client_doubles/recording_services.h"
#include "client_framework/services.h"
#include "client_presence/presence_client.h"
#include "client_presence/presence_directory.h"
#include "client_presence_ui/presence_pages.h"
#include "client_shell/c5_transaction_handler.h"
#include "dba/directory.h"
#include "e2e/provider_session.h"
#include "testing/wait.h"
#include "testing_server/directory_service.h"
#include "testing_server/presence_service.h"
#include "testing_server/session_observer.h"
#include "window_test_support.h"

namespace {

// Sets up ALICE with two profiles, one phone number and a current state, and runs the state page
// against a server that records the requests it gets. The tests pass their edits to ApplyAfter,
// which shows the page, presses OK and returns once the sync has arrived. They then search the
// recorded requests, so what is judged is the text on the wire and not the state of the page. The
// number conversions come from app_, whose prefixes make it visible which form of a number was
// used.
class StateAtTheServer : public e2e::ProviderSessionTest {
 protected:
  void SetUp() override {
    ProviderSessionTest::SetUp();
    // The pause is a static setting that outlives the test, so TearDown sets it back to 3.
    ClientUserPresence::SetMonitorSendPause(0);
    directory_.Serve(*server_);
    presence_.Serve(*server_);
    StartAttached("PresenceUi");
    DBA_Exit();
    ASSERT_TRUE(DBA_Init("TESTSRV", 1));
    using testing_server::DirectoryRecord;
    directory_.Put(DirectoryRecord("TESTSRV", "USER", "ALICE", "ALIAS", "A1"));
    // This number appears in the diversion list under the English field description put below, as
    // "Phone#: display:+49301234".
    directory_.Put(DirectoryRecord("TESTSRV", "USER", "ALICE", "PHONE", "+49301234"));
    directory_.Put(DirectoryRecord("TESTSRV/$SYSTEM", "MASK", "USER", "PHONE", "x"));
    directory_.Put(DirectoryRecord("TESTSRV/$SYSTEM", "FIELDDESC", "PHONE", "ENGLISH", "Phone"));
    std::string key;
    ASSERT_TRUE(CreateProfile("ALICE", "NO_STATE", "Alpha", &key));
    ASSERT_TRUE(CreateProfile("ALICE", "NO_STATE", "Beta", &key));
    ASSERT_TRUE(WriteProfileField("ALICE", "BETA", "COMMENT", "back soon"));
    handler_ = Vo::RefHolder<C5TransactionHandlerImpl>::Adopt(new C5TransactionHandlerImpl(own_address_));
    client_ = Vo::RefHolder<ClientUserPresenceImpl>::Adopt(
        new ClientUserPresenceImpl(handler_.Get(), [](const std::string&) { return true; }));
    self_ = client_->GetUserPresence("ALICE", "", false);
    PresenceProperties& p = self_->GetProperties();
    // The state names profile BETA and the comment equals the one stored in that profile, so the
    // page opens on values that agree. The test without a change starts from here and expects no
    // request.
    p.SetProperty("STATE_SEL", "<state>BETA</state>");
    p.SetProperty("COMMENT", "back soon");
    p.SetProperty("BUSY", "<NO>");
    // Makes app_ the application service for the page. It is taken down in TearDown before the
    // client objects are released.
    services_ = std::make_unique<client::ScopedServices>(nullptr, &app_, nullptr);
    driver_ = std::make_unique<ui::Driver>();
  }
  void TearDown() override {
    driver_.reset();
    services_.reset();
    self_.Reset();
    if (client_) client_->Shutdown();
    client_.Reset();
    handler_.Reset();
    DBA_Exit();
    ClientUserPresence::SetMonitorSendPause(3);
    ProviderSessionTest::TearDown();
  }
  std::size_t PresenceSyncs() const {
    std::size_t n = 0;
    for (const auto& seen : testing_server::DbSyncsSeen(*server_)) n += seen.kind == 1 && seen.name == "TESTSRV/A1";
    return n;
  }
  std::vector<std::string> PropertyRequests() const {
    std::vector<std::string> sent;
    // rfind with position 0 can match only at the start, so this keeps the requests that begin
    // with PRESENCE-PROPERTIES.
    for (const std::string& q : presence_.Requests())
      if (q.rfind("PRESENCE-PROPERTIES", 0) == 0) sent.push_back(q);
    return sent;
  }
  // Shows the page in a sheet, lets `act` work on it, then applies and closes the sheet; waits
  // until the server has seen the sync request that Apply sends.
  void ApplyAfter(const std::function<void(HWND page)>& act) {
    // Taken before the sheet is shown; the wait at the end needs exactly one sync more than this.
    const std::size_t syncs = PresenceSyncs();
    CDlgPresenceCurrentState page(self_.Get());
    Vo::WizardSheet sheet(u"Presence");
    sheet.AddPage(&page);
    driver_->ExpectDialog(u"Presence", [&](HWND h) {
      act(PropSheet_GetCurrentPageHwnd(h));
      driver_->Click(GetDlgItem(h, IDOK));
    });
    EXPECT_EQ(IDOK, sheet.DoModal());
    ASSERT_TRUE(testing_support::PollUntil([&] { return PresenceSyncs() == syncs + 1; }));
  }

  testing_server::DirectoryService directory_;
  testing_server::PresenceService presence_;
  doubles::RecordingApp app_;  // numbers: "norm:" + typed, "display:" + stored
  std::unique_ptr<client::ScopedServices> services_;
  Vo::RefHolder<C5TransactionHandlerImpl> handler_;
  Vo::RefHolder<ClientUserPresenceImpl> client_;
  Vo::RefHolder<ClientUserPresence> self_;
  std::unique_ptr<ui::Driver> driver_;
};

TEST_F(StateAtTheServer, ApplyWithoutAChangeSendsOnlyTheSync) {
  ApplyAfter([](HWND) {});
  // Looks at every recorded request, not just the property ones. The wait in ApplyAfter comes
  // first, so the list is read after Apply's sync has reached the server.
  EXPECT_TRUE(presence_.Requests().empty()) << testing::PrintToString(presence_.Requests());
}

TEST_F(StateAtTheServer, ATypedNumberGoesNormalisedAndAnOwnNumberAsItsValue) {
  ApplyAfter([&](HWND page) {
    SetWindowTextW(GetDlgItem(page, IDC_PROFILE_PHONE), u"030 5551");
    HWND diversion = GetDlgItem(page, IDC_PROFILE_DIVERSION);
    // ASSERT, because the entry with index 0 is read and selected next.
    ASSERT_EQ(1, SendMessageW(diversion, CB_GETCOUNT, 0, 0));
    char16_t shown[64] = {};
    SendMessageW(diversion, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(shown));
    EXPECT_EQ(std::u16string(u"Phone#: display:+49301234"), shown);
    // Selects by index, so the page has to map the entry back to the number itself; neither the
    // shown text nor the reference may be sent.
    SendMessageW(diversion, CB_SETCURSEL, 0, 0);  // "ZVK:PHONE"
  });
  // ApplyAfter waits for the sync only, so the two property requests need a wait of their own. It
  // accepts more than two, and the count at the end then rejects a surplus.
  ASSERT_TRUE(testing_support::PollUntil([&] { return PropertyRequests().size() >= 2; }));
  const auto sent = PropertyRequests();
  auto has = [&](const std::string& part) {
    return std::any_of(sent.begin(), sent.end(), [&](const std::string& q) { return q.find(part) != std::string::npos; });
  };
  EXPECT_TRUE(has("\"norm:030 5551\"")) << testing::PrintToString(sent);
  // The quotes are part of the search. "display:+49301234" would not match, since a colon and not
  // a quote stands before the plus sign.
  EXPECT_TRUE(has("\"+49301234\"")) << testing::PrintToString(sent);
  EXPECT_FALSE(has("ZVK:PHONE"));
  EXPECT_EQ(2u, sent.size());
}

}  // namespace

#endif  // TPX_PROGRAM
