// The update server choice.
#include "tpxautoupdate/select_server_form.h"

#include "win32/button.h"
#include "win32/combobox.h"
#include "win32/dialog.h"
#include "win32/input.h"
#include "win32/message.h"
#include "win32/msgbox.h"
#include "win32/static.h"
#include "win32/utf.h"
#include "win32/window.h"
#include "win32/windowpos.h"

namespace tpxautoupdate {

namespace {

// Lets the user pick or type an update server in a modal dialog. Names given to AddServer are
// copied into the combo box by Create, which ShowModal calls on first use. ShowModal then runs its
// own message loop until Proc writes the pressed button to result_. The window is hidden, not
// destroyed, at the end, so SelectedServer can still read the box afterwards.
constexpr char16_t kSelectClass[] = u"TpxAutoUpdateSelectServer";
constexpr int kServerBoxId = 300;
// The edit control's previous procedure, saved when Create puts EditProc in its place; EditProc
// passes on to it what it lets through.
WNDPROC g_selectEditProc = nullptr;

}  // namespace

// Lower case becomes upper case and other characters outside A-Z, 0-9 and underscore are refused:
// 'a' gives 'A', '7' stays, '-' gives nothing. Backspace also arrives as a character message and
// must pass, or typing could not be corrected.
std::optional<char16_t> FilterServerChar(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - u'a' + u'A');
  if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'\b') return c;
  return std::nullopt;
}

SelectServerForm::SelectServerForm() = default;

SelectServerForm::~SelectServerForm() {
  if (hwnd_ && IsWindow(hwnd_)) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

// Call before Create; the box is filled once, so later names would not appear in it.
void SelectServerForm::AddServer(const std::string& name) { servers_.push_back(name); }

HWND SelectServerForm::ServerBox() const { return GetDlgItem(hwnd_, kServerBoxId); }

bool SelectServerForm::Create(HWND owner) {
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &SelectServerForm::Proc;
    wc.lpszClassName = kSelectClass;
    return RegisterClassW(&wc) != 0;
  }();
  if (!registered) return false;
  hwnd_ = CreateWindowExW(0, kSelectClass, u"Client Updates - Configuration", WS_POPUP | WS_CAPTION | WS_SYSMENU, 120,
                          120, 320, 190, owner, nullptr, nullptr, this);
  if (!hwnd_) return false;
  auto make = [&](const char16_t* cls, const char16_t* text, DWORD style, int x, int y, int w, int h, int id) {
    return CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, hwnd_,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  };
  make(u"STATIC", u"Select Update Server", 0, 12, 10, 290, 18, -1);
  make(u"STATIC", u"Please enter or choose an update server", 0, 12, 32, 290, 18, -1);
  make(u"STATIC", u"Servers:", 0, 12, 62, 60, 18, -1);
  const HWND box = make(u"COMBOBOX", u"", CBS_DROPDOWN | WS_TABSTOP, 76, 60, 226, 120, kServerBoxId);
  make(u"BUTTON", u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 132, 120, 80, 26, IDOK);
  make(u"BUTTON", u"Cancel", BS_PUSHBUTTON | WS_TABSTOP, 222, 120, 80, 26, IDCANCEL);
  // Typed names end at 64 characters, which fits the 80 of SelectedServer's buffer with its
  // terminator.
  SendMessageW(box, CB_LIMITTEXT, 64, 0);
  for (const std::string& s : servers_)
    SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(win32::Utf8ToUtf16(s).c_str()));
  // Shown: the first server selected.
  SendMessageW(box, CB_SETCURSEL, 0, 0);
  // The first child of a drop-down combo box is its edit control, where the typed characters
  // arrive.
  if (HWND edit = GetWindow(box, GW_CHILD)) {
    g_selectEditProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SelectServerForm::EditProc)));
  }
  return true;
}

// -1 in result_ means no choice yet. If the quit message ends the loop first, it stays -1 and the
// answer is false, as for Cancel.
bool SelectServerForm::ShowModal(HWND owner) {
  if (!hwnd_ && !Create(owner)) return false;
  result_ = -1;
  ShowWindow(hwnd_, SW_SHOW);
  SetFocus(ServerBox());
  if (owner) EnableWindow(owner, FALSE);
  MSG msg;
  while (result_ < 0 && GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // The owner is enabled before the dialog is hidden; otherwise Windows could activate another
  // program's window.
  if (owner) EnableWindow(owner, TRUE);
  ShowWindow(hwnd_, SW_HIDE);
  return result_ == IDOK;
}

std::string SelectServerForm::SelectedServer() const {
  char16_t text[80] = {};
  GetWindowTextW(ServerBox(), text, 80);
  return win32::Utf16ToUtf8(text);
}

LRESULT CALLBACK SelectServerForm::EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CHAR) {
    const std::optional<char16_t> c = FilterServerChar(static_cast<char16_t>(wParam));
    if (!c) return 0;
    wParam = *c;
  }
  return CallWindowProcW(g_selectEditProc, hwnd, message, wParam, lParam);
}

LRESULT CALLBACK SelectServerForm::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* form = reinterpret_cast<SelectServerForm*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (form) {
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
      form->result_ = LOWORD(wParam);
      return 0;
    }
    // Counts as Cancel and stops here, because the default handling would destroy the window that
    // SelectedServer and a later ShowModal need.
    if (message == WM_CLOSE) {
      form->result_ = IDCANCEL;
      return 0;
    }
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace tpxautoupdate
