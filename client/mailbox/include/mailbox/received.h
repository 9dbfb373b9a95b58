// The main frame's handling of what the server sends it: fetches of messages by id and the
// fetched messages handed to the windows that wait for them, delivery and read reports matched
// with the pending send jobs that caused them, and the service provider's database notices that
// set the synchronisation flags and start the journal reading.
//
// One object lives with the main frame and is used on the user-interface thread; it posts to the
// frame through the frame's window (client::MainFrame()). Reports that arrive while the number
// conversion engine is not ready wait in arrival order; a worker waits for the engine and posts
// "VELDRA!" NumberEngineWaitEnded, on which the frame calls OnNumberEngineWaitEnded, so the user
// interface never blocks on the engine and reports keep their order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "directory/journal_record.h"
#include "tpxclient/tsend.h"
#include "win32/types.h"
#include "win32/winuser.h"

namespace mailbox {

// A message window that waits for a fetched message (the send document of a message frame).
class WaitingDocument {
 public:
  virtual ~WaitingDocument() = default;
  virtual std::uint32_t Mid() const = 0;
  // The document waits for its attachments: the fetched message reloads it instead of opening.
  virtual bool WaitsForAttachments() const = 0;
  virtual void OpenFetched(const t_send& record) = 0;
  virtual void ReloadFetched(const t_send& record) = 0;
};

// What the frame gives the logic beyond its window.
class ReceivedHost {
 public:
  virtual ~ReceivedHost() = default;
  // The send document of the preview when it shows this message with a journal entry, else null.
  virtual WaitingDocument* PreviewDocument(std::uint32_t mid) = 0;
  // Asks every open outbox view to update its entry of the mid; true when one of them had it.
  virtual bool UpdateOutboxViews(std::uint32_t mid) = 0;
  // Tells every open outbox view that the entry of a local mid is the report's message now (the
  // view removes the entry when the report's flags have 0x100).
  virtual void ReplaceLocalEntry(std::uint32_t localMid, const t_send& report) = 0;
  virtual void SetJournalChangeHint(int hint) = 0;
  // The open windows of the database viewer.
  virtual std::vector<HWND> DatabaseWindows() const = 0;
  // The frame's first-synchronisation steps (each acts once per login) and its flag that the
  // system database has been loaded by the first of them.
  virtual void OnCorrelSysSynced() = 0;
  virtual void OnCorrelPhoneSynced() = 0;
  virtual bool SystemDatabaseLoaded() const = 0;
  // Command 38222 to the contact list views.
  virtual void RefreshContactLists() = 0;
  virtual void ResetProgressAnimation() = 0;
  // Start the inbox / outbox reading threads (the frame keeps their handles).
  virtual void StartInboxThread() = 0;
  virtual void StartOutboxThread() = 0;
};

// Commands and message texts.
inline constexpr UINT kCmdLogOff = 5410;
inline constexpr UINT kCmdPhoneDbSynced = 38001;
inline constexpr UINT kCmdDbProgressStep = 38002;
inline constexpr UINT kCmdPrivateDbSynced = 38220;
inline constexpr UINT kCmdCorrelDbSynced = 38221;
inline constexpr std::uint64_t kFetchSpareBytes = 10'000'000;

class ReceivedDocuments {
 public:
  // Free bytes on the volume of a folder; nullopt when it cannot be told.
  using FreeSpaceQuery = std::function<std::optional<std::uint64_t>(const std::string& folder)>;
  // Sends the fetch request (address, mid); true when it was handed on.
  using FetchSender = std::function<bool(const std::string& address, std::uint32_t mid)>;
  // Waits a pause between two looks at the engine; false when the wait was stopped.
  using Pause = std::function<bool(std::chrono::milliseconds)>;

  explicit ReceivedDocuments(ReceivedHost& host);
  // Stops the engine wait (see Stop).
  ~ReceivedDocuments();
  ReceivedDocuments(const ReceivedDocuments&) = delete;
  ReceivedDocuments& operator=(const ReceivedDocuments&) = delete;

  // Asks the server for the message of a journal record; with a requester the requester waits
  // for it (listed unless noListing). True when the fetch is under way or not needed; false when
  // the request failed or the inbound folder's volume has less than three times the message
  // size plus 10,000,000 bytes free (then message 551 and the log-off command).
  bool FetchDocument(const directory::JRNREC& record, bool noListing, WaitingDocument* requester);
  // A fetched message stored in its file (event 1): recorded and handed to every window waiting
  // for it.
  void PrivReceiveFetchedDocument(const t_send& record);
  // A delivery or read report (event 2), matched first in first out with the pending send jobs.
  void PrivReceiveReport(const t_send& report);
  // A database notice (event 3): kind 1 a correlation database, 2 the inbound journal, 3 the
  // outbound journal. Returns 1.
  int PrivDbSync(int kind, const std::string& name);
  // "VELDRA!" NumberEngineWaitEnded: matches (ready) or drops with an error the held reports.
  void OnNumberEngineWaitEnded(bool ready);

  // A waiting document that closes leaves the lists.
  void ForgetDocument(WaitingDocument* document);
  // Stops the engine wait cooperatively and drops the held reports (logout, closing).
  void Stop();

  // The frame's values.
  std::vector<std::uint32_t> FetchList() const { return fetchList_; }
  std::size_t WaitingCount() const { return waiting_.size(); }
  std::size_t HeldReports() const { return held_.size(); }
  int RefreshCountdown() const { return refreshCountdown_; }
  void SetRefreshCountdown(int seconds) { refreshCountdown_ = seconds; }
  bool IgnoreNextPhoneSync() const { return ignoreNextPhoneSync_; }
  void SetIgnoreNextPhoneSync(bool on) { ignoreNextPhoneSync_ = on; }

  // Seams (null restores the default): the free-space query (the platform's), the fetch request
  // (APL_FetchDocument), the engine's readiness (the engine's singleton exists), the pause of
  // the engine wait (a stoppable wait of that long), and a copy of every log line.
  void SetFreeSpaceQuery(FreeSpaceQuery query);
  void SetFetchSender(FetchSender sender);
  void SetEngineReady(std::function<bool()> ready);
  void SetPause(Pause pause);
  void SetLogSink(std::function<void(const std::string&)> sink);

  // Engine wait: this many looks, this far apart.
  static constexpr int kEngineTries = 150;
  static constexpr std::chrono::milliseconds kEngineTryPause{100};

 private:
  void Log(const char* format, ...);
  void LogError(const char* format, ...);
  void Emit(bool error, const char* format, va_list args);
  void MatchReport(const t_send& report);
  void StartEngineWait();
  void JoinEngineWait();
  bool PauseOrStop(std::chrono::milliseconds pause);

  ReceivedHost& host_;
  std::vector<std::uint32_t> fetchList_;
  std::vector<WaitingDocument*> waiting_;
  std::deque<t_send> held_;  // reports waiting for the engine, oldest first
  int refreshCountdown_ = -1;
  bool ignoreNextPhoneSync_ = false;

  FreeSpaceQuery freeSpace_;
  FetchSender fetch_;
  std::function<bool()> engineReady_;
  Pause pause_;
  std::function<void(const std::string&)> sink_;

  // The engine wait. The worker touches only these and the two seams it calls.
  std::mutex waitLock_;
  std::condition_variable waitChanged_;
  bool stopWait_ = false;
  std::thread waiter_;
};

// The frame's object that APL_PrivDbSync forwards to (null: none).
void InstallReceivedDocuments(ReceivedDocuments* received);

}  // namespace mailbox

// Forwards to the main frame's PrivDbSync; 0 when there is no frame. Exported with C++ linkage
// only, so that the client library's look-up of the plain name does not find it and the library
// queues the notices as event 3 (message mode).
int APL_PrivDbSync(int kind, const char* name);
