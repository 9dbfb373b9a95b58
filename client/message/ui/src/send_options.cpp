/*
 * Provides the bar in which a message's recipients, subject, send time, priority and fax details
 * are entered, and a splitter that resizes two neighbouring windows. OnCreate makes the fields
 * once; LayoutRows then turns the option flags into row positions, and Relayout shows, hides and
 * moves the fields to match. Toggling a row writes its flag in the shared options, lays the bar
 * out again and has the frame adjust to the new height. Send time, priority and fax values from a
 * hidden row are not reported, and hidden recipient lines are skipped when names are resolved.
 */
#include "message_ui/send_options.h"

#include <algorithm>

#include "client_addressing_ui/find_contact.h"
#include "client_options/options.h"
#include "tpxclient/smi_date.h"
#include "ui_text.h"

namespace message_ui {

using message::RecipientLine;
using veldra::addressing::CAddressingCtrl;

namespace {

// Runs parallel to kLabelTexts, and Relayout addresses the labels by the same positions, so the
// three must keep one order.
constexpr UINT kLabelIds[8] = {8206, 8204, 8205, 8207, 8054, 8053, 8055, 8087};
constexpr const char16_t* kLabelTexts[8] = {u"A&ddress:", u"CC:", u"BCC:", u"S&ubject:", u"Send time:",
                                            u"Priority:", u"Fax stationery:", u"Addit. fax text:"};
constexpr std::size_t kMaxFaxText = 4000;

using uitext::Narrow;
using uitext::Wide;

// The enumerator's value is the index into lines_. OnCreate fills that array in the order To, Cc,
// Bcc, so the enumerators must be numbered the same way.
int LineIndex(RecipientLine line) { return static_cast<int>(line); }

}  // namespace

// The empty result marks a command that does not belong to a row. The frame uses this too, to
// decide whether the bar is offered a command.
std::optional<Row> RowOfCommand(UINT command) {
  switch (command) {
    case kCmdRowCc: return Row::Cc;
    case kCmdRowBcc: return Row::Bcc;
    case kCmdRowSendTime: return Row::SendTime;
    case kCmdRowPriority: return Row::Priority;
    case kCmdRowStationery: return Row::Stationery;
    case kCmdRowFaxText: return Row::FaxText;
    default: return std::nullopt;
  }
}

// Returns a reference into the options, so ShowRow can change the setting through it. The fax text
// row leaves the switch and is served by the last return, which gives every path a result.
BOOL& RowSetting(COptions& o, Row row) {
  switch (row) {
    case Row::Cc: return o.m_winCC;
    case Row::Bcc: return o.m_winBCC;
    case Row::SendTime: return o.m_winSTime;
    case Row::Priority: return o.m_winSPrio;
    case Row::Stationery: return o.m_winSSheet;
    case Row::FaxText: break;
  }
  return o.m_winSFaxt;
}

// An index outside the list, such as -1 for no choice, gives no value. The first entry gives a
// single space whatever its own value is, which keeps it distinct from the empty string that
// FaxStationery returns for no choice.
std::optional<std::string> StationeryValue(const std::vector<Stationery>& list, int index) {
  if (index < 0 || index >= static_cast<int>(list.size())) return std::nullopt;
  if (index == 0) return std::string(" ");
  return list[static_cast<std::size_t>(index)].value;
}

// Stacks the shown rows from top to bottom. With h for kRowHeight and only To, Cc and Subject
// shown, their tops are 2, 2+h and 2+2h, and the height is 3h+4.
RowLayout LayoutRows(const COptions& o, bool forceCc, bool forcePriority) {
  RowLayout l;
  int top = 2;
  auto take = [&top](int& row, bool shown, int height = kRowHeight) {
    // A hidden row leaves before top is advanced, so the rows below close up. Its position keeps
    // the default from RowLayout, which PlaceRow takes as hidden when negative.
    if (!shown) return;
    row = top;
    top += height;
  };
  take(l.to, true);
  take(l.cc, o.m_winCC || forceCc);
  take(l.bcc, o.m_winBCC);
  take(l.subject, true);
  take(l.sendTime, o.m_winSTime);
  take(l.priority, o.m_winSPrio || forcePriority);
  take(l.stationery, o.m_winSSheet);
  take(l.faxText, o.m_winSFaxt, 2 * kRowHeight + 4);
  l.height = top + 2;
  return l;
}

IMPLEMENT_DYNAMIC(CSendOptionsWin, CControlBar)

BEGIN_MESSAGE_MAP(CSendOptionsWin, CControlBar)
  ON_WM_CREATE()
  ON_WM_SIZE()
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
  ON_CBN_SELCHANGE(kItemStationery, OnStationeryChange)
  ON_COMMAND_RANGE(kCmdRowStationery, kCmdRowPriority, OnToggleRow)
  ON_COMMAND_RANGE(kCmdRowFaxText, kCmdRowFaxText, OnToggleRow)
  ON_COMMAND_RANGE(kCmdRowCc, kCmdRowBcc, OnToggleRow)
  ON_UPDATE_COMMAND_UI_RANGE(kCmdRowStationery, kCmdRowPriority, OnUpdateToggleRow)
  ON_UPDATE_COMMAND_UI(kCmdRowFaxText, OnUpdateToggleRow)
  ON_UPDATE_COMMAND_UI_RANGE(kCmdRowCc, kCmdRowBcc, OnUpdateToggleRow)
END_MESSAGE_MAP()

CSendOptionsWin::CSendOptionsWin(veldra::addressing::AddressingServices addressing, COptions& options)
    : addressing_(std::move(addressing)), options_(options) {}

CSendOptionsWin::~CSendOptionsWin() = default;

BOOL CSendOptionsWin::CreateBar(CWnd* parent, UINT id) {
  m_dwStyle = CBRS_TOP;
  return CWnd::Create(AfxRegisterWndClass(0, ::LoadCursor(nullptr, IDC_ARROW)), u"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN,
                      CRect(0, 0, 200, 100), parent, id);
}

// The fields are created without WS_VISIBLE and with provisional positions. Relayout at the end
// shows those whose row is switched on, so it has to come after the last of them.
int CSendOptionsWin::OnCreate(LPCREATESTRUCT cs) {
  if (CControlBar::OnCreate(cs) == -1) return -1;
  for (std::size_t i = 0; i < labels_.size(); ++i)
    labels_[i].Create(kLabelTexts[i], WS_CHILD | SS_LEFT, CRect(0, 0, kLabelWidth, kRowHeight), this, kLabelIds[i]);
  const UINT lineIds[3] = {kItemTo, kItemCc, kItemBcc};
  for (int i = 0; i < 3; ++i) {
    lines_[static_cast<std::size_t>(i)] = std::make_unique<CAddressingCtrl>(addressing_);
    CAddressingCtrl& c = *lines_[static_cast<std::size_t>(i)];
    c.m_pOwner = this;
    c.Create(WS_CHILD | WS_BORDER | WS_TABSTOP, CRect(kLabelWidth, 0, 400, kRowHeight - 2), this, lineIds[i]);
    // Rich edit controls report selection changes only when asked, and OnNotify depends on those
    // reports. The existing mask is kept by adding to it.
    c.SetEventMask(c.GetEventMask() | ENM_SELCHANGE);
    c.LimitText(4095);
  }
  subject_.Create(WS_CHILD | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, CRect(kLabelWidth, 0, 400, kRowHeight - 2), this,
                  kItemSubject);
  sendDate_.Create(WS_CHILD | WS_TABSTOP | DTS_SHORTDATEFORMAT, CRect(kLabelWidth, 0, kLabelWidth + 100, kRowHeight - 2),
                   this, kItemSendDate);
  sendTime_.Create(WS_CHILD | WS_TABSTOP | DTS_TIMEFORMAT, CRect(kLabelWidth + 104, 0, kLabelWidth + 180, kRowHeight - 2),
                   this, kItemSendTime);
  sendTime_.SetFormat(u"HH:mm");
  // For a combo box the height of 200 covers the opened list, not just the closed field. Relayout
  // passes the same 200 for this reason.
  priority_.Create(WS_CHILD | WS_TABSTOP | CBS_DROPDOWNLIST, CRect(kLabelWidth, 0, kLabelWidth + 140, 200), this,
                   kItemPriority);
  priority_.Init();
  stationery_.Create(WS_CHILD | WS_TABSTOP | CBS_DROPDOWNLIST, CRect(kLabelWidth, 0, kLabelWidth + 200, 200), this,
                     kItemStationery);
  faxText_.Create(WS_CHILD | WS_BORDER | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN,
                  CRect(kLabelWidth, 0, 400, 2 * kRowHeight + 2), this, kItemFaxText);
  faxText_.LimitText(static_cast<UINT>(kMaxFaxText));
  Relayout();
  return 0;
}

CAddressingCtrl& CSendOptionsWin::Line(RecipientLine line) { return *lines_[static_cast<std::size_t>(LineIndex(line))]; }

// Tells whether a row is on screen, which can differ from the option: a Cc row in the layout or a
// forced priority row counts as visible with its option off. The const_cast serves only to read
// the setting.
bool CSendOptionsWin::RowVisible(Row row) const {
  if (row == Row::Cc && layout_.cc >= 0) return true;
  if (row == Row::Priority && forcePriority_) return true;
  return RowSetting(const_cast<COptions&>(options_), row) != FALSE;
}

// Changes the setting itself, so the choice also applies to other bars that use the same options.
void CSendOptionsWin::ShowRow(Row row, bool show) {
  RowSetting(options_, row) = show ? TRUE : FALSE;
  // Without this, RowVisible would go on reporting a forced row and it could not be hidden.
  if (row == Row::Priority && !show) forcePriority_ = false;
  if (row == Row::Stationery) {
    if (!show) {
      // Hiding the row forgets the choice; showing it again starts from the default stationery, if
      // the list has it.
      chosenStationery_ = -1;
      if (stationery_.m_hWnd) stationery_.SetCurSel(-1);
    } else {
      for (std::size_t i = 0; i < stationeries_.size(); ++i)
        if (stationeries_[i].value == defaultStationery_) ChooseStationery(static_cast<int>(i));
    }
  }
  Relayout();
  // The bar's height has changed, so the frame must move the body below it.
  if (CFrameWnd* frame = GetParentFrame()) frame->RecalcLayout();
}

void CSendOptionsWin::OnToggleRow(UINT command) {
  // The new state is the opposite of what is visible, not of the option. A forced priority row
  // with its option off is therefore hidden by the first click.
  if (const std::optional<Row> row = RowOfCommand(command)) ShowRow(*row, !RowVisible(*row));
}

void CSendOptionsWin::OnUpdateToggleRow(CCmdUI* ui) {
  if (const std::optional<Row> row = RowOfCommand(ui->m_nID)) {
    ui->Enable(TRUE);
    ui->SetCheck(RowVisible(*row) ? 1 : 0);
  }
}

// Can be called before the window exists; the list is then only stored. Otherwise the combo is
// refilled and the default is chosen when the stationery row is switched on.
void CSendOptionsWin::SetStationeries(std::vector<Stationery> list, std::string defaultValue) {
  stationeries_ = std::move(list);
  defaultStationery_ = std::move(defaultValue);
  if (!stationery_.m_hWnd) return;
  stationery_.ResetContent();
  // The combo does not sort, so its positions equal the indexes in stationeries_, which
  // ChooseStationery and StationeryValue rely on.
  for (const Stationery& s : stationeries_) stationery_.AddString(Wide(s.name));
  if (options_.m_winSSheet)
    for (std::size_t i = 0; i < stationeries_.size(); ++i)
      if (stationeries_[i].value == defaultStationery_) ChooseStationery(static_cast<int>(i));
}

void CSendOptionsWin::ChooseStationery(int index) {
  // Ignores the -1 that GetCurSel gives when nothing is selected, so the previous choice stays.
  if (index < 0) return;
  chosenStationery_ = index;
  // SetCurSel sends no change notification, so this does not come back through OnStationeryChange.
  if (stationery_.m_hWnd && stationery_.GetCurSel() != index) stationery_.SetCurSel(index);
}

void CSendOptionsWin::OnStationeryChange() { ChooseStationery(stationery_.GetCurSel()); }

// Places one label with its field, or hides both when top is negative. Text fields take the width
// right of the label, but at least 40 pixels so they stay usable in a narrow window.
void CSendOptionsWin::PlaceRow(CWnd& label, CWnd& field, int top, int height) {
  const bool shown = top >= 0;
  label.ShowWindow(shown ? SW_SHOW : SW_HIDE);
  field.ShowWindow(shown ? SW_SHOW : SW_HIDE);
  if (!shown) return;
  CRect client;
  GetClientRect(&client);
  const int width = std::max(40, client.Width() - kLabelWidth - 8);
  // The label's height does not follow the row's, so beside the taller fax text it stays level
  // with the first line.
  label.MoveWindow(4, top + 3, kLabelWidth - 6, kRowHeight - 6);
  CRect r;
  field.GetWindowRect(&r);
  // Pickers and combos keep their own width; the text fields stretch.
  const bool stretch = &field != &sendDate_ && &field != &priority_ && &field != &stationery_;
  field.MoveWindow(kLabelWidth, top, stretch ? width : r.Width(), height - 2);
}

// Computes the positions again from the current options and moves every field to match. Before the
// window exists it does nothing, and layout_ keeps its old values.
void CSendOptionsWin::Relayout() {
  if (!m_hWnd) return;
  layout_ = LayoutRows(options_, false, forcePriority_);
  PlaceRow(labels_[0], Line(RecipientLine::To), layout_.to, kRowHeight);
  PlaceRow(labels_[1], Line(RecipientLine::Cc), layout_.cc, kRowHeight);
  PlaceRow(labels_[2], Line(RecipientLine::Bcc), layout_.bcc, kRowHeight);
  PlaceRow(labels_[3], subject_, layout_.subject, kRowHeight);
  PlaceRow(labels_[4], sendDate_, layout_.sendTime, kRowHeight);
  sendTime_.ShowWindow(layout_.sendTime >= 0 ? SW_SHOW : SW_HIDE);
  // PlaceRow handles one field per row, so the time picker is placed by hand. The date picker is
  // created 100 wide, which leaves a gap of 4 before the time at offset 104.
  if (layout_.sendTime >= 0) sendTime_.MoveWindow(kLabelWidth + 104, layout_.sendTime, 76, kRowHeight - 2);
  PlaceRow(labels_[5], priority_, layout_.priority, 200);
  PlaceRow(labels_[6], stationery_, layout_.stationery, 200);
  PlaceRow(labels_[7], faxText_, layout_.faxText, 2 * kRowHeight + 4);
  Invalidate();
}

// The height comes from the last Relayout, so that must have run before the frame asks. ShowRow
// keeps this order.
CSize CSendOptionsWin::CalcFixedLayout(BOOL, BOOL) {
  CRect r;
  if (CWnd* parent = GetParent()) parent->GetClientRect(&r);
  return {r.Width(), layout_.height};
}

// A negative length means no width was requested, and 400 is used instead.
CSize CSendOptionsWin::CalcDynamicLayout(int length, DWORD) { return {length < 0 ? 400 : length, layout_.height}; }

void CSendOptionsWin::OnSize(UINT type, int cx, int cy) {
  CControlBar::OnSize(type, cx, cy);
  // The text fields stretch with the bar, so a new width means placing them again.
  Relayout();
}

void CSendOptionsWin::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  // The bar is created with WS_CLIPCHILDREN, so this fill does not paint over the fields.
  dc.FillSolidRect(client, ::GetSysColor(COLOR_BTNFACE));
}

BOOL CSendOptionsWin::PreTranslateMessage(MSG* msg) {
  // Enter in an address line completes its entry there; the bar never takes it for a default
  // button.
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN)
    for (auto& line : lines_)
      if (line && msg->hwnd == line->m_hWnd) return FALSE;
  return CControlBar::PreTranslateMessage(msg);
}

BOOL CSendOptionsWin::OnCommand(WPARAM wParam, LPARAM lParam) {
  // Menu and button clicks have zero in the high word. Notifications from other controls carry
  // their code there and go on to the base class.
  const UINT id = LOWORD(wParam);
  if (HIWORD(wParam) == 0 && id == 33046 && onSend) {
    onSend();
    return TRUE;
  }
  if (HIWORD(wParam) == 0 && id == 33043) {
    FindContact();
    return TRUE;
  }
  if (HIWORD(wParam) == 0 && id == veldra::addressing::kCmdFocusLostFrame) {
    // The frame inserts the automatic signature when the To line is left.
    if (CWnd* frame = GetParentFrame()) frame->SendMessage(WM_COMMAND, wParam, lParam);
    return TRUE;
  }
  return CControlBar::OnCommand(wParam, lParam);
}

BOOL CSendOptionsWin::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  // The sender is recognised by its window handle. SELCHANGE begins with the NMHDR already read,
  // so the same pointer can be passed on as the larger structure.
  if (header && header->code == EN_SELCHANGE)
    for (auto& line : lines_)
      if (line && header->hwndFrom == line->m_hWnd) {
        line->OnSelChange(*reinterpret_cast<const SELCHANGE*>(lParam));
        *result = 0;
        return TRUE;
      }
  return CControlBar::OnNotify(wParam, lParam, result);
}

// Lets the user pick contacts for the line that has the focus, or for To when neither Cc nor Bcc
// has it.
void CSendOptionsWin::FindContact() {
  if (!findContact) return;
  RecipientLine line = RecipientLine::To;
  // The focus is read before the hook runs, since a dialog opened there takes it away.
  HWND focus = ::GetFocus();
  if (focus == Line(RecipientLine::Cc).m_hWnd) line = RecipientLine::Cc;
  if (focus == Line(RecipientLine::Bcc).m_hWnd) line = RecipientLine::Bcc;
  CAddressingCtrl& control = Line(line);
  const std::optional<std::vector<std::string>> chosen = findContact(control.GetEntries(), viewKind_);
  if (!chosen) return;
  // The result replaces the whole line. The hook was given the existing entries, so it can return
  // them along with the new ones; a cancelled search returned above and changed nothing.
  control.SetEntries(*chosen);
  control.SetFocus();
}

FindContactHook FindContactInDialog(std::shared_ptr<veldra::addressing::ContactDirectory> directory,
                                    std::function<std::optional<veldra::addressing::ContactRecord>(
                                        const veldra::addressing::ContactRow&)> recordOf,
                                    std::string tenant, veldra::addressing::FindContactHost* host) {
  // The directory, callback and tenant are captured as copies and live as long as the hook. The
  // host is a plain pointer, so it must outlive the hook.
  return [directory, recordOf, tenant, host](const std::vector<std::string>& entries,
                                             int viewKind) -> std::optional<std::vector<std::string>> {
    veldra::addressing::CDlgFindContactSend dialog(AfxGetMainWnd(), directory, recordOf, tenant);
    dialog.SetHost(host);
    dialog.m_nMode = 3;
    dialog.m_nSendFormat = viewKind;
    // The dialog starts from the line's entries and edits this list, which is returned only after
    // OK.
    dialog.m_recipients = entries;
    if (dialog.DoModal() != IDOK) return std::nullopt;
    return dialog.m_recipients;
  };
}

void CSendOptionsWin::SetSubject(const std::string& text) {
  // Text set before the window exists is dropped, so BuildBars calls this after CreateBar.
  if (subject_.m_hWnd) subject_.SetWindowText(Wide(text));
}

// Shows the priority row for this bar without changing the user's option. Level 0 selects 10000, 1
// selects 5000 and 2 selects 1000; values outside are clamped, so 7 also selects 1000.
void CSendOptionsWin::ShowPriority(int level) {
  forcePriority_ = true;
  static constexpr DWORD kLevels[3] = {10000, 5000, 1000};
  priority_.SelectPriority(kLevels[std::clamp(level, 0, 2)]);
  Relayout();
}

std::string CSendOptionsWin::Subject() const {
  CString text;
  if (subject_.m_hWnd) subject_.GetWindowText(text);
  return Narrow(text);
}

std::uint32_t CSendOptionsWin::Priority() const {
  // A hidden row reports kHiddenPriority and not whatever the combo last held.
  return RowVisible(Row::Priority) ? priority_.GetPriority() : kHiddenPriority;
}

std::optional<SmiDate> CSendOptionsWin::SendTime() const {
  if (!RowVisible(Row::SendTime)) return std::nullopt;
  SYSTEMTIME date{}, time{};
  // Both pickers must hold a valid value; if either does not, no send time is given.
  if (sendDate_.GetTime(&date) != GDT_VALID || sendTime_.GetTime(&time) != GDT_VALID) return std::nullopt;
  SYSTEMTIME when = date;
  // The day comes from one picker and the time from the other, so the time of day in the date
  // picker's value is overwritten.
  when.wHour = time.wHour, when.wMinute = time.wMinute, when.wSecond = time.wSecond;
  SmiDate local{};
  SmiDateFromSystemTime(when, local, kSmiDateLocal);
  if (toUtc) return toUtc(local);
  local.mark = kSmiDateUtc;
  return local;
}

std::string CSendOptionsWin::FaxStationery() const {
  // A hidden row gives an empty string even if a stationery was chosen. In a visible row the first
  // entry gives a single space, and no choice gives an empty string.
  if (!RowVisible(Row::Stationery)) return {};
  return StationeryValue(stationeries_, chosenStationery_).value_or("");
}

std::string CSendOptionsWin::FaxText() const {
  if (!RowVisible(Row::FaxText)) return {};
  CString text;
  faxText_.GetWindowText(text);
  std::string s = Narrow(text);
  // The limit on the control applies to what is typed there; the narrowed text can have a
  // different length and is measured again.
  if (s.size() > kMaxFaxText) s.resize(kMaxFaxText);
  return s;
}

void CSendOptionsWin::FocusSubject() {
  if (subject_.m_hWnd) subject_.SetFocus();
}

// Turns one line's entries into addresses, with one flag for each. A hidden line succeeds with
// empty lists, so text left in it is not sent to. When a name cannot be resolved the result is
// false, and both lists are empty because they were cleared first.
bool CSendOptionsWin::Resolve(RecipientLine line, std::uint32_t, std::vector<message::JobAddress>& entries,
                              std::vector<std::uint32_t>& flags) {
  entries.clear();
  flags.clear();
  if (!LineVisible(line)) return true;
  const veldra::addressing::ResolutionResult r = Line(line).ResolveNames(true, true);
  if (!r.ok) return false;
  for (std::size_t i = 0; i < r.addresses.size(); ++i) {
    entries.push_back({r.addresses[i], ""});
    // An entry whose service the user named does not go to the preferred service.
    flags.push_back(i < r.kinds.size() && r.kinds[i] == 1 ? 1u : 0u);
  }
  return true;
}

// IsWindowVisible also looks at the parent windows, so while the bar itself is hidden its lines
// count as hidden too.
bool CSendOptionsWin::LineVisible(RecipientLine line) const {
  const auto& c = lines_[static_cast<std::size_t>(LineIndex(line))];
  return c && c->m_hWnd && c->IsWindowVisible();
}

// Adds the contacts behind what the line already holds. An empty list returns at once, so it does
// not bring up an unused Cc or Bcc row.
void CSendOptionsWin::SetLine(RecipientLine line, const std::vector<directory::DbaObject>& contacts) {
  if (contacts.empty()) return;
  // The row is shown before the names go in, because Resolve skips a hidden line. For Bcc this
  // also switches on the user's option.
  if (line == RecipientLine::Cc) ShowCcLine();
  if (line == RecipientLine::Bcc) ShowRow(Row::Bcc, true);
  CAddressingCtrl& c = Line(line);
  for (const directory::DbaObject& contact : contacts) c.AppendEntry(contact.GetName());
}

// Collects from the three lines whether or not they are visible, unlike AnyRecipient and Resolve.
std::vector<std::string> CSendOptionsWin::TypedEntries() const {
  std::vector<std::string> typed;
  for (const auto& c : lines_)
    if (c && c->m_hWnd)
      for (const std::string& e : c->GetEntries()) typed.push_back(e);
  return typed;
}

// Looks only at visible lines, which matches what Resolve would deliver.
bool CSendOptionsWin::AnyRecipient() {
  for (RecipientLine line : {RecipientLine::To, RecipientLine::Cc, RecipientLine::Bcc})
    if (LineVisible(line) && !Line(line).GetEntries().empty()) return true;
  return false;
}

// ---- Splitter

BEGIN_MESSAGE_MAP(Splitter, CStatic)
  ON_WM_LBUTTONDOWN()
  ON_WM_MOUSEMOVE()
  ON_WM_LBUTTONUP()
  ON_WM_SETCURSOR()
END_MESSAGE_MAP()

BOOL Splitter::Create(const RECT& rect, CWnd* parent, UINT id, CWnd* topLeft, CWnd* bottomRight) {
  // The direction follows from the shape: a bar wider than it is high moves up and down, any other
  // sideways.
  horizontal_ = rect.right - rect.left > rect.bottom - rect.top;
  // Without SS_NOTIFY a static control lets the mouse through to its parent, and the bar could not
  // be dragged. The neighbours' handles are kept as window properties, where MoveBy finds them.
  if (!CStatic::Create(u"", WS_CHILD | WS_VISIBLE | SS_NOTIFY, rect, parent, id)) return FALSE;
  ::SetPropW(m_hWnd, kTopLeft, topLeft ? topLeft->m_hWnd : nullptr);
  ::SetPropW(m_hWnd, kBottomRight, bottomRight ? bottomRight->m_hWnd : nullptr);
  return TRUE;
}

// Moves the bar and shifts the touching edge of each neighbour by the same amount. With the upper
// window at 0 to 100, the bar at 100 to 104 and the lower at 104 to 300, a delta of 20 gives 0 to
// 120, 120 to 124 and 124 to 300. A missing neighbour is skipped.
void Splitter::MoveBy(int delta) {
  if (delta == 0) return;
  CWnd* parent = GetParent();
  auto rectOf = [parent](HWND h) {
    CRect r;
    ::GetWindowRect(h, &r);
    // GetWindowRect answers in screen coordinates, while MoveWindow expects those of the parent.
    if (parent) parent->ScreenToClient(&r);
    return r;
  };
  auto move = [](HWND h, const CRect& r) { ::MoveWindow(h, r.left, r.top, r.Width(), r.Height(), TRUE); };
  CRect self = rectOf(m_hWnd);
  if (horizontal_) self.OffsetRect(0, delta);
  else self.OffsetRect(delta, 0);
  move(m_hWnd, self);
  if (HWND a = static_cast<HWND>(::GetPropW(m_hWnd, kTopLeft))) {
    CRect r = rectOf(a);
    (horizontal_ ? r.bottom : r.right) += delta;
    move(a, r);
  }
  if (HWND b = static_cast<HWND>(::GetPropW(m_hWnd, kBottomRight))) {
    CRect r = rectOf(b);
    (horizontal_ ? r.top : r.left) += delta;
    move(b, r);
  }
}

void Splitter::OnLButtonDown(UINT, CPoint point) {
  if (tracking_) return;
  tracking_ = true;
  // With the mouse captured, the release reaches the bar even when the pointer has left it.
  SetCapture();
  start_ = point;
}

// The windows do not follow the pointer during a drag; the move happens once, on release.
void Splitter::OnMouseMove(UINT, CPoint) {}

void Splitter::OnLButtonUp(UINT, CPoint point) {
  // A release without a press on the bar has no start point and is ignored.
  if (!tracking_) return;
  tracking_ = false;
  ReleaseCapture();
  // The bar stands still while it is dragged, so both points use the same client coordinates. A
  // press at y 2 and a release at y 22 move a horizontal bar by 20.
  MoveBy(horizontal_ ? point.y - start_.y : point.x - start_.x);
}

BOOL Splitter::OnSetCursor(CWnd*, UINT, UINT) {
  ::SetCursor(::LoadCursor(nullptr, horizontal_ ? IDC_SIZENS : IDC_SIZEWE));
  // Stops the default handling, which would set the cursor back.
  return TRUE;
}

}  // namespace message_ui
