// Messages and input of the report list window.
#include "report_window.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "win32/charcase.h"
#include "win32/text_buffer.h"
#include "win32/window_object.h"
#include "win32/commctrl.h"
#include "win32/ctlmsg.h"
#include "win32/gdi_bitmap.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_text.h"
#include "win32/header.h"
#include "win32/imagelist.h"
#include "win32/input.h"
#include "win32/menu.h"
#include "win32/message.h"
#include "win32/notify.h"
#include "win32/paint.h"
#include "win32/scrollbar.h"
#include "win32/syscolor.h"
#include "win32/tooltip.h"
#include "win32/sysmetrics.h"
#include "win32/systime.h"
#include "win32/window.h"
#include "win32/windowpos.h"
#include "win32/scoped_window_dc.h"

namespace reportctrl {

namespace {

// Posted rather than handled inside HDN_ENDDRAG, because the header applies the new order after
// that notification has returned; by the time this message arrives, the order can be read.
constexpr UINT kReportMsgOrderChanged = WM_USER + 0x01FF;  // posted after a header item was moved
// A key that comes 1000 ms or more after the previous one starts a new prefix; at 999 ms it still
// extends the old one.
constexpr DWORD kReportTypeAheadMs = 1000;
// Signs accepted in a prefix besides letters and digits. The space is not among them, so the
// Ctrl+Space toggle cannot disturb a search.
constexpr std::u16string_view kReportTypeAheadSigns = u"+-_.,;:(){}[]'#~\"";

// GetKeyState sets the top bit of its short while the key is down, which makes the value negative.
bool ReportKeyDown(int vk) { return GetKeyState(vk) < 0; }

}  // namespace

// The model's ownerData flag is a copy of a window style bit. It is taken here and renewed by
// OnStyleChanged, while other styles are read from the window when needed.
ReportWindow::ReportWindow(HWND h)
    : hwnd_(h), bkColor_(GetSysColor(COLOR_WINDOW)), altColor_(RGB(0xF0, 0xF0, 0xF0)) {
  palette_.fill(GetSysColor(COLOR_WINDOWTEXT));
  model_.ownerData = (Style() & RVS_OWNERDATA) != 0;
}

ReportWindow::~ReportWindow() = default;

DWORD ReportWindow::Style() const { return static_cast<DWORD>(GetWindowLongW(hwnd_, GWL_STYLE)); }

// font_ is the handle given with WM_SETFONT and is not deleted here. Until one is set, drawing
// falls back to the stock GUI font, although WM_GETFONT then still reports null.
HFONT ReportWindow::Font() const {
  return font_ ? font_ : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

// Built from the current font on first use and kept until OnSetFont resets it. If the font cannot
// be read or created, the normal font is returned, so rows meant to be bold still get drawn and
// measured.
HFONT ReportWindow::BoldFont() {
  if (!bold_) {
    LOGFONTW lf{};
    if (GetObjectW(Font(), sizeof lf, &lf) == 0) return Font();
    lf.lfWeight = FW_BOLD;
    bold_.reset(CreateFontIndirectW(&lf));
  }
  return bold_ ? bold_.get() : Font();
}

// Drops the parent's answer. Where the answer decides something, as in Changing, SendHit or
// OnKeyDownMessage, SendNotifyToParent is called directly.
void ReportWindow::Notify(UINT code, NMHDR* n) const { win32::SendNotifyToParent(hwnd_, n, code); }

// Must run while the row is still in the model, because the parent gets back the row's stored
// param, typically to release what it refers to. Owner-data rows have no stored record, so no
// notice is sent for them.
void ReportWindow::NotifyDeleted(int row) const {
  if (model_.ownerData) return;
  const RowRecord* record = model_.Stored(row);
  NMRVITEMDELETED n{};
  n.rv.iItem = row;
  n.rv.iSubItem = -1;
  n.lParam = record ? record->param : 0;
  Notify(RVN_ITEMDELETED, &n.rv.hdr);
}

// The column is the id whose width changed or which was dragged out of the header; -1 says that
// the order changed as a whole.
void ReportWindow::NotifyLayout(int column) const {
  NMREPORTVIEW rv{};
  rv.iItem = -1;
  rv.iSubItem = column;
  Notify(RVN_LAYOUTCHANGED, &rv.hdr);
}

// ---- Columns and header.

void ReportWindow::Create() {
  // HDS_DRAGDROP is what makes the header send the HDN_ENDDRAG that OnHeaderNotify uses for
  // reordering and removal.
  DWORD hs = WS_CHILD | HDS_BUTTONS | HDS_DRAGDROP | HDS_FULLDRAG;
  if (!(Style() & RVS_NOHEADER)) hs |= WS_VISIBLE;
  // Created with no size; LayoutHeader places it. For a child window the menu argument carries the
  // control id.
  header_ = CreateWindowExW(0, WC_HEADERW, u"", hs, 0, 0, 0, 0, hwnd_,
                            reinterpret_cast<HMENU>(static_cast<LONG_PTR>(kReportHeaderId)), nullptr, nullptr);
  LayoutHeader();
  UpdateScrollBars();
}

// Asks the header for its own height and position through HDM_LAYOUT, then moves it. The rectangle
// starts at -scrollX_, so the captions scroll with the cells. With scrollX_ 50, columns 400 wide
// and a client width of 300, it runs from -50 to max(300, 350) = 350, so the header is 400 wide.
void ReportWindow::LayoutHeader() {
  if (!header_) return;
  RECT cr;
  GetClientRect(hwnd_, &cr);
  // The header is a feature of the report mode; in icon mode it is hidden even without
  // RVS_NOHEADER, and HeaderHeight then gives 0.
  const bool show = !(Style() & RVS_NOHEADER) && viewMode_ == RVV_REPORT;
  RECT r{-scrollX_, 0, std::max<LONG>(cr.right, TotalWidth() - scrollX_), cr.bottom};
  WINDOWPOS wp{};
  HDLAYOUT layout{&r, &wp};
  SendMessageW(header_, HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(&layout));
  SetWindowPos(header_, nullptr, wp.x, wp.y, wp.cx, wp.cy, SWP_NOZORDER | SWP_NOACTIVATE | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
}

// IsWindowVisible also looks at the parent windows, so the height is 0 while the report itself is
// hidden.
int ReportWindow::HeaderHeight() const {
  if (!header_ || !IsWindowVisible(header_)) return 0;
  RECT r;
  GetWindowRect(header_, &r);
  return r.bottom - r.top;
}

// The header is the authority on which columns are shown, in what order and how wide; this copies
// all three into the model. The order array holds item indexes from left to right, and each item's
// lParam holds the column id. With items 10, 20, 30 and the order {2, 0, 1}, the shown ids become
// {30, 10, 20}.
void ReportWindow::RefreshColumnOrder() {
  orderDirty_ = false;
  if (!header_) return;
  const int n = static_cast<int>(SendMessageW(header_, HDM_GETITEMCOUNT, 0, 0));
  std::vector<int> order(static_cast<std::size_t>(std::max(n, 0)));
  if (n > 0) SendMessageW(header_, HDM_GETORDERARRAY, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(order.data()));
  std::vector<int> ids;
  for (int index : order) {
    HDITEMW it{};
    it.mask = HDI_LPARAM | HDI_WIDTH;
    SendMessageW(header_, HDM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&it));
    const int id = static_cast<int>(it.lParam);
    if (Column* c = model_.FindColumn(id)) c->width = it.cxy;
    ids.push_back(id);
  }
  model_.SetShown(std::move(ids));
  // Also runs when the property has been switched off but the tooltip window is still there, so
  // that SyncHeaderTips can remove it.
  if (headerTips_ || props_[RVP_TOOLTIPS]) SyncHeaderTips();
}

// Gives the header's item index, which is not the position on screen: dragging changes the order,
// not the index. Inserting or deleting items can shift it, so look it up again afterwards. Returns
// -1 without a header or when the column is not shown.
int ReportWindow::HeaderIndexOf(int id) const {
  const int n = header_ ? static_cast<int>(SendMessageW(header_, HDM_GETITEMCOUNT, 0, 0)) : 0;
  for (int i = 0; i < n; ++i) {
    HDITEMW it{};
    it.mask = HDI_LPARAM;
    SendMessageW(header_, HDM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
    if (static_cast<int>(it.lParam) == id) return i;
  }
  return -1;
}

// Puts a defined column into the header and returns its item index. An unknown or excluded column
// gives -1; one already shown keeps its place and the requested position is ignored.
int ReportWindow::ActivateColumn(int id, int position) {
  const Column* c = model_.FindColumn(id);
  if (!c || c->excluded || !header_) return -1;
  if (const int at = HeaderIndexOf(id); at >= 0) return at;
  const int n = static_cast<int>(SendMessageW(header_, HDM_GETITEMCOUNT, 0, 0));
  // A copy, because HDITEMW wants a writable character pointer.
  std::u16string caption = c->caption;
  HDITEMW it{};
  it.mask = HDI_WIDTH | HDI_LPARAM | HDI_FORMAT | HDI_TEXT | HDI_IMAGE | HDI_ORDER;
  it.cxy = c->Clamp(c->width);
  it.lParam = id;
  it.pszText = caption.data();
  it.iImage = c->image;
  it.fmt = static_cast<int>(c->format & RVCF_JUSTIFYMASK);
  if (c->format & RVCF_IMAGE) it.fmt |= HDF_IMAGE;
  // A column that asks for neither text nor image still shows its caption; the text is left out
  // just when RVCF_IMAGE stands alone.
  if ((c->format & RVCF_TEXT) || !(c->format & RVCF_IMAGE)) it.fmt |= HDF_STRING;
  if (id == model_.sortColumn) it.fmt |= model_.sortAscending ? HDF_SORTUP : HDF_SORTDOWN;
  // A negative or too large position means the end. With 3 items, -1 and 5 both become 3, while 1
  // stays 1.
  it.iOrder = position < 0 || position > n ? n : position;
  // Inserted at index n, behind the existing items, so their indexes do not shift; iOrder alone
  // decides where the column appears.
  const int at = static_cast<int>(SendMessageW(header_, HDM_INSERTITEMW, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(&it)));
  // Has to come first: FitColumns, LayoutHeader and TotalWidth work from the model's shown list,
  // which does not hold the new column until this call.
  RefreshColumnOrder();
  if (props_[RVP_FITCOLUMNS]) FitColumns();
  LayoutHeader();
  UpdateScrollBars();
  InvalidateRect(hwnd_, nullptr, FALSE);
  FillChooser();
  return at;
}

// Takes the column out of the header but keeps its definition and width in the model, so
// ActivateColumn can bring it back. Returns false when it was not shown.
bool ReportWindow::DeactivateColumn(int id) {
  const int at = HeaderIndexOf(id);
  if (at < 0) return false;
  // The editor is closed while its column still exists in the header and in the shown list.
  if (editor_ && editColumn_ == id) EndEdit(0);
  SendMessageW(header_, HDM_DELETEITEM, static_cast<WPARAM>(at), 0);
  RefreshColumnOrder();
  if (model_.focusColumn == id) model_.focusColumn = -1;
  if (props_[RVP_FITCOLUMNS]) FitColumns();
  LayoutHeader();
  UpdateScrollBars();
  // The columns are narrower in total now, so the present offsets are passed through ScrollTo
  // again.
  ScrollTo(top_, scrollX_);
  InvalidateRect(hwnd_, nullptr, FALSE);
  FillChooser();
  return true;
}

// Returns the width really used after clamping to the column's limits, or -1 for an unknown id.
// For a hidden column just the model changes, and ActivateColumn uses that width later.
int ReportWindow::SetColumnWidth(int id, int width) {
  Column* c = model_.FindColumn(id);
  if (!c) return -1;
  width = c->Clamp(width);
  c->width = width;
  if (const int at = HeaderIndexOf(id); at >= 0) {
    HDITEMW it{};
    it.mask = HDI_WIDTH;
    it.cxy = width;
    // The header sends its change notifications from inside this SendMessageW. The flag lets the
    // width pass HDN_ITEMCHANGING unchecked, as it is already clamped; HDN_ITEMCHANGED still runs,
    // so the parent gets its layout notice.
    inSetWidth_ = true;
    SendMessageW(header_, HDM_SETITEMW, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&it));
    inSetWidth_ = false;
    LayoutHeader();
    UpdateScrollBars();
    InvalidateRect(hwnd_, nullptr, FALSE);
  }
  return width;
}

int ReportWindow::TotalWidth() const {
  int w = 0;
  for (int id : model_.Shown())
    if (const Column* c = model_.FindColumn(id)) w += c->width;
  return w;
}

// Shares the client width left over by the fixed columns among the others, in proportion to their
// present widths. Three columns of 50 in a room of 100 get 33, 33 and, as the remainder, 34.
// RefreshColumnOrder must have run before, because the shown list decides who takes part.
void ReportWindow::FitColumns() {
  RECT cr;
  GetClientRect(hwnd_, &cr);
  const int avail = cr.right;
  int fixed = 0, flexible = 0;
  std::vector<int> flex;
  for (int id : model_.Shown()) {
    const Column* c = model_.FindColumn(id);
    if (!c) continue;
    if (c->exStyle & RVCFEX_FIXEDWIDTH) {
      fixed += c->width;
    } else {
      // Counting at least 1 keeps the divisor above zero and gives a column of width 0 a share
      // too.
      flexible += std::max(c->width, 1);
      flex.push_back(id);
    }
  }
  // With no flexible column, or no room beside the fixed ones, the widths stay as they are.
  if (flex.empty() || avail <= fixed) return;
  const int room = avail - fixed;
  int used = 0;
  for (std::size_t k = 0; k < flex.size(); ++k) {
    const Column* c = model_.FindColumn(flex[k]);
    // The last column takes what is left, which absorbs the rounding. The product is formed in 64
    // bits so that wide columns cannot overflow it.
    const int want = k + 1 == flex.size() ? room - used
                                          : static_cast<int>(static_cast<long long>(std::max(c->width, 1)) * room / flexible);
    // Adds the clamped width rather than the wanted one, so the last column also makes up for
    // limits that applied to earlier ones.
    used += SetColumnWidth(flex[k], want);
  }
  scrollX_ = 0;
}

// Widens a shown column to its widest cell. It starts from the present width, so it does not
// shrink a column unless the limits demand it. Returns the width, or -1 when the column is not
// shown; a fixed column is left alone and reports its width.
int ReportWindow::AutoSizeColumn(int id) {
  Column* c = model_.FindColumn(id);
  const int at = HeaderIndexOf(id);
  if (!c || at < 0) return -1;
  if (c->exStyle & RVCFEX_FIXEDWIDTH) return c->width;
  c->exStyle |= RVCFEX_AUTOWIDTH;
  // Header drawing is held back until the width is set; the matching TRUE and the repaint come at
  // the end, so a return in between would leave the header frozen.
  SendMessageW(header_, WM_SETREDRAW, FALSE, 0);
  int width = c->width;
  int imageWidth = 0, imageHeight = 0;
  if (images_) ImageList_GetIconSize(images_, &imageWidth, &imageHeight);
  {
    // The block ends the use of the DC before the header is resized. The font selection is
    // declared after the DC and so is undone first.
    const win32::ScopedGetDC window_dc(hwnd_);
    const HDC dc = window_dc.get();
    const win32::ScopedSelectObject with_font(dc, Font());
    for (int row = 0; row < model_.Count(); ++row) {
      // With owner data this asks the parent for each row that the cache does not hold, so the
      // cost grows with the row count.
      const RowRecord* rec = Record(row, id);
      const Cell* cell = rec ? rec->Find(id) : nullptr;
      if (!cell) continue;
      // Outer margins first, then one margin before each part present. With a margin of 4, text 60
      // wide, a check box and a 16 pixel image: 8 + 64 + 17 + 20 = 109.
      int w = 2 * margin_;
      if (!cell->text.empty()) {
        const bool bold = ((model_.State(row) | rec->state) & RVIS_BOLD) != 0;
        // Bold text is wider, so each cell is measured in the font its row state calls for; the
        // state may come from the model or from the record.
        SelectObject(dc, bold ? BoldFont() : Font());
        SIZE ext{};
        // At most 256 characters are measured, which bounds the work and the width that a very
        // long text can ask for.
        GetTextExtentPoint32W(dc, cell->text.c_str(), static_cast<int>(std::min<std::size_t>(cell->text.size(), 256)),
                              &ext);
        w += margin_ + ext.cx;
      }
      if (cell->check >= 0) w += margin_ + 13;
      if (cell->image >= 0 && images_) w += margin_ + imageWidth;
      width = std::max(width, w);
    }
  }
  width = c->Clamp(width);
  SetColumnWidth(id, width);
  SendMessageW(header_, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(header_, nullptr, TRUE);
  ScrollTo(top_, scrollX_);
  return width;
}

// Brings the header tooltips in line with the header by removing the known tools and adding them
// anew. A tool's rectangle is fixed when it is added, so this has to run after a change of width,
// order or caption for the tips to match.
void ReportWindow::SyncHeaderTips() {
  // With the property off, the tooltip window goes and the id list with it, so a later switch-on
  // starts from nothing.
  if (!props_[RVP_TOOLTIPS]) {
    if (headerTips_) DestroyWindow(headerTips_);
    headerTips_ = nullptr;
    tipIds_.clear();
    return;
  }
  if (!header_) return;
  if (!headerTips_) {
    headerTips_ = CreateWindowExW(0, TOOLTIPS_CLASSW, u"", WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, 0, 0, 0, 0, hwnd_,
                                  nullptr, nullptr, nullptr);
    if (!headerTips_) return;
  }
  // A tool is identified by its window and uId alone, so tipIds_ is enough to remove the old ones,
  // even those whose column has since left the header.
  for (int id : tipIds_) {
    TOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    ti.hwnd = header_;
    ti.uId = static_cast<UINT_PTR>(id);
    SendMessageW(headerTips_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
  }
  tipIds_.clear();
  const int n = static_cast<int>(SendMessageW(header_, HDM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    HDITEMW it{};
    it.mask = HDI_LPARAM;
    SendMessageW(header_, HDM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
    const Column* c = model_.FindColumn(static_cast<int>(it.lParam));
    if (!c || c->caption.empty()) continue;
    std::u16string caption = c->caption;
    TOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    // TTF_SUBCLASS lets the tooltip watch the header's mouse messages itself, so none have to be
    // relayed to it.
    ti.uFlags = TTF_SUBCLASS;
    ti.hwnd = header_;
    ti.uId = static_cast<UINT_PTR>(c->id);
    SendMessageW(header_, HDM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&ti.rect));
    ti.lpszText = caption.data();
    // Ids are remembered only for tools that were really added, which keeps the next removal
    // exact.
    if (SendMessageW(headerTips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti))) tipIds_.push_back(c->id);
  }
}

// Goes through all header items, so the arrow also disappears from the column that was sorted
// before. Items whose format stays the same are skipped to spare the header a needless repaint.
void ReportWindow::UpdateSortIndicator() {
  const int n = header_ ? static_cast<int>(SendMessageW(header_, HDM_GETITEMCOUNT, 0, 0)) : 0;
  for (int i = 0; i < n; ++i) {
    HDITEMW it{};
    it.mask = HDI_FORMAT | HDI_LPARAM;
    SendMessageW(header_, HDM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
    int fmt = it.fmt & ~(HDF_SORTUP | HDF_SORTDOWN);
    if (static_cast<int>(it.lParam) == model_.sortColumn) fmt |= model_.sortAscending ? HDF_SORTUP : HDF_SORTDOWN;
    if (fmt == it.fmt) continue;
    it.mask = HDI_FORMAT;
    it.fmt = fmt;
    SendMessageW(header_, HDM_SETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
  }
}

// The result goes back to the header as the answer to WM_NOTIFY: for the begin-track, changing and
// end-drag codes, TRUE refuses what the header was about to do. iItem is an item index, which idOf
// turns into the column id.
LRESULT ReportWindow::OnHeaderNotify(NMHDR* n) {
  auto* nm = reinterpret_cast<NMHEADERW*>(n);
  const auto idOf = [&](int index) {
    HDITEMW it{};
    it.mask = HDI_LPARAM;
    SendMessageW(header_, HDM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&it));
    return static_cast<int>(it.lParam);
  };
  switch (n->code) {
    case HDN_ITEMCLICK: {
      if (editor_) EndEdit(0);
      const DWORD pos = GetMessagePos();
      // The position is packed in screen coordinates; the macros keep the sign, which matters on a
      // monitor to the left of or above the primary one.
      POINT p{GET_X_LPARAM(static_cast<LPARAM>(pos)), GET_Y_LPARAM(static_cast<LPARAM>(pos))};
      ScreenToClient(hwnd_, &p);
      NMREPORTVIEW rv{};
      rv.point = p;
      rv.iItem = -1;
      rv.iSubItem = idOf(nm->iItem);
      rv.nFlags = RVHT_ONHEADER;
      rv.nKeys = (ReportKeyDown(VK_SHIFT) ? MK_SHIFT : 0) | (ReportKeyDown(VK_CONTROL) ? MK_CONTROL : 0);
      Notify(RVN_HEADERCLICK, &rv.hdr);
      return 0;
    }
    case HDN_DIVIDERDBLCLICK:
      if (editor_) EndEdit(0);
      if (orderDirty_) RefreshColumnOrder();
      AutoSizeColumn(idOf(nm->iItem));
      return 0;
    // TRUE stops the user from dragging the divider of a fixed-width column.
    case HDN_BEGINTRACK: {
      const Column* c = model_.FindColumn(idOf(nm->iItem));
      return c && (c->exStyle & RVCFEX_FIXEDWIDTH) ? TRUE : FALSE;
    }
    case HDN_ITEMCHANGING: {
      // Widths set by the control itself are already clamped and pass. This also ends the
      // recursion when the limit is set further down.
      if (!nm->pitem || !(nm->pitem->mask & HDI_WIDTH) || inSetWidth_) return FALSE;
      const Column* c = model_.FindColumn(idOf(nm->iItem));
      if (!c || c->Clamp(nm->pitem->cxy) == nm->pitem->cxy) return FALSE;
      // Outside the column's limits: set the limit instead and refuse this change.
      HDITEMW it{};
      it.mask = HDI_WIDTH;
      // With limits of 50 and 200, a drag to 30 sets the item to 50 through a nested message, and
      // the change to 30 is then refused.
      it.cxy = c->Clamp(nm->pitem->cxy);
      inSetWidth_ = true;
      SendMessageW(header_, HDM_SETITEMW, static_cast<WPARAM>(nm->iItem), reinterpret_cast<LPARAM>(&it));
      inSetWidth_ = false;
      return TRUE;
    }
    case HDN_ITEMCHANGED: {
      if (!nm->pitem || !(nm->pitem->mask & HDI_WIDTH)) return 0;
      const int id = idOf(nm->iItem);
      // The header's width is taken into the model first, because LayoutHeader and the scroll bars
      // calculate from the model's widths.
      if (Column* c = model_.FindColumn(id)) c->width = nm->pitem->cxy;
      if (headerTips_) SyncHeaderTips();
      LayoutHeader();
      UpdateScrollBars();
      InvalidateRect(hwnd_, nullptr, FALSE);
      NotifyLayout(id);
      return 0;
    }
    case HDN_ENDDRAG: {
      if (editor_) EndEdit(0);
      if (Style() & RVS_ALLOWCOLUMNREMOVAL) {
        // Dropped well away from the header (more than its height above or below): hidden.
        const DWORD pos = GetMessagePos();
        POINT p{GET_X_LPARAM(static_cast<LPARAM>(pos)), GET_Y_LPARAM(static_cast<LPARAM>(pos))};
        ScreenToClient(header_, &p);
        const int h = HeaderHeight();
        // For a header 20 high, a drop at y below -20 or from 40 on hides the column; at 25 it is
        // still an ordinary move.
        if (p.y < -h || p.y >= 2 * h) {
          // The id is read before the item is deleted, since the index then no longer belongs to
          // this column. TRUE keeps the header from moving the deleted item.
          const int id = idOf(nm->iItem);
          DeactivateColumn(id);
          NotifyLayout(id);
          return TRUE;
        }
      }
      // FALSE lets the header carry out the move after this returns, so the new order cannot be
      // read yet. Until the posted message arrives, orderDirty_ tells code that depends on the
      // order to refresh it first.
      orderDirty_ = true;
      PostMessageW(hwnd_, kReportMsgOrderChanged, 0, 0);
      return FALSE;
    }
    default:
      return 0;
  }
}

// ---- Rows.

const RowRecord* ReportWindow::Record(int row, int column) {
  if (!model_.Valid(row)) return nullptr;
  // A stored row comes back whole and the column plays no part. The rest of the method serves
  // owner data, where a row's cells are fetched one column at a time and kept in the cache.
  if (!model_.ownerData) return model_.Stored(row);
  RowRecord* rec = model_.Cache().Find(row);
  if (!rec) rec = &model_.Cache().Claim(row);
  // This cell was fetched before, so the parent is not asked again until the row is invalidated or
  // its slot is taken for another row. For the same reason a returned pointer should not be kept
  // across requests for other rows.
  if (rec->Find(column)) return rec;
  char16_t buf[kReportTextMax] = {};
  NMRVITEMCALLBACK n{};
  n.item.nMask = RVIM_TEXT | RVIM_TEXTCOLOR | RVIM_IMAGE | RVIM_CHECK | RVIM_BKCOLOR;
  n.item.iItem = row;
  n.item.iSubItem = column;
  // The parent may write into buf or point lpszText at a string of its own; either is copied into
  // the cell before buf goes out of scope.
  n.item.lpszText = buf;
  n.item.iTextMax = kReportTextMax;
  n.item.iTextColor = -1;
  n.item.iImage = -1;
  n.item.iCheck = -1;
  n.item.iBkColor = -1;
  Notify(RVN_ITEMCALLBACK, &n.hdr);
  // Ends the text even if the parent filled the buffer to its last character.
  buf[kReportTextMax - 1] = 0;
  // The answer may have reused the slot (a nested request); it goes into the row's slot anyway.
  rec = model_.Cache().Find(row);
  if (!rec) rec = &model_.Cache().Claim(row);
  Cell cell;
  cell.column = column;
  // After the call nMask says which fields the parent answered. A colour, image or check whose bit
  // it cleared is stored as -1, meaning none.
  cell.mask = n.item.nMask;
  if (n.item.nMask & RVIM_TEXT) cell.text = n.item.lpszText ? n.item.lpszText : u"";
  cell.textColor = (n.item.nMask & RVIM_TEXTCOLOR) ? n.item.iTextColor : -1;
  cell.image = (n.item.nMask & RVIM_IMAGE) ? n.item.iImage : -1;
  cell.check = (n.item.nMask & RVIM_CHECK) ? n.item.iCheck : -1;
  cell.bkColor = (n.item.nMask & RVIM_BKCOLOR) ? n.item.iBkColor : -1;
  // State bits gather over the row's columns: a bit reported with one cell stays when another cell
  // is answered without it.
  if (n.item.nMask & RVIM_STATE) rec->state |= n.item.nState;
  if (n.item.nMask & RVIM_PREVIEW) rec->preview = std::max(n.item.nPreview, 0);
  if (n.item.nMask & RVIM_LPARAM) rec->param = n.item.lParam;
  // A nested request may already have added this column, so it is overwritten rather than stored
  // twice.
  if (Cell* old = rec->Find(column)) *old = std::move(cell);
  else rec->cells.push_back(std::move(cell));
  return rec;
}

// The leftmost shown column, or the first defined one when none is shown; 0 when there are no
// columns at all.
int ReportWindow::FirstColumnId() const {
  if (!model_.Shown().empty()) return model_.Shown().front();
  return model_.Columns().empty() ? 0 : model_.Columns().front().id;
}

// Fetches the cells of all shown columns, so that one record holds the whole row. The pointer from
// the last call is the one returned, since earlier ones may be out of date by then. Icon mode
// needs just the first column.
const RowRecord* ReportWindow::RecordAllColumns(int row) {
  const RowRecord* rec = nullptr;
  if (model_.Shown().empty() || viewMode_ == RVV_ICON) return Record(row, FirstColumnId());
  for (int id : model_.Shown()) rec = Record(row, id);
  return rec;
}

// Fills only the fields named in nMask. A row without a cell in that column still succeeds, with
// empty text and -1 for colours, image and check; false means there is no such row.
bool ReportWindow::GetItem(RVITEM* item) {
  if (!item) return false;
  const RowRecord* rec = Record(item->iItem, item->iSubItem);
  if (!rec) return false;
  const Cell* c = rec->Find(item->iSubItem);
  if (item->nMask & RVIM_TEXT) {
    if (item->lpszText && item->iTextMax > 0) {
      const std::u16string& t = c ? c->text : std::u16string();
      win32::CopyToBuffer(item->lpszText, static_cast<std::size_t>(item->iTextMax), t);
    }
  }
  if (item->nMask & RVIM_TEXTCOLOR) item->iTextColor = c ? c->textColor : -1;
  if (item->nMask & RVIM_IMAGE) item->iImage = c ? c->image : -1;
  if (item->nMask & RVIM_CHECK) item->iCheck = c ? c->check : -1;
  if (item->nMask & RVIM_BKCOLOR) item->iBkColor = c ? c->bkColor : -1;
  if (item->nMask & RVIM_PREVIEW) item->nPreview = rec->preview;
  // State lives in two places, the model's own bits and those on the record, and callers see the
  // two combined.
  if (item->nMask & RVIM_STATE) item->nState = model_.State(item->iItem) | rec->state;
  if (item->nMask & RVIM_LPARAM) item->lParam = rec->param;
  return true;
}

void ReportWindow::InvalidateRow(int row) {
  RECT r;
  // No erase is requested: WM_ERASEBKGND reports the background as done and leaves it to painting.
  // A row without a rectangle needs no repaint.
  if (RowRect(row, &r)) InvalidateRect(hwnd_, &r, FALSE);
}

void ReportWindow::SetCount(int count) {
  // An editor on a row that is about to vanish is closed first. With a new count of 10, editing
  // row 10 ends and row 9 goes on.
  if (editor_ && editRow_ >= count) EndEdit(0);
  model_.SetCount(count);
  UpdateScrollBars();
  ScrollTo(top_, scrollX_);
  InvalidateRect(hwnd_, nullptr, FALSE);
}

// ---- Selection notifications.

void ReportWindow::SetAction(POINT p, UINT keys) {
  // Remembers where and with which keys the user acted, for the selection notices that follow.
  // Call it before changing the selection, or the notices carry the previous action's point and
  // keys.
  actionPoint_ = p;
  actionKeys_ = keys;
  actionValid_ = false;
}

// The hit test runs once per action, on the first notice. Selecting a range of 500 rows can send a
// notice for each row, and they share this result; callers get a copy and fill in their own row
// and states.
NMREPORTVIEW ReportWindow::ActionNotice() {
  if (!actionValid_) {
    actionNotice_ = HitNotice(actionPoint_, actionKeys_);
    actionValid_ = true;
  }
  return actionNotice_;
}

// Asked before a row's selection changes, for the selection methods that are given *this. A
// nonzero answer from the parent refuses the change; in silent mode it goes ahead unasked.
bool ReportWindow::Changing(int row, UINT oldState, UINT newState) {
  if (silent_) return true;
  NMREPORTVIEW rv = ActionNotice();
  rv.iItem = row;
  rv.nState = newState;
  rv.nOldState = oldState;
  return win32::SendNotifyToParent(hwnd_, &rv.hdr, RVN_SELECTIONCHANGING) == 0;
}

// The repaint comes before the silent check, so a selection made without notices still shows.
void ReportWindow::Changed(int row, UINT oldState, UINT newState) {
  InvalidateRow(row);
  if (silent_) return;
  NMREPORTVIEW rv = ActionNotice();
  rv.iItem = row;
  rv.nState = newState;
  rv.nOldState = oldState;
  Notify(RVN_SELECTIONCHANGED, &rv.hdr);
}

// Moves the current row without touching selection or anchor; -1 leaves no current row. The old
// row is invalidated before the model changes and the new one after, so the focus mark is redrawn
// in both places.
void ReportWindow::SetCurrent(int row, bool repaint) {
  const int old = model_.current;
  if (old == row) return;
  if (repaint) InvalidateRow(old);
  model_.SetCurrent(row);
  if (repaint) InvalidateRow(model_.current);
}

// ---- Input.

NMREPORTVIEW ReportWindow::HitNotice(POINT p, UINT keys) {
  const RVHITTESTINFO hit = HitTest(p);
  NMREPORTVIEW rv{};
  rv.point = p;
  rv.nKeys = keys;
  rv.iItem = hit.iItem;
  rv.iSubItem = hit.iSubItem;
  rv.nFlags = hit.nFlags;
  rv.nState = model_.State(hit.iItem);
  // A hit changes nothing by itself, so the old and new states are the same here.
  rv.nOldState = rv.nState;
  return rv;
}

// Hands back the parent's answer: OnButtonDown drops the click when it is nonzero, while a double
// click ignores it.
LRESULT ReportWindow::SendHit(UINT code, POINT p, UINT keys) {
  NMREPORTVIEW rv = HitNotice(p, keys);
  return win32::SendNotifyToParent(hwnd_, &rv.hdr, code);
}

// Order matters here: the editor closes first, the parent may then take the click, and after that
// selection, current row and press state are updated. The press state is what OnMouseMove and
// OnButtonUp later use to tell a drag from a click.
void ReportWindow::OnButtonDown(UINT keys, POINT p) {
  if (editor_) EndEdit(0);
  if (GetFocus() != hwnd_) SetFocus(hwnd_);
  SetAction(p, keys);
  if (SendHit(RVN_ITEMCLICK, p, keys) != 0) return;  // the parent takes the click
  // Tested again after the notice, because the parent may have changed rows or scrolled while
  // handling it.
  const RVHITTESTINFO hit = HitTest(p);
  // The values from before the click are kept, since the edit test below asks whether the same
  // cell was already in focus.
  const int prevCurrent = model_.current;
  const int prevFocus = model_.focusColumn;
  const Column* col = model_.FindColumn(hit.iSubItem);
  model_.focusColumn = col && !(col->format & RVCF_NOTFOCUSABLE) ? hit.iSubItem : -1;
  const int row = hit.iItem;
  const bool single = (Style() & RVS_SINGLESELECT) != 0;
  // Shift is ignored with single selection, as a range would select several rows.
  const bool shift = !single && (keys & MK_SHIFT);
  const bool ctrl = (keys & MK_CONTROL) != 0;
  if (row < 0) {
    // A plain click on empty space clears the selection; with Shift or Ctrl held it is kept, so a
    // missed click does not lose it.
    if (!shift && !ctrl && (hit.nFlags & (RVHT_BELOWITEMS | RVHT_NOWHERE))) model_.ClearSelection(*this);
    if (prevFocus != model_.focusColumn) InvalidateRow(model_.current);
    return;
  }
  const int anchor = model_.Valid(model_.anchor) ? model_.anchor : row;
  bool edit = false;
  if (shift && !ctrl) {
    // The anchor stays where it is, so with anchor 3, a Shift+click on 7 covers 3 to 7 and a
    // following one on 1 covers 1 to 3.
    model_.SelectRange(anchor, row, false, *this);
  } else if (ctrl && !shift) {
    // With single selection, Ctrl+click on another row replaces the selected one instead of adding
    // to it; on the selected row it switches it off.
    if (single && !model_.IsSelected(row)) model_.SelectOnly(row, *this);
    else model_.Toggle(row, *this);
    model_.anchor = row;
  } else if (ctrl && shift) {
    model_.SelectRange(anchor, row, true, *this);
    model_.anchor = row;
  } else {
    if (!model_.IsSelected(row)) model_.SelectOnly(row, *this);
    else reduceOnRelease_ = true;
    model_.anchor = row;
    // Editing by click needs a second click on the same row and the same focusable column, without
    // Shift or Ctrl.
    edit = row == prevCurrent && model_.focusColumn == prevFocus && model_.focusColumn >= 0 &&
           (Style() & RVS_EDITONSECONDCLICK);
  }
  SetCurrent(row, true);
  if (prevFocus != model_.focusColumn) InvalidateRow(row);
  EnsureVisible(row);
  pressed_ = true;
  dragging_ = false;
  dragStart_ = p;
  SetCapture(hwnd_);
  if (edit) {
    // The press is given up before the editor opens; otherwise the report would keep the mouse
    // capture and the next move could count as a drag.
    pressed_ = false;
    reduceOnRelease_ = false;
    ReleaseCapture();
    BeginEdit(row, model_.focusColumn);
  }
}

void ReportWindow::OnButtonUp(UINT keys, POINT p) {
  // The flags are read before they are reset and before ReleaseCapture, whose WM_CAPTURECHANGED
  // clears them as well.
  const bool wasPressed = pressed_;
  const bool reduce = reduceOnRelease_ && !dragging_;
  pressed_ = dragging_ = reduceOnRelease_ = false;
  if (!wasPressed) return;  // not our press (the window's scroll bar may be tracking)
  if (GetCapture() == hwnd_) ReleaseCapture();
  // With Shift or Ctrl the press has already settled selection and anchor.
  if (keys & (MK_SHIFT | MK_CONTROL)) return;
  const int row = HitTest(p).iItem;
  if (row < 0) return;
  model_.anchor = row;
  SetAction(p, keys);
  if (reduce && model_.IsSelected(row)) model_.SelectOnly(row, *this);
}

void ReportWindow::OnMouseMove(UINT keys, POINT p) {
  // The button was released without this window seeing it, so the press is forgotten.
  if (!(keys & MK_LBUTTON)) {
    pressed_ = dragging_ = false;
    return;
  }
  if (!pressed_ || dragging_) return;
  // With a drag size of 4, a move of 4 pixels is still a click and 5 starts the drag. dragging_
  // then limits the notice to one per press.
  if (std::abs(p.x - dragStart_.x) > GetSystemMetrics(SM_CXDRAG) ||
      std::abs(p.y - dragStart_.y) > GetSystemMetrics(SM_CYDRAG)) {
    dragging_ = true;
    // The row and column are those under the press, where the drag began, while the point is where
    // the mouse is now.
    NMREPORTVIEW rv = HitNotice(dragStart_, static_cast<UINT>(keys));
    rv.point = p;
    Notify(RVN_BEGINDRAG, &rv.hdr);
  }
}

// Common end of the navigation keys. Shift selects from the anchor to the new row, Ctrl alone
// moves the current row and leaves the selection, and without either the new row becomes the only
// one selected.
void ReportWindow::MoveCurrent(int row, bool shift, bool ctrl) {
  if (model_.Count() == 0) return;
  // Callers may overshoot: with 14 rows, a target of 17 becomes 13 and one of -3 becomes 0.
  row = std::clamp(row, 0, model_.Count() - 1);
  if (Style() & RVS_SINGLESELECT) shift = ctrl = false;
  RECT r;
  // A key has no mouse point, so the notices get the row's corner, or (-1, -1) when the row has no
  // rectangle.
  SetAction(RowRect(row, &r) ? POINT{r.left, r.top} : POINT{-1, -1}, (shift ? MK_SHIFT : 0) | (ctrl ? MK_CONTROL : 0));
  if (shift) {
    const int anchor = model_.Valid(model_.anchor) ? model_.anchor : row;
    // Stored so that a first Shift+arrow without an anchor sets one and the following ones extend
    // from it.
    model_.anchor = anchor;
    model_.SelectRange(anchor, row, ctrl, *this);
  } else if (!ctrl) {
    model_.SelectOnly(row, *this);
    model_.anchor = row;
  }
  SetCurrent(row, true);
  EnsureVisible(row);
}

void ReportWindow::OnKeyDown(int vk) {
  const bool shift = ReportKeyDown(VK_SHIFT), ctrl = ReportKeyDown(VK_CONTROL);
  const int cur = model_.current;
  // One row of the old page stays in view: 10 visible rows move by 9. At least 1, so that the key
  // still works in a tiny window.
  const int page = std::max(VisibleRows() - 1, 1);
  // In icon mode, up and down move by a whole line: with 5 icons per line, Down goes from 7 to 12.
  const int perLine = viewMode_ == RVV_ICON ? IconsPerLine() : 1;
  switch (vk) {
    case VK_UP:
      MoveCurrent(cur < 0 ? 0 : cur - perLine, shift, ctrl);
      break;
    case VK_DOWN:
      MoveCurrent(cur < 0 ? 0 : cur + perLine, shift, ctrl);
      break;
    case VK_PRIOR:
      MoveCurrent(cur < 0 ? 0 : cur - page * perLine, shift, ctrl);
      break;
    case VK_NEXT:
      MoveCurrent(cur < 0 ? 0 : cur + page * perLine, shift, ctrl);
      break;
    case VK_HOME:
      MoveCurrent(0, shift, ctrl);
      break;
    case VK_END:
      MoveCurrent(model_.Count() - 1, shift, ctrl);
      break;
    case VK_LEFT:
    case VK_RIGHT: {
      const int step = vk == VK_LEFT ? -1 : 1;
      if (viewMode_ == RVV_ICON) {
        MoveCurrent(cur < 0 ? 0 : cur + step, shift, ctrl);
      } else if (Style() & RVS_FOCUSSUBITEMS) {
        if (orderDirty_) RefreshColumnOrder();
        const std::vector<int>& shown = model_.Shown();
        const auto it = std::find(shown.begin(), shown.end(), model_.focusColumn);
        // Without a focused column, Right begins at the first and Left at the last. With 3
        // columns, k starts at -1 or 3 and the first step leads to 0 or 2.
        int k = it == shown.end() ? (step > 0 ? -1 : static_cast<int>(shown.size())) : static_cast<int>(it - shown.begin());
        // Steps over columns that cannot take the focus; if none is left in that direction, the
        // focus stays.
        for (k += step; k >= 0 && k < static_cast<int>(shown.size()); k += step) {
          const Column* c = model_.FindColumn(shown[static_cast<std::size_t>(k)]);
          if (c && !(c->format & RVCF_NOTFOCUSABLE)) {
            model_.focusColumn = c->id;
            InvalidateRow(cur);
            break;
          }
        }
      } else {
        ScrollTo(top_, scrollX_ + step * 16);
      }
      break;
    }
    case VK_SPACE:
      // Toggles the current row, which together with Ctrl+arrow allows picking separate rows by
      // keyboard.
      if (ctrl && model_.Valid(cur)) {
        SetAction(actionPoint_, MK_CONTROL);
        model_.Toggle(cur, *this);
        model_.anchor = cur;
      }
      break;
    case 'A':
      // An empty list is left out because its last row index would be -1.
      if (ctrl && !(Style() & RVS_SINGLESELECT) && model_.Count() > 0) model_.SelectRange(0, model_.Count() - 1, false, *this);
      break;
    case VK_F1 + 1:  // F2 edits the focused cell
      if (model_.Valid(cur) && model_.focusColumn >= 0) BeginEdit(cur, model_.focusColumn);
      break;
    default:
      break;
  }
}

// Finds the first row whose text in the sorted column begins with the keys typed, ignoring case.
// With Alpha, Beta and Bravo, B selects Beta, and an R within a second makes the prefix BR and
// selects Bravo. Without a sorted column, typing does nothing.
void ReportWindow::OnChar(char16_t ch) {
  if (!typeAhead_ || model_.Count() == 0) return;
  if (orderDirty_) RefreshColumnOrder();
  const int column = model_.sortColumn;
  if (column < 0 || !model_.FindColumn(column)) return;
  // Also drops control characters such as Enter, Escape and Backspace, which arrive as WM_CHAR
  // too.
  if (!IsCharAlphaNumericW(ch) && kReportTypeAheadSigns.find(ch) == std::u16string_view::npos) return;
  const DWORD now = GetTickCount();
  // The tick difference is unsigned, so it stays right when the counter wraps around.
  if (lastChar_ == 0 || now - lastChar_ >= kReportTypeAheadMs) prefix_.assign(1, ch);
  else prefix_.push_back(ch);
  lastChar_ = now;
  std::u16string want = prefix_;
  CharUpperBuffW(want.data(), static_cast<DWORD>(want.size()));
  // The search starts at the top for each key, since a longer prefix is a new question. With owner
  // data, rows that are not cached are requested from the parent up to the match.
  for (int row = 0; row < model_.Count(); ++row) {
    const RowRecord* rec = Record(row, column);
    const Cell* c = rec ? rec->Find(column) : nullptr;
    if (!c || c->text.size() < want.size()) continue;
    std::u16string head = c->text.substr(0, want.size());
    CharUpperBuffW(head.data(), static_cast<DWORD>(head.size()));
    if (head == want) {
      SetAction(actionPoint_, 0);
      model_.SelectOnly(row, *this);
      model_.anchor = row;
      SetCurrent(row, true);
      EnsureVisible(row);
      return;
    }
  }
  MessageBeep(0xFFFFFFFF);
  // After a miss the next key starts a new prefix instead of extending one that matches nothing.
  lastChar_ = 0;
}

void ReportWindow::OnWheel(int delta) {
  if (editor_) EndEdit(0);
  UINT lines = 3;
  if (!SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0)) lines = 3;
  if (lines == 0xFFFFFFFFu) {  // a page per notch
    SendMessageW(hwnd_, WM_VSCROLL, delta > 0 ? SB_PAGEUP : SB_PAGEDOWN, 0);
    return;
  }
  // One notch is 120: a delta of -240 with 3 lines per notch gives 6 steps down. They go through
  // WM_VSCROLL, the same path the scroll bar takes.
  const long long n = static_cast<long long>(std::abs(delta)) * lines / WHEEL_DELTA;
  for (long long k = 0; k < n; ++k) SendMessageW(hwnd_, WM_VSCROLL, delta > 0 ? SB_LINEUP : SB_LINEDOWN, 0);
}

namespace {
// Copies up to `capacity` ids into the caller's array (none without one); the number there is.
LRESULT ReportCopyIds(const std::vector<int>& ids, WPARAM capacity, LPARAM out) {
  // The count returned does not depend on the capacity: with 5 ids and room for 3, three are
  // copied and 5 is returned. A caller can thus pass a null array first to learn the size.
  if (auto* to = reinterpret_cast<int*>(out)) std::copy_n(ids.begin(), std::min(ids.size(), static_cast<std::size_t>(capacity)), to);
  return static_cast<LRESULT>(ids.size());
}
}  // namespace

// Window messages and the control's own by family (rows, columns, look and editing); the rest
// goes to the default procedure.
LRESULT ReportWindow::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  // An empty optional means the message is not of that family, so a handler that returns 0 has
  // still answered it and the search ends.
  if (auto r = WindowMessage(msg, wp, lp)) return *r;
  if (auto r = RowMessage(msg, wp, lp)) return *r;
  if (auto r = ColumnMessage(msg, wp, lp)) return *r;
  if (auto r = LookMessage(msg, wp, lp)) return *r;
  return DefWindowProcW(hwnd_, msg, wp, lp);
}

// The point and keys are unpacked for all messages but have a meaning just for the mouse ones and,
// as screen coordinates, for WM_CONTEXTMENU.
std::optional<LRESULT> ReportWindow::WindowMessage(UINT msg, WPARAM wp, LPARAM lp) {
  const POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
  const UINT keys = static_cast<UINT>(wp);
  switch (msg) {
    case WM_CREATE:
      Create();
      return 0;
    case WM_SIZE:
      return OnSize();
    case WM_STYLECHANGED:
      return OnStyleChanged();
    case WM_SETFONT:
      return OnSetFont(wp, lp);
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(font_);
    case WM_ERASEBKGND:
      // Claims the background as erased, so that it is not cleared before each paint, which would
      // flicker.
      return 1;
    case WM_PAINT:
      return OnPaint();
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      InvalidateRect(hwnd_, nullptr, FALSE);
      return 0;
    case WM_GETDLGCODE:
      // Inside a dialog, arrow keys and characters would otherwise be used for moving between
      // controls.
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_LBUTTONDOWN:
      OnButtonDown(keys, p);
      return 0;
    // Mouse moves, releases and capture changes also reach the default procedure, which
    // tracks presses on the window's own scroll bars.
    case WM_LBUTTONUP:
      OnButtonUp(keys, p);
      return DefWindowProcW(hwnd_, msg, wp, lp);
    case WM_LBUTTONDBLCLK:
      return OnDoubleClick(keys, p);
    case WM_MOUSEMOVE:
      OnMouseMove(keys, p);
      return DefWindowProcW(hwnd_, msg, wp, lp);
    case WM_CAPTURECHANGED:
      // Losing the capture to another window ends the press. SetCapture on this window itself does
      // not count.
      if (reinterpret_cast<HWND>(lp) != hwnd_) pressed_ = dragging_ = reduceOnRelease_ = false;
      return DefWindowProcW(hwnd_, msg, wp, lp);
    case WM_RBUTTONDOWN:
      return OnRightButtonDown(keys, p);
    case WM_CONTEXTMENU:
      return OnContextMenu(p);
    case WM_KEYDOWN:
      return OnKeyDownMessage(wp, lp);
    case WM_CHAR:
      OnChar(static_cast<char16_t>(wp));
      return 0;
    case WM_MOUSEWHEEL:
      // The wheel distance is signed and sits in the high word; without the cast to short, turning
      // towards the user would look like a large positive value.
      OnWheel(static_cast<short>(HIWORD(wp)));
      return 0;
    case WM_VSCROLL:
    case WM_HSCROLL:
      if (editor_) EndEdit(0);
      OnScroll(msg == WM_VSCROLL ? SB_VERT : SB_HORZ, LOWORD(wp));
      return 0;
    case WM_NOTIFY: {
      auto* n = reinterpret_cast<NMHDR*>(lp);
      if (n && n->hwndFrom == header_ && header_) return OnHeaderNotify(n);
      return 0;
    }
    case kReportMsgOrderChanged:
      // The header has finished the move by now, so the order is read first and the parent is told
      // afterwards; a parent that asks for the order in its handler gets the new one.
      RefreshColumnOrder();
      InvalidateRect(hwnd_, nullptr, FALSE);
      NotifyLayout(-1);
      return 0;
    case WM_DESTROY:
      return OnDestroy();
    default:
      return std::nullopt;
  }
}

LRESULT ReportWindow::OnSize() {
  // Fitting comes first because it changes the widths from which the header and the scroll bars
  // are then laid out.
  if (props_[RVP_FITCOLUMNS]) FitColumns();
  LayoutHeader();
  UpdateScrollBars();
  ScrollTo(top_, scrollX_);
  InvalidateRect(hwnd_, nullptr, FALSE);
  return 0;
}

LRESULT ReportWindow::OnStyleChanged() {
  model_.ownerData = (Style() & RVS_OWNERDATA) != 0;
  LayoutHeader();
  UpdateScrollBars();
  InvalidateRect(hwnd_, nullptr, FALSE);
  return 0;
}

LRESULT ReportWindow::OnSetFont(WPARAM wp, LPARAM lp) {
  font_ = reinterpret_cast<HFONT>(wp);
  // The bold font and the text height belong to the old font; both are cleared so that they are
  // worked out again. The header is laid out anew because its height depends on the font.
  bold_.reset();
  textHeight_ = 0;
  if (header_) SendMessageW(header_, WM_SETFONT, wp, lp);
  LayoutHeader();
  UpdateScrollBars();
  if (LOWORD(lp)) InvalidateRect(hwnd_, nullptr, FALSE);
  return 0;
}

LRESULT ReportWindow::OnPaint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  Paint(dc, ps.rcPaint);
  EndPaint(hwnd_, &ps);
  return 0;
}

LRESULT ReportWindow::OnDoubleClick(UINT keys, POINT p) {
  if (editor_) EndEdit(0);
  SendHit(RVN_ITEMDBCLICK, p, keys);
  return 0;
}

LRESULT ReportWindow::OnRightButtonDown(UINT keys, POINT p) {
  if (editor_) EndEdit(0);
  if (GetFocus() != hwnd_) SetFocus(hwnd_);
  const int row = HitTest(p).iItem;
  SetAction(p, keys);
  // A right click on a selected row leaves the selection alone, so that a menu can act on all
  // selected rows; on another row that row becomes the only one.
  if (row >= 0 && !model_.IsSelected(row)) {
    model_.SelectOnly(row, *this);
    model_.anchor = row;
    SetCurrent(row, true);
  }
  return 0;
}

// `at` is in screen coordinates, (-1, -1) from the keyboard: then the current row's corner.
LRESULT ReportWindow::OnContextMenu(POINT at) {
  POINT p = at;
  if (p.x == -1 && p.y == -1) {
    RECT r{};
    RowRect(model_.current, &r);
    // A little inside the row, so that the hit test below finds it: a row at left 0 and top 40
    // gives (4, 42). From here on p is in client coordinates in both cases.
    p = {r.left + 4, r.top + 2};
  } else {
    ScreenToClient(hwnd_, &p);
  }
  const UINT keys = (ReportKeyDown(VK_SHIFT) ? MK_SHIFT : 0) | (ReportKeyDown(VK_CONTROL) ? MK_CONTROL : 0);
  NMREPORTVIEW rv = HitNotice(p, keys);
  if (p.y < HeaderHeight()) {
    rv.nFlags = RVHT_ONHEADER;
    Notify(RVN_HEADERRCLICK, &rv.hdr);
  } else {
    // Away from the rows, the notice names the anchor row with its state, so the parent still
    // learns which row was last worked with.
    if (rv.iItem < 0) {
      rv.iItem = model_.anchor;
      rv.nState = model_.State(rv.iItem);
    }
    Notify(RVN_ITEMRCLICK, &rv.hdr);
  }
  return 0;
}

// The parent hears the key first; a nonzero answer keeps it from the report.
LRESULT ReportWindow::OnKeyDownMessage(WPARAM wp, LPARAM lp) {
  NMRVKEYDOWN key{};
  key.rv.iItem = key.rv.iSubItem = -1;
  key.wVKey = static_cast<WORD>(wp);
  key.flags = static_cast<UINT>(lp);
  if (win32::SendNotifyToParent(hwnd_, &key.rv.hdr, RVN_KEYDOWN) == 0 && IsWindow(hwnd_)) OnKeyDown(static_cast<int>(wp));
  return 0;
}

// The rows are announced while the model still holds their params, and cleared after that.
LRESULT ReportWindow::OnDestroy() {
  if (editor_) EndEdit(0);
  for (int row = 0; row < model_.Count(); ++row) NotifyDeleted(row);
  model_.Clear();
  SetChooser(nullptr);
  if (headerTips_) DestroyWindow(headerTips_);
  headerTips_ = nullptr;
  return 0;
}

// ---- Rows.

std::optional<LRESULT> ReportWindow::RowMessage(UINT msg, WPARAM wp, LPARAM lp) {
  const int row = static_cast<int>(wp);
  switch (msg) {
    case RVM_SETITEMCOUNT:
      SetCount(row);
      return TRUE;
    case RVM_GETITEMCOUNT:
      return model_.Count();
    case RVM_INSERTITEM:
      return OnInsertItem(reinterpret_cast<const RVITEM*>(lp));
    case RVM_INSERTROW:
      return OnInsertRow(row, static_cast<UINT>(lp));
    case RVM_SETITEM:
      return OnSetItem(reinterpret_cast<const RVITEM*>(lp));
    case RVM_GETITEM:
      return GetItem(reinterpret_cast<RVITEM*>(lp)) ? TRUE : FALSE;
    case RVM_DELETEITEM:
      return OnDeleteItem(row);
    case RVM_DELETEALLITEMS:
      return OnDeleteAllItems();
    case RVM_INVALIDATEITEM:
      // The cached answers go first, so the repaint asks the parent for fresh ones; -2 repaints
      // the whole window instead of one row.
      model_.Cache().Invalidate(row);
      if (row == -2) InvalidateRect(hwnd_, nullptr, FALSE);
      else InvalidateRow(row);
      return TRUE;
    case RVM_SETITEMSTATE:
      return OnSetItemState(row, reinterpret_cast<const RVITEM*>(lp));
    case RVM_GETITEMSTATE:
      return static_cast<LRESULT>(model_.State(row) & static_cast<UINT>(lp));
    case RVM_GETNEXTITEM:
      return model_.NextWith(row, static_cast<UINT>(lp));
    case RVM_GETSELECTEDCOUNT:
      return model_.SelectedCount();
    case RVM_GETSELECTEDITEMS:
      return ReportCopyIds(model_.SelectedRows(), wp, lp);
    case RVM_SELECTITEM:
      return OnSelectItem(row, lp);
    case RVM_GETCURSEL:
      return model_.current;
    case RVM_SETCURSEL: {
      const int old = model_.current;
      if (row != -1 && !model_.Valid(row)) return -2;  // no such row: nothing changes
      SetCurrent(row, lp != 0);
      return old;
    }
    case RVM_GETANCHOR:
      return model_.anchor;
    case RVM_SETANCHOR:
      // An invalid row removes the anchor; the next range then starts at the row it is given.
      model_.anchor = model_.Valid(row) ? row : -1;
      return TRUE;
    case RVM_GETFOCUSCOLUMN:
      return model_.focusColumn;
    case RVM_SETFOCUSCOLUMN:
      return OnSetFocusColumn(static_cast<int>(wp));
    case RVM_ENSUREVISIBLE:
      if (!model_.Valid(row)) return FALSE;
      EnsureVisible(row);
      return TRUE;
    case RVM_GETTOPINDEX:
      return viewMode_ == RVV_ICON ? top_ * IconsPerLine() : top_;
    case RVM_GETVISIBLECOUNT:
      return VisibleRows();
    case RVM_HITTEST: {
      auto* h = reinterpret_cast<RVHITTESTINFO*>(lp);
      if (!h) return -1;
      *h = HitTest(h->point);
      return h->iItem;
    }
    case RVM_GETITEMRECT:
      return lp && RowRect(row, reinterpret_cast<RECT*>(lp)) ? TRUE : FALSE;
    case RVM_GETCELLRECT: {
      auto* r = reinterpret_cast<RECT*>(lp);
      // On entry the left field carries the column id; the call then overwrites it with the
      // rectangle.
      return r && CellRect(row, r->left, r) ? TRUE : FALSE;
    }
    default:
      return std::nullopt;
  }
}

LRESULT ReportWindow::OnInsertItem(const RVITEM* item) {
  // Two kinds of failure are told apart: -2 when the rows belong to the parent, -1 when no item
  // was passed.
  if (model_.ownerData) return -2;
  if (!item) return -1;
  const int row = model_.InsertStored(item->iItem, *item);
  // Set directly in the model without a listener, so a row inserted as selected causes no
  // selection notices.
  if ((item->nMask & RVIM_STATE) && (item->nState & RVIS_SELECTED)) model_.SetState(row, RVIS_SELECTED, RVIS_SELECTED);
  UpdateScrollBars();
  InvalidateRect(hwnd_, nullptr, FALSE);
  return row;
}

LRESULT ReportWindow::OnInsertRow(int at, UINT state) {
  if (at < 0 || at > model_.Count()) return -1;
  const int row = model_.InsertRow(at, state);
  if (state & RVIS_SELECTED) model_.SetState(row, RVIS_SELECTED, RVIS_SELECTED);
  // The editor stays with its row: editing row 5 while a row goes in at 3 makes it row 6.
  if (editor_ && editRow_ >= row) ++editRow_;
  UpdateScrollBars();
  InvalidateRect(hwnd_, nullptr, FALSE);
  return row;
}

LRESULT ReportWindow::OnSetItem(const RVITEM* item) {
  if (!item || !model_.SetStoredCell(*item)) return FALSE;
  InvalidateRow(item->iItem);
  return TRUE;
}

LRESULT ReportWindow::OnDeleteItem(int row) {
  if (!model_.Valid(row)) return FALSE;
  if (editor_ && editRow_ == row) EndEdit(0);
  // Rows behind the deleted one move up: with row 3 deleted, an edit on row 7 continues on row 6.
  if (editor_ && editRow_ > row) --editRow_;
  // Sent before the removal, while the index and the stored param still belong to this row.
  NotifyDeleted(row);
  model_.RemoveRow(row);
  UpdateScrollBars();
  ScrollTo(top_, scrollX_);
  InvalidateRect(hwnd_, nullptr, FALSE);
  return TRUE;
}

LRESULT ReportWindow::OnDeleteAllItems() {
  if (editor_) EndEdit(0);
  // All notices go out before anything is removed, so the row numbers in them match what the
  // parent knows.
  for (int row = 0; row < model_.Count(); ++row) NotifyDeleted(row);
  model_.Clear();
  top_ = 0;
  UpdateScrollBars();
  InvalidateRect(hwnd_, nullptr, FALSE);
  return TRUE;
}

// The item's lParam is the mask of the state bits to set; row -1 is every row.
LRESULT ReportWindow::OnSetItemState(int row, const RVITEM* item) {
  if (!item || (row != -1 && !model_.Valid(row))) return FALSE;
  const UINT mask = static_cast<UINT>(item->lParam);
  // For -1 on an empty list the range is 0 to -1 and the loop does not run.
  const int from = row == -1 ? 0 : row, to = row == -1 ? model_.Count() - 1 : row;
  for (int r = from; r <= to; ++r) {
    // The focus bit is kept out of the mask because there is one current row, held separately and
    // moved by SetCurrent. Setting the focus on every row therefore leaves it on the last.
    model_.SetState(r, item->nState, mask & ~RVIS_FOCUSED);
    if (mask & RVIS_FOCUSED) {
      if (item->nState & RVIS_FOCUSED) SetCurrent(r, true);
      else if (model_.current == r) SetCurrent(-1, true);
    }
  }
  if (row == -1) InvalidateRect(hwnd_, nullptr, FALSE);
  else InvalidateRow(row);
  return TRUE;
}

LRESULT ReportWindow::OnSelectItem(int row, LPARAM flags) {
  if (row != -1 && !model_.Valid(row)) return FALSE;
  // Without RVSI_NOTIFY the parent is neither asked nor told. The flag must be cleared again
  // below, so no path may return in between.
  silent_ = !(flags & RVSI_NOTIFY);
  SetAction(actionPoint_, 0);
  const bool select = (flags & RVSI_SELECT) != 0;
  if (row == -1) {
    if (select) model_.SelectRange(0, model_.Count() - 1, false, *this);
    else model_.ClearSelection(*this);
  } else if (select) {
    if ((flags & RVSI_EXCLUSIVE) || (Style() & RVS_SINGLESELECT)) model_.SelectOnly(row, *this);
    else model_.ChangeSelected(row, true, *this);
  } else {
    if (flags & RVSI_EXCLUSIVE) model_.ClearSelection(*this);
    else model_.ChangeSelected(row, false, *this);
  }
  silent_ = false;
  return TRUE;
}

LRESULT ReportWindow::OnSetFocusColumn(int id) {
  const Column* c = model_.FindColumn(id);
  // -1 is allowed and takes the focus off the columns; an unknown or unfocusable column is refused
  // and nothing changes.
  if (id != -1 && (!c || (c->format & RVCF_NOTFOCUSABLE))) return FALSE;
  model_.focusColumn = id;
  InvalidateRow(model_.current);
  return TRUE;
}

// ---- Columns.

std::optional<LRESULT> ReportWindow::ColumnMessage(UINT msg, WPARAM wp, LPARAM lp) {
  const int id = static_cast<int>(wp);
  switch (msg) {
    case RVM_DEFINECOLUMN:
      return OnDefineColumn(reinterpret_cast<const RVCOLUMN*>(lp));
    case RVM_UNDEFINECOLUMN: {
      // Hidden first, while the definition is still there for the header and layout code to look
      // up.
      DeactivateColumn(id);
      const bool was = model_.UndefineColumn(id);
      FillChooser();
      return was ? TRUE : FALSE;
    }
    case RVM_ACTIVATECOLUMN:
      if (orderDirty_) RefreshColumnOrder();
      return ActivateColumn(id, static_cast<int>(lp));
    case RVM_DEACTIVATECOLUMN:
      return DeactivateColumn(id) ? TRUE : FALSE;
    case RVM_ISCOLUMNACTIVE:
      return model_.IsShown(id) ? TRUE : FALSE;
    case RVM_GETCOLUMN:
      return OnGetColumn(id, reinterpret_cast<RVCOLUMN*>(lp));
    case RVM_AUTOSIZECOLUMN:
      if (orderDirty_) RefreshColumnOrder();
      return AutoSizeColumn(id);
    case RVM_FINDCOLUMNINDEX:
      return HeaderIndexOf(id);
    case RVM_SETCOLUMNCHOOSER:
      SetChooser(reinterpret_cast<HWND>(lp));
      return TRUE;
    case RVM_SETCOLUMNWIDTH:
      return SetColumnWidth(id, static_cast<int>(lp));
    case RVM_GETCOLUMNORDER:
      if (orderDirty_) RefreshColumnOrder();
      return ReportCopyIds(model_.Shown(), wp, lp);
    case RVM_SETSORTCOLUMN:
      if (id != -1 && !model_.FindColumn(id)) return FALSE;
      // Records the sort column for the arrow and for type-ahead; no rows are moved here.
      model_.sortColumn = id;
      model_.sortAscending = lp != 0;
      UpdateSortIndicator();
      return TRUE;
    case RVM_GETSORTCOLUMN:
      if (orderDirty_) RefreshColumnOrder();
      if (auto* asc = reinterpret_cast<BOOL*>(lp)) *asc = model_.sortAscending ? TRUE : FALSE;
      return model_.sortColumn;
    case RVM_EXCLUDECOLUMN:
      return OnExcludeColumn(id, lp != 0);
    case RVM_GETCHOOSERCOLUMNS:
      return ReportCopyIds(model_.ChooserColumns(), wp, lp);
    default:
      return std::nullopt;
  }
}

// A column of the same id is replaced; a shown one keeps its place with the new caption, image
// and width.
LRESULT ReportWindow::OnDefineColumn(const RVCOLUMN* rc) {
  if (!rc) return FALSE;
  Column c;
  c.id = rc->iId;
  c.caption = rc->lpszCaption ? rc->lpszCaption : u"";
  c.minWidth = std::max(rc->iMinWidth, 0);
  c.maxWidth = std::max(rc->iMaxWidth, 0);
  // The limits must be set before this, because Clamp reads them.
  c.width = c.Clamp(rc->iWidth);
  c.format = rc->nFormat;
  c.image = rc->iImage;
  c.exStyle = rc->nExStyle;
  const bool shown = model_.IsShown(c.id);
  model_.DefineColumn(c);
  if (shown) {
    const int at = HeaderIndexOf(c.id);
    std::u16string caption = c.caption;
    HDITEMW it{};
    it.mask = HDI_TEXT | HDI_IMAGE;
    it.pszText = caption.data();
    it.iImage = c.image;
    SendMessageW(header_, HDM_SETITEMW, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&it));
    // Brings the header item to the new width and renews the layout; the caption and image were
    // set just before.
    SetColumnWidth(c.id, c.width);
  }
  FillChooser();
  return TRUE;
}

LRESULT ReportWindow::OnGetColumn(int id, RVCOLUMN* rc) {
  if (orderDirty_) RefreshColumnOrder();
  const Column* c = model_.FindColumn(id);
  if (!rc || !c) return FALSE;
  rc->iId = c->id;
  rc->iWidth = c->width;
  rc->iMinWidth = c->minWidth;
  rc->iMaxWidth = c->maxWidth;
  rc->nFormat = c->format;
  rc->iImage = c->image;
  rc->nExStyle = c->exStyle;
  return TRUE;
}

LRESULT ReportWindow::OnExcludeColumn(int id, bool exclude) {
  Column* c = model_.FindColumn(id);
  if (!c) return FALSE;
  c->excluded = exclude;
  // Excluding hides the column at once. Taking the exclusion back does not show it again, it just
  // allows ActivateColumn to.
  if (c->excluded) DeactivateColumn(c->id);
  FillChooser();
  return TRUE;
}

// ---- Look and editing.

std::optional<LRESULT> ReportWindow::LookMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case RVM_SETPROPERTY:
      return OnSetProperty(wp, lp);
    case RVM_GETPROPERTY:
      return wp < props_.size() ? props_[wp] : 0;
    case RVM_SETCOLOR:
      if (wp >= palette_.size()) return -1;
      palette_[wp] = static_cast<COLORREF>(lp);
      InvalidateRect(hwnd_, nullptr, FALSE);
      // Success returns the index passed in, which can be 0; failure is -1.
      return static_cast<LRESULT>(wp);
    case RVM_GETCOLOR:
      return wp < palette_.size() ? static_cast<LRESULT>(palette_[wp]) : static_cast<LRESULT>(CLR_INVALID);
    case RVM_SETBKCOLOR:
    case RVM_SETALTCOLOR: {
      COLORREF& slot = msg == RVM_SETBKCOLOR ? bkColor_ : altColor_;
      const COLORREF old = slot;
      slot = static_cast<COLORREF>(lp);
      InvalidateRect(hwnd_, nullptr, FALSE);
      return static_cast<LRESULT>(old);
    }
    case RVM_SETEMPTYTEXT: {
      const auto* s = reinterpret_cast<LPCWSTR>(lp);
      emptyText_ = s ? s : u"";
      InvalidateRect(hwnd_, nullptr, FALSE);
      return TRUE;
    }
    case RVM_SETMARGIN: {
      const int old = margin_;
      margin_ = std::max(static_cast<int>(wp), 0);
      UpdateScrollBars();
      InvalidateRect(hwnd_, nullptr, FALSE);
      return old;
    }
    case RVM_SETIMAGELIST: {
      const HIMAGELIST old = images_;
      images_ = reinterpret_cast<HIMAGELIST>(lp);
      UpdateScrollBars();
      InvalidateRect(hwnd_, nullptr, FALSE);
      return reinterpret_cast<LRESULT>(old);
    }
    case RVM_GETHEADER:
      return reinterpret_cast<LRESULT>(header_);
    case RVM_SETVIEWMODE:
      return OnSetViewMode(wp, lp);
    case RVM_SETTYPEAHEAD: {
      const bool old = typeAhead_;
      typeAhead_ = wp != 0;
      // A prefix begun before the switch must not run on into the next search.
      prefix_.clear();
      lastChar_ = 0;
      return old ? TRUE : FALSE;
    }
    case RVM_UPDATESCROLL:
      UpdateScrollBars();
      ScrollTo(top_, scrollX_);
      InvalidateRect(hwnd_, nullptr, FALSE);
      return TRUE;
    case RVM_EDITITEM:
      return BeginEdit(static_cast<int>(wp), static_cast<int>(lp)) ? TRUE : FALSE;
    case RVM_ENDEDIT:
      return EndEdit(wp ? VK_RETURN : VK_ESCAPE) ? TRUE : FALSE;
    case RVM_GETEDITOR:
      return reinterpret_cast<LRESULT>(editor_);
    default:
      return std::nullopt;
  }
}

LRESULT ReportWindow::OnSetProperty(WPARAM property, LPARAM value) {
  // Other numbers are refused before props_ is indexed, so the caller's value cannot reach outside
  // the array.
  if (property != RVP_SPACING && property != RVP_NODROPCURSOR && property != RVP_TOOLTIPS &&
      property != RVP_FITCOLUMNS && property != RVP_SECONDLINE)
    return FALSE;
  props_[property] = value;
  if (property == RVP_FITCOLUMNS && value) FitColumns();
  if (property == RVP_TOOLTIPS) SyncHeaderTips();
  LayoutHeader();
  UpdateScrollBars();
  InvalidateRect(hwnd_, nullptr, FALSE);
  return TRUE;
}

// The first row shown stays the first when the mode changes; a cell width of 0 keeps the one set.
LRESULT ReportWindow::OnSetViewMode(WPARAM mode, LPARAM cellWidth) {
  const WPARAM old = viewMode_;
  if (mode != RVV_REPORT && mode != RVV_ICON) return static_cast<LRESULT>(old);
  if (editor_) EndEdit(0);
  // Worked out with the old cell width, before mode and width change, as IconsPerLine depends on
  // the width.
  const int first = viewMode_ == RVV_ICON ? top_ * IconsPerLine() : top_;
  viewMode_ = mode;
  if (cellWidth > 0) cellWidth_ = static_cast<int>(cellWidth);
  // Uses the new width. From report row 17 with 5 icons per line, top_ becomes 3, the line that
  // holds rows 15 to 19.
  top_ = viewMode_ == RVV_ICON ? first / IconsPerLine() : first;
  scrollX_ = 0;
  LayoutHeader();
  UpdateScrollBars();
  ScrollTo(top_, 0);
  InvalidateRect(hwnd_, nullptr, FALSE);
  return static_cast<LRESULT>(old);
}

}  // namespace reportctrl

// Can be called repeatedly: when the class is already registered it returns true without
// registering again. The common controls are initialised first because the window creates a header
// and tooltips.
bool RegisterReportControlClass() {
  const INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES};
  if (!InitCommonControlsEx(&icc)) return false;
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  if (GetClassInfoExW(nullptr, kReportCtrlClassName, &existing)) return true;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  // Without CS_DBLCLKS the window would not receive WM_LBUTTONDBLCLK, and RVN_ITEMDBCLICK would
  // not be sent.
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = win32::WindowObjectProc<reportctrl::ReportWindow>;
  // Room for one pointer in each window of the class.
  wc.cbWndExtra = sizeof(void*);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kReportCtrlClassName;
  return RegisterClassExW(&wc) != 0;
}
