// Internal state of MessagingServer shared by its source files: the sessions with their reader
// threads, the handler tables, the users, the record of received messages and the jobs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing_server/messaging_server.h"
#include "testing_server/smi_stream.h"

namespace testing_server {

struct SessionState {
  std::uint32_t id = 0;
  std::string peer;
  bool outgoing = false;
  // Writers hold write_lock for a whole message; the descriptor is closed (set to -1) only under
  // it and only after the reader thread was joined.
  std::mutex write_lock;
  int fd = -1;
  // Under write_lock: the buffer and the stream messages are written through, kept from one to
  // the next (each leaves the buffer empty).
  struct Output {
    explicit Output(int fd) : buffer(fd), stream(&buffer) {}
    SocketOutBuf buffer;
    std::ostream stream;  // goes first: the buffer sends what it holds when it goes
  };
  std::unique_ptr<Output> out;
  // Under write_lock: plain messages written but not yet sent (see hold_answers).
  std::vector<char> pending;
  // Used by the reader thread only: while another whole message is buffered, the answers its
  // handlers send on this session wait in `pending` and go out with the later ones in one send.
  bool hold_answers = false;
  std::thread reader;
  std::mutex retire_lock;  // guards joining the reader
  std::atomic<bool> open{true};
  std::atomic<bool> finished{false};  // the reader thread has returned
  // Guarded by the server's lock.
  std::set<std::string> users;  // upper-cased
  std::vector<std::string> user_names;
  std::string listener;
};

// Messages in arrival order, oldest first, at most `limit` of them (0: all). At the limit the
// oldest entry's storage takes the new message (a ring), so a long-running server records
// without allocating for every message.
class RecordLog {
 public:
  template <class M>
  void Add(std::size_t limit, std::uint64_t sequence, std::uint32_t session, M&& message) {
    if (limit == 0 || items_.size() < limit) {
      items_.push_back(Received{sequence, session, std::forward<M>(message)});
      return;
    }
    Received& oldest = items_[head_];
    oldest.sequence = sequence;
    oldest.session = session;
    oldest.message = std::forward<M>(message);
    head_ = (head_ + 1) % items_.size();
  }
  // The same with `message` swapped into the entry: it gets the storage of the entry replaced at
  // the limit, or is left empty.
  void Swap(std::size_t limit, std::uint64_t sequence, std::uint32_t session, Message& message) {
    if (limit == 0 || items_.size() < limit) {
      items_.push_back(Received{sequence, session, std::move(message)});
      message = Message{};
      return;
    }
    Received& oldest = items_[head_];
    oldest.sequence = sequence;
    oldest.session = session;
    oldest.message.header = message.header;
    oldest.message.objects.swap(message.objects);
    head_ = (head_ + 1) % items_.size();
  }
  std::size_t size() const { return items_.size(); }
  // The i-th oldest entry.
  const Received& operator[](std::size_t i) const { return items_[(head_ + i) % items_.size()]; }
  // The index of the oldest entry whose sequence is above `sequence` (sequences rise from the
  // oldest entry on); size() when there is none.
  std::size_t FirstAfter(std::uint64_t sequence) const {
    std::size_t first = 0, end = items_.size();
    while (first < end) {
      const std::size_t mid = first + (end - first) / 2;
      if ((*this)[mid].sequence <= sequence)
        first = mid + 1;
      else
        end = mid;
    }
    return first;
  }
  std::vector<Received> Copy() const {
    std::vector<Received> out;
    out.reserve(items_.size());
    for (std::size_t i = 0; i < items_.size(); ++i) out.push_back((*this)[i]);
    return out;
  }

 private:
  std::vector<Received> items_;
  std::size_t head_ = 0;  // the oldest entry, once the limit is reached
};

struct MessagingServer::Impl {
  mutable std::mutex lock;
  std::condition_variable changed;  // a message, a job or a session came or a session closed

  std::map<std::string, User> users;  // by upper-cased name
  std::map<std::string, TransactionHandler> transactions;  // by upper-cased verb
  TransactionHandler default_transaction;
  struct Handler {
    RequestHandler call;
    // One of the server's own, which never waits for the peer: the answers held for the messages
    // before it need not go out first.
    bool own = false;
  };
  std::map<std::uint32_t, Handler> handlers;

  std::map<std::uint32_t, std::shared_ptr<SessionState>> sessions;
  std::uint32_t next_session = 1;
  RecordLog received;  // at most Options::record_limit (0: all)
  std::uint64_t next_sequence = 1;
  RecordLog sent;
  std::uint64_t next_sent = 1;
  std::vector<Job> jobs;
  std::map<std::uint32_t, Job> pushed;  // documents the server delivered, by mid (for fetches)
  std::uint32_t next_mid = 1000;
  std::vector<std::uint32_t> journal;  // mids, in order
  std::map<std::uint32_t, t_send> journal_records;  // the records database sync reads, by mid
  std::vector<JournalDeleteBatch> journal_deletes;  // every well-formed journal delete, in order
  std::map<std::string, std::string> correlations;  // by CorrelationKey

  std::mutex log_lock;
  std::function<void(const std::string&)> log;
  // Whether `log` is set, read without the lock on every message; a line built while the log
  // goes away is dropped by Log.
  std::atomic<bool> logging{false};

  int listen_fd = -1;
  int wake_pipe[2] = {-1, -1};
  std::thread acceptor;
  bool running = false;
  bool stopping = false;  // under lock: Stop has begun; no session may be added

  void Log(const std::string& line);
  // Whether a log takes lines: the lines of every message are built only then.
  bool Logging();
};

// The header of Message::AnswerTo.
void SetAnswerHeader(const Message& request, SmiHeader& header, std::uint16_t status = 1);
// Makes `answer` (its storage reused) what TransactionAnswer returns.
void FillTransactionAnswer(const Message& request, const TransactionReply& reply, Message& answer);

// Registers the handlers of the request types the server answers itself.
void InstallBuiltinHandlers(MessagingServer& server);
// The record of a document the server delivers (to the user, by the name its login gave).
t_send DocumentRecord(const MessagingServer& server, const Document& document, std::uint32_t mid);
// The mid a fetch request asks for, and the answer with the record and the document (an error
// answer without a record).
std::uint32_t FetchedMid(const Message& request);
Message FetchAnswer(const Message& request, const t_send* record, const std::string& document);
// Database sync (28) and journal delete (7) over the journal.
void InstallDatabaseService(MessagingServer& server);
// True when a request's body (object `tag`) names the journal database: such reads and deletes
// go to the journal, the others to the directory.
bool IsJournalRequest(const Message& request, std::uint32_t tag);
// The journal walk (a journal read with index 33): the next record of the key's recipient and
// inbox state after (or from) the key's folder and mid, in memory; an empty answer at the end.
void JournalWalkRead(const Exchange& ex, Message& answer);
// The correlation transactions "CREAD" and "CWRITE" over the correlation data set.
void InstallCorrelationService(MessagingServer& server);

// Upper-cases ASCII letters in place; Upper gives an upper-cased copy.
void UpperInPlace(std::string& text);
std::string Upper(std::string text);
// One-line description of a message for the log.
std::string Describe(const Message& message);

}  // namespace testing_server
