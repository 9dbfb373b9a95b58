// A host window for report list tests: the control's parent, which answers the item requests of
// owner-data mode from a cell function and records every other notification with its hit
// information. With the fixed font metrics every text line is 16 pixels high, so a row is 20
// pixels (2-pixel margins) and the header 26.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "reportctrl/reportctrl.h"
#include "ui_driver/driver.h"
#include "win32/ctlmsg.h"
#include "win32/gdi_objects.h"
#include "win32/gdi_text.h"
#include "win32/input.h"
#include "win32/message.h"
#include "win32/window.h"
#include "win32/windowpos.h"
#include "win32/scoped_gdi.h"

namespace rvtest {

// Drives a report control in a real window and keeps what it sends to its parent, so a test can
// compare the notifications with the input it made. SetUp creates the host window and a default
// cell function, then a test calls MakeReport, which creates the control as the host's child. The
// control's WM_NOTIFY messages reach ReportHostProc, which shares the single HostState with the
// fixture: functions set there shape the replies, and the vectors there collect the events.
// TearDown destroys the windows before the class, font and state they depend on.
struct Note {
  Note(int c, int r, int col, UINT st = 0, UINT old = 0, UINT k = 0, UINT ky = 0, std::u16string t = {})
      : code(c), row(r), column(col), state(st), oldState(old), keys(k), key(ky), text(std::move(t)) {}
  int code;
  int row;
  int column;
  UINT state = 0;
  UINT oldState = 0;
  UINT keys = 0;
  UINT key = 0;  // editor end key
  std::u16string text;
  // Compares every field, so an expected Note must also give the states and keys that the control
  // reported, not just code, row and column.
  bool operator==(const Note&) const = default;
};

struct HostState {
  std::vector<Note> notes;
  std::vector<int> asked;  // rows asked for by RVN_ITEMCALLBACK, in order
  // When this is empty, a request leaves the text buffer untouched.
  std::function<std::u16string(int row, int column)> cell;
  std::function<void(RVITEM&)> extra;                     // more fields of an answer
  std::function<LRESULT(const NMHDR*)> answer;            // answers notifications other than requests
  std::vector<std::pair<int, LPARAM>> deleted;            // RVN_ITEMDELETED: row and its data
  std::vector<WORD> keys;                                 // RVN_KEYDOWN keys
  bool takeKeys = false;                                  // the answer to RVN_KEYDOWN
  // One instance serves all windows of the host class, because the window procedure is a free
  // function that keeps no data per window.
  static HostState& Get() {
    static HostState s;
    return s;
  }
};

inline LRESULT CALLBACK ReportHostProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m != WM_NOTIFY) return DefWindowProcW(h, m, w, l);
  HostState& s = HostState::Get();
  auto* n = reinterpret_cast<NMHDR*>(l);
  const int code = static_cast<int>(n->code);
  if (n->code == RVN_ITEMCALLBACK) {
    RVITEM& it = reinterpret_cast<NMRVITEMCALLBACK*>(n)->item;
    // Repeated requests for a row are logged again, so a test that wants distinct rows must remove
    // the duplicates itself.
    s.asked.push_back(it.iItem);
    if (s.cell && (it.nMask & RVIM_TEXT)) {
      const std::u16string t = s.cell(it.iItem, it.iSubItem);
      // Keeps one place for the terminating zero: with iTextMax 32, at most 31 characters are
      // copied and longer text is cut.
      const std::size_t k = std::min(t.size(), static_cast<std::size_t>(it.iTextMax - 1));
      std::copy_n(t.data(), k, it.lpszText);
      it.lpszText[k] = 0;
    }
    // Runs after the text is filled in, so it can add to or replace that part of the answer.
    if (s.extra) s.extra(it);
    return 0;
  }
  if (n->code == RVN_ITEMDRAWPREVIEW) return 0;
  if (n->code == RVN_ITEMDELETED) {
    const auto* d = reinterpret_cast<const NMRVITEMDELETED*>(n);
    s.deleted.emplace_back(d->rv.iItem, d->lParam);
    return 0;
  }
  if (n->code == RVN_KEYDOWN) {
    s.keys.push_back(reinterpret_cast<const NMRVKEYDOWN*>(n)->wVKey);
    return s.takeKeys ? 1 : 0;
  }
  Note note{code, -1, -1};
  if (n->code == RVN_BEGINITEMEDIT || n->code == RVN_ENDITEMEDIT) {
    const auto* e = reinterpret_cast<const NMRVITEMEDIT*>(n);
    note.row = e->iItem;
    note.column = e->iSubItem;
    note.key = e->nKey;
    // The text is read only when editing ends, and a null pointer leaves the note's text empty.
    if (n->code == RVN_ENDITEMEDIT && e->lpszText) note.text = e->lpszText;
  } else if (n->code >= RVN_ITEMRCLICK && n->code <= RVN_ITEMCLICK) {
    const auto* r = reinterpret_cast<const NMREPORTVIEW*>(n);
    note.row = r->iItem;
    note.column = r->iSubItem;
    note.state = r->nState;
    note.oldState = r->nOldState;
    note.keys = r->nKeys;
  } else {
    return DefWindowProcW(h, m, w, l);  // the header's own notifications pass by
  }
  // Recorded before the answer function runs, so that function finds its own notification as the
  // newest note, and notes caused by messages it sends come later.
  s.notes.push_back(note);
  return s.answer ? s.answer(n) : 0;
}

class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The state is static and outlives each fixture, so leftovers of an earlier test are dropped
    // before the default cell function is set.
    HostState::Get() = HostState{};
    HostState::Get().cell = [](int row, int column) {
      return u"r" + ToText(row) + u"c" + ToText(column);
    };
    ASSERT_TRUE(RegisterReportControlClass());
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = ReportHostProc;
    wc.lpszClassName = u"ReportTestHost";
    RegisterClassExW(&wc);
    // The previous setting is kept so that TearDown can restore it for tests that follow in the
    // same process.
    oldFixed_ = SetFixedFontMetrics(true);
    font_.reset(CreateFontW(-16, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Arial"));
    host_ = CreateWindowExW(0, u"ReportTestHost", u"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                            nullptr, nullptr);
    ASSERT_NE(host_, nullptr);
  }
  void TearDown() override {
    // Destroys the child report too. This must come before UnregisterClassW, which fails while a
    // window of the class exists, and before the font in use is deleted.
    DestroyWindow(host_);
    UnregisterClassW(u"ReportTestHost", nullptr);
    font_.reset();
    SetFixedFontMetrics(oldFixed_);
    // Also drops the functions a test installed, which may capture its local variables by
    // reference.
    HostState::Get() = HostState{};
    driver_.Pump();
  }
  static std::u16string ToText(int v) {
    const std::string s = std::to_string(v);
    return std::u16string(s.begin(), s.end());
  }
  // A report with columns 10 ("Name", 100), 11 ("Size", 80), 12 ("Kind", 80) shown in this order.
  HWND MakeReport(DWORD style, int rows, RECT r = {0, 0, 400, 300}) {
    HWND rep = CreateWindowExW(0, kReportCtrlClassName, u"", WS_CHILD | WS_VISIBLE | style, r.left, r.top,
                               r.right - r.left, r.bottom - r.top, host_, reinterpret_cast<HMENU>(7), nullptr, nullptr);
    EXPECT_NE(rep, nullptr);
    SendMessageW(rep, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), TRUE);
    Define(rep, 10, u"Name", 100);
    Define(rep, 11, u"Size", 80);
    Define(rep, 12, u"Kind", 80);
    // The columns are activated only after all three are defined, and the order of these messages
    // gives the order shown.
    for (int id : {10, 11, 12}) SendMessageW(rep, RVM_ACTIVATECOLUMN, static_cast<WPARAM>(id), -1);
    if (style & RVS_OWNERDATA) {
      SendMessageW(rep, RVM_SETITEMCOUNT, static_cast<WPARAM>(rows), 0);
    } else {
      for (int k = 0; k < rows; ++k) {
        // Calls the cell function directly, so it must not be empty here: an empty std::function
        // throws. Only column 10 gets text in this mode.
        std::u16string t = HostState::Get().cell(k, 10);
        RVITEM it{};
        it.nMask = RVIM_TEXT;
        it.iItem = k;
        it.iSubItem = 10;
        it.lpszText = t.data();
        SendMessageW(rep, RVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&it));
      }
    }
    driver_.Pump();
    return rep;
  }
  static void Define(HWND rep, int id, const char16_t* caption, int width, UINT format = RVCF_TEXT, int minW = 0,
                     int maxW = 0, UINT ex = 0) {
    RVCOLUMN c{id, caption, width, minW, maxW, format, -1, ex};
    SendMessageW(rep, RVM_DEFINECOLUMN, 0, reinterpret_cast<LPARAM>(&c));
  }
  // The middle of row `row` (top row 0 shown) in column `column` (0 = first shown), in screen terms.
  POINT RowPoint(HWND rep, int row, int x = 50) const {
    // Row 2 gives y = 26 + 2 * 20 + 10 = 76 in client terms. The row counts from the top of the
    // view, so after scrolling it is not the item index.
    POINT p{x, kHeader + row * kRow + kRow / 2};
    ClientToScreen(rep, &p);
    return p;
  }
  static std::vector<int> Selected(HWND rep) {
    // The count sizes the buffer first, and the same size is then passed as its capacity.
    std::vector<int> rows(static_cast<std::size_t>(SendMessageW(rep, RVM_GETSELECTEDCOUNT, 0, 0)));
    SendMessageW(rep, RVM_GETSELECTEDITEMS, rows.size(), reinterpret_cast<LPARAM>(rows.data()));
    return rows;
  }
  static std::vector<Note>& Notes() { return HostState::Get().notes; }
  static std::vector<int> Codes() {
    std::vector<int> c;
    for (const Note& n : Notes()) c.push_back(n.code);
    return c;
  }
  void ClickWith(HWND rep, int row, int keys, int x = 50) {
    // Modifiers go down before the click and come up after it in reverse order, so none stays
    // pressed for the next step.
    if (keys & MK_SHIFT) driver_.KeyDown(VK_SHIFT);
    if (keys & MK_CONTROL) driver_.KeyDown(VK_CONTROL);
    driver_.Click(RowPoint(rep, row, x));
    if (keys & MK_CONTROL) driver_.KeyUp(VK_CONTROL);
    if (keys & MK_SHIFT) driver_.KeyUp(VK_SHIFT);
    driver_.Advance(2000);  // no double-clicks between steps
  }

  static constexpr int kRow = 20;
  static constexpr int kHeader = 26;
  ui::Driver driver_;
  HWND host_ = nullptr;
  win32::ScopedGdiObject font_;
  bool oldFixed_ = false;
};

}  // namespace rvtest
