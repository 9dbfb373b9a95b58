// The wizard sheet: caption with title prefix, the commit sequence of OK, Apply and Finish, the
// messages between pages and sheets, and the header band painted off screen.
#include <algorithm>
#include <iterator>

#include "win32/gdi_draw.h"
#include "win32/gdi_text.h"
#include "win32/syscolor.h"
#include "win32/sysmetrics.h"
#include "win32/tabctrl.h"
#include "wizard/edit_list_box.h"
#include "wizard/wizard_framework.h"

// ---- CAutoFont.

CAutoFont::CAutoFont() : m_lf(MenuFont()) { Rebuild(); }

// Every constructor and setter ends in Rebuild, so the font object matches m_lf after each of
// them.
CAutoFont::CAutoFont(const LOGFONTW& lf) : m_lf(lf) { Rebuild(); }

CAutoFont::CAutoFont(LPCWSTR faceName) : m_lf(MenuFont()) { SetFaceName(faceName); }

// The structure's size must be filled in before the call. If the system query fails, the stock GUI
// font supplies the description instead.
LOGFONTW CAutoFont::MenuFont() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  LOGFONTW lf{};
  if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0))
    lf = metrics.lfMenuFont;
  else
    ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof(lf), &lf);
  return lf;
}

void CAutoFont::SetFaceName(LPCWSTR faceName) {
  std::fill(std::begin(m_lf.lfFaceName), std::end(m_lf.lfFaceName), u'\0');
  // Copies at most LF_FACESIZE - 1 characters, 31, so the zero filled in above still ends the
  // name; null leaves the name empty.
  for (int i = 0; faceName && faceName[i] && i < LF_FACESIZE - 1; ++i) m_lf.lfFaceName[i] = faceName[i];
  Rebuild();
}

void CAutoFont::SetBold(bool bold) {
  m_lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  Rebuild();
}

void CAutoFont::SetHeight(LONG height) {
  m_lf.lfHeight = height;
  Rebuild();
}

BOOL CAutoFont::Rebuild() {
  // The old handle has to go before a new one can be attached. Each setter therefore changes the
  // HFONT, and a handle taken earlier is no longer valid.
  DeleteObject();
  return CreateFontIndirect(&m_lf);
}

namespace Vo {

namespace {

// A copy of a bitmap (the caller's may go away before the sheet does).
void WizardCopyBitmap(CBitmap* from, CBitmap* to) {
  if (!from || !from->GetSafeHandle()) return;
  BITMAP info{};
  if (!from->GetBitmap(&info)) return;
  CClientDC screen(nullptr);
  CDC src, dst;
  if (!src.CreateCompatibleDC(&screen) || !dst.CreateCompatibleDC(&screen)) return;
  // Made compatible with the screen and not with dst, because a new memory DC holds a monochrome
  // bitmap and would yield a monochrome copy. On any failure up to here the target stays empty,
  // and the header is painted as if no bitmap had been given.
  if (!to->CreateCompatibleBitmap(&screen, info.bmWidth, info.bmHeight)) return;
  CBitmap* oldSrc = src.SelectObject(from);
  CBitmap* oldDst = dst.SelectObject(to);
  dst.BitBlt(0, 0, info.bmWidth, info.bmHeight, &src, 0, 0, SRCCOPY);
  // The bitmaps are taken out again before the DCs are destroyed, as a bitmap can't be selected
  // elsewhere while a DC holds it.
  src.SelectObject(oldSrc);
  dst.SelectObject(oldDst);
}

}  // namespace

// ---- BitmapFromResource and the header band.

BitmapFromResource::BitmapFromResource(UINT bitmapId) { LoadBitmap(bitmapId); }

// Lays out the band from right to left: first the picture, then the text in what remains. The
// caller chooses the picture and the fonts; an icon goes before a bitmap if both are given.
void PaintWizardHeader(CWnd* wnd, CDC* dc, const WizardHeader& header) {
  CRect client;
  wnd->GetClientRect(&client);
  CRect band(0, 0, client.right, header.height);
  dc->FillSolidRect(&band, RGB(255, 255, 255));
  CRect line = band;
  dc->DrawEdge(&line, EDGE_ETCHED, BF_BOTTOM);

  // The picture at the right; the text ends left of it.
  int textRight = band.right - 8;
  if (header.icon) {
    // The space above the icon is used again at its right. In a band 60 high and 500 wide, d is
    // 14, the icon starts at 454 and the text ends at 446.
    const int d = (header.height - 32) / 2;
    dc->DrawIcon(band.right - d - 32, d, header.icon);
    textRight = band.right - d - 32 - 8;
  } else if (header.bitmap && header.bitmap->GetSafeHandle()) {
    BITMAP info{};
    header.bitmap->GetBitmap(&info);
    const int d = (header.height - info.bmHeight) / 2;
    CDC mem;
    if (mem.CreateCompatibleDC(dc)) {
      CBitmap* old = mem.SelectObject(header.bitmap);
      dc->BitBlt(band.right - d - info.bmWidth, d, info.bmWidth, info.bmHeight, &mem, 0, 0, SRCCOPY);
      mem.SelectObject(old);
    }
    textRight = band.right - d - info.bmWidth - 8;
  }

  CRect text(band.left + 8, band.top + 8, textRight, band.bottom - 8);
  if (text.right <= text.left) return;
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(::GetSysColor(COLOR_WINDOWTEXT));
  // The title takes the upper third and the subtitle the rest. For a height of 60 the text runs
  // from 8 to 52, so a third is 14: the title lies between 8 and 22, the subtitle between 22 and
  // 52.
  const int third = text.Height() / 3;
  CRect title(text.left, text.top, text.right, text.top + third);
  CFont* old = dc->SelectObject(header.titleFont);
  dc->DrawText(header.title, header.title.GetLength(), &title, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  dc->SelectObject(header.textFont);
  CRect subtitle(text.left + 8, text.top + third, text.right, text.bottom);
  dc->DrawText(header.subtitle, header.subtitle.GetLength(), &subtitle, DT_WORDBREAK | DT_NOPREFIX);
  // The first SelectObject returned the DC's original font, so restoring that one undoes both
  // selections.
  dc->SelectObject(old);
}

// ---- WizardTabControl.

BEGIN_MESSAGE_MAP(WizardTabControl, CTabCtrl)
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

void WizardTabControl::OnPaint() {
  CPaintDC dc(this);
  CRect r;
  GetClientRect(&r);
  dc.FillSolidRect(&r, ::GetSysColor(COLOR_BTNFACE));
  dc.DrawEdge(&r, EDGE_ETCHED, BF_BOTTOM);
}

// OnPaint fills the whole client area, so erasing first would only add flicker.
BOOL WizardTabControl::OnEraseBkgnd(CDC*) { return TRUE; }

// ---- WizardSheet.

IMPLEMENT_DYNAMIC(WizardSheet, CLayoutPropertySheet)

BEGIN_MESSAGE_MAP(WizardSheet, CLayoutPropertySheet)
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
  ON_WM_WINDOWPOSCHANGING()
  ON_WM_SETCURSOR()
END_MESSAGE_MAP()

WizardSheet::WizardSheet(LPCWSTR caption, CWnd* parent, UINT selectPage, CBitmap* headerBitmap, LPCWSTR section,
                         bool sizeGrip, int headerHeight)
    : CLayoutPropertySheet(caption, parent, selectPage, section, sizeGrip),
      m_headerHeight(headerHeight),
      m_caption(caption ? caption : u"") {
  m_titleFont.SetBold(true);
  WizardCopyBitmap(headerBitmap, &m_headerBitmap);
}

WizardSheet::~WizardSheet() {
  if (m_icon) ::DestroyIcon(m_icon);
}

// The sheet takes ownership: the handle is destroyed when another icon replaces it or when the
// sheet goes. Icons that come from a page are only borrowed while painting.
void WizardSheet::SetIcon(HICON icon) {
  if (m_icon) ::DestroyIcon(m_icon);
  m_icon = icon;
  if (m_hWnd) Invalidate(FALSE);
}

// With the prefix "Server" and the caption "Options" the title reads "Server - Options".
CString WizardSheet::GetFullTitle() const {
  if (m_titlePrefix.IsEmpty()) return m_caption;
  return m_titlePrefix + u" - " + m_caption;
}

void WizardSheet::UpdateTitle() {
  // SetTitle comes back to WindowProc as PSM_SETTITLEW. Without the flag the full title would be
  // taken as a new caption, gain the prefix once more and call this method again without end.
  m_settingTitle = true;
  m_psh.dwFlags &= ~PSH_PROPTITLE;
  SetTitle(GetFullTitle(), 0);
  m_settingTitle = false;
}

void WizardSheet::SetCaption(LPCWSTR text) {
  m_caption = text ? text : u"";
  UpdateTitle();
}

void WizardSheet::SetTitlePrefix(LPCWSTR text) {
  m_titlePrefix = text ? text : u"";
  UpdateTitle();
}

// Can be called before the window exists: the text is kept and OnInitDialog puts it on the button.
// EnableOK and SetCancelToClose work the same way.
void WizardSheet::SetFinishText(LPCWSTR text) {
  m_finishText = text ? text : u"";
  if (m_hWnd)
    if (CWnd* ok = GetDlgItem(IDOK)) ok->SetWindowText(m_finishText);
}

void WizardSheet::SetVersionText(LPCWSTR version) {
  CString text;
  if (!text.LoadString(18500)) text = u"Version %PRODUCTVERSION%";
  // The version replaces the placeholder in the loaded or built-in text, so "2.1" gives "Version
  // 2.1" with the built-in one; null just removes the placeholder.
  text.Replace(u"%PRODUCTVERSION%", version ? version : u"");
  m_versionText = text;
  if (m_hWnd) Invalidate(FALSE);
}

void WizardSheet::SetCancelToClose() {
  m_cancelToClose = true;
  if (m_hWnd) SendMessage(PSM_CANCELTOCLOSE);
}

void WizardSheet::EnableOK(bool enable) {
  m_okEnabled = enable;
  if (m_hWnd)
    if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(enable);
}

// The flags are read when the sheet is created, so this has to be called before then; a sheet
// already in wizard mode is left alone.
void WizardSheet::SetWizardModeWithFinish() {
  if (IsWizard()) return;
  m_psh.dwFlags |= PSH_WIZARD | PSH_WIZARDHASFINISH;
  UpdateTitle();
}

void WizardSheet::AddPageArea(CLayoutMgr::PaneRef root, CLayoutMgr::CPaneBase tabItem) {
  // The pages start below the header band.
  root.AddItem(m_layout.NewSpace(1, m_headerHeight));
  root.AddItem(tabItem);
}

BOOL WizardSheet::OnInitDialog() {
  // The platform sized the sheet for its pages and buttons: the header band comes on top.
  CRect start;
  GetWindowRect(&start);
  SetWindowPos(nullptr, 0, 0, start.Width(), start.Height() + m_headerHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  CLayoutPropertySheet::OnInitDialog();
  // A plain sheet with one page needs no tabs: the tab control is subclassed to paint only a flat
  // area, its items shrink to 1 by 1, and the page is laid out again in the room gained.
  if (GetPageCount() == 1 && !IsWizard()) {
    if (HWND tab = ::GetDlgItem(m_hWnd, IDC_PROPSHEET_TAB); tab && m_tab.SubclassWindow(tab)) {
      m_tab.ModifyStyle(0, TCS_FIXEDWIDTH);
      m_tab.SendMessage(TCM_SETITEMSIZE, 0, MAKELPARAM(1, 1));
      LayoutPage();
    }
  }
  if (m_cancelToClose) SendMessage(PSM_CANCELTOCLOSE);
  // Keeps the sheet's own painting, which fills the whole client area, from drawing over the
  // buttons and the page.
  ModifyStyle(0, WS_CLIPCHILDREN);
  if (CWnd* ok = GetDlgItem(IDOK)) {
    if (!m_finishText.IsEmpty()) ok->SetWindowText(m_finishText);
    if (!m_okEnabled) ok->EnableWindow(FALSE);
  }
  UpdateTitle();
  CRect r;
  GetWindowRect(&r);
  // Stored last, because OnWindowPosChanging forces this size on a sheet that can't be resized and
  // would otherwise undo the enlargement above.
  m_fixedSize = SIZE{r.Width(), r.Height()};
  return TRUE;
}

BOOL WizardSheet::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  // Accepts a button click as well as a command without a control handle, such as one from the
  // keyboard.
  if ((HIWORD(wParam) == BN_CLICKED || lParam == 0) &&
      (id == IDOK || id == IDC_PROPSHEET_APPLYNOW || id == IDC_PROPSHEET_FINISH))
    return OnCommitButton(id);
  return CLayoutPropertySheet::OnCommand(wParam, lParam);
}

// Runs the commit in a fixed order: the pages apply, then they are asked whether the commit may
// count as done, and only then are the sheet and its owner told.
BOOL WizardSheet::OnCommitButton(UINT id) {
  m_applyFailed = false;
  // Runs the standard handling to its end before returning, so a page that refuses has already
  // called ReportApplyFailure when the flag is tested. It must be cleared first, or an earlier
  // failure would stop this commit.
  Default();  // the pages apply (or the wizard finishes)
  if (m_applyFailed || !m_hWnd) return TRUE;
  // An answer other than 0 from a page skips the notifications, though the button is still
  // recorded below; WizardPage answers 0.
  if (SendMessage(PSM_QUERYSIBLINGS, kQueryCommitted, 0) == 0) {
    OnChangesApplied();
    // The owner may be a page or sheet of this same kind, which then has its own pages refresh
    // their data.
    HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
    if (!owner) owner = ::GetParent(m_hWnd);
    if (owner) ::SendMessageW(owner, WM_WIZARD_CHANGESAPPLIED, 0, 0);
    // After Apply the sheet stays open, so the current page is selected again.
    if (id == IDC_PROPSHEET_APPLYNOW) SetActivePage(GetActiveIndex());
  }
  m_committedButton = static_cast<int>(id);
  return TRUE;
}

// Messages that belong to this sheet are answered here, while the modified state is only noted on
// its way to the base class.
LRESULT WizardSheet::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case PSM_CHANGED:
      m_modified = true;
      break;
    case PSM_UNCHANGED:
      m_modified = false;
      break;
    case WM_WIZARD_ENABLEOK:
      EnableOK(wParam != 0);
      return 0;
    case WM_WIZARD_TITLEPREFIX:
      SetTitlePrefix(reinterpret_cast<LPCWSTR>(lParam));
      return 0;
    case WM_WIZARD_CHANGESAPPLIED:
      return SendMessage(PSM_QUERYSIBLINGS, kQueryRefresh, 0);
    case PSM_SETTITLEW:
      if (!m_settingTitle) {
        // A title set from outside becomes the caption behind the prefix.
        const auto text = reinterpret_cast<LPCWSTR>(lParam);
        // The parameter is either a string or a resource id in pointer form, and an id must not be
        // read as text.
        if (IS_INTRESOURCE(text)) {
          m_caption.LoadString(static_cast<UINT>(reinterpret_cast<ULONG_PTR>(text)));
        } else {
          m_caption = text ? text : u"";
        }
        UpdateTitle();
        return 0;
      }
      break;
    case WM_SETTEXT: {
      // The window text is always the sheet's own title.
      const CString title = GetFullTitle();
      return CLayoutPropertySheet::WindowProc(message, wParam, reinterpret_cast<LPARAM>(title.GetString()));
    }
    default:
      break;
  }
  return CLayoutPropertySheet::WindowProc(message, wParam, lParam);
}

BOOL WizardSheet::OnEraseBkgnd(CDC*) { return TRUE; }

void WizardSheet::OnPaint() {
  CPaintDC paint(this);
  // Everything is drawn into memory and shown in one go, so filling the background first doesn't
  // flicker.
  CMemDC dc(&paint);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(&client, ::GetSysColor(COLOR_BTNFACE));

  WizardHeader header;
  header.height = m_headerHeight;
  header.titleFont = &m_titleFont;
  header.textFont = &m_textFont;
  CPropertyPage* active = GetActivePage();
  auto* page = dynamic_cast<WizardPage*>(active);
  // The first picture found wins: the sheet's icon, the sheet's bitmap, the page's bitmap, then
  // the page's icon. A page's picture therefore shows only when the sheet has none.
  if (m_icon) {
    header.icon = m_icon;
  } else if (m_headerBitmap.GetSafeHandle()) {
    header.bitmap = &m_headerBitmap;
  } else if (page) {
    header.bitmap = page->GetHeaderBitmap();
    if (!header.bitmap) header.icon = page->GetHeaderIcon();
  }
  if (page && page->m_hWnd) {
    header.title = page->GetTitle();
    header.subtitle = page->GetSubtitle();
    header.titleFont = page->GetTitleFont();
  }
  PaintWizardHeader(this, &dc, header);

  if (!m_versionText.IsEmpty()) {
    CWnd* button = GetDlgItem(IDOK);
    // In a wizard the OK button may be missing or hidden, so the version text is lined up with
    // Finish instead.
    if (!button || !button->IsWindowVisible()) button = GetDlgItem(IDC_PROPSHEET_FINISH);
    if (button) {
      CRect b;
      button->GetWindowRect(&b);
      ScreenToClient(&b);
      int left = 14;
      if (!IsWizard())
        if (CWnd* tab = GetDlgItem(IDC_PROPSHEET_TAB)) {
          CRect t;
          tab->GetWindowRect(&t);
          ScreenToClient(&t);
          left = t.left;
        }
      // The text fills the strip left of the button at the button's height, starting at the tab
      // control's left edge on a plain sheet and at 14 otherwise.
      CRect text(left, b.top, b.left, b.bottom);
      CFont* old = dc.SelectObject(&m_textFont);
      dc.SetBkMode(TRANSPARENT);
      dc.SetTextColor(::GetSysColor(COLOR_GRAYTEXT));
      dc.DrawText(m_versionText, m_versionText.GetLength(), &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
      dc.SelectObject(old);
    }
  }
  if (m_sizeGrip) DrawSizeGrip(this, &dc);
}

void WizardSheet::OnWindowPosChanging(WINDOWPOS* pos) {
  CLayoutPropertySheet::OnWindowPosChanging(pos);
  // Runs after the base class, so its size is overridden too. Moves that don't change the size
  // pass untouched.
  if (!m_resizable && m_fixedSize.cx > 0 && !(pos->flags & SWP_NOSIZE)) {
    pos->cx = m_fixedSize.cx;
    pos->cy = m_fixedSize.cy;
  }
}

BOOL WizardSheet::OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message) {
  // The hit codes from HTLEFT to HTBOTTOMRIGHT are the eight edges and corners; a sheet of fixed
  // size shows the plain arrow there in place of a sizing cursor.
  if (!m_resizable && nHitTest >= HTLEFT && nHitTest <= HTBOTTOMRIGHT) {
    ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
    return TRUE;
  }
  return CLayoutPropertySheet::OnSetCursor(pWnd, nHitTest, message);
}

// ---- WizardDialog.

BEGIN_MESSAGE_MAP(WizardDialog, CLayoutDialog)
  ON_COMMAND(IDC_PROPSHEET_APPLYNOW, OnApplyButton)
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

WizardDialog::WizardDialog(UINT dialogId, CWnd* parent, LPCWSTR title, LPCWSTR subtitle, CBitmap* headerBitmap,
                           LPCWSTR section, bool sizeGrip, int headerHeight)
    : CLayoutDialog(dialogId, parent, section, sizeGrip),
      m_headerHeight(headerHeight),
      m_title(title ? title : u""),
      m_subtitle(subtitle ? subtitle : u"") {
  m_titleFont.SetBold(true);
  WizardCopyBitmap(headerBitmap, &m_headerBitmap);
}

// The dialog paints its own header, so a new title shows only after a repaint; before the window
// exists the text is just kept.
void WizardDialog::SetTitle(LPCWSTR text) {
  m_title = text ? text : u"";
  if (m_hWnd) Invalidate(FALSE);
}

void WizardDialog::SetSubtitle(LPCWSTR text) {
  m_subtitle = text ? text : u"";
  if (m_hWnd) Invalidate(FALSE);
}

void WizardDialog::SetItemTextFromResource(int controlId, UINT stringId) {
  CString text;
  text.LoadString(stringId);
  if (m_hWnd) SetDlgItemText(controlId, text);
}

// A control id other than 0 puts that control's current text in front, as in "Name - Caption". The
// result isn't stored, so a call before the window exists has no effect.
void WizardDialog::SetCaptionFromResource(UINT stringId, int controlId) {
  CString text;
  text.LoadString(stringId);
  if (controlId != 0 && m_hWnd) {
    CString control;
    GetDlgItemText(controlId, control);
    text = control + u" - " + text;
  }
  if (m_hWnd) SetWindowText(text);
}

void WizardDialog::EnableApply(bool enable) {
  if (m_hWnd)
    if (CWnd* apply = GetDlgItem(IDC_PROPSHEET_APPLYNOW)) apply->EnableWindow(enable);
}

// Greys the Apply button after a click; it stays grey until EnableApply(true) is called.
void WizardDialog::OnApplyButton() { EnableApply(false); }

BOOL WizardDialog::OnEraseBkgnd(CDC*) { return TRUE; }

void WizardDialog::OnPaint() {
  CPaintDC paint(this);
  CMemDC dc(&paint);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(&client, ::GetSysColor(COLOR_BTNFACE));
  WizardHeader header;
  header.height = m_headerHeight;
  header.titleFont = &m_titleFont;
  header.textFont = &m_textFont;
  // Without a bitmap of its own the dialog leaves the picture out, and the title and subtitle use
  // the room up to the right margin.
  if (m_headerBitmap.GetSafeHandle()) header.bitmap = &m_headerBitmap;
  header.title = m_title;
  header.subtitle = m_subtitle;
  PaintWizardHeader(this, &dc, header);
  if (m_sizeGrip) DrawSizeGrip(this, &dc);
}

}  // namespace Vo
