/*
 * Runs monitor messages through a telephone into real list controls and reads the rows back. The
 * monitor updates the calls of the telephone, which redraws both lists through their views;
 * connected calls go to one list and held calls to the other.
 */
#include "telephony/list_ctrl_call_view.h"

#include <gtest/gtest.h>

#include <string>

#include "afxcmn.h"
#include "telephony/phone.h"
#include "telephony_fake_host.h"

namespace telephony {
namespace {

// The telephone fills two real (headless) list controls: lines by call state, call ids as data.
TEST(ListCtrlCallView, TelephoneFillsActiveAndHeldLists) {
  // The list view class must be registered before Create can use it.
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
  ASSERT_TRUE(InitCommonControlsEx(&icc));
  CWnd host;
  ASSERT_TRUE(host.CreateEx(0, nullptr, u"Dial", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr,
                            nullptr));
  CListCtrl active_ctrl, held_ctrl;
  ASSERT_TRUE(active_ctrl.Create(WS_CHILD | LVS_REPORT, CRect(0, 0, 200, 80), &host, 23503));
  ASSERT_TRUE(held_ctrl.Create(WS_CHILD | LVS_REPORT, CRect(0, 90, 200, 170), &host, 23502));
  active_ctrl.InsertColumn(0, u"", LVCFMT_LEFT, 1);
  held_ctrl.InsertColumn(0, u"", LVCFMT_LEFT, 1);

  FakeTelephonyHost fake;
  fake.user_phones = {{"BOB", "301"}};
  // The narrow byte FC has to arrive in the control as U+00FC, which the expected row text checks.
  fake.real_names = {{"BOB", "Bob M\xfcller"}};  // an ANSI character
  CTelephone own(fake);
  own.SetDevice("200");
  PhoneMonitor monitor(fake, own);
  ListCtrlCallView active(active_ctrl), held(held_ctrl);
  own.SetCallLists(&active, &held);
  ASSERT_TRUE(monitor.ConnectPhone(&own, nullptr, nullptr));
  ASSERT_TRUE(monitor.HandleMessage("MONITORSTATUS DEVICE=200 CALLER=301 ID=7 STATE=CONNECTED", 1));
  ASSERT_TRUE(monitor.HandleMessage("MONITORSTATUS DEVICE=200 CALLER=302 ID=9 STATE=HOLD", 1));

  ASSERT_EQ(active_ctrl.GetItemCount(), 1);
  EXPECT_EQ(active_ctrl.GetItemText(0, 0), CString(u"Bob M\u00fcller  (Connected)"));
  EXPECT_EQ(active_ctrl.GetItemData(0), 7u);
  ASSERT_EQ(held_ctrl.GetItemCount(), 1);
  // 302 belongs to no listed user, so the row shows the number itself, with a 0 in front.
  EXPECT_EQ(held_ctrl.GetItemText(0, 0), CString(u"0302  (On hold)"));
  EXPECT_EQ(held_ctrl.GetItemData(0), 9u);

  // Without an ID the IDLE state applies to the whole phone, so both lists are emptied.
  ASSERT_TRUE(monitor.HandleMessage("MONITORSTATUS DEVICE=200 STATE=IDLE", 1));
  EXPECT_EQ(active_ctrl.GetItemCount(), 0);
  EXPECT_EQ(held_ctrl.GetItemCount(), 0);
  // Detaches the views before their controls are destroyed, so that the telephone no longer points
  // to them.
  own.SetCallLists(nullptr, nullptr);
  host.DestroyWindow();
}

}  // namespace
}  // namespace telephony
