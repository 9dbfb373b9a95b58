// In-place editing of a cell: an Edit child, or a drop-down ComboBox child for columns marked
// RVCF_EDITCOMBO. The owner fills the editor when asked (RVN_BEGINITEMEDIT) and hears the final
// key and text (RVN_ENDITEMEDIT). Enter, Esc and Tab end the edit, and so does the focus leaving it.
#include <string>

#include "report_window.h"
#include "win32/combobox.h"
#include "win32/ctlmsg.h"
#include "win32/edit.h"
#include "win32/message.h"
#include "win32/input.h"
#include "win32/notify.h"
#include "win32/window.h"
#include "win32/windowpos.h"

namespace reportctrl {

namespace {

// Returns an empty string when the window has no text or the read fails. The extra character is
// room for the terminator, and the final resize cuts the string to what was really copied.
std::u16string ReportEditorText(HWND h) {
  const int n = GetWindowTextLengthW(h);
  std::u16string s(static_cast<std::size_t>(n) + 1, u'\0');
  const int got = GetWindowTextW(h, s.data(), n + 1);
  s.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  return s;
}

// The hooked procedure of the window that takes the editor's keys.
LRESULT CALLBACK ReportEditorHook(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  // Fetched before the switch because WM_NCDESTROY removes the hook and must still forward to the
  // previous procedure.
  const WNDPROC prev = ReportChildPrevProc(h);
  ReportWindow* report = ReportOfChild(h);
  switch (msg) {
    case WM_GETDLGCODE:
      // Added to the control's own answer so that a dialog around the report does not take Tab,
      // Enter or Esc for its navigation.
      return CallWindowProcW(prev, h, msg, wp, lp) | DLGC_WANTALLKEYS | DLGC_WANTTAB;
    case WM_KEYDOWN:
      // A handled key has destroyed this window by the time EditorKey returns, so nothing may
      // touch h afterwards. A false result means no edit was running or one was already ending,
      // and the key then goes on as usual.
      if (report && (wp == VK_RETURN || wp == VK_ESCAPE || wp == VK_TAB) && report->EditorKey(static_cast<int>(wp)))
        return 0;
      break;
    case WM_CHAR:
      // The character that follows the key press is swallowed too, since a single-line edit
      // control would beep at it; 27 is Esc.
      if (wp == u'\r' || wp == 27 || wp == u'\t') return 0;
      break;
    case WM_KILLFOCUS: {
      // The control handles its focus loss first, because EditorLostFocus may destroy it. Here wp
      // is the window receiving the focus, or null.
      const LRESULT r = CallWindowProcW(prev, h, msg, wp, lp);
      if (report) report->EditorLostFocus(reinterpret_cast<HWND>(wp));
      return r;
    }
    case WM_NCDESTROY:
      UnhookReportChild(h);
      return CallWindowProcW(prev, h, msg, wp, lp);
    default:
      break;
  }
  return CallWindowProcW(prev, h, msg, wp, lp);
}

}  // namespace

bool ReportWindow::BeginEdit(int row, int column) {
  const Column* col = model_.FindColumn(column);
  if (!model_.Valid(row) || !col || (col->format & RVCF_NOTEDITABLE) || !model_.IsShown(column)) return false;
  // Key 0 tells the owner that no key ended the previous edit.
  if (editor_) EndEdit(0);
  // Scrolling comes before CellRect, which fails for a row that is not on screen.
  EnsureVisible(row);
  RECT r;
  if (!CellRect(row, column, &r)) return false;
  const bool combo = (col->format & RVCF_EDITCOMBO) != 0;
  const RowRecord* rec = Record(row, column);
  const Cell* cell = rec ? rec->Find(column) : nullptr;
  const std::u16string text = cell ? cell->text : std::u16string();
  // The height of a drop-down combo box includes its opened list, hence eight cell heights: a cell
  // 20 pixels high gives 160. The field itself keeps its own height.
  HWND ed = combo ? CreateWindowExW(0, WC_COMBOBOXW, u"", WS_CHILD | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL, r.left,
                                    r.top, r.right - r.left, (r.bottom - r.top) * 8, hwnd_,
                                    reinterpret_cast<HMENU>(static_cast<LONG_PTR>(kReportComboId)), nullptr, nullptr)
                  : CreateWindowExW(0, WC_EDITW, text.c_str(), WS_CHILD | WS_BORDER | ES_AUTOHSCROLL, r.left, r.top,
                                    r.right - r.left, r.bottom - r.top, hwnd_,
                                    reinterpret_cast<HMENU>(static_cast<LONG_PTR>(kReportEditId)), nullptr, nullptr);
  if (!ed) return false;
  SendMessageW(ed, WM_SETFONT, reinterpret_cast<WPARAM>(Font()), FALSE);
  if (combo) SetWindowTextW(ed, text.c_str());
  NMRVITEMEDIT n{};
  n.iItem = row;
  n.iSubItem = column;
  n.hEditor = ed;
  n.lpszText = text.c_str();
  // A nonzero answer refuses the edit. The editor is still hidden, unhooked and absent from
  // editor_, so destroying it undoes everything.
  if (win32::SendNotifyToParent(hwnd_, &n.hdr, RVN_BEGINITEMEDIT) != 0) {
    DestroyWindow(ed);
    return false;
  }
  // In a combo box the keys and the focus go to its inner edit control, so that is the window to
  // hook; the combo box itself serves when it cannot be found.
  HWND keys = ed;
  if (combo) {
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    if (GetComboBoxInfo(ed, &info) && info.hwndItem) keys = info.hwndItem;
  }
  HookReportChild(keys, ReportEditorHook, hwnd_);
  // Recorded before SetFocus, so that messages sent while the focus moves already see a running
  // edit.
  editor_ = ed;
  editorKeys_ = keys;
  editRow_ = row;
  editColumn_ = column;
  ShowWindow(ed, SW_SHOW);
  SetFocus(keys);
  if (!combo) SendMessageW(ed, EM_SETSEL, 0, -1);
  return true;
}

bool ReportWindow::EditorKey(int vk) { return EndEdit(static_cast<UINT>(vk)); }

// Focus moving to the editor or one of its children, such as a combo box's edit field, does not
// end the edit.
void ReportWindow::EditorLostFocus(HWND to) {
  if (!editor_ || ending_) return;
  if (to == editor_ || (to && IsChild(editor_, to))) return;
  EndEdit(0);
}

// Moving the focus and destroying the editor can send WM_KILLFOCUS back into EditorLostFocus;
// ending_ stops that, or a call made by the owner while it is being notified, from ending the edit
// twice. The owner's answer is not used.
bool ReportWindow::EndEdit(UINT key) {
  if (!editor_ || ending_) return false;
  ending_ = true;
  HWND ed = editor_;
  const std::u16string text = ReportEditorText(ed);
  NMRVITEMEDIT n{};
  n.iItem = editRow_;
  n.iSubItem = editColumn_;
  n.hEditor = ed;
  n.nKey = key;
  n.lpszText = text.c_str();
  // The report takes the focus back only if the editor still had it; otherwise a click into
  // another window would have its focus pulled away.
  const HWND focus = GetFocus();
  const bool hadFocus = focus == ed || (focus && IsChild(ed, focus));
  win32::SendNotifyToParent(hwnd_, &n.hdr, RVN_ENDITEMEDIT);
  const int row = editRow_;
  editor_ = editorKeys_ = nullptr;
  editRow_ = editColumn_ = -1;
  if (hadFocus) SetFocus(hwnd_);
  DestroyWindow(ed);
  ending_ = false;
  InvalidateRow(row);
  return true;
}

}  // namespace reportctrl
