// The journal list view: the rows of one journal box (the inbox and its mail folders with their
// "unread" and "flagged" filter folders, the sent box, the outbox, the recurrent box, the trash,
// the telephony box and the result list of a message search), each row a message id whose texts
// are read from the journal record when the report control asks for them. The view adds to the
// message list its 26 journal columns with a layout per box, the updates the journal notices
// bring, the preview lines, the commands on the selected entries and the batch print.
//
// The view and its rows belong to the user-interface thread; the print worker only posts to the
// main window and waits on the print-done event.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client_journal/subject_cache.h"
#include "client_lists/file_list_view.h"
#include "directory/journal_record.h"

namespace journal {

inline constexpr int kJournalColumnCount = 26;
enum JournalColumn : int {
  kColOriginator = 0,
  kColRecipient = 1,
  kColReceiveTime = 2,
  kColSendTime = 3,
  kColMessageId = 4,
  kColSubject = 5,
  kColDeleteFlags = 6,
  kColReadState = 7,
  kColDocumentStatus = 8,
  kColStatus = 9,
  kColShortStatus = 10,
  kColService = 11,
  kColFollowUp = 15,
  kColInOut = 22,
  kColFormat = 23,
  kColPriority = 25,
  kColLocalSendTime = 99,  // the send time in the user's zone (sorts as a time)
};

// Box kinds.
inline constexpr std::uint32_t kBoxInbox = 7, kBoxSent = 8, kBoxTelephony = 9, kBoxTrash = 28, kBoxQuery = 39,
                               kBoxSearch = 55, kBoxRecurrent = 63, kBoxOutbox = 64;
// The boxes whose rows are outbox entries (kind 42).
bool IsOutboxTypeBox(std::uint32_t box);
// The kind of the rows a box shows: 42 for the outbox-type boxes, 43 for the trash, else 41.
std::uint32_t RowKindOf(std::uint32_t box);
// 2 time (2, 3, 99), 1 number (4, 16, 18-22, 24, 25), 3 text.
int JournalSortMethod(int column);
// The layout record of a box: its default columns ("%d, 0, " each) and sort; listClass is the box
// kind (the telephony box's is 9).
file_list::ColumnLayout JournalDefaultLayout(std::uint32_t box);
// The row's preview mode from the options (bit 1 auto-preview line, bit 2 subject line): an inbox
// entry's auto-preview when read and previewRead, or unread and previewUnread; the subject line
// for every row with previewSubject.
int PreviewModeOf(bool inboxEntry, bool read, bool previewRead, bool previewUnread, bool previewSubject);

// What the commands do to one entry, each through a send document of the entry (the default
// implementation); tests install their own. Every call returns false when the entry could not be
// opened or the step failed.
class EntryActions {
 public:
  virtual ~EntryActions() = default;
  virtual bool SendAgain(std::uint32_t mid, std::uint32_t kind) = 0;
  virtual bool CancelSendOrder(std::uint32_t mid, std::uint32_t kind) = 0;
  virtual bool SetFlag(std::uint32_t mid, std::uint32_t kind, bool on) = 0;
  virtual bool SetRead(std::uint32_t mid, std::uint32_t kind, bool read) = 0;
  virtual bool SetPriority(std::uint32_t mid, std::uint32_t kind, int level) = 0;
  virtual bool SaveInto(std::uint32_t mid, std::uint32_t kind, const std::string& folder) = 0;
  virtual bool Reply(std::uint32_t mid, std::uint32_t kind, bool toAll) = 0;
  virtual bool Forward(std::uint32_t mid, std::uint32_t kind) = 0;
  virtual bool Information(std::uint32_t mid, std::uint32_t kind) = 0;

  // ---- The forward batch of several entries: one new message that receives a copy of each.
  // Makes the new message and shows it; false ends the batch before it starts.
  virtual bool BeginForwardBatch() = 0;
  // Opens the entry as a hidden send document (view mode 7); whether it has loaded; its file name.
  virtual bool OpenForForward(std::uint32_t mid, std::uint32_t kind) = 0;
  virtual bool ForwardLoaded(std::uint32_t mid) = 0;
  virtual std::string ForwardFileName(std::uint32_t mid) = 0;
  // Saves the opened entry as the file, hands the file to the new message, closes the entry.
  virtual bool SaveForForward(std::uint32_t mid, const std::string& path) = 0;
  virtual void AddForwardCopy(const std::string& path) = 0;
  virtual void CloseForwarded(std::uint32_t mid) = 0;
  // All are in: the new message comes to the front.
  virtual void EndForwardBatch() = 0;
};
// The file name of a batch copy: the extension after the last "/" or "\" replaced by ".PMF"
// (a name without one keeps its name).
std::string ForwardCopyName(const std::string& fileName);
// The per-user folder of the batch copies (its two levels created when missing); "" when a
// level cannot be made.
std::string ForwardFolder();
// The installed actions (null: the send documents').
void SetEntryActions(EntryActions* actions);
EntryActions& Actions();

// The print list and flags shared by the print worker, the main frame and the printing dialog.
struct PrintBatch {
  std::vector<std::uint32_t> mids;     // the user-interface thread's, handed to the worker at start
  std::atomic<bool> printing{false};   // a batch runs: document views report to the main frame
  std::atomic<bool> cancel{false};     // the printing dialog's Cancel
  std::atomic<int> count{0};           // ids of the running batch (the dialog's N)
};
PrintBatch& Printing();

// Gives the explorer list frame its journal item (the programs that show the journal call it once).
void RegisterJournalViews();

// The name of a batch event: "QelPrinting%d" or "QelForwarding%d" with the main frame's number.
std::u16string BatchEventName(const char* pattern);

}  // namespace journal

class CJrnListView : public CFileListView {
  DECLARE_DYNCREATE(CJrnListView)

 public:
  using CCache = journal::SubjectCache;

  static constexpr UINT kTimerForward = 1122, kTimerRetire = 1123;
  static constexpr UINT kRetirePeriodMs = 15000;
  static constexpr UINT kForwardPollMs = 100;
  static constexpr int kForwardPolls = 300;
  static constexpr UINT kCmdSendAgain = 32981, kCmdCancelSend = 32982, kCmdForward = 32973, kCmdReply = 32975,
                        kCmdReplyAll = 38233, kCmdSetFlag = 32991, kCmdClearFlag = 32992, kCmdMarkUnread = 32993,
                        kCmdMarkRead = 32994, kCmdSaveAs = 33212, kCmdPrint = 38245, kCmdImportanceLow = 33003,
                        kCmdImportanceNormal = 33002, kCmdImportanceHigh = 33001, kCmdInformation = 32979,
                        kCmdDescribe = 33171, kCmdDescribe2 = 33178;
  // Record flag: the entry cannot be forwarded on its own; its row carries kRowNoForward.
  static constexpr std::uint32_t kRecordNoForward = 0x200000, kRowNoForward = 0x1000;

  CJrnListView();
  ~CJrnListView() override;

  // ---- The box.
  // Clears the selection list, remembers the settings entry's name and flags, and shows the box.
  virtual void SetBox(const CFileObject& box, const CFileObject* settingsEntry = nullptr);
  std::uint32_t BoxKind() const { return ListKind(); }
  std::uint32_t BoxFolder() const;

  // ---- Overridden operations of the list.
  void Refill() override;
  file_list::ColumnLayout* GetLayout(std::uint32_t kind, bool save, bool apply) override;
  void GetCellText(int row, int column, CFileObject& entry, RVITEM* item, bool sortKeyMode) override;
  BOOL GetSortMethod(int column, int& method) override;
  void DefineColumns() override;
  bool IsValidColumn(int column) const override { return column >= 0 && column < journal::kJournalColumnCount; }
  int GetColumnCount() const override { return journal::kJournalColumnCount; }
  void GetTitle(CString& text) const override;
  void SortByColumn(int column) override;

  // ---- Rows.
  // The row of a message id (pending: among the locally queued rows only); -1.
  int FindRow(std::uint32_t mid, bool pending = false) const;
  // Adds a row of the kind at its sorted place.
  void AddRow(std::uint32_t kind, std::uint32_t mid, bool pending = false);
  // A queued or changed outbox entry (new: queued locally just now; change: its record changed).
  void UpdateOutboxEntry(std::uint32_t mid, bool change, bool isNew);
  // A changed or new inbox entry of a folder.
  void UpdateInboxEntry(std::uint32_t mid, std::uint32_t folder, bool change);
  // The delivery report of a locally queued entry: its row takes the server id, or goes when the
  // report's record is final (flag 0x100).
  void ChangeLocalEntry(std::uint32_t localMid, std::uint32_t mid, const directory::JRNREC& report);
  // An entry named by id alone changed.
  void ChangeEntry(std::uint32_t mid);
  // A server journal entry for the trash.
  void AddTrashEntry(std::uint32_t mid);
  // Re-reads the row: moved to its sorted place when that changed, redrawn, or removed when its
  // record is gone.
  void ChangeRow(int row);

  // Opens a row's message through the main frame (in the preview with previewOnly: not when there
  // is no preview frame, nor from the search result list); a negative row opens the selection.
  void OpenEntries(bool previewOnly, int row);
  // Deletes the selected entries (permanent: past the trash); then the outbox sync or inbox poll.
  void DeleteSelected(bool permanent);

  // ---- Selection and commands.
  const std::vector<std::uint32_t>& CollectSelection();
  const std::vector<std::uint32_t>& Selection() const { return m_selection; }
  // Which of set flag, clear flag, mark read, mark unread apply to the selection.
  void GetFlagMenuState(bool& setFlag, bool& clearFlag, bool& markRead, bool& markUnread);
  // Forwards the entries as one new message (the forward batch); false when it could not start.
  bool StartForwardBatch(const std::vector<std::uint32_t>& mids);
  bool ForwardBatchRunning() const { return !m_forwardIds.empty(); }
  // Starts the print worker for the selection; false while one runs or with nothing selected.
  bool StartPrint();
  bool PrintRunning() const { return journal::Printing().printing.load(); }
  // Waits for the print worker (at most the bound; a late one is left to end by itself).
  void StopPrintWorker();

 protected:
  bool GetSortSpec(int& column, int& method, int& order) override;
  afx_msg int OnCreate(LPCREATESTRUCT lpcs);
  afx_msg void OnDestroy();
  afx_msg void OnTimer(UINT_PTR nIDEvent);
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
  afx_msg void OnSendAgain();
  afx_msg void OnCancelSend();
  afx_msg void OnForward();
  afx_msg void OnReply();
  afx_msg void OnReplyAll();
  afx_msg void OnSetFlag();
  afx_msg void OnClearFlag();
  afx_msg void OnMarkRead();
  afx_msg void OnMarkUnread();
  afx_msg void OnSaveAs();
  afx_msg void OnPrintEntries();
  afx_msg void OnImportance(UINT id);
  afx_msg void OnInformation();
  afx_msg void OnDescribe();
  afx_msg void OnUpdateAnySelected(CCmdUI* pCmdUI);
  afx_msg void OnUpdateOneSelected(CCmdUI* pCmdUI);
  afx_msg void OnUpdateFlagCommands(CCmdUI* pCmdUI);
  afx_msg void OnUpdatePrint(CCmdUI* pCmdUI);
  afx_msg void OnUpdateForward(CCmdUI* pCmdUI);
  afx_msg void OnUpdateImportance(CCmdUI* pCmdUI);
  DECLARE_MESSAGE_MAP()

 private:
  bool ReadRecord(const CFileObject& entry, directory::JRNREC& record) const;
  // Whether the record belongs to this view (box kind, folder, filter folder).
  bool InboxEntryBelongs(const directory::JRNREC& record, std::uint32_t folder) const;
  void RefreshPreviewModes();
  void SetRowLook(int row);
  void IconCell(const CFileObject& entry, const directory::JRNREC& record, CString& text, int& image);
  // Runs a per-entry step on every selected id; afterwards the outbox sync or the inbox poll.
  template <typename Step>
  void ForEachSelected(Step step, bool syncAfter);
  void AfterChange();
  void OnVeldra(WPARAM code, LPARAM lParam);
  void OnJournalNotice(WPARAM code, LPARAM lParam);
  void DrawPreview(const NMRVDRAWPREVIEW& draw);
  void ForwardNext();
  void ForwardStep();

  std::map<std::uint32_t, file_list::ColumnLayout> m_journalLayouts;
  bool m_layoutsLoaded = false;
  std::vector<std::uint32_t> m_selection;
  CString m_settingsName;
  std::uint32_t m_settingsFlags = 0;
  std::thread m_printWorker;
  std::shared_ptr<std::atomic<bool>> m_printDone;
  std::vector<std::uint32_t> m_forwardIds;
  std::size_t m_forwardIndex = 0;
  int m_forwardPolls = 0;
  std::string m_forwardFolder;
};
