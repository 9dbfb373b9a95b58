// Property sheets and wizards: the sheet is a dialog with a tab control (or, for a wizard, a
// separator and Back/Next/Finish) and a row of buttons; pages are child dialogs made from their
// templates the first time they are shown.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "comctl_internal.h"
#include "win32/button.h"
#include "win32/dialog.h"
#include "win32/hook.h"
#include "win32/input.h"
#include "win32/modal.h"
#include "win32/prsht.h"
#include "win32/resources.h"
#include "win32/static.h"

// Builds property sheets and wizards out of page records supplied by the caller.
// CreatePropertySheetPageW copies a record and reads its dialog template, PropertySheetW gathers
// the pages into a PropSheet and creates the sheet's dialog, and Proc routes that dialog's
// messages to the PropSheet's methods. These ask the pages for consent through NotifyPage before
// leaving one, applying or closing; cur_ is the shown page, and -1 means none. A sheet deletes its
// pages; a modal sheet belongs to PropertySheetW, a modeless one to its window.
struct PropSheetPage {
  std::vector<unsigned char> record;  // the caller's PROPSHEETPAGEW and any bytes appended to it
  std::u16string title;
  int templateWidth = 0, templateHeight = 0;  // dialog units
  WORD fontPoints = 0;                        // the template's font (DS_SETFONT), 0 when none
  std::u16string fontFace;
  // Null until CreatePage has made the page's dialog, which the rest of the code reads as "never
  // shown".
  HWND hwnd = nullptr;
  bool created = false;

  // The pointer leads into record and is handed to the page's dialog and callback, so record must
  // not be resized once a page is in use. It must also hold at least a whole PROPSHEETPAGEW.
  PROPSHEETPAGEW* psp() { return reinterpret_cast<PROPSHEETPAGEW*>(record.data()); }
  ~PropSheetPage() {
    // Balances the PSPCB_ADDREF sent when the page was created. The destructor reads the flags
    // from record, so even a page that failed to load needs a zeroed one.
    if (psp()->dwFlags & PSP_USECALLBACK && psp()->pfnCallback) psp()->pfnCallback(nullptr, PSPCB_RELEASE, psp());
  }
};

namespace win32::comctl {

namespace {

constexpr int kSheetHeaderHeight = 58;  // pixels
constexpr std::size_t kSheetMaxPages = 99;

// Accepts the two forms a Win32 text parameter can take, a string pointer or a resource id. A null
// pointer or a missing resource gives an empty string, and a resource text is cut at 511
// characters.
std::u16string SheetResourceText(HINSTANCE inst, LPCWSTR text) {
  if (!text) return {};
  if (!IS_INTRESOURCE(text)) return text;
  char16_t buf[512] = {};
  const int n = LoadStringW(inst, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(text)), buf, 512);
  return std::u16string(buf, static_cast<std::size_t>(std::max(n, 0)));
}

// PSH_PROPTITLE makes the caption "Properties for <text>".
std::u16string SheetCaption(DWORD flags, const std::u16string& text) {
  return (flags & PSH_PROPTITLE) ? u"Properties for " + text : text;
}

// Reads the head of a DIALOG or DIALOGEX template: its size in dialog units, its caption and
// its font. `size` bounds the reading (unbounded for a template given by address).
class SheetTemplateReader {
 public:
  SheetTemplateReader(const void* bytes, std::size_t size) : p_(static_cast<const unsigned char*>(bytes)), size_(size) {}

  bool Read(PropSheetPage* page, std::u16string* caption) {
    // 18 bytes is the fixed head of the older template form, and enough to tell the two forms
    // apart.
    if (!p_ || size_ < 18) return false;
    // A DIALOGEX template opens with version 1 and the signature 0xFFFF, where the older form has
    // its style.
    const bool ex = Word(0) == 1 && Word(2) == 0xFFFF;
    // From here on, at is the offset of the first variable part, just past the fixed head.
    std::size_t at = ex ? 26 : 18;
    if (size_ < at) return false;
    const DWORD style = Word(ex ? 12 : 0) | (static_cast<DWORD>(Word(ex ? 14 : 2)) << 16);
    page->templateWidth = static_cast<short>(Word(ex ? 22 : 14));
    page->templateHeight = static_cast<short>(Word(ex ? 24 : 16));
    if (!SkipName(&at) || !SkipName(&at) || !Text(&at, caption)) return false;  // menu, class, caption
    // Without DS_SETFONT no font data follows the caption, and reading on would take the dialog's
    // items for a font.
    if (!(style & DS_SETFONT)) return true;
    if (at + 2 > size_) return false;
    page->fontPoints = Word(at);
    at += ex ? 6 : 2;  // the point size, then weight, italic and charset in DIALOGEX
    return Text(&at, &page->fontFace);
  }

 private:
  // Puts a word together from two bytes, low byte first, so the offset need not be aligned.
  // Callers check the bounds beforehand.
  WORD Word(std::size_t at) const { return static_cast<WORD>(p_[at] | (p_[at + 1] << 8)); }
  // Reads a null-terminated string and leaves the offset after its terminator. It returns false
  // when the bytes end before a terminator is found.
  bool Text(std::size_t* at, std::u16string* out) const {
    out->clear();
    for (;; *at += 2) {
      if (*at + 2 > size_) return false;
      const char16_t c = Word(*at);
      if (!c) return *at += 2, true;
      out->push_back(c);
    }
  }
  bool SkipName(std::size_t* at) const {
    if (*at + 2 > size_) return false;
    const WORD first = Word(*at);
    if (first == 0) return *at += 2, true;
    // 0xFFFF announces a resource number in the following word: four bytes in total and no
    // terminator.
    if (first == 0xFFFF) return *at += 4, *at <= size_;
    for (;; *at += 2) {
      if (*at + 2 > size_) return false;
      if (!Word(*at)) return *at += 2, true;
    }
  }
  const unsigned char* p_;
  std::size_t size_;
};

struct SheetTemplateBytes {
  const void* bytes = nullptr;
  std::size_t size = 0;
};

SheetTemplateBytes SheetPageTemplate(const PROPSHEETPAGEW& psp) {
  // A template given by address carries no size. Half the largest value removes the limit in
  // practice, yet lets the reader add small offsets without overflow.
  if (psp.dwFlags & PSP_DLGINDIRECT) return {psp.pResource, static_cast<std::size_t>(-1) / 2};
  HMODULE module = psp.hInstance ? psp.hInstance : win32::ResourceModule();
  HRSRC res = FindResourceW(module, psp.pszTemplate, RT_DIALOG);
  // The empty result has a null pointer, which SheetTemplateReader::Read turns into a failure.
  if (!res) return {};
  return {LockResource(LoadResource(module, res)), SizeofResource(module, res)};
}

// Holds one running sheet: its pages, its buttons and the state of closing. Proc finds it through
// DWLP_USER.
class PropSheet {
 public:
  // Takes over the pages, which the destructor deletes. No window exists yet; Init does that part.
  PropSheet(const PROPSHEETHEADERW& h, std::vector<HPROPSHEETPAGE> pages)
      : flags_(h.dwFlags), inst_(h.hInstance), pages_(std::move(pages)) {
    wizard_ = (flags_ & (PSH_WIZARD | PSH_WIZARD97 | PSH_WIZARD_LITE)) != 0;
    caption_ = SheetCaption(flags_, SheetResourceText(inst_, h.pszCaption));
    if (flags_ & PSH_USEPSTARTPAGE) {
      const std::u16string want = SheetResourceText(inst_, h.pStartPage);
      // The start page is looked up by title. The loop runs on after a match, so among equal
      // titles the last one counts, and without a match the sheet starts at page 0.
      for (std::size_t i = 0; i < pages_.size(); ++i)
        if (pages_[i]->title == want) start_ = static_cast<int>(i);
    } else if (h.nStartPage < pages_.size()) {
      start_ = static_cast<int>(h.nStartPage);
    }
    callback_ = (flags_ & PSH_USECALLBACK) ? h.pfnCallback : nullptr;
  }
  ~PropSheet() {
    for (HPROPSHEETPAGE p : pages_) delete p;
  }
  PropSheet(const PropSheet&) = delete;
  PropSheet& operator=(const PropSheet&) = delete;

  bool ownedByWindow = false;  // modeless: the window deletes the sheet when it goes
  // Set by Close; the modal loop in PropertySheetW stops on it.
  bool done = false;
  // 0 until something is applied and 1 afterwards, so cancelling after a successful Apply still
  // reports saved changes. Close stores the final value.
  INT_PTR result = 0;

  static INT_PTR CALLBACK Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp);

  HWND hwnd() const { return hwnd_; }
  const std::vector<HPROPSHEETPAGE>& Pages() const { return pages_; }

 private:
  void Init(HWND h);
  void Layout();
  RECT PageRectOf(int i) const;
  HWND AddButton(int id, const char16_t* text, bool visible);
  HWND Item(int id) const { return GetDlgItem(hwnd_, id); }
  bool CreatePage(int i);
  LRESULT NotifyPage(int i, UINT code, LPARAM lp = 0);
  bool KillActive();
  bool Select(int i, int direction);
  int IndexOfId(LRESULT id) const;
  int IndexOfPage(HPROPSHEETPAGE p) const;
  int IndexOfHwnd(HWND h) const;
  bool Apply(bool closing);
  void Close(INT_PTR r);
  void Cancel(bool closeBox);
  void WizardStep(int direction);
  void Finish();
  void SetWizButtons(DWORD f);
  void SetTitle(DWORD f, LPCWSTR text);
  void UpdateTabs();
  bool ShowsHeader() const;
  void PaintHeader(HDC dc);
  LRESULT Command(int id);
  bool AddPage(HPROPSHEETPAGE p);
  bool RemovePage(int i);
  BOOL IsDialogKey(MSG* msg);

  HWND hwnd_ = nullptr;
  HWND tab_ = nullptr;
  DWORD flags_;
  HINSTANCE inst_;
  std::u16string caption_;
  std::vector<HPROPSHEETPAGE> pages_;
  PFNPROPSHEETCALLBACK callback_ = nullptr;
  int start_ = 0;
  INT_PTR restart_ = 0;  // ID_PSRESTARTWINDOWS or ID_PSREBOOTSYSTEM once a page asked for it
  // Index into pages_, or -1 while no page is shown. RemovePage has to adjust it when an earlier
  // page goes.
  int cur_ = -1;
  bool wizard_ = false;
  // Windows of the pages with unsaved changes; the Apply button is disabled again when the set
  // runs empty.
  std::set<HWND> changed_;
  RECT pageRect_{};      // where pages go
  RECT fullPageRect_{};  // where a wizard page that hides the header goes
};

HWND PropSheet::AddButton(int id, const char16_t* text, bool visible) {
  // The position and the size of 10 are placeholders that Layout replaces.
  HWND b = CreateWindowExW(0, u"Button", text, WS_CHILD | WS_TABSTOP | (visible ? WS_VISIBLE : 0) | BS_PUSHBUTTON, 0, 0,
                           10, 10, hwnd_,
                           reinterpret_cast<HMENU>(static_cast<ULONG_PTR>(id)), nullptr, nullptr);
  // A new control does not take over the dialog's font by itself, and the button sizes are worked
  // out in units of that font.
  SendMessageW(b, WM_SETFONT, SendMessageW(hwnd_, WM_GETFONT, 0, 0), FALSE);
  return b;
}

// The order matters: the controls must exist before Layout can place them, and the page area must
// be known before Select makes the first page, whose size comes from it.
void PropSheet::Init(HWND h) {
  hwnd_ = h;
  SetWindowTextW(h, caption_.c_str());
  if (!wizard_) {
    tab_ = CreateWindowExW(0, WC_TABCONTROLW, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS, 0, 0, 10, 10, h,
                           reinterpret_cast<HMENU>(static_cast<ULONG_PTR>(IDC_PROPSHEET_TAB)), nullptr, nullptr);
    SendMessageW(tab_, WM_SETFONT, SendMessageW(h, WM_GETFONT, 0, 0), FALSE);
    UpdateTabs();
    AddButton(IDOK, u"OK", true);
    AddButton(IDCANCEL, u"Cancel", true);
    // Apply starts disabled and waits for a page to send PSM_CHANGED.
    if (!(flags_ & PSH_NOAPPLYNOW)) EnableWindow(AddButton(IDC_PROPSHEET_APPLYNOW, u"&Apply", true), FALSE);
    if (flags_ & PSH_HASHELP) AddButton(IDC_PROPSHEET_HELP, u"Help", true);
    SendMessageW(h, DM_SETDEFID, IDOK, 0);
  } else {
    CreateWindowExW(0, u"Static", u"", WS_CHILD | WS_VISIBLE | SS_ETCHEDHORZ, 0, 0, 10, 2, h,
                    reinterpret_cast<HMENU>(static_cast<ULONG_PTR>(IDC_PROPSHEET_SEPARATOR)), nullptr, nullptr);
    AddButton(IDC_PROPSHEET_BACK, u"< &Back", true);
    AddButton(IDC_PROPSHEET_NEXT, u"&Next >", true);
    // Finish is made even when hidden, because SetWizButtons later swaps it with Next and gives up
    // if either is missing.
    AddButton(IDC_PROPSHEET_FINISH, u"Finish", (flags_ & PSH_WIZARDHASFINISH) != 0);
    AddButton(IDCANCEL, u"Cancel", true);
    if (flags_ & PSH_HASHELP) AddButton(IDC_PROPSHEET_HELP, u"Help", true);
    SendMessageW(h, DM_SETDEFID, IDC_PROPSHEET_NEXT, 0);
  }
  Layout();
  if (callback_) callback_(h, PSCB_INITIALIZED, 0);
  // A start index past the end falls back to the last page. Direction 1 means that a start page
  // which refuses activation hands over to the one after it.
  if (!pages_.empty()) Select(std::min<int>(start_, static_cast<int>(pages_.size()) - 1), 1);
}

// The test of cur_ guards the page lookup, as no page is current before the first Select and after
// a modeless sheet has closed.
bool PropSheet::ShowsHeader() const {
  return wizard_ && (flags_ & PSH_WIZARD97) && (flags_ & PSH_HEADER) && cur_ >= 0 &&
         !(pages_[static_cast<std::size_t>(cur_)]->psp()->dwFlags & PSP_HIDEHEADER);
}

void PropSheet::Layout() {
  // The page area fits the largest page template.
  RECT du{0, 0, 0, 0};
  for (HPROPSHEETPAGE p : pages_) {
    du.right = std::max<LONG>(du.right, p->templateWidth);
    du.bottom = std::max<LONG>(du.bottom, p->templateHeight);
  }
  // When no template has a width, a default page size in dialog units takes over.
  if (du.right == 0) du = RECT{0, 0, 212, 188};
  // MapDialogRect turns dialog units into pixels with the sheet's own font, so the sheet must use
  // the pages' font for the sizes to fit; SheetTemplate sees to that.
  MapDialogRect(hwnd_, &du);
  // Margins, buttons and their gaps in dialog units of the sheet's font.
  RECT units{7, 4, 50, 14};
  MapDialogRect(hwnd_, &units);
  const int margin = units.left, gap = units.top;
  const int buttonW = units.right, buttonH = units.bottom;
  int clientW = 0, y = 0;
  if (!wizard_) {
    RECT tr{margin, margin, margin + du.right, margin + du.bottom};
    // TRUE asks the tab control for the window rectangle that surrounds a given page area. It
    // grows outwards past the margin, so it is moved back before use.
    SendMessageW(tab_, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&tr));
    OffsetRect(&tr, margin - tr.left, margin - tr.top);
    MoveWindow(tab_, tr.left, tr.top, tr.right - tr.left, tr.bottom - tr.top, FALSE);
    pageRect_ = tr;
    // The opposite conversion: from the final tab window to the area inside it, where pages go.
    SendMessageW(tab_, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&pageRect_));
    clientW = tr.right + margin;
    y = tr.bottom + margin;
  } else {
    const int top = (flags_ & PSH_WIZARD97) && (flags_ & PSH_HEADER) ? kSheetHeaderHeight : 0;
    pageRect_ = RECT{margin, top + margin, margin + du.right, top + margin + du.bottom};
    clientW = pageRect_.right + margin;
    MoveWindow(Item(IDC_PROPSHEET_SEPARATOR), 0, pageRect_.bottom + margin, clientW, 2, FALSE);
    y = pageRect_.bottom + 2 * margin + 2;
  }
  // A wizard page without the header also has the band and the margins.
  fullPageRect_ = RECT{0, 0, clientW, pageRect_.bottom + margin};
  // The buttons right-aligned in their order; Next and Finish share a place unless both show.
  int x = clientW - margin;
  // Runs from right to left, as x starts at the right edge. Buttons that this sheet does not have
  // are skipped and leave no hole.
  static constexpr int kOrder[] = {IDC_PROPSHEET_HELP, IDC_PROPSHEET_APPLYNOW, IDCANCEL, IDOK,
                                   IDC_PROPSHEET_FINISH, IDC_PROPSHEET_NEXT, IDC_PROPSHEET_BACK};
  const bool finishAlone = wizard_ && !(flags_ & PSH_WIZARDHASFINISH);
  for (int id : kOrder) {
    HWND b = Item(id);
    if (!b) continue;
    // Undoes the step taken for Finish, so that Next gets the same place. With x = 400, buttons of
    // 75 and gaps of 6, Cancel lands at 325, Finish at 244, and Next at 238 + 81 - 75 = 244 again.
    if (id == IDC_PROPSHEET_NEXT && finishAlone) x += buttonW + gap;
    x -= buttonW;
    MoveWindow(b, x, y, buttonW, buttonH, FALSE);
    // Back follows Next without a gap, so the two touch: with Next at 244, Back stands at 169.
    x -= id == IDC_PROPSHEET_NEXT ? 0 : gap;
  }
  RECT wr{0, 0, clientW, y + buttonH + margin};
  // The size so far is that of the client area; the frame and the caption are added for
  // SetWindowPos.
  AdjustWindowRectEx(&wr, static_cast<DWORD>(GetWindowLongW(hwnd_, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongW(hwnd_, GWL_EXSTYLE)));
  SetWindowPos(hwnd_, nullptr, 0, 0, wr.right - wr.left, wr.bottom - wr.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  for (std::size_t i = 0; i < pages_.size(); ++i)
    if (HWND page = pages_[i]->hwnd) {
      const RECT r = PageRectOf(static_cast<int>(i));
      MoveWindow(page, r.left, r.top, r.right - r.left, r.bottom - r.top, FALSE);
    }
}

RECT PropSheet::PageRectOf(int i) const {
  // Only a page that hides the header in a PSH_WIZARD97 wizard gets the full area up to the edges.
  const bool fills = wizard_ && (flags_ & PSH_WIZARD97) &&
                     (pages_[static_cast<std::size_t>(i)]->psp()->dwFlags & PSP_HIDEHEADER);
  return fills ? fullPageRect_ : pageRect_;
}

void PropSheet::UpdateTabs() {
  if (!tab_) return;
  // The tabs are rebuilt from pages_, so that tab index and page index stay the same number. This
  // drops the selection, which is set again at the end.
  SendMessageW(tab_, TCM_DELETEALLITEMS, 0, 0);
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = pages_[i]->title.data();
    SendMessageW(tab_, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
  }
  if (cur_ >= 0) SendMessageW(tab_, TCM_SETCURSEL, static_cast<WPARAM>(cur_), 0);
}

bool PropSheet::CreatePage(int i) {
  PropSheetPage& page = *pages_[static_cast<std::size_t>(i)];
  // A page is made once and then kept hidden between visits, so its controls keep their contents.
  if (page.hwnd) return true;
  PROPSHEETPAGEW* psp = page.psp();
  // The page's callback can refuse creation by returning 0; the page then stays without a window
  // and a later Select asks again.
  if ((psp->dwFlags & PSP_USECALLBACK) && psp->pfnCallback && !psp->pfnCallback(nullptr, PSPCB_CREATE, psp)) return false;
  HINSTANCE inst = psp->hInstance;
  HWND h = (psp->dwFlags & PSP_DLGINDIRECT)
               ? CreateDialogIndirectParamW(inst, psp->pResource, hwnd_, psp->pfnDlgProc, reinterpret_cast<LPARAM>(psp))
               : CreateDialogParamW(inst, psp->pszTemplate, hwnd_, psp->pfnDlgProc, reinterpret_cast<LPARAM>(psp));
  if (!h) return false;
  // A page sits inside the sheet whatever its template says: a child without a frame whose
  // controls join the sheet's keyboard walk.
  DWORD style = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE));
  // Read before WS_CHILD is forced on below, since afterwards the style no longer tells how the
  // window was created.
  const bool wasChild = (style & WS_CHILD) != 0;
  style &= ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_VISIBLE | WS_DISABLED);
  SetWindowLongW(h, GWL_STYLE, static_cast<LONG>(style | WS_CHILD | DS_CONTROL));
  SetWindowLongW(h, GWL_EXSTYLE,
                 static_cast<LONG>((static_cast<DWORD>(GetWindowLongW(h, GWL_EXSTYLE)) & ~WS_EX_DLGMODALFRAME) |
                                   WS_EX_CONTROLPARENT));
  // A dialog created as a popup is merely owned by the sheet. Changing the style bit does not make
  // it a child, so the parent is set as well.
  if (!wasChild) SetParent(h, hwnd_);
  EnableWindow(h, TRUE);
  const RECT r = PageRectOf(i);
  // Placing the page right behind the tab control also sets the Tab key order: tabs, page, then
  // buttons. In a wizard the page comes first. It stays hidden until Select shows it.
  SetWindowPos(h, tab_ ? tab_ : HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top,
               SWP_NOACTIVATE | SWP_HIDEWINDOW);
  page.hwnd = h;
  page.created = true;
  return true;
}

LRESULT PropSheet::NotifyPage(int i, UINT code, LPARAM lp) {
  HWND page = i >= 0 && i < static_cast<int>(pages_.size()) ? pages_[static_cast<std::size_t>(i)]->hwnd : nullptr;
  // A page that was never shown, or an index of -1, answers 0. For the calls that ask for consent
  // this counts as agreement, and for PSN_APPLY and PSN_RESET it skips pages the user never saw.
  if (!page) return 0;
  PSHNOTIFY n{};
  n.hdr.hwndFrom = hwnd_;
  n.hdr.idFrom = 0;
  n.hdr.code = code;
  n.lParam = lp;
  // The page is a dialog, so the result is what its procedure stored in DWLP_MSGRESULT.
  return SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
}

// The current page agrees to be left (PSN_KILLACTIVE answered FALSE).
bool PropSheet::KillActive() { return cur_ < 0 || NotifyPage(cur_, PSN_KILLACTIVE) == 0; }

// Shows page i. A page that refuses activation with -1 passes it on in `direction`, and one that
// names another page's template id sends it there.
bool PropSheet::Select(int i, int direction) {
  for (std::size_t guard = 0; guard <= pages_.size(); ++guard) {
    if (i < 0 || i >= static_cast<int>(pages_.size())) return false;
    // The window must exist before PSN_SETACTIVE, which would otherwise reach nobody and count as
    // accepted.
    if (!CreatePage(i)) return false;
    const LRESULT r = NotifyPage(i, PSN_SETACTIVE);
    if (r == 0) break;
    // Going back, page 3 answering -1 leads to page 2; going forward, to page 4. An id that
    // matches no page gives -1, and Select returns false with the old page still shown.
    const int next = r == -1 ? i + (direction < 0 ? -1 : 1) : IndexOfId(r);
    if (next < 0) return false;
    i = next;
  }
  HWND old = cur_ >= 0 ? pages_[static_cast<std::size_t>(cur_)]->hwnd : nullptr;
  HWND now = pages_[static_cast<std::size_t>(i)]->hwnd;
  // ShowsHeader depends on cur_, so the old state has to be read before cur_ changes.
  const bool headerBefore = ShowsHeader();
  cur_ = i;
  if (old && old != now) ShowWindow(old, SW_HIDE);
  ShowWindow(now, SW_SHOW);
  if (tab_) SendMessageW(tab_, TCM_SETCURSEL, static_cast<WPARAM>(i), 0);
  // The band is drawn by the sheet itself and its texts differ from page to page, so it is
  // repainted when either page has one.
  if (headerBefore || ShowsHeader()) InvalidateRect(hwnd_, nullptr, TRUE);
  const HWND focus = GetFocus();
  // The focus moves only if it is nowhere in the sheet or in the page just hidden. A user who
  // pressed Next keeps the focus on that button.
  if (!focus || !IsChild(hwnd_, focus) || (old && (focus == old || IsChild(old, focus)))) {
    if (HWND first = GetNextDlgTabItem(now, nullptr, FALSE)) SetFocus(first);
    else if (tab_) SetFocus(tab_);
  }
  return true;
}

int PropSheet::IndexOfId(LRESULT id) const {
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    // A page made from a template in memory is named by the template's address.
    const PROPSHEETPAGEW* psp = pages_[i]->psp();
    const auto name = (psp->dwFlags & PSP_DLGINDIRECT) ? reinterpret_cast<ULONG_PTR>(psp->pResource)
                                                       : reinterpret_cast<ULONG_PTR>(psp->pszTemplate);
    // Ids are compared as numbers or addresses and never as text, so a template named by a string
    // is found only through the same pointer. Id 0 matches nothing.
    if (id != 0 && name == static_cast<ULONG_PTR>(id)) return static_cast<int>(i);
  }
  return -1;
}

int PropSheet::IndexOfPage(HPROPSHEETPAGE p) const {
  auto it = std::find(pages_.begin(), pages_.end(), p);
  return it == pages_.end() ? -1 : static_cast<int>(it - pages_.begin());
}

int PropSheet::IndexOfHwnd(HWND h) const {
  for (std::size_t i = 0; i < pages_.size(); ++i)
    if (h && pages_[i]->hwnd == h) return static_cast<int>(i);
  return -1;
}

// PSN_APPLY to every page made so far; a page answering PSNRET_INVALID is shown and stops it.
bool PropSheet::Apply(bool closing) {
  // Only the current page is asked to give up activation; the loop below then reaches the others.
  // A refusal ends the call before anything is saved.
  if (!KillActive()) return false;
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    const LRESULT r = NotifyPage(static_cast<int>(i), PSN_APPLY, closing ? TRUE : FALSE);
    // Pages before the one that refuses have already handled PSN_APPLY. The changed set is kept,
    // so the Apply button stays as it was.
    if (r == PSNRET_INVALID_NOCHANGEPAGE) return false;
    if (r == PSNRET_INVALID) {
      // KillActive has already agreed above, so the current page is not asked a second time.
      if (static_cast<int>(i) != cur_) Select(static_cast<int>(i), 1);
      return false;
    }
  }
  changed_.clear();
  // Remembered for Cancel, which passes it to Close.
  result = 1;
  if (HWND apply = Item(IDC_PROPSHEET_APPLYNOW)) EnableWindow(apply, FALSE);
  return true;
}

// Marks the sheet as finished without destroying its window. A modal sheet is destroyed by
// PropertySheetW after its loop ends, a modeless one by its owner.
void PropSheet::Close(INT_PTR r) {
  // Saved changes that need a restart say so (PSM_RESTARTWINDOWS / PSM_REBOOTSYSTEM).
  result = r > 0 && restart_ ? restart_ : r;
  done = true;
  if (ownedByWindow) {
    // A modeless sheet stays for its owner to destroy; it shows it is finished by having no page.
    if (cur_ >= 0) ShowWindow(hwnd_, SW_HIDE);
    cur_ = -1;
  }
  PostMessageW(hwnd_, WM_NULL, 0, 0);  // wakes the modal loop
}

void PropSheet::Cancel(bool closeBox) {
  // After PSM_CANCELTOCLOSE the Cancel button is disabled and Escape must do nothing, while the
  // close box still works.
  if (HWND cancel = Item(IDCANCEL); cancel && !IsWindowEnabled(cancel) && !closeBox) return;
  if (NotifyPage(cur_, PSN_QUERYCANCEL) != 0) return;
  // Sent only once the current page has agreed, since PSN_RESET tells the pages to drop their
  // changes.
  for (std::size_t i = 0; i < pages_.size(); ++i) NotifyPage(static_cast<int>(i), PSN_RESET, closeBox ? TRUE : FALSE);
  Close(result);
}

void PropSheet::WizardStep(int direction) {
  const LRESULT r = NotifyPage(cur_, direction > 0 ? PSN_WIZNEXT : PSN_WIZBACK);
  // The page answers -1 to stay, 0 for the neighbouring page, or a template id to jump to.
  if (r == -1) return;
  const int target = r == 0 ? cur_ + direction : IndexOfId(r);
  // Checked before KillActive, so Back on the first page or Next on the last does not ask the page
  // to leave.
  if (target < 0 || target >= static_cast<int>(pages_.size())) return;
  if (!KillActive()) return;
  Select(target, direction);
}

void PropSheet::Finish() {
  if (!KillActive()) return;
  // A nonzero answer keeps the wizard open, for example when the page has found an entry it cannot
  // accept.
  if (NotifyPage(cur_, PSN_WIZFINISH) != 0) return;
  Close(1);
}

void PropSheet::SetWizButtons(DWORD f) {
  HWND back = Item(IDC_PROPSHEET_BACK), next = Item(IDC_PROPSHEET_NEXT), finish = Item(IDC_PROPSHEET_FINISH);
  // A tabbed sheet has none of these buttons, so the message has no effect there.
  if (!back || !next || !finish) return;
  EnableWindow(back, (f & PSWIZB_BACK) != 0);
  // PSWIZB_DISABLEDFINISH also brings Finish up; it stays grey because the enabling below looks at
  // PSWIZB_FINISH alone.
  const bool finishWanted = (f & (PSWIZB_FINISH | PSWIZB_DISABLEDFINISH)) != 0;
  if (flags_ & PSH_WIZARDHASFINISH) {
    EnableWindow(next, (f & PSWIZB_NEXT) != 0);
    EnableWindow(finish, (f & PSWIZB_FINISH) != 0);
  } else {
    // Finish takes Next's place.
    ShowWindow(next, finishWanted ? SW_HIDE : SW_SHOW);
    ShowWindow(finish, finishWanted ? SW_SHOW : SW_HIDE);
    EnableWindow(next, (f & PSWIZB_NEXT) != 0);
    EnableWindow(finish, (f & PSWIZB_FINISH) != 0);
  }
  // Enter goes to Finish only if it can be pressed and Next cannot; otherwise Next stays the
  // default button.
  const bool useFinish = finishWanted && IsWindowEnabled(finish) && (!IsWindowEnabled(next) || !IsWindowVisible(next));
  SendMessageW(hwnd_, DM_SETDEFID, useFinish ? IDC_PROPSHEET_FINISH : IDC_PROPSHEET_NEXT, 0);
}

void PropSheet::SetTitle(DWORD f, LPCWSTR text) {
  // The flags come with this message, so the "Properties for" prefix follows them and not the
  // flags the sheet was opened with.
  caption_ = SheetCaption(f, SheetResourceText(inst_, text));
  SetWindowTextW(hwnd_, caption_.c_str());
}

// Must be called only while ShowsHeader is true, because it looks up the page at cur_.
void PropSheet::PaintHeader(HDC dc) {
  RECT cr;
  GetClientRect(hwnd_, &cr);
  RECT band{0, 0, cr.right, kSheetHeaderHeight};
  FillRect(dc, &band, GetSysColorBrush(COLOR_WINDOW));
  const PROPSHEETPAGEW* psp = pages_[static_cast<std::size_t>(cur_)]->psp();
  const HFONT font = reinterpret_cast<HFONT>(SendMessageW(hwnd_, WM_GETFONT, 0, 0));
  const HFONT f = font ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  const COLORREF ink = GetSysColor(COLOR_WINDOWTEXT);
  if (psp->dwFlags & PSP_USEHEADERTITLE)
    DrawLabel(dc, SheetResourceText(psp->hInstance, psp->pszHeaderTitle), RECT{22, 10, cr.right - 10, 28},
              DT_LEFT | DT_SINGLELINE, f, ink);
  if (psp->dwFlags & PSP_USEHEADERSUBTITLE)
    DrawLabel(dc, SheetResourceText(psp->hInstance, psp->pszHeaderSubTitle), RECT{44, 28, cr.right - 10, 52},
              DT_LEFT | DT_WORDBREAK, f, ink);
  // The lowest pixel row of the band becomes the dividing line, so the band's height is unchanged.
  RECT line{0, kSheetHeaderHeight - 1, cr.right, kSheetHeaderHeight};
  FillRect(dc, &line, GetSysColorBrush(COLOR_3DSHADOW));
}

// Returns TRUE for the sheet's own buttons, even when the action is refused, and FALSE for other
// ids.
LRESULT PropSheet::Command(int id) {
  switch (id) {
    case IDOK:
      // The sheet closes only if the pages accept; a refusal leaves it open, on the page that
      // reported the problem if that page asked to be shown.
      if (Apply(true)) Close(1);
      return TRUE;
    case IDCANCEL:
      Cancel(false);
      return TRUE;
    case IDC_PROPSHEET_APPLYNOW:
      // A command can arrive without a click, for instance from the keyboard or PSM_PRESSBUTTON,
      // so the button's state is checked here.
      if (HWND b = Item(id); b && IsWindowEnabled(b)) Apply(false);
      return TRUE;
    case IDC_PROPSHEET_HELP:
      NotifyPage(cur_, PSN_HELP);
      return TRUE;
    case IDC_PROPSHEET_BACK:
    case IDC_PROPSHEET_NEXT:
      if (HWND b = Item(id); b && IsWindowEnabled(b) && IsWindowVisible(b)) WizardStep(id == IDC_PROPSHEET_NEXT ? 1 : -1);
      return TRUE;
    case IDC_PROPSHEET_FINISH:
      if (HWND b = Item(id); b && IsWindowEnabled(b) && IsWindowVisible(b)) Finish();
      return TRUE;
    default:
      return FALSE;
  }
}

bool PropSheet::AddPage(HPROPSHEETPAGE p) {
  // On a refusal the page still belongs to the caller; once added, it is the sheet's to delete.
  // The duplicate test prevents a page from being deleted twice.
  if (!p || IndexOfPage(p) >= 0 || pages_.size() >= kSheetMaxPages) return false;
  pages_.push_back(p);
  UpdateTabs();
  // Happens when the last page was removed earlier and the sheet stands empty.
  if (cur_ < 0) Select(static_cast<int>(pages_.size()) - 1, 1);
  return true;
}

bool PropSheet::RemovePage(int i) {
  if (i < 0 || i >= static_cast<int>(pages_.size())) return false;
  HPROPSHEETPAGE p = pages_[static_cast<std::size_t>(i)];
  // Done while the window handle is still known; a handle left in the set would keep the Apply
  // button enabled.
  changed_.erase(p->hwnd);
  const bool wasCurrent = i == cur_;
  // Removing page 1 while page 3 is shown makes the shown page number 2. If the shown page itself
  // goes, cur_ becomes -1, so Select does not touch its window.
  if (i < cur_) --cur_;
  if (wasCurrent) cur_ = -1;
  pages_.erase(pages_.begin() + i);
  // The window goes before the record, because its dialog procedure was given a pointer into that
  // record and may use it while being destroyed.
  if (p->hwnd) DestroyWindow(p->hwnd);
  delete p;
  UpdateTabs();
  // The page that moved into the gap is shown, or the new last page if the end was removed.
  if (wasCurrent && !pages_.empty()) Select(std::min<int>(i, static_cast<int>(pages_.size()) - 1), 1);
  if (changed_.empty())
    if (HWND apply = Item(IDC_PROPSHEET_APPLYNOW)) EnableWindow(apply, FALSE);
  return true;
}

// Ctrl+Tab / Ctrl+Shift+Tab and Ctrl+PageDown / Ctrl+PageUp turn the pages of a tabbed sheet;
// everything else goes to the dialog manager.
BOOL PropSheet::IsDialogKey(MSG* msg) {
  if (!msg) return FALSE;
  if (!wizard_ && msg->message == WM_KEYDOWN && GetKeyState(VK_CONTROL) < 0 &&
      (msg->wParam == VK_TAB || msg->wParam == VK_NEXT || msg->wParam == VK_PRIOR) &&
      (msg->hwnd == hwnd_ || IsChild(hwnd_, msg->hwnd)) && pages_.size() > 1) {
    const bool back = msg->wParam == VK_PRIOR || (msg->wParam == VK_TAB && GetKeyState(VK_SHIFT) < 0);
    const int n = static_cast<int>(pages_.size());
    // Adding n - 1 steps back without going negative: from page 0 of 4, (0 + 3) % 4 is page 3. The
    // key counts as handled even if the page refuses to be left.
    if (KillActive()) Select((cur_ + (back ? n - 1 : 1)) % n, back ? -1 : 1);
    return TRUE;
  }
  return IsDialogMessageW(hwnd_, msg);
}

INT_PTR CALLBACK PropSheet::Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto* s = reinterpret_cast<PropSheet*>(GetWindowLongPtrW(h, DWLP_USER));
  // A dialog procedure returns only whether it handled the message; the actual result travels in
  // DWLP_MSGRESULT.
  auto answer = [h](LRESULT r) {
    SetWindowLongPtrW(h, DWLP_MSGRESULT, r);
    return TRUE;
  };
  if (msg == WM_INITDIALOG) {
    s = reinterpret_cast<PropSheet*>(lp);
    // Stored before Init runs, since pages created there may already send messages to the sheet.
    SetWindowLongPtrW(h, DWLP_USER, lp);
    s->Init(h);
    return FALSE;  // Init put the focus on the first page
  }
  // Messages that come before WM_INITDIALOG or after WM_NCDESTROY have no sheet to work on.
  if (!s) return FALSE;
  switch (msg) {
    case WM_COMMAND:
      // Clicks and commands without a control window pass; other notifications, such as focus
      // changes, must not trigger a button.
      if (HIWORD(wp) == BN_CLICKED || lp == 0) return s->Command(LOWORD(wp));
      return FALSE;
    case WM_CLOSE:
      s->Cancel(true);
      return TRUE;
    case WM_NOTIFY: {
      const auto* hdr = reinterpret_cast<const NMHDR*>(lp);
      if (!hdr || hdr->hwndFrom != s->tab_) return FALSE;
      // TRUE prevents the tab change. Consent is obtained here, so TCN_SELCHANGE does not ask the
      // page again.
      if (hdr->code == TCN_SELCHANGING) return answer(s->KillActive() ? FALSE : TRUE);
      if (hdr->code == TCN_SELCHANGE) {
        // The current page's tab needs nothing: a tab that reports its program-set selection
        // too (the sheet sets it after every page change) would otherwise turn the page again.
        const int want = static_cast<int>(SendMessageW(s->tab_, TCM_GETCURSEL, 0, 0));
        if (want == s->cur_) return TRUE;
        // The tab control has switched already; if the page cannot be shown, its selection goes
        // back to match cur_.
        if (!s->Select(want, want < s->cur_ ? -1 : 1)) SendMessageW(s->tab_, TCM_SETCURSEL, static_cast<WPARAM>(s->cur_), 0);
      }
      return TRUE;
    }
    case WM_PAINT:
      // Without a header the default painting is left to the dialog manager.
      if (!s->ShowsHeader()) return FALSE;
      {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        s->PaintHeader(dc);
        EndPaint(h, &ps);
      }
      return TRUE;
    case WM_NCDESTROY: {
      // WM_NCDESTROY is the last message a window gets. The pointer is cleared first so that
      // nothing finds the sheet once it is deleted.
      SetWindowLongPtrW(h, DWLP_USER, 0);
      if (s->ownedByWindow) delete s;
      return FALSE;
    }
    case PSM_SETCURSEL: {
      // A page handle takes precedence over the index. A handle from another sheet gives -1 and is
      // refused before the current page is asked.
      const int i = lp ? s->IndexOfPage(reinterpret_cast<HPROPSHEETPAGE>(lp)) : static_cast<int>(wp);
      if (i < 0 || i >= static_cast<int>(s->pages_.size()) || !s->KillActive()) return answer(FALSE);
      return answer(s->Select(i, i < s->cur_ ? -1 : 1));
    }
    case PSM_SETCURSELID: {
      const int i = s->IndexOfId(lp);
      if (i < 0 || !s->KillActive()) return answer(FALSE);
      return answer(s->Select(i, i < s->cur_ ? -1 : 1));
    }
    case PSM_ADDPAGE:
      return answer(s->AddPage(reinterpret_cast<HPROPSHEETPAGE>(lp)));
    case PSM_REMOVEPAGE:
      s->RemovePage(lp ? s->IndexOfPage(reinterpret_cast<HPROPSHEETPAGE>(lp)) : static_cast<int>(wp));
      return answer(0);
    case PSM_CHANGED:
      // Handles that are not pages of this sheet are ignored, as no later step would take them out
      // of the set.
      if (s->IndexOfHwnd(reinterpret_cast<HWND>(wp)) >= 0) {
        s->changed_.insert(reinterpret_cast<HWND>(wp));
        if (HWND apply = s->Item(IDC_PROPSHEET_APPLYNOW)) EnableWindow(apply, TRUE);
      }
      return answer(0);
    case PSM_UNCHANGED:
      s->changed_.erase(reinterpret_cast<HWND>(wp));
      if (s->changed_.empty())
        if (HWND apply = s->Item(IDC_PROPSHEET_APPLYNOW)) EnableWindow(apply, FALSE);
      return answer(0);
    case PSM_APPLY:
      return answer(s->Apply(false));
    case PSM_QUERYSIBLINGS:
      for (HPROPSHEETPAGE p : s->pages_)
        if (p->hwnd)
          if (const LRESULT r = SendMessageW(p->hwnd, PSM_QUERYSIBLINGS, wp, lp)) return answer(r);
      return answer(0);
    case PSM_CANCELTOCLOSE:
      if (HWND cancel = s->Item(IDCANCEL)) EnableWindow(cancel, FALSE);
      if (HWND ok = s->Item(IDOK)) SetWindowTextW(ok, u"Close");
      return answer(0);
    case PSM_RESTARTWINDOWS:
    case PSM_REBOOTSYSTEM:
      // The reboot value contains the bit of the restart value, so combining them keeps the
      // stronger request whichever came first.
      s->restart_ |= msg == PSM_REBOOTSYSTEM ? ID_PSREBOOTSYSTEM : ID_PSRESTARTWINDOWS;
      return answer(0);
    case PSM_SETTITLEW:
      s->SetTitle(static_cast<DWORD>(wp), reinterpret_cast<LPCWSTR>(lp));
      return answer(0);
    case PSM_SETWIZBUTTONS:
      s->SetWizButtons(static_cast<DWORD>(lp));
      return answer(0);
    case PSM_SETFINISHTEXTW:
      if (HWND finish = s->Item(IDC_PROPSHEET_FINISH)) {
        SetWindowTextW(finish, SheetResourceText(s->inst_, reinterpret_cast<LPCWSTR>(lp)).c_str());
        ShowWindow(finish, SW_SHOW);
        EnableWindow(finish, TRUE);
        ShowWindow(s->Item(IDC_PROPSHEET_NEXT), SW_HIDE);
        ShowWindow(s->Item(IDC_PROPSHEET_BACK), SW_HIDE);
        SendMessageW(h, DM_SETDEFID, IDC_PROPSHEET_FINISH, 0);
      }
      return answer(0);
    case PSM_PRESSBUTTON: {
      // The order follows the PSBTN_ constants, which serve as the index; changing it would make
      // PSM_PRESSBUTTON press the wrong button.
      static constexpr int kIds[] = {IDC_PROPSHEET_BACK, IDC_PROPSHEET_NEXT, IDC_PROPSHEET_FINISH, IDOK,
                                     IDC_PROPSHEET_APPLYNOW, IDCANCEL, IDC_PROPSHEET_HELP};
      if (wp < std::size(kIds))
        if (HWND b = s->Item(kIds[wp]); b && IsWindowEnabled(b)) s->Command(kIds[wp]);
      return answer(0);
    }
    case PSM_GETTABCONTROL:
      return answer(reinterpret_cast<LRESULT>(s->tab_));
    case PSM_GETCURRENTPAGEHWND:
      return answer(s->cur_ >= 0 ? reinterpret_cast<LRESULT>(s->pages_[static_cast<std::size_t>(s->cur_)]->hwnd) : 0);
    case PSM_ISDIALOGMESSAGE:
      return answer(s->IsDialogKey(reinterpret_cast<MSG*>(lp)));
    case PSM_HWNDTOINDEX:
      return answer(s->IndexOfHwnd(reinterpret_cast<HWND>(wp)));
    case PSM_INDEXTOHWND:
      // An index past the end gives 0, as does a page whose window has not been made yet.
      return answer(wp < s->pages_.size() ? reinterpret_cast<LRESULT>(s->pages_[wp]->hwnd) : 0);
    case PSM_PAGETOINDEX:
      return answer(s->IndexOfPage(reinterpret_cast<HPROPSHEETPAGE>(lp)));
    case PSM_INDEXTOPAGE:
      return answer(wp < s->pages_.size() ? reinterpret_cast<LRESULT>(s->pages_[wp]) : 0);
    case PSM_IDTOINDEX:
      return answer(s->IndexOfId(lp));
    case PSM_INDEXTOID: {
      if (wp >= s->pages_.size()) return answer(0);
      const PROPSHEETPAGEW* psp = s->pages_[wp]->psp();
      return answer((psp->dwFlags & PSP_DLGINDIRECT) ? reinterpret_cast<LRESULT>(psp->pResource)
                                                     : reinterpret_cast<LRESULT>(psp->pszTemplate));
    }
    case PSM_GETRESULT:
      // -1 means the sheet is still open, so a modeless owner can tell it from a result of 0.
      return answer(s->done ? s->result : -1);
    default:
      return FALSE;
  }
}

// The sheet's own dialog: a captioned popup whose controls Init makes, in the font of the first
// page that names one, so that the sheet's dialog units are the pages'.
std::vector<WORD> SheetTemplate(const std::vector<HPROPSHEETPAGE>& pages) {
  DLGTEMPLATE t{};
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_3DLOOK | WS_CLIPCHILDREN;
  const auto font = std::find_if(pages.begin(), pages.end(), [](HPROPSHEETPAGE p) { return p->fontPoints != 0; });
  if (font != pages.end()) t.style |= DS_SETFONT;
  // The head takes 18 bytes, that is 9 words, and three zero words follow it. The item count stays
  // 0, because Init makes the controls.
  std::vector<WORD> words(sizeof t / 2 + 3, 0);  // then no menu, the dialog class, no caption
  std::memcpy(words.data(), &t, sizeof t);
  if (font != pages.end()) {
    // The font data must come straight after the caption word and only together with DS_SETFONT:
    // the point size, then the face name with its null.
    words.push_back((*font)->fontPoints);
    words.insert(words.end(), (*font)->fontFace.begin(), (*font)->fontFace.end());
    words.push_back(0);
  }
  return words;
}

}  // namespace

}  // namespace win32::comctl

HPROPSHEETPAGE CreatePropertySheetPageW(LPCPROPSHEETPAGEW psp) {
  // The smallest accepted record ends before the header title, which admits callers using the
  // shorter form of the structure.
  constexpr std::size_t kMinSize = offsetof(PROPSHEETPAGEW, pszHeaderTitle);
  if (!psp || psp->dwSize < kMinSize || psp->dwSize > 0x10000) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto page = std::make_unique<PropSheetPage>();
  // The record is at least as large as the full structure and filled with zeros, so fields missing
  // from a shorter one read as zero. Bytes a caller appended after the structure are copied too.
  page->record.assign(std::max<std::size_t>(psp->dwSize, sizeof(PROPSHEETPAGEW)), 0);
  std::memcpy(page->record.data(), psp, psp->dwSize);
  PROPSHEETPAGEW* copy = page->psp();
  // The header texts lie beyond what a shorter record is sure to contain, so their flags are
  // ignored.
  if (copy->dwSize < sizeof(PROPSHEETPAGEW)) copy->dwFlags &= ~(PSP_USEHEADERTITLE | PSP_USEHEADERSUBTITLE);
  const auto found = win32::comctl::SheetPageTemplate(*copy);
  std::u16string caption;
  if (!win32::comctl::SheetTemplateReader(found.bytes, found.size).Read(page.get(), &caption)) {
    page->record.clear();
    page->record.assign(sizeof(PROPSHEETPAGEW), 0);  // no callback for a page that never was
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  page->title = (copy->dwFlags & PSP_USETITLE) ? win32::comctl::SheetResourceText(copy->hInstance, copy->pszTitle) : caption;
  // Sent only after nothing else can fail, so that it pairs with the PSPCB_RELEASE of the
  // destructor.
  if ((copy->dwFlags & PSP_USECALLBACK) && copy->pfnCallback) copy->pfnCallback(nullptr, PSPCB_ADDREF, copy);
  return page.release();
}

// For pages that were never given to a sheet; a sheet deletes its own pages.
BOOL DestroyPropertySheetPage(HPROPSHEETPAGE hPSPage) {
  if (!hPSPage) return FALSE;
  delete hPSPage;
  return TRUE;
}

INT_PTR PropertySheetW(LPCPROPSHEETHEADERW h) {
  using win32::comctl::PropSheet;
  if (!h || h->dwSize < offsetof(PROPSHEETHEADERW, pfnCallback)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  const INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_TAB_CLASSES};
  InitCommonControlsEx(&icc);
  std::vector<HPROPSHEETPAGE> pages;
  bool ok = h->nPages <= win32::comctl::kSheetMaxPages;
  // Stops at the first page that fails, so the walk below passes only over records whose size has
  // been accepted.
  for (UINT i = 0; i < h->nPages && ok; ++i) {
    HPROPSHEETPAGE p = nullptr;
    if (h->dwFlags & PSH_PROPSHEETPAGE) {
      const auto* rec = reinterpret_cast<const unsigned char*>(h->ppsp);
      std::size_t at = 0;
      // The records lie end to end and each has its own length, so the start of one is the sum of
      // the sizes before it: after records of 100 and 120 bytes the third begins at byte 220.
      for (UINT k = 0; k < i; ++k) at += reinterpret_cast<LPCPROPSHEETPAGEW>(rec + at)->dwSize;
      p = CreatePropertySheetPageW(reinterpret_cast<LPCPROPSHEETPAGEW>(rec + at));
    } else {
      p = h->phpage ? h->phpage[i] : nullptr;
    }
    if (p) pages.push_back(p);
    else ok = false;
  }
  if (!ok || pages.empty()) {
    // Only pages made here are deleted. Handles from the caller's array remain the caller's when
    // the call fails at this point.
    if (h->dwFlags & PSH_PROPSHEETPAGE)
      for (HPROPSHEETPAGE p : pages) delete p;
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  // From here on the sheet owns the pages, including those that came as handles.
  auto sheet = std::make_unique<PropSheet>(*h, std::move(pages));
  const bool modeless = (h->dwFlags & PSH_MODELESS) != 0;
  sheet->ownedByWindow = modeless;
  const std::vector<WORD> tmpl = win32::comctl::SheetTemplate(sheet->Pages());
  // Called before any window exists, hence the null handle; the callback gets the address of the
  // dialog template instead.
  if ((h->dwFlags & PSH_USECALLBACK) && h->pfnCallback)
    h->pfnCallback(nullptr, PSCB_PRECREATE, reinterpret_cast<LPARAM>(tmpl.data()));
  HWND owner = h->hwndParent;
  // Init runs inside this call, so the first page may already have been shown, or the sheet
  // closed, when it returns.
  HWND dlg = CreateDialogIndirectParamW(h->hInstance, reinterpret_cast<LPCDLGTEMPLATE>(tmpl.data()), owner,
                                        &PropSheet::Proc, reinterpret_cast<LPARAM>(sheet.get()));
  if (!dlg) return -1;
  if (modeless) {
    // The sheet deletes itself on WM_NCDESTROY, so the smart pointer must let go of it.
    sheet.release();  // the window owns it now
    ShowWindow(dlg, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(dlg);
  }
  // Modal: the owner is disabled while the sheet runs, as for a dialog box.
  if (owner) owner = GetAncestor(owner, GA_ROOT);
  // Remembers whether the owner was enabled, so that one already disabled by something else is not
  // enabled at the end.
  const bool disabled = owner && IsWindowEnabled(owner);
  if (disabled) EnableWindow(owner, FALSE);
  // A page may have closed the sheet during its creation; it is then not shown and the loop does
  // not start.
  if (!sheet->done) {
    ShowWindow(dlg, SW_SHOWNORMAL);
    SetActiveWindow(dlg);
    win32::ModalDialogInfo info;
    info.dialog = dlg;
    win32::NotifyModalDialog(info);
  }
  MSG msg;
  // EndDialog on the sheet (as for any dialog) hides it, which ends the loop too.
  while (IsWindow(dlg) && !sheet->done && IsWindowVisible(dlg)) {
    // Messages are peeked and not waited for in GetMessage, so the loop's conditions are tested
    // again after each one.
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // Posted again so that the caller's own message loop sees the request to quit.
        PostQuitMessage(static_cast<int>(msg.wParam));
        break;
      }
      // Message filter hooks see the message first and may consume it, as in a dialog box.
      if (CallMsgFilterW(&msg, static_cast<int>(MSGF_DIALOGBOX))) continue;
      if (!SendMessageW(dlg, PSM_ISDIALOGMESSAGE, 0, reinterpret_cast<LPARAM>(&msg))) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      continue;
    }
    // Reached only with an empty queue. Close posts WM_NULL, which ends this wait when the sheet
    // is done.
    WaitMessage();
  }
  // Enabled before the sheet is destroyed: while the owner is still disabled, Windows could
  // activate some other window instead.
  if (disabled && IsWindow(owner)) EnableWindow(owner, TRUE);
  if (IsWindow(dlg)) DestroyWindow(dlg);
  // A modal sheet does not delete itself with its window, so the result can still be read here;
  // the smart pointer then frees the sheet and its pages.
  return sheet->result;
}
