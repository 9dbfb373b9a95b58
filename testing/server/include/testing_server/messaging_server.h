// A messaging server for tests and for trying the client suite by hand. It speaks the server side
// of the SMI object stream over TCP: it accepts sessions (and can connect back to a service
// provider's listener), answers capabilities, login and session-start requests for configured
// users, routes transactions to handlers by verb, takes store-and-forward jobs and sends their
// delivery reports, pushes documents to logged-in users, and records every message it receives.
// Handlers are kept per request type, so further services plug in without touching the core.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tpxclient/smi.h"
#include "tpxclient/tsend.h"

namespace testing_server {

// A file on disk holding the content of a file object: received file objects are written to one
// as they arrive. The file is removed when the last object sharing it goes.
class StoredFile {
 public:
  StoredFile(std::string path, std::uint64_t size) : path_(std::move(path)), size_(size) {}
  ~StoredFile();
  StoredFile(const StoredFile&) = delete;
  StoredFile& operator=(const StoredFile&) = delete;

  const std::string& path() const { return path_; }
  std::uint64_t size() const { return size_; }
  // The whole content, read back from the file. Throws std::runtime_error when it cannot be read.
  std::string Read() const;

 private:
  std::string path_;
  std::uint64_t size_;
};

// One object of a message. A data object holds its bytes in `data`. A file object holds its
// content either in `data` (made in memory, e.g. with File) or, when it was received, in a stored
// file (`stored`, `data` empty); Content() gives it either way.
struct Object {
  std::uint32_t tag = 0;
  std::uint16_t type = SMI_OBJTYPE_DATA;
  std::uint16_t flags = 0;
  std::string data;
  std::shared_ptr<const StoredFile> stored;

  bool is_file() const { return type != SMI_OBJTYPE_DATA; }
  // Bytes of content, without reading a stored file.
  std::uint64_t size() const { return stored ? stored->size() : data.size(); }
  // The content: `data`, or the stored file read back.
  std::string Content() const { return stored ? stored->Read() : data; }
  static Object Data(std::uint32_t tag, std::string bytes);
  static Object File(std::uint32_t tag, std::string content);
};

// An SMI message as the server sees it: the header fields and the objects in order.
struct Message {
  SmiHeader header;
  std::vector<Object> objects;

  const Object* Find(std::uint32_t tag) const;
  Object* Find(std::uint32_t tag);
  std::string recipient() const { return SmiHeader::Text(header.recipient); }
  std::string sender() const { return SmiHeader::Text(header.sender); }
  std::uint32_t request_type() const { return header.request_type; }
  std::uint16_t mode() const { return header.mode; }

  // A request of the given type between two addresses, no objects.
  static Message Request(std::uint32_t request_type, const std::string& sender,
                         const std::string& recipient, std::uint32_t call_id = 0);
  // The answer frame of a request: addresses swapped, type, value and call id kept, mode answer,
  // the given answer status (1 = success, 2 = error), no objects.
  static Message AnswerTo(const Message& request, std::uint16_t status = 1);
};

// A message the server received, in arrival order over all sessions.
struct Received {
  std::uint64_t sequence = 0;  // 1, 2, ...
  std::uint32_t session = 0;
  Message message;
};

// A user the server accepts. `key` 0 accepts any key; `login_name` is the second name the answer
// carries (the user name when empty). A user with a `refusal` (a session-start result text such
// as "16") is known but refused: a session start answers that result, a login is refused.
// A domain user DOMAIN\user may log in as DOMAIN\user\password, keyed by that password.
struct User {
  std::string name;
  std::uint32_t key = 0;
  std::string login_name;
  std::string refusal;
  // Result bits of an accepted session start, in decimal ("1"; "65" also asks for a new password).
  std::string accepted_result = "1";
};
// The key a client sends for a password: the name key of the upper-cased password.
std::uint32_t PasswordKey(const std::string& password);

struct TransactionRequest {
  std::uint32_t session = 0;
  std::string sender;     // from the transaction record
  std::string recipient;  // from the transaction record
  std::string query;
  std::string verb;  // first word of the query, upper-cased
  const Object* attachment = nullptr;  // object tag 41, if any
  const Message* message = nullptr;
};
struct TransactionReply {
  std::uint32_t status = 0;
  std::string query;
  std::optional<Object> attachment;  // sent as object tag 41
  bool answer = true;                // false: nothing is sent (the caller's wait runs out)
};
using TransactionHandler = std::function<TransactionReply(const TransactionRequest&)>;

// The answer to a transaction request: its record with the reply's status and query (cut to 511
// characters), the attachment as object tag 41. An error answer (status 2) without objects when
// the request holds no transaction record.
Message TransactionAnswer(const Message& request, const TransactionReply& reply);
// The answer to a capabilities request: the capability object with one bit per request type the
// server answers (types 1 to 256; others are left out).
Message CapabilitiesAnswer(const Message& request, const std::vector<std::uint32_t>& request_types);
// A transaction request of the server's own, e.g. to an applet's address (its last ";id" part
// routes it to that applet).
Message TransactionMessage(const std::string& sender, const std::string& recipient, const std::string& query,
                           std::uint32_t call_id = 0);

// A store-and-forward job the server accepted (a send or a multi-send).
struct Job {
  std::uint32_t mid = 0;  // assigned by the server
  std::uint32_t session = 0;
  std::uint32_t request_type = SMI_SEND;  // or SMI_NSEND
  std::string reply_to;  // the header sender of the job: where its reports go
  t_send record;         // as received, with the assigned mid
  std::string document;  // content of the document object (tag 2), empty without one
  std::vector<std::string> recipients;  // a multi-send's list
  bool cancelled = false;               // a storno named it
};

// A document the server delivers to a user.
struct Document {
  std::string user;  // recipient (ZVK:<system>/<user>; a configured user by its configured name)
  std::string originator = "ZVK:TESTSRV/SYSTEM";
  std::string subject;
  std::string file_name = "document.txt";  // the name the record carries
  std::string content;
};

struct Options {
  std::string bind_address = "127.0.0.1";
  std::uint16_t port = 0;  // 0: an ephemeral port
  std::string system_name = "TESTSRV";
  bool packbits = false;        // code what the server sends (and ask peers to code theirs)
  bool session_start = true;    // announce the session-start capability
  bool auto_report = true;      // send a report at once for every accepted job
  std::uint16_t report_success_code = 1;
  // Result text of a refused session start (a refusal bit value).
  std::string refusal_result = "8";
  // After the accepted report of a job, one delivery report per recipient (a multi-send's list
  // or the record's recipient), each naming its recipient.
  bool delivery_reports = false;
  // A job to users of this server is also delivered: pushed to the sessions they are logged in
  // on, and its record added to the journal as the originator's entry.
  bool deliver_locally = false;
  // Receive buffer of accepted sessions in bytes (0: the system's, which grows on demand). A
  // small one bounds how much a peer can write while the server does not read.
  int receive_buffer = 0;
  // How many received and how many sent messages the server keeps for ReceivedMessages,
  // SentMessages and WaitFor, the oldest dropped first; 0 keeps every one. A long-running
  // server bounds them so that its memory does not grow with the traffic.
  std::size_t record_limit = 0;
};

// One journal delete the server received: its mode word and the mids it named.
struct JournalDeleteBatch {
  std::uint16_t mode = 0;
  std::vector<std::uint32_t> mids;
};

class MessagingServer;
struct SessionState;

// What a request handler is given: the session, the request, and the means to answer.
struct Exchange {
  MessagingServer& server;
  std::uint32_t session;
  const Message& request;
  // Sends a message on the request's session.
  bool Send(Message message) const;
};
using RequestHandler = std::function<void(const Exchange&)>;

struct SessionInfo {
  std::uint32_t id = 0;
  std::string peer;            // a.b.c.d:port of the other end
  bool outgoing = false;       // made by ConnectBack
  bool open = false;
  std::vector<std::string> users;  // users logged in on this session
  std::string listener;        // host:port of the provider's listener, from its sender address
};

class MessagingServer {
 public:
  explicit MessagingServer(Options options = {});
  ~MessagingServer();
  MessagingServer(const MessagingServer&) = delete;
  MessagingServer& operator=(const MessagingServer&) = delete;

  // Listens and starts accepting; returns the port. Throws std::system_error.
  std::uint16_t Start();
  // Closes every session and joins every thread. Must not be called from a handler.
  void Stop();
  std::uint16_t port() const { return port_; }
  const Options& options() const { return options_; }
  // ZVK:<system>/<user>
  std::string UserAddress(const std::string& user) const;

  // Configuration (may change while running).
  void AddUser(User user);
  // A transaction handler must not wait for the peer to act on an answer to an earlier message
  // (see Send).
  void SetTransactionHandler(const std::string& verb, TransactionHandler handler);
  // For transactions whose verb has no handler; the built-in one answers status 1 and
  // "ERROR unknown transaction <verb>".
  void SetDefaultTransactionHandler(TransactionHandler handler);
  // Replaces the handler of a request type (built in: 2 send, 23 capabilities, 24 fetch,
  // 25 storno, 31 login, 34 multi-send, 52 transaction, 55 session start, 56 password change).
  // Requests of a type without handler are only recorded. An empty handler removes one.
  void SetRequestHandler(std::uint32_t request_type, RequestHandler handler);
  // The handler of a request type, or an empty function.
  RequestHandler GetRequestHandler(std::uint32_t request_type) const;
  // Receives one line per message received or sent and per session event. Called from the
  // server's threads, sometimes under its lock: it must not call the server.
  void SetLog(std::function<void(const std::string&)> log);

  // Sends a message on a session. The flags are set by the server's coding. The answers a
  // session's handlers send for messages that came in one read go out together, in one write,
  // after the last of them was handled (before a handler set with SetRequestHandler runs, those
  // held so far go out: such a handler may wait for the peer).
  bool Send(std::uint32_t session, Message message);
  // Delivers a document: an SMI_SEND request without applet id, record and content. To the
  // sessions on which the user is logged in, or to the given one. Returns the mid, 0 when no
  // session took it.
  std::uint32_t PushDocument(const Document& document);
  std::uint32_t PushDocument(std::uint32_t session, const Document& document);
  // Sends a report on a job to the address the job came from. False for an unknown mid or a
  // closed session.
  bool SendReport(std::uint32_t mid, std::uint16_t success_code, const std::string& status_text);

  // One delivery report (success code 2) per recipient of a job, sent to where the job came
  // from. False for an unknown mid or a closed session.
  bool SendDeliveryReports(std::uint32_t mid);

  // The journal and the correlation data set that database sync, journal delete and the
  // correlation transactions ("CREAD", "CWRITE") work on.
  void SetJournal(std::vector<std::uint32_t> mids);
  std::vector<std::uint32_t> Journal() const;
  // Journal records (2024-byte send records; mid at +0, update id at +4) that database sync
  // pages through (reads of database 1 by recipient or originator); their mids become the
  // journal.
  void SetJournalRecords(std::vector<t_send> records);
  std::vector<t_send> JournalRecords() const;
  // Adds one record with the next update id (above every record's); the update id.
  std::uint32_t AddJournalRecord(t_send record);
  // Every journal delete received so far (a read of a record by mid answers from the journal
  // records too).
  std::vector<JournalDeleteBatch> JournalDeletes() const;
  // Waits until `count` journal deletes have been received in all; those received by then.
  std::vector<JournalDeleteBatch> WaitForJournalDeletes(std::size_t count, std::chrono::milliseconds timeout) const;
  void NoteJournalDelete(JournalDeleteBatch batch);
  // Removes the mids from the journal; the number removed.
  std::size_t DeleteFromJournal(const std::vector<std::uint32_t>& mids);
  // Sends a database sync of the journal to an address on a session: progress notices
  // (type 63) page by page, then the completion (type 28 request) with the count and a new
  // update id, which is returned (0 when a send failed).
  std::uint32_t PushDbSync(std::uint32_t session, const std::string& address, std::uint32_t type,
                           const std::string& name);
  void SetCorrelation(const std::string& domain, const std::string& classname,
                      const std::string& classvalue, const std::string& keyname, const std::string& value);
  std::optional<std::string> Correlation(const std::string& domain, const std::string& classname,
                                         const std::string& classvalue, const std::string& keyname) const;

  // Sessions.
  std::vector<SessionInfo> Sessions() const;
  std::optional<SessionInfo> Session(std::uint32_t id) const;
  // Shuts the connection down; the peer sees it closed. False for an unknown or closed session.
  bool DropSession(std::uint32_t id);
  void DropAll();
  // Connects to a provider's listener; the connection becomes a session. 0 and `error` when the
  // connection fails. A provider opens its listener only after a connection broke, so a refused
  // connect is tried again, every 20 ms, until `patience` has passed.
  std::uint32_t ConnectBack(const std::string& host, std::uint16_t port, std::string* error = nullptr,
                            std::chrono::milliseconds patience = std::chrono::milliseconds(0));
  // The same to the listener a session's provider named in its sender address.
  std::uint32_t ConnectBack(std::uint32_t session, std::string* error = nullptr,
                            std::chrono::milliseconds patience = std::chrono::milliseconds(0));
  // Waits for a session whose id is above `after`; returns its id, 0 on time-out.
  std::uint32_t WaitForSession(std::chrono::milliseconds timeout, std::uint32_t after = 0);
  // Waits until a session is closed; false on time-out.
  bool WaitForSessionClosed(std::uint32_t id, std::chrono::milliseconds timeout);

  // Received messages.
  std::vector<Received> ReceivedMessages() const;
  // The messages the server sent, in order (`session` is the one they went to). A message without
  // files is recorded as it is written, before its bytes go out: what a peer has received is
  // recorded (also when its send then fails); others once they went out.
  std::vector<Received> SentMessages() const;
  // The first received message from `from_sequence` on that matches; waits up to the time-out.
  std::optional<Received> WaitFor(const std::function<bool(const Received&)>& match,
                                  std::chrono::milliseconds timeout, std::uint64_t from_sequence = 0);
  // The sequence number the next received message will get.
  std::uint64_t NextSequence() const;

  std::vector<Job> Jobs() const;
  std::optional<Job> WaitForJob(std::chrono::milliseconds timeout, std::uint32_t after_mid = 0);

  // Used by the built-in handlers; also available to custom ones.
  void NoteLogin(std::uint32_t session, const std::string& user);
  std::optional<User> FindUser(const std::string& name) const;
  std::uint32_t NextMid();

  struct Impl;

 private:
  friend struct Builtins;
  void AcceptLoop();
  std::uint32_t AddSession(int fd, const std::string& peer, bool outgoing);
  void ReadLoop(std::shared_ptr<SessionState> session);
  void Retire(const std::shared_ptr<SessionState>& session);
  bool PushDocumentAs(std::uint32_t session, const Document& document, std::uint32_t mid);
  // Send with `message` swapped into the record of sent messages: the caller gets the storage of
  // the entry it replaced (or an empty message).
  bool SendMessage(std::uint32_t session, Message& message);
  // Sends what the session holds; false when the connection failed.
  bool Flush(SessionState& session);

  Options options_;
  std::uint16_t port_ = 0;
  std::unique_ptr<Impl> impl_;
};

// Matchers for WaitFor.
std::function<bool(const Received&)> IsRequest(std::uint32_t request_type);
std::function<bool(const Received&)> IsAnswer(std::uint32_t request_type);
// An SMI_SEND whose record is a report (document type 2) with the given mid.
std::function<bool(const Received&)> IsReportFor(std::uint32_t mid);

}  // namespace testing_server
