/*
 * Shows one journal entry in a tabbed window with a general text page and two relation trees.
 * BuildInformationRuns turns the record into formatted runs, which CJournalInfoView appends to a
 * read-only rich edit control. CInfoFrame::Open stores the entry's id and box, creates the window
 * and shows tab 0; ShowTab fills a tab when it is first shown, so a tree is not built before the
 * user goes to it. The rectangle of the last destroyed window is kept in memory for the next one.
 * The frame of the journal list stands at the end.
 */
#include "client_journal/info_frame.h"

#include <chrono>
#include <cstdio>

#include "../res/journal_res.h"
#include "client_framework/services.h"
#include "client_journal/relation_tree.h"
#include "frame_views.h"
#include "directory/journal_cache.h"
#include "directory/journal_format.h"
#include "message/pmf_message.h"
#include "win32/codepage.h"

using directory::JRNREC;
namespace jrn = directory::jrn;

namespace journal {

namespace {

constexpr int kHeadingPoints = 9, kLabelPoints = 8;

std::string LoadNarrow(UINT id) {
  CString text;
  text.LoadString(id);
  return win32::WideToMultiByte(text.GetString());
}

std::string WithoutAmpersands(std::string text) {
  std::erase(text, '&');
  return text;
}

// Seconds since 1970 of a date's fields (the zone does not matter for a difference).
std::int64_t DateSeconds(const SmiDate& d) {
  using namespace std::chrono;
  // The year comes in two parts: century 20 and year 24 make 2024.
  const year_month_day day{year{d.century * 100 + d.year}, month{static_cast<unsigned>(d.month)},
                           std::chrono::day{static_cast<unsigned>(d.day)}};
  return sys_days{day}.time_since_epoch().count() * 86400LL + d.hour * 3600LL + d.minute * 60LL + d.second;
}

bool HasDate(const SmiDate& d) { return d.century != 0; }

// Collects runs in display order. A label ends in a tab and its value in a line break, so the pair
// forms one line whose value starts at the tab stop set by ShowEntry.
class RunWriter {
 public:
  void Heading(UINT id) { runs_.push_back({WithoutAmpersands(LoadNarrow(id)) + "\r\n", kHeadingPoints, true}); }
  void Label(UINT id, const std::string& value) { LabelText(LoadNarrow(id), value); }
  void LabelIf(UINT id, const std::string& value) {
    if (!value.empty()) Label(id, value);
  }
  void LabelText(const std::string& label, const std::string& value, bool boldValue = false) {
    runs_.push_back({WithoutAmpersands(label) + "\t", kLabelPoints, false});
    runs_.push_back({WithoutAmpersands(value) + "\r\n", kLabelPoints, boldValue});
  }
  void Blank() { runs_.push_back({"\r\n", kLabelPoints, false}); }
  std::vector<InfoRun> Take() { return std::move(runs_); }

 private:
  std::vector<InfoRun> runs_;
};

}  // namespace

// The resource texts are the format strings, so their placeholders must fit the long arguments:
// hours, minutes and seconds, with the day count in front only from two days on. 90061 seconds
// split into 1 day, 1 hour, 1 minute and 1 second and use the one-day text, which gets no day
// count.
std::string FormatDuration(long seconds) {
  const long days = seconds / 86400, rest = seconds % 86400;
  const long h = rest / 3600, m = rest % 3600 / 60, s = rest % 60;
  char text[96];
  if (days == 0)
    std::snprintf(text, sizeof text, LoadNarrow(IDS_INFO_HOURS).c_str(), h, m, s);
  else if (days == 1)
    std::snprintf(text, sizeof text, LoadNarrow(IDS_INFO_ONE_DAY).c_str(), h, m, s);
  else
    std::snprintf(text, sizeof text, LoadNarrow(IDS_INFO_DAYS).c_str(), days, h, m, s);
  return text;
}

// LabelIf lines drop out when their value is empty, while Label lines stay with nothing after the
// tab.
std::vector<InfoRun> BuildInformationRuns(const JRNREC& r) {
  RunWriter out;
  const auto number = [](unsigned long v) { return std::to_string(v); };
  out.Heading(IDS_INFO_ORIGINATOR);
  out.Label(IDS_INFO_ADDRESS, r.originator());
  out.LabelIf(IDS_INFO_TRANSPORT, r.text(jrn::kOriginatorTransport, 128));
  out.Blank();
  out.Heading(IDS_INFO_RECIPIENT);
  out.Label(IDS_INFO_ADDRESS, r.recipient());
  out.LabelIf(IDS_INFO_TRANSPORT, r.text(jrn::kRecipientTransport, 64));
  out.LabelIf(IDS_INFO_ORIGINAL_ADDRESS, r.text(jrn::kAltRecipient, 64));
  out.Blank();
  out.Heading(IDS_INFO_TYPE);
  out.Label(IDS_INFO_SERVICE, directory::GetJournalServiceText(directory::GetJournalEntryService(r.kind(), r)));
  out.Label(IDS_INFO_PRIORITY, directory::GetPriorityText(r.u16(jrn::kPriority)));
  out.Label(IDS_INFO_LENGTH, number(r.u32(jrn::kLength)));
  out.Label(IDS_INFO_FORMAT, directory::GetDocumentFormatText(r.u32(jrn::kFormat)));
  out.Blank();
  out.Heading(IDS_INFO_IDENTIFICATION);
  out.Label(IDS_INFO_SERVER_ID, number(r.mid()));
  out.Label(IDS_INFO_UPDATE, number(r.u32(jrn::kUpdateId)));
  out.Blank();
  out.Heading(IDS_INFO_TIME);
  const SmiDate sent = r.date(jrn::kFirstDate), finished = r.date(jrn::kSecondDate);
  if (HasDate(sent)) out.Label(IDS_INFO_SENT, directory::FormatJournalDate(sent, 0));
  if (HasDate(finished)) out.Label(IDS_INFO_FINISHED, directory::FormatJournalDate(finished, 0));
  // An unset date cannot be subtracted, so both are needed. A finish before the start gives no run
  // time line instead of a negative one.
  if (HasDate(sent) && HasDate(finished)) {
    const std::int64_t runtime = DateSeconds(finished) - DateSeconds(sent);
    if (runtime >= 0) out.Label(IDS_INFO_RUNTIME, FormatDuration(static_cast<long>(runtime)));
  }
  out.Label(IDS_INFO_RETRIES, number(r.u16(jrn::kField19)));
  out.Blank();
  out.Heading(IDS_INFO_MISC);
  out.Label(IDS_INFO_FILE, r.text(jrn::kFileName, 128));
  out.LabelIf(IDS_INFO_SUBJECT, message::GetFullSubject(r));
  out.Label(IDS_INFO_COST, directory::FormatJournalField(16, r).text);
  out.Label(IDS_INFO_COST_UNITS, directory::FormatJournalField(18, r).text);
  out.LabelIf(IDS_INFO_COST_ID, directory::FormatJournalField(17, r).text);
  const std::uint16_t state = r.transport_state();
  // States 2, 3 and 6 count as finished, 3 of them as aborted; state 1, for example, gives the
  // not-done line.
  const bool done = state == 2 || state == 3 || state == 6;
  const UINT line = !done ? IDS_INFO_NOT_DONE : state == 3 ? IDS_INFO_ABORTED : IDS_INFO_DONE;
  // RunWriter has no call for a plain line without a tab, so the runs are taken out and the line
  // is added directly.
  std::vector<InfoRun> runs = out.Take();
  runs.push_back({LoadNarrow(line) + "\r\n", kLabelPoints, false});
  RunWriter last;
  last.LabelText(directory::FormatStateText(r), "", true);
  for (InfoRun& run : last.Take()) runs.push_back(std::move(run));
  return runs;
}

std::string RunsText(const std::vector<InfoRun>& runs) {
  std::string text;
  for (const InfoRun& run : runs) text += run.text;
  return text;
}

}  // namespace journal

using namespace journal;

// ---- The information view

IMPLEMENT_DYNCREATE(CJournalInfoView, CView)

BEGIN_MESSAGE_MAP(CJournalInfoView, CView)
  ON_WM_CREATE()
  ON_WM_SIZE()
  ON_COMMAND(CJournalInfoView::kCmdCopy, OnCopy)
  ON_WM_CONTEXTMENU()
END_MESSAGE_MAP()

int CJournalInfoView::OnCreate(LPCREATESTRUCT lpcs) {
  if (CView::OnCreate(lpcs) == -1) return -1;
  // Loads the library that registers the rich edit window class; CreateEx below needs that class.
  AfxInitRichEdit2();
  if (!m_wndEdit.CreateEx(0, RICHEDIT_CLASSW, nullptr, WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY,
                          CRect(0, 0, 10, 10), this, 1))
    return -1;
  m_wndEdit.SetOptions(ECOOP_SET, 0x8801);
  return 0;
}

void CJournalInfoView::OnSize(UINT, int cx, int cy) {
  // A size message can arrive before OnCreate has made the edit control.
  if (m_wndEdit.m_hWnd) m_wndEdit.MoveWindow(0, 0, cx, cy);
}

void CJournalInfoView::OnCopy() {
  if (m_wndEdit.m_hWnd) m_wndEdit.Copy();
}

void CJournalInfoView::OnContextMenu(CWnd*, CPoint point) {
  CMenu menu;
  if (!menu.LoadMenu(kContextMenu) || menu.GetSubMenu(0) == nullptr) return;
  // With the frame as owner, a chosen command takes MFC's route through the frame to its active
  // view, and Copy reaches OnCopy.
  CWnd* owner = GetParentFrame() != nullptr ? static_cast<CWnd*>(GetParentFrame()) : this;
  menu.GetSubMenu(0)->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, point.x, point.y, owner);
}

// Adds a run at the end: the format is set on the empty selection there, and the text inserted
// next takes it over. The mask holds the bold bit for plain runs too, or they would carry on the
// bold of the run before.
void CJournalInfoView::Append(const InfoRun& run) {
  const long end = m_wndEdit.GetTextLength();
  m_wndEdit.SetSel(end, end);
  CHARFORMATW format{};
  format.cbSize = sizeof format;
  format.dwMask = CFM_FACE | CFM_SIZE | CFM_BOLD;
  format.dwEffects = run.bold ? CFE_BOLD : 0;
  // The height is in twips, 20 to a point: 9 points give 180.
  format.yHeight = run.points * 20;
  // Five letters and the closing zero.
  std::char_traits<char16_t>::copy(format.szFaceName, u"Arial", 6);
  m_wndEdit.SetSelectionCharFormat(format);
  m_wndEdit.ReplaceSel(CString(win32::MultiByteToWide(run.text).c_str()));
}

// Replaces the text with that of the entry. An entry that cannot be read leaves the view empty,
// but it is still shown.
void CJournalInfoView::ShowEntry(std::uint32_t mid) {
  CFrameWnd* frame = GetParentFrame();
  m_wndEdit.SetWindowText(u"");
  PARAFORMAT para{};
  para.cbSize = sizeof para;
  para.dwMask = PFM_TABSTOPS;
  para.cTabCount = 1;
  para.rgxTabs[0] = kTabStopTwips;
  // Set while the text is empty, so that the paragraphs added afterwards inherit the tab stop.
  m_wndEdit.SetParaFormat(para);
  JRNREC record;
  if (directory::GetJournalRecord(mid, record, directory::kKindAsk))
    for (const InfoRun& run : BuildInformationRuns(record)) Append(run);
  // Appending left the caret at the end; this goes back to the top.
  m_wndEdit.SetSel(0, 0);
  ShowWindow(SW_SHOW);
  if (frame != nullptr) frame->ShowWindow(SW_SHOW);
}

// ---- The frames

IMPLEMENT_DYNCREATE(CJournalInfoFrame, CToolFrame)

BEGIN_MESSAGE_MAP(CJournalInfoFrame, CToolFrame)
  ON_WM_CREATE()
END_MESSAGE_MAP()

BOOL CJournalInfoFrame::OnCreateClient(LPCREATESTRUCT, CCreateContext*) {
  // The helper also makes the view the active one, which the routing of the menu commands relies
  // on.
  m_pView = CreateActiveView<CJournalInfoView>(*this, RUNTIME_CLASS(CJournalInfoView), WS_CHILD | WS_VISIBLE);
  return m_pView != nullptr;
}

int CJournalInfoFrame::OnCreate(LPCREATESTRUCT lpcs) {
  if (CToolFrame::OnCreate(lpcs) == -1) return -1;
  SetDockInfo(CRect(2, 2, 2, 2), 195, 3840);
  return 0;
}

IMPLEMENT_DYNCREATE(CInfoFrame, CTabbedFrame)

BEGIN_MESSAGE_MAP(CInfoFrame, CTabbedFrame)
  ON_WM_CREATE()
  ON_WM_DESTROY()
  ON_NOTIFY(TCN_SELCHANGE, CTabbedFrame::kTabCtrlId, OnTabChange)
END_MESSAGE_MAP()

namespace {
// Shared by the information windows of the process; empty until one has been destroyed.
CRect& LastInfoRect() {
  static CRect rect(0, 0, 0, 0);
  return rect;
}
}  // namespace

BOOL CInfoFrame::OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* pContext) {
  SetTabStyle(TRUE, TRUE, TRUE);
  ModifyStyle(0, WS_CLIPCHILDREN);
  CString general, family, carbon, title;
  general.LoadString(IDS_INFO_GENERAL);
  family.LoadString(IDS_INFO_FAMILY_TREE);
  carbon.LoadString(IDS_INFO_CC_TREE);
  title.LoadString(IDS_INFO_TITLE);
  // The order of these calls fixes the numbers ShowTab goes by: 0 is the general page, 1 and 2 are
  // the trees.
  AddTab(RUNTIME_CLASS(CJournalInfoFrame), general);
  AddTab(RUNTIME_CLASS(CRelationFrame), family);
  AddTab(RUNTIME_CLASS(CRelationFrame), carbon);
  SetWindowText(title);
  return CTabbedFrame::OnCreateClient(lpcs, pContext);
}

int CInfoFrame::OnCreate(LPCREATESTRUCT lpcs) {
  if (CTabbedFrame::OnCreate(lpcs) == -1) return -1;
  RecalcLayout();
  return 0;
}

void CInfoFrame::OnDestroy() {
  // Must run while the window still exists. Open centres the next window after creating it, so in
  // effect the size carries over, not the position.
  GetWindowRect(&LastInfoRect());
  CTabbedFrame::OnDestroy();
}

// bFlag marks a filled tab, so going back to it does not load it again. A tab whose window does
// not exist yet stays unmarked and gets another try at the next call. Indexes out of range are
// ignored, such as the -1 GetCurSel gives without a selection.
void CInfoFrame::ShowTab(int tab) {
  if (tab < 0 || tab >= m_items.GetSize()) return;
  SelectTab(tab, TRUE);
  CWindowItem& item = m_items[tab];
  if (item.bFlag || item.pWnd == nullptr) return;
  item.bFlag = 1;
  ++m_loads[tab];
  if (tab == 0) {
    if (auto* frame = dynamic_cast<CJournalInfoFrame*>(item.pWnd); frame && frame->GetInfoView())
      frame->GetInfoView()->ShowEntry(m_mid);
    return;
  }
  if (auto* frame = dynamic_cast<CRelationFrame*>(item.pWnd); frame && frame->GetRelationView()) {
    // Tab 1 follows the first link set, tab 2 the second. SetRoot comes first because Build starts
    // from the entry it stores.
    frame->GetRelationView()->SetRoot(m_boxKind, m_mid, tab == 1);
    frame->GetRelationView()->Build();
  }
}

void CInfoFrame::OnTabChange(NMHDR* hdr, LRESULT* result) {
  CTabbedFrame::OnTabSelChange(hdr, result);
  ShowTab(m_wndTab.GetCurSel());
}

CInfoFrame* CInfoFrame::Open(std::uint32_t mid, std::uint32_t kind) {
  auto* frame = new CInfoFrame;
  // Stored before any tab is filled, since ShowTab reads both.
  frame->m_mid = mid;
  frame->m_boxKind = kind == directory::kKindInbox ? 6 : kind == directory::kKindOutbox ? 8 : 28;
  CWnd* owner = nullptr;
  if (client::MainFrameServices* main = client::MainFrame(); main != nullptr && main->Window() != nullptr)
    owner = CWnd::FromHandle(main->Window());
  CRect rect = LastInfoRect();
  if (rect.IsRectEmpty()) rect = CRect(0, 0, 520, 460);
  CString title;
  title.LoadString(IDS_INFO_TITLE);
  if (!frame->Create(nullptr, title, WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, rect, owner)) return nullptr;
  frame->CenterWindow();
  frame->ShowTab(0);
  frame->ShowWindow(SW_SHOW);
  return frame;
}

IMPLEMENT_DYNCREATE(CJrnListFrame, CToolFrame)

BOOL CJrnListFrame::OnCreateClient(LPCREATESTRUCT, CCreateContext*) {
  // If the view cannot be made, the FALSE result makes the creation of the frame fail.
  m_pView = CreateActiveView<CJrnListView>(*this, RUNTIME_CLASS(CJrnListView), WS_CHILD | WS_VISIBLE | WS_BORDER);
  return m_pView != nullptr;
}
