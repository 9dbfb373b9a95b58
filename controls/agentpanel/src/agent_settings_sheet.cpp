// The settings sheet's two pages over the panel's configuration values.
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "agentpanel/agent_panel_window.h"
#include "agentpanel/owner_drawn.h"
#include "agentpanel/owner_drawn_windows.h"
#include "agentpanel/panel_texts.h"
#include "win32/button.h"
#include "win32/combobox.h"
#include "win32/commctrl.h"
#include "win32/dialog.h"
#include "win32/edit.h"
#include "win32/input.h"
#include "win32/message.h"
#include "win32/module.h"
#include "win32/prsht.h"
#include "win32/rect.h"
#include "win32/updown.h"
#include "win32/window.h"
#include "win32/windowpos.h"
#include "wizard/layout_windows.h"

#include "../res/agentpanel_res.h"

namespace agentpanel {

namespace {

// Both page procedures work on one instance, which they reach through the lParam of their property
// page. The object sits on the stack of RunAgentSettingsSheet, so nothing may use it once the
// modal sheet has closed. The values are a working copy: ticking a box changes nothing in them
// until ReadPages runs on OK.
struct SettingsSheet {
  CQueueAgentDlg& panel;
  AgentConfiguration values;
  // Each handle stays null until its page gets WM_INITDIALOG, and the property sheet creates a
  // page only when it is first shown. Code that uses them must test for null; a page that was not
  // opened keeps the values it was loaded with.
  HWND general = nullptr, acd = nullptr;
  // Set once the panel has accepted the values, so that the second page's PSN_APPLY does not apply
  // them again.
  bool applied = false;
  CLBSpinButtonCtrl wrap_up_spin{};  // the arrows of the wrap-up time (1083 with its edit 1054)
  CLBTabCtrl tab{};                  // the sheet's tab, drawn as the panel's
  std::vector<std::unique_ptr<CSeparator>> separators{};  // the pages' headings over etched lines
  HWND frame = nullptr;              // the sheet, its procedure replaced for the flat buttons
  WNDPROC frame_proc = nullptr;
};

// The sheets whose buttons are drawn flat, by window (one per modal sheet of a thread).
thread_local std::map<HWND, SettingsSheet*> tls_flat_sheets;

// A flat button: the face inside a one-pixel frame (dark for the default button), pressed as a
// sunken line, its text centred in the button's font, and the focus rectangle.
void DrawFlatButton(const DRAWITEMSTRUCT& d) {
  HDC dc = d.hDC;
  RECT r = d.rcItem;
  FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  const bool pressed = d.itemState & ODS_SELECTED;
  const bool is_default = GetDlgCtrlID(d.hwndItem) == IDOK;
  if (pressed) {
    DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT);
  } else {
    FrameRect(dc, &r, GetSysColorBrush(is_default ? COLOR_3DDKSHADOW : COLOR_BTNSHADOW));
  }
  char16_t text[64] = {};
  const int n = GetWindowTextW(d.hwndItem, text, 64);
  // A button without a font of its own answers WM_GETFONT with null. SelectObject then returns
  // null as well, and the restore below is skipped.
  const HGDIOBJ font = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(d.hwndItem, WM_GETFONT, 0, 0)));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor((d.itemState & ODS_DISABLED) ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
  RECT t = r;
  if (pressed) OffsetRect(&t, 1, 1);
  DrawTextW(dc, reinterpret_cast<LPCWSTR>(text), n, &t, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  if (font) SelectObject(dc, font);
  if (d.itemState & ODS_FOCUS) {
    InflateRect(&r, -3, -3);
    DrawFocusRect(dc, &r);
  }
}

// Stands in for the sheet's own procedure: it draws the three buttons and hands the other messages
// on to the procedure it replaced. The state is found by window handle, because the sheet's window
// has no slot here for a pointer.
LRESULT CALLBACK FlatSheetProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  const auto it = tls_flat_sheets.find(h);
  if (it == tls_flat_sheets.end()) return DefWindowProcW(h, m, w, l);
  // Copied out before the WM_NCDESTROY branch erases the map entry, since the call at the end
  // still needs it when the iterator is no longer valid.
  const WNDPROC previous = it->second->frame_proc;
  if (m == WM_DRAWITEM) {
    const auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(l);
    if (d && d->CtlType == ODT_BUTTON && (d->CtlID == IDOK || d->CtlID == IDCANCEL || d->CtlID == IDHELP)) {
      DrawFlatButton(*d);
      return TRUE;
    }
  }
  // This is the last message a window gets, so the old procedure and the map are put back here,
  // and the message is still passed on.
  if (m == WM_NCDESTROY) {
    SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
    it->second->frame = nullptr;
    tls_flat_sheets.erase(it);
  }
  return CallWindowProcW(previous, h, m, w, l);
}

// The sheet's OK, Cancel and Help buttons become flat owner-drawn ones.
void MakeFlatButtons(SettingsSheet& s, HWND sheet) {
  // Each page calls this while it initialises. Replacing the procedure a second time would store
  // FlatSheetProc as its own predecessor, and forwarding a message would then recurse without end.
  if (s.frame || !sheet) return;
  s.frame = sheet;
  tls_flat_sheets[sheet] = &s;
  s.frame_proc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(sheet, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&FlatSheetProc)));
  for (int id : {IDOK, IDCANCEL, IDHELP}) {
    const HWND button = GetDlgItem(sheet, id);
    if (!button) continue;
    const LONG style = GetWindowLongW(button, GWL_STYLE);
    // The button type is a number in the low bits and not a set of flags, so the old type is
    // cleared before the new one is put in. DrawFlatButton therefore tells the default button by
    // its id and not by its style.
    SetWindowLongW(button, GWL_STYLE, (style & ~static_cast<LONG>(BS_TYPEMASK)) | static_cast<LONG>(BS_OWNERDRAW));
    InvalidateRect(button, nullptr, TRUE);
  }
}

// The headings of the pages (General: Windows, Contact Center Management, User Interface; ACD:
// ACD, Service Provider) become separators.
constexpr int kSeparatorIds[] = {1028, 1029, 1030};

// One id list serves both pages, and ids that a page lacks are skipped. The sheet owns the
// separators because each object has to outlive this call while its heading is subclassed; if
// subclassing fails, the heading stays as the dialog made it.
void MakeSeparators(SettingsSheet& s, HWND page) {
  for (int id : kSeparatorIds) {
    const HWND heading = GetDlgItem(page, id);
    if (!heading) continue;
    auto separator = std::make_unique<CSeparator>();
    if (separator->SubclassWindow(heading)) s.separators.push_back(std::move(separator));
  }
}

// The General page's boxes and the values they show.
struct SheetBox {
  int id;
  // With a member pointer, FillGeneral and ReadPages walk the same table, so a new row is both
  // shown and read back.
  bool AgentGeneralPage::*value;
};
// The id 1083 is a check box here but the spin on the ACD page, so a lookup must go through the
// right page handle.
constexpr SheetBox kGeneralBoxes[] = {
    {1016, &AgentGeneralPage::always_on_top},  {1018, &AgentGeneralPage::start_with_windows},
    {1020, &AgentGeneralPage::auto_login},     {1053, &AgentGeneralPage::auto_logout},
    {1082, &AgentGeneralPage::auto_page_flip}, {1258, &AgentGeneralPage::confirm_close},
    {1259, &AgentGeneralPage::show_auto_wrap_up},
    {1083, &AgentGeneralPage::transparent_auto_wrap_up},
    {1084, &AgentGeneralPage::auto_show_icon}};
struct SheetAcdBox {
  int id;
  bool AgentAcdPage::*value;
};
constexpr SheetAcdBox kAcdBoxes[] = {{1063, &AgentAcdPage::display},
                                     {1064, &AgentAcdPage::auto_answer},
                                     {1067, &AgentAcdPage::power_dial},
                                     {1065, &AgentAcdPage::url_support},
                                     {1066, &AgentAcdPage::url_std_web}};

bool Ticked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }
void Tick(HWND page, int id, bool on) { CheckDlgButton(page, id, on ? BST_CHECKED : BST_UNCHECKED); }

// Reads at most 255 characters. Each UTF-16 unit from 0x80 up becomes one '?', so the result is
// plain ASCII.
std::string SheetText(HWND page, int id) {
  char16_t text[256] = {};
  const int n = GetDlgItemTextW(page, id, text, 256);
  std::string out;
  for (int i = 0; i < n; ++i) out += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
  return out;
}

// The boxes that depend on another: transparency on the wrap-up window's box, the browser on
// URL support (for a user with the rights), the profile list on the second profile choice.
void SheetEnable(const SettingsSheet& s) {
  if (s.general) EnableWindow(GetDlgItem(s.general, 1083), Ticked(s.general, 1259));
  if (s.acd && s.values.acd) {
    // The rights are tested again here; otherwise ticking URL support would enable the browser box
    // that FillAcd has just disabled.
    EnableWindow(GetDlgItem(s.acd, 1066), s.values.acd->privileged && Ticked(s.acd, 1065));
    EnableWindow(GetDlgItem(s.acd, 1052), Ticked(s.acd, 1051));
  }
}

// Copies the controls of the pages that were opened into the working values. PSN_APPLY calls it
// again after each refused attempt, so it reads everything afresh.
void ReadPages(SettingsSheet& s) {
  if (s.general)
    for (const SheetBox& b : kGeneralBoxes) s.values.general.*b.value = Ticked(s.general, b.id);
  if (s.acd && s.values.acd) {
    AgentAcdPage& a = *s.values.acd;
    a.phone = SheetText(s.acd, 1047);
    BOOL ok = FALSE;
    const int seconds = static_cast<int>(GetDlgItemInt(s.acd, 1054, &ok, TRUE));
    // An empty or non-numeric field leaves ok at FALSE and is stored as -1: "45" gives 45, ""
    // gives -1.
    a.wrap_up_seconds = ok ? seconds : -1;
    for (const SheetAcdBox& b : kAcdBoxes) a.*b.value = Ticked(s.acd, b.id);
    a.prompt_profile = Ticked(s.acd, 1050);
    const HWND list = GetDlgItem(s.acd, 1052);
    const LRESULT chosen = SendMessageW(list, CB_GETCURSEL, 0, 0);
    // CB_ERR is negative, so with nothing chosen in the list the profile keeps its loaded value.
    if (chosen >= 0) {
      char16_t text[256] = {};
      // The limit leaves room for the terminator in the 256-character buffer. A longer name is not
      // fetched, and the profile stays as it was.
      if (SendMessageW(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(chosen), 0) < 256) {
        SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(chosen), reinterpret_cast<LPARAM>(text));
        a.profile = AgentNarrow(text);
      }
    }
  }
}

void FillGeneral(SettingsSheet& s, HWND page) {
  s.general = page;
  for (const SheetBox& b : kGeneralBoxes) Tick(page, b.id, s.values.general.*b.value);
}

// Needs values.acd to be set, which holds because the sheet offers this page only in that case.
void FillAcd(SettingsSheet& s, HWND page) {
  s.acd = page;
  const AgentAcdPage& a = *s.values.acd;
  const std::u16string phone = AgentWide(a.phone), cti = AgentWide(a.cti_text);
  SetDlgItemTextW(page, 1047, reinterpret_cast<LPCWSTR>(phone.c_str()));
  SetDlgItemTextW(page, 1086, reinterpret_cast<LPCWSTR>(cti.c_str()));
  const HWND spin = GetDlgItem(page, 1083);
  SendMessageW(spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(page, 1054)), 0);
  SendMessageW(spin, UDM_SETRANGE32, 0, 300);
  SendMessageW(spin, UDM_SETPOS32, 0, a.wrap_up_seconds);
  // The text is written apart from the spin's position. With a stored -1 the spin moves to 0, the
  // nearest value in its range, while the field shows -1 and reads back as -1.
  SetDlgItemInt(page, 1054, static_cast<UINT>(a.wrap_up_seconds), TRUE);
  s.wrap_up_spin.Attach(spin);
  for (const SheetAcdBox& b : kAcdBoxes) Tick(page, b.id, a.*b.value);
  Tick(page, 1050, a.prompt_profile);
  Tick(page, 1051, !a.prompt_profile);
  // The stored profiles with the current one chosen (listed too when it is no longer stored).
  std::vector<std::string> names = a.profiles;
  if (!a.profile.empty() && std::find(names.begin(), names.end(), a.profile) == names.end())
    names.push_back(a.profile);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::u16string name = AgentWide(names[i]);
    SendDlgItemMessageW(page, 1052, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    // The loop index doubles as the list index. That holds only while the list starts empty and
    // keeps the order of insertion; a sorted combo box would select the wrong profile.
    if (names[i] == a.profile) SendDlgItemMessageW(page, 1052, CB_SETCURSEL, i, 0);
  }
  // Without the rights the ACD values are the administrator's; the number is the agent's only
  // while roaming.
  for (int id : {1107, 1047, 1086}) EnableWindow(GetDlgItem(page, id), a.privileged || a.roaming);
  if (!a.privileged)
    for (int id : {1108, 1054, 1109, 1083, 1063, 1064, 1067, 1065, 1066})
      EnableWindow(GetDlgItem(page, id), FALSE);
}

INT_PTR CALLBACK SheetPageProc(HWND page, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_INITDIALOG) {
    // During WM_INITDIALOG l points to the page's PROPSHEETPAGEW, whose lParam is the sheet. It is
    // kept in DWLP_USER because later messages do not carry it.
    auto* s = reinterpret_cast<SettingsSheet*>(reinterpret_cast<const PROPSHEETPAGEW*>(l)->lParam);
    SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(s));
    s->tab.Attach(reinterpret_cast<HWND>(SendMessageW(GetParent(page), PSM_GETTABCONTROL, 0, 0)));
    MakeSeparators(*s, page);
    MakeFlatButtons(*s, GetParent(page));
    // Box 1016 is on the General page only, so finding it tells the two pages apart.
    if (GetDlgItem(page, 1016))
      FillGeneral(*s, page);
    else
      FillAcd(*s, page);
    SheetEnable(*s);
    return TRUE;
  }
  // Null for messages that arrive before WM_INITDIALOG.
  auto* s = reinterpret_cast<SettingsSheet*>(GetWindowLongPtrW(page, DWLP_USER));
  if (!s) return FALSE;
  if (m == WM_COMMAND && HIWORD(w) == BN_CLICKED) {
    SheetEnable(*s);
    return FALSE;
  }
  if (m == WM_NOTIFY && reinterpret_cast<const NMHDR*>(l)->code == PSN_APPLY) {
    LRESULT result = PSNRET_NOERROR;
    if (!s->applied) {
      ReadPages(*s);
      const std::string module = [] {
        char path[1024] = {};
        const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
        // GetModuleFileNameA returns the buffer size when the path was cut, so a path that does
        // not fit becomes an empty string and not a shortened one.
        return std::string(path, n < sizeof path ? n : 0);
      }();
      if (s->panel.ApplyConfiguration(s->values, module)) {
        s->applied = true;
      } else {
        // Keeps the sheet open when the panel refuses the values. If the ACD page exists, it is
        // brought to the front first, so that the focus lands in a field the user can see.
        result = PSNRET_INVALID_NOCHANGEPAGE;
        if (s->acd) {
          PropSheet_SetCurSel(GetParent(page), nullptr, 1);
          SetFocus(GetDlgItem(s->acd, 1047));
        }
      }
    }
    // A dialog procedure answers a notification through DWLP_MSGRESULT and returns TRUE only to
    // say that it did. Returning the result itself would lose the refusal.
    SetWindowLongPtrW(page, DWLP_MSGRESULT, result);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

// Blocks until the sheet closes. True means that the user confirmed and the panel accepted the
// values; Cancel gives 0 and a failed sheet -1, and both come back as false.
bool RunAgentSettingsSheet(CQueueAgentDlg& panel, HWND owner) {
  SettingsSheet sheet{panel, panel.ReadConfiguration()};
  PROPSHEETPAGEW pages[2] = {};
  for (int i = 0; i < 2; ++i) {
    pages[i].dwSize = sizeof pages[i];
    pages[i].pszTemplate = MAKEINTRESOURCEW(i == 0 ? IDD_AGENT_PAGE_GENERAL : IDD_AGENT_PAGE_ACD);
    pages[i].pfnDlgProc = SheetPageProc;
    pages[i].lParam = reinterpret_cast<LPARAM>(&sheet);
  }
  const std::u16string caption = AgentWide(AgentText(IDS_AGENT_CONFIGURATION));
  PROPSHEETHEADERW h{};
  h.dwSize = sizeof h;
  h.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW;
  h.hwndParent = owner;
  h.pszCaption = reinterpret_cast<LPCWSTR>(caption.c_str());
  // Both pages are prepared above, but without ACD values only the first is counted, so FillAcd is
  // never reached.
  h.nPages = sheet.values.acd ? 2 : 1;
  h.ppsp = pages;
  InitCommonControls();
  return PropertySheetW(&h) > 0 && sheet.applied;
}

void AgentPanelWindows::OpenConfiguration() {
  if (panel_) RunAgentSettingsSheet(*panel_, figures_ ? figures_->Handle() : nullptr);
}

}  // namespace agentpanel
