// The incoming-call window: which buttons it offers, what it shows for a call, and a call that
// rings at the test server's CTI device and is picked up from the window.
#include "telephony_ui/incoming_call.h"

#include <gtest/gtest.h>

#include <string>

#include "../res/telephony_ui_res.h"
#include "telephony_e2e_fixture.h"
#include "telephony_fake_host.h"
#include "ui_driver/driver.h"

namespace telephony {
namespace {

TEST(IncomingCall, OffersForwardingOnlyToAVoiceBoxTheServerCanDeflectTo) {
  const struct {
    const char* voiceBox;
    std::uint32_t flags;
    bool shown;
  } cases[] = {
      {"299", kQueryFlagDeflect, true},
      {"", kQueryFlagDeflect, false},
      {"200", kQueryFlagDeflect, false},  // the own number
      {"299", 0x1DF, false},              // every capability but DEFLECT
  };
  for (const auto& c : cases) {
    ui::Driver driver;
    FakeTelephonyHost host;
    host.voice_box = c.voiceBox;
    host.own_phone = "200";
    CTelephone own(host);
    own.calls.push_back({"301", "", 7, 1, kStateAlerting, 0});
    IncomingCallWindow shell(host, own);
    shell.OnIncomingCall(7, true, c.flags);
    ASSERT_TRUE(shell.Window());
    const HWND dialog = shell.Window()->m_hWnd;
    EXPECT_EQ(::IsWindowVisible(::GetDlgItem(dialog, IDC_INCOMING_FORWARD)) != FALSE, c.shown) << c.voiceBox << c.flags;
    EXPECT_EQ(ui::Driver::Text(::GetDlgItem(dialog, IDC_INCOMING_NUMBER)), u"0301");  // as shown to the user
    if (c.shown) driver.SavePng(dialog, VELDRA_BINARY_DIR "/client_telephony_incoming_call.png");
  }
}

TEST(IncomingCall, ShowsUnknownForAnEmptyNumberAfterARefreshAndOpensOnlyWithTheSetting) {
  ui::Driver driver;
  FakeTelephonyHost host;
  CTelephone own(host);
  own.calls.push_back({" ", "", 9, 1, kStateAlerting, 0});
  IncomingCallWindow shell(host, own);
  shell.OnIncomingCall(9, false, kQueryFlagDeflect);
  EXPECT_FALSE(shell.Window());  // the DlgCall setting is off
  shell.OnIncomingCall(9, true, kQueryFlagDeflect);
  ASSERT_TRUE(shell.Window());
  const HWND dialog = shell.Window()->m_hWnd;
  shell.OnIncomingCall(9, true, kQueryFlagDeflect);  // a second event 25 refreshes it
  EXPECT_EQ(shell.Window()->m_hWnd, dialog);
  EXPECT_EQ(ui::Driver::Text(::GetDlgItem(dialog, IDC_INCOMING_NUMBER)), u"Unknown");
  EXPECT_EQ(ui::Driver::Text(::GetDlgItem(dialog, IDC_INCOMING_NAME)), u"Unknown");
  driver.Click(::GetDlgItem(dialog, IDOK));  // Close hides it
  EXPECT_TRUE(::IsWindow(dialog));
  EXPECT_FALSE(::IsWindowVisible(dialog));
}

#ifdef TPX_PROGRAM

using IncomingCallEndToEnd = TelephonyEndToEnd;

TEST_F(IncomingCallEndToEnd, PickingUpAnswersTheCallAndEvent26ClosesTheWindow) {
  ui::Driver driver;
  MonitorOwnPhone();
  const std::uint32_t id = cti_.Ring("200", "301");
  Deliver(1, 0);
  ASSERT_TRUE(host_.Has(kEventIncomingCall, id));

  IncomingCallWindow shell(host_, own_);
  shell.OnIncomingCall(id, true, monitor_.QueryFlags());
  ASSERT_TRUE(shell.Window());
  const HWND dialog = shell.Window()->m_hWnd;
  EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(dialog, IDC_INCOMING_FORWARD)));
  driver.Click(::GetDlgItem(dialog, IDC_INCOMING_PICKUP));
  Deliver(1, 1);  // CONNECTED, then the command's answer
  EXPECT_EQ(GetCallState(own_, id), kStateConnected);
  const auto requests = cti_.Requests();
  EXPECT_NE(std::find(requests.begin(), requests.end(), "ANSWERCALL ID=" + std::to_string(id) + " COMPUTER=PC1"),
            requests.end());
  ASSERT_TRUE(host_.Has(kEventCallEnded, 0));  // the phone model's event 26 ...
  const std::size_t before = host_.events.size();
  shell.OnCallEnded();  // ... which the shell hands on
  EXPECT_FALSE(::IsWindow(dialog));
  EXPECT_FALSE(shell.Window());
  ASSERT_EQ(host_.events.size(), before + 1);  // the destruction posts event 26 once more
  EXPECT_EQ(host_.events.back(), std::make_pair(static_cast<std::uint32_t>(kEventCallEnded), std::uintptr_t{0}));
  shell.OnCallEnded();  // and that one finds no window
}

#endif  // TPX_PROGRAM

}  // namespace
}  // namespace telephony
