/*
 * Runs a one-line rich edit box of recipients separated by semicolons and completes the entry
 * being typed from recent recipients, the directory and a background search. A typed character
 * goes through OnChar to InputChanged, which writes the proposed rest behind the caret and records
 * its extent in pendingStart_ and pendingEnd_. Validate later turns that range into a finished,
 * coloured entry and clears it. line_ is an ANSI copy of the text, and entry positions are offsets
 * into it, so it has to be refreshed after an edit. The drop-down lists are separate windows whose
 * choices come back through OnNotify and a posted message.
 */
#include "client_addressing_ui/addressing_ctrl.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "../res/addressing_res.h"
#include "ansi_text.h"
#include "client_addressing/entry_syntax.h"
#include "tpxclient/address.h"
#include "tpxclient/wire.h"
#include "win32/sysmetrics.h"

namespace veldra::addressing {

namespace {

bool AddressingStartsNoCase(std::string_view text, std::string_view prefix) {
  // The length is tested first, so a text shorter than the prefix is simply no match.
  return text.size() >= prefix.size() && EqualNoCaseAnsi(text.substr(0, prefix.size()), prefix);
}

// The mask names protection but the effects do not set it, so applying this format also lifts
// protection from the range. cbSize tells the control which version of the structure it is given.
CHARFORMAT2W AddressingFormat(COLORREF colour, bool underline) {
  CHARFORMAT2W cf{};
  cf.cbSize = sizeof cf;
  cf.dwMask = CFM_COLOR | CFM_UNDERLINE | CFM_PROTECTED;
  cf.crTextColor = colour;
  cf.dwEffects = underline ? CFE_UNDERLINE : 0;
  return cf;
}

// A list window grows with its rows up to this number; a longer list keeps this height.
constexpr int kAddressingMaxRows = 14;

// The base class is named in the call so that a function of the same name in the virtual list is
// bypassed.
int SelectedListRow(CDropDownView& list) { return list.GetReportCtrl().CReportCtrl::GetNextItem(-1, RVIS_SELECTED); }

// The row becomes the only selected one and is scrolled into view.
void SelectListRow(CDropDownView& list, int row) {
  CVirtualReportCtrl& report = list.GetReportCtrl();
  // An empty list has to leave here, because clamping to an upper bound of -1 below the lower
  // bound 0 is undefined.
  if (report.GetItemCount() == 0) return;
  // Callers may pass one row too many or too few. In a list of 5 rows, moving down from row 4 asks
  // for 5 and stays on 4, so the selection stops at the ends instead of wrapping.
  row = std::clamp(row, 0, report.GetItemCount() - 1);
  report.SelectItem(row, RVSI_SELECT | RVSI_EXCLUSIVE);
  report.CReportCtrl::SetCurSel(row, TRUE);
  report.EnsureVisible(row);
}

}  // namespace

// ---- Object lists

namespace {

// The second column of a group's row: the group kind's text without its colons ("Group: " shows
// as "Group ").
std::string GroupRowText(UINT id) {
  CString text;
  // A missing string leaves the second column empty, and the row is still shown.
  if (!text.LoadString(id)) return {};
  std::string out = WideToAnsi(text);
  out.erase(std::remove(out.begin(), out.end(), ':'), out.end());
  return out;
}

// The object list a drop offers (read from a copy, which is freed); empty without one.
std::vector<CFileObject> AddressingObjectListOf(COleDataObject* data) {
  const auto format = static_cast<CLIPFORMAT>(object_list::Format());
  // No data object or no such format gives an empty list, and AcceptsObjectList then decides about
  // it as about the others.
  if (!data || !data->IsDataAvailable(format)) return {};
  HGLOBAL h = data->GetGlobalData(format);
  object_list::ObjectList list;
  if (h) object_list::Read(h, list);  // checks the count against the block
  if (h) GlobalFree(h);
  // A member of a local object is not moved on return by itself, so without the explicit move the
  // entries would be copied.
  return std::move(list.entries);
}

// AcceptsObjectList judges by the kinds alone, so drag-over, drop and paste reduce their entries
// through this one function.
std::vector<int> AddressingKindsOf(const std::vector<CFileObject>& entries) {
  std::vector<int> kinds;
  for (const auto& e : entries) kinds.push_back(static_cast<int>(e.kind));
  return kinds;
}

}  // namespace

// Runs again and again while the mouse moves over the control and reads the list anew each time.
// The address texts are not fetched until the drop.
DROPEFFECT CAddressingDropTarget::OnDragOver(CWnd*, COleDataObject* data, DWORD, CPoint) {
  return AcceptsObjectList(AddressingKindsOf(AddressingObjectListOf(data)), false) ? DROPEFFECT_COPY : DROPEFFECT_NONE;
}

BOOL CAddressingDropTarget::OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT, CPoint) {
  // A window of another class, or none, refuses the drop instead of being treated as this control.
  auto* ctrl = dynamic_cast<CAddressingCtrl*>(wnd);
  return ctrl && ctrl->DropObjectList(AddressingObjectListOf(data));
}

// ---- CAddressingCtrl

BEGIN_MESSAGE_MAP(CAddressingCtrl, CRichEditCtrl)
  ON_WM_CHAR()
  ON_WM_KEYDOWN()
  ON_WM_SETFOCUS()
  ON_WM_KILLFOCUS()
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONUP()
  ON_WM_RBUTTONDOWN()
  ON_WM_SYSCOMMAND()
  ON_WM_DESTROY()
  ON_MESSAGE(kListChoice, OnListChoice)
END_MESSAGE_MAP()

CAddressingCtrl::CAddressingCtrl(AddressingServices services)
    : services_(std::move(services)),
      notifyTarget_(std::make_shared<std::atomic<HWND>>(nullptr)),
      recentCache_(std::make_shared<RecentCache>()) {
  // Without a search service search_ stays null, and each use of it tests for that. The callback
  // holds a share of the handle holder and not the control itself, so it can still run while the
  // control is being taken down.
  if (services_.search) {
    // The search thread only posts; a window gone meanwhile gets nothing.
    search_ = std::make_unique<BackgroundNameSearch>(services_.search, [target = notifyTarget_](std::uint64_t g) {
      // The handle is read once, so the test and the post use the same value even if the window's
      // thread stores null in between.
      HWND h = target->load();
      if (h && IsWindow(h)) PostMessageW(h, WM_COMMAND, kCmdSearchDone, static_cast<LPARAM>(g));
    });
  }
}

CAddressingCtrl::~CAddressingCtrl() {
  // The target is cleared before the threads are stopped, so a search that finishes meanwhile
  // posts nothing. The resolver thread has to be joined here at the latest, since destroying a
  // joinable std::thread ends the process.
  notifyTarget_->store(nullptr);
  StopRecentResolution();
  if (search_) search_->Stop();
  DestroyProposalList();
}

BOOL CAddressingCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  // Loads the rich edit library and registers its window class; creating the control fails without
  // it.
  AfxInitRichEdit2();
  if (!CRichEditCtrl::Create(style | WS_CHILD | ES_AUTOHSCROLL, rect, parent, id)) return FALSE;
  // From here on the search thread has a window to post to; until now its notices were dropped.
  notifyTarget_->store(m_hWnd);
  SetNormalFormat();
  SetEventMask(GetEventMask() | ENM_SELCHANGE);  // the parent hands the notice to OnSelChange
  dropTarget_.Register(this);  // fails harmlessly where OLE is not running
  // The recent recipients and the phone, SMS and compose settings are copied at this moment, so
  // they have to be set before Create to be prepared ahead. A later change of mode gives another
  // cache key, and ResolveRecent then resolves on demand. The joinable test matters because
  // assigning to a running std::thread ends the process.
  if (services_.directory && !m_recentRecipients.empty() && !recentResolver_.joinable()) {
    // The recent recipients are resolved now, off this thread, so that keys find them ready; a
    // key that comes first resolves the one it needs itself.
    recentResolver_ = std::thread([cache = recentCache_, directory = services_.directory,
                                   texts = m_recentRecipients, mode = RecentMode()] {
      for (const auto& text : texts) {
        // Tested between two texts, so StopRecentResolution waits for one running resolution at
        // most.
        if (cache->stop.load()) return;
        {
          // The lock covers the look into the cache but not the directory work that follows;
          // otherwise a key press that needs the cache would wait for a whole resolution.
          std::lock_guard lock(cache->mutex);
          if (cache->resolved.count({mode, text})) continue;
        }
        RecentResolution resolution = ResolveRecentText(*directory, text, mode);
        std::lock_guard lock(cache->mutex);
        // If the window's thread has resolved the same text meanwhile, emplace keeps the entry
        // already there.
        cache->resolved.emplace(std::make_pair(mode, text), std::move(resolution));
      }
    });
  }
  return TRUE;
}

// Tells the search service that the user is being served for as long as a key, command or list
// choice is handled. The local End object makes the closing call on every way out, exceptions
// included. Keys that PreTranslateMessage consumes are handled before dispatch and do not pass
// through here.
LRESULT CAddressingCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  const bool typing = message == WM_KEYDOWN || message == WM_CHAR || message == WM_COMMAND || message == kListChoice;
  SearchDirectory* search = typing ? services_.search.get() : nullptr;
  if (search) search->BeginForeground();
  struct End {
    SearchDirectory* search;
    ~End() {
      if (search) search->EndForeground();
    }
  } end{search};
  return CRichEditCtrl::WindowProc(message, wParam, lParam);
}

void CAddressingCtrl::OnSelChange(const SELCHANGE& change) {
  // Only a caret put by a left click counts, not the control's own moves while it formats or
  // looks at its text (the guard) nor those of keys.
  if (selChangeGuard_ || !mouseDown_) return;
  // Underlined and Validate move the selection themselves, and each move raises this notice again.
  // With the guard set those nested calls return at once.
  selChangeGuard_ = true;
  RefreshLine();
  // A click into a finished entry leaves the pending one as it is; a click elsewhere finishes it.
  if (!Underlined(static_cast<int>(change.chrg.cpMin))) Validate();
  DestroyProposalList();
  selChangeGuard_ = false;
}

// Windows uses the low four bits of a system command itself, so they are masked off before the
// comparison. The main window is also compared with this one, so that the message is not sent back
// to its sender without end.
void CAddressingCtrl::OnSysCommand(UINT id, LPARAM lParam) {
  // In a window of its own (the dial window's number box) Alt still opens the main window's menu.
  if (m_bForwardAlt && (id & 0xFFF0) == SC_KEYMENU)
    if (CWnd* main = AfxGetMainWnd(); main && main->m_hWnd != m_hWnd) main->SendMessage(WM_SYSCOMMAND, id, lParam);
  CRichEditCtrl::OnSysCommand(id, lParam);
}

// The flag is set just for the base handler, which places the caret and thereby raises the
// selection notice. OnSelChange can so tell a click from caret moves made by keys or by the
// control's own formatting.
void CAddressingCtrl::OnLButtonDown(UINT flags, CPoint point) {
  mouseDown_ = true;
  CRichEditCtrl::OnLButtonDown(flags, point);
  mouseDown_ = false;
}

void CAddressingCtrl::WaitForSearch() {
  if (search_) search_->Wait();
}

// Gives the end of the selection, whichever side it was drawn from: a selection from 3 to 7 counts
// as a caret at 7.
int CAddressingCtrl::Caret() {
  long a = 0, b = 0;
  GetSel(a, b);
  return static_cast<int>(b);
}

std::string CAddressingCtrl::RefreshLine() {
  CString text;
  GetWindowText(text);
  std::u16string_view all(text.GetString(), static_cast<std::size_t>(text.GetLength()));
  // The line ends at the first character with a code of 13 or less, so a tab stops it as well as a
  // carriage return or line feed, and at 4096 characters at the latest.
  std::size_t cut = 0;
  while (cut < all.size() && cut < 4096 && all[cut] > 13) ++cut;
  // Offsets into line_ are used directly as positions in the control, which requires that each
  // character converts to exactly one byte.
  line_ = WideToAnsi(all.substr(0, cut));
  return line_;
}

std::string CAddressingCtrl::GetFirstLine() { return RefreshLine(); }

// Sets the plain look both for the selection or insertion point and as the default, so that text
// typed next to a finished entry does not take over its underline. ECO_SAVESEL keeps the selection
// when the focus goes elsewhere.
void CAddressingCtrl::SetNormalFormat() {
  CHARFORMAT2W cf = AddressingFormat(kColourText, false);
  SetSelectionCharFormat(cf);
  SetDefaultCharFormat(cf);
  SetOptions(ECOOP_OR, ECO_SAVESEL);
}

void CAddressingCtrl::ClearAll() {
  DestroyProposalList();
  SetSel(0, -1);
  Replace(0, GetTextLength(), "");
  // -1 in these four means that no entry is pending. Offsets left over from removed text would
  // make the next Validate format whatever stands there then.
  pendingStart_ = pendingEnd_ = serviceStart_ = serviceEnd_ = -1;
}

// Equal positions insert, and an empty text deletes. The plain format is put on the old range
// first, so the new text does not inherit an underline. Afterwards line_ is current and the caret
// stands behind the new text, but the pending offsets are not adjusted; that is left to the
// caller.
void CAddressingCtrl::Replace(int from, int to, std::string_view text) {
  SetSel(from, to);
  CHARFORMAT2W cf = AddressingFormat(kColourText, false);
  SetSelectionCharFormat(cf);
  const std::u16string wide = AnsiToWide(text);
  ReplaceSel(wide.c_str());
  RefreshLine();
}

void CAddressingCtrl::FormatRange(int from, int to, COLORREF colour, bool underline) {
  // Formatting an empty selection would change the look of the next typed character instead.
  // ColorEntry relies on this test for parts that have no length.
  if (to <= from) return;
  SetSel(from, to);
  CHARFORMAT2W cf = AddressingFormat(colour, underline);
  SetSelectionCharFormat(cf);
}

// The control reports a format just for the current selection, so the character is selected, read,
// and the old selection restored. The underline in the window is itself the mark of a finished
// entry; no separate list of them is kept. line_ must be current for the range test.
bool CAddressingCtrl::Underlined(int position) {
  if (position < 0 || position >= static_cast<int>(line_.size())) return false;
  long a = 0, b = 0;
  GetSel(a, b);
  SetSel(position, position + 1);
  CHARFORMAT2W cf{};
  cf.cbSize = sizeof cf;
  GetSelectionCharFormat(cf);
  SetSel(a, b);
  return (cf.dwMask & CFM_UNDERLINE) && (cf.dwEffects & CFE_UNDERLINE);
}

// Formats an entry part by part: name, opening bracket, service, closing characters. For "Sales
// [SMTP];" at 0 the service runs from 7 to 11, so the name part is 0 to 6, the bracket 6 to 7 and
// the closing part 11 to 13. Entries that are resolved or not found are underlined throughout.
void CAddressingCtrl::ColorEntry(int start, int caret, int serviceStart, int serviceEnd, int end,
                                 bool resolved, bool notFound) {
  HideSelection(TRUE, FALSE);
  const COLORREF text = notFound ? kColourNotFound : kColourText;
  const COLORREF completion = notFound ? kColourNotFound : kColourCompletion;
  const bool underline = resolved || notFound;
  const int nameEnd = serviceStart >= 0 ? serviceStart - 1 : end;
  int nameStop = nameEnd;
  // The name without the blank before the bracket and without the semicolon.
  if (serviceStart < 0 && nameStop > start && line_[static_cast<std::size_t>(nameStop - 1)] == ';') --nameStop;
  // While the user types, the part behind the caret is the proposal and gets the completion
  // colour. In "Sales;" with the caret at 2, "Sa" has the text colour and "les" the completion
  // colour. A caret of -1, as Validate passes it, gives the whole name one colour.
  const bool typing = !resolved && (caret < 0 || (serviceStart >= 0 ? caret < serviceStart : caret < end));
  if (typing && caret >= start) {
    FormatRange(start, std::min(caret, nameStop), text, underline);
    FormatRange(std::min(caret, nameStop), nameStop, completion, underline);
  } else {
    FormatRange(start, nameStop, text, underline);
  }
  if (serviceStart >= 0) {
    FormatRange(nameStop, serviceStart, kColourText, underline);  // " ["
    // Without a service end the service part runs to the end of the entry.
    const int svcEnd = serviceEnd >= 0 ? serviceEnd : end;
    ServiceContext context{m_bPhoneMode != 0, contact_.user && contact_.user->Value("SOURCE")
                                                  ? *contact_.user->Value("SOURCE") : std::string()};
    const std::string service = line_.substr(static_cast<std::size_t>(serviceStart),
                                             static_cast<std::size_t>(std::max(0, svcEnd - serviceStart)));
    // An unknown service turns just the service part to the not-found colour; the name keeps its
    // own.
    const COLORREF colour = IsKnownService(service, 0, false, context) ? kColourService : kColourNotFound;
    if (caret >= serviceStart && caret < svcEnd) {
      FormatRange(serviceStart, caret, colour, underline);
      FormatRange(caret, svcEnd, completion, underline);
    } else {
      FormatRange(serviceStart, svcEnd, colour, underline);
    }
    FormatRange(svcEnd, end, kColourText, underline);  // "];"
  } else {
    FormatRange(nameStop, end, kColourText, underline);  // ";"
  }
  HideSelection(FALSE, FALSE);
}

// Puts a proposed entry in place of the old text and makes it the pending one. The 2 skips the
// blank and the bracket: "Sales" at 10 with service "SMTP" gives a service from 17 to 21. When
// services are not shown both offsets are -1, and the service lives on in service_ alone.
void CAddressingCtrl::WriteEntry(std::string_view name, int start, int replaceEnd, std::string_view service,
                                 int caret, bool colour) {
  std::string text;
  if (!service.empty() && m_bShowService) {
    text = FormatEntry(name, service);
    serviceStart_ = start + static_cast<int>(name.size()) + 2;
    serviceEnd_ = serviceStart_ + static_cast<int>(service.size());
  } else {
    text = FormatEntry(name, "");
    serviceStart_ = serviceEnd_ = -1;
  }
  pendingStart_ = start;
  pendingEnd_ = start + static_cast<int>(text.size());
  Replace(start, replaceEnd, text);
  if (colour) {
    ColorEntry(start, caret, serviceStart_, serviceEnd_, pendingEnd_, false, false);
    // This blank lies outside the pending range, so InputChanged and the Delete key each count it
    // in separately when they remove a proposal.
    EnsureBlankAfter(pendingEnd_);
  }
}

void CAddressingCtrl::EnsureBlankAfter(int position) {
  // Reaching the end of the line counts as a missing blank, which also keeps the index within
  // line_.
  if (position >= static_cast<int>(line_.size()) || line_[static_cast<std::size_t>(position)] != ' ')
    Replace(position, position, " ");
}

bool CAddressingCtrl::Validate() {
  // Returns false and changes nothing when no entry is pending, which callers use to place the
  // caret themselves. Otherwise kind_ decides the result: 1 is written anew from contact_ and
  // underlined, 0 is underlined in the not-found colour, and 2 keeps its text without an
  // underline.
  if (pendingEnd_ < 0 || pendingEnd_ == pendingStart_ || pendingStart_ < 0) return false;
  RefreshLine();
  int start = pendingStart_;
  // The line may have become shorter since the range was recorded, so the end is limited to what
  // is there.
  int end = std::min(pendingEnd_, static_cast<int>(line_.size()));
  if (kind_ == 1 && !contact_.name.empty()) {
    // A contact found through a mail address arrives without a service; it gets SMTP here, at
    // confirmation.
    if (service_.empty() && contact_.user && contact_.user->Value("SMTP")) service_ = "SMTP";
    const std::string text = FormatEntry(contact_.name, m_bShowService ? service_ : "");
    Replace(start, end, text);
    end = start + static_cast<int>(text.size());
    serviceStart_ = (m_bShowService && !service_.empty()) ? start + static_cast<int>(contact_.name.size()) + 2 : -1;
    serviceEnd_ = serviceStart_ >= 0 ? serviceStart_ + static_cast<int>(service_.size()) : -1;
  } else if (auto d = GetAddressData(line_, start)) {
    serviceStart_ = d->serviceStart;
    serviceEnd_ = d->serviceEnd;
    end = d->bounds.end;
  }
  ColorEntry(start, -1, serviceStart_, serviceEnd_, end, kind_ == 1, kind_ == 0);
  // Blanks before the entry: one after the previous semicolon, none before the first entry.
  std::string tidied = line_;
  // The tidying is done on a copy and yields the start the entry should have. If a start of 5
  // comes back as 3, the two characters from 3 to 5 are deleted in the control.
  const int newStart = TidyBlanksBefore(tidied, start);
  if (newStart != start) Replace(newStart, start, "");
  pendingStart_ = pendingEnd_ = serviceStart_ = serviceEnd_ = -1;
  RefreshLine();
  // Validate leaves the caret at the end of the line in plain format. Callers that need it
  // elsewhere have to set it afterwards.
  const int length = static_cast<int>(line_.size());
  SetSel(length, length);
  SetNormalFormat();
  return true;
}

// Imitates typing: the text goes in with its semicolon and is then completed and finished as a
// typed one would be, but with the synchronous search, so the entry is settled on return.
void CAddressingCtrl::AppendEntry(std::string_view text) {
  RefreshLine();
  const int length = static_cast<int>(line_.size());
  std::string add(text);
  add += "; ";
  Replace(length, length, add);
  // InputChanged examines the character before the caret, which must be the semicolon. With a line
  // of 10 characters and "Sales" added, 7 characters are written, the semicolon is at 15 and the
  // caret at 16.
  const int caret = length + static_cast<int>(add.size()) - 1;  // after the semicolon
  SetSel(caret, caret);
  InputChanged(false, true);
  // Validate moves the caret to the end itself, so this is needed just when nothing was pending.
  if (!Validate()) {
    const int end = static_cast<int>(line_.size());
    SetSel(end, end);
  }
}

void CAddressingCtrl::SetEntries(const std::vector<std::string>& entries) {
  ClearAll();
  for (const auto& e : entries) AppendEntry(e);
}

std::vector<std::string> CAddressingCtrl::GetEntries() { return addressing::GetEntries(RefreshLine()); }

// Enters a directory user that is already known, without any search. It sets contact_, service_,
// kind_ and the pending range as InputChanged would, and leaves the writing of the finished entry
// to Validate.
void CAddressingCtrl::AddRecipient(const DirectoryUser& user, bool asSmtp) {
  RefreshLine();
  service_.clear();
  contact_ = EntryContact{};
  contact_.user = user;
  const std::string* name = user.Value("NAME");
  std::string text;
  if (name) {
    contact_.name = *name;
    contact_.resolved = true;
    if (asSmtp) {
      service_ = "SMTP";
    } else if (auto s = PreferredService(user, m_bPhoneMode != 0, m_bPreferSms != 0)) {
      service_ = *s;
    }
    // A named user for whom no service can be chosen is still entered, but marked as not found.
    kind_ = service_.empty() ? 0 : 1;
    text = FormatEntry(*name, m_bShowService ? service_ : "");
  } else {
    // A user id: entered in upper case and taken as resolved.
    std::string id = user.id;
    // The character goes through unsigned char because toupper is undefined for negative values,
    // which accented ANSI letters would give.
    std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // contact_.name stays empty here, and Validate rewrites an entry just when there is a name, so
    // the upper-case id remains as written.
    kind_ = 1;
    text = FormatEntry(id, "");
  }
  int start = static_cast<int>(line_.size());
  // An entry has to be set apart from the text before it; an empty line needs no blank.
  if (start > 0 && line_.back() != ' ') {
    Replace(start, start, " ");
    ++start;
  }
  Replace(start, start, text);
  pendingStart_ = start;
  pendingEnd_ = start + static_cast<int>(text.size());
  Validate();
  EnsureBlankAfter(static_cast<int>(line_.size()));
  const int end = static_cast<int>(line_.size());
  SetSel(end, end);
}

void CAddressingCtrl::AddRecipients(const std::vector<DirectoryUser>& users) {
  for (const auto& u : users) AddRecipient(u, false);
}

// Prefers the number stored for the first entry's user and falls back to what can be dialled from
// the text of the line. The result is empty without a directory.
std::string CAddressingCtrl::GetPhoneNumber() {
  RefreshLine();
  if (!services_.directory) return {};
  auto entries = ParseEntries(line_);
  if (!entries.empty()) {
    if (auto user = services_.directory->FindByName(entries.front().name, false)) {
      // An entry without a service is looked up under PHONE, otherwise under the base key of its
      // service.
      const std::string key = entries.front().service.empty() ? "PHONE" : std::string(ServiceKeyBase(entries.front().service));
      if (const std::string* v = user->Value(key); v && !v->empty()) return *v;
    }
  }
  const std::string digits = DialableCharacters(line_);
  return digits.empty() ? digits : services_.directory->NormalizeNumber(digits);
}

ResolutionResult CAddressingCtrl::ResolveNames(bool showMessages, bool askOnAmbiguity) {
  ResolutionOptions options;
  options.showMessages = showMessages;
  options.askOnAmbiguity = askOnAmbiguity;
  options.phoneMode = m_bPhoneMode != 0;
  options.preferSms = m_bPreferSms != 0;
  options.compose = m_compose;
  // Without a directory the result is a default one, and no option has any effect.
  if (!services_.directory) return {};
  return addressing::ResolveNames(RefreshLine(), *services_.directory, options);
}

// ---- Completion

std::optional<CAddressingCtrl::SendName> CAddressingCtrl::CorrelSearch(std::string_view fragment,
                                                                      std::string_view key) {
  if (!services_.search || fragment.empty()) return std::nullopt;
  std::string swapped(fragment);
  // The fragment is looked up as typed and with the case of its first letter swapped, first among
  // the shared and then among the private people. "me" thus leads to "me" and "Me" in both, four
  // lookups at most, and the first acceptable hit ends them.
  swapped[0] = SwapCaseAnsi(fragment[0]);
  for (bool isPrivate : {false, true}) {
    for (const std::string& variant : {std::string(fragment), swapped}) {
      // Only the first two values of each variant are candidates: the lookup stops there.
      auto hits = key == "NAME" ? services_.search->PeopleByPrefix(isPrivate, variant, services_.tenant, 2)
                                : services_.search->UsersByKeyPrefix(isPrivate, key, variant, services_.tenant, 2);
      for (std::size_t i = 0; i < hits.size() && i < 2; ++i) {
        const auto& h = hits[i];
        // Up to two characters the case has to agree with the display name; from three on it is
        // ignored.
        const bool match = fragment.size() > 2 ? AddressingStartsNoCase(h.displayName, fragment)
                                               : h.displayName.compare(0, fragment.size(), fragment) == 0;
        SendName s{true, false, h.displayName, h.objectId, isPrivate, false};
        if (match && !ExcludeCandidate(s)) return s;
      }
    }
  }
  return std::nullopt;
}

std::optional<CAddressingCtrl::SendName> CAddressingCtrl::CorrelSearchService(std::string_view key,
                                                                             std::string_view fragment) {
  std::optional<SendName> found;
  if (key == "SMTP") {
    // Mail addresses are stored as written: lower case first, then upper case.
    std::string lower(fragment), upper(fragment);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    found = CorrelSearch(lower, key);
    if (!found) found = CorrelSearch(upper, key);
  } else {
    found = CorrelSearch(fragment, key);
  }
  if (!found) return found;
  // InputChanged takes this as a hit by service: it then looks up no preferred service and counts
  // the entry as resolved.
  found->foundByName = false;
  SetEntryContact(*found);
  return found;
}

std::optional<CAddressingCtrl::SendName> CAddressingCtrl::SearchContactAndSet(std::string_view fragment, bool async,
                                                                             bool dropDown) {
  std::optional<SendName> found = SearchContactName(fragment, async, dropDown);
  // Without a hit contact_ keeps what it held before, so callers have to go by the return value.
  if (found) SetEntryContact(*found);
  return found;
}

// The service is filled in before the directory is asked, so it can be set although the result is
// false. user is changed on success alone.
bool CAddressingCtrl::GetFirstRecipient(DirectoryUser& user, std::string* service) {
  RefreshLine();
  const std::vector<EntryData> entries = ParseEntries(line_);
  if (entries.empty()) return false;
  if (service) *service = entries.front().service;
  if (!services_.directory) return false;
  std::optional<DirectoryUser> found = services_.directory->FindByName(entries.front().name, false);
  if (!found) return false;
  user = std::move(*found);
  return true;
}

int CAddressingCtrl::RecentMode() const {
  // Packs the settings that influence a resolution into one cache key: bit 0 for phone, bit 1 for
  // SMS, the compose kind from bit 2 up. Phone on, SMS off and a compose kind of 1 give 5.
  // ResolveRecentText unpacks the same layout, so both have to change together.
  return (m_bPhoneMode ? 1 : 0) | (m_bPreferSms ? 2 : 0) | (static_cast<int>(m_compose) << 2);
}

// Called from the resolver thread as well as the window's thread, so it works from its arguments
// and touches no member of the control.
CAddressingCtrl::RecentResolution CAddressingCtrl::ResolveRecentText(ResolutionDirectory& directory,
                                                                     const std::string& text, int mode) {
  RecentResolution resolution;
  ResolutionOptions silent;
  silent.phoneMode = (mode & 1) != 0;
  silent.preferSms = (mode & 2) != 0;
  silent.compose = static_cast<ComposeKind>(mode >> 2);
  const ResolutionResult r = addressing::ResolveNames(text, directory, silent);
  // A text is usable just when it resolves, yields an address and that address can be split. A
  // failure is cached too, so the same text is not resolved again at each key.
  if (r.ok && !r.addresses.empty() &&
      Adress_ParseStrings(r.addresses.front(), &resolution.system, nullptr, &resolution.user)) {
    resolution.usable = true;
    resolution.lastName = r.lastName;
    if (auto directoryUser = directory.FindByName(r.lastName, false)) resolution.directoryId = directoryUser->id;
  }
  return resolution;
}

CAddressingCtrl::RecentResolution CAddressingCtrl::ResolveRecent(const std::string& text) {
  const auto key = std::make_pair(RecentMode(), text);
  {
    std::lock_guard lock(recentCache_->mutex);
    if (auto it = recentCache_->resolved.find(key); it != recentCache_->resolved.end()) return it->second;
  }
  // Done without the lock, since the directory may take its time and the resolver thread must be
  // able to store its results meanwhile.
  RecentResolution resolution = ResolveRecentText(*services_.directory, text, key.first);
  std::lock_guard lock(recentCache_->mutex);
  // If the resolver thread was quicker, emplace leaves its entry in place and that one is
  // returned.
  return recentCache_->resolved.emplace(key, std::move(resolution)).first->second;
}

void CAddressingCtrl::WaitForRecentRecipients() {
  if (recentResolver_.joinable()) recentResolver_.join();
}

void CAddressingCtrl::StopRecentResolution() {
  // The flag has to be set before the join; otherwise the join would wait until the whole list is
  // resolved.
  recentCache_->stop.store(true);
  if (recentResolver_.joinable()) recentResolver_.join();
}

// Compares the first characters of the fragment with each recent recipient, ignoring case, and
// takes the first usable one in list order. Only texts that match are resolved, so the cost stays
// with likely candidates.
std::optional<CAddressingCtrl::SendName> CAddressingCtrl::SearchRecentRecipients(std::string_view fragment,
                                                                                std::size_t compared) {
  if (!services_.directory || fragment.size() < compared) return std::nullopt;
  const std::string_view head = fragment.substr(0, compared);
  for (const std::string& text : m_recentRecipients) {
    if (text.size() < compared || !EqualNoCaseAnsi(std::string_view(text).substr(0, compared), head)) continue;
    const RecentResolution r = ResolveRecent(text);
    if (!r.usable) continue;
    SendName found{true, false, r.lastName, r.user.substr(0, 64), false, false};
    // A recipient known to the directory is judged by the one service it was resolved to; one
    // without a directory id goes through the general test of ExcludeCandidate.
    if (r.directoryId) {
      if (!IsServiceAllowed(r.system)) continue;
      found.objectId = *r.directoryId;
    } else if (ExcludeCandidate(found)) {
      continue;
    }
    // InputChanged falls back to this service when the contact itself offers none.
    // SearchContactName clears it at the start of each search.
    recentService_ = r.system;
    return found;
  }
  return std::nullopt;
}

void CAddressingCtrl::RequestDropDown() {
  // Counts the requests still in the queue, so that the list is built once for a burst of keys.
  // After three quick keys the first two messages leave counts of 2 and 1 and do nothing; the
  // third reaches 0 and opens the list.
  ++pendingDropDowns_;
  PostMessage(WM_COMMAND, kCmdDropDownNow, 0);
}

// Finds the best completion for the fragment. Recent recipients come first, then either a direct
// lookup or the proposals of the last background search. It may start a new search as a side
// effect, whose results arrive later through OnWantDropDown.
std::optional<CAddressingCtrl::SendName> CAddressingCtrl::SearchContactName(std::string_view fragment,
                                                                           bool async, bool dropDown) {
  recentService_.clear();
  // A single character is too little for a background search or a list; it is answered from the
  // recent recipients or by a direct lookup.
  if (fragment.size() < 2) {
    if (auto recent = SearchRecentRecipients(fragment, fragment.size())) return recent;
    return CorrelSearch(fragment);
  }
  if (StartsBackgroundSearch(fragment, lastSearched_)) {
    lastSearched_ = std::string(fragment);
    if (async && search_) {
      // The proposals still belong to the previous search at this point, so the answer comes from
      // a direct lookup until the new results are posted.
      search_->Start(std::string(fragment), services_.tenant);
      if (auto recent = SearchRecentRecipients(fragment, fragment.size())) return recent;
      return CorrelSearch(fragment);
    }
    // The 0 stands for no results: OnWantDropDown then keeps the proposals as they are and just
    // considers showing the list.
    PostMessage(WM_COMMAND, kCmdSearchDone, 0);
  }
  if (auto recent = SearchRecentRecipients(fragment, fragment.size())) {
    if (dropDown) RequestDropDown();
    return recent;
  }
  std::optional<SendName> found;
  for (const auto& p : proposals_) {
    if (!AddressingStartsNoCase(p.displayName, fragment) || ExcludeCandidate(p)) continue;
    // A proposal that agrees in case, or is as long as the fragment, ends the search; otherwise
    // the first one that matches without regard to case is kept. For "pos" among "Postman" and
    // "postal" the second wins.
    const bool exact = p.displayName.size() == fragment.size() ||
                       p.displayName.compare(0, fragment.size(), fragment) == 0;
    if (exact) {
      found = p;
      break;
    }
    if (!found) found = p;
  }
  if (dropDown) RequestDropDown();
  return found;
}

// An empty list of allowed services means no restriction.
bool CAddressingCtrl::IsServiceAllowed(std::string_view service) const {
  return m_allowedServices.empty() ||
         std::find(m_allowedServices.begin(), m_allowedServices.end(), service) != m_allowedServices.end();
}

// While services are restricted, a person stays a candidate with a value for at least one allowed
// service. Groups pass in any case, and an id the directory does not know is excluded.
bool CAddressingCtrl::ExcludeCandidate(const SendName& candidate) {
  if (candidate.isGroup || m_allowedServices.empty() || !services_.directory) return false;
  auto user = services_.directory->FindUserId(candidate.objectId);
  if (!user) return true;
  for (const auto& s : m_allowedServices)
    if (const std::string* v = user->Value(s); v && !v->empty()) return false;
  return true;
}

void CAddressingCtrl::SetEntryContact(const SendName& p) {
  contact_ = EntryContact{};
  contact_.isGroup = p.isGroup;
  // Set even if the directory no longer finds the user. The contact then has a name but no user
  // record, and ContactService returns nothing for it.
  contact_.resolved = true;
  if (p.isGroup) {
    contact_.name = p.displayName;
    return;
  }
  if (services_.directory) contact_.user = services_.directory->FindUserId(p.objectId);
  if (contact_.user) {
    // The NAME of the directory record outranks the display name the search delivered.
    const std::string* name = contact_.user->Value("NAME");
    contact_.name = name ? *name : p.displayName;
  } else {
    contact_.name = p.displayName;
  }
}

std::optional<std::string> CAddressingCtrl::ContactService(bool phone) {
  if (!contact_.user) return std::nullopt;
  return PreferredService(*contact_.user, phone, m_bPreferSms != 0);
}

// Works out the completion anew after an edit: it removes the old proposal, finds the entry at the
// caret, searches, writes the new proposal and puts the caret back. With closing set, the caret
// stands behind a semicolon and the character before it is examined. The result is a pending range
// for Validate.
void CAddressingCtrl::InputChanged(bool async, bool closing) {
  service_.clear();
  // Neither resolved nor not found, until a search decides otherwise.
  kind_ = 2;
  DestroyProposalList();
  // Hidden because the steps below move the selection about to read and format text; both ways out
  // show it again.
  HideSelection(TRUE, FALSE);
  int caret = Caret();
  RefreshLine();
  if (pendingEnd_ >= 0 && pendingStart_ >= 0) {
    // The proposed rest of the earlier completion goes (with the blank written after it).
    // The typed character moved the completion's end with it.
    int to = std::clamp(pendingEnd_ + typedDelta_, 0, static_cast<int>(line_.size()));
    // With "Sales; " proposed for "S", the pending end is 6 and the caret 1. Typing "a" shifts the
    // end to 7, the blank makes it 8, and deleting from 2 to 8 leaves "Sa".
    if (to < static_cast<int>(line_.size()) && line_[static_cast<std::size_t>(to)] == ' ') ++to;
    if (to > caret) Replace(caret, to, "");
  }
  pendingStart_ = pendingEnd_ = serviceStart_ = serviceEnd_ = -1;
  const int examined = closing ? caret - 1 : caret;
  auto entry = GetAddressData(line_, examined);
  if (!entry || entry->name.empty()) {
    // A semicolon typed where no entry precedes it is removed again.
    if (closing && examined >= 0 && examined < static_cast<int>(line_.size()) &&
        line_[static_cast<std::size_t>(examined)] == ';') {
      Replace(examined, caret, "");
    }
    SetNormalFormat();
    HideSelection(FALSE, FALSE);
    return;
  }
  const int start = entry->bounds.start;
  const bool synchronous = !async;
  // Tells whether the entry's semicolon is the character just typed. In the closing call the
  // examined position is the semicolon itself; in ordinary typing it is the caret, one behind.
  const auto semicolonHere = [&](int semicolon) {
    return semicolon >= 0 && (synchronous ? semicolon == examined : semicolon == examined - 1);
  };

  // The caret is inside the brackets, so the name stays untouched and just the service is
  // completed. In "Sales [SM" the typed part is "SM".
  if (entry->serviceStart >= 0 && examined >= entry->serviceStart) {
    // The user types the service.
    const std::string typed = line_.substr(static_cast<std::size_t>(entry->serviceStart),
                                           static_cast<std::size_t>(examined - entry->serviceStart));
    auto found = SearchContactName(entry->name, async, false);
    std::optional<std::string> proposal;
    // The contact counts here just if its display name is exactly the entry's name. Otherwise the
    // proposal rests on the kind of address and not on the values of some similar person.
    if (found && found->displayName == entry->name) {
      SetEntryContact(*found);
      std::optional<std::string> preferred;
      if (found->isGroup) preferred = std::string(GroupServiceName(found->isList, found->isPrivate));
      else preferred = ContactService(m_bPhoneMode != 0);
      if (preferred) kind_ = 1;
      // With nothing typed yet the preferred service is proposed as it is; otherwise the choice is
      // among services for which the contact has a value.
      proposal = typed.empty() ? preferred
                               : ProposeServiceForContact(typed, preferred.value_or(""), [&](std::string_view k) {
                                   const std::string* v = contact_.user ? contact_.user->Value(k) : nullptr;
                                   return v && !v->empty();
                                 });
    } else {
      proposal = ProposeServiceForUnknown(typed, ClassifyAddress(found ? found->displayName : "", m_compose),
                                          m_bPhoneMode != 0, m_bPreferSms != 0);
    }
    if (proposal && m_bShowService) {
      const std::string text = *proposal + "];";
      Replace(entry->serviceStart, entry->bounds.end, text);
      pendingStart_ = start;
      pendingEnd_ = entry->serviceStart + static_cast<int>(text.size());
      serviceStart_ = entry->serviceStart;
      // The text written is the service followed by "];", so the service ends two characters
      // before the pending range does.
      serviceEnd_ = pendingEnd_ - 2;
      service_ = *proposal;
      const bool resolvedNow = semicolonHere(entry->semicolon);
      ColorEntry(start, examined, serviceStart_, serviceEnd_, pendingEnd_, resolvedNow, kind_ == 0);
    }
  } else {
    // Other kinds of address get no completion: the text stays as typed, nothing is pending, and
    // Validate will return false.
    const AddressClass cls = ClassifyAddress(entry->name, m_compose);
    if (cls == AddressClass::Email || cls == AddressClass::Name || cls == AddressClass::Number ||
        cls == AddressClass::TextNumber) {
      // Kept in members because the drop-down messages are handled later and need the fragment and
      // its position then.
      fragment_ = entry->prefix;
      fragmentPosition_ = start;
      std::optional<SendName> found;
      bool exactById = false;
      // A name closed with a semicolon is tried as a user id first, in upper case, so that an id
      // wins over people whose names begin the same way.
      if (synchronous && cls == AddressClass::Name && services_.directory) {
        std::string id = entry->name;
        std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        if (auto user = services_.directory->FindUserId(id)) {
          contact_ = EntryContact{};
          contact_.user = user;
          const std::string* name = user->Value("NAME");
          contact_.name = name ? *name : id;
          contact_.resolved = true;
          found = SendName{true, false, contact_.name, id, false, false};
          exactById = true;
        }
      }
      if (!found) found = SearchContactAndSet(fragment_, async, true);
      // Nobody of that name: a mail address or a name is looked for among the users' mail
      // addresses, a number among their fax, SMS and G4 fax numbers (whose service it takes).
      bool exactByNumber = false;
      std::optional<std::string> numberService;
      if (!found && (cls == AddressClass::Email || cls == AddressClass::Name)) {
        found = CorrelSearchService("SMTP", fragment_);
      } else if (!found) {
        // The order decides: a number stored under several of these keys takes the first one that
        // matches.
        for (const char* key : {"FAXG3", "SMS", "FAXG4"})
          if ((found = CorrelSearchService(key, fragment_))) {
            numberService = key;
            exactByNumber = true;
            break;
          }
      }
      const bool byService = found && (numberService || !found->foundByName);
      if (found) {
        // The service comes from the first source that applies: the key the number was found
        // under, the group's own service, the contact's preferred one, the one of the recent
        // recipient. A hit by mail address gets none here; Validate supplies SMTP.
        std::optional<std::string> s;
        if (numberService) s = numberService;
        else if (found->isGroup) s = std::string(GroupServiceName(found->isList, found->isPrivate));
        else if (!byService) s = ContactService(m_bPhoneMode != 0);
        if (!s && !byService && !recentService_.empty()) s = recentService_;
        // A service that is not allowed is dropped, and the entry goes on without one.
        if (s && IsServiceAllowed(*s)) service_ = *s;
        // Found: resolved with a service (an e-mail value gives SMTP on confirmation), else raw.
        kind_ = (byService || !service_.empty() || found->isGroup || (contact_.user && contact_.user->Value("SMTP")))
                    ? 1
                    : 2;
        const bool exact = exactById || exactByNumber || found->displayName == fragment_;
        // With an exact hit, a known service and the semicolon just typed, the entry is written
        // under the contact's directory name. In the other cases the display name is merely
        // proposed and the caret stays within it.
        if (exact && !service_.empty() && semicolonHere(entry->semicolon)) {
          WriteEntry(contact_.name, start, entry->bounds.end, service_, examined, true);
        } else {
          const int caretInName = std::min(examined, start + static_cast<int>(found->displayName.size()));
          WriteEntry(found->displayName, start, entry->bounds.end, service_, caretInName, true);
          caret = caretInName;
          // Without a pending start Validate finds nothing to finish, so a hit that has no service
          // is neither rewritten nor underlined.
          if (kind_ == 2) pendingStart_ = -1;
        }
      } else if (cls == AddressClass::Number || cls == AddressClass::TextNumber) {
        // A number nobody has: it goes out by fax (or SMS) as typed.
        const std::string s = m_bPreferSms ? "SMS" : "FAXG3";
        // If that service is not allowed, the number stays as typed and nothing is pending.
        if (IsServiceAllowed(s)) {
          // Kind 2 also keeps Validate from rewriting the number out of contact_, which may still
          // describe an earlier entry.
          kind_ = 2;
          WriteEntry(entry->name, start, entry->bounds.end, s, examined, true);
        }
      }
    }
  }
  // Restore the caret (it stays in the typed text).
  const int length = static_cast<int>(line_.size());
  const int keep = closing ? std::min(caret, length) : std::min(std::max(caret, 0), length);
  SetSel(keep, keep);
  SetNormalFormat();
  HideSelection(FALSE, FALSE);
}

// ---- Lists

void CAddressingCtrl::OnWantDropDown(std::uint64_t generation) {
  if (generation != 0) {
    auto results = search_ ? search_->Take(generation) : nullptr;
    if (!results) return;  // a superseded or unfinished search: its results are not ours to read
    proposals_.clear();
    // The map holds positions in proposals_, so it must not outlive the list it was made for.
    indexMap_.clear();
    for (const auto& h : results->hits) proposals_.push_back({true, false, h.displayName, h.objectId, h.isPrivate, false});
    // Groups are not part of the search results. Those that share the first two letters with the
    // searched text are added here, and DropDownList narrows them down to the full fragment.
    const std::string head = LowerAnsi(results->fragment.substr(0, 2));
    for (const auto& g : m_groups)
      if (LowerAnsi(g.displayName.substr(0, 2)) == head) proposals_.push_back(g);
  }
  // The results may come late. They are shown just if the text still begins with what was
  // searched, no newer request is waiting and the control has the focus.
  if (AddressingStartsNoCase(fragment_, lastSearched_) && pendingDropDowns_ == 0 && hasFocus_)
    DropDownList(fragment_, fragmentPosition_);
}

void CAddressingCtrl::OnWantDropDownNow() {
  if (pendingDropDowns_ > 0) --pendingDropDowns_;
  if (pendingDropDowns_ == 0 && hasFocus_) DropDownList(fragment_, fragmentPosition_);
}

// A list view deletes itself with its window, so the control keeps the window handle and looks the
// object up again each time. A closed list gives null instead of a dangling pointer.
CDropDownView* CAddressingCtrl::DropDownOf(HWND list) {
  return list && ::IsWindow(list) ? dynamic_cast<CDropDownView*>(CWnd::FromHandlePermanent(list)) : nullptr;
}

bool CAddressingCtrl::ProposalListShown() const { return ProposalList() && ProposalList()->IsWindowVisible(); }
bool CAddressingCtrl::AddressListShown() const { return AddressList() && AddressList()->IsWindowVisible(); }

// Closes the address list as well as the proposal list, so the two do not stay open side by side
// after an edit.
void CAddressingCtrl::DestroyProposalList() {
  for (HWND* list : {&list1_, &list2_}) {
    if (CDropDownView* view = DropDownOf(*list)) view->DestroyWindow();
    *list = nullptr;
  }
}

void CAddressingCtrl::PlaceList(UINT id, std::vector<CString> rows, const std::vector<int>& widths, int characterPosition,
                                int width) {
  // The rows go into the member before the list is reset, because the list holds no text and asks
  // for it through OnNotify as soon as it paints.
  HWND& handle = id == kProposalListId ? list1_ : list2_;
  (id == kProposalListId ? rows1_ : rows2_) = std::move(rows);
  const int count = static_cast<int>((id == kProposalListId ? rows1_ : rows2_).size());
  CDropDownView* list = DropDownOf(handle);
  if (!list) {
    list = new CDropDownView;  // deletes itself with its window
    const DWORD ex = WS_EX_TOPMOST | (id == kProposalListId ? WS_EX_TOOLWINDOW : 0);
    if (!list->CreateDropDown(CRect(0, 0, 320, 200), this, id, ex)) {
      // A list that got no window will not delete itself, so it is deleted by hand.
      delete list;
      handle = nullptr;
      return;
    }
    handle = list->m_hWnd;
    CVirtualReportCtrl& report = list->GetReportCtrl();
    report.ModifyStyle(0, RVS_NOHEADER | RVS_SINGLESELECT);
    report.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  }
  CVirtualReportCtrl& report = list->GetReportCtrl();
  // An existing list is reused and may have had two columns before, so a column without a width
  // now is switched off.
  for (int column = 0; column < 2; ++column) {
    if (column < static_cast<int>(widths.size())) {
      report.DefineColumn(column, u"", widths[static_cast<std::size_t>(column)]);
      if (!report.IsColumnActive(column)) report.ActivateColumn(column);
      report.SetColumnWidth(column, widths[static_cast<std::size_t>(column)]);
    } else if (report.IsColumnActive(column)) {
      report.DeactivateColumn(column);
    }
  }
  report.ResetItems(count);
  // The row height is taken from the first row.
  CRect first;
  const int rowHeight = count > 0 && report.GetItemRect(0, &first) ? first.Height() : 16;
  CRect window;
  GetWindowRect(&window);
  const CPoint at = PosFromChar(static_cast<UINT>(std::max(characterPosition, 0)));
  // Between one and 14 rows are given room. With rows 16 high, 20 rows make 14 * 16 + 3 = 227 and
  // an empty list 19.
  const int height = std::clamp(count, 1, kAddressingMaxRows) * rowHeight + 3;
  const int screenRight = GetSystemMetrics(SM_CXSCREEN);
  // The list opens below the control, under the character it belongs to, and is moved left if it
  // would pass the right edge. On a screen 1920 wide, 332 pixels at 1800 start at 1588 instead.
  int left = window.left + at.x;
  if (left + width > screenRight) left = screenRight - width;
  // Shown without activation so that the focus stays here. Otherwise OnKillFocus would finish the
  // pending entry and destroy the list at once.
  list->SetWindowPos(&CWnd::wndTopMost, left, window.bottom, width, height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  if (count > 0) SelectListRow(*list, 0);
}

void CAddressingCtrl::DropDownList(std::string_view fragment, int fragmentPosition) {
  if (fragment.size() < 2) {
    DestroyProposalList();
    return;
  }
  std::vector<std::string> names;
  names.reserve(proposals_.size());
  for (const auto& p : proposals_) names.push_back(p.displayName);
  // Row n of the list is proposals_[indexMap_[n]]; ChooseRow depends on that relation.
  indexMap_ = FilterProposals(names, fragment, [&](std::size_t i) { return ExcludeCandidate(proposals_[i]); });
  if (indexMap_.empty()) {
    DestroyProposalList();
    return;
  }
  std::vector<CString> rows;
  for (std::size_t i : indexMap_) {
    const SendName& p = proposals_[i];
    std::string row = p.displayName;
    if (m_bTwoColumn) {
      // The tab divides the two columns, and OnNotify splits the row there again.
      row += '\t';
      if (p.isGroup) {
        row += GroupRowText(p.isList ? IDS_GROUP_LIST : p.isPrivate ? IDS_GROUP_PRIVATE : IDS_GROUP_SHARED);
      } else if (services_.directory) {
        if (auto user = services_.directory->FindUserId(p.objectId)) {
          if (auto s = PreferredService(*user, m_bPhoneMode != 0, m_bPreferSms != 0))
            if (const std::string* v = user->Value(*s)) row += *s + ": " + *v;
        }
      }
    }
    rows.emplace_back(AnsiToWide(row).c_str());
  }
  const std::vector<int> widths = m_bTwoColumn ? std::vector<int>{160, 170} : std::vector<int>{200};
  const int width = (m_bTwoColumn ? 330 : 200) + 2 + (rows.size() > 13 ? GetSystemMetrics(SM_CYVTHUMB) : 0);
  PlaceList(kProposalListId, std::move(rows), widths, fragmentPosition, width);
}

void CAddressingCtrl::ShowAddressList(bool restrictToBracket) {
  addresses_.clear();
  RefreshLine();
  long a = 0, b = 0;
  GetSel(a, b);
  auto entry = GetAddressData(line_, static_cast<int>(a));
  // addresses_ has been cleared by now, so after this return ChooseRow finds no row to take. After
  // a mouse click the list is limited to carets at or behind the start of the service.
  if (!entry || (restrictToBracket && (entry->serviceStart < 0 || a < entry->serviceStart))) return;
  std::optional<DirectoryUser> user;
  if (!entry->name.empty() && services_.directory) user = services_.directory->FindByName(entry->name, false);
  static const char* const kPhoneRows[] = {"PHONE", "GSM", "PRIVTEL", "SMS", "VOICE"};
  static const char* const kContactRows[] = {"FAXG3", "FAXG4", "SMTP", "EFT", "SMS", "VOICE", "EXCH", "LN", "MAILBOX"};
  if (user) {
    const bool phone = m_bPhoneMode != 0;
    const auto& keys = phone ? std::vector<const char*>(std::begin(kPhoneRows), std::end(kPhoneRows))
                             : std::vector<const char*>(std::begin(kContactRows), std::end(kContactRows));
    // The table sets the order of the rows, and fields with the same base key stay together.
    for (const char* key : keys) {
      for (const auto& [k, v] : user->values) {
        if (ServiceKeyBase(k) != key || v.empty()) continue;
        std::string shown = v;
        if (services_.directory->IsNumberField(key)) shown = services_.directory->NormalizeNumber(v);
        // Keeps what the field name has beyond its base: for the key PHONE a field PHONE2 is shown
        // as "PHONE2 (...)". The full field name is stored with the row and becomes the service
        // when it is chosen.
        const std::string suffix = k.size() > std::string_view(key).size() ? k.substr(std::string_view(key).size()) : "";
        addresses_.push_back({std::string(key) + suffix + " (" + shown + ")", k});
      }
    }
    contact_ = EntryContact{};
    contact_.user = user;
    contact_.name = user->Value("NAME") ? *user->Value("NAME") : entry->name;
    contact_.resolved = true;
  } else {
    const AddressClass cls = ClassifyAddress(entry->name, m_compose);
    if (cls == AddressClass::Number || cls == AddressClass::TextNumber) {
      addresses_.push_back({"FAXG3", "FAXG3"});
      if (cls == AddressClass::TextNumber) {
        addresses_.push_back({"SMS", "SMS"});
        addresses_.push_back({"VOICE", "VOICE"});
      }
    }
    // An unresolved contact makes ChooseRow use kind 2, and the name the user typed is kept.
    contact_ = EntryContact{};
  }
  if (addresses_.empty()) {
    DestroyProposalList();
    return;
  }
  std::vector<CString> rows;
  for (const auto& r : addresses_) rows.emplace_back(AnsiToWide(r.text).c_str());
  const int width = 70 * std::max(m_nDisplayScale, 1);
  PlaceList(kAddressListId, std::move(rows), {width}, entry->serviceStart >= 0 ? entry->serviceStart : entry->bounds.start,
            width + 2);
}

void CAddressingCtrl::ChooseRow(UINT listId, int row) {
  if (listId == kProposalListId) {
    // The choice arrives by posted message, so the rows may have changed meanwhile; a row outside
    // the list is ignored.
    if (row < 0 || row >= static_cast<int>(indexMap_.size())) return;
    const SendName p = proposals_.at(indexMap_[static_cast<std::size_t>(row)]);
    DestroyProposalList();
    SetEntryContact(p);
    service_.clear();
    if (p.isGroup) {
      service_ = std::string(GroupServiceName(p.isList, p.isPrivate));
      kind_ = 1;
    } else {
      auto s = ContactService(m_bPhoneMode != 0);
      kind_ = s ? 1 : 0;
      if (s && p.foundByName) service_ = *s;
    }
    ReplaceSelWithContact(service_, p.displayName);
  } else if (listId == kAddressListId) {
    if (row < 0 || row >= static_cast<int>(addresses_.size())) return;
    const MenuStringId chosen = addresses_.at(static_cast<std::size_t>(row));
    DestroyProposalList();
    kind_ = contact_.resolved ? 1 : 2;
    service_ = chosen.service;
    // The empty display name makes the callee use the contact's name or, without a resolved
    // contact, the typed one.
    ReplaceSelWithContact(service_, "");
  }
}

bool CAddressingCtrl::DropObjectList(const std::vector<CFileObject>& entries) {
  // Tested again although drag-over has already answered, because pasting comes here directly and
  // the flag differs from the one used there.
  if (!AcceptsObjectList(AddressingKindsOf(entries), true)) return false;
  std::vector<std::string> names;
  for (const auto& e : entries) {
    std::string text;
    e.GetAddressText(text);
    names.push_back(std::move(text));
  }
  const JoinedAddresses joined = JoinDroppedAddresses(names);
  // One message covers all that did not fit; those that did are entered nevertheless.
  if (!joined.allFit && services_.directory) services_.directory->ShowMessage(9016, {});
  // The texts that fit, each completed as a typed entry.
  for (std::size_t i : joined.taken) AppendEntry(names[i]);
  return true;
}

LRESULT CAddressingCtrl::OnListChoice(WPARAM listId, LPARAM row) {
  ChooseRow(static_cast<UINT>(listId), static_cast<int>(row));
  // The click went to the list: the focus comes back without focus notifications.
  if (GetFocus() != this) {
    // OnSetFocus sees the flag and leaves out its notice to the parent. It is taken back right
    // away so that later focus changes are reported again.
    refocus_ = true;
    SetFocus();
    refocus_ = false;
  }
  return 0;
}

void CAddressingCtrl::ReplaceSelWithContact(std::string_view service, std::string_view displayName) {
  RefreshLine();
  long a = 0, b = 0;
  GetSel(a, b);
  auto entry = GetAddressData(line_, static_cast<int>(a));
  // Without a readable entry at the caret the bare bounds still tell which text is to be replaced.
  EntryBounds bounds = entry ? entry->bounds : GetEntryBounds(line_, static_cast<int>(a));
  serviceStart_ = serviceEnd_ = -1;
  std::string name;
  if (contact_.resolved) {
    name = displayName.empty() ? contact_.name : std::string(displayName);
    // Validate writes the entry anew from this name, so it has to be the display name that was
    // chosen.
    contact_.name = name;
  } else {
    name = displayName.empty() && entry ? entry->name : std::string(displayName);
  }
  std::string text = FormatEntry(name, m_bShowService ? service : "");
  if (m_bShowService && !service.empty()) {
    serviceStart_ = bounds.start + static_cast<int>(name.size()) + 2;
    serviceEnd_ = serviceStart_ + static_cast<int>(service.size());
  }
  pendingStart_ = bounds.start;
  Replace(bounds.start, bounds.end, text);
  pendingEnd_ = bounds.start + static_cast<int>(text.size());
  // Kept aside because Validate sets the pending offsets back to -1.
  const int after = pendingEnd_;
  // The name stays as written: validation must not put NAME back over a chosen display name.
  const std::string keep = contact_.name;
  Validate();
  contact_.name = keep;
  // Validate may have removed blanks before the entry, so the old end can lie beyond the line.
  EnsureBlankAfter(std::min(after, static_cast<int>(line_.size())));
  const int end = static_cast<int>(line_.size());
  SetSel(end, end);
}

void CAddressingCtrl::MoveListSelection(int step) {
  for (CDropDownView* list : {ProposalList(), AddressList()})
    if (list) SelectListRow(*list, SelectedListRow(*list) + step);
}

BOOL CAddressingCtrl::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  auto* n = reinterpret_cast<NMHDR*>(lParam);
  const UINT id = static_cast<UINT>(n->idFrom);
  if (id != kProposalListId && id != kAddressListId) return CRichEditCtrl::OnNotify(wParam, lParam, pResult);
  if (n->code == RVN_ITEMCALLBACK) {
    // Column 0 the text before a tab, column 1 the text after it.
    RVITEM& item = reinterpret_cast<NMRVITEMCALLBACK*>(n)->item;
    const std::vector<CString>& rows = id == kProposalListId ? rows1_ : rows2_;
    CString text;
    // A row number outside the stored rows yields an empty text.
    if (item.iItem >= 0 && item.iItem < static_cast<int>(rows.size())) {
      const CString& row = rows[static_cast<std::size_t>(item.iItem)];
      const int tab = row.Find(u'\t');
      // From "Sales", a tab and "SMTP", column 0 gets "Sales" and column 1 "SMTP". A row without a
      // tab fills column 0 alone.
      text = tab < 0 ? (item.iSubItem == 0 ? row : CString()) : item.iSubItem == 0 ? row.Left(tab) : row.Mid(tab + 1);
    }
    if ((item.nMask & RVIM_TEXT) && item.lpszText && item.iTextMax > 0) {
      // One place is kept for the closing zero: a buffer of 10 takes 9 characters.
      const int k = std::min(text.GetLength(), item.iTextMax - 1);
      std::copy_n(static_cast<LPCWSTR>(text), k, item.lpszText);
      item.lpszText[k] = 0;
    }
    *pResult = 0;
    return TRUE;
  }
  if (n->code == CDropDownView::kNotifyChosen) {
    // Chosen after the list's own handler has returned: choosing closes the list.
    PostMessage(kListChoice, id, reinterpret_cast<const NMDROPDOWN*>(n)->iItem);
    *pResult = 0;
    return TRUE;
  }
  return CRichEditCtrl::OnNotify(wParam, lParam, pResult);
}

// ---- Keyboard and editing

bool CAddressingCtrl::DeleteUnderlinedEntry(int direction) {
  // Deletes a finished entry as a whole. The direction tells on which side of the caret to look,
  // -1 for Backspace and 1 for Delete. A false result lets the key have its usual effect.
  RefreshLine();
  long a = 0, b = 0;
  GetSel(a, b);
  std::optional<std::pair<int, int>> range;
  if (a == b) {
    range = UnderlinedEntryRange(line_, static_cast<int>(a), direction, [&](int p) { return Underlined(p); });
  } else if (Underlined(static_cast<int>(a))) {
    // Looking back from one behind the selection's start meets its first character, the one just
    // tested.
    range = UnderlinedEntryRange(line_, static_cast<int>(a) + 1, -1, [&](int p) { return Underlined(p); });
  }
  if (!range) return false;
  Replace(range->first, range->second, "");
  SetSel(range->first, range->first);
  pendingStart_ = pendingEnd_ = serviceStart_ = serviceEnd_ = -1;
  return true;
}

void CAddressingCtrl::CopyWithMarker() {
  Copy();
  if (::OpenClipboard(m_hWnd)) {
    // Adds a mark next to the text just copied; emptying the clipboard first would remove that
    // text. The mark carries no data, and PasteChecked merely asks whether it is present.
    SetClipboardData(RegisterClipboardFormatW(u"AddressText"), nullptr);
    CloseClipboard();
  }
}

void CAddressingCtrl::PasteChecked(bool plainOnly) {
  // Contacts copied from a list arrive as entries, as when dropped; other objects are refused.
  const UINT objectList = RegisterClipboardFormatW(u"ObjectList");
  // A list of objects takes precedence over any text on the clipboard, and nothing is pasted as
  // text even if the list is refused.
  if (IsClipboardFormatAvailable(objectList)) {
    object_list::ObjectList list;
    if (::OpenClipboard(m_hWnd)) {
      if (HANDLE block = GetClipboardData(objectList)) object_list::Read(block, list);  // the clipboard keeps it
      CloseClipboard();
    }
    const std::vector<CFileObject>& entries = list.entries;
    if (!DropObjectList(entries)) MessageBeep(0);
    return;
  }
  std::u16string text;
  if (::OpenClipboard(m_hWnd)) {
    if (HGLOBAL g = GetClipboardData(CF_UNICODETEXT)) {
      const auto* p = static_cast<const char16_t*>(GlobalLock(g));
      // The search for the closing zero is limited to the size of the block, which need not
      // contain one.
      const std::size_t cap = GlobalSize(g) / sizeof(char16_t);
      std::size_t n = 0;
      while (n < cap && p[n]) ++n;
      text.assign(p, n);
      GlobalUnlock(g);
    }
    // The clipboard has to be closed before the paste message below, since the control opens it
    // itself.
    CloseClipboard();
  }
  RefreshLine();
  if (PasteRefused(static_cast<int>(line_.size()), WideToAnsi(std::u16string_view(text)))) {
    MessageBeep(0);
    return;
  }
  // Text marked by CopyWithMarker is pasted with its formatting, so the underline survives and its
  // entries still count as finished. Other text, and any paste from the menu, arrives plain.
  const bool ours = !plainOnly && IsClipboardFormatAvailable(RegisterClipboardFormatW(u"AddressText"));
  SendMessage(EM_PASTESPECIAL, ours ? RegisterClipboardFormatW(u"Rich Text Format") : CF_UNICODETEXT, 0);
  RefreshLine();
}

// Handles the editing keys before they are dispatched. TRUE consumes a key, so OnKeyDown and
// OnChar do not see it; FALSE lets it go its usual way.
BOOL CAddressingCtrl::PreTranslateMessage(MSG* msg) {
  if (msg->hwnd != m_hWnd || msg->message != WM_KEYDOWN) return CRichEditCtrl::PreTranslateMessage(msg);
  const bool ctrl = GetKeyState(VK_CONTROL) < 0;
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  // The cases below work with offsets into line_, so it has to be current first.
  RefreshLine();
  switch (msg->wParam) {
    case VK_BACK: return DeleteUnderlinedEntry(-1);
    // Enter takes the selected row of an open list, or else informs the owner. It is consumed in
    // any case, so no line break gets into the text.
    case VK_RETURN:
      if (ProposalListShown()) ChooseRow(kProposalListId, SelectedListRow(*ProposalList()));
      else if (AddressListShown()) ChooseRow(kAddressListId, SelectedListRow(*AddressList()));
      else if (m_pOwner) m_pOwner->SendMessage(WM_COMMAND, kCmdEnter, reinterpret_cast<LPARAM>(m_hWnd));
      return TRUE;
    case VK_ESCAPE: {
      DestroyProposalList();
      CWnd* parent = GetParent();
      if (!parent) return FALSE;
      WCHAR cls[16] = {};
      ::GetClassNameW(parent->m_hWnd, cls, 16);
      // "#32770" is the window class of dialogs. In a dialog Escape is passed on and can close it;
      // elsewhere it ends here.
      return std::u16string_view(cls) != u"#32770";
    }
    case VK_HOME: DestroyProposalList(); return FALSE;
    case VK_UP:
    case VK_DOWN:
      if (!ProposalListShown() && !AddressListShown()) return FALSE;
      MoveListSelection(msg->wParam == VK_UP ? -1 : 1);
      return TRUE;
    case VK_DELETE: {
      if (DeleteUnderlinedEntry(1)) {
        DestroyProposalList();
        return TRUE;
      }
      // No finished entry was hit, so Delete removes the proposed rest behind the caret and keeps
      // what was typed.
      if (pendingEnd_ >= 0 && pendingStart_ >= 0) {
        long a = 0, b = 0;
        GetSel(a, b);
        int to = std::min(pendingEnd_, static_cast<int>(line_.size()));
        // Takes the trailing blank along if it is all that follows. For "Sales; " the end goes
        // from 6 to 7, and a caret at 2 leaves "Sa".
        if (to + 1 == static_cast<int>(line_.size())) ++to;
        Replace(static_cast<int>(b), to, "");
        pendingStart_ = pendingEnd_ = serviceStart_ = serviceEnd_ = -1;
        DestroyProposalList();
        return TRUE;
      }
      return FALSE;
    }
    case VK_LEFT: {
      long a = 0, b = 0;
      GetSel(a, b);
      if (b == 0) return FALSE;
      Validate();
      DestroyProposalList();
      RefreshLine();
      // Read again because Validate may have moved the caret to the end of the line.
      GetSel(a, b);
      const int probe = a == b ? static_cast<int>(a) - 1 : static_cast<int>(a);
      // A finished entry is crossed as one unit: the caret jumps to its start, and with Shift the
      // selection reaches from there to the old end.
      if (probe >= 0 && Underlined(probe)) {
        const int start = GetEntryBounds(line_, probe).start;
        SetSel(start, shift ? static_cast<long>(b) : start);
        return TRUE;
      }
      if (a == b) return FALSE;
      SetSel(std::max(0L, a - 1), b);
      return TRUE;
    }
    case VK_RIGHT: {
      Validate();
      DestroyProposalList();
      RefreshLine();
      long a = 0, b = 0;
      GetSel(a, b);
      // The counterpart of the Left key: a finished entry is jumped over to its end, while plain
      // text gets the usual step.
      if (!Underlined(static_cast<int>(b))) return FALSE;
      const int end = GetEntryBounds(line_, static_cast<int>(b)).end;
      SetSel(shift ? a : end, end);
      return TRUE;
    }
    case 'C':
      if (!ctrl) break;
      CopyWithMarker();
      return TRUE;
    case 'V':
      if (!ctrl) break;
      PasteChecked(false);
      return TRUE;
    default: break;
  }
  return CRichEditCtrl::PreTranslateMessage(msg);
}

void CAddressingCtrl::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  if (key == VK_END) {
    DestroyProposalList();
    // The control moves the caret first; finishing the entry afterwards leaves it at the end as
    // well.
    Default();
    Validate();
    return;
  }
  CRichEditCtrl::OnKeyDown(key, repeat, flags);
}

void CAddressingCtrl::OnChar(UINT ch, UINT, UINT) {
  if (ch == 1 || ch == 3) {  // Ctrl+A, Ctrl+C
    Default();
    return;
  }
  if (ch == '\t') {
    long a = 0, b = 0;
    GetSel(a, b);
    // The selection is dropped so that the default handling has no selected text to replace.
    if (a != b) SetSel(0, 0);
    Default();
    return;
  }
  RefreshLine();
  long a = 0, b = 0;
  GetSel(a, b);
  if (a != b) {
    // A selection that begins in a finished entry removes that whole entry, and typing goes on at
    // the end of the line. In plain text just the selected characters go.
    if (Underlined(static_cast<int>(a))) {
      DeleteUnderlinedEntry(-1);
      const int end = static_cast<int>(line_.size());
      SetSel(end, end);
    } else {
      Replace(static_cast<int>(a), static_cast<int>(b), "");
      SetSel(a, a);
    }
    SetNormalFormat();
  } else if (Underlined(static_cast<int>(a)) || Underlined(static_cast<int>(a) + 1)) {
    Validate();
    const int end = static_cast<int>(line_.size());
    SetSel(end, end);
  }
  if (ch == ';') DestroyProposalList();
  // Tested before the character is inserted, so it is dropped with a beep. A selection has already
  // been deleted by then.
  if (static_cast<int>(line_.size()) > kMaxTypedLine) {
    MessageBeep(0);
    return;
  }
  SetNormalFormat();
  const int before = static_cast<int>(line_.size());
  Default();
  RefreshLine();
  // Measured and not assumed to be 1, because a character may insert nothing or remove text.
  // InputChanged shifts the end of the old proposal by this amount.
  typedDelta_ = static_cast<int>(line_.size()) - before;
  // Sets the shift back to 0 on every way out, since AppendEntry also calls InputChanged and must
  // not find an old value.
  struct ResetDelta {
    int& d;
    ~ResetDelta() { d = 0; }
  } resetDelta{typedDelta_};
  if (ch != ';') {
    InputChanged(true, false);
    return;
  }
  // A semicolon closes the entry, so the search runs synchronously and the result is finished at
  // once.
  InputChanged(false, true);
  if (!Validate()) {
    RefreshLine();
    // Nothing was finished, so the text stays as typed; a blank is put behind the caret if there
    // is none, and the caret moves past it.
    const int caret = Caret();
    if (caret > 0 && (caret >= static_cast<int>(line_.size()) || line_[static_cast<std::size_t>(caret)] != ' ')) {
      Replace(caret, caret, " ");
    }
    SetSel(caret + (caret > 0 ? 1 : 0), caret + (caret > 0 ? 1 : 0));
  }
}

void CAddressingCtrl::OnSetFocus(CWnd* old) {
  CRichEditCtrl::OnSetFocus(old);
  // Set before the test below, because the lists open only while this is true, also after a silent
  // return of the focus.
  hasFocus_ = true;
  if (refocus_) return;
  if (CWnd* parent = GetParent()) parent->SendMessage(WM_COMMAND, kCmdFocusGained, reinterpret_cast<LPARAM>(m_hWnd));
}

void CAddressingCtrl::OnKillFocus(CWnd* next) {
  CRichEditCtrl::OnKillFocus(next);
  hasFocus_ = false;
  if (refocus_) return;
  // Leaving the control finishes the pending entry, so that no mere proposal remains in the text.
  Validate();
  DestroyProposalList();
  // The three notices are posted and not sent, so their receivers act after the change of focus is
  // complete. A running rewrite holds back the one to the message frame alone.
  if (m_pMessageFrame && !(m_isRewriting && m_isRewriting()))
    m_pMessageFrame->PostMessage(WM_COMMAND, kCmdFocusLostFrame, reinterpret_cast<LPARAM>(m_hWnd));
  if (m_pOwner) m_pOwner->PostMessage(WM_COMMAND, kCmdFocusLostOwner, reinterpret_cast<LPARAM>(m_hWnd));
  if (CWnd* parent = GetParent()) parent->PostMessage(WM_COMMAND, kCmdFocusLostParent, reinterpret_cast<LPARAM>(m_hWnd));
  if (m_bHideOnLeave) ShowWindow(SW_HIDE);
}

void CAddressingCtrl::OnLButtonUp(UINT flags, CPoint point) {
  CRichEditCtrl::OnLButtonUp(flags, point);
  // A click into a service bracket offers the contact's addresses.
  ShowAddressList(true);
}

void CAddressingCtrl::OnRButtonDown(UINT flags, CPoint point) {
  CRichEditCtrl::OnRButtonDown(flags, point);
  long a = 0, b = 0;
  GetSel(a, b);
  CMenu menu;
  menu.CreatePopupMenu();
  // Cut and Copy are offered just with a selection. The command numbers have to match the cases in
  // OnCommand, where the chosen item arrives.
  if (a != b) {
    menu.AppendMenu(MF_STRING, 57635, u"Cu&t\tCtrl+X");
    menu.AppendMenu(MF_STRING, 57634, u"&Copy\tCtrl+C");
  }
  if (IsClipboardFormatAvailable(CF_UNICODETEXT)) menu.AppendMenu(MF_STRING, 57637, u"&Paste\tCtrl+V");
  menu.AppendMenu(MF_STRING, kCmdDeleteEntry, u"&Delete\tDel");
  CPoint screen = point;
  ClientToScreen(&screen);
  menu.TrackPopupMenu(TPM_LEFTBUTTON, screen.x, screen.y + 1, this);
}

BOOL CAddressingCtrl::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (LOWORD(wParam)) {
    // The second parameter carries the number of the search, by which outdated results are told
    // apart.
    case kCmdSearchDone: OnWantDropDown(static_cast<std::uint64_t>(lParam)); return TRUE;
    case kCmdDropDownNow: OnWantDropDownNow(); return TRUE;
    case 57635: Cut(); return TRUE;
    case 57634: CopyWithMarker(); return TRUE;
    case 57637: PasteChecked(true); return TRUE;
    // Removes the whole entry at the caret, whatever part of it is selected, and drops the pending
    // range along with it.
    case kCmdDeleteEntry: {
      RefreshLine();
      const auto bounds = GetEntryBounds(line_, Caret());
      Replace(bounds.start, bounds.end, "");
      pendingStart_ = pendingEnd_ = serviceStart_ = serviceEnd_ = -1;
      return TRUE;
    }
    default: return CRichEditCtrl::OnCommand(wParam, lParam);
  }
}

void CAddressingCtrl::OnDestroy() {
  // Everything that depends on the window is undone while it still exists: the drop target first,
  // then the handle the search posts to, then the threads and the lists. The base handler comes
  // last.
  dropTarget_.Revoke();
  notifyTarget_->store(nullptr);
  StopRecentResolution();
  if (search_) search_->Stop();
  DestroyProposalList();
  CRichEditCtrl::OnDestroy();
}

}  // namespace veldra::addressing
