// The in-place editors over a host dialog: the start-key table, the keys that end the editing,
// Escape, focus loss, growing with the text, the combo box's width and choice, and the end
// record the owner receives once before the editor closes and deletes itself.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "data/layout_res.h"
#include "ui_driver/driver.h"
#include "win32/gdi_text.h"
#include "win32/sysmetrics.h"
#include "wizard/inplace_edit.h"

namespace {

// What one end record said, together with the key that ended the editing, which the record does
// not carry.
struct EndSeen {
  UINT code;
  UINT_PTR id;
  std::string text;
  UINT endKey;
};

// Plays the owner of the editors and keeps each end record, so the number of entries also shows
// that an editor reports only once.
class CHostDlg : public CDialog {
 public:
  CHostDlg() : CDialog(IDD_HOST) {}
  std::vector<EndSeen> ends;

 protected:
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override {
    const auto* record = reinterpret_cast<const InPlaceEndRecord*>(lParam);
    if (record->hdr.code != kInPlaceEndLabelEdit) return CDialog::OnNotify(wParam, lParam, pResult);
    UINT key = 0;
    // The editor still exists while its record is being handled, so its object can be asked for
    // the key. The permanent map gives null for an unknown handle instead of making a wrapper;
    // both casts then fail and the key stays 0.
    CWnd* editor = CWnd::FromHandlePermanent(record->hdr.hwndFrom);
    if (auto* e = dynamic_cast<CInPlaceEdit*>(editor)) key = e->endKey;
    if (auto* c = dynamic_cast<CInPlaceComboBox*>(editor)) key = c->endKey;
    ends.push_back({record->hdr.code, record->hdr.idFrom, record->text, key});
    return TRUE;
  }
};

struct InPlaceEditors : ::testing::Test {
  void SetUp() override {
    // This setting reaches beyond the fixture, so TearDown switches it off again for whatever runs
    // next. It is on before the host is created, so everything measured here uses the same
    // metrics.
    SetFixedFontMetrics(true);
    ASSERT_TRUE(host.Create(IDD_HOST));
    host.ShowWindow(SW_SHOW);
    driver.Pump();
  }
  void TearDown() override {
    host.DestroyWindow();
    SetFixedFontMetrics(false);
  }
  static std::u16string TextOf(HWND h) { return ui::Driver::Text(h); }
  ui::Driver driver;
  CHostDlg host;
  RECT cell{10, 10, 90, 30};
};

TEST_F(InPlaceEditors, StartKeyTable) {
  struct Case {
    UINT key;
    const char16_t* text;
    int selStart, selEnd;
    bool navigateOut;
  };
  // Key 1 and Enter leave the text with the caret behind it, Backspace removes the last character,
  // and Tab, Space and Down select everything. A character replaces the text, so 'a' turns "abc"
  // into "a". Only key 1 leaves navigateOut false.
  const Case cases[] = {
      {1, u"abc", 3, 3, false},     {VK_RETURN, u"abc", 3, 3, true}, {VK_BACK, u"ab", 2, 2, true},
      {VK_TAB, u"abc", 0, 3, true}, {VK_SPACE, u"abc", 0, 3, true},  {VK_DOWN, u"abc", 0, 3, true},
      {'a', u"a", 1, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // The editor deletes itself once it closes, so there is no delete here and the pointer must
    // not be used after the focus has moved. The handle is kept separately because it can still be
    // given to IsWindow.
    auto* edit = new CInPlaceEdit(&host, cell, 0, 1, CString(u"abc"), c.key);
    HWND h = edit->m_hWnd;
    ASSERT_TRUE(IsWindow(h));
    EXPECT_EQ(GetFocus(), h);
    EXPECT_EQ(TextOf(h), c.text);
    int s = -1, e = -1;
    edit->GetSel(s, e);
    EXPECT_EQ(s, c.selStart);
    EXPECT_EQ(e, c.selEnd);
    EXPECT_EQ(edit->navigateOut, c.navigateOut);
    EXPECT_EQ(edit->SendMessage(WM_GETDLGCODE), static_cast<LRESULT>(DLGC_WANTALLKEYS));
    host.SetFocus();  // ends it; the editor closes and deletes itself
    driver.Pump();
    EXPECT_FALSE(IsWindow(h));
    ASSERT_FALSE(host.ends.empty());
    EXPECT_EQ(host.ends.back().text, std::string(CStringA(CString(c.text)).GetString()));
  }
  EXPECT_EQ(host.ends.size(), std::size(cases));
  EXPECT_EQ(host.ends[0].code, static_cast<UINT>(-106));
  EXPECT_EQ(host.ends[0].id, 1u);
}

TEST_F(InPlaceEditors, NavigationKeysEndTheEditingWhenAllowed) {
  // Started by a click (key 1) the arrows move the caret; with Ctrl they end the editing.
  auto* edit = new CInPlaceEdit(&host, cell, 0, 1, CString(u"abc"), 1);
  HWND h = edit->m_hWnd;
  driver.Press(VK_LEFT);
  EXPECT_TRUE(host.ends.empty());
  EXPECT_EQ(GetFocus(), h);
  driver.Keys("Ctrl+Down");
  ASSERT_EQ(host.ends.size(), 1u);
  EXPECT_EQ(host.ends[0].endKey, static_cast<UINT>(VK_DOWN));
  EXPECT_FALSE(IsWindow(h));
  // Started by typing, Page Down alone ends it.
  edit = new CInPlaceEdit(&host, cell, 0, 1, CString(u"abc"), 'x');
  driver.Press(VK_NEXT);
  ASSERT_EQ(host.ends.size(), 2u);
  EXPECT_EQ(host.ends[1].endKey, static_cast<UINT>(VK_NEXT));
  EXPECT_EQ(host.ends[1].text, "x");
}

TEST_F(InPlaceEditors, EscapeRestoresAndReportsTheInitialTextOnce) {
  auto* edit = new CInPlaceEdit(&host, cell, 0, 1, CString(u"abc"), 1);
  HWND h = edit->m_hWnd;
  driver.Type(u"xyz");
  EXPECT_EQ(TextOf(h), u"abcxyz");
  driver.Press(VK_ESCAPE);
  driver.Pump();
  // Closing the editor also takes the focus from it, which on its own would end the editing. One
  // entry shows that the two causes do not both report.
  ASSERT_EQ(host.ends.size(), 1u);
  EXPECT_EQ(host.ends[0].text, "abc");
  EXPECT_EQ(host.ends[0].endKey, 27u);
  EXPECT_FALSE(IsWindow(h));
  // Enter ends with the typed text.
  edit = new CInPlaceEdit(&host, cell, 0, 1, CString(u"abc"), 1);
  driver.Type(u"d\n");
  driver.Pump();
  ASSERT_EQ(host.ends.size(), 2u);
  EXPECT_EQ(host.ends[1].text, "abcd");
  EXPECT_EQ(host.ends[1].endKey, 13u);
}

TEST_F(InPlaceEditors, TypingWidensTheEditUpToTheParentsEdge) {
  auto* edit = new CInPlaceEdit(&host, cell, 0, 1, CString(u""), 1);
  HWND h = edit->m_hWnd;
  driver.Type(u"abcdefgh");
  RECT r{};
  GetWindowRect(h, &r);
  host.ScreenToClient(&r);
  // A new DC has the system font selected, so the edit's own font must go in before measuring, and
  // the old one goes back before the DC is released.
  CClientDC dc(edit);
  CFont* old = dc.SelectObject(edit->GetFont());
  const int needed = dc.GetTextExtent(CString(u"abcdefgh  ")).cx;
  dc.SelectObject(old);
  EXPECT_EQ(r.left, cell.left);
  // The width wanted is that of the text plus two spaces. The cell's 80 pixels are the lower
  // limit, and the left edge stays where it was.
  EXPECT_EQ(r.right - r.left, std::max<int>(needed, cell.right - cell.left));
  // Two hundred more characters need far more room than there is, so growth stops exactly at the
  // right edge of the host's client area.
  driver.Type(std::u16string(200, u'w'));
  GetWindowRect(h, &r);
  host.ScreenToClient(&r);
  RECT client{};
  host.GetClientRect(&client);
  EXPECT_EQ(r.right, client.right);
  host.SetFocus();
  driver.Pump();
}

TEST_F(InPlaceEditors, ComboWidensToItsWidestChoiceAndReportsTheChoice) {
  CStringArray choices;
  for (const char16_t* c : {u"Red", u"Green", u"Turquoise"}) choices.Add(CString(c));
  // Only 20 pixels wide, so the width found below comes from the choices and not from the cell.
  const RECT narrow{10, 10, 30, 30};
  auto* combo = new CInPlaceComboBox(&host, narrow, CBS_DROPDOWNLIST, 1, choices, CString(u"Green"), 1);
  HWND h = combo->m_hWnd;
  ASSERT_TRUE(IsWindow(h));
  CClientDC dc(&host);
  CFont* old = dc.SelectObject(host.GetFont());
  // Room for the longest choice, a space on either side and the scroll bar of the list, measured
  // in the host's font.
  const int needed = dc.GetTextExtent(CString(u"Turquoise")).cx + 2 * dc.GetTextExtent(CString(u" ")).cx +
                     GetSystemMetrics(SM_CXVSCROLL);
  dc.SelectObject(old);
  RECT r{};
  GetWindowRect(h, &r);
  EXPECT_EQ(r.right - r.left, needed);
  EXPECT_EQ(combo->GetCurSel(), 1);
  EXPECT_EQ(GetFocus(), h);
  // Changing the selection from code sends no notification; the message that closes the list ends
  // the editing.
  combo->SetCurSel(2);
  combo->SendMessage(CB_SHOWDROPDOWN, FALSE);
  driver.Pump();
  ASSERT_EQ(host.ends.size(), 1u);
  EXPECT_EQ(host.ends[0].text, "Turquoise");
  EXPECT_FALSE(IsWindow(h));

  // A text that is no choice shows no selection and comes back as it was.
  combo = new CInPlaceComboBox(&host, narrow, CBS_DROPDOWNLIST, 1, choices, CString(u"Blue"), 1);
  h = combo->m_hWnd;
  EXPECT_EQ(combo->GetCurSel(), -1);
  combo->SendMessage(CB_SHOWDROPDOWN, FALSE);
  driver.Pump();
  ASSERT_EQ(host.ends.size(), 2u);
  EXPECT_EQ(host.ends[1].text, "Blue");
  EXPECT_FALSE(IsWindow(h));

  // Losing the focus ends a drop-down list with its choice, reported once.
  combo = new CInPlaceComboBox(&host, narrow, CBS_DROPDOWNLIST, 1, choices, CString(u"Red"), 1);
  h = combo->m_hWnd;
  host.SetFocus();
  driver.Pump();
  ASSERT_EQ(host.ends.size(), 3u);
  EXPECT_EQ(host.ends[2].text, "Red");
  EXPECT_FALSE(IsWindow(h));
}

}  // namespace
