// The presence state control with the real presence client on the client library and provider
// program against the test server's presence peer: one sink per user (the same user again
// traces nothing), the retry of an unknown user after 3 s of the test clock, the balloon popped
// up with the client's show values, and the balloon's monitor command.
#ifdef TPX_PROGRAM

#include "client_dialogs/presence_state_ctrl.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "client_presence/presence_choices.h"
#include "foundation/zyq_client.h"
#include "presence_library_fixture.h"
#include "ui_driver/driver.h"

namespace {

class PresenceStateCtrlTest : public presence_test::PresenceLibraryTest {
 protected:
  void SetUp() override {
    PresenceLibraryTest::SetUp();
    ClientUserPresenceImpl::SetInstance(client_.Get());
    trace_ = (root() / "control.trace").string();
    oldTrace_ = CZyqClient::SetLogFileName(trace_);
    oldMask_ = CZyqClient::GetLevelMask();
    CZyqClient::SetLevelMask(0x1FF);
    ASSERT_TRUE(CZyqClient::OpenLogFile(true, true));
    ASSERT_TRUE(host_.CreateEx(0, AfxRegisterWndClass(0), u"Message", WS_POPUP | WS_VISIBLE, CRect(0, 0, 200, 60),
                               nullptr, 0));
    ASSERT_TRUE(ctrl_.Create(CRect(10, 10, 30, 30), &host_, 4321));
  }
  void TearDown() override {
    host_.DestroyWindow();
    CZyqClient::OpenLogFile(false, false);
    CZyqClient::SetLevelMask(oldMask_);
    CZyqClient::SetLogFileName(oldTrace_);
    ClientUserPresenceImpl::SetInstance(nullptr);
    PresenceLibraryTest::TearDown();
  }
  // The control's sink lines of the trace so far.
  std::vector<std::string> SinkLines() {
    CZyqClient::OpenLogFile(false, false);
    std::ifstream in(trace_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
      if (line.find("eventsink") != std::string::npos) lines.push_back(line.substr(line.find("eventsink") - 7));
    CZyqClient::OpenLogFile(true, false);
    return lines;
  }

  ui::Driver driver;
  std::string trace_, oldTrace_;
  unsigned oldMask_ = 0;
  CWnd host_;
  CPresenceStateCtrl ctrl_;
};

TEST_F(PresenceStateCtrlTest, OneSinkPerUserAndARetryAfterThreeSeconds) {
  ctrl_.SetUser(u"BOB");
  CRect r;
  ctrl_.GetClientRect(&r);
  EXPECT_EQ(r.Width(), 49);
  EXPECT_EQ(r.Height(), 16);
  EXPECT_FALSE(ctrl_.Presence()) << "BOB is not known to the presence client yet";
  driver.Advance(2999);
  driver.Pump();
  EXPECT_FALSE(ctrl_.Presence());
  driver.Advance(1);
  driver.Pump();
  ASSERT_TRUE(ctrl_.Presence()) << "asked again, with creation";
  ASSERT_TRUE(Deliver());
  EXPECT_TRUE(ctrl_.Presence()->IsMonitoring());
  EXPECT_EQ(SinkLines(), std::vector<std::string>{"Attach eventsink for 'BOB' '4321' in control"});

  ctrl_.SetUser(u"BOB");
  EXPECT_EQ(SinkLines().size(), 1u) << "the same user again: nothing";
  driver.Advance(5000);
  driver.Pump();
  EXPECT_EQ(SinkLines().size(), 1u) << "and no retry";
  // The server tells of a new state: the control shows its image.
  ASSERT_TRUE(presence_.Run("status BOB STATUS PR_STATE=\"<state>@HOLIDAY</state>\""));
  ASSERT_TRUE(Deliver());
  driver.Pump();
  EXPECT_EQ(GetPresenceStateImage(ctrl_.Presence()), 3);
  EXPECT_TRUE(driver.SavePng(host_.GetSafeHwnd(), VELDRA_BINARY_DIR "/client_dialogs_presence_state.png"));

  // A user the client knows already is attached at once; the old one is let go first.
  auto carol = client_->GetUserPresence("CAROL", "", true);
  ASSERT_TRUE(Deliver());
  ctrl_.SetUser(u"CAROL");
  EXPECT_EQ(ctrl_.Presence(), carol.Get());
  EXPECT_EQ(SinkLines(), (std::vector<std::string>{"Attach eventsink for 'BOB' '4321' in control",
                                                   "Detach eventsink for 'BOB' '4321' in control 2",
                                                   "Attach eventsink for 'CAROL' '4321' in control"}));
  ctrl_.DestroyWindow();
  EXPECT_EQ(SinkLines().back(), "Detach eventsink for 'CAROL' '4321' in control");
}

TEST_F(PresenceStateCtrlTest, BalloonAndPhoneMonitorToggle) {
  auto bob = client_->GetUserPresence("BOB", "", true);
  ASSERT_TRUE(Deliver());
  ctrl_.SetUser(u"BOB");
  std::vector<std::pair<std::string, bool>> toggles;
  ctrl_.SetPhoneMonitorToggle([&](const telephony::ListEntryRef& e, bool on) {
    EXPECT_EQ(e.kind, 46);
    toggles.emplace_back(e.user_id, on);
  });
  driver.MoveTo(ui::Driver::ScreenPoint(ctrl_.GetSafeHwnd(), {5, 5}));
  driver.MoveTo(ui::Driver::ScreenPoint(ctrl_.GetSafeHwnd(), {8, 5}));
  const HWND balloon = ctrl_.Balloon().GetSafeHwnd();
  ASSERT_NE(balloon, nullptr) << "the pointer over the control pops the user's balloon up";
  EXPECT_TRUE(::IsWindowVisible(balloon));
  EXPECT_EQ(ctrl_.Balloon().Presence(), bob.Get());
  driver.MoveTo(ui::Driver::ScreenPoint(ctrl_.GetSafeHwnd(), {9, 6}));
  EXPECT_EQ(ctrl_.Balloon().GetSafeHwnd(), balloon) << "popped up once while shown";

  ctrl_.SendMessage(CPresenceStateCtrl::kMonitorToggle, reinterpret_cast<WPARAM>(ctrl_.Balloon().GetSafeHwnd()));
  ctrl_.SendMessage(CPresenceStateCtrl::kMonitorToggle, reinterpret_cast<WPARAM>(ctrl_.Balloon().GetSafeHwnd()));
  ctrl_.SendMessage(CPresenceStateCtrl::kMonitorToggle, reinterpret_cast<WPARAM>(host_.GetSafeHwnd()));
  EXPECT_EQ(toggles, (std::vector<std::pair<std::string, bool>>{{"BOB", true}, {"BOB", false}}));
}

}  // namespace

#endif
