// The dialog class, DefDlgProc, dialogs made from templates and the modal loop.
#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <string>

#include "dialog_internal.h"
#include "dialog_template.h"
#include "user_internal.h"
#include "window_table.h"
#include "win32/dlgitemhook.h"
#include "win32/edit.h"
#include "win32/gdi_dc.h"
#include "win32/hook.h"
#include "win32/rect.h"
#include "win32/button.h"
#include "win32/codepage.h"
#include "win32/input.h"
#include "win32/message.h"
#include "win32/modal.h"
#include "win32/paint.h"
#include "win32/resources.h"
#include "win32/sysmetrics.h"
#include "win32/window.h"
#include "win32/windowpos.h"
#include "win32/wingdi.h"
#include "win32/scoped_gdi.h"
#include "win32/scoped_window_dc.h"

namespace win32::user {

namespace {

// The mutex is created on first use and deliberately not destroyed, so a window that goes away
// during static destruction can still take it.
std::mutex& DialogStateLock() {
  static auto* m = new std::mutex;
  return *m;
}

// Dialog states by window handle value. DialogStateLock guards the map, not the fields of a state.
// Entries are shared pointers, so a caller that holds one can go on reading it after
// ForgetDialogState has dropped the entry.
std::map<DWORD, std::shared_ptr<DialogState>>& DialogStates() {
  static auto* m = new std::map<DWORD, std::shared_ptr<DialogState>>;
  return *m;
}

// The state of the dialog this thread is creating, until its window takes it.
std::shared_ptr<DialogState>& PendingDialogState() {
  // One slot per thread, so two threads creating dialogs at once cannot take each other's state.
  thread_local std::shared_ptr<DialogState> pending;
  return pending;
}

// Computes v * num / den rounded to nearest, halves away from zero; den must be positive. The
// product is 64-bit so that it cannot overflow. For example 5 * 6 / 4 is 7.5: (30 + 2) / 4 gives
// 8, and -5 gives (-30 - 2) / 4 = -8.
int DialogMulDiv(int v, int num, int den) {
  const long long p = static_cast<long long>(v) * num;
  return static_cast<int>(p >= 0 ? (p + den / 2) / den : (p - den / 2) / den);
}

// Average character width and height of a font as dialog units measure it: the width of the
// alphabet in both cases over 52, rounded.
void DialogFontUnits(HFONT font, int* cx, int* cy) {
  TEXTMETRICW tm{};
  SIZE sz{};
  {
    const win32::ScopedGetDC dc(nullptr);
    // Declared after the DC, so it is destroyed first and the old font is back before the DC is
    // released.
    const win32::ScopedSelectObject with_font(dc.get(), font ? font : GetStockObject(SYSTEM_FONT));
    GetTextMetricsW(dc.get(), &tm);
    static constexpr char16_t kAlphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // The total width is halved in two integer steps: a width of 338 gives 338 / 26 = 13, then (13
    // + 1) / 2 = 7, which is 6.5 rounded up. Both results are held to at least 1 so that no dialog
    // unit is zero.
    GetTextExtentPoint32W(dc.get(), kAlphabet, 52, &sz);
  }
  *cx = std::max(1, static_cast<int>((sz.cx / 26 + 1) / 2));
  *cy = std::max(1, static_cast<int>(tm.tmHeight));
}

// Turns an item's class into something CreateWindowExW accepts: the six predefined ordinals become
// names, another nonzero ordinal is passed as a class atom. For a textual class the pointer leads
// into n, so n must outlive its use.
LPCWSTR DialogControlClass(const TemplateName& n) {
  switch (n.ordinal) {
    case 0x80: return u"Button";
    case 0x81: return u"Edit";
    case 0x82: return u"Static";
    case 0x83: return u"ListBox";
    case 0x84: return u"ScrollBar";
    case 0x85: return u"ComboBox";
    case 0: return n.text.c_str();
    default: return MAKEINTATOM(n.ordinal);
  }
}

// Builds the template's font; the caller owns the handle. Zero point size and zero weight fall
// back to 8 points and normal weight. The height is negative to ask for character height rather
// than cell height: 9 points at 96 dpi is (864 + 36) / 72 = 12, so lfHeight is -12.
HFONT DialogTemplateFont(const DialogTemplate& t) {
  LOGFONTW lf{};
  lf.lfHeight = -DialogMulDiv(t.pointSize ? t.pointSize : 8, win32::ScreenDpi(), 72);
  lf.lfWeight = t.weight ? t.weight : FW_NORMAL;
  lf.lfItalic = t.italic ? 1 : 0;
  lf.lfCharSet = t.charset;
  // One unit is kept back, so a long face name is cut and the zero from the initialiser still ends
  // it.
  const std::size_t n = std::min<std::size_t>(t.face.size(), LF_FACESIZE - 1);
  std::copy_n(t.face.data(), n, lf.lfFaceName);
  return CreateFontIndirectW(&lf);
}

// Creates the dialog and its controls and sends WM_INITDIALOG; shows it when the template says
// so or show is set. Null when the window or (without DS_NOFAILCREATE) a control fails.
HWND CreateDialogFromTemplate(HINSTANCE inst, const DialogTemplate& t, HWND parent, DLGPROC proc,
                              LPARAM param, bool show) {
  auto state = std::make_shared<DialogState>();
  // Without a template font the state's font stays unset and the units below are measured with the
  // system font. A font that could not be created is not marked as owned, so nothing tries to
  // delete it later.
  if (t.hasFont) {
    state->font = DialogTemplateFont(t);
    state->ownsFont = state->font != nullptr;
  }
  DialogFontUnits(state->font, &state->unitX, &state->unitY);
  const bool child = (t.style & WS_CHILD) != 0;
  // A dialog that is not a child is owned by a top-level window, so a control passed as parent is
  // replaced by its root ancestor.
  if (!child && parent) parent = GetAncestor(parent, GA_ROOT);
  // Horizontal dialog units are quarters of the character width, vertical ones eighths of its
  // height. With unitX 7, x = 10 gives (70 + 2) / 4 = 18. Width and height are converted on their
  // own rather than from the right and bottom edges, so equal template sizes give equal pixel
  // sizes wherever they stand.
  RECT r{DialogMulDiv(t.x, state->unitX, 4), DialogMulDiv(t.y, state->unitY, 8), 0, 0};
  r.right = r.left + DialogMulDiv(t.cx, state->unitX, 4);
  r.bottom = r.top + DialogMulDiv(t.cy, state->unitY, 8);
  DWORD exStyle = t.exStyle;
  if (t.style & DS_MODALFRAME) exStyle |= WS_EX_DLGMODALFRAME;
  // The window is made hidden so that it does not appear before its controls exist and
  // WM_INITDIALOG has run. The later test for showing it reads t.style, which still has the flag.
  DWORD style = t.style & ~WS_VISIBLE;
  if (t.style & DS_CONTROL) {
    // A dialog made to sit inside another one: no caption, and its controls join the parent's.
    style &= ~(WS_CAPTION | WS_SYSMENU);
    exStyle |= WS_EX_CONTROLPARENT;
  }
  // The template gives the client size, and the frame is added around it. Growing moves the corner
  // outward, so the result is shifted back to put the outer corner at the template position:
  // (10,10,110,60) grown to (7,-16,113,63) moves by (3,26) to (10,10,116,89).
  RECT wr = r;
  AdjustWindowRectEx(&wr, style, FALSE, exStyle);
  OffsetRect(&wr, r.left - wr.left, r.top - wr.top);
  // A child's position stays relative to its parent's client area, so only other dialogs are moved
  // into screen coordinates. DS_CENTER wins over the template position; otherwise the position
  // counts from the owner's client corner unless DS_ABSALIGN makes it a screen position.
  if (!child) {
    if (t.style & DS_CENTER) {
      RECT work{};
      SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
      OffsetRect(&wr, (work.left + work.right - (wr.right - wr.left)) / 2 - wr.left,
                 (work.top + work.bottom - (wr.bottom - wr.top)) / 2 - wr.top);
    } else if (!(t.style & DS_ABSALIGN) && parent) {
      POINT o{0, 0};
      ClientToScreen(parent, &o);
      OffsetRect(&wr, o.x, o.y);
    }
  }
  // The class is an atom if given by number, the standard dialog class if left empty, otherwise
  // the named class.
  LPCWSTR cls = t.cls.ordinal ? MAKEINTATOM(t.cls.ordinal) : t.cls.text.empty() ? WC_DIALOG : t.cls.text.c_str();
  // The state must be there before the first message reaches DefDlgProc.
  PendingDialogState() = state;
  HWND h = CreateWindowExW(exStyle, cls, t.caption.c_str(), style, wr.left, wr.top,
                           wr.right - wr.left, wr.bottom - wr.top, parent, nullptr, inst,
                           reinterpret_cast<LPVOID>(param));
  // A window that took the state and went away again has already let the font go.
  const bool taken = !PendingDialogState();
  // Clears a state that no window took, so that the next dialog created on this thread cannot pick
  // it up by mistake.
  PendingDialogState().reset();
  if (!h) {
    if (!taken && state->ownsFont) DeleteObject(state->font);
    return nullptr;
  }
  // Set only after CreateWindowExW has returned, so the given procedure does not see the messages
  // sent during window creation. It must be in place before WM_SETFONT and WM_INITDIALOG.
  SetWindowLongPtrW(h, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
  // This is the font the state already holds, so DialogDefault keeps its ownership instead of
  // deleting it.
  if (state->font) SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(state->font), FALSE);
  for (const DialogItemTemplate& it : t.items) {
    RECT cr{DialogMulDiv(it.x, state->unitX, 4), DialogMulDiv(it.y, state->unitY, 8), 0, 0};
    cr.right = cr.left + DialogMulDiv(it.cx, state->unitX, 4);
    cr.bottom = cr.top + DialogMulDiv(it.cy, state->unitY, 8);
    const std::u16string text = it.text.ordinal ? std::u16string() : it.text.text;
    HWND c = nullptr;
    if (!it.cls.ordinal && !it.cls.text.empty() && it.cls.text[0] == u'{') {
      // An embedded control named by its CLSID: the container's creator builds it.
      if (DialogItemCreator creator = GetDialogItemCreator()) {
        const DialogItemCreateInfo info{h, it.cls.text.c_str(), text.c_str(), it.style | WS_CHILD,
                                        it.exStyle, cr, it.id, it.creationData};
        c = creator(info);
      } else {
        // Gives the failure path below an error to report, as no window call has set one for this
        // item.
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
      }
    } else {
      // WS_EX_NOPARENTNOTIFY keeps the control from sending WM_PARENTNOTIFY to the dialog. For a
      // child window the menu argument carries the control's id.
      c = CreateWindowExW(it.exStyle | WS_EX_NOPARENTNOTIFY, DialogControlClass(it.cls),
                          text.c_str(), it.style | WS_CHILD, cr.left, cr.top,
                          cr.right - cr.left, cr.bottom - cr.top, h,
                          reinterpret_cast<HMENU>(static_cast<ULONG_PTR>(it.id)), inst,
                          const_cast<BYTE*>(it.creationData));
    }
    if (!c) {
      if (t.style & DS_NOFAILCREATE) continue;
      // Saved because DestroyWindow may change the last error before the caller reads it.
      const DWORD err = GetLastError();
      DestroyWindow(h);
      SetLastError(err);
      return nullptr;
    }
    // A new child goes below its siblings, so the controls keep template order, the order Tab walks.
    if (state->font) SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(state->font), FALSE);
    // The first control that reports itself as a default push button gives the dialog its default
    // id; later ones do not replace it.
    if (!state->defId && (DialogCodeOf(c) & DLGC_DEFPUSHBUTTON)) state->defId = static_cast<WORD>(it.id);
  }
  HWND first = GetNextDlgTabItem(h, nullptr, FALSE);
  const LRESULT wantFocus = SendMessageW(h, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
  // The dialog procedure may have destroyed the window while handling WM_INITDIALOG.
  if (!IsWindow(h)) return nullptr;
  const HWND focus = GetFocus();
  // Focus that the procedure has already put inside the dialog wins over the first tab stop. It is
  // only remembered here and is applied when the dialog is shown or activated.
  if (focus && IsChild(h, focus)) state->savedFocus = focus;
  else if (wantFocus && first && IsWindow(first)) state->savedFocus = first;
  if (show || (t.style & WS_VISIBLE)) {
    // Shown as ShowWindow(SW_SHOWNORMAL) shows a top-level window: active.
    ShowWindow(h, SW_SHOWNORMAL);
    if (!child) SetActiveWindow(h);
    if (!child && GetActiveWindow() == h) {
      // Activation normally moves the focus through WM_ACTIVATE and RestoreDialogFocus. This
      // covers the case where it is still outside the dialog, for instance because the dialog
      // procedure handled that message itself.
      const HWND f = GetFocus();
      if (!f || !IsChild(h, f)) DialogSetFocus(h, state->savedFocus ? state->savedFocus : first);
    }
  }
  return h;
}

// Shared by all the create and modal entry points. A null parent is allowed, a stale handle is
// refused before the template is parsed. Both refusals set the last error and return null.
HWND CreateDialogFromBytes(HINSTANCE inst, const void* bytes, std::size_t size, HWND parent,
                           DLGPROC proc, LPARAM param, bool show) {
  if (parent && !IsWindow(parent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  DialogTemplate t;
  if (!ParseDialogTemplate(bytes, size, &t, nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateDialogFromTemplate(inst, t, parent, proc, param, show);
}

// A narrow template name (or MAKEINTRESOURCE number) as the wide one the W functions take.
class WideTemplateName {
 public:
  explicit WideTemplateName(LPCSTR name)
      : number_(IS_INTRESOURCE(name)), text_(number_ ? std::u16string() : win32::MultiByteToWide(name)),
        name_(number_ ? reinterpret_cast<LPCWSTR>(name) : nullptr) {}
  // The pointer for a converted name leads into this object, so the object must live as long as
  // the name is in use.
  LPCWSTR get() const { return number_ ? name_ : text_.c_str(); }

 private:
  // Members are initialised in this order, and both of the others read number_, so it has to stay
  // first.
  bool number_;
  std::u16string text_;
  LPCWSTR name_;
};

// Null bytes mean that the template was not found.
struct FoundDialogTemplate {
  const void* bytes = nullptr;
  std::size_t size = 0;
};

FoundDialogTemplate FindDialogTemplate(HINSTANCE inst, LPCWSTR name) {
  HMODULE module = inst ? inst : win32::ResourceModule();
  HRSRC res = FindResourceW(module, name, RT_DIALOG);
  if (!res) return {};
  HGLOBAL data = LoadResource(module, res);
  return {LockResource(data), SizeofResource(module, res)};
}

// Fills in the id or the name, whichever kind of name was used; with a null name, as for a
// template in memory, both are left unset.
win32::ModalDialogInfo DialogModalInfoOf(HWND dlg, LPCWSTR name) {
  win32::ModalDialogInfo info;
  info.dialog = dlg;
  if (!name) return info;
  if (IS_INTRESOURCE(name)) info.templateId = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
  else info.templateName = name;
  return info;
}

// Runs the modal loop of a dialog made hidden; returns the EndDialog value.
INT_PTR DialogRunModal(HWND dlg, HWND owner, const win32::ModalDialogInfo& info) {
  // This reference keeps the state alive past DestroyWindow, whose WM_NCDESTROY drops the map
  // entry; the result is read from it at the very end.
  std::shared_ptr<DialogState> state = DialogStateOf(dlg, true);
  state->modal = true;
  // Only an owner that was enabled is disabled and remembered. One that was already disabled, say
  // by another modal dialog, is therefore not enabled when this one closes.
  if (owner && IsWindowEnabled(owner)) {
    EnableWindow(owner, FALSE);
    state->disabledOwner = owner;
  }
  // EndDialog may already have been called in WM_INITDIALOG; the dialog is then not shown here and
  // the loop below does not run.
  if (!state->ended) {
    ShowWindow(dlg, SW_SHOWNORMAL);
    SetActiveWindow(dlg);
    const HWND f = GetFocus();
    if (GetActiveWindow() == dlg && (!f || !IsChild(dlg, f)))
      DialogSetFocus(dlg, state->savedFocus ? state->savedFocus : GetNextDlgTabItem(dlg, nullptr, FALSE));
  }
  if (!state->ended) win32::NotifyModalDialog(info);  // not for a dialog ended in WM_INITDIALOG
  const bool idleMessages = !(GetWindowLongW(dlg, GWL_STYLE) & DS_NOIDLEMSG);
  // Limits WM_ENTERIDLE to one for each time the queue runs empty; the next message taken from the
  // queue arms it again.
  bool idleSent = false;
  MSG msg;
  // Ends through EndDialog, through destruction of the window without EndDialog, or through
  // WM_QUIT.
  while (IsWindow(dlg) && !state->ended) {
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      idleSent = false;
      if (msg.message == WM_QUIT) {
        // PeekMessageW has removed the quit message, so it is posted again for the message loop
        // that runs outside this one.
        PostQuitMessage(static_cast<int>(msg.wParam));
        break;
      }
      // A message filter hook gets the message first; one that it takes goes no further.
      if (CallMsgFilterW(&msg, static_cast<int>(MSGF_DIALOGBOX))) continue;
      // Keyboard navigation such as Tab, Enter and Escape is handled here; only what the dialog
      // manager leaves is translated and dispatched.
      if (!IsDialogMessageW(dlg, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      continue;
    }
    if (!idleSent && owner && idleMessages) {
      idleSent = true;
      SendMessageW(owner, WM_ENTERIDLE, MSGF_DIALOGBOX, reinterpret_cast<LPARAM>(dlg));
      // The owner's handler may have posted messages or ended the dialog, so both are checked
      // again before waiting.
      continue;
    }
    // Blocks until a message arrives. EndDialog only sets a flag, which is why it also posts
    // WM_NULL.
    WaitMessage();
  }
  // The owner comes back before the dialog goes, so activation returns to it.
  if (state->disabledOwner && IsWindow(state->disabledOwner)) EnableWindow(state->disabledOwner, TRUE);
  // EndDialog has usually enabled the owner and cleared this already; the step matters when the
  // loop ended by WM_QUIT or by destruction of the window.
  state->disabledOwner = nullptr;
  if (IsWindow(dlg)) DestroyWindow(dlg);
  return state->result;
}

INT_PTR DialogBoxFromBytes(HINSTANCE inst, const void* bytes, std::size_t size, HWND parent,
                           DLGPROC proc, LPARAM param, LPCWSTR name) {
  HWND dlg = CreateDialogFromBytes(inst, bytes, size, parent, proc, param, false);
  if (!dlg) return -1;
  // The owner is asked from the window, because creation may have replaced the given parent by its
  // root ancestor. A child dialog runs without one, so no window is disabled and no WM_ENTERIDLE
  // is sent.
  HWND owner = GetWindow(dlg, GW_OWNER);
  if (GetWindowLongW(dlg, GWL_STYLE) & WS_CHILD) owner = nullptr;
  return DialogRunModal(dlg, owner, DialogModalInfoOf(dlg, name));
}

// Messages for which the dialog procedure's return value is itself the result, such as the brush
// for WM_CTLCOLOREDIT. For other messages a nonzero return only means handled, and the result is
// in DWLP_MSGRESULT.
bool DialogSpecialResult(UINT msg) {
  switch (msg) {
    case WM_CTLCOLORMSGBOX: case WM_CTLCOLOREDIT: case WM_CTLCOLORLISTBOX: case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG: case WM_CTLCOLORSCROLLBAR: case WM_CTLCOLORSTATIC:
    case WM_INITDIALOG:
    case 0x0039:  // WM_COMPAREITEM
    case 0x002E:  // WM_VKEYTOITEM
    case 0x002F:  // WM_CHARTOITEM
    case 0x0037:  // WM_QUERYDRAGICON
      return true;
    default:
      return false;
  }
}

// Falls back to the first tab stop when the remembered control is gone, has left the dialog or is
// disabled. With no such control the focus stays where it is.
void RestoreDialogFocus(HWND dlg, DialogState& state) {
  HWND target = state.savedFocus;
  if (!target || !IsWindow(target) || !IsChild(dlg, target) || !IsWindowEnabled(target))
    target = GetNextDlgTabItem(dlg, nullptr, FALSE);
  if (target) DialogSetFocus(dlg, target);
}

void SetDefaultButtonLook(HWND button, bool isDefault) {
  const LRESULT code = DialogCodeOf(button);
  // Check boxes, group boxes and other controls that report neither push button code are left
  // alone, as setting a push button style would change their kind.
  if (!(code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) return;
  if (((code & DLGC_DEFPUSHBUTTON) != 0) == isDefault) return;
  const DWORD style = static_cast<DWORD>(GetWindowLongW(button, GWL_STYLE));
  // The mask clears the four button type bits and keeps the other low style bits: 0x50018001
  // becomes 0x8000 before the new type is added.
  SendMessageW(button, BM_SETSTYLE, (style & 0xFFF0) | (isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON), TRUE);
}

// Handles what the dialog procedure left unhandled. DefDlgProcW calls it only while the window
// still exists, since asking for the state here would otherwise create an entry for a dead handle.
LRESULT DialogDefault(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  std::shared_ptr<DialogState> state = DialogStateOf(dlg, true);
  switch (msg) {
    case WM_ERASEBKGND: {
      HDC dc = reinterpret_cast<HDC>(wp);
      // Sent to the dialog itself, so its procedure can choose the background brush; without one
      // the button face colour is used. Only the clip box is filled, which is the part being
      // redrawn.
      HBRUSH b = reinterpret_cast<HBRUSH>(SendMessageW(dlg, WM_CTLCOLORDLG, wp, reinterpret_cast<LPARAM>(dlg)));
      if (!b) b = GetSysColorBrush(COLOR_BTNFACE);
      RECT r;
      GetClipBox(dc, &r);
      FillRect(dc, &r, b);
      return 1;
    }
    case WM_CTLCOLORMSGBOX: case WM_CTLCOLOREDIT: case WM_CTLCOLORLISTBOX: case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG: case WM_CTLCOLORSCROLLBAR: case WM_CTLCOLORSTATIC:
      return reinterpret_cast<LRESULT>(DefaultControlColor(msg, reinterpret_cast<HDC>(wp)));
    case WM_SETFONT:
      // A different font replaces the one made from the template, which is deleted. The new one
      // belongs to the sender, so ownership ends here. The dialog units are not measured again.
      if (state->ownsFont && state->font != reinterpret_cast<HFONT>(wp)) {
        DeleteObject(state->font);
        state->ownsFont = false;
      }
      state->font = reinterpret_cast<HFONT>(wp);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(state->font);
    case WM_CLOSE: {
      // Closing is turned into a posted Cancel command; the window is not destroyed here. A
      // disabled Cancel button blocks it, while a dialog without one still gets the command, with
      // a null control handle.
      HWND cancel = GetDlgItem(dlg, IDCANCEL);
      if (!cancel || IsWindowEnabled(cancel))
        PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
      return 0;
    }
    case WM_ACTIVATE:
      // Losing activation remembers the focused control, and gaining it restores that control. A
      // nonzero high word means the window is minimised, and then the focus is left alone.
      if (LOWORD(wp) == WA_INACTIVE) {
        const HWND f = GetFocus();
        if (f && IsChild(dlg, f)) state->savedFocus = f;
      } else if (!HIWORD(wp)) {
        RestoreDialogFocus(dlg, *state);
      }
      return 0;
    case WM_SETFOCUS:
      RestoreDialogFocus(dlg, *state);
      return 0;
    case WM_NEXTDLGCTL: {
      // A nonzero low word of lp says that wp is the control's handle. Otherwise wp is a direction
      // from the current focus: nonzero for the previous tab stop, zero for the next.
      HWND target = LOWORD(lp) ? reinterpret_cast<HWND>(wp)
                               : GetNextDlgTabItem(dlg, GetFocus(), wp != 0 ? TRUE : FALSE);
      if (target && IsChild(dlg, target)) DialogSetFocus(dlg, target);
      return 0;
    }
    case DM_GETDEFID:
      // The high word marks the answer as valid, so id 1 gives 0x534B0001; plain 0 means there is
      // no default button.
      return state->defId ? static_cast<LRESULT>(MAKELONG(state->defId, DC_HASDEFID)) : 0;
    case DM_SETDEFID: {
      const WORD old = state->defId;
      state->defId = static_cast<WORD>(wp);
      // The old button loses its look before the new one gains it. An id of 0 removes the default,
      // and an id without a control is stored but changes no button's look.
      if (old != state->defId) {
        if (HWND b = old ? GetDlgItem(dlg, old) : nullptr) SetDefaultButtonLook(b, false);
        if (HWND b = state->defId ? GetDlgItem(dlg, state->defId) : nullptr) SetDefaultButtonLook(b, true);
      }
      return TRUE;
    }
    case DM_REPOSITION:
      return 0;
    default:
      return DefWindowProcW(dlg, msg, wp, lp);
  }
}

}  // namespace

// Finds the state of a dialog, or makes one when create is set. Moving the pending state out
// leaves that slot null, which is how CreateDialogFromTemplate learns that its window took the
// state.
std::shared_ptr<DialogState> DialogStateOf(HWND dlg, bool create) {
  std::lock_guard g(DialogStateLock());
  auto& states = DialogStates();
  auto it = states.find(HwndValue(dlg));
  if (it != states.end()) return it->second;
  if (!create || !dlg) return nullptr;
  // A dialog being created from a template hands over the state prepared for it.
  std::shared_ptr<DialogState> s = std::move(PendingDialogState());
  // A dialog window made directly with CreateWindowExW has no template, so it gets a fresh state
  // with system font units.
  if (!s) {
    s = std::make_shared<DialogState>();
    DialogFontUnits(nullptr, &s->unitX, &s->unitY);
  }
  states[HwndValue(dlg)] = s;
  return s;
}

WNDCLASSEXW DialogClassInfo() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = DefDlgProcW;
  // The room for the dialog's slots; DefDlgProcW treats windows with fewer extra bytes as no
  // dialog.
  wc.cbWndExtra = DLGWINDOWEXTRA;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  return wc;
}

// Drops only the map's reference. The font must already have been dealt with, as WM_NCDESTROY does
// in DefDlgProcW.
void ForgetDialogState(HWND dlg) {
  std::lock_guard g(DialogStateLock());
  DialogStates().erase(HwndValue(dlg));
}

// Moves the focus as the dialog manager does: a control that reports DLGC_HASSETSEL gets its whole
// text selected (0 to -1) first, and the default button look is updated afterwards. A null or
// stale handle does nothing.
void DialogSetFocus(HWND dlg, HWND control) {
  if (!control || !IsWindow(control)) return;
  const LRESULT code = DialogCodeOf(control);
  if (code & DLGC_HASSETSEL) SendMessageW(control, EM_SETSEL, 0, -1);
  SetFocus(control);
  DialogFocusMoved(dlg, control);
}

// Changes only how buttons look; defId stays as it is. With defId 1, focusing push button 2 makes
// 2 look default and 1 plain, and moving on to an edit field gives the look back to 1.
void DialogFocusMoved(HWND dlg, HWND focus) {
  std::shared_ptr<DialogState> state = DialogStateOf(dlg, false);
  if (!state) return;
  // A focused push button shows as the default one; elsewhere the dialog's default shows.
  const bool pushFocused = focus && IsChild(dlg, focus) &&
                           (DialogCodeOf(focus) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON));
  for (HWND c : DialogControls(dlg)) {
    // The test of defId keeps controls with id 0 from matching when the dialog has no default.
    const bool isDefault = pushFocused ? c == focus : state->defId && GetDlgCtrlID(c) == state->defId;
    SetDefaultButtonLook(c, isDefault);
  }
}

}  // namespace win32::user

using win32::user::DialogStateOf;

namespace {
// Whether h has the extra bytes of a dialog (DLGWINDOWEXTRA) for the dialog's slots.
bool HasDialogSlots(HWND h) {
  std::lock_guard g(win32::user::WindowLock());
  const auto w = win32::user::FindWin(h);
  return w && w->extra.size() >= static_cast<std::size_t>(DLGWINDOWEXTRA);
}
}  // namespace

// The dialog procedure sees each message first, and the default handling follows only if it
// returned 0. The first message to arrive here attaches the state prepared by
// CreateDialogFromTemplate to the window.
LRESULT DefDlgProcW(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam) {
  // A window that is no dialog (a control subclassed to this procedure) has no room for the
  // slots: its own extra bytes (a control's state) stay as they are and no dialog state is made.
  if (!HasDialogSlots(hDlg)) return DefWindowProcW(hDlg, Msg, wParam, lParam);
  DialogStateOf(hDlg, true);
  // Makes the result 0 when the procedure returns TRUE without setting one. A message sent to the
  // same dialog from inside the procedure clears the slot too, so the procedure should set it as
  // its last step.
  SetWindowLongPtrW(hDlg, DWLP_MSGRESULT, 0);
  auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(hDlg, DWLP_DLGPROC));
  const INT_PTR handled = proc ? proc(hDlg, Msg, wParam, lParam) : 0;
  if (Msg == WM_NCDESTROY) {
    // The dialog's own state goes whatever the procedure answered.
    if (auto state = DialogStateOf(hDlg, false); state && state->ownsFont) {
      DeleteObject(state->font);
      state->ownsFont = false;
    }
    // DefWindowProcW is called directly afterwards, because DialogDefault would create a new state
    // for the window.
    win32::user::ForgetDialogState(hDlg);
    return DefWindowProcW(hDlg, Msg, wParam, lParam);
  }
  // The procedure may have destroyed the window; its slots can then no longer be read.
  if (!IsWindow(hDlg)) return handled;
  if (handled) {
    if (win32::user::DialogSpecialResult(Msg)) return handled;
    return GetWindowLongPtrW(hDlg, DWLP_MSGRESULT);
  }
  if (Msg == WM_INITDIALOG) return TRUE;  // no procedure, or it left the focus to the dialog manager
  return win32::user::DialogDefault(hDlg, Msg, wParam, lParam);
}

LRESULT DefDlgProcA(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return DefDlgProcW(hDlg, Msg, wParam, lParam);
}

// Only a pointer is given, so the size passed on is just a huge upper bound, and the template has
// to be well formed by itself.
HWND CreateDialogIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATE lpTemplate, HWND hWndParent,
                                DLGPROC lpDialogFunc, LPARAM dwInitParam) {
  return win32::user::CreateDialogFromBytes(hInstance, lpTemplate,
                                            std::numeric_limits<std::size_t>::max() / 2,
                                            hWndParent, lpDialogFunc, dwInitParam, false);
}

HWND CreateDialogParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent,
                        DLGPROC lpDialogFunc, LPARAM dwInitParam) {
  const auto found = win32::user::FindDialogTemplate(hInstance, lpTemplateName);
  if (!found.bytes) return nullptr;
  return win32::user::CreateDialogFromBytes(hInstance, found.bytes, found.size, hWndParent,
                                            lpDialogFunc, dwInitParam, false);
}

HWND CreateDialogParamA(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent,
                        DLGPROC lpDialogFunc, LPARAM dwInitParam) {
  // Kept in a local so that a converted name outlives the call.
  const win32::user::WideTemplateName name(lpTemplateName);
  return CreateDialogParamW(hInstance, name.get(), hWndParent, lpDialogFunc, dwInitParam);
}

INT_PTR DialogBoxIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATE hDialogTemplate,
                                HWND hWndParent, DLGPROC lpDialogFunc, LPARAM dwInitParam) {
  return win32::user::DialogBoxFromBytes(hInstance, hDialogTemplate,
                                         std::numeric_limits<std::size_t>::max() / 2, hWndParent,
                                         lpDialogFunc, dwInitParam, nullptr);
}

INT_PTR DialogBoxParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent,
                        DLGPROC lpDialogFunc, LPARAM dwInitParam) {
  // A missing template returns -1, the same as a failed creation, since 0 can be a valid EndDialog
  // value.
  const auto found = win32::user::FindDialogTemplate(hInstance, lpTemplateName);
  if (!found.bytes) return -1;
  return win32::user::DialogBoxFromBytes(hInstance, found.bytes, found.size, hWndParent,
                                         lpDialogFunc, dwInitParam, lpTemplateName);
}

INT_PTR DialogBoxParamA(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent,
                        DLGPROC lpDialogFunc, LPARAM dwInitParam) {
  // The converted name has to last for the whole modal loop, not only for the template lookup.
  const win32::user::WideTemplateName name(lpTemplateName);
  return DialogBoxParamW(hInstance, name.get(), hWndParent, lpDialogFunc, dwInitParam);
}

// Records the result and hides the dialog, but does not destroy it: DialogRunModal does that once
// its loop sees the flag. A dialog without a modal loop therefore stays in existence, hidden.
BOOL EndDialog(HWND hDlg, INT_PTR nResult) {
  if (!IsWindow(hDlg)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  auto state = DialogStateOf(hDlg, false);
  if (!state) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  state->result = nResult;
  state->ended = true;
  // Enabled before the dialog is hidden, so that activation can go back to the owner. Clearing the
  // field keeps the modal loop from doing it again.
  if (state->disabledOwner && IsWindow(state->disabledOwner)) {
    EnableWindow(state->disabledOwner, TRUE);
    state->disabledOwner = nullptr;
  }
  // Called from another thread, it leaves the window visible until the modal loop destroys it.
  if (GetWindowThreadProcessId(hDlg, nullptr) == win32::CurrentThreadId()) ShowWindow(hDlg, SW_HIDE);
  PostMessageW(hDlg, WM_NULL, 0, 0);  // wakes the modal loop
  return TRUE;
}

// Converts dialog units to pixels in place, with the units measured when the dialog's state was
// made. Each edge is rounded on its own: with unitX 7, edges 1 and 3 become 2 and 5, a width of 3,
// while creation converts a width of 2 to 4.
BOOL MapDialogRect(HWND hDlg, LPRECT lpRect) {
  auto state = IsWindow(hDlg) ? DialogStateOf(hDlg, false) : nullptr;
  if (!state || !lpRect) {
    SetLastError(state ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  using win32::user::DialogMulDiv;
  lpRect->left = DialogMulDiv(lpRect->left, state->unitX, 4);
  lpRect->right = DialogMulDiv(lpRect->right, state->unitX, 4);
  lpRect->top = DialogMulDiv(lpRect->top, state->unitY, 8);
  lpRect->bottom = DialogMulDiv(lpRect->bottom, state->unitY, 8);
  return TRUE;
}

// Packs the system font's units, width in the low word and height in the high one: 7 by 16 gives
// 0x00100007. A dialog with its own font has other units, for which MapDialogRect is the one to
// use.
LONG GetDialogBaseUnits() {
  int cx = 0, cy = 0;
  win32::user::DialogFontUnits(nullptr, &cx, &cy);
  return static_cast<LONG>(MAKELONG(static_cast<WORD>(cx), static_cast<WORD>(cy)));
}
