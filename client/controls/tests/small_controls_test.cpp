// The small controls driven as a user drives them: the in-place number edit and combo box with
// the commands they send their owner, the priority combo, the animation strip and the rich edit
// whose links are found in order and report a click.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "afxcmn.h"
#include "client_controls/animation_strip.h"
#include "client_controls/focus_helpers.h"
#include "client_controls/inplace_editors.h"
#include "client_controls/link_rich_edit.h"
#include "client_controls/priority_combo.h"
#include "client_doubles/recording_services.h"
#include "testing/root_fixture.h"
#include "ui_driver/driver.h"
#include "win32/commctrl.h"
#include "win32/gdi_text.h"
#include "win32/richedit.h"
#include "win32/utf.h"

namespace {

// A window that records the commands and notifications its children send or post it.
class CHostWnd : public CWnd {
 public:
  std::vector<UINT> commands;
  std::vector<std::pair<UINT_PTR, UINT>> notices;  // id, code

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    if (lParam == 0) commands.push_back(LOWORD(wParam));
    return CWnd::OnCommand(wParam, lParam);
  }
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override {
    const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
    notices.emplace_back(hdr->idFrom, hdr->code);
    return CWnd::OnNotify(wParam, lParam, pResult);
  }
};

// A window in the place of the inbox-rules dialog: it records the rule-field choices it hears.
class CRulesWnd : public CWnd, public CRuleFieldSink {
 public:
  std::vector<std::string> chosen;
  BOOL OnRuleFieldChosen(int controlId, LPCWSTR value) override {
    chosen.push_back(std::to_string(controlId) + "," + win32::Utf16ToUtf8(value));
    return TRUE;
  }
};

class SmallControlsTest : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    SetFixedFontMetrics(true);
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&icc);
    ASSERT_TRUE(host.CreateEx(0, AfxRegisterWndClass(0), u"Host", WS_POPUP | WS_VISIBLE, CRect(0, 0, 400, 300),
                              nullptr, 0));
    ASSERT_TRUE(other.Create(WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(10, 250, 110, 270), &host, 99));
  }
  void TearDown() override {
    host.DestroyWindow();
    RootTest::TearDown();
  }
  ui::Driver driver;
  CHostWnd host;
  CEdit other;
};

TEST_F(SmallControlsTest, InplaceEditReadsClampedValuesAndReportsKeys) {
  CAutokillEdit edit;
  ASSERT_TRUE(edit.Create(WS_CHILD | ES_AUTOHSCROLL, CRect(10, 10, 70, 30), &host, 13453));
  struct Case {
    const char16_t* typed;
    int value;
  } cases[] = {{u"150", 100}, {u"-5", 100}, {u"42", 42}, {u"7x", 7}, {u"abc", 0}, {u"100", 100}, {u"0", 0}};
  for (const Case& c : cases) {
    edit.SetValue(55);
    edit.SetFocus();
    driver.Pump();
    EXPECT_TRUE(edit.IsWindowVisible()) << "gaining the focus shows it";
    edit.SetSel(0, -1);
    driver.Type(c.typed);
    BOOL changed = FALSE;
    int record = -1;
    edit.GetValue(changed, record);
    EXPECT_EQ(record, c.value) << win32::Utf16ToUtf8(c.typed);
    EXPECT_EQ(changed != FALSE, c.value != 55) << win32::Utf16ToUtf8(c.typed);
  }

  // Enter, Down and Up end editing at once; Down and Up then post the row moves; each hides.
  struct KeyCase {
    int vk;
    std::vector<UINT> commands;
  } keys[] = {{VK_RETURN, {kCmdInplaceEditEnd}},
              {VK_DOWN, {kCmdInplaceEditEnd, kCmdInplaceNextRow}},
              {VK_UP, {kCmdInplaceEditEnd, kCmdInplacePrevRow}},
              {VK_ESCAPE, {}}};
  for (const KeyCase& k : keys) {
    edit.SetFocus();
    driver.Pump();
    host.commands.clear();
    driver.Press(k.vk);
    EXPECT_EQ(host.commands, k.commands) << k.vk;
    EXPECT_FALSE(edit.IsWindowVisible()) << k.vk;
  }
  // Escape sent nothing; the focus leaving the edit does.
  host.commands.clear();
  driver.Click(other.m_hWnd);
  EXPECT_EQ(host.commands, std::vector<UINT>{kCmdInplaceEditEnd});
}

TEST_F(SmallControlsTest, InplaceComboEndsWithinOneTimerStepAndCallsTheRuleHandler) {
  // The combo's grandparent is the inbox-rules dialog; its parent a panel inside it.
  CRulesWnd rules;
  ASSERT_TRUE(rules.CreateEx(0, AfxRegisterWndClass(0), u"Rules", WS_POPUP | WS_VISIBLE, CRect(0, 0, 300, 200),
                                   nullptr, 0));
  CHostWnd panel;
  ASSERT_TRUE(panel.Create(AfxRegisterWndClass(0), nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 300, 200), &rules, 5));
  CAutokillComboBox combo;
  ASSERT_TRUE(combo.Create(WS_CHILD | CBS_DROPDOWNLIST | WS_VSCROLL, CRect(10, 10, 150, 130), &panel, 4743));
  combo.AddString(u"INBOX");
  combo.AddString(u"INBOX/Sales");
  CEdit next;
  ASSERT_TRUE(next.Create(WS_CHILD | WS_VISIBLE, CRect(10, 150, 100, 170), &panel, 6));

  combo.SetCurSel(0);
  combo.Show(SW_SHOW);
  combo.SetFocus();
  driver.Pump();
  driver.Press(VK_DOWN);  // the user picks the next entry
  EXPECT_EQ(rules.chosen, std::vector<std::string>{"4743,INBOX/Sales"});
  EXPECT_FALSE(combo.IsWindowVisible());

  // Focus moved away: the next 10-ms step ends the editing, not before.
  // The window it was given hears it, not the parent.
  CHostWnd owner;
  ASSERT_TRUE(owner.CreateEx(0, AfxRegisterWndClass(0), u"Owner", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0));
  combo.SetNotifyWnd(&owner);
  panel.commands.clear();
  combo.Show(SW_SHOW);
  combo.SetFocus();
  driver.Pump();
  driver.Click(next.m_hWnd);
  EXPECT_TRUE(combo.IsWindowVisible());
  EXPECT_TRUE(owner.commands.empty());
  driver.Advance(CAutokillComboBox::kFocusPeriod);
  EXPECT_EQ(owner.commands, std::vector<UINT>{kCmdInplaceEditEnd});
  EXPECT_FALSE(combo.IsWindowVisible());
  driver.Advance(100);
  EXPECT_EQ(owner.commands.size(), 1u) << "the watch stopped";
  EXPECT_TRUE(panel.commands.empty());
  owner.DestroyWindow();
  rules.DestroyWindow();
}

TEST_F(SmallControlsTest, PriorityComboListsFivePrioritiesAndFindsUnknownAsFirst) {
  CComboPriority combo;
  ASSERT_TRUE(combo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, CRect(10, 10, 150, 130), &host, 7));
  combo.Init();
  ASSERT_EQ(combo.GetCount(), 5);
  const char16_t* texts[] = {u"Urgent", u"High", u"Normal", u"Low", u"Overnight"};
  for (int i = 0; i < 5; ++i) {
    CString text;
    combo.GetLBText(i, text);
    EXPECT_EQ(text, CString(texts[i]));
    EXPECT_EQ(combo.GetItemData(i), CComboPriority::kPriorities[i]);
  }
  EXPECT_EQ(combo.GetPriority(), 5000u);
  EXPECT_EQ(combo.FindPriority(2000), 0);
  EXPECT_EQ(combo.FindPriority(10000), 4);
  combo.SelectPriority(6000);
  EXPECT_EQ(combo.GetPriority(), 6000u);
  combo.SelectPriority(2000);
  EXPECT_EQ(combo.GetPriority(), 1000u);
}

TEST_F(SmallControlsTest, AnimationStripPlaysTenFramesAndWraps) {
  CAviBitmapWnd strip;
  EXPECT_FALSE(strip.LoadStrip(static_cast<HBITMAP>(nullptr), 16));
  ASSERT_TRUE(strip.Create(AfxRegisterWndClass(0), nullptr, WS_CHILD | WS_VISIBLE, CRect(200, 10, 230, 40), &host,
                           34567));
  // A strip of ten 16 x 16 frames, frame n filled with grey level 20 n.
  CClientDC screen(&host);
  CDC mem;
  mem.CreateCompatibleDC(&screen);
  CBitmap bitmap;
  bitmap.CreateCompatibleBitmap(&screen, 16, 160);
  CBitmap* old = mem.SelectObject(&bitmap);
  for (int n = 0; n < 10; ++n) mem.FillSolidRect(0, 16 * n, 16, 16, RGB(20 * n, 20 * n, 20 * n));
  mem.SelectObject(old);
  ASSERT_TRUE(strip.LoadStrip(static_cast<HBITMAP>(bitmap.Detach()), 16));
  EXPECT_EQ(strip.FrameCount(), 10);
  CRect placed;
  strip.GetWindowRect(&placed);
  host.ScreenToClient(&placed);
  EXPECT_EQ(placed, CRect(0, 0, 16, 16));

  auto shownGrey = [&] {
    CClientDC dc(&strip);
    return GetRValue(dc.GetPixel(8, 8));
  };
  strip.Start();
  std::vector<int> frames;
  for (int i = 0; i < 11; ++i) {
    driver.Advance(CAviBitmapWnd::kFramePeriod);
    frames.push_back(strip.FrameIndex());
    EXPECT_EQ(shownGrey(), 20 * strip.FrameIndex());
  }
  EXPECT_EQ(frames, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1}));
  strip.Stop();
  EXPECT_EQ(strip.FrameIndex(), 0);
  driver.Advance(500);
  EXPECT_EQ(strip.FrameIndex(), 0) << "stopped";
}

TEST_F(SmallControlsTest, LinksAreFoundInOrderProtectedAndReportClicks) {
  doubles::RecordingApp app;
  app.oldRichEdit = true;
  client::ScopedServices services(nullptr, &app, nullptr);
  CHoverRichEditCtrl edit;
  ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | ES_MULTILINE, CRect(10, 40, 390, 120), &host, 8161));
  // "file" appears twice: the first link takes the first, the second the one after it; "Zed" is
  // never found and ends the pass before "end" is looked for.
  edit.AddLink(0, u"file", 1);
  edit.AddLink(1, u"file", 0);
  edit.AddLink(2, u"Zed", 1);
  edit.AddLink(3, u"end", 1);
  edit.SetText(u"Open the file or this file to the end");
  edit.ApplyLinks();
  const auto& links = edit.Links();
  EXPECT_EQ(links[0].nStart, 9);
  EXPECT_EQ(links[0].nEnd, 13);
  EXPECT_EQ(links[1].nStart, 22);
  EXPECT_EQ(links[1].nEnd, 26);
  EXPECT_EQ(links[3].nEnd, 0) << "not looked for";

  auto effectsAt = [&](long pos, COLORREF* colour) {
    edit.SetSel(pos, pos + 1);
    CHARFORMAT2W cf{};
    cf.cbSize = sizeof cf;
    edit.GetSelectionCharFormat(cf);
    if (colour) *colour = cf.crTextColor;
    return cf.dwEffects;
  };
  COLORREF colour = 0;
  EXPECT_EQ(effectsAt(10, &colour) & (CFE_LINK | CFE_UNDERLINE | CFE_PROTECTED), CFE_LINK | CFE_UNDERLINE | CFE_PROTECTED);
  EXPECT_EQ(colour, CHoverRichEditCtrl::kBlue);
  EXPECT_EQ(effectsAt(23, &colour) & CFE_LINK, CFE_LINK);
  EXPECT_EQ(colour, CHoverRichEditCtrl::kRed);
  EXPECT_EQ(effectsAt(2, nullptr) & (CFE_LINK | CFE_PROTECTED), CFE_PROTECTED) << "before the first link";
  EXPECT_EQ(effectsAt(13, nullptr) & (CFE_LINK | CFE_PROTECTED), CFE_PROTECTED) << "between the links";
  EXPECT_EQ(effectsAt(30, nullptr) & CFE_PROTECTED, 0u) << "the pass ended at the missing link";

  long start = 10, end = 11;
  EXPECT_EQ(edit.FindLink(start, end), 0);
  EXPECT_EQ(start, 9);
  EXPECT_EQ(end, 13);
  start = end = 2;
  EXPECT_EQ(edit.FindLink(start, end), -1);

  // A click on the second link: EN_LINK with the control's notice id goes to the owner.
  const LRESULT at = edit.SendMessage(EM_POSFROMCHAR, 23, 0);
  host.notices.clear();
  driver.Click(ui::Driver::ScreenPoint(edit.m_hWnd, {static_cast<short>(LOWORD(at)) + 2, static_cast<short>(HIWORD(at)) + 4}));
  ASSERT_FALSE(host.notices.empty());
  EXPECT_EQ(host.notices.back(), (std::pair<UINT_PTR, UINT>{CHoverRichEditCtrl::kLinkNotifyId, EN_LINK}));
  CStaticWhite label;
  ASSERT_TRUE(label.Create(u"Links and the strip", WS_CHILD | WS_VISIBLE, CRect(10, 130, 200, 150), &host, 10));
  driver.Pump();
  const auto png = std::filesystem::path(::testing::TempDir()) / "small_controls.png";
  EXPECT_TRUE(driver.SavePng(host.m_hWnd, png.string()));
}

TEST_F(SmallControlsTest, DummyEditPassesTheFocusOn) {
  CEditDummy dummy;
  ASSERT_TRUE(dummy.Create(WS_CHILD | WS_VISIBLE, CRect(10, 200, 60, 220), &host, 77));
  CEdit target;
  ASSERT_TRUE(target.Create(WS_CHILD | WS_VISIBLE, CRect(70, 200, 160, 220), &host, 78));
  // With a focus target the focus goes on to it.
  dummy.SetFocusTarget(&target);
  driver.Click(dummy.m_hWnd);
  EXPECT_EQ(::GetFocus(), target.m_hWnd);
  // A command wins over the focus target: it is posted to the command's target.
  dummy.SetCommand(4321, &host);
  host.commands.clear();
  driver.Advance(1000);  // no double-click
  driver.Click(dummy.m_hWnd);
  EXPECT_EQ(host.commands, std::vector<UINT>{4321});
  // Neither: the hook hears the dummy's grandparent.
  dummy.SetCommand(0, nullptr);
  dummy.SetFocusTarget(nullptr);
  CWnd* heard = &dummy;
  CEditDummy::SetFallbackFocus([&](CWnd* grandparent) {
    heard = grandparent;
    return true;
  });
  driver.Click(other.m_hWnd);
  driver.Advance(1000);
  driver.Click(dummy.m_hWnd);
  CEditDummy::SetFallbackFocus(nullptr);
  EXPECT_EQ(heard, nullptr) << "the host is a top-level window";
}

}  // namespace
