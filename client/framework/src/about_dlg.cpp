/*
 * Shows the about box as a picture dialog whose look follows an edition mode from 0 to 4.
 * OnInitDialog settles the mode first, because both the picture and the label positions depend on
 * it, then sets the title font and the texts and loads the bitmap. Painting stretches that bitmap
 * over the window while static controls draw transparently on it. A system colour change picks the
 * bitmap again, and a click on the dialog's surface drags the window.
 */
#include "client_framework/about_dlg.h"

#include "../res/framework_res.h"
#include "client_framework/services.h"
#include "win32/scoped_window_dc.h"
#include "win32/sysmetrics.h"

namespace client {

// QZH matches anywhere in the code, while WORB, HUFT and ZIW alone must match whole. The combined
// test comes first, since a code such as "qzh-ziw" would otherwise end as 3 instead of 4. Unknown
// or empty codes give 0.
int EditionModeOf(const std::string& editionCode) {
  CStringA upper(editionCode.c_str());
  upper.MakeUpper();
  const std::string code = upper.GetString();
  const bool qzh = code.find("QZH") != std::string::npos;
  if (qzh && code.find("ZIW") != std::string::npos) return 4;
  if (code == "WORB") return 1;
  if (code == "HUFT" || code == "ZIW") return 2;
  return qzh ? 3 : 0;
}

BEGIN_MESSAGE_MAP(CAboutDlg, CDialog)
  ON_WM_ERASEBKGND()
  ON_WM_CTLCOLOR()
  ON_WM_LBUTTONDOWN()
  ON_MESSAGE(WM_SYSCOLORCHANGE, OnSysColorChange)
END_MESSAGE_MAP()

CAboutDlg::CAboutDlg(CWnd* parent) : CDialog(IDD_ABOUTBOX, parent) {}

CAboutDlg::~CAboutDlg() = default;

// Returns 0 for a mode outside the table, which ChooseBitmap treats as no picture.
UINT CAboutDlg::BitmapFor(int mode, bool manyColours) {
  static constexpr UINT kBitmaps[5][2] = {{IDB_ABOUT0, IDB_ABOUT0_FEW}, {IDB_ABOUT1, IDB_ABOUT1_FEW},
                                          {IDB_ABOUT2, IDB_ABOUT2_FEW}, {IDB_ABOUT3, IDB_ABOUT3_FEW},
                                          {IDB_ABOUT4, IDB_ABOUT4_FEW}};
  if (mode < 0 || mode > 4) return 0;
  return kBitmaps[mode][manyColours ? 0 : 1];
}

void CAboutDlg::ChooseBitmap() {
  // GetDeviceCaps reports -1 for NUMCOLORS above 8 bits per pixel, so -1 selects the full-colour
  // picture. It is also the result when neither the application services nor a screen DC is
  // available.
  int colours = -1;
  if (AppServices* app = App()) {
    colours = app->ScreenColorCount();
  } else if (const win32::ScopedGetDC screen(nullptr); screen) {
    colours = GetDeviceCaps(screen.get(), NUMCOLORS);
  }
  bitmap_.reset();
  bitmapId_ = BitmapFor(mode_, colours == -1);
  if (bitmapId_)
    bitmap_.reset(LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(bitmapId_), IMAGE_BITMAP, 0, 0,
                             LR_CREATEDIBSECTION));
  // Keeps the id and the handle in step: a failed load leaves both empty, and the dialog falls
  // back to the default background.
  if (!bitmap_) bitmapId_ = 0;
}

// Moves a control relative to its present place, so repeated calls add up. A missing control is
// ignored.
void CAboutDlg::Offset(int id, int dx, int dy) {
  HWND item = ::GetDlgItem(m_hWnd, id);
  if (!item) return;
  RECT r{};
  ::GetWindowRect(item, &r);
  POINT p{r.left, r.top};
  ::ScreenToClient(m_hWnd, &p);
  ::SetWindowPos(item, nullptr, p.x + dx, p.y + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CAboutDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // A negative m_nMode means the session decides; without a session the mode is 0.
  mode_ = m_nMode >= 0 ? m_nMode : (Session() ? Session()->EditionMode() : 0);

  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    LOGFONTW font = metrics.lfStatusFont;
    // Doubling keeps the sign of lfHeight, so a negative character height stays one: -12 becomes
    // -24.
    font.lfHeight *= 2;
    font.lfWeight = FW_BOLD;
    font.lfOutPrecision = OUT_TT_ONLY_PRECIS;
    // WM_SETFONT does not hand over ownership, so titleFont_ has to outlive the label's use of the
    // font.
    titleFont_.reset(CreateFontIndirectW(&font));
    if (titleFont_)
      SendDlgItemMessageW(m_hWnd, IDC_ABOUT_TITLE, WM_SETFONT, reinterpret_cast<WPARAM>(titleFont_.get()), FALSE);
  }
  SetDlgItemText(IDC_ABOUT_TITLE, m_strTitle);
  SetDlgItemText(IDC_ABOUT_VERSION, m_strVersion);
  SetDlgItemText(IDC_ABOUT_LEGAL, m_strLegal);
  ChooseBitmap();

  if (mode_ == 4) {
    Offset(IDC_ABOUT_TITLE, 0, 15);
    Offset(IDC_ABOUT_VERSION, 0, 10);
    Offset(IDC_ABOUT_LEGAL, 0, 10);
  } else if (mode_ == 3 && bitmap_) {
    // Mode 3 sizes the window to its picture and centres it on the primary screen: a 500 pixel
    // wide picture on a 1920 pixel screen starts at x = 710. Without a bitmap there is no size to
    // take, and the template's layout stays.
    BITMAP info{};
    GetObjectW(bitmap_.get(), sizeof info, &info);
    const int x = (GetSystemMetrics(SM_CXSCREEN) - info.bmWidth) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - info.bmHeight) / 2;
    ::SetWindowPos(m_hWnd, nullptr, x, y, info.bmWidth, info.bmHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    for (int id : {IDC_ABOUT_TITLE, IDC_ABOUT_VERSION, IDC_ABOUT_LEGAL}) Offset(id, 215, -52);
    Offset(IDOK, 215, -45);
  }
  for (int id : {IDC_ABOUT_TITLE, IDC_ABOUT_VERSION, IDC_ABOUT_LEGAL}) ::ShowWindow(::GetDlgItem(m_hWnd, id), SW_SHOW);
  return TRUE;
}

BOOL CAboutDlg::OnEraseBkgnd(CDC* dc) {
  if (!bitmap_) return CDialog::OnEraseBkgnd(dc);
  BITMAP info{};
  GetObjectW(bitmap_.get(), sizeof info, &info);
  RECT r{};
  ::GetWindowRect(m_hWnd, &r);
  const win32::ScopedDC source(CreateCompatibleDC(dc->m_hDC));
  // Declared after source, so the selection guard is destroyed before the memory DC it refers to.
  const win32::ScopedSelectObject with_bitmap(source.get(), bitmap_.get());
  StretchBlt(dc->m_hDC, 0, 0, r.right - r.left, r.bottom - r.top, source.get(), 0, 0, info.bmWidth, info.bmHeight,
             SRCCOPY);
  return TRUE;
}

HBRUSH CAboutDlg::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
  if (ctlColor == CTLCOLOR_STATIC) {
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(RGB(255, 255, 255));  // light on the dark pictures
    // The hollow brush leaves the picture visible behind the label text.
    return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
  }
  return CDialog::OnCtlColor(dc, wnd, ctlColor);
}

void CAboutDlg::OnLButtonDown(UINT flags, CPoint point) {
  CDialog::OnLButtonDown(flags, point);
  POINT screen{point.x, point.y};
  ::ClientToScreen(m_hWnd, &screen);
  // Reporting the click as one on the caption starts the system's move loop. Non-client messages
  // carry screen coordinates, hence the conversion.
  SendMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(screen.x, screen.y));
}

LRESULT CAboutDlg::OnSysColorChange(WPARAM, LPARAM) {
  ChooseBitmap();
  Invalidate();
  return 0;
}

}  // namespace client
