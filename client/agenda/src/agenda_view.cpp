/*
 * Shows the agenda's days as columns and lets the user edit, move and stretch entries in them.
 * CAgendaView owns the model, the month control and one CDayDisplay per day; ShowMode tears the
 * columns down and builds them for another period or mode. A column paints and edits entries that
 * live in the model, found there by index. A change goes from editor or mouse through DoEditOk,
 * ResizeTo or OnDrop into the entry, which is marked modified, and SetDirty then lets the save
 * worker send it. A drag hands over just a process and serial number; the entry itself stays in
 * DragItem.
 */
#include "agenda/agenda_view.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "afx.h"
#include "client_framework/services.h"
#include "client_framework/veldra_events.h"
#include "client_presence/presence_choices.h"
#include "uicommon/registry_keys.h"
#include "win32/globalmem.h"
#include "win32/locale.h"
#include "win32/process.h"
#include "win32/syscolor.h"
#include "wizard/edit_list_box.h"  // CMemDC

namespace agenda {

namespace {

constexpr COLORREF kUnknownBand = RGB(255, 255, 192);
constexpr COLORREF kListBox = RGB(255, 0, 0);
constexpr UINT kRunTasks = WM_APP + 1;
constexpr WCHAR kSettingsKey[] = u"Calendar";
constexpr WCHAR kShowWorkdays[] = u"bShowworkdays";
constexpr WCHAR kDaysInDisplay[] = u"iDaysInDisplay";
constexpr WCHAR kFrameTitle[] = u"Calendar";

// Filled by the view's constructor. The message map refers to the variable itself, so the
// registered number is looked up when a message arrives.
UINT s_veldraMessage = 0;

// The columns alive in this process, by serial: the drag block names its source by one, so a
// block from another process or from a column that is gone finds nothing.
std::map<std::uint32_t, CDayDisplay*>& LiveColumns() {
  static std::map<std::uint32_t, CDayDisplay*> live;
  return live;
}
// Starts at 1, so that zero-filled memory names no column.
std::uint32_t s_nextSerial = 1;

// The entry being dragged, with the times of the pointer's place; one drag at a time.
AgendaItem& DragItem() {
  // Static because the column under the pointer keeps its address in ghost_ and paints from it
  // between two drag messages.
  static AgendaItem item;
  return item;
}

struct DragBlock {
  std::uint32_t process;
  std::uint32_t serial;
};
static_assert(sizeof(DragBlock) == 8);

// The source column of a drag this program started and that is still going on.
CDayDisplay* DragSource(COleDataObject* data) {
  const auto format = static_cast<CLIPFORMAT>(AgendaItemFormat());
  if (!data || !data->IsDataAvailable(format)) return nullptr;
  // The handle belongs to the caller and is freed below; the column pointer found through it does
  // not refer to that memory.
  HGLOBAL block = data->GetGlobalData(format);
  if (!block) return nullptr;
  CDayDisplay* source = nullptr;
  if (const void* p = ::GlobalLock(block)) {
    source = DragSourceOfBlock(static_cast<const std::uint8_t*>(p), ::GlobalSize(block));
    ::GlobalUnlock(block);
  }
  ::GlobalFree(block);
  return source;
}

bool CtrlHeld(DWORD keyState) { return (keyState & MK_CONTROL) != 0; }

COLORREF BandColour(const std::string& profile) {
  const PresenceStateClass c = ClassifyStateName(profile);
  return c.is_keyword ? static_cast<COLORREF>(c.colour) : kUnknownBand;
}

std::int64_t Now() { return CAgendaView::s_now ? CAgendaView::s_now() : CTime::GetCurrentTime().GetTime(); }

}  // namespace

// Finds the column a drag block names. Null comes back for a block that is too short, one of
// another process, a column that has been destroyed, or one with no drag under way, whose dragged
// index is -1.
CDayDisplay* DragSourceOfBlock(const std::uint8_t* bytes, std::size_t size) {
  DragBlock b{};
  if (!bytes || size < sizeof b) return nullptr;
  std::memcpy(&b, bytes, sizeof b);
  if (b.process != ::GetCurrentProcessId()) return nullptr;
  // The source's entries may have been read again while the drag went on: its index must still
  // name one.
  CDayDisplay* source = CDayDisplay::FromSerial(b.serial);
  if (!source || source->DraggedIndex() < 0 ||
      source->DraggedIndex() >= static_cast<int>(source->Entries().size()))
    return nullptr;
  return source;
}

UINT AgendaItemFormat() {
  static const UINT format = ::RegisterClipboardFormatW(u"AgendaItem");
  return format;
}

// ---- CAgendaEdit ---------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CAgendaEdit, CRichEditCtrl)
  ON_WM_KILLFOCUS()
  ON_WM_LBUTTONDBLCLK()
END_MESSAGE_MAP()

void CAgendaEdit::OnKillFocus(CWnd* newWnd) {
  // Losing the focus commits the text. The message is sent, not posted, so the entry holds the new
  // subject before the focus moves on.
  if (view && view->m_hWnd) view->SendMessage(WM_COMMAND, ID_AGENDA_EDIT_OK, 0);
  CRichEditCtrl::OnKillFocus(newWnd);
}

void CAgendaEdit::OnLButtonDblClk(UINT flags, CPoint point) {
  CRichEditCtrl::OnLButtonDblClk(flags, point);
  // An entry with a journal number opens its file; one the server does not know yet has none, so a
  // new appointment without owner and times is started.
  if (journalId != 0) {
    if (client::MainFrameServices* frame = client::MainFrame())
      frame->OpenJournalFile('4', journalId, false, false, true, nullptr);
  } else if (client::AppServices* app = client::App()) {
    app->NewAppointment(u"", std::nullopt, std::nullopt);
  }
}

// ---- CDayDisplay ---------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDayDisplay, CWnd)
  ON_WM_CREATE()
  ON_WM_DESTROY()
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
  ON_WM_TIMER()
  ON_WM_SETFOCUS()
  ON_WM_KILLFOCUS()
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONUP()
  ON_WM_LBUTTONDBLCLK()
  ON_WM_MOUSEMOVE()
  ON_WM_KEYDOWN()
  ON_WM_MOUSEWHEEL()
  ON_WM_GETDLGCODE()
END_MESSAGE_MAP()

CDayDisplay::CDayDisplay(CAgendaView& view, std::size_t index)
    : view_(view),
      index_(index),
      serial_(s_nextSerial++),
      textColour_(::GetSysColor(COLOR_WINDOWTEXT)),
      highlightTextColour_(::GetSysColor(COLOR_HIGHLIGHTTEXT)) {
  // From here on a drag block can name the column. The destructor takes the serial out before the
  // window goes, so a late lookup finds nothing.
  LiveColumns()[serial_] = this;
}

CDayDisplay::~CDayDisplay() {
  LiveColumns().erase(serial_);
  if (m_hWnd) DestroyWindow();
}

CDayDisplay* CDayDisplay::FromSerial(std::uint32_t serial) {
  const auto it = LiveColumns().find(serial);
  return it == LiveColumns().end() ? nullptr : it->second;
}

BOOL CDayDisplay::Create(CWnd* parent) {
  return CWnd::Create(AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorW(nullptr, IDC_ARROW)), nullptr,
                      WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), parent, kDayDisplayId);
}

void CDayDisplay::SetDay(std::int64_t date, const DayProfiles& profiles) {
  date_ = date;
  profiles_ = profiles;
}

// The entries belong to the model's column at index_. The reference holds until the model's
// columns change, and references to single items until the vector grows or shrinks.
std::vector<AgendaItem>& CDayDisplay::Entries() { return view_.Model().Columns()[index_].entries; }

int CDayDisplay::Scroll() const { return view_.ScrollPosition(); }

int CDayDisplay::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  // OLE registers a drop target for an existing window, hence here and not in the constructor;
  // OnDestroy revokes it while the window still exists.
  drop_.Register(this);
  ModifyStyle(0, WS_CLIPCHILDREN);
  // The rich edit class has to be loaded before a control of it can be created.
  AfxInitRichEdit2();
  if (!edit_.Create(WS_CHILD | ES_AUTOVSCROLL | ES_MULTILINE, CRect(0, 0, 0, 0), this, kAgendaEditId)) return -1;
  edit_.view = &view_;
  edit_.SetFont(CFont::FromHandle(view_.Font()));
  edit_.SetTargetDevice(nullptr, 0);  // wraps at its own width
  edit_.ModifyStyle(0, WS_BORDER);
  return 0;
}

void CDayDisplay::OnDestroy() {
  drop_.Revoke();
  CWnd::OnDestroy();
}

// Erasing is skipped because OnPaint fills the background itself; doing both would flicker.
BOOL CDayDisplay::OnEraseBkgnd(CDC*) { return TRUE; }

void CDayDisplay::OnTimer(UINT_PTR) {}

void CDayDisplay::OnSetFocus(CWnd* old) {
  CWnd::OnSetFocus(old);
  // The column that gets the focus sets the view's current date, from which Next, Previous and the
  // arrow keys step.
  view_.SetCurrentDateFromDay(this);
  Invalidate();
}

void CDayDisplay::OnKillFocus(CWnd* newWnd) {
  Invalidate();
  CWnd::OnKillFocus(newWnd);
}

UINT CDayDisplay::OnGetDlgCode() { return DLGC_WANTALLKEYS | DLGC_WANTARROWS | DLGC_WANTCHARS; }

void CDayDisplay::LayoutEntries() {
  // Needed after entries or their times changed, since overlaps decide the width of the boxes. The
  // qualified name reaches the free function, which the member would otherwise hide.
  agenda::LayoutEntries(Entries(), date_);
  CRect client;
  GetClientRect(&client);
  client.left = TimeColumn();
  InvalidateRect(&client);
}

// ---- Painting

void CDayDisplay::OnPaint() {
  CPaintDC paint(this);
  CRect client;
  GetClientRect(&client);
  CMemDC dc(&paint);
  dc.SetBkMode(TRANSPARENT);
  CPen face(PS_SOLID, 1, ::GetSysColor(COLOR_BTNFACE));
  CPen* oldPen = dc.SelectObject(&face);
  HGDIOBJ oldFont = ::SelectObject(dc.GetSafeHdc(), view_.Font());
  dc.SetTextColor(textColour_);
  const int T = TimeColumn();
  dc.FillSolidRect(0, kHeaderHeight, T, std::max(0, client.Height() - kHeaderHeight), ::GetSysColor(COLOR_WINDOW));
  dc.MoveTo(T, kHeaderHeight);
  dc.LineTo(T, std::min(kRowsPerHour * 24 * kRowHeight + kHeaderHeight, static_cast<int>(client.bottom)));
  if (listMode)
    PaintList(dc, client);
  else
    PaintGrid(dc, client);

  CPen black(PS_SOLID, 1, RGB(0, 0, 0));
  dc.SelectObject(&black);
  std::vector<AgendaItem>& entries = Entries();
  // The position in the vector is also the row in list mode, so the ghost, painted as number
  // size(), takes the row below the last entry.
  for (int i = 0; i < static_cast<int>(entries.size()); ++i) PaintEntry(dc, entries[i], i == edited_, i, client);
  if (ghost_) PaintEntry(dc, *ghost_, false, static_cast<int>(entries.size()), client);
  // The header comes last because boxes scrolled upwards may reach into it.
  PaintHeader(dc, client);
  // The old pen goes back first: a pen must not be deleted while a device context has it selected.
  dc.SelectObject(oldPen);
  ::SelectObject(dc.GetSafeHdc(), oldFont);
}

void CDayDisplay::PaintList(CDC& dc, const CRect& client) {
  const int T = TimeColumn();
  dc.FillSolidRect(T + 1, kHeaderHeight, std::max(0, client.Width() - T - 1),
                   std::max(0, client.Height() - kHeaderHeight), ::GetSysColor(COLOR_WINDOW));
  for (int i = 0; i < 24; ++i) {
    const int y = kHeaderHeight + i * kRowHeight;
    dc.MoveTo(T - 6, y);
    dc.LineTo(client.right, y);
  }
}

void CDayDisplay::PaintGrid(CDC& dc, const CRect& client) {
  // The layers go from back to front: background, profile bands, selected rows, row lines with
  // hour labels.
  const int s = Scroll();
  const int right = client.right;
  dc.FillSolidRect(kBoxLeft - 1, kHeaderHeight, std::max(0, right - kBoxLeft + 1),
                   std::max(0, client.Height() - kHeaderHeight), ::GetSysColor(COLOR_WINDOW));
  // Of several whole-day bands the first is painted; a later one would cover what has been drawn
  // so far.
  bool wholeDay = false;
  for (const TIMEPROFILE& band : profiles_.bands) {
    if (band.wholeDay) {
      if (wholeDay) continue;
      wholeDay = true;
      dc.FillSolidRect(kBoxLeft, kHeaderHeight, std::max(0, right - kBoxLeft), client.Height(),
                       BandColour(band.profileName));
      continue;
    }
    const int top = TimeToY(band.startHour, band.startMinute, s), bottom = TimeToY(band.endHour, band.endMinute, s);
    if (bottom > top) dc.FillSolidRect(kBoxLeft, top, std::max(0, right - kBoxLeft), bottom - top, BandColour(band.profileName));
  }
  // A selected row fills 16 of its 17 pixels and leaves one for the grid line.
  if (const auto rows = view_.GetSelectedRows(date_))
    for (int r = rows->first; r <= rows->second; ++r)
      dc.FillSolidRect(kBoxLeft, (r - s) * kRowHeight + kHeaderHeight, std::max(0, client.Width() - 29), 16,
                       ::GetSysColor(COLOR_HIGHLIGHT));
  int y = kHeaderHeight;
  // With the grid scrolled by 4, row 4 (01:20) lies at y = 18 and gets a short line; row 6 at y =
  // 52 is the first with a full line and the label 02:00.
  for (int row = s; row < kDayRows; ++row, y += kRowHeight) {
    const bool hourStart = row % kRowsPerHour == 0;
    dc.MoveTo(hourStart ? 0 : 23, y);
    dc.LineTo(right, y);
    if (hourStart) {
      CString label;
      label.Format(u"%02d:%02d", row / kRowsPerHour, 0);
      CRect text(1, y + 3, right, y + 17);
      dc.DrawText(label, &text, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
    }
  }
  if (y < client.bottom) dc.FillSolidRect(TimeColumn(), y, std::max(0, right - TimeColumn()), client.bottom - y, ::GetSysColor(COLOR_WINDOW));
}

// Besides drawing, stores the entry's box, which InvalidateEntryRow relies on later. The entry
// being edited gets no text: the editor is moved onto its box instead.
void CDayDisplay::PaintEntry(CDC& dc, AgendaItem& item, bool selected, int index, const CRect& client) {
  const int T = TimeColumn();
  const CString subject(item.subject.c_str());
  if (listMode) {
    const RECT box = ListBox(index, client.Width(), T);
    item.box = box;
    const CTime start(item.start), end(item.end);
    CString time;
    time.Format(u"%02d:%02d", start.GetHour(), start.GetMinute());
    CRect at(1, box.top + 2, T, box.top + 17);
    dc.DrawText(time, &at, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
    if (wideTimeColumn) {
      time.Format(u"%02d:%02d", end.GetHour(), end.GetMinute());
      CRect endAt(34, box.top + 2, T, box.top + 17);
      dc.DrawText(time, &endAt, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
    }
    if (selected) {
      edit_.MoveWindow(&box);
      edit_.ShowWindow(SW_SHOW);
      return;
    }
    dc.FillSolidRect(T + 1, box.top + 1, box.right - T - 1, box.bottom - box.top - 1, kListBox);
    CRect text(T + 3, box.top + 2, client.Width() - 3, box.top + 17);
    dc.DrawText(subject, &text, DT_LEFT | DT_WORDBREAK | DT_END_ELLIPSIS | DT_NOPREFIX);
    return;
  }
  const RECT box = GridBox(item, date_, client.Width(), Scroll());
  item.box = box;
  // An entry hidden while it is moved loses its text box but keeps its bar, painted further down.
  if (!item.visible) {
    if (&item != ghost_ && selected) edit_.ShowWindow(SW_HIDE);
  } else if (selected) {
    edit_.MoveWindow(box.left + 6, box.top, box.right - box.left - 6, box.bottom - box.top);
    edit_.ShowWindow(SW_SHOW);
  } else {
    CGdiObject* oldBrush = dc.SelectStockObject(WHITE_BRUSH);
    dc.Rectangle(box.left + 6, box.top, box.right, box.bottom);
    dc.SelectObject(oldBrush);
    CRect text(box.left + 8, box.top + 1, box.right - 3, box.bottom);
    dc.DrawText(CString(EntryText(item, date_).c_str()), &text, DT_LEFT | DT_WORDBREAK | DT_END_ELLIPSIS | DT_NOPREFIX);
  }
  // The bar is 7 pixels wide, matching the strip that HitTest reports as kHitBar.
  CBrush bar(::GetSysColor(selected ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
  CBrush* oldBrush = dc.SelectObject(&bar);
  dc.Rectangle(box.left, box.top, box.left + 7, box.bottom);
  dc.SelectObject(oldBrush);
}

void CDayDisplay::PaintHeader(CDC& dc, const CRect& client) {
  // While an entry is edited the focus lies in the editor, a child window, yet the column counts
  // as focused.
  const bool focused = ::GetFocus() == m_hWnd || edit_.IsWindowVisible();
  if (focused) {
    dc.FillSolidRect(client.left - 1, client.top - 1, client.Width() + 1, 19, ::GetSysColor(COLOR_HIGHLIGHT));
    dc.SetTextColor(highlightTextColour_);
  } else {
    CRect header(client.left, client.top, client.right, client.top + kHeaderHeight);
    dc.FillSolidRect(&header, ::GetSysColor(COLOR_BTNFACE));
    dc.Draw3dRect(&header, ::GetSysColor(COLOR_BTNHIGHLIGHT), ::GetSysColor(COLOR_BTNSHADOW));
    dc.SetTextColor(inPeriod ? textColour_ : highlightTextColour_);
  }
  CRect text(3, client.top + 1, client.Width() - 3, kHeaderHeight);
  // The width to fit is that of the text rectangle, 6 pixels less than the column; the lambda
  // measures with the font selected in dc.
  const std::u16string header = HeaderText(date_, Now(), text.Width(), LOCALE_USER_DEFAULT,
                                           [&](const std::u16string& s) {
                                             return dc.GetTextExtent(CString(s.c_str())).cx;
                                           });
  dc.DrawText(CString(header.c_str()), &text, DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
}

// Works from the box stored by the last painting, hit test or edit, so a caller that moves a box
// calls it before and after.
void CDayDisplay::InvalidateEntryRow(int index) {
  std::vector<AgendaItem>& entries = Entries();
  if (index < 0 || index >= static_cast<int>(entries.size())) return;
  CRect client;
  GetClientRect(&client);
  CRect band(0, entries[index].box.top, client.right, entries[index].box.bottom);
  InvalidateRect(&band);
}

void CDayDisplay::InvalidateBand(const AgendaItem& item) {
  CRect client;
  GetClientRect(&client);
  // In list mode the ghost's row depends on the number of entries, so the whole column is
  // repainted; in the grid its band follows from its times.
  if (listMode) {
    InvalidateRect(&client);
    return;
  }
  const RECT box = GridBox(item, date_, client.Width(), Scroll());
  CRect band(0, box.top, client.right, box.bottom);
  InvalidateRect(&band);
}

// ---- Mouse and keyboard

int CDayDisplay::HitTest(CPoint point, int* index) {
  // A hit test ends the busy state, and SetCurrentEdit or StartDrag sets it again. The index
  // becomes the entry's position for hits on an entry, the row for kHitRow, and stays -1 for the
  // header and the two scroll areas.
  view_.SetBusy(false);
  *index = -1;
  if (point.y <= kHeaderHeight - 1) return kHitHeader;
  if (upArea_.PtInRect(point)) return kHitUpArea;
  if (downArea_.PtInRect(point)) return kHitDownArea;
  CRect client;
  GetClientRect(&client);
  std::vector<AgendaItem>& entries = Entries();
  // Boxes are computed afresh, as scrolling may have moved them since the last painting. The first
  // entry that matches wins.
  for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
    AgendaItem& e = entries[i];
    e.box = listMode ? ListBox(i, client.Width(), TimeColumn()) : GridBox(e, date_, client.Width(), Scroll());
    const RECT& b = e.box;
    const bool inX = point.x >= b.left && point.x < b.right;
    *index = i;
    if (!listMode) {
      // The edges are tested before the bar and the box because their pixels overlap: one pixel
      // either side of the top or bottom line still counts as the edge.
      if (inX && std::abs(point.y - b.top) <= 1) return kHitTopEdge;
      if (inX && std::abs(point.y - b.bottom) <= 1) return kHitBottomEdge;
      if (point.x >= b.left && point.x <= b.left + 6 && point.y >= b.top && point.y < b.bottom) return kHitBar;
    }
    if (inX && point.y >= b.top && point.y < b.bottom) return kHitBox;
  }
  *index = std::min((point.y - kHeaderHeight) / kRowHeight + Scroll(), kDayRows - 1);
  // For y = 60 with a scroll of 24 the row is (60 - 18) / 17 + 24 = 26, that is 08:40; points
  // below the grid give row 71.
  return kHitRow;
}

// The high bit of the key state makes the value negative while the key is down.
bool CDayDisplay::PressHeld(int key) const { return ::GetKeyState(key) < 0; }

void CDayDisplay::OnLButtonDown(UINT flags, CPoint point) {
  int index = -1;
  const int hit = HitTest(point, &index);
  switch (hit) {
    case kHitHeader:
      SetFocus();
      break;
    case kHitUpArea:
    case kHitDownArea:
      SetCapture();
      autoScrollUp_ = upArea_.PtInRect(point) != FALSE;
      autoScrollDown_ = !autoScrollUp_;
      SetTimer(0, 100, nullptr);
      break;
    case kHitTopEdge:
    case kHitBottomEdge:
      resizingTop_ = hit == kHitTopEdge;
      resizingBottom_ = hit == kHitBottomEdge;
      // The capture keeps moves and the release coming when the pointer leaves the column.
      // ResizeTo works on the edited entry, so the entry is made current here.
      SetCapture();
      SetCurrentEdit(index);
      break;
    case kHitBar:
      StartDrag(index);
      return;  // the drag ended with the button
    case kHitBox:
      SetCurrentEdit(index);
      break;
    default:
      // Taking the focus commits an open editor before the selection moves; with Shift the click
      // extends from the anchor row.
      SetFocus();
      view_.SetSelection(date_, (flags & MK_SHIFT) != 0, index);
      Invalidate();
      break;
  }
  CWnd::OnLButtonDown(flags, point);
}

void CDayDisplay::OnMouseMove(UINT flags, CPoint point) {
  // Without the capture no resize is under way, and the pointer merely gets the cursor that shows
  // what a press would start.
  if (::GetCapture() != m_hWnd) {
    if (!listMode) {
      int index = -1;
      const int hit = HitTest(point, &index);
      if (hit == kHitTopEdge || hit == kHitBottomEdge) {
        ::SetCursor(::LoadCursorW(nullptr, IDC_SIZENS));
        return;
      }
      if (hit == kHitBar) {
        ::SetCursor(::LoadCursorW(nullptr, IDC_SIZEALL));
        return;
      }
    }
    CWnd::OnMouseMove(flags, point);
    return;
  }
  if (resizingTop_ || resizingBottom_) {
    ResizeTo(resizingTop_, point.y);
    ::SetCursor(::LoadCursorW(nullptr, IDC_SIZENS));
  }
  CWnd::OnMouseMove(flags, point);
}

void CDayDisplay::OnLButtonUp(UINT flags, CPoint point) {
  if (::GetCapture() == m_hWnd) {
    // ResizeTo has already written the times; ending the busy state and setting dirty lets the
    // worker's next pass send them.
    if (resizingTop_ || resizingBottom_) {
      view_.SetBusy(false);
      view_.SetDirty();
    }
    resizingTop_ = resizingBottom_ = dragging_ = false;
    // New times can overlap other entries, so the places side by side are assigned again.
    LayoutEntries();
    if (autoScrollUp_ || autoScrollDown_) {
      KillTimer(0);
      InvalidateRect(autoScrollUp_ ? &upArea_ : &downArea_);
      autoScrollUp_ = autoScrollDown_ = false;
    }
    ::ReleaseCapture();
  }
  CWnd::OnLButtonUp(flags, point);
}

void CDayDisplay::OnLButtonDblClk(UINT flags, CPoint point) {
  int index = -1;
  const int hit = HitTest(point, &index);
  if (hit == kHitBox) {
    const AgendaItem& e = Entries()[index];
    if (client::MainFrameServices* frame = client::MainFrame()) {
      const CString database(e.calendar ? e.calendar->databaseName.c_str() : "");
      frame->OpenJournalFile('4', e.journalId, false, false, true, e.calendar ? database.GetString() : nullptr);
    }
  } else if (hit == kHitRow && !view_.Model().Calendars().empty()) {
    // A free row 26 gives an appointment from 08:40 to 09:00; for row 71 the end is row 72, which
    // RowToTime reads as 24:00.
    if (client::AppServices* app = client::App()) {
      const CString owner(view_.Model().Calendars().front()->databaseName.c_str());
      app->NewAppointment(owner, RowToTime(date_, index), RowToTime(date_, index + 1));
    }
  }
  CWnd::OnLButtonDblClk(flags, point);
}

void CDayDisplay::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  if (::GetFocus() != m_hWnd || PressHeld(VK_CONTROL)) {
    CWnd::OnKeyDown(key, repeat, flags);
    return;
  }
  const bool shift = PressHeld(VK_SHIFT);
  // Empty when the selection does not touch this column; then Up, Down and typing do nothing here.
  const auto rows = view_.GetSelectedRows(date_);
  switch (key) {
    case VK_LEFT:
    case VK_RIGHT:
      view_.MoveSelectionByDay(key == VK_LEFT ? -1 : 1, shift);
      break;
    case VK_UP:
    case VK_DOWN:
      // Up goes on from the first selected row and Down from the last, kept within 0 and 71.
      if (rows) view_.SetSelection(date_, shift, key == VK_UP ? std::max(rows->first - 1, 0)
                                                              : std::min(rows->second + 1, kDayRows - 1));
      break;
    // A modifier alone, Tab and Escape start no entry.
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_TAB:
    case VK_ESCAPE:
      break;
    default:
      if (rows && !view_.Model().Calendars().empty()) {
        // The end row is exclusive: selected rows 27 to 29 become an entry from 09:00 to 10:00. It
        // is appended, so the last index names it.
        NewEntryFromRows(view_.Model().Calendars().front(), rows->first, rows->second + 1);
        // The key itself is not typed into the editor: its character goes to this column.
        SetCurrentEdit(static_cast<int>(Entries().size()) - 1);
      }
      break;
  }
  CWnd::OnKeyDown(key, repeat, flags);
}

// The wheel scrolls the time grid by three rows a notch.
BOOL CDayDisplay::OnMouseWheel(UINT, short delta, CPoint) {
  // One notch up is +120 and moves towards the morning. Finer wheels lose the remainder: 60 gives
  // -180 / 120, cut to one row, and deltas under 40 give none.
  if (!listMode) view_.Scroll(-3 * delta / WHEEL_DELTA);
  return TRUE;
}

// ---- Editing

void CDayDisplay::SetCurrentEdit(int index) {
  view_.SetBusy(true);
  // Has to run before edited_ is set: it writes the open editor's text into the entry edited so
  // far and resets edited_ to -1.
  view_.OnEditOk();
  edited_ = index;
  std::vector<AgendaItem>& entries = Entries();
  if (index < 0 || index >= static_cast<int>(entries.size())) {
    edited_ = -1;
    return;
  }
  AgendaItem& e = entries[index];
  edit_.HideSelection(TRUE, FALSE);
  edit_.SetSel(0, -1);
  edit_.journalId = e.journalId;
  edit_.SetWindowText(CString(e.subject.c_str()));
  edit_.HideSelection(FALSE, FALSE);
  CRect client;
  GetClientRect(&client);
  e.box = listMode ? ListBox(index, client.Width(), TimeColumn()) : GridBox(e, date_, client.Width(), Scroll());
  // In the grid the editor starts 6 pixels further right, which leaves the entry's bar in reach of
  // the mouse.
  if (listMode)
    edit_.MoveWindow(&e.box);
  else
    edit_.MoveWindow(e.box.left + 6, e.box.top, e.box.right - e.box.left - 6, e.box.bottom - e.box.top);
  edit_.ShowWindow(SW_SHOW);
  edit_.SetFocus();
  InvalidateEntryRow(index);
  Invalidate();
}

// Writes the typed text into the edited entry, hides the editor and tells whether the subject
// changed. The view calls it for its columns in turn, so it also has to work when nothing is
// edited.
bool CDayDisplay::DoEditOk() {
  bool changed = false;
  std::vector<AgendaItem>& entries = Entries();
  if (edited_ >= 0 && edited_ < static_cast<int>(entries.size())) {
    AgendaItem& e = entries[edited_];
    CString text;
    edit_.GetWindowText(text);
    const std::string subject(CStringA(text).GetString());
    if (subject != e.subject) {
      e.subject = subject;
      e.modified = true;
      changed = true;
    }
    const int was = edited_;
    edited_ = -1;
    InvalidateEntryRow(was);
  }
  edited_ = -1;
  if (edit_.m_hWnd) {
    edit_.ShowWindow(SW_HIDE);
    edit_.SetWindowText(u"");
    edit_.journalId = 0;
  }
  return changed;
}

void CDayDisplay::ResizeTo(bool top, int y) {
  std::vector<AgendaItem>& entries = Entries();
  if (edited_ < 0 || edited_ >= static_cast<int>(entries.size())) return;
  // The dragged edge stops one row short of the other: with the bottom at 120 the top goes no
  // lower than 103. The old and the new band are both repainted.
  InvalidateEntryRow(edited_);
  RECT& box = entries[edited_].box;
  if (top)
    box.top = std::min(y, static_cast<int>(box.bottom) - kRowHeight);
  else
    box.bottom = std::max(y, static_cast<int>(box.top) + kRowHeight);
  RecalcTimeFromRect(edited_, top, !top, true);
  edit_.ShowWindow(SW_SHOW);
  InvalidateEntryRow(edited_);
}

// Turns box edges back into times of this day; a time that comes out unchanged does not mark the
// entry modified. With a scroll of 24 a bottom at y = 130 lies a little after 10:00 and snaps back
// to it, and 24:00 becomes the next day's midnight.
void CDayDisplay::RecalcTimeFromRect(int index, bool top, bool bottom, bool snap) {
  AgendaItem& e = Entries()[index];
  if (top) {
    const ClockTime t = YToTime(e.box.top, Scroll(), snap);
    const std::int64_t start = TimeOnDay(date_, t.hour * 60 + t.minute);
    if (start != e.start) e.modified = true;
    e.start = start;
  }
  if (bottom) {
    const ClockTime t = YToTime(e.box.bottom, Scroll(), snap);
    const std::int64_t end = TimeOnDay(date_, t.hour * 60 + t.minute);
    if (end != e.end) e.modified = true;
    e.end = end;
  }
}

// The entry has no journal number and is not marked modified here; a typed subject or a changed
// time does that, and until then SaveChanged passes it over.
void CDayDisplay::NewEntryFromRows(Calendar* calendar, int from, int to) {
  AgendaItem e;
  e.calendar = calendar;
  std::tie(e.start, e.end) = TimesFromRows(date_, from, to);
  e.visible = true;
  Entries().push_back(std::move(e));
  Invalidate();
}

// ---- Drag and drop

void CDayDisplay::StartDrag(int index) {
  view_.SetBusy(true);
  // Commits typed text before the entry is copied into DragItem, or the drag would carry the old
  // subject.
  view_.OnEditOk();
  edited_ = -1;
  std::vector<AgendaItem>& entries = Entries();
  if (index < 0 || index >= static_cast<int>(entries.size())) return;
  dragging_ = true;
  dragged_ = index;
  // The source hides its entry, and the copy in DragItem appears as the ghost of the column under
  // the pointer.
  entries[index].visible = false;
  InvalidateEntryRow(index);
  AgendaItem& item = DragItem();
  item = entries[index];
  item.visible = true;
  HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DragBlock));
  if (block) {
    if (void* p = ::GlobalLock(block)) {
      const DragBlock b{::GetCurrentProcessId(), serial_};
      std::memcpy(p, &b, sizeof b);
      ::GlobalUnlock(block);
    }
    COleDataSource source;
    // The data source takes over the block and releases it, so it is not freed here.
    source.CacheGlobalData(static_cast<CLIPFORMAT>(AgendaItemFormat()), block);
    // Runs the whole drag and returns at its end. The target's methods below run meanwhile, and
    // messages may reload the entries, so Entries() is asked again afterwards.
    source.DoDragDrop(DROPEFFECT_COPY | DROPEFFECT_MOVE);
  }
  // Ended without a drop here: the entry is where it was.
  dragging_ = false;
  // A completed drop has set dragged_ to -1, and then nothing is to be restored.
  if (dragged_ >= 0 && dragged_ < static_cast<int>(Entries().size())) {
    Entries()[dragged_].visible = true;
    InvalidateEntryRow(dragged_);
  }
  dragged_ = -1;
  view_.SetBusy(false);
  Invalidate();
}

DROPEFFECT CAgendaOleDropTarget::OnDragEnter(CWnd*, COleDataObject* data, DWORD keyState, CPoint) {
  if (!DragSource(data)) return DROPEFFECT_NONE;
  return CtrlHeld(keyState) ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
}

DROPEFFECT CAgendaOleDropTarget::OnDragOver(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) {
  CDayDisplay* source = DragSource(data);
  if (!source) return DROPEFFECT_NONE;
  // CDayDisplay registers this target with itself, which makes the cast valid.
  auto* column = static_cast<CDayDisplay*>(wnd);
  AgendaItem& item = DragItem();
  // Marks the ghost's old place for repainting before its times change.
  if (column->ghost_) column->InvalidateBand(*column->ghost_);
  if (column->listMode) {
    // List columns have no time axis: the entry takes the column's date and keeps clock time and
    // duration, so 09:30 to 10:15 stays that on the new day.
    const int minutes = MinutesInDay(LocalMidnight(LocalDate(item.start)), item.start);
    const std::int64_t start = TimeOnDay(column->date_, minutes);
    // The end comes first because the duration needs the old start.
    item.end = start + (item.end - item.start);
    item.start = start;
  } else {
    std::tie(item.start, item.end) = TimesFromDrop(item, column->date_, point.y, column->Scroll());
  }
  column->ghost_ = &item;
  const bool copy = CtrlHeld(keyState);
  AgendaItem& dragged = source->Entries()[source->dragged_];
  // With Ctrl the original reappears, since a copy leaves it in place; releasing Ctrl hides it
  // again.
  if (dragged.visible != copy) {
    dragged.visible = copy;
    source->InvalidateEntryRow(source->dragged_);
  }
  column->InvalidateBand(item);
  column->UpdateWindow();
  if (source != column) source->UpdateWindow();
  return copy ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
}

BOOL CAgendaOleDropTarget::OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, CPoint point) {
  CDayDisplay* source = DragSource(data);
  if (!source) return FALSE;
  auto* column = static_cast<CDayDisplay*>(wnd);
  AgendaItem& item = DragItem();
  if (column->ghost_) column->InvalidateBand(*column->ghost_);
  column->ghost_ = nullptr;
  // In list mode the item already has the times the last OnDragOver gave it.
  if (!column->listMode) std::tie(item.start, item.end) = TimesFromDrop(item, column->date_, point.y, column->Scroll());
  AgendaItem added;
  added.calendar = item.calendar;
  added.start = item.start;
  added.end = item.end;
  added.subject = item.subject;
  added.visible = true;
  // A copy is a new entry of the calendar, sent as one like a typed entry.
  added.modified = true;
  std::vector<AgendaItem>& sourceEntries = source->Entries();
  const int from = source->dragged_;
  if ((effect & DROPEFFECT_COPY) != 0) {
    column->Entries().push_back(std::move(added));
    sourceEntries[from].visible = true;
  } else {
    // A move carries the journal number along, so SaveChanged sends an update; a copy goes without
    // it and becomes a new entry.
    added.journalId = item.journalId;
    added.reference = item.reference;
    added.secondText = item.secondText;
    // Appending before erasing keeps the index in from valid even when source and target are the
    // same column.
    column->Entries().push_back(std::move(added));
    source->Entries().erase(source->Entries().begin() + from);
  }
  // Tells StartDrag, which is still inside DoDragDrop, that the drag is settled.
  source->dragged_ = -1;
  column->LayoutEntries();
  if (source != column) source->LayoutEntries();
  source->Invalidate();
  column->Invalidate();
  column->view_.SetDirty();
  column->view_.SetBusy(false);
  return TRUE;
}

void CAgendaOleDropTarget::OnDragLeave(CWnd* wnd) {
  auto* column = static_cast<CDayDisplay*>(wnd);
  if (column->ghost_) {
    const AgendaItem& ghost = *column->ghost_;
    // Cleared before the repaint, which would otherwise draw the ghost again; the item itself
    // lives on in DragItem.
    column->ghost_ = nullptr;
    column->InvalidateBand(ghost);
    column->UpdateWindow();
  }
  COleDropTarget::OnDragLeave(wnd);
}

// ---- CAgendaView ---------------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CAgendaView, CView)

BEGIN_MESSAGE_MAP(CAgendaView, CView)
  ON_WM_CREATE()
  ON_WM_DESTROY()
  ON_WM_SIZE()
  ON_WM_VSCROLL()
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
  ON_COMMAND(ID_AGENDA_DAY, OnDayMode)
  ON_COMMAND(ID_AGENDA_WORKING_WEEK, OnWorkingWeek)
  ON_COMMAND(ID_AGENDA_WEEK, OnWeekMode)
  ON_COMMAND(ID_AGENDA_MONTH, OnMonthMode)
  ON_COMMAND(ID_AGENDA_TODAY, OnToday)
  ON_COMMAND(ID_AGENDA_NEXT, OnNext)
  ON_COMMAND(ID_AGENDA_PREVIOUS, OnPrevious)
  ON_COMMAND(ID_AGENDA_SMALL_CALENDAR, OnNothing)
  ON_COMMAND(ID_AGENDA_TOOLBAR, OnNothing)
  ON_COMMAND(ID_MONTH_NEXT, OnMonthNext)
  ON_COMMAND(ID_MONTH_PREVIOUS, OnMonthPrevious)
  ON_COMMAND(ID_AGENDA_MONTH_CTRL, OnToggleMonthCtrl)
  ON_COMMAND(ID_AGENDA_EDIT_OK, OnEditOk)
  ON_UPDATE_COMMAND_UI(ID_AGENDA_DAY, OnUpdateDayMode)
  ON_UPDATE_COMMAND_UI(ID_AGENDA_WORKING_WEEK, OnUpdateWorkingWeek)
  ON_UPDATE_COMMAND_UI(ID_AGENDA_WEEK, OnUpdateWeekMode)
  ON_UPDATE_COMMAND_UI(ID_AGENDA_MONTH, OnUpdateMonthMode)
  ON_UPDATE_COMMAND_UI(ID_AGENDA_MONTH_CTRL, OnUpdateMonthCtrl)
  ON_UPDATE_COMMAND_UI(ID_AGENDA_TODAY, OnUpdateEnabled)
  ON_UPDATE_COMMAND_UI(ID_AGENDA_NEXT, OnUpdateEnabled)
  ON_UPDATE_COMMAND_UI(ID_AGENDA_PREVIOUS, OnUpdateEnabled)
  ON_UPDATE_COMMAND_UI(ID_AGENDA_SMALL_CALENDAR, OnUpdateEnabled)
  ON_UPDATE_COMMAND_UI(ID_AGENDA_TOOLBAR, OnUpdateEnabled)
  ON_REGISTERED_MESSAGE(s_veldraMessage, OnVeldra)
  ON_MESSAGE(kRunTasks, OnRunTasks)
END_MESSAGE_MAP()

std::function<std::unique_ptr<AgendaServices>(CAgendaView&)> CAgendaView::s_makeServices;
// Replaces the clock behind the current day; when empty, the platform's time counts. OnCreate
// passes it on to the month control, so it has to be set before that.
std::function<std::int64_t()> CAgendaView::s_now;

CAgendaView::CAgendaView() : tasks_(std::make_shared<TaskQueue>()) {
  veldra::RegisterEventMessages();
  s_veldraMessage = veldra::VeldraMessage();
}

CAgendaView::~CAgendaView() = default;

HFONT CAgendaView::Font() const {
  if (client::AppServices* app = client::App())
    if (HFONT font = app->AgendaFont()) return font;
  return static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
}

void CAgendaView::Post(std::function<void()> task) {
  // The lock covers the window handle and the queue together, so other threads may post. Without a
  // window, before OnCreate or after OnDestroy, the task is dropped.
  std::lock_guard lock(tasks_->lock);
  if (!tasks_->window) return;
  tasks_->tasks.push_back(std::move(task));
  ::PostMessageW(tasks_->window, kRunTasks, 0, 0);
}

LRESULT CAgendaView::OnRunTasks(WPARAM, LPARAM) {
  // Tasks run outside the lock, since one may post another. The first message empties the queue,
  // so later ones may find nothing to do.
  std::deque<std::function<void()>> tasks;
  {
    std::lock_guard lock(tasks_->lock);
    tasks.swap(tasks_->tasks);
  }
  for (auto& task : tasks) task();
  return 0;
}

int CAgendaView::OnCreate(LPCREATESTRUCT cs) {
  if (CView::OnCreate(cs) == -1) return -1;
  current_ = LocalMidnight(LocalDate(Now()));
  {
    // The queue learns its window before the services and the worker start, as tasks posted
    // earlier would be dropped.
    std::lock_guard lock(tasks_->lock);
    tasks_->window = m_hWnd;
  }
  scrollBar_.Create(WS_CHILD | SBS_VERT, CRect(0, 0, ::GetSystemMetrics(SM_CXVSCROLL), 100), this, kScrollBarId);
  scrollBar_.SetScrollRange(0, kDayRows - 1, FALSE);
  if (s_makeServices) {
    services_ = s_makeServices(*this);
  } else {
    // The function holds the queue, not the view, so a post that comes after the view has gone
    // still finds valid memory.
    std::shared_ptr<TaskQueue> queue = tasks_;
    services_ = MakeClientAgendaServices([queue](std::function<void()> task) {
      std::lock_guard lock(queue->lock);
      if (!queue->window) return;
      queue->tasks.push_back(std::move(task));
      ::PostMessageW(queue->window, kRunTasks, 0, 0);
    });
  }
  model_ = std::make_unique<AgendaModel>(*services_);
  model_->onCalendarsChanged = [this] {
    RepaintColumns();
    RecalcLayout();
    if (month_.m_hWnd) month_.Invalidate();
  };
  model_->StartSaveWorker();
  // Set before the control is created, because the clock also decides the first month shown.
  if (s_now) month_.SetClock(s_now);
  month_.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, kMonthCtrlWidth, 200), this, kMonthCtrlId);
  month_.SetAgendaFont(Font());

  DWORD workingWeek = 0, days = 7;
  CAppKey key;
  if (key.Create(HKEY_CURRENT_USER, kSettingsKey)) {
    workingWeek = key.GetDwordDefault(0, kShowWorkdays);
    days = key.GetDwordDefault(7, kDaysInDisplay);
  }
  // With nothing stored the view opens as a week. A month is stored as 28, 35 or 42 columns, so
  // the remaining counts lead to month mode.
  if (workingWeek)
    ShowMode(AgendaMode::WorkingWeek);
  else if (days == 1)
    ShowMode(AgendaMode::Day);
  else if (days == 7)
    ShowMode(AgendaMode::Week);
  else
    ShowMode(AgendaMode::Month);
  return 0;
}

void CAgendaView::OnDestroy() {
  // The stored mode is read from the columns, so this comes before ResetDays removes them.
  CAppKey key;
  if (key.Open(HKEY_CURRENT_USER, kSettingsKey, KEY_ALL_ACCESS)) {
    key.SetDword(workingWeek_ ? 1 : 0, kShowWorkdays);
    key.SetDword(static_cast<DWORD>(days_.size()), kDaysInDisplay);
  }
  ResetDays();
  // The workers never wait on this thread: their steps end at the stop, so this returns after at
  // most one step of each.
  if (model_) model_->Stop();
  {
    std::lock_guard lock(tasks_->lock);
    tasks_->window = nullptr;
    tasks_->tasks.clear();
  }
  CView::OnDestroy();
}

void CAgendaView::OpenCalendar(const std::string& owner, const std::string& name) {
  if (model_) model_->OpenCalendar(owner, name);
}

BOOL CAgendaView::OnEraseBkgnd(CDC*) { return TRUE; }

void CAgendaView::OnActivateView(BOOL activate, CView* activated, CView* deactivated) {
  CView::OnActivateView(activate, activated, deactivated);
  if (!activate) return;
  if (client::MainFrameServices* main = client::MainFrame()) main->InsertViewMenu(this, IDR_AGENDA_MENU, kFrameTitle);
}

void CAgendaView::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(client.left, client.top, client.Width(), 1, ::GetSysColor(COLOR_BTNSHADOW));
}

void CAgendaView::OnSize(UINT type, int cx, int cy) {
  CView::OnSize(type, cx, cy);
  RecalcLayout();
}

int CAgendaView::VisibleRows() const {
  CRect client;
  GetClientRect(&client);
  return agenda::VisibleRows(client.Height());
}

void CAgendaView::RecalcLayout() {
  if (days_.empty() || !m_hWnd) return;
  CRect client;
  GetClientRect(&client);
  const int W = client.Width(), H = client.Height();
  int x0 = 0;
  if (monthShown_ && month_.m_hWnd) {
    month_.MoveWindow(0, 0, kMonthCtrlWidth, H);
    x0 = kMonthCtrlWidth;
  }
  int f = W - x0;
  // Day and working week have a time grid that scrolls; the list modes do not. The 72 rows fit
  // from a height of 18 + 72 x 17 = 1242 pixels on.
  if (workingWeek_ || days_.size() == 1) {
    // The bar goes when the whole day fits.
    if (VisibleRows() >= kDayRows) {
      scrollBar_.ShowWindow(SW_HIDE);
    } else {
      const int width = ::GetSystemMetrics(SM_CXVSCROLL);
      scrollBar_.MoveWindow(W - width, 0, width, H);
      SCROLLINFO info{};
      info.cbSize = sizeof info;
      info.fMask = SIF_PAGE | SIF_RANGE;
      info.nMin = 0;
      info.nMax = kDayRows - 1;
      info.nPage = static_cast<UINT>((H - 1) / kRowHeight);
      scrollBar_.SetScrollInfo(&info, TRUE);
      scrollBar_.ShowWindow(SW_SHOW);
      f -= width;
    }
  } else {
    scrollBar_.ShowWindow(SW_HIDE);
  }
  const std::vector<RECT> rects = ColumnRects(static_cast<int>(days_.size()), workingWeek_, x0, f, H);
  for (std::size_t i = 0; i < days_.size() && i < rects.size(); ++i) days_[i]->MoveWindow(&rects[i]);
  // A taller window shows more rows, so the position is clamped anew: with 40 visible rows the
  // scroll can be at most 32.
  Scroll(0);
}

void CAgendaView::Scroll(int delta) {
  const int position = std::clamp(scroll_ + delta, 0, std::max(0, kDayRows - VisibleRows()));
  if (position != scroll_) {
    scroll_ = position;
    for (auto& day : days_) day->Invalidate();
  }
  if (scrollBar_.m_hWnd) scrollBar_.SetScrollPos(scroll_);
}

void CAgendaView::OnVScroll(UINT code, UINT pos, CScrollBar* bar) {
  switch (code) {
    case SB_LINEUP: Scroll(-1); break;
    case SB_LINEDOWN: Scroll(1); break;
    case SB_PAGEUP: Scroll(-VisibleRows()); break;
    case SB_PAGEDOWN: Scroll(VisibleRows()); break;
    case SB_TOP: Scroll(-scroll_); break;
    case SB_BOTTOM: Scroll(47 - scroll_); break;
    // The thumb reports an absolute row, which is turned into the difference that Scroll expects.
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: Scroll(static_cast<int>(pos) - scroll_); break;
    default: break;
  }
  CView::OnVScroll(code, pos, bar);
}

void CAgendaView::ResetDays() {
  // Moving the focus out of an open editor commits its text, in time for the save below.
  if (m_hWnd) SetFocus();
  if (model_) {
    if (model_->TakeDirty()) {
      if (!model_->SaveAll()) model_->SetDirty();
      model_->SyncCalendars();
    }
  }
  // The windows go before the model's columns, as a column reads its entries there by index.
  for (auto& day : days_)
    if (day->m_hWnd) day->DestroyWindow();
  days_.clear();
  if (model_) model_->ResetColumns();
}

void CAgendaView::AddDay(std::int64_t date, const DayProfiles& profiles) {
  // The model's column has to exist first, because its index is handed to the window that shows
  // it.
  model_->AddColumn(date);
  auto day = std::make_unique<CDayDisplay>(*this, model_->Columns().size() - 1);
  if (!day->Create(this)) return;
  day->SetDay(date, profiles);
  days_.push_back(std::move(day));
  if (month_.m_hWnd) month_.MarkDay(date);
}

void CAgendaView::RepaintColumns() {
  for (auto& day : days_) day->LayoutEntries();
}

// Builds the period around current_. ResetDays first saves what the old columns hold. The new ones
// must be in place before ReloadAll, which sorts entries into them by date; then overlaps are laid
// out and the windows placed.
void CAgendaView::ShowMode(AgendaMode mode) {
  if (monthShown_ && month_.m_hWnd) month_.ClearMarks();
  ResetDays();
  const std::vector<ModeDay> days = ModeDays(mode, LocalDate(current_));
  for (const ModeDay& d : days) {
    DayProfiles profiles;
    model_->LoadDayProfile(LocalMidnight(d.date), profiles);
    profiles.workDay = IsWorkDay(d.date);
    AddDay(LocalMidnight(d.date), profiles);
    CDayDisplay& column = *days_.back();
    column.listMode = mode == AgendaMode::Week || mode == AgendaMode::Month;
    column.wideTimeColumn = mode == AgendaMode::Week;
    column.inPeriod = d.inPeriod;
  }
  workingWeek_ = mode == AgendaMode::WorkingWeek;
  if (mode != AgendaMode::Day)
    for (auto& day : days_)
      if (day->Date() == current_) {
        day->SetFocus();
        break;
      }
  model_->ReloadAll();
  RepaintColumns();
  RecalcLayout();
  if (month_.m_hWnd) month_.Invalidate();
}

void CAgendaView::OnDayMode() { ShowMode(AgendaMode::Day); }
void CAgendaView::OnWorkingWeek() { ShowMode(AgendaMode::WorkingWeek); }
void CAgendaView::OnWeekMode() { ShowMode(AgendaMode::Week); }
void CAgendaView::OnMonthMode() { ShowMode(AgendaMode::Month); }
void CAgendaView::OnNothing() {}

void CAgendaView::OnToday() {
  // The mode is derived from the columns shown, so it is taken before ShowMode removes them.
  const AgendaMode mode = ModeOf(workingWeek_, days_.size());
  current_ = LocalMidnight(LocalDate(Now()));
  ShowMode(mode);
}

void CAgendaView::OnNext() {
  const AgendaMode mode = ModeOf(workingWeek_, days_.size());
  // In month mode 31 January steps to 1 February; in week mode the date moves by 7 days.
  current_ = LocalMidnight(StepPeriod(mode, LocalDate(current_), 1));
  ShowMode(mode);
}

void CAgendaView::OnPrevious() {
  const AgendaMode mode = ModeOf(workingWeek_, days_.size());
  current_ = LocalMidnight(StepPeriod(mode, LocalDate(current_), -1));
  ShowMode(mode);
}

// Pages the small calendar alone; the agenda's current date stays.
void CAgendaView::OnMonthNext() { month_.ScrollMonths(+1); }
void CAgendaView::OnMonthPrevious() { month_.ScrollMonths(-1); }

void CAgendaView::OnToggleMonthCtrl() {
  monthShown_ = !monthShown_;
  month_.ShowWindow(monthShown_ ? SW_SHOW : SW_HIDE);
  RecalcLayout();
}

void CAgendaView::OnUpdateDayMode(CCmdUI* ui) { ui->SetCheck(!workingWeek_ && days_.size() == 1); }
void CAgendaView::OnUpdateWorkingWeek(CCmdUI* ui) { ui->SetCheck(workingWeek_ && !days_.empty()); }
void CAgendaView::OnUpdateWeekMode(CCmdUI* ui) { ui->SetCheck(!workingWeek_ && days_.size() == 7); }
void CAgendaView::OnUpdateMonthMode(CCmdUI* ui) { ui->SetCheck(!workingWeek_ && days_.size() >= 28); }
void CAgendaView::OnUpdateMonthCtrl(CCmdUI* ui) {
  ui->Enable(TRUE);
  ui->SetCheck(monthShown_);
}
void CAgendaView::OnUpdateEnabled(CCmdUI* ui) { ui->Enable(TRUE); }

void CAgendaView::OnEditOk() {
  if (inEditOk_) return;  // hiding the editor takes its focus and asks again
  inEditOk_ = true;
  bool changed = false;
  // DoEditOk stands before changed so that each column is asked, even after one has reported a
  // change.
  for (auto& day : days_) changed = day->DoEditOk() || changed;
  inEditOk_ = false;
  if (changed) SetDirty();
}

LRESULT CAgendaView::OnVeldra(WPARAM code, LPARAM value) {
  if (code != static_cast<WPARAM>(veldra::Ev::AgendaEntryChanged)) return 0;
  // Taking the value makes the string owned here, so it is freed even when there is no model.
  const std::unique_ptr<std::string> database = veldra::TakeVeldra<veldra::Ev::AgendaEntryChanged>(value);
  if (!database || !model_) return 0;
  // The columns are read again: what is typed or changed goes to the server first.
  OnEditOk();
  if (model_->TakeDirty() && !model_->SaveAll()) model_->SetDirty();
  if (model_->DatabaseChanged(*database)) {
    RepaintColumns();
    RecalcLayout();
    if (month_.m_hWnd) month_.Invalidate();
  }
  return 0;
}

void CAgendaView::SetSelection(std::int64_t date, bool extend, int row) {
  // Kept for comparison: columns whose selected rows stay the same are not repainted.
  const RowSelection before = selection_;
  selection_.Set(date, extend, row);
  for (auto& day : days_)
    if (before.Rows(day->Date()) != selection_.Rows(day->Date())) day->Invalidate();
}

std::optional<std::pair<int, int>> CAgendaView::GetSelectedRows(std::int64_t date) const {
  // A selection on a day that is not shown counts as none, so keys do not act on rows out of
  // sight.
  const bool shown = std::any_of(days_.begin(), days_.end(), [&](const auto& d) { return d->Date() == date; });
  return shown ? selection_.Rows(date) : std::nullopt;
}

void CAgendaView::MoveSelectionByDay(int direction, bool extend) {
  const CivilDate now = LocalDate(current_);
  const CivilDate target = AddDays(now, direction);
  const std::int64_t targetDate = LocalMidnight(target);
  const auto rows = GetSelectedRows(current_);
  // Keeps the row while the day changes; with nothing selected it starts at row 0.
  const int row = rows ? rows->first : std::max(selection_.anchorRow, 0);
  const AgendaMode mode = ModeOf(workingWeek_, days_.size());
  const bool shown = std::any_of(days_.begin(), days_.end(), [&](const auto& d) { return d->Date() == targetDate; });
  // A month sheet also shows days of neighbouring months. From Friday 1 March 2024 the left arrow
  // leads to 29 February, which is shown as a lead day, yet the sheet changes to February.
  if (!shown || (mode == AgendaMode::Month && target.month != now.month)) {
    current_ = targetDate;  // the period that holds the day
    ShowMode(mode);
  }
  SetSelection(targetDate, extend, row);
  for (auto& day : days_)
    if (day->Date() == targetDate) {
      day->SetFocus();
      break;
    }
  current_ = targetDate;
}

void CAgendaView::SetCurrentDateFromDay(CDayDisplay* column) {
  if (column) current_ = column->Date();
}

// ---- CAgendaFrame --------------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CAgendaFrame, CToolFrame)

BEGIN_MESSAGE_MAP(CAgendaFrame, CToolFrame)
  ON_WM_CREATE()
END_MESSAGE_MAP()

int CAgendaFrame::OnCreate(LPCREATESTRUCT cs) {
  // The base class creates the client area in this call, so OnCreateClient has set view_ by the
  // time it is activated below.
  if (CToolFrame::OnCreate(cs) == -1) return -1;
  const client::MainFrameServices* frame = client::MainFrame();
  if (!(frame && frame->FrameBorder())) SetDockInfo(CRect(2, 2, 2, 2), 195, 3840);
  ClearCap();
  SetCapEdges(0, 0);
  AddCapButtons(kCalendarToolbarId, 0, 0);
  if (view_) SetActiveView(view_);
  return 0;
}

BOOL CAgendaFrame::OnCreateClient(LPCREATESTRUCT, CCreateContext*) {
  SetWindowText(kFrameTitle);
  view_ = static_cast<CAgendaView*>(
      CreateChildView(RUNTIME_CLASS(CAgendaView), AFX_IDW_PANE_FIRST, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN));
  return view_ != nullptr;
}

}  // namespace agenda
