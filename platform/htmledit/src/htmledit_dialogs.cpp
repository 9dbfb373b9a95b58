// The editing host's dialogs as windows.
#include "htmledit_dialogs.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "htmledit_ids.h"
#include "win32/button.h"
#include "win32/clipboard.h"
#include "win32/commdlg.h"
#include "win32/dialog.h"
#include "win32/edit.h"
#include "win32/gdi_dc.h"
#include "win32/input.h"
#include "win32/message.h"
#include "win32/modal.h"
#include "win32/msgbox.h"
#include "win32/paint.h"
#include "win32/path_map.h"
#include "win32/resources.h"
#include "win32/utf.h"
#include "win32/window.h"
#include "win32/windowpos.h"
#include "win32/scoped_window_dc.h"

namespace {

// Point sizes of the host's font sizes 1..7.
constexpr std::array<int, 7> kHtmlEditPoints = {8, 10, 12, 14, 18, 24, 36};
// What the font dialog opens on when the caret's text names no face or size.
constexpr const char* kHtmlEditDefaultFace = "Times New Roman";
// This is a host font size, not points: 3 stands for 12 points in the table above.
constexpr int kHtmlEditDefaultSize = 3;

// The buffer has one extra unit because GetWindowTextW counts the terminator in its limit. The
// second resize cuts the string to the characters really copied, so the terminator is not part of
// the result and an empty field gives an empty string.
std::u16string HtmlDlgText(HWND dlg, int id) {
  HWND h = GetDlgItem(dlg, id);
  std::u16string s(static_cast<std::size_t>(GetWindowTextLengthW(h)) + 1, u'\0');
  s.resize(static_cast<std::size_t>(GetWindowTextW(h, s.data(), static_cast<int>(s.size()))));
  return s;
}

// ---- Find and replace: the common modeless dialog, run as a modal one until the user closes it.
// Its owner is a hidden window of ours that hears the dialog's reports; each request runs the
// host's command at once, which takes the request back through the same callback (`pending`).

struct HtmlFindState {
  // When this is empty, the find callback opens no dialog.
  std::function<HRESULT(unsigned)> run;
  // Filled while `run` is executing, so the find callback can tell a command that wants its
  // request from a command that should open the dialog.
  std::optional<htmlhost::FindRequest> pending;
  // Stops a find command that arrives during the dialog's message loop from opening a second
  // dialog.
  bool open = false;
};

// Lives on the stack of HtmlFindDialog; the hidden owner window reaches it through GWLP_USERDATA,
// so that pointer has to be cleared before HtmlFindDialog returns.
struct HtmlFindRun {
  HtmlFindState* state = nullptr;
  HWND dlg = nullptr;
};

LRESULT CALLBACK HtmlFindOwnerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // The common dialogs report through a registered message whose number is known only at run time.
  static const UINT findMsg = RegisterWindowMessageW(FINDMSGSTRINGW);
  auto* run = reinterpret_cast<HtmlFindRun*>(GetWindowLongPtrW(h, GWLP_USERDATA));
  if (m != findMsg || !run) return DefWindowProcW(h, m, w, l);
  const auto& fr = *reinterpret_cast<const FINDREPLACEW*>(l);
  // A closing dialog carries no request; the loop in HtmlFindDialog ends by itself once the window
  // is gone.
  if (fr.Flags & FR_DIALOGTERM) return 0;
  htmlhost::FindRequest r;
  r.what = win32::Utf16ToUtf8(std::u16string_view(fr.lpstrFindWhat));
  if (fr.lpstrReplaceWith) r.with = win32::Utf16ToUtf8(std::u16string_view(fr.lpstrReplaceWith));
  r.replaceAll = (fr.Flags & FR_REPLACEALL) != 0;
  r.matchCase = (fr.Flags & FR_MATCHCASE) != 0;
  const bool replace = (fr.Flags & (FR_REPLACE | FR_REPLACEALL)) != 0;
  // Must be set before `run`: the host command asks the find callback for its request and gets
  // this value instead of another dialog.
  run->state->pending = std::move(r);
  const HRESULT hr = run->state->run(replace ? htmlhost::IDM_REPLACE : htmlhost::IDM_FIND);
  // Cleared so that the next find command opens a dialog instead of repeating this request.
  run->state->pending.reset();
  if (hr == S_FALSE)
    MessageBoxW(run->dlg, u"Finished searching the document.", replace ? u"Replace" : u"Find", MB_OK | MB_ICONINFORMATION);
  return 0;
}

// Makes a modeless dialog behave as a modal one: the owner is disabled and messages are pumped
// here until the dialog window is gone. Nothing is returned, since each request has already run
// through HtmlFindOwnerProc.
void HtmlFindDialog(HWND owner, bool replace, HtmlFindState& state) {
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = HtmlFindOwnerProc;
    wc.lpszClassName = u"VeldraHtmlEditFindOwner";
    return RegisterClassExW(&wc) != 0;
  }();
  if (!registered) return;
  HWND helper = CreateWindowExW(0, u"VeldraHtmlEditFindOwner", u"", WS_POPUP, 0, 0, 0, 0, owner, nullptr, nullptr,
                                nullptr);
  if (!helper) return;
  HtmlFindRun run{&state, nullptr};
  // The common dialog writes the user's text into these buffers before each report, so they must
  // live as long as the dialog does. Each holds 255 characters and a terminator.
  std::array<WCHAR, 256> what{}, with{};
  FINDREPLACEW fr{};
  fr.lStructSize = sizeof fr;
  fr.hwndOwner = helper;
  fr.Flags = FR_DOWN | FR_HIDEWHOLEWORD | FR_HIDEUPDOWN;  // the host searches forward, by text
  fr.lpstrFindWhat = what.data();
  fr.wFindWhatLen = static_cast<WORD>(what.size());
  fr.lpstrReplaceWith = with.data();
  fr.wReplaceWithLen = static_cast<WORD>(with.size());
  run.dlg = replace ? ReplaceTextW(&fr) : FindTextW(&fr);
  if (run.dlg) {
    // Attached only once the dialog exists, so the owner procedure does not see a run without a
    // dialog handle.
    SetWindowLongPtrW(helper, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&run));
    state.open = true;
    // An owner that was already disabled is left alone here and is not enabled afterwards either.
    const bool disable = owner && IsWindowEnabled(owner);
    if (disable) EnableWindow(owner, FALSE);
    win32::ModalDialogInfo info;
    info.dialog = run.dlg;
    win32::NotifyModalDialog(info);
    MSG msg;
    while (IsWindow(run.dlg)) {
      if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        WaitMessage();
        continue;
      }
      // The quit message is posted again so that the outer message loop sees it too; the dialog,
      // still open in this case, is destroyed below.
      if (msg.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(msg.wParam));
        break;
      }
      // Keys such as Tab, Enter and Esc are used up here; dispatching them as well would handle
      // them twice.
      if (!IsDialogMessageW(run.dlg, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }
    // The owner is enabled before a dialog that is still open is destroyed, so that activation can
    // return to it. Both handles are tested because a dispatched message may have destroyed either
    // window.
    if (disable && IsWindow(owner)) EnableWindow(owner, TRUE);
    if (IsWindow(run.dlg)) DestroyWindow(run.dlg);
    state.open = false;
  }
  SetWindowLongPtrW(helper, GWLP_USERDATA, 0);
  DestroyWindow(helper);
}

// ---- Font: the common font dialog, opened on the caret's formatting. What the user left as it
// was stays unchanged (no face, size or colour is written for it).

std::optional<htmlhost::FontRequest> HtmlFontDialog(HWND owner, const htmlhost::FontRequest& now) {
  const std::string face = now.face.empty() ? kHtmlEditDefaultFace : now.face;
  // A size outside 1 to 7, such as 0, opens the dialog on the default.
  const int size = now.size >= 1 && now.size <= 7 ? now.size : kHtmlEditDefaultSize;
  const COLORREF colour = HtmlEditColourRef(now.colour).value_or(RGB(0, 0, 0));
  LOGFONTW lf{};
  const std::u16string wideFace = win32::Utf8ToUtf16(face);
  // At most LF_FACESIZE - 1 units are copied into the zeroed structure, which keeps the name
  // terminated.
  wideFace.copy(lf.lfFaceName, std::min<std::size_t>(wideFace.size(), LF_FACESIZE - 1));
  const win32::ScopedGetDC screen(nullptr);
  const int dpi = screen && GetDeviceCaps(screen.get(), LOGPIXELSY) > 0 ? GetDeviceCaps(screen.get(), LOGPIXELSY) : 96;
  // A negative height asks for the character height without internal leading. Size 3 is 12 points,
  // and at 96 dpi 12 * 96 / 72 gives 16, so the height is -16.
  lf.lfHeight = -static_cast<LONG>(std::lround(HtmlEditPointsOfFontSize(size) * dpi / 72.0));
  lf.lfWeight = now.bold ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = now.italic ? 1 : 0;
  lf.lfUnderline = now.underline ? 1 : 0;
  CHOOSEFONTW cf{};
  cf.lStructSize = sizeof cf;
  cf.hwndOwner = owner;
  cf.lpLogFont = &lf;
  cf.Flags = CF_SCREENFONTS | CF_EFFECTS | CF_INITTOLOGFONTSTRUCT;
  cf.rgbColors = colour;
  if (!ChooseFontW(&cf)) return std::nullopt;
  htmlhost::FontRequest r;
  const std::string chosenFace = win32::Utf16ToUtf8(std::u16string_view(lf.lfFaceName));
  // Compared with the face the dialog opened on, not with now.face, so a default face that was
  // merely left in place is not written.
  if (chosenFace != face) r.face = chosenFace;
  // iPointSize is in tenths of a point, and adding 5 rounds to the nearest point. Size 4 opens as
  // 14 points, which is 19 pixels at 96 dpi or about 14.2 points; that rounds back to 14, so the
  // size counts as unchanged.
  const int chosenSize = HtmlEditFontSizeOfPoints((cf.iPointSize + 5) / 10);
  if (chosenSize != size) r.size = chosenSize;
  if (cf.rgbColors != colour) r.colour = HtmlEditColourText(cf.rgbColors);
  // The three styles are passed on as chosen, without a comparison with the old ones.
  r.bold = lf.lfWeight >= FW_BOLD;
  r.italic = lf.lfItalic != 0;
  r.underline = lf.lfUnderline != 0;
  return r;
}

// ---- Insert picture: its source typed or chosen with Browse (a file URL then).

struct HtmlPictureRun {
  std::string src;
};

// Called at the start, on each change of the text and after Browse, so that OK is enabled only
// while there is a source.
void HtmlPictureEnableOk(HWND dlg) {
  EnableWindow(GetDlgItem(dlg, IDOK), GetWindowTextLengthW(GetDlgItem(dlg, IDC_HTMLEDIT_PICTURE_SRC)) > 0);
}

void HtmlPictureBrowse(HWND dlg) {
  std::array<WCHAR, 1024> file{};
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = dlg;
  // The filter is a list of pairs, label then patterns, each ended by a null; the literal's own
  // terminator closes the list.
  ofn.lpstrFilter = u"Pictures (*.gif;*.jpg;*.jpeg;*.png;*.bmp)\0*.gif;*.jpg;*.jpeg;*.png;*.bmp\0All Files (*.*)\0*.*\0";
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER;
  std::string native;  // the dialog answers with a Windows path; the URL names the file itself
  // Cancelling, or a path that cannot be mapped, leaves the field as it was.
  if (!GetOpenFileNameW(&ofn) || !win32::MapPath(std::u16string_view(file.data()), native)) return;
  const std::u16string url = win32::Utf8ToUtf16(HtmlEditFileUrl(native));
  SetDlgItemTextW(dlg, IDC_HTMLEDIT_PICTURE_SRC, url.c_str());
  HtmlPictureEnableOk(dlg);
}

INT_PTR CALLBACK HtmlPictureProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    // Kept in the window because the OK button, which writes the result, arrives in a later
    // message.
    SetWindowLongPtrW(dlg, DWLP_USER, lParam);
    HtmlPictureEnableOk(dlg);
    return TRUE;
  }
  if (msg != WM_COMMAND) return FALSE;
  auto* run = reinterpret_cast<HtmlPictureRun*>(GetWindowLongPtrW(dlg, DWLP_USER));
  switch (LOWORD(wParam)) {
    case IDC_HTMLEDIT_PICTURE_SRC:
      if (HIWORD(wParam) == EN_CHANGE) HtmlPictureEnableOk(dlg);
      return TRUE;
    case IDC_HTMLEDIT_PICTURE_BROWSE: HtmlPictureBrowse(dlg); return TRUE;
    case IDOK: {
      const std::u16string src = HtmlDlgText(dlg, IDC_HTMLEDIT_PICTURE_SRC);
      if (src.empty()) return TRUE;
      run->src = win32::Utf16ToUtf8(src);
      EndDialog(dlg, IDOK);
      return TRUE;
    }
    case IDCANCEL: EndDialog(dlg, IDCANCEL); return TRUE;
    default: return FALSE;
  }
}

// The dialog writes into a local, which is still alive because DialogBoxParamW returns only after
// the dialog has ended. Any result but IDOK, including a failure to open, gives nothing.
std::optional<std::string> HtmlPictureDialog(HWND owner) {
  HtmlPictureRun run;
  if (DialogBoxParamW(nullptr, MAKEINTRESOURCEW(IDD_HTMLEDIT_PICTURE), owner, &HtmlPictureProc,
                      reinterpret_cast<LPARAM>(&run)) != IDOK)
    return std::nullopt;
  return run.src;
}

// ---- Paste special: as HTML (offered only when the clipboard holds "HTML Format") or as text.

INT_PTR CALLBACK HtmlPasteSpecialProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_INITDIALOG) {
    // Registering a name that already exists returns its existing number, so this finds HTML put
    // there by other programs too.
    const bool html = IsClipboardFormatAvailable(RegisterClipboardFormatA("HTML Format")) != 0;
    EnableWindow(GetDlgItem(dlg, IDC_HTMLEDIT_PASTE_HTML), html);
    CheckDlgButton(dlg, html ? IDC_HTMLEDIT_PASTE_HTML : IDC_HTMLEDIT_PASTE_TEXT, BST_CHECKED);
    return TRUE;
  }
  if (msg != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case IDOK:
      // The chosen button's id is itself the dialog result, so no state has to be shared with
      // HtmlPasteSpecialDialog.
      EndDialog(dlg, IsDlgButtonChecked(dlg, IDC_HTMLEDIT_PASTE_HTML) == BST_CHECKED ? IDC_HTMLEDIT_PASTE_HTML
                                                                                     : IDC_HTMLEDIT_PASTE_TEXT);
      return TRUE;
    case IDCANCEL: EndDialog(dlg, IDCANCEL); return TRUE;
    default: return FALSE;
  }
}

std::optional<bool> HtmlPasteSpecialDialog(HWND owner) {
  const INT_PTR r =
      DialogBoxParamW(nullptr, MAKEINTRESOURCEW(IDD_HTMLEDIT_PASTESPECIAL), owner, &HtmlPasteSpecialProc, 0);
  if (r == IDC_HTMLEDIT_PASTE_HTML) return true;
  if (r == IDC_HTMLEDIT_PASTE_TEXT) return false;
  return std::nullopt;
}

}  // namespace

// The callbacks outlive this call, so the owner function and the find state are held by shared
// pointers, and copies of the callbacks work on the same state.
htmlhost::Dialogs HtmlEditDialogs(std::function<HWND()> owner, std::function<HRESULT(unsigned)> run) {
  auto ownerOf = std::make_shared<std::function<HWND()>>(std::move(owner));
  // The top-level window of the owner: the one a modal dialog disables.
  const auto at = [ownerOf]() -> HWND {
    // Asked anew for each dialog, since the window may not exist yet when the callbacks are made.
    // No window, or a destroyed one, gives a dialog without an owner.
    HWND h = *ownerOf ? (*ownerOf)() : nullptr;
    return h && IsWindow(h) ? GetAncestor(h, GA_ROOT) : nullptr;
  };
  auto find = std::make_shared<HtmlFindState>();
  find->run = std::move(run);
  htmlhost::Dialogs d;
  d.find = [at, find](bool replace) -> std::optional<htmlhost::FindRequest> {
    if (find->pending) return find->pending;  // a request of the open dialog, run now
    if (!find->open && find->run) HtmlFindDialog(at(), replace, *find);
    return std::nullopt;  // every request ran while the dialog was open
  };
  d.font = [at](const htmlhost::FontRequest& now) { return HtmlFontDialog(at(), now); };
  d.picture = [at] { return HtmlPictureDialog(at()); };
  d.pasteSpecial = [at] { return HtmlPasteSpecialDialog(at()); };
  return d;
}

// The strict comparison keeps the smaller size on a tie: 11 points is one away from both 10 and 12
// and gives size 2. Values beyond the table go to its ends, so 72 gives 7.
int HtmlEditFontSizeOfPoints(int points) {
  int best = 0;
  for (int i = 1; i < static_cast<int>(kHtmlEditPoints.size()); ++i)
    if (std::abs(kHtmlEditPoints[static_cast<std::size_t>(i)] - points) <
        std::abs(kHtmlEditPoints[static_cast<std::size_t>(best)] - points))
      best = i;
  return best + 1;
}

int HtmlEditPointsOfFontSize(int size) {
  // A size out of range is clamped, so 0 gives 8 points and 9 gives 36.
  return kHtmlEditPoints[static_cast<std::size_t>(std::clamp(size, 1, 7) - 1)];
}

std::string HtmlEditColourText(COLORREF c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", GetRValue(c), GetGValue(c), GetBValue(c));
  return buf;
}

std::optional<COLORREF> HtmlEditColourRef(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  unsigned v = 0;
  // The digits build a number with red in the top byte, while a COLORREF has red in the lowest,
  // hence the reordering by RGB. "#ff0010" becomes 0xff0010, then red 255, green 0, blue 16.
  for (char ch : text.substr(1)) {
    const int d = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10 : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10 : -1;
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<unsigned>(d);
  }
  return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

// The third slash is the path's own first one. Escaping goes byte by byte, so a UTF-8 character of
// two bytes becomes two escapes. The bytes are unsigned because isalnum does not accept negative
// values.
std::string HtmlEditFileUrl(std::string_view path) {
  std::string url = "file://";
  for (unsigned char ch : path) {
    if (std::isalnum(ch) || std::string_view("/-._~").find(static_cast<char>(ch)) != std::string_view::npos) {
      url += static_cast<char>(ch);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", ch);
      url += buf;
    }
  }
  return url;
}
