/*
 * Shows one journal box as a sorted report list and keeps its rows in step with the journal as
 * notices arrive. Rows hold an id and a kind; cell texts, icons and sort keys are read afresh from
 * the journal record when asked for. Refill loads a box, and later notices pass through WindowProc
 * to the update methods, which add, remove or re-place single rows. Commands collect the selected
 * ids and hand them to the replaceable EntryActions. Printing runs on a worker thread that shares
 * one process-wide batch state, while forwarding several messages advances step by step on a
 * window timer.
 */
#include "client_journal/jrn_list_view.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>

#include "../res/journal_res.h"
#include "client_framework/services.h"
#include "client_framework/veldra_events.h"
#include "client_journal/info_frame.h"
#include "client_lists/list_frame.h"
#include "client_lists/list_settings.h"
#include "client_mailbox/message_lists.h"
#include "directory/address_solving.h"
#include "directory/journal_cache.h"
#include "directory/journal_format.h"
#include "foundation/zyq_client.h"
#include "message/message_journal.h"
#include "message/send_document.h"
#include "win32/codepage.h"
#include "win32/scoped_generic.h"
#include "win32/synch.h"

using directory::JRNREC;
namespace jrn = directory::jrn;

namespace journal {

namespace {

CZyqClient& ViewTrace() {
  static CZyqClient trace("global");
  return trace;
}

// Both this bit and kFlaggedState go to SetServerFlag; kFlaggedState is also tested in a record's
// read_flags() by the flag filter and the menu state.
constexpr std::uint32_t kReadFlag = 0x1;
constexpr std::uint32_t kFlaggedState = 0x8000000;
// Tested in a report's entry_flags(): with it set, ChangeLocalEntry takes the provisional row away
// and puts no other in its place.
constexpr std::uint32_t kFinalReport = 0x100;
// The low byte of the state word: 0x10 marks an entry the list shows highlighted instead of bold.
constexpr std::uint32_t kStatusMarked = 0x10;
// Row state bit that GetCellText sets in place of RVIS_BOLD for a marked entry.
constexpr UINT kRowMarked = 1024;
// Cuts cell texts, counted on the narrow string before it is widened.
constexpr std::size_t kCellMax = 255;
// The boxes that have a column layout. For a box left out here GetLayout returns null, and then
// Refill and SortByColumn do nothing.
constexpr std::uint32_t kBoxes[] = {kBoxInbox, kBoxSent, kBoxTelephony, kBoxTrash, kBoxSearch, kBoxRecurrent, kBoxOutbox};
// The wait for a print worker when the view goes: it only posts and waits on the event, so a
// worker still waiting after this is woken and left to end by itself.
constexpr auto kWorkerStopBound = std::chrono::seconds(2);

// The send documents' actions.
class DocumentActions : public EntryActions {
 public:
  bool SendAgain(std::uint32_t mid, std::uint32_t kind) override {
    CSendDoc doc;
    return doc.CreateFromMid(mid, kind, false) && doc.ReSend() == 1;
  }
  // Works on the journal record itself and opens no send document, so an unreadable record is the
  // first way to fail.
  bool CancelSendOrder(std::uint32_t mid, std::uint32_t kind) override {
    JRNREC record;
    if (!directory::GetJournalRecord(mid, record, kind)) return false;
    message::MessageJournal entry;
    entry.SetRecord(record);
    return entry.Storno() != 0;
  }
  bool SetFlag(std::uint32_t mid, std::uint32_t kind, bool on) override {
    CSendDoc doc;
    return doc.CreateFromMid(mid, kind, false) && doc.SetServerFlag(kFlaggedState, on);
  }
  bool SetRead(std::uint32_t mid, std::uint32_t kind, bool read) override {
    CSendDoc doc;
    return doc.CreateFromMid(mid, kind, false) && doc.SetServerFlag(kReadFlag, read);
  }
  bool SetPriority(std::uint32_t mid, std::uint32_t kind, int level) override {
    CSendDoc doc;
    return doc.CreateFromMid(mid, kind, false) && doc.SetImportance(level);
  }
  bool SaveInto(std::uint32_t mid, std::uint32_t kind, const std::string& folder) override {
    CSendDoc doc;
    return doc.CreateFromMid(mid, kind, false) && !doc.SaveIntoFolder(folder).empty();
  }
  // The document lives on the heap because its window takes it over once Reply returns 1. On
  // failure the unique_ptr still owns it and destroys it.
  bool Reply(std::uint32_t mid, std::uint32_t kind, bool toAll) override {
    auto doc = std::make_unique<CSendDoc>();
    if (!doc->CreateFromMid(mid, kind, true) || doc->Reply(toAll) != 1) return false;
    doc.release();  // its window owns it now
    return true;
  }
  bool Forward(std::uint32_t mid, std::uint32_t kind) override {
    auto doc = std::make_unique<CSendDoc>();
    if (!doc->CreateFromMid(mid, kind, true) || doc->Forward() != 1) return false;
    doc.release();
    return true;
  }
  bool Information(std::uint32_t mid, std::uint32_t kind) override { return CInfoFrame::Open(mid, kind) != nullptr; }

  // Creates the one document that collects the copies. The order of calls is this, then
  // OpenForForward, ForwardLoaded, SaveForForward, AddForwardCopy and CloseForwarded for each
  // message, then EndForwardBatch.
  bool BeginForwardBatch() override {
    batch_ = std::make_unique<CSendDoc>();
    batch_->InitNew(true);
    return batch_->Open(1, 0) == 1;
  }
  // The opened source message stays in open_ under its id until CloseForwarded. A failed open
  // leaves the map untouched, so the later calls treat the id as unknown.
  bool OpenForForward(std::uint32_t mid, std::uint32_t kind) override {
    auto doc = std::make_unique<CSendDoc>();
    if (doc->OpenMessage(mid, kind, 0, false, 7) != 1) return false;
    open_[mid] = std::move(doc);
    return true;
  }
  // Tells whether waiting is over, not whether the message is there: an id that is not open and a
  // message that needed no fetch both give true, so ForwardStep does not poll for them.
  bool ForwardLoaded(std::uint32_t mid) override {
    const auto it = open_.find(mid);
    return it == open_.end() || !it->second->FetchRequested() || it->second->Fetched();
  }
  // An id that is not open gives an empty name, which ForwardStep takes as the sign to skip the
  // message.
  std::string ForwardFileName(std::uint32_t mid) override {
    const auto it = open_.find(mid);
    return it == open_.end() ? std::string() : std::filesystem::path(it->second->SourcePath()).filename().string();
  }
  // The error_code overload reports a failed copy as false instead of throwing. A file left under
  // the same name is overwritten.
  bool SaveForForward(std::uint32_t mid, const std::string& path) override {
    const auto it = open_.find(mid);
    std::error_code ec;
    return it != open_.end() &&
           std::filesystem::copy_file(it->second->SourcePath(), path, std::filesystem::copy_options::overwrite_existing, ec);
  }
  // ForwardStep deletes the file at path as soon as this returns, so the attachment must not
  // depend on that file afterwards.
  void AddForwardCopy(const std::string& path) override {
    if (batch_) {
      client::SessionServices* session = client::Session();
      const std::string folder = session != nullptr ? win32::WideToMultiByte(session->UserDataFolder().GetString()) : std::string();
      batch_->Core().AttachFileCopy(path, std::filesystem::path(path).filename().string(), folder);
    }
  }
  void CloseForwarded(std::uint32_t mid) override { open_.erase(mid); }
  void EndForwardBatch() override { batch_.release(); }  // its window owns it

 private:
  // Owned here only between BeginForwardBatch and EndForwardBatch; after that the window holds the
  // document.
  std::unique_ptr<CSendDoc> batch_;
  std::map<std::uint32_t, std::unique_ptr<CSendDoc>> open_;
};

// Null stands for "use the built-in document actions". The pointer is not owned, so whoever
// installs an object must keep it alive while views may call it.
std::atomic<EntryActions*>& InstalledActions() {
  static std::atomic<EntryActions*> actions{nullptr};
  return actions;
}

CString LoadText(UINT id) {
  CString text;
  text.LoadString(id);
  return text;
}
CString Wide(const std::string& text) { return CString(win32::MultiByteToWide(text).c_str()); }

// GetCellText drops the formatted text for these columns and keeps the icon.
bool IsImageColumn(int column) {
  return column == kColReadState || column == kColDocumentStatus || column == kColService || column == 14 ||
         column == kColFollowUp || column == kColInOut || column == kColPriority;
}

// The print worker: one print request per id to the main frame, each followed by the wait for
// the printed document's frame to close; Cancel stops it after the document being printed.
void RunPrintBatch(std::vector<std::uint32_t> mids, HWND frame, std::u16string eventName,
                   std::shared_ptr<std::atomic<bool>> done) {
  // Runs on the worker thread and touches nothing of the view: ids, frame handle and event name
  // are its own copies, and the shared done flag outlives the view if the thread is detached.
  PrintBatch& batch = Printing();
  // An auto-reset event, so one SetEvent ends one wait and the next document waits anew. It is
  // named so that StopPrintWorker can open the same event without sharing a handle.
  win32::ScopedHandle event(CreateEventW(nullptr, FALSE, FALSE, eventName.c_str()));
  for (std::uint32_t mid : mids) {
    auto notice = std::make_unique<veldra::JournalNotice>();
    notice->mid = mid;
    notice->box = directory::kKindInbox;
    veldra::PostVeldra<veldra::Ev::PrintMessage>(frame, std::move(notice));
    // There is no time limit here, so only a signal goes on to the next id. If the event could not
    // be created, the requests are posted one after another without a wait.
    if (event) WaitForSingleObject(event.get(), INFINITE);
    // Read after the wait, because StopPrintWorker sets cancel first and then signals: the woken
    // worker is sure to see it.
    if (batch.cancel.load()) break;
  }
  // The done flag is set last. StopPrintWorker joins once it sees it, and by then the shared batch
  // state has been reset and a new batch may start.
  veldra::PostVeldra<veldra::Ev::PrintDone>(frame, 0);
  batch.count.store(0);
  batch.printing.store(false);
  done->store(true);
}

}  // namespace

bool IsOutboxTypeBox(std::uint32_t box) { return box == kBoxSent || box == kBoxRecurrent || box == kBoxOutbox; }

// The kind that a row of this box normally has. Inbox, telephony and search boxes all give the
// inbox kind; it also serves as the fallback when a selected id no longer has a row.
std::uint32_t RowKindOf(std::uint32_t box) {
  if (IsOutboxTypeBox(box)) return directory::kKindOutbox;
  if (box == kBoxTrash) return directory::kKindJournal;
  return directory::kKindInbox;
}

// Columns not listed sort as text. Numbers need their own method, since as text "10" would come
// before "9".
int JournalSortMethod(int column) {
  switch (column) {
    case 2: case 3: case 99:
      return file_list::kSortTime;
    case 4: case 16: case 18: case 19: case 20: case 21: case 22: case 24: case 25:
      return file_list::kSortNumber;
    default:
      return file_list::kSortText;
  }
}

// Gives the layout used when no stored one can be loaded. Trash has no list of its own and falls
// through to the inbox columns; the three outbox-type boxes share one.
file_list::ColumnLayout JournalDefaultLayout(std::uint32_t box) {
  static const std::vector<int> inbox = {kColPriority, kColReadState, kColFollowUp, kColService, kColSendTime,
                                         kColOriginator, kColSubject};
  static const std::vector<int> outbox = {kColReadState, kColDocumentStatus, kColSendTime, kColRecipient,
                                          kColShortStatus};
  static const std::vector<int> telephony = {kColInOut, kColPriority, kColReadState, kColDocumentStatus,
                                             kColFollowUp, kColSendTime, kColSubject, kColShortStatus};
  static const std::vector<int> search = {kColInOut, kColPriority, kColReadState, kColDocumentStatus, kColFollowUp,
                                          kColSendTime, kColOriginator, kColRecipient, kColSubject};
  const std::vector<int>& columns = IsOutboxTypeBox(box)    ? outbox
                                    : box == kBoxTelephony ? telephony
                                    : box == kBoxSearch    ? search
                                                           : inbox;
  file_list::ColumnLayout layout;
  layout.listClass = static_cast<int>(box);
  // The text is a run of "column, width, " pairs, so column 5 adds "5, 0, ". Width 0 means no
  // width of its own: GetLayout then leaves the width set by DefineColumns.
  for (int c : columns) layout.columns += std::to_string(c) + ", 0, ";
  layout.sortColumn = kColSendTime;
  layout.sortOrder = 2;  // the newest first
  layout.sortMethod = JournalSortMethod(layout.sortColumn);
  return layout;
}

// Builds a bit mask that DrawPreview reads back: 1 is the message text, 2 the subject line. An
// unread inbox entry with previewUnread and previewSubject on gives 1 | 2 = 3; a sent entry can
// only reach 2.
int PreviewModeOf(bool inboxEntry, bool read, bool previewRead, bool previewUnread, bool previewSubject) {
  int mode = 0;
  if (inboxEntry && ((read && previewRead) || (!read && previewUnread))) mode |= 1;
  if (previewSubject) mode |= 2;
  return mode;
}

// Passing null brings the built-in document actions back.
void SetEntryActions(EntryActions* actions) { InstalledActions().store(actions); }

EntryActions& Actions() {
  if (EntryActions* a = InstalledActions().load()) return *a;
  static DocumentActions documents;
  return documents;
}

// Swaps the extension of the last path part. "in/msg.001" becomes "in/msg.PMF", while "in.box/msg"
// stays as it is because its last dot lies before the slash. An empty name stays empty, which
// ForwardStep relies on to skip a message.
std::string ForwardCopyName(const std::string& fileName) {
  const std::size_t slash = fileName.find_last_of("/\\");
  const std::size_t dot = fileName.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return fileName;
  return fileName.substr(0, dot) + ".PMF";
}

std::string ForwardFolder() {
  const char* appData = std::getenv("APPDATA");
  const char* home = std::getenv("HOME");
  std::filesystem::path base = appData != nullptr && *appData ? appData
                               : home != nullptr              ? std::filesystem::path(home) / ".config"
                                                              : std::filesystem::temp_directory_path();
  std::error_code ec;
  for (const char* level : {"Vantorel AG", "Zovaderoriviza"}) {
    base /= level;
    // create_directory makes one level only and returns false for one that already exists, hence
    // the test before it and the loop over the levels.
    if (!std::filesystem::is_directory(base, ec) && !std::filesystem::create_directory(base, ec)) return {};
  }
  // The slash at the end lets ForwardStep append the file name directly.
  return base.string() + "/";
}

// One state for the whole process, so a batch started in one view blocks printing in the others
// until it ends.
PrintBatch& Printing() {
  static PrintBatch batch;
  return batch;
}

void RegisterJournalViews() { CListFrame::s_pJournalViewClass = RUNTIME_CLASS(CJrnListView); }

// The pattern must hold exactly one %d, for the main frame's number, or 0 without a main frame.
// The print worker and StopPrintWorker must pass the same pattern, or they would end up with two
// different events.
std::u16string BatchEventName(const char* pattern) {
  const client::MainFrameServices* frame = client::MainFrame();
  char name[64];
  std::snprintf(name, sizeof name, pattern, frame ? frame->MutexNumber() : 0);
  return win32::MultiByteToWide(name);
}

}  // namespace journal

using namespace journal;

IMPLEMENT_DYNCREATE(CJrnListView, CFileListView)

BEGIN_MESSAGE_MAP(CJrnListView, CFileListView)
  ON_WM_CREATE()
  ON_WM_DESTROY()
  ON_WM_TIMER()
  ON_COMMAND(CJrnListView::kCmdSendAgain, OnSendAgain)
  ON_COMMAND(CJrnListView::kCmdCancelSend, OnCancelSend)
  ON_COMMAND(CJrnListView::kCmdForward, OnForward)
  ON_COMMAND(CJrnListView::kCmdReply, OnReply)
  ON_COMMAND(CJrnListView::kCmdReplyAll, OnReplyAll)
  ON_COMMAND(CJrnListView::kCmdSetFlag, OnSetFlag)
  ON_COMMAND(CJrnListView::kCmdClearFlag, OnClearFlag)
  ON_COMMAND(CJrnListView::kCmdMarkRead, OnMarkRead)
  ON_COMMAND(CJrnListView::kCmdMarkUnread, OnMarkUnread)
  ON_COMMAND(CJrnListView::kCmdSaveAs, OnSaveAs)
  ON_COMMAND(CJrnListView::kCmdPrint, OnPrintEntries)
  ON_COMMAND_RANGE(CJrnListView::kCmdImportanceHigh, CJrnListView::kCmdImportanceLow, OnImportance)
  ON_COMMAND(CJrnListView::kCmdInformation, OnInformation)
  ON_COMMAND(CJrnListView::kCmdDescribe, OnDescribe)
  ON_UPDATE_COMMAND_UI(CJrnListView::kCmdInformation, OnUpdateAnySelected)
  ON_UPDATE_COMMAND_UI(CJrnListView::kCmdReply, OnUpdateAnySelected)
  ON_UPDATE_COMMAND_UI(CJrnListView::kCmdSaveAs, OnUpdateAnySelected)
  ON_UPDATE_COMMAND_UI(CJrnListView::kCmdSendAgain, OnUpdateAnySelected)
  ON_UPDATE_COMMAND_UI(CJrnListView::kCmdCancelSend, OnUpdateAnySelected)
  ON_UPDATE_COMMAND_UI(CJrnListView::kCmdReplyAll, OnUpdateAnySelected)
  ON_UPDATE_COMMAND_UI(CJrnListView::kCmdDescribe, OnUpdateOneSelected)
  ON_UPDATE_COMMAND_UI(CJrnListView::kCmdDescribe2, OnUpdateOneSelected)
  ON_UPDATE_COMMAND_UI(CJrnListView::kCmdSetFlag, OnUpdateFlagCommands)
  ON_UPDATE_COMMAND_UI(CJrnListView::kCmdClearFlag, OnUpdateFlagCommands)
  ON_UPDATE_COMMAND_UI(CJrnListView::kCmdMarkRead, OnUpdateFlagCommands)
  ON_UPDATE_COMMAND_UI(CJrnListView::kCmdMarkUnread, OnUpdateFlagCommands)
  ON_UPDATE_COMMAND_UI(CJrnListView::kCmdPrint, OnUpdatePrint)
  ON_UPDATE_COMMAND_UI(CJrnListView::kCmdForward, OnUpdateForward)
  ON_UPDATE_COMMAND_UI_RANGE(CJrnListView::kCmdImportanceHigh, CJrnListView::kCmdImportanceLow, OnUpdateImportance)
END_MESSAGE_MAP()

CJrnListView::CJrnListView() = default;

// Covers a view that goes without WM_DESTROY. A std::thread destroyed while joinable ends the
// process; after OnDestroy the thread is no longer joinable and this does nothing.
CJrnListView::~CJrnListView() { StopPrintWorker(); }

int CJrnListView::OnCreate(LPCREATESTRUCT lpcs) {
  if (CFileListView::OnCreate(lpcs) == -1) return -1;
  // Each tick posts a JournalRefresh to this window, which retires provisional cache entries and
  // redraws.
  SetTimer(kTimerRetire, kRetirePeriodMs, nullptr);
  return 0;
}

void CJrnListView::OnDestroy() {
  KillTimer(kTimerRetire);
  StopPrintWorker();
  CFileListView::OnDestroy();
}

// Asks the worker to end, waits for it up to kWorkerStopBound, then joins or detaches it.
// Afterwards the thread is not joinable, so a second call returns at once.
void CJrnListView::StopPrintWorker() {
  if (!m_printWorker.joinable()) return;
  PrintBatch& batch = Printing();
  if (batch.printing.load()) {
    // Must come before SetEvent: a worker woken with cancel still false would go on to the next
    // document.
    batch.cancel.store(true);
    // Creating an event under a name that exists opens that one, so this signals the very event
    // the worker waits on.
    win32::ScopedHandle event(CreateEventW(nullptr, FALSE, FALSE, BatchEventName("QelPrinting%d").c_str()));
    if (event) SetEvent(event.get());
  }
  const auto until = std::chrono::steady_clock::now() + kWorkerStopBound;
  while (!m_printDone->load() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  if (m_printDone->load())
    m_printWorker.join();
  else
    m_printWorker.detach();  // it holds nothing of the view
}

// ---- The box

void CJrnListView::SetBox(const CFileObject& box, const CFileObject* settingsEntry) {
  // The stored ids belong to the box shown so far.
  m_selection.clear();
  m_settingsName = settingsEntry != nullptr ? Wide(settingsEntry->name) : CString();
  m_settingsFlags = settingsEntry != nullptr ? settingsEntry->flags : 0;
  SetFolder(box);
}

// Reads the folder number from the decimal key. A key that is empty or has no leading digits gives
// 0.
std::uint32_t CJrnListView::BoxFolder() const {
  return static_cast<std::uint32_t>(std::strtoul(Folder().key.c_str(), nullptr, 10));
}

// Boxes that are neither inbox nor outbox type, such as telephony, trash and search, share the
// query title.
void CJrnListView::GetTitle(CString& text) const {
  const std::uint32_t box = BoxKind();
  text = LoadText(box == kBoxInbox ? IDS_JRN_TITLE_INBOUND : IsOutboxTypeBox(box) ? IDS_JRN_TITLE_OUTBOUND : IDS_JRN_TITLE_QUERY);
}

// ---- Columns and layouts

void CJrnListView::DefineColumns() {
  struct Def {
    int width;
    UINT format;
    int headerImage;  // -1: a text column
  };
  // The position in this table is the column id, read from left to right and top to bottom.
  // Inserting an entry in the middle would shift the ids of those after it away from their titles
  // and from the stored layouts.
  static const Def defs[kJournalColumnCount] = {
      {192, RVCF_LEFT, -1}, {192, RVCF_LEFT, -1}, {96, RVCF_LEFT, -1},  {96, RVCF_LEFT, -1},  {72, RVCF_RIGHT, -1},
      {360, RVCF_LEFT, -1}, {128, RVCF_LEFT, -1}, {20, RVCF_LEFT, 2},   {18, RVCF_LEFT, 6},   {240, RVCF_LEFT, -1},
      {160, RVCF_LEFT, -1}, {19, RVCF_LEFT, 0},   {18, RVCF_LEFT, -1},  {18, RVCF_LEFT, -1},  {16, RVCF_LEFT, 4},
      {15, RVCF_LEFT, 1},   {32, RVCF_RIGHT, -1}, {48, RVCF_RIGHT, -1}, {32, RVCF_RIGHT, -1}, {40, RVCF_RIGHT, -1},
      {40, RVCF_RIGHT, -1}, {72, RVCF_RIGHT, -1}, {21, RVCF_LEFT, 7},   {136, RVCF_LEFT, -1}, {64, RVCF_RIGHT, -1},
      {12, RVCF_LEFT, 5},
  };
  const std::vector<CString> titles = ColumnTitles(IDS_JRN_COLUMNS, kJournalColumnCount);
  for (int c = 0; c < kJournalColumnCount; ++c) {
    const CString& title = titles[static_cast<std::size_t>(c)];
    RVCOLUMN column{};
    column.iId = c;
    column.lpszCaption = title;
    column.iWidth = defs[c].width;
    column.iMinWidth = 8;
    const bool image = defs[c].headerImage >= 0;
    // A header shows either its image or its caption, so a headerImage of -1 chooses the text
    // format.
    column.nFormat = defs[c].format | (image ? RVCF_IMAGE : RVCF_TEXT);
    column.iImage = defs[c].headerImage;
    m_wndReport.DefineColumn(column);
  }
  m_wndReport.CReportCtrl::SetProperty(RVP_TOOLTIPS, 1);
}

// Succeeds for each column, since JournalSortMethod falls back to text.
BOOL CJrnListView::GetSortMethod(int column, int& method) {
  method = JournalSortMethod(column);
  return TRUE;
}

// Loads the layouts of the boxes in kBoxes on the first call, then optionally saves and applies
// the one asked for. With both flags set the save comes first, so what is applied is the control's
// present state. The result points into m_journalLayouts, so changes made through it, as in
// SortByColumn, stay in effect.
file_list::ColumnLayout* CJrnListView::GetLayout(std::uint32_t kind, bool save, bool apply) {
  if (!m_layoutsLoaded) {
    bool iconView = IconView();
    for (std::uint32_t box : kBoxes) {
      const file_list::ColumnLayout defaults = JournalDefaultLayout(box);
      file_list::ColumnLayout& record = m_journalLayouts[box];
      // Without a settings section nothing can be read. After a failed load the record is replaced
      // as a whole, so nothing half read remains in it.
      if (SettingsSection().IsEmpty() || !file_list::LoadColumnLayout(SettingsSection(), defaults, record, iconView)) {
        record = defaults;
        record.loaded = true;
      }
    }
    // Set once after the loop, with the value that went through the loads.
    SetIconView(iconView);
    m_layoutsLoaded = true;
  }
  const auto found = m_journalLayouts.find(kind);
  if (found == m_journalLayouts.end()) return nullptr;  // the query view keeps no layout
  file_list::ColumnLayout& layout = found->second;
  // Always derived from the column, so a stored method cannot disagree with JournalSortMethod.
  layout.sortMethod = JournalSortMethod(layout.sortColumn);
  // Order and widths come from the control, which can be asked only once it has been created.
  if (save && m_bCreated) {
    int order[kJournalColumnCount] = {};
    const int shown = m_wndReport.GetColumnOrder(order, kJournalColumnCount);
    std::vector<std::pair<int, int>> columns;
    for (int i = 0; i < shown; ++i) {
      RVCOLUMN info{};
      m_wndReport.GetColumn(order[i], &info);
      columns.emplace_back(order[i], info.iWidth);
    }
    layout.columns = file_list::FormatColumnText(columns, kJournalColumnCount);
    if (!SettingsSection().IsEmpty()) file_list::SaveColumnLayout(SettingsSection(), layout, IconView());
  }
  if (apply && m_bCreated) {
    // Starting with no active column makes the order of activation, and so the order on screen,
    // follow the layout text.
    for (int c = 0; c < kJournalColumnCount; ++c) m_wndReport.DeactivateColumn(c);
    for (const auto& [column, width] : file_list::ParseColumnText(layout.columns)) {
      // Stored text may name an unknown column or the same one twice; both are skipped, and the
      // first mention counts.
      if (!IsValidColumn(column) || m_wndReport.IsColumnActive(column)) continue;
      m_wndReport.ActivateColumn(column);
      if (width > 0) m_wndReport.SetColumnWidth(column, width);
    }
    m_wndReport.SetSortColumn(layout.sortColumn, layout.sortOrder == file_list::kAscending);
  }
  return &layout;
}

// On false the three outputs keep the caller's values. ChangeRow relies on that and passes zeros.
bool CJrnListView::GetSortSpec(int& column, int& method, int& order) {
  const file_list::ColumnLayout* layout = GetLayout(BoxKind(), false, false);
  if (layout == nullptr) return false;
  column = layout->sortColumn;
  method = JournalSortMethod(column);
  order = layout->sortOrder;
  return true;
}

// A click on the current sort column turns the order round; another column starts ascending.
// Sorted by time with the newest first, a click on time gives the oldest first and a second click
// the newest again. The choice stays in the cached layout until GetLayout is called with save.
void CJrnListView::SortByColumn(int column) {
  file_list::ColumnLayout* layout = GetLayout(BoxKind(), false, false);
  if (layout == nullptr || !IsValidColumn(column)) return;
  const bool ascending = layout->sortColumn == column ? layout->sortOrder != file_list::kAscending : true;
  layout->sortColumn = column;
  layout->sortOrder = ascending ? file_list::kAscending : 2;
  if (m_bCreated) m_wndReport.SetSortColumn(column, ascending);
  Refill();
}

// ---- Filling

void CJrnListView::Refill() {
  const std::uint32_t box = BoxKind();
  ViewTrace().info("Filling box type %d", static_cast<int>(box));
  int column = kColSendTime, method = 0, order = 0;
  // A box without a layout has no sort order, and its rows are left as they are.
  if (!GetSortSpec(column, method, order)) return;
  // The search box is not read again here; its present rows are only sorted.
  if (box != kBoxSearch) {
    std::vector<std::unique_ptr<CFileObject>> items;
    {
      // Holds the session's journal mutex only while the trash is read. The scope ends before the
      // rows go into the control.
      std::optional<std::unique_lock<std::mutex>> trashLock;
      client::SessionServices* session = client::Session();
      if (box == kBoxTrash && session != nullptr) trashLock.emplace(session->JournalMutex());
      const std::string contact = box == kBoxTelephony ? Folder().name : std::string();
      mailbox::FillMidList(static_cast<int>(box), BoxFolder(), column, items, contact,
                           Folder().flags & (kFileFilterUnread | kFileFilterFlagged));
    }
    // The old rows are cleared only after the new ones have been read.
    SetListEmptyEx(true);
    // Rows of equal keys stay in message-id order, in the direction of the sort.
    std::stable_sort(items.begin(), items.end(), [order](const auto& a, const auto& b) {
      return order == file_list::kAscending ? a->Mid() < b->Mid() : a->Mid() > b->Mid();
    });
    for (auto& item : items) AppendEntry(std::move(item));
    if (box != kBoxTrash)
      ViewTrace().info("Box type %d, with key %s has %d entries", static_cast<int>(box), Folder().key.c_str(),
                       GetEntryCount());
  }
  SortList();
  // Trash rows keep the preview mode they have.
  if (box != kBoxTrash) RefreshPreviewModes();
}

// Uses the kind of the row and not that of the box, because a telephony list or a NewRow notice
// can bring in rows of different kinds.
bool CJrnListView::ReadRecord(const CFileObject& entry, JRNREC& record) const {
  return directory::GetJournalRecord(entry.Mid(), record, entry.kind);
}

// Composes the single cell of the icon view. In a filtered folder the filter decides the icon,
// with unread winning when both filters are on. The text is "peer: subject", where the peer is the
// recipient in outbox-type boxes and the originator elsewhere; telephony shows the subject alone.
void CJrnListView::IconCell(const CFileObject& entry, const JRNREC& record, CString& text, int& image) {
  const std::uint32_t box = BoxKind();
  if (Folder().flags & kFileFilterUnread)
    image = 4;
  else if (Folder().flags & kFileFilterFlagged)
    image = 22;
  else
    image = directory::FormatJournalField(box == kBoxTelephony ? kColInOut : kColReadState, record).icon;
  std::string value;
  if (IsOutboxTypeBox(box))
    value = Cache().GetRecipient(&record, {}) + ": ";
  else if (box != kBoxTelephony)
    value = directory::FormatJournalField(kColOriginator, record).text + ": ";
  value += Cache().GetSubject(&record, {});
  text = Wide(value.substr(0, kCellMax));
}

// Serves two callers. With sortKeyMode it only fills entry.sort and leaves item alone, which is
// why ChangeRow may pass a null item. Otherwise it fills the cell; an unreadable record leaves the
// cell as it came in.
void CJrnListView::GetCellText(int row, int column, CFileObject& entry, RVITEM* item, bool sortKeyMode) {
  JRNREC record;
  const bool readable = ReadRecord(entry, record);
  if (sortKeyMode) {
    // An unreadable record gets an empty key, so that no key from an earlier column stays behind.
    entry.sort = readable ? mailbox::SortValueOf(record, column) : CFileObject::SortValue{};
    return;
  }
  if (!readable) return;
  // Remembered on the row for OnForward, which tests this flag without reading the record.
  if (record.entry_flags() & kRecordNoForward) entry.flags |= kRowNoForward;
  CString text;
  int image = -1;
  if (IconView()) {
    IconCell(entry, record, text, image);
  } else if (column == kColSubject) {
    text = Wide(Cache().GetSubject(&record, {}).substr(0, kCellMax));
  } else if (column == kColRecipient) {
    text = Wide(Cache().GetRecipient(&record, {}).substr(0, kCellMax));
  } else {
    const directory::FieldResult field = directory::FormatJournalField(column, record);
    // Image columns show their image only.
    if (!IsImageColumn(column)) text = Wide(field.text);
    image = field.icon;
  }
  FillCell(item, text, image);
  if (item != nullptr && BoxKind() == kBoxInbox) {
    // The mask bit tells the control that nState counts. A marked entry is tested first and loses
    // its bold, so one that is both marked and unread shows as marked.
    item->nMask |= RVIM_STATE;
    if (record.read_flags() & kStatusMarked)
      item->nState = (item->nState & ~RVIS_BOLD) | kRowMarked;
    else if (record.unread())
      item->nState |= RVIS_BOLD;
  }
  (void)row;
}

// ---- Preview lines

void CJrnListView::RefreshPreviewModes() {
  // Brings each row's preview mode into line with the options and the read state, and asks for one
  // redraw after the loop only if some row changed.
  if (!m_bCreated) return;
  client::AppServices* app = client::App();
  const client::AppSettings options = app != nullptr ? app->Settings() : client::AppSettings{};
  bool changed = false;
  for (int row = 0; row < GetEntryCount(); ++row) {
    const CFileObject* entry = GetEntry(row);
    JRNREC record;
    // A record that cannot be read counts as unread here.
    const bool read = ReadRecord(*entry, record) && !record.unread();
    // The icon view suppresses the text preview of read entries only; unread ones still follow
    // their own option.
    int mode = PreviewModeOf(entry->kind == directory::kKindInbox, read, options.readPreview && !IconView(),
                             options.unreadPreview, options.subjectInSecondLine);
    if (m_wndReport.GetPreviewMode(row) != mode) {
      m_wndReport.SetPreviewMode(row, mode);
      changed = true;
    }
  }
  if (changed) m_wndReport.InvalidateItem(-2);
}

// Does for one row what RefreshPreviewModes does for the list, but redraws even when the mode is
// the same, since the cells may show new data.
void CJrnListView::SetRowLook(int row) {
  if (!m_bCreated || GetEntry(row) == nullptr) return;
  client::AppServices* app = client::App();
  const client::AppSettings options = app != nullptr ? app->Settings() : client::AppSettings{};
  JRNREC record;
  const CFileObject* entry = GetEntry(row);
  const bool read = ReadRecord(*entry, record) && !record.unread();
  m_wndReport.SetPreviewMode(row, PreviewModeOf(entry->kind == directory::kKindInbox, read,
                                                options.readPreview && !IconView(), options.unreadPreview,
                                                options.subjectInSecondLine));
  m_wndReport.InvalidateItem(row);
}

// Paints below the row according to the mode set earlier: bit 2 the grey subject line, bit 1 the
// message text under it.
void CJrnListView::DrawPreview(const NMRVDRAWPREVIEW& draw) {
  const CFileObject* entry = GetEntry(draw.iItem);
  JRNREC record;
  if (entry == nullptr || !ReadRecord(*entry, record)) return;
  CDC* dc = CDC::FromHandle(draw.hDC);
  CRect area(draw.rect);
  area.left += 20;
  const int mode = m_wndReport.GetPreviewMode(draw.iItem);
  const int line = m_wndReport.GetPreviewHeight();
  dc->SetBkMode(TRANSPARENT);
  if (mode & 2) {
    CRect subjectLine(area.left, area.top, area.right, area.top + line);
    dc->SetTextColor(RGB(128, 128, 128));
    dc->DrawText(Wide(Cache().GetSubject(&record, {})), subjectLine, DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
    // Moves the text below the subject. With top 100 and a line height of 16, the subject takes
    // 100 to 116 and the text starts at 116; without the subject it starts at 100.
    area.top += line;
  }
  if (mode & 1) {
    std::string text;
    int index = 0;
    mailbox::GetAutopreviewText(entry->Mid(), text, index);
    const bool selected = (draw.nState & RVIS_SELECTED) != 0;
    const bool focus = ::GetFocus() == m_wndReport.m_hWnd;
    // A selected row draws in the highlight text colour only while the list has the focus, and
    // otherwise in the highlight colour itself; an unselected one is blue.
    dc->SetTextColor(selected ? ::GetSysColor(focus ? COLOR_HIGHLIGHTTEXT : COLOR_HIGHLIGHT) : RGB(0, 0, 255));
    dc->DrawText(Wide(text), area, DT_WORDBREAK | DT_END_ELLIPSIS | DT_NOPREFIX);
  }
}

BOOL CJrnListView::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  if (hdr != nullptr && m_bCreated && hdr->hwndFrom == m_wndReport.m_hWnd && hdr->code == RVN_ITEMDBCLICK) {
    const int row = reinterpret_cast<NMREPORTVIEW*>(hdr)->iItem;
    // A double click outside the rows comes with a negative index. It counts as handled but opens
    // nothing; passed on, it would make OpenEntries fall back to the selection.
    if (row >= 0) OpenEntries(false, row);
    if (pResult) *pResult = 0;
    return TRUE;
  }
  if (hdr != nullptr && m_bCreated && hdr->hwndFrom == m_wndReport.m_hWnd && hdr->code == RVN_ITEMDRAWPREVIEW) {
    DrawPreview(*reinterpret_cast<NMRVDRAWPREVIEW*>(hdr));
    if (pResult) *pResult = 1;
    return TRUE;
  }
  return CFileListView::OnNotify(wParam, lParam, pResult);
}

// ---- Rows and updates

int CJrnListView::FindRow(std::uint32_t mid, bool pending) const {
  // Searches from the top and returns -1 when nothing matches. With pending set, a settled row
  // that happens to have the same number as a local id is passed over.
  for (int row = 0; row < GetEntryCount(); ++row) {
    const CFileObject* e = GetEntry(row);
    if (e->Mid() == mid && (!pending || e->Pending())) return row;
  }
  return -1;
}

// Makes the row and lets the base class place it by its sort key. The position is not known
// beforehand, so the row is looked up again to set its preview mode.
void CJrnListView::AddRow(std::uint32_t kind, std::uint32_t mid, bool pending) {
  auto entry = std::make_unique<CFileObject>(kind, mid, pending ? 1 : 0, Folder().key);
  if (!InsertEntrySorted(std::move(entry), true)) return;
  SetRowLook(FindRow(mid, pending));
}

// Each active filter must be met, so with both on an entry has to be unread and flagged. A
// filtered inbox view ignores the folder, whereas a plain one takes only entries of its own
// folder; other boxes do not compare folders.
bool CJrnListView::InboxEntryBelongs(const JRNREC& record, std::uint32_t folder) const {
  const std::uint32_t flags = Folder().flags;
  if ((flags & kFileFilterUnread) && !record.unread()) return false;
  if ((flags & kFileFilterFlagged) && (record.read_flags() & kFlaggedState) == 0) return false;
  const bool filter = (flags & (kFileFilterUnread | kFileFilterFlagged)) != 0;
  return BoxKind() != kBoxInbox || filter || folder == BoxFolder();
}

// Adds or refreshes a sent entry. An entry that does not belong in this box is left alone;
// OnJournalNotice does the removing.
void CJrnListView::UpdateOutboxEntry(std::uint32_t mid, bool change, bool isNew) {
  JRNREC record;
  if (!directory::GetJournalRecord(mid, record, directory::kKindOutbox) ||
      !directory::IsInOutboxList(static_cast<int>(BoxKind()), record))
    return;
  const int row = FindRow(mid);
  if (row >= 0) {
    // A pending row is not refreshed here, because its id is still a local one; ChangeLocalEntry
    // replaces it when the report arrives.
    if (change && !isNew && !GetEntry(row)->Pending()) {
      ViewTrace().info("Journal changing index %d, %d", row, static_cast<int>(mid));
      ChangeRow(row);
    }
    return;
  }
  if (IsOutboxTypeBox(BoxKind())) AddRow(directory::kKindOutbox, mid, isNew);
}

// Unlike the outbox counterpart this also removes: an entry read in an unread-only view no longer
// belongs and its row goes.
void CJrnListView::UpdateInboxEntry(std::uint32_t mid, std::uint32_t folder, bool change) {
  JRNREC record;
  const bool belongs = directory::GetJournalRecord(mid, record, directory::kKindInbox) && InboxEntryBelongs(record, folder);
  const int row = FindRow(mid);
  if (!belongs) {
    if (row >= 0) RemoveEntry(row, true);
    return;
  }
  if (BoxKind() != kBoxInbox && BoxKind() != kBoxTelephony) return;
  if (row < 0) {
    // A telephony list refreshes the rows it has but gets no new ones by this path.
    if (BoxKind() == kBoxInbox) AddRow(directory::kKindInbox, mid);
    return;
  }
  if (change) {
    ViewTrace().info("Journal changing index %d, %d", row, static_cast<int>(mid));
    ChangeRow(row);
  }
}

// Swaps the provisional row of a message for one with its final id. A pending row 12 reported as
// 4711 is removed, 4711 is inserted at its sorted place, and it is selected if row 12 was.
void CJrnListView::ChangeLocalEntry(std::uint32_t localMid, std::uint32_t mid, const JRNREC& report) {
  ViewTrace().info("Change local entry localmid (still not found): '%d', Mid: '%d'", static_cast<int>(localMid),
                   static_cast<int>(mid));
  const int row = FindRow(localMid, true);
  if (row < 0) return;
  const bool selected = m_bCreated && (m_wndReport.GetItemState(row) & RVIS_SELECTED) != 0;
  RemoveEntry(row, true);
  if (report.entry_flags() & kFinalReport) return;
  ViewTrace().info("Change local entry localmid (found): '%d', Mid: '%d'", static_cast<int>(localMid),
                   static_cast<int>(mid));
  AddRow(directory::kKindOutbox, mid);
  if (const int now = FindRow(mid); selected && now >= 0) m_wndReport.SelectItem(now, RVSI_SELECT);
}

void CJrnListView::ChangeEntry(std::uint32_t mid) {
  ViewTrace().info("Journal change entry '%d'!", static_cast<int>(mid));
  const int row = FindRow(mid);
  if (row < 0) {
    ViewTrace().info("Journal changing entry %d, NOT FOUND!", static_cast<int>(mid));
    return;
  }
  ViewTrace().info("Journal changing index %d, %d", row, static_cast<int>(mid));
  ChangeRow(row);
}

// A row already present is left as it is, so repeated notices give no duplicates.
void CJrnListView::AddTrashEntry(std::uint32_t mid) {
  if (BoxKind() == kBoxTrash && FindRow(mid) < 0) AddRow(directory::kKindJournal, mid);
}

// Refreshes a row after its record changed and moves it only if its new key no longer fits between
// its neighbours. A row whose record is gone is removed.
void CJrnListView::ChangeRow(int row) {
  CFileObject* entry = GetEntry(row);
  if (entry == nullptr) return;
  JRNREC record;
  if (!ReadRecord(*entry, record)) {
    RemoveEntry(row, true);
    return;
  }
  // The new key is worked out on a copy, so the row in the list keeps its old key until the place
  // is decided.
  CFileObject scratch(*entry);
  int column = 0, method = 0, order = 0;
  GetSortSpec(column, method, order);
  GetCellText(row, column, scratch, nullptr, true);
  const CFileObject* before = GetEntry(row - 1);
  const CFileObject* after = GetEntry(row + 1);
  // With neighbours 3 and 8 in ascending order, a key going from 5 to 6 stays put and one going to
  // 9 moves. Equal keys count as fitting, and at either end of the list the missing neighbour sets
  // no limit.
  const bool inPlace = (before == nullptr || file_list::CompareEntries(*before, scratch, method, order) <= 0) &&
                       (after == nullptr || file_list::CompareEntries(scratch, *after, method, order) <= 0);
  if (inPlace) {
    entry->sort = scratch.sort;
    SetRowLook(row);
    return;
  }
  const bool selected = m_bCreated && (m_wndReport.GetItemState(row) & RVIS_SELECTED) != 0;
  // Copied out now because RemoveEntry takes the entry away and the pointer must not be used after
  // it.
  const std::uint32_t kind = entry->kind, mid = entry->Mid();
  const bool pending = entry->Pending();
  RemoveEntry(row, true);
  AddRow(kind, mid, pending);
  if (const int now = FindRow(mid); selected && now >= 0) m_wndReport.SelectItem(now, RVSI_SELECT);
}

// ---- Messages

LRESULT CJrnListView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The ids are known only at run time. Without the test for 0, an id of 0 would match WM_NULL.
  if (message != 0 && message == veldra::VeldraMessage()) {
    OnVeldra(wParam, lParam);
    return 0;
  }
  if (message != 0 && message == veldra::JournalMessage()) {
    OnJournalNotice(wParam, lParam);
    return 0;
  }
  return CFileListView::WindowProc(message, wParam, lParam);
}

void CJrnListView::OnTimer(UINT_PTR nIDEvent) {
  // Posted instead of handled here, so the work runs as a message of its own in OnVeldra.
  if (nIDEvent == kTimerRetire) veldra::PostVeldra<veldra::Ev::JournalRefresh>(m_hWnd, 0);
  if (nIDEvent == kTimerForward) {
    // WM_TIMER repeats until killed, and each poll is meant to fire once; ForwardStep sets the
    // timer again if it must go on waiting.
    KillTimer(kTimerForward);
    ForwardStep();
  }
}

// ---- The forward batch

bool CJrnListView::StartForwardBatch(const std::vector<std::uint32_t>& mids) {
  if (mids.empty() || ForwardBatchRunning() || !Actions().BeginForwardBatch()) return false;
  m_forwardFolder = ForwardFolder();
  if (m_forwardFolder.empty()) return false;
  m_forwardIds = mids;
  m_forwardIndex = 0;
  // May run through the whole batch before returning if no message has to be fetched. The true
  // below therefore means that the batch was started, not that each message was attached.
  ForwardNext();
  return true;
}

// Opens the next message that can be opened and hands it to ForwardStep, which calls back here
// when done. The two alternate until a message has to be waited for or the ids run out.
void CJrnListView::ForwardNext() {
  while (m_forwardIndex < m_forwardIds.size()) {
    const std::uint32_t mid = m_forwardIds[m_forwardIndex];
    const int row = FindRow(mid);
    m_forwardPolls = 0;
    // The row may have left the list since the batch began, in which case the kind follows from
    // the box.
    if (Actions().OpenForForward(mid, row >= 0 ? GetEntry(row)->kind : RowKindOf(BoxKind()))) {
      ForwardStep();
      return;
    }
    ++m_forwardIndex;
  }
  // With the list empty, a late timer tick finds nothing to do in ForwardStep.
  m_forwardIds.clear();
  Actions().EndForwardBatch();
}

void CJrnListView::ForwardStep() {
  if (m_forwardIndex >= m_forwardIds.size()) return;
  const std::uint32_t mid = m_forwardIds[m_forwardIndex];
  // Polls at most kForwardPolls times per message, then goes on with what is there so that one
  // lost fetch cannot hold up the batch. Without a window there can be no timer, so it goes on at
  // once.
  if (!Actions().ForwardLoaded(mid) && m_forwardPolls < kForwardPolls && m_hWnd != nullptr) {
    ++m_forwardPolls;
    SetTimer(kTimerForward, kForwardPollMs, nullptr);
    return;
  }
  const std::string name = ForwardCopyName(Actions().ForwardFileName(mid));
  if (!name.empty()) {
    const std::string path = m_forwardFolder + name;
    if (Actions().SaveForForward(mid, path)) {
      Actions().AddForwardCopy(path);
      std::error_code ec;
      // The copy was needed only for attaching; a failure to delete it is ignored.
      std::filesystem::remove(path, ec);
    }
  }
  // Reached whether or not the copy worked, so no source message stays open after its turn.
  Actions().CloseForwarded(mid);
  ++m_forwardIndex;
  ForwardNext();
}

void CJrnListView::OnVeldra(WPARAM code, LPARAM) {
  const auto ev = static_cast<veldra::Ev>(code);
  if (ev == veldra::Ev::DocumentReceived || ev == veldra::Ev::DocumentFetched) {
    // Ends the wait of a content search for the document it asked for.
    client::SessionServices* session = client::Session();
    if (session == nullptr) return;
    session->ReleaseFetchWindow(m_hWnd);
    char name[32];
    std::snprintf(name, sizeof name, "Fetching%d", session->SessionNumber());
    // The name carries the session number, so only a waiter that built the same name is woken.
    win32::ScopedHandle event(CreateEventW(nullptr, FALSE, FALSE, win32::MultiByteToWide(name).c_str()));
    if (event) SetEvent(event.get());
    return;
  }
  if (ev == veldra::Ev::JournalRefresh || ev == veldra::Ev::JournalReload) {
    // Comes before Refill, so that a reload fills the list after the provisional entries were
    // retired.
    Cache().RetireProvisional();
    if (ev == veldra::Ev::JournalReload) Refill();
    if (m_bCreated) m_wndReport.InvalidateItem(-2);
  }
}

void CJrnListView::OnJournalNotice(WPARAM code, LPARAM lParam) {
  // Takes ownership of the notice from the message parameter, so it is freed on each way out of
  // this method.
  const std::unique_ptr<veldra::JournalNotice> notice = veldra::TakeJournalNotice(lParam);
  if (!notice) return;
  const auto ev = static_cast<veldra::JournalEv>(code);
  const std::uint32_t box = BoxKind();
  // Adds the row without asking whether it fits the box; a box value other than outbox or journal
  // becomes the inbox kind. Only an id already listed is refused.
  if (ev == veldra::JournalEv::NewRow) {
    const std::uint32_t kind = notice->box == directory::kKindOutbox || notice->box == directory::kKindJournal
                                   ? notice->box
                                   : directory::kKindInbox;
    if (FindRow(notice->mid) < 0) AddRow(kind, notice->mid);
    return;
  }
  // A telephony list accepts notices of each kind, the others only of the kind their rows have.
  const bool kindFits = box == kBoxTelephony || notice->box == RowKindOf(box);
  if (!kindFits) return;
  JRNREC record;
  bool inBox = directory::GetJournalRecord(notice->mid, record, notice->box);
  if (inBox && notice->box == directory::kKindOutbox) inBox = directory::IsInOutboxList(static_cast<int>(box), record);
  // For inbox notices the detail carries the folder of the entry.
  if (inBox && notice->box == directory::kKindInbox) inBox = InboxEntryBelongs(record, notice->detail);
  switch (veldra::RowActionFor(ev, inBox)) {
    case veldra::JournalRowAction::Remove:
      if (const int row = FindRow(notice->mid); row >= 0) RemoveEntry(row, true);
      break;
    case veldra::JournalRowAction::AddOrUpdate:
      if (notice->box == directory::kKindOutbox)
        UpdateOutboxEntry(notice->mid, ev == veldra::JournalEv::Changed, false);
      else if (notice->box == directory::kKindJournal)
        AddTrashEntry(notice->mid);
      else
        UpdateInboxEntry(notice->mid, notice->detail, ev == veldra::JournalEv::Changed);
      break;
    default:
      break;
  }
}

// ---- Selection and commands

const std::vector<std::uint32_t>& CJrnListView::CollectSelection() {
  // Gathers ids and not row numbers, since rows shift as entries come and go. The returned
  // reference is to m_selection, which the next call overwrites.
  m_selection.clear();
  if (!m_bCreated) return m_selection;
  const int count = m_wndReport.GetSelectedCount();
  std::vector<int> rows(static_cast<std::size_t>(std::max(count, 0)));
  const int n = count > 0 ? m_wndReport.GetSelectedItems(rows.data(), count) : 0;
  for (int i = 0; i < n; ++i)
    if (const CFileObject* e = GetEntry(rows[static_cast<std::size_t>(i)])) m_selection.push_back(e->Mid());
  return m_selection;
}

// Runs step for each selected entry. It walks a copy of the ids, because a step may lead to
// m_selection being refilled, and looks up each row anew, because earlier steps may have moved or
// removed it.
template <typename Step>
void CJrnListView::ForEachSelected(Step step, bool syncAfter) {
  CollectSelection();
  const std::uint32_t kind = RowKindOf(BoxKind());
  for (std::uint32_t mid : std::vector<std::uint32_t>(m_selection)) {
    const int row = FindRow(mid);
    step(mid, row >= 0 ? GetEntry(row)->kind : kind);
  }
  if (syncAfter) AfterChange();
}

void CJrnListView::AfterChange() {
  client::SessionServices* session = client::Session();
  if (session == nullptr) return;
  if (IsOutboxTypeBox(BoxKind()))
    session->SyncOutbox();
  else
    session->InboxPolling();
}

// A row of 0 or more opens just that row whatever is selected; a negative one opens the selection.
// Previews need an open preview frame and are not given for search results.
void CJrnListView::OpenEntries(bool previewOnly, int row) {
  client::MainFrameServices* frame = client::MainFrame();
  if (frame == nullptr) return;
  if (previewOnly && (frame->GetPreviewFrame() == nullptr || BoxKind() == kBoxSearch)) return;
  std::vector<int> rows;
  if (row >= 0) {
    rows.push_back(row);
  } else {
    CollectSelection();
    // An id without a row gives -1, which the loop below drops through the null entry.
    for (std::uint32_t mid : m_selection) rows.push_back(FindRow(mid));
  }
  for (const int r : rows)
    if (const CFileObject* entry = GetEntry(r))
      frame->OpenJournalFile(static_cast<int>(entry->kind), entry->Mid(), previewOnly, true, BoxKind() == kBoxSearch,
                             nullptr);
}

void CJrnListView::DeleteSelected(bool permanent) {
  CollectSelection();
  if (m_selection.empty()) return;
  // Kept so that the selection can stay at the same place: if row 3 is deleted, the former row 4
  // now stands there and gets selected. When the place lies past the new end, nothing is selected.
  const int current = m_bCreated ? m_wndReport.GetCurrentItem() : -1;
  directory::DeleteJournalEntries(m_selection, static_cast<int>(BoxKind()), true, permanent);
  if (m_bCreated && current >= 0 && current < GetEntryCount()) m_wndReport.SelectItem(current, RVSI_SELECT | RVSI_EXCLUSIVE);
  AfterChange();
}

void CJrnListView::OnSendAgain() {
  ForEachSelected([](std::uint32_t mid, std::uint32_t kind) { Actions().SendAgain(mid, kind); }, false);
}
void CJrnListView::OnCancelSend() {
  ForEachSelected([](std::uint32_t mid, std::uint32_t kind) { Actions().CancelSendOrder(mid, kind); }, false);
}
void CJrnListView::OnReply() {
  ForEachSelected([](std::uint32_t mid, std::uint32_t kind) { Actions().Reply(mid, kind, false); }, false);
}
void CJrnListView::OnReplyAll() {
  ForEachSelected([](std::uint32_t mid, std::uint32_t kind) { Actions().Reply(mid, kind, true); }, false);
}
// Setting and clearing the flag ask for a synchronisation afterwards; the other ForEachSelected
// commands do not.
void CJrnListView::OnSetFlag() {
  ForEachSelected([](std::uint32_t mid, std::uint32_t kind) { Actions().SetFlag(mid, kind, true); }, true);
}
void CJrnListView::OnClearFlag() {
  ForEachSelected([](std::uint32_t mid, std::uint32_t kind) { Actions().SetFlag(mid, kind, false); }, true);
}
void CJrnListView::OnMarkRead() {
  ForEachSelected([](std::uint32_t mid, std::uint32_t kind) { Actions().SetRead(mid, kind, true); }, false);
}
void CJrnListView::OnMarkUnread() {
  ForEachSelected([](std::uint32_t mid, std::uint32_t kind) { Actions().SetRead(mid, kind, false); }, false);
}
void CJrnListView::OnImportance(UINT id) {
  // The same scale that OnUpdateImportance reads back: 0 low, 1 normal, 2 high.
  const int level = id == kCmdImportanceLow ? 0 : id == kCmdImportanceNormal ? 1 : 2;
  ForEachSelected([level](std::uint32_t mid, std::uint32_t kind) { Actions().SetPriority(mid, kind, level); }, false);
}
void CJrnListView::OnInformation() {
  ForEachSelected([](std::uint32_t mid, std::uint32_t kind) { Actions().Information(mid, kind); }, false);
}

// The contact window of the selected entry's peer: the sender of a received entry, the recipient
// of a sent one; the directory's entry when the address solves, else a new contact for it.
void CJrnListView::OnDescribe() {
  CollectSelection();
  client::AppServices* app = client::App();
  if (m_selection.size() != 1 || app == nullptr) return;
  const int row = FindRow(m_selection.front());
  JRNREC record;
  if (row < 0 || !ReadRecord(*GetEntry(row), record)) return;
  const std::string peer = GetEntry(row)->kind == directory::kKindOutbox ? record.recipient() : record.originator();
  if (peer.empty()) return;
  std::string name;
  bool isPrivate = false, group = false, list = false;
  // When the address does not solve, the address itself serves as the name of the new contact.
  if (!directory::SolveAddressOrName(peer.c_str(), name, isPrivate, group, list)) name = peer;
  app->OpenContactWindow(Wide(name), isPrivate, Wide(peer), nullptr);
}

// One entry is forwarded in a document of its own; several go through the batch, which also turns
// down an empty selection.
void CJrnListView::OnForward() {
  CollectSelection();
  if (m_selection.size() == 1) {
    const int row = FindRow(m_selection.front());
    if (row >= 0 && (GetEntry(row)->flags & kRowNoForward) == 0) Actions().Forward(m_selection.front(), GetEntry(row)->kind);
    return;
  }
  StartForwardBatch(m_selection);
}

void CJrnListView::OnSaveAs() {
  CollectSelection();
  if (m_selection.empty()) return;
  client::SessionServices* session = client::Session();
  const std::string folder = session != nullptr ? win32::WideToMultiByte(session->UserDataFolder().GetString()) : std::string();
  // Without a session there is no user folder and nothing is saved.
  if (folder.empty()) return;
  ForEachSelected([&folder](std::uint32_t mid, std::uint32_t kind) { Actions().SaveInto(mid, kind, folder); }, false);
}

// Returns false, with nothing started, while a batch runs in some view, in the trash, with nothing
// selected or without a main frame window.
bool CJrnListView::StartPrint() {
  PrintBatch& batch = Printing();
  if (batch.printing.load() || BoxKind() == kBoxTrash) return false;
  CollectSelection();
  if (m_selection.empty()) return false;
  if (m_printWorker.joinable()) m_printWorker.join();  // the last batch has ended
  client::MainFrameServices* frame = client::MainFrame();
  HWND target = frame != nullptr ? frame->Window() : nullptr;
  if (target == nullptr) return false;
  batch.mids = m_selection;
  batch.count.store(static_cast<int>(m_selection.size()));
  batch.cancel.store(false);
  // Set before the thread exists, because the worker clears it at its end; set afterwards, it
  // could stay true after a very short batch.
  batch.printing.store(true);
  // A new flag for each worker, so StopPrintWorker cannot mistake the end of an earlier one for
  // the end of this one.
  m_printDone = std::make_shared<std::atomic<bool>>(false);
  m_printWorker = std::thread(RunPrintBatch, batch.mids, target, BatchEventName("QelPrinting%d"), m_printDone);
  return true;
}

void CJrnListView::OnPrintEntries() { StartPrint(); }

// Two or more entries may be in mixed states, so each command is offered. For a single one its
// record decides: an unread, unflagged entry offers "mark read" and "set flag" only. Trash, an
// empty selection and an unreadable record offer nothing.
void CJrnListView::GetFlagMenuState(bool& setFlag, bool& clearFlag, bool& markRead, bool& markUnread) {
  setFlag = clearFlag = markRead = markUnread = false;
  CollectSelection();
  if (BoxKind() == kBoxTrash || m_selection.empty()) return;
  if (m_selection.size() >= 2) {
    setFlag = clearFlag = markRead = markUnread = true;
    return;
  }
  const int row = FindRow(m_selection.front());
  JRNREC record;
  if (row < 0 || !ReadRecord(*GetEntry(row), record)) return;
  (record.unread() ? markRead : markUnread) = true;
  ((record.read_flags() & kFlaggedState) ? clearFlag : setFlag) = true;
}

// These handlers ask the control for its count and do not touch m_selection, which belongs to the
// commands.
void CJrnListView::OnUpdateAnySelected(CCmdUI* pCmdUI) {
  pCmdUI->Enable(m_bCreated && m_wndReport.GetSelectedCount() > 0);
}
void CJrnListView::OnUpdateOneSelected(CCmdUI* pCmdUI) {
  pCmdUI->Enable(m_bCreated && m_wndReport.GetSelectedCount() == 1);
}
void CJrnListView::OnUpdateFlagCommands(CCmdUI* pCmdUI) {
  pCmdUI->Enable(m_bCreated && m_wndReport.GetSelectedCount() > 0 && BoxKind() != kBoxTrash);
}
void CJrnListView::OnUpdatePrint(CCmdUI* pCmdUI) {
  pCmdUI->Enable(m_bCreated && m_wndReport.GetSelectedCount() > 0 && BoxKind() != kBoxTrash && !PrintRunning());
}
void CJrnListView::OnUpdateForward(CCmdUI* pCmdUI) {
  const int selected = m_bCreated ? m_wndReport.GetSelectedCount() : 0;
  bool enable = selected > 0;
  if (selected == 1) {
    int row = -1;
    m_wndReport.GetSelectedItems(&row, 1);
    CFileObject* entry = GetEntry(row);
    JRNREC record;
    // For a single entry the record is read directly, so the answer does not depend on the row
    // having been drawn. An unreadable record leaves the command enabled.
    enable = entry != nullptr && !(ReadRecord(*entry, record) && (record.entry_flags() & kRecordNoForward));
  }
  pCmdUI->Enable(enable);
}
// Runs once for each of the importance commands. The commands are enabled for any selection, but a
// check mark appears only for a single readable entry, on the command that matches its level;
// levels other than 0 and 2 count as normal.
void CJrnListView::OnUpdateImportance(CCmdUI* pCmdUI) {
  const bool one = m_bCreated && m_wndReport.GetSelectedCount() == 1;
  pCmdUI->Enable(m_bCreated && m_wndReport.GetSelectedCount() > 0);
  int check = 0;
  if (one) {
    int row = -1;
    m_wndReport.GetSelectedItems(&row, 1);
    JRNREC record;
    if (CFileObject* entry = GetEntry(row); entry != nullptr && ReadRecord(*entry, record)) {
      const int level = message::GetPriorityOfRecord(record);
      const UINT wanted = level == 0 ? kCmdImportanceLow : level == 2 ? kCmdImportanceHigh : kCmdImportanceNormal;
      check = pCmdUI->m_nID == wanted ? 1 : 0;
    }
  }
  pCmdUI->SetCheck(check);
}
