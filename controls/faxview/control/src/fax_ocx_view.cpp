/*
 * Draws the fax page at a zoom and rotation, and carries out the commands that the toolbar or the
 * control sends as WM_COMMAND. Zoom, rotation, fit mode and the chosen tool are state of the view,
 * while paging, stamps, stacking order and saving go to the document. A fit mode stays in force
 * until the user zooms by hand, so rotation works the fit out again. LoadZoomSettings takes the
 * zoom state from the shared viewer settings, and the destructor writes it back.
 */
#include "faxview_control/fax_ocx_view.h"

#include <algorithm>
#include <string>

#include "faxdoc/text_object.h"
#include "faxview/settings.h"
#include "faxview_control/control_ids.h"
#include "faxview_control/fax_ocx_doc.h"
#include "uicommon/window_utils.h"
#include "win32/clipboard.h"
#include "win32/codepage.h"
#include "win32/scoped_gdi.h"
#include "win32/syscolor.h"

// The ranges in the map depend on the numeric order of the ids. ID_FAX_ROTATE_90 to
// ID_FAX_ROTATE_180 also spans 270, which lies between them. The fit commands lie between last
// page and first page, so those two are mapped one by one.
IMPLEMENT_DYNCREATE(CFaxOcxView, CFaxView)

BEGIN_MESSAGE_MAP(CFaxOcxView, CFaxView)
  ON_COMMAND_RANGE(ID_FAX_ROTATE_90, ID_FAX_ROTATE_180, OnRotate)
  ON_COMMAND_RANGE(ID_FAX_ZOOM_IN, ID_FAX_ZOOM_OUT, OnZoom)
  ON_COMMAND_RANGE(ID_FAX_FIT_WIDTH, ID_FAX_FIT_WINDOW, OnFit)
  ON_COMMAND_RANGE(ID_FAX_FIRST_PAGE, ID_FAX_FIRST_PAGE, OnPage)
  ON_COMMAND_RANGE(ID_FAX_LAST_PAGE, ID_FAX_LAST_PAGE, OnPage)
  ON_COMMAND_RANGE(ID_FAX_NEXT_PAGE, ID_FAX_PREVIOUS_PAGE, OnPage)
  ON_COMMAND_RANGE(ID_FAX_SELECT, ID_FAX_POLYGON, OnTool)
  ON_COMMAND_RANGE(ID_FAX_TO_FRONT, ID_FAX_BACKWARD, OnZOrder)
  ON_COMMAND(ID_FAX_SAVE, OnSave)
  ON_COMMAND(ID_FAX_SAVE_COPY, OnSaveCopy)
  ON_UPDATE_COMMAND_UI_RANGE(ID_FAX_ZOOM_IN, ID_FAX_ROTATE_180, OnUpdateViewing)
  ON_UPDATE_COMMAND_UI_RANGE(ID_FAX_FIT_WIDTH, ID_FAX_FIT_WINDOW, OnUpdateViewing)
  ON_UPDATE_COMMAND_UI(ID_FAX_SAVE, OnUpdateViewing)
  ON_UPDATE_COMMAND_UI(ID_FAX_SAVE_COPY, OnUpdateViewing)
  ON_UPDATE_COMMAND_UI(ID_FAX_FIRST_PAGE, OnUpdatePage)
  ON_UPDATE_COMMAND_UI(ID_FAX_LAST_PAGE, OnUpdatePage)
  ON_UPDATE_COMMAND_UI_RANGE(ID_FAX_NEXT_PAGE, ID_FAX_PREVIOUS_PAGE, OnUpdatePage)
  ON_UPDATE_COMMAND_UI_RANGE(ID_FAX_SELECT, ID_FAX_POLYGON, OnUpdateEditing)
  ON_UPDATE_COMMAND_UI_RANGE(ID_FAX_TO_FRONT, ID_FAX_BACKWARD, OnUpdateEditing)
END_MESSAGE_MAP()

CFaxOcxView::CFaxOcxView() : log_("faxviewer") {
  ConfigureViewerLog(log_, "faxviewer");
  // Start values, in use until LoadZoomSettings replaces the zoom.
  zoomPercent = 50.0;
  rotation = 0;
  // The clipboard format of embedded objects, once per process.
  static const UINT objectDescriptor = RegisterClipboardFormatW(u"Object Descriptor");
  (void)objectDescriptor;
}

CFaxOcxView::~CFaxOcxView() {
  log_.debug("~CFaxView");
  // The zoom the user left goes back into the settings (not for stationery documents).
  const CFaxDoc* doc = CFaxView::GetDocument();
  // A view without a document stores its zoom too; only the three listed kinds are left out.
  if (!doc || (doc->format != kFaxKindOldLogo && doc->format != kFaxKindOldCover && doc->format != kFaxKindStationery)) {
    FaxViewerSettings& settings = GetViewerSettings();
    settings.nZoomMode = zoomMode;
    settings.nGrid = grid;
    // Adding 0.5 before the cast rounds to the nearest whole percent, so 62.5 is stored as 63.
    settings.nZoomFactor = static_cast<int>(zoomPercent + 0.5);
  }
  log_.debug("~CFaxView End");
}

CFaxOcxDoc* CFaxOcxView::GetDocument() const { return DYNAMIC_DOWNCAST(CFaxOcxDoc, CFaxView::GetDocument()); }

void CFaxOcxView::OnDraw(CDC* dc) {
  const HDC hdc = CDC::SafeHdcOf(dc);
  CRect client;
  GetClientRect(&client);
  FillRect(hdc, &client, GetSysColorBrush(COLOR_BTNFACE));
  CFaxDoc* doc = CFaxView::GetDocument();
  if (!doc) return;
  SIZE page = doc->GetPageSize();
  // A quarter turn exchanges width and height; FitZoom does the same, so that the fit matches the
  // sheet drawn here.
  if (rotation == 90 || rotation == 270) std::swap(page.cx, page.cy);
  // A page of 1728 by 2200 at 50 percent becomes 864 by 1100, and with a margin of 4 the sheet
  // runs from 4, 4 to 868, 1104.
  const int w = static_cast<int>(page.cx * zoomPercent / 100.0), h = static_cast<int>(page.cy * zoomPercent / 100.0);
  if (w <= 0 || h <= 0) return;
  const RECT sheet{margin_, margin_, margin_ + w, margin_ + h};
  FillRect(hdc, &sheet, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  POINT old{};
  // The base class draws from the origin, so the origin moves to the sheet's corner for that call
  // and then returns to its former place.
  SetViewportOrgEx(hdc, margin_, margin_, &old);
  CFaxView::OnDraw(dc);
  SetViewportOrgEx(hdc, old.x, old.y, nullptr);
  // The page's outline: black, or in the button-face colour in the flat look.
  const win32::ScopedGdiObject pen(CreatePen(PS_SOLID, 1, outlook_ ? GetSysColor(COLOR_BTNFACE) : RGB(0, 0, 0)));
  const HGDIOBJ oldPen = SelectObject(hdc, pen.get());
  const HGDIOBJ oldBrush = SelectObject(hdc, GetStockObject(NULL_BRUSH));
  // One pixel larger on each side, so the outline lies around the page and covers none of it; the
  // null brush keeps the inside as drawn.
  Rectangle(hdc, sheet.left - 1, sheet.top - 1, sheet.right + 1, sheet.bottom + 1);
  SelectObject(hdc, oldBrush);
  SelectObject(hdc, oldPen);
}

void CFaxOcxView::SetOutlookMode(BOOL outlook) {
  outlook_ = outlook ? TRUE : FALSE;
  // FitZoom subtracts this margin, so the look should be set before LoadZoomSettings for the fit
  // to match it.
  margin_ = outlook_ ? 0 : 4;
  if (GetSafeHwnd()) Invalidate();
}

// Without a document, a window or a page size the present zoom is returned unchanged.
double CFaxOcxView::FitZoom(bool wholePage) {
  CFaxDoc* doc = CFaxView::GetDocument();
  CRect client;
  if (!doc || !GetSafeHwnd()) return zoomPercent;
  GetClientRect(&client);
  SIZE page = doc->GetPageSize();
  if (rotation == 90 || rotation == 270) std::swap(page.cx, page.cy);
  if (page.cx <= 0 || page.cy <= 0) return zoomPercent;
  // A client width of 872 with margins of 4 leaves 864, which is 50 percent of a page 1728 wide.
  // For the whole page the smaller of the two ratios wins. The result has a lower limit but no
  // upper one.
  double zoom = (client.Width() - 2.0 * margin_) * 100.0 / page.cx;
  if (wholePage) zoom = std::min(zoom, (client.Height() - 2.0 * margin_) * 100.0 / page.cy);
  return std::max(zoom, kMinZoom);
}

void CFaxOcxView::LoadZoomSettings() {
  const FaxViewerSettings& settings = GetViewerSettings();
  zoomMode = settings.nZoomMode;
  grid = settings.nGrid;
  // Set before the fit, because FitZoom hands this value back when it cannot measure.
  zoomPercent = std::max<double>(settings.nZoomFactor, kMinZoom);
  // The parent is only checked for being there; the fit is measured on the view's own client area.
  CWnd* parent = GetParent();
  if (!parent) {
    log_.error("No parent window there");
    return;
  }
  if (zoomMode == 1 || zoomMode == 2) zoomPercent = FitZoom(zoomMode == 2);
  Invalidate();
}

void CFaxOcxView::InsertStamp(const StampData& stamp) {
  CFaxDoc* doc = CFaxView::GetDocument();
  if (!doc) return;
  const CString text = stamp.Expand();
  CFont font;
  // This font serves only to measure the text; the object gets the stamp's own ANSI description.
  const LOGFONTW wide = LogFontFromAnsi(stamp.lfFont);
  font.CreateFontIndirect(&wide);
  RECT measured{};
  CalcTextRect(&measured, text.GetString(), &font);
  // At the top of the visible part of the page, in page pixels.
  const int top = 10;
  // The box starts at 10, 10 and is 8 pixels larger than the text each way: a text of 200 by 30
  // gives 10, 10, 218, 48.
  const RECT at{10, top, 10 + measured.right + 8, top + measured.bottom + 8};
  // Code page 1252 needs one byte per character, so the buffer has room to spare. The length is
  // passed explicitly, so no terminator is counted, and an empty text or a failed conversion
  // leaves an empty string.
  std::string narrow(static_cast<size_t>(text.GetLength()) * 2 + 1, '\0');
  const int n = WideCharToMultiByte(1252, 0, text.GetString(), text.GetLength(), narrow.data(),
                                    static_cast<int>(narrow.size()), nullptr, nullptr);
  narrow.resize(n > 0 ? static_cast<size_t>(n) : 0);
  auto* object = new CDrawText(at, stamp.lfFont, stamp.crText, static_cast<UINT>(GetViewerSettings().nTextAlign),
                               narrow, 3, nullptr, 0,
                               stamp.strBitmap.IsEmpty() ? nullptr : stamp.strBitmap.GetString());
  doc->AddObject(object);
  doc->UpdateAllViews(nullptr);
}

void CFaxOcxView::ResetView() {
  if (CFaxOcxDoc* doc = GetDocument()) doc->ResetDocument();
  ClearSelection();
  Invalidate();
}

void CFaxOcxView::OnRotate(UINT nID) {
  const int by = nID == ID_FAX_ROTATE_90 ? 90 : nID == ID_FAX_ROTATE_180 ? 180 : 270;
  // The turn adds to the present one: 270 plus 180 is 450, which becomes 90.
  rotation = (rotation + by) % 360;
  if (zoomMode == 1 || zoomMode == 2) zoomPercent = FitZoom(zoomMode == 2);
  Invalidate();
}

void CFaxOcxView::OnZoom(UINT nID) {
  // Leaving the fit mode keeps a later rotation from replacing the zoom chosen here.
  zoomMode = 0;
  // Each step is a factor of 1.25, from 50 to 62.5 or to 40, held between kMinZoom and 400.
  zoomPercent = nID == ID_FAX_ZOOM_IN ? std::min(zoomPercent * 1.25, 400.0) : std::max(zoomPercent / 1.25, kMinZoom);
  Invalidate();
}

void CFaxOcxView::OnFit(UINT nID) {
  zoomMode = nID == ID_FAX_FIT_WIDTH ? 1 : 2;
  zoomPercent = FitZoom(zoomMode == 2);
  Invalidate();
}

void CFaxOcxView::OnPage(UINT nID) {
  CFaxDoc* doc = CFaxView::GetDocument();
  if (!doc) return;
  switch (nID) {
    case ID_FAX_FIRST_PAGE: doc->GoFirstPage(); break;
    case ID_FAX_LAST_PAGE: doc->GoLastPage(); break;
    case ID_FAX_NEXT_PAGE: doc->GoNextPage(); break;
    default: doc->GoPreviousPage(); break;
  }
  Invalidate();
}

void CFaxOcxView::OnTool(UINT nID) {
  // The command can also come through the dispatch interface, so the flag is checked here and not
  // only when the button is enabled.
  if (editable) currentTool = nID;
}

void CFaxOcxView::OnZOrder(UINT nID) {
  CFaxDoc* doc = CFaxView::GetDocument();
  // Moves exactly one selected object; with none or several selected nothing happens.
  if (!doc || !editable || selection.size() != 1) return;
  CFaxObj* object = selection.front();
  POSITION at = doc->objects.Find(object);
  if (!at) return;
  POSITION neighbour = at;
  switch (nID) {
    case ID_FAX_TO_FRONT:
      doc->objects.RemoveAt(at);
      doc->objects.AddTail(object);
      break;
    case ID_FAX_TO_BACK:
      doc->objects.RemoveAt(at);
      doc->objects.AddHead(object);
      break;
    case ID_FAX_FORWARD:
      // GetNext moves the position on, so it must run before RemoveAt makes the old one invalid.
      // In a list A, B, C, moving B forward gives A, C, B. An object already at the end has no
      // neighbour, and the document is not marked as changed.
      doc->objects.GetNext(neighbour);
      if (!neighbour) return;
      doc->objects.RemoveAt(at);
      doc->objects.InsertAfter(neighbour, object);
      break;
    default:
      doc->objects.GetPrev(neighbour);
      if (!neighbour) return;
      doc->objects.RemoveAt(at);
      doc->objects.InsertBefore(neighbour, object);
      break;
  }
  doc->SetModifiedFlag();
  InvalObj(object);
}

void CFaxOcxView::OnSave() {
  if (CFaxDoc* doc = CFaxView::GetDocument()) doc->DoFileSave();
}

void CFaxOcxView::OnSaveCopy() {
  // The null path makes DoSave ask for a name, and FALSE keeps the document's own path and
  // modified state.
  if (CFaxDoc* doc = CFaxView::GetDocument()) doc->DoSave(nullptr, FALSE);
}

void CFaxOcxView::OnUpdateViewing(CCmdUI* pCmdUI) {
  const CFaxDoc* doc = CFaxView::GetDocument();
  pCmdUI->Enable(doc && doc->IsFaxFile());
}

void CFaxOcxView::OnUpdatePage(CCmdUI* pCmdUI) {
  const CFaxDoc* doc = CFaxView::GetDocument();
  const bool forward = pCmdUI->m_nID == ID_FAX_NEXT_PAGE || pCmdUI->m_nID == ID_FAX_LAST_PAGE;
  pCmdUI->Enable(doc && doc->IsFaxFile() &&
                 (forward ? doc->currentPage + 1 < doc->pageCount : doc->currentPage > 0));
}

void CFaxOcxView::OnUpdateEditing(CCmdUI* pCmdUI) {
  pCmdUI->Enable(editable);
  // Ids up to ID_FAX_POLYGON are tools and show a check on the current one; the stacking commands
  // above it have no checked state.
  if (pCmdUI->m_nID <= ID_FAX_POLYGON) pCmdUI->SetCheck(currentTool == pCmdUI->m_nID);
}
