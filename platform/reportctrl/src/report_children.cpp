// Child windows the report hooks, and the column chooser: a list box tied to the report that
// offers the columns it may show, from which a column is dragged onto the header or
// double-clicked to show it.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "report_window.h"
#include "win32/header.h"
#include "win32/input.h"
#include "win32/listbox.h"
#include "win32/message.h"
#include "win32/sysmetrics.h"
#include "win32/window.h"
#include "win32/windowpos.h"

namespace reportctrl {

namespace {
// Hooking, lookup and unhooking find their data on the child window through these two property
// names.
constexpr const char16_t* kReportChildOwnerProp = u"VeldraReportChildOwner";
constexpr const char16_t* kReportChildProcProp = u"VeldraReportChildProc";
}  // namespace

// Hook a child only once at a time: a second call would store the hook as its own predecessor, and
// forwarding a message would then recurse without end.
void HookReportChild(HWND child, WNDPROC hook, HWND report) {
  SetPropW(child, kReportChildOwnerProp, report);
  SetPropW(child, kReportChildProcProp,
           reinterpret_cast<HANDLE>(SetWindowLongPtrW(child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(hook))));
}

WNDPROC ReportChildPrevProc(HWND child) { return reinterpret_cast<WNDPROC>(GetPropW(child, kReportChildProcProp)); }

// Gives null when the child is not hooked or its report window no longer exists, so callers must
// check. The object pointer sits in the report window's extra bytes at offset 0.
ReportWindow* ReportOfChild(HWND child) {
  const auto owner = static_cast<HWND>(GetPropW(child, kReportChildOwnerProp));
  return owner && IsWindow(owner) ? reinterpret_cast<ReportWindow*>(GetWindowLongPtrW(owner, 0)) : nullptr;
}

// The procedure is put back before the properties go, because the hook needs them to find its
// predecessor.
void UnhookReportChild(HWND child) {
  const WNDPROC prev = ReportChildPrevProc(child);
  if (prev) SetWindowLongPtrW(child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(prev));
  RemovePropW(child, kReportChildProcProp);
  RemovePropW(child, kReportChildOwnerProp);
}


namespace {

// The list box handles each message first and its result is returned unchanged; the report merely
// follows the mouse.
LRESULT CALLBACK ReportChooserHook(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  const WNDPROC prev = ReportChildPrevProc(h);
  ReportWindow* report = ReportOfChild(h);
  const POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
  if (msg == WM_NCDESTROY) {
    // Both pointers were read above because unhooking removes the properties; the saved procedure
    // still has to receive this last message.
    if (report) report->ChooserGone(h);
    UnhookReportChild(h);
    return CallWindowProcW(prev, h, msg, wp, lp);
  }
  const LRESULT r = CallWindowProcW(prev, h, msg, wp, lp);
  if (!report) return r;
  switch (msg) {
    case WM_LBUTTONDOWN:
      report->ChooserPress(h, p);
      break;
    case WM_MOUSEMOVE:
      report->ChooserMove(h, p, (wp & MK_LBUTTON) != 0);
      break;
    case WM_LBUTTONUP:
      report->ChooserRelease(h, p);
      break;
    case WM_LBUTTONDBLCLK:
      report->ChooserDoubleClick(h, p);
      break;
    default:
      break;
  }
  return r;
}

}  // namespace

void ReportWindow::SetChooser(HWND list) {
  // Tying the same list again must stop here, or it would be hooked twice.
  if (list == chooser_) return;
  if (chooser_ && IsWindow(chooser_)) UnhookReportChild(chooser_);
  chooser_ = list;
  chooserColumn_ = -1;
  chooserDragging_ = false;
  if (list) HookReportChild(list, ReportChooserHook, hwnd_);
  FillChooser();
}

void ReportWindow::FillChooser() {
  if (!chooser_) return;
  SendMessageW(chooser_, LB_RESETCONTENT, 0, 0);
  for (int id : model_.ChooserColumns()) {
    const Column* c = model_.FindColumn(id);
    const LRESULT at = SendMessageW(chooser_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(c->caption.c_str()));
    // The item data goes to the index LB_ADDSTRING returned, since a sorted list box may not
    // append; a negative result means nothing was added.
    if (at >= 0) SendMessageW(chooser_, LB_SETITEMDATA, static_cast<WPARAM>(at), id);
  }
}

int ReportWindow::ChooserItemAt(HWND list, POINT p) const {
  const LRESULT hit = SendMessageW(list, LB_ITEMFROMPOINT, 0, MAKELPARAM(p.x, p.y));
  if (HIWORD(hit)) return -1;  // outside the items
  // An empty list has no such item, and the resulting LB_ERR is also -1, so callers test for a
  // negative id only.
  return static_cast<int>(SendMessageW(list, LB_GETITEMDATA, LOWORD(hit), 0));
}

void ReportWindow::ChooserPress(HWND list, POINT p) {
  chooserColumn_ = ChooserItemAt(list, p);
  chooserStart_ = p;
  chooserDragging_ = false;
}

void ReportWindow::ChooserMove(HWND, POINT p, bool button) {
  // Moving without the button means the release went elsewhere, so the pending drag is dropped.
  if (!button) {
    chooserColumn_ = -1;
    chooserDragging_ = false;
    return;
  }
  // The distance must exceed the system's drag size: with a size of 4, 4 pixels are still a click
  // and 5 start the drag. Once started, moving back does not end it.
  if (chooserColumn_ >= 0 && !chooserDragging_ &&
      (std::abs(p.x - chooserStart_.x) > GetSystemMetrics(SM_CXDRAG) ||
       std::abs(p.y - chooserStart_.y) > GetSystemMetrics(SM_CYDRAG)))
    chooserDragging_ = true;
}

void ReportWindow::ChooserRelease(HWND list, POINT p) {
  const int id = chooserColumn_;
  const bool dragged = chooserDragging_;
  // Cleared before the checks, so that no early return leaves a drag behind.
  chooserColumn_ = -1;
  chooserDragging_ = false;
  if (!dragged || id < 0 || !header_) return;
  // Dropped on the report: the column goes before the header item under the point, or after it
  // when the point is on the item's right half; left of all items first, right of them last.
  POINT screen = p;
  ClientToScreen(list, &screen);
  RECT wr;
  GetWindowRect(hwnd_, &wr);
  if (screen.x < wr.left || screen.x >= wr.right || screen.y < wr.top || screen.y >= wr.bottom) return;
  if (orderDirty_) RefreshColumnOrder();
  POINT hp = screen;
  ScreenToClient(header_, &hp);
  HDHITTESTINFO hit{};
  // Only the horizontal position counts: the height is set to the middle of the header, so a drop
  // on the rows finds the column above them.
  hit.pt = {hp.x, std::max(HeaderHeight() / 2, 0)};
  const int index = static_cast<int>(SendMessageW(header_, HDM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
  int position = hp.x < 0 ? 0 : -1;
  if (index >= 0) {
    // The hit test gives an item index, which may differ from the display position once columns
    // were moved, so the order is asked for separately.
    HDITEMW it{};
    it.mask = HDI_ORDER;
    SendMessageW(header_, HDM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&it));
    RECT ir{};
    SendMessageW(header_, HDM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ir));
    // For an item of order 2 from 100 to 200, a drop at 149 gives position 2 and one at 150 gives
    // 3.
    position = it.iOrder + (hp.x >= (ir.left + ir.right) / 2 ? 1 : 0);
  }
  // A negative result means the column was not shown, and then the parent gets no layout
  // notification.
  if (ActivateColumn(id, position) >= 0) NotifyLayout(id);
}

void ReportWindow::ChooserDoubleClick(HWND list, POINT p) {
  const int id = ChooserItemAt(list, p);
  if (id >= 0 && ActivateColumn(id, -1) >= 0) NotifyLayout(id);
}

// Runs while the list is being destroyed and only forgets the handle; the hook removes itself. The
// comparison keeps another list from clearing the current one.
void ReportWindow::ChooserGone(HWND list) {
  if (list == chooser_) chooser_ = nullptr;
}

}  // namespace reportctrl
