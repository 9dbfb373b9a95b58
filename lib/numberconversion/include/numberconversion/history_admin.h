// The history log: a text record of conversions for the NCOs, clients and connect points whose
// write-log flag is on. Entries are posted from any converting thread and written on the log's
// own queue thread, one line per entry (the entry's text form, CR LF, ANSI code page) in
//   R\NCOHistory\NCO\<nco>.log
//   R\NCOHistory\Client\<client>\<client>.log
//   R\NCOHistory\Client\<client>\<connect point>.log
// Names that could leave those folders (separators, "..", control characters, reserved device
// names, empty) are refused. A file over the maximum size is cut to its newest half, starting
// at a line. Entries posted while the log is not started are dropped, and at most a fixed
// number of entries wait for the thread; beyond that new entries are dropped.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "foundation/delegate.h"
#include "foundation/msgqueue.h"
#include "foundation/lock.h"
#include "foundation/path.h"
#include "foundation/refcountable.h"
#include "numberconversion/conversion_results.h"

namespace Vo::NumberConversion {

class NCMainTree;

class HistoryAdmin : public Vo::NonCopyable {
 public:
  enum Message { LogNCOMessage = 0, LogClientMessage = 1, LogConnectPointMessage = 2 };
  static constexpr int kPostPriority = 2;
  static constexpr std::uint32_t kDefaultMaxFileSizeKB = 1024;
  static constexpr std::size_t kDefaultMaxPending = 10000;

  // The parameter of every history message: one counted reference to the entry.
  class LogParam : public Vo::RefCountableImpl {
   public:
    LogParam(LogEntry* entry, std::atomic<std::size_t>* pending);
    LogEntry& GetEntry() const { return *m_entry; }

   protected:
    ~LogParam() override;

   private:
    Vo::RefHolder<LogEntry> m_entry;
    std::atomic<std::size_t>* m_pending;
  };

  // The maximum file size in KB, asked on every write; 0 means the default.
  using MaxFileSizeSource = std::function<std::uint32_t()>;

  // History directory := root with "NCOHistory" appended. Starts when asked.
  HistoryAdmin(const Vo::String& rootPath, bool start);
  ~HistoryAdmin() override;

  // Queue the entry for its NCO's, client's or connect point's file and return at once. False
  // (and the entry dropped) when the log is not started, the queue is full or a name is refused.
  bool LogNCO(LogEntry& entry);
  bool LogClient(LogEntry& entry);
  bool LogConnectPoint(LogEntry& entry);

  // Creates the history folders and starts the thread (discarding anything waiting).
  void Start();
  // Discards waiting entries and waits for the thread to end.
  void Stop();
  // Moves the log to the given directory (used as given), keeping its started state.
  void SetHistoryRoot(const Vo::String& path);
  // Waits until every entry posted before the call has been written or dropped. False when the
  // thread is not running.
  bool Flush();

  // Where the maximum file size comes from; without a source (or with 0) it is the default.
  void SetMaxFileSizeSource(MaxFileSizeSource source);
  // The settings of a main tree as that source.
  static MaxFileSizeSource MainTreeMaxFileSize(NCMainTree& tree);
  // How many entries may wait for the thread.
  void SetMaxPending(std::size_t count) { m_maxPending = count; }

  const Vo::Path& GetHistoryDirectory() const { return m_directory; }
  bool IsPathAvailable() const { return m_pathAvailable; }
  bool IsStarted() const { return m_started; }

  // Whether a name can be used as one file or folder name below the history directory.
  static bool IsSafeName(const Vo::String& name);

 private:
  static constexpr int kFlushMessage = 100;

  bool Post(int message, LogEntry& entry);
  // Whether the names the message's file is built from are safe; logs the entry when not.
  static bool HasUsableNames(int message, const LogEntry& entry);
  bool CreateHistoryDirectories();
  void OnMessage(int message, Vo::RefCountable* parameter);
  void WriteEntry(const Vo::Path& path, const LogEntry& entry);
  std::uint64_t MaxFileSizeBytes() const;

  Vo::Path m_directory;
  std::atomic<std::size_t> m_pending{0};
  std::atomic<std::size_t> m_maxPending{kDefaultMaxPending};
  mutable std::mutex m_maxFileSizeLock;
  MaxFileSizeSource m_maxFileSize;
  std::atomic<bool> m_pathAvailable{false};
  std::atomic<bool> m_started{false};
  std::unique_ptr<Vo::MsgQueueDelegate> m_queue;
};

// The history log the conversion drivers post to for NCOs with their write-log flag on; none
// until the owner sets one, and the owner clears it before the log goes.
void SetEngineHistoryAdmin(HistoryAdmin* history);
HistoryAdmin* GetEngineHistoryAdmin();

}  // namespace Vo::NumberConversion
