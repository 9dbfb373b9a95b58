// The request types the server answers itself: capabilities, login, session start,
// transactions and store-and-forward jobs; plus document pushes and job reports.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "cutil/smi_date_time.h"
#include "server_impl.h"
#include "testing_server/directory_service.h"
#include "tpxclient/smi_keys.h"
#include "tpxclient/wire.h"

namespace testing_server {

namespace wire = tpx::wire;

namespace {

// The least size of a login object that Check accepts, and the exact size of the one in the
// answer.
constexpr std::size_t kLoginSize = 132;
constexpr std::size_t kSessionStartSize = 500;
constexpr std::size_t kCapabilitySize = 1132;
constexpr std::size_t kCapabilityBits = 40;  // 32 bytes, bit n (from 1) = request type n
constexpr std::size_t kTransactionSize = 1548;
constexpr std::uint16_t kAccepted = 1;  // answer status of a login the server accepted (2: refused)
// Offsets in the transaction record: a 4-byte status, two 64-byte addresses at 8 and 72, and the
// query text, which fills the record to its end (1036 + 512 = 1548).
constexpr std::size_t kTransactionStatus = 4;
constexpr std::size_t kTransactionSender = 8;
constexpr std::size_t kTransactionRecipient = 72;
constexpr std::size_t kTransactionQuery = 1036;
constexpr std::size_t kTransactionQuerySize = 512;

std::uint8_t* Bytes(std::string& s) { return reinterpret_cast<std::uint8_t*>(s.data()); }
const std::uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// A text of 70 characters in a field of 64 keeps its first 63. The size must be at least 1, or
// size - 1 wraps around.
void PutText(std::string& record, std::size_t offset, std::size_t size, const std::string& text) {
  // Cut so that the field stays terminated.
  wire::PutFieldText(Bytes(record) + offset, size, std::string_view(text).substr(0, size - 1));
}

// The user name of a login object: plain, the scrambled domain form (byte 0 = 1) or the
// NetWare form (byte 0 = 2). `single_sign_on` tells the latter two, whose key is that of the name.
std::string LoginName(const std::string& object, bool* single_sign_on) {
  // Reads within the first 64 bytes without a check of its own; Check compares the object's size
  // before it calls this.
  const auto* p = Bytes(object);
  *single_sign_on = p[0] == 1 || p[0] == 2;
  if (p[0] == 1) {
    std::string name;
    for (std::size_t i = 1; i < 63 && p[i] != 0; ++i)
      name.push_back(static_cast<char>(SMI_LoginUnscrambleByte(p[i])));
    return name;
  }
  if (p[0] == 2) return wire::GetFieldText(p + 1, 63);
  return wire::GetFieldText(p, 64);
}

SmiDate UtcNow() {
  SmiDate d{};
  SmiDateFromTimeT(&d, std::time(nullptr));
  return d;
}

std::string RecordBytes(const t_send& record) {
  return std::string(reinterpret_cast<const char*>(record.bytes.data()), t_send::kSize);
}

// Log prefix that names the session: 7 gives "#7 ".
std::string Tag(std::uint32_t session) { return "#" + std::to_string(session) + " "; }

}  // namespace

// The handlers are static functions so that they fit the plain function pointers in Install's
// table. What they share lives in the server's impl_ and is reached under its lock; apart from
// that, only Transaction keeps something between calls, its scratch for each thread.
struct Builtins {
  static void Install(MessagingServer& server) {
    const std::pair<std::uint32_t, void (*)(const Exchange&)> own[] = {
        {SMI_CAPABILITIES, Capabilities}, {SMI_LOGIN, Login},    {SMI_SESSION_START, SessionStart},
        {SMI_TRANSACTION, Transaction},   {SMI_SEND, SendJob},   {SMI_NSEND, SendJob},
        {SMI_FETCH, Fetch},               {SMI_STORNO, Storno},  {SMI_ROUT, Route},
        {SMI_PWD_CHANGE, PasswordChange}, {SMI_LOGOUT, Logout},
    };
    {
      std::lock_guard<std::mutex> g(server.impl_->lock);
      // Assigning by type replaces a handler that was registered for the same type before.
      for (const auto& [type, handler] : own) server.impl_->handlers[type] = {handler, true};
    }
    // Gives a transaction with an unregistered verb an answer too, so the client is not left
    // waiting.
    server.SetDefaultTransactionHandler([](const TransactionRequest& request) {
      return TransactionReply{1, "ERROR unknown transaction " + request.verb, std::nullopt};
    });
  }

  // Answers with the capability object: one bit per request type the server handles.
  static void Capabilities(const Exchange& ex) {
    std::vector<std::uint32_t> types;
    {
      std::lock_guard<std::mutex> g(ex.server.impl_->lock);
      for (const auto& [type, handler] : ex.server.impl_->handlers)
        if (type != SMI_SESSION_START || ex.server.options_.session_start) types.push_back(type);
    }
    ex.Send(CapabilitiesAnswer(ex.request, types));
  }

  // Finds the user of a login object; true when the user is known and the key fits.
  static std::optional<User> Check(const Exchange& ex, const Object* object, std::size_t size, const char* what) {
    // The size test makes the reads at fixed offsets valid: the name in bytes 0 to 63 and the key
    // in 64 to 67.
    if (object == nullptr || object->is_file() || object->data.size() < size) {
      ex.server.impl_->Log(Tag(ex.session) + "refused " + what + ": no " + std::to_string(size) + "-byte object");
      return std::nullopt;
    }
    bool single_sign_on = false;
    std::string name = LoginName(object->data, &single_sign_on);
    std::uint32_t key = wire::GetU32(Bytes(object->data) + 64);
    // DOMAIN\user\password: the password travels in the name and keys the login.
    if (const auto first = name.find('\\'), second = first == std::string::npos ? first : name.find('\\', first + 1);
        second != std::string::npos) {
      key = PasswordKey(name.substr(second + 1));
      name.resize(second);
      single_sign_on = false;
    }
    std::optional<User> user = ex.server.FindUser(name);
    if (!user) {
      ex.server.impl_->Log(Tag(ex.session) + "refused " + what + " of unknown user <" + name + ">");
      return std::nullopt;
    }
    // A single sign-on name carries the key of the name itself, not of a password.
    if (!single_sign_on && user->key != 0 && user->key != key) {
      ex.server.impl_->Log(Tag(ex.session) + "refused " + what + " of <" + name + ">: wrong key");
      return std::nullopt;
    }
    if (!user->refusal.empty()) ex.server.impl_->Log(Tag(ex.session) + "refused " + what + " of <" + name + ">: " + user->refusal);
    return user;
  }

  static void Login(const Exchange& ex) {
    const Object* request = ex.request.Find(SMI_OBJTAG_LOGIN);
    std::optional<User> user = Check(ex, request, kLoginSize, "login");
    // From here on a user with a refusal is handled like an unknown one.
    if (user && !user->refusal.empty()) user.reset();
    std::string object(kLoginSize, '\0');
    // The answer status says 1 for an accepted login, 2 for a refused one.
    Message answer = Message::AnswerTo(ex.request, kAccepted);
    if (user) {
      PutText(object, 0, 64, user->name);
      // Returns the key as the client sent it, even when Check took the password from the name.
      wire::PutU32(Bytes(object) + 64, wire::GetU32(Bytes(request->data) + 64));
      // The second name falls back to the first when the user has no login name of its own.
      PutText(object, 68, 64, user->login_name.empty() ? user->name : user->login_name);
      ex.server.NoteLogin(ex.session, user->name);
    } else {
      // Empty name, key and second name: the client reads a refusal, the provider confirms no one.
      answer.header.status = 2;
    }
    answer.objects.push_back(Object::Data(SMI_OBJTAG_LOGIN, std::move(object)));
    ex.Send(std::move(answer));
  }

  // Works like Login with a larger record that also carries a result text at 132: the user's
  // accepted result or the reason for the refusal.
  static void SessionStart(const Exchange& ex) {
    const Object* request = ex.request.Find(SMI_OBJTAG_SESSION_START);
    std::optional<User> user = Check(ex, request, kSessionStartSize, "session start");
    // Must be read before the user is reset below. An unknown user or a wrong key has no text of
    // its own and gets the server-wide one.
    const std::string refusal = user && !user->refusal.empty() ? user->refusal : ex.server.options_.refusal_result;
    if (user && !user->refusal.empty()) user.reset();
    Message answer = Message::AnswerTo(ex.request, kAccepted);
    // An accepted answer starts as a copy of the request, so the fields not written below go back
    // as they came. A refused one starts from zeros.
    std::string object = user ? request->data.substr(0, kSessionStartSize) : std::string(kSessionStartSize, '\0');
    if (user) {
      PutText(object, 0, 64, user->name);
      PutText(object, 68, 64, user->login_name.empty() ? user->name : user->login_name);
      PutText(object, 132, 64, user->accepted_result);
      // The session's text id: session 3 and call 17 give "S3.17".
      PutText(object, 468, 32, "S" + std::to_string(ex.session) + "." + std::to_string(ex.request.header.call_id));
      ex.server.NoteLogin(ex.session, user->name);
    } else {
      PutText(object, 132, 64, refusal);
      answer.header.status = 2;
    }
    answer.objects.push_back(Object::Data(SMI_OBJTAG_SESSION_START, std::move(object)));
    ex.Send(std::move(answer));
  }

  // What a transaction is read into and answered from, kept by each session's thread from one
  // transaction to the next.
  struct TransactionScratch {
    TransactionRequest request;
    Message answer;
    bool busy = false;  // a handler that runs this handler itself gets a scratch of its own
  };

  // Assigns into the existing string, so a scratch that is kept reuses its memory from one
  // transaction to the next.
  static void AssignField(std::string& to, const std::string& record, std::size_t offset, std::size_t size) {
    const std::uint8_t* field = Bytes(record) + offset;
    to.assign(reinterpret_cast<const char*>(field), wire::FieldTextLength(field, size));
  }

  // Reads the record into the scratch, finds the handler by verb, runs it and sends what it
  // returns. Other code adds behaviour through the handler table, as AcdService::Serve does, not
  // here.
  static void Transaction(const Exchange& ex) {
    thread_local TransactionScratch kept;
    std::unique_ptr<TransactionScratch> own;
    // A nested call on the same thread would otherwise overwrite the request that the outer
    // handler is still reading.
    if (kept.busy) own = std::make_unique<TransactionScratch>();
    TransactionScratch& scratch = own ? *own : kept;
    scratch.busy = true;
    // Clears the flag on each way out, early returns and exceptions included. If it stayed set,
    // each later transaction on this thread would allocate a scratch. It is declared after own and
    // so runs before that memory is freed.
    struct Release {
      TransactionScratch& scratch;
      ~Release() { scratch.busy = false; }
    } release{scratch};
    const Object* record = ex.request.Find(SMI_OBJTAG_TRANSACTION);
    if (record == nullptr || record->is_file() || record->data.size() < kTransactionSize) {
      ex.server.impl_->Log(Tag(ex.session) + "transaction without its record");
      // FillTransactionAnswer makes the same test on the record, so this sends status 2 without
      // objects.
      ex.Send(TransactionAnswer(ex.request, {}));
      return;
    }
    TransactionRequest& request = scratch.request;
    request.session = ex.session;
    AssignField(request.sender, record->data, kTransactionSender, 64);
    AssignField(request.recipient, record->data, kTransactionRecipient, 64);
    AssignField(request.query, record->data, kTransactionQuery, kTransactionQuerySize);
    // The verb ends at the first blank; without one, find returns npos and the whole query is the
    // verb. Upper-casing it makes the lookup independent of the client's spelling.
    request.verb.assign(request.query, 0, request.query.find(' '));
    UpperInPlace(request.verb);
    // This and the message pointer refer to ex.request. A handler that needs the data after it
    // returns must copy it.
    request.attachment = ex.request.Find(SMI_OBJTAG_BINARYBLOB);
    request.message = &ex.request;
    // The handler is copied under the lock and called without it, so it may send messages or
    // register handlers, and replacing it meanwhile does not disturb the running call.
    TransactionHandler handler;
    {
      std::lock_guard<std::mutex> g(ex.server.impl_->lock);
      auto it = ex.server.impl_->transactions.find(request.verb);
      handler = it != ex.server.impl_->transactions.end() ? it->second : ex.server.impl_->default_transaction;
    }
    TransactionReply reply;
    try {
      reply = handler(request);
    } catch (const std::exception& e) {
      reply = TransactionReply{1, std::string("ERROR ") + e.what(), std::nullopt};
    }
    // A handler can clear this flag to keep the client waiting on purpose.
    if (!reply.answer) {
      ex.server.impl_->Log(Tag(ex.session) + "transaction " + request.verb + " left unanswered");
      return;
    }
    FillTransactionAnswer(ex.request, reply, scratch.answer);
    ex.server.SendMessage(ex.session, scratch.answer);
  }

  // A document (record of type 1) becomes a job; a report that a client sends is only recorded.
  // A multi-send carries its recipients as a list file of 196-byte records.
  static void SendJob(const Exchange& ex) {
    const Object* object = ex.request.Find(SMI_OBJTAG_SEND);
    // A record shorter than t_send::kSize would make the memcpy below read past its end.
    if (object == nullptr || object->is_file() || object->data.size() < t_send::kSize) {
      ex.server.impl_->Log(Tag(ex.session) + RequestName(ex.request) + " without its send record ignored");
      return;
    }
    Job job;
    std::memcpy(job.record.bytes.data(), object->data.data(), t_send::kSize);
    if (job.record.doc_type() == TS_DOCTYPE_REPORT) {
      ex.server.impl_->Log(Tag(ex.session) + "report on mid " + std::to_string(job.record.mid()) + ", success code " +
                           std::to_string(job.record.u16(tsend_offset::kSuccessCode)));
      return;
    }
    job.request_type = ex.request.header.request_type;
    job.mid = ex.server.NextMid();
    // The server's mid replaces the client's, so reports carry the number under which Fetch and
    // Storno find the job.
    job.record.set_mid(job.mid);
    job.session = ex.session;
    job.reply_to = ex.request.sender();
    if (const Object* doc = ex.request.Find(SMI_OBJTAG_DOC)) job.document = doc->Content();
    if (const Object* list_object = ex.request.Find(SMI_OBJTAG_LST)) {
      // Each entry holds a 4-byte mark and a 64-byte address; the rest is not read.
      constexpr std::size_t kEntry = 196;
      const std::string list = list_object->Content();
      // Only whole entries count: 400 bytes give two entries (392 bytes), and the last 8 are
      // ignored.
      for (std::size_t at = 0; at + kEntry <= list.size(); at += kEntry) {
        // The first entry without the mark ends the list.
        if (wire::GetU32(Bytes(list) + at) != 0x12340000u) break;
        job.recipients.push_back(wire::GetFieldText(Bytes(list) + at + 4, 64));
      }
    }
    std::string to = job.record.recipient();
    for (const auto& r : job.recipients) to += (to.empty() ? "" : ",") + r;
    ex.server.impl_->Log(Tag(ex.session) + "job " + std::to_string(job.mid) + " <" + job.record.originator() +
                         "> -> <" + to + ">, " + std::to_string(job.document.size()) + " bytes");
    {
      // Locked for the insertion only: SendReport and DeliverLocally lock the same mutex again
      // further down, which would block this thread for good.
      std::lock_guard<std::mutex> g(ex.server.impl_->lock);
      ex.server.impl_->jobs.push_back(job);
    }
    ex.server.impl_->changed.notify_all();
    // Without automatic reports the handler stops here, so delivery reports and local delivery do
    // not happen either.
    if (!ex.server.options_.auto_report) return;
    const std::string text = "Server " + ex.server.options_.system_name + " accepted send job";
    if (job.request_type == SMI_NSEND) {
      // The multi-send is answered by its report.
      Message answer = Message::AnswerTo(ex.request);
      answer.objects.push_back(
          Object::Data(SMI_OBJTAG_SEND, RecordBytes(Report(job, ex.server.options_.report_success_code, text))));
      ex.Send(std::move(answer));
    } else {
      // A single send gets its report as a message of its own, not as an answer to the request.
      ex.server.SendReport(job.mid, ex.server.options_.report_success_code, text);
    }
    if (ex.server.options_.delivery_reports) ex.server.SendDeliveryReports(job.mid);
    if (ex.server.options_.deliver_locally) DeliverLocally(ex.server, job);
  }

  // Pushes the job's document to each recipient that is a user of this server (as a message of
  // its own) and keeps the job's record in the journal as the originator's entry.
  static void DeliverLocally(MessagingServer& server, const Job& job) {
    std::vector<std::string> to = job.recipients;
    if (to.empty()) to.push_back(job.record.recipient());
    const std::string prefix = Upper(server.UserAddress(""));
    std::string name = job.record.filename();
    // Keeps what follows the last slash of either kind: C:\docs\a.tif becomes a.tif.
    if (const auto slash = name.find_last_of("/\\"); slash != std::string::npos) name.erase(0, slash + 1);
    for (const std::string& address : to) {
      // Compares without regard to case. The length test comes first and drops an address that is
      // no longer than the prefix and so names no user.
      if (address.size() <= prefix.size() || Upper(address.substr(0, prefix.size())) != prefix) continue;
      const std::string user = address.substr(prefix.size());
      if (!server.FindUser(user)) continue;
      const Document document{user, job.record.originator(), job.record.subject(), name, job.document};
      // Each recipient gets a new mid, different from the job's; 0 means that no session took the
      // document.
      const std::uint32_t mid = server.PushDocument(document);
      server.impl_->Log(mid ? "job " + std::to_string(job.mid) + " delivered to <" + user + "> as mid " + std::to_string(mid)
                            : "job " + std::to_string(job.mid) + " not delivered: <" + user + "> is not logged in");
    }
    // Works on a copy, so the stored job keeps its owner. Naming the originator as owner makes
    // this the sender's entry.
    t_send entry = job.record;
    entry.set_text(tsend_offset::kOwnerRecipient, tsend_offset::kAddressSize, job.record.originator());
    const std::uint32_t update = server.AddJournalRecord(entry);
    server.impl_->Log("job " + std::to_string(job.mid) + " journalled for <" + job.record.originator() +
                      ">, update id " + std::to_string(update));
  }

  // A routed document is answered with a report on its mid.
  static void Route(const Exchange& ex) {
    const Object* object = ex.request.Find(SMI_OBJTAG_SEND);
    if (object == nullptr || object->is_file() || object->data.size() < t_send::kSize) {
      ex.server.impl_->Log(Tag(ex.session) + "SMI_ROUT without its send record ignored");
      return;
    }
    Job job;
    std::memcpy(job.record.bytes.data(), object->data.data(), t_send::kSize);
    job.mid = job.record.mid();
    ex.server.impl_->Log(Tag(ex.session) + "routed mid " + std::to_string(job.mid) + " to <" +
                         job.record.recipient() + ">");
    Message answer = Message::AnswerTo(ex.request);
    const std::string text = "Server " + ex.server.options_.system_name + " routed document";
    answer.objects.push_back(
        Object::Data(SMI_OBJTAG_SEND, RecordBytes(Report(job, ex.server.options_.report_success_code, text))));
    ex.Send(std::move(answer));
  }

  // Answers with the record and the document of a job or a delivered document; an answer
  // without objects when the mid is unknown.
  static void Fetch(const Exchange& ex) {
    const std::uint32_t mid = FetchedMid(ex.request);
    // A copy taken under the lock, so the answer can be built and sent after it is released.
    std::optional<Job> found;
    {
      std::lock_guard<std::mutex> g(ex.server.impl_->lock);
      auto it = ex.server.impl_->pushed.find(mid);
      if (it != ex.server.impl_->pushed.end()) found = it->second;
      // Searched after the pushed documents, so a job would win if both had the mid.
      for (const Job& j : ex.server.impl_->jobs)
        if (j.mid == mid) found = j;
    }
    if (!found) ex.server.impl_->Log(Tag(ex.session) + "fetch of unknown mid " + std::to_string(mid));
    ex.Send(found ? FetchAnswer(ex.request, &found->record, found->document) : FetchAnswer(ex.request, nullptr, {}));
  }

  // Marks the job as cancelled but leaves it in the list. The client gets no answer, whether the
  // mid is known or not.
  static void Storno(const Exchange& ex) {
    const Object* object = ex.request.Find(SMI_OBJTAG_STORNO);
    if (object == nullptr || object->data.size() < 4) {
      ex.server.impl_->Log(Tag(ex.session) + "storno without its object ignored");
      return;
    }
    const std::uint32_t mid = wire::GetU32(Bytes(object->data));
    bool known = false;
    {
      std::lock_guard<std::mutex> g(ex.server.impl_->lock);
      for (Job& j : ex.server.impl_->jobs)
        if (j.mid == mid) known = j.cancelled = true;
    }
    // Wakes threads that wait for a change in the jobs; the lock is already free, so they can go
    // on at once.
    ex.server.impl_->changed.notify_all();
    ex.server.impl_->Log(Tag(ex.session) + (known ? "cancelled job " : "storno of unknown mid ") + std::to_string(mid));
  }

  // Checks the old key and takes the new one: result "0" at 64, or "1" when refused.
  // A client's logout: acknowledged; the session's users stay until the connection ends.
  static void Logout(const Exchange& ex) {
    ex.server.impl_->Log(Tag(ex.session) + "logout");
    ex.Send(Message::AnswerTo(ex.request, kAccepted));
  }

  // The record holds the user's name at 0, the old key at 128 and the new key as decimal text at
  // 196 (196 + 64 = 260). The answer is a copy of it with the result written at 64.
  static void PasswordChange(const Exchange& ex) {
    constexpr std::size_t kSize = 260;
    const Object* object = ex.request.Find(SMI_OBJTAG_PWD_CHANGE);
    Message answer = Message::AnswerTo(ex.request);
    std::string out = object && object->data.size() >= kSize ? object->data.substr(0, kSize) : std::string(kSize, '\0');
    std::optional<User> user;
    if (object && object->data.size() >= kSize) {
      user = ex.server.FindUser(wire::GetFieldText(Bytes(out), 64));
      const std::uint32_t old_key = wire::GetU32(Bytes(out) + 128);
      // A stored key of 0 accepts whatever old key is given, as in Check.
      if (user && user->key != 0 && user->key != old_key) user.reset();
    }
    if (user) {
      const std::string text = wire::GetFieldText(Bytes(out) + 196, 64);
      user->key = static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
      ex.server.impl_->Log(Tag(ex.session) + "password of <" + user->name + "> changed");
      // FindUser gave a copy, so the new key takes effect only when the user is handed back here.
      ex.server.AddUser(*user);
      PutText(out, 64, 64, "0");
    } else {
      ex.server.impl_->Log(Tag(ex.session) + "password change refused");
      PutText(out, 64, 64, "1");
      answer.header.status = 2;
    }
    answer.objects.push_back(Object::Data(SMI_OBJTAG_PWD_CHANGE, std::move(out)));
    ex.Send(std::move(answer));
  }

  // Builds the report record for SendJob, Route and SendReportOf. It carries the job's mid, by
  // which the client can match it, and keeps originator and recipient as in the job, not swapped.
  static t_send Report(const Job& job, std::uint16_t success_code, const std::string& status_text) {
    t_send report;
    report.set_mid(job.mid);
    report.set_doc_type(TS_DOCTYPE_REPORT);
    report.set_u16(tsend_offset::kSuccessCode, success_code);
    report.set_originator(job.record.originator());
    report.set_recipient(job.record.recipient());
    report.set_subject(job.record.subject());
    report.set_u16(tsend_offset::kPriority, job.record.u16(tsend_offset::kPriority));
    report.set_date(tsend_offset::kTRec, UtcNow());
    report.set_text(tsend_offset::kStatusText, tsend_offset::kStatusTextSize, status_text);
    return report;
  }

  // Returns a copy, so callers work without the lock but do not see later changes such as a
  // cancellation.
  static std::optional<Job> FindJob(MessagingServer& server, std::uint32_t mid) {
    std::optional<Job> job;
    {
      std::lock_guard<std::mutex> g(server.impl_->lock);
      for (const Job& j : server.impl_->jobs)
        if (j.mid == mid) job = j;
    }
    if (!job) server.impl_->Log("no job with mid " + std::to_string(mid) + " to report on");
    return job;
  }

  // A report on the job, from its recipient, to where the job came from.
  static bool SendReportOf(MessagingServer& server, const Job& job, std::uint16_t success_code,
                           const std::string& status_text) {
    const t_send report = Report(job, success_code, status_text);
    // A job without a recipient in its record, as a multi-send may be, is reported on by the
    // SYSTEM user.
    const std::string from = job.record.recipient().empty() ? server.UserAddress("SYSTEM") : job.record.recipient();
    Message message = Message::Request(SMI_SEND, from, job.reply_to);
    message.objects.push_back(Object::Data(SMI_OBJTAG_SEND, RecordBytes(report)));
    // Goes to the session that sent the job, so it fails when that session can no longer be
    // reached.
    return server.Send(job.session, std::move(message));
  }

  static std::string RequestName(const Message& m) { return m.header.request_type == SMI_NSEND ? "SMI_NSEND" : "SMI_SEND"; }
};

void InstallBuiltinHandlers(MessagingServer& server) {
  Builtins::Install(server);
  InstallDirectoryService(server);
}

// Fills a message that may still hold the previous answer, so each field that could carry old
// content is set again. Reusing it saves allocating the record each time.
void FillTransactionAnswer(const Message& request, const TransactionReply& reply, Message& answer) {
  SetAnswerHeader(request, answer.header);
  const Object* record = request.Find(SMI_OBJTAG_TRANSACTION);
  if (record == nullptr || record->is_file() || record->data.size() < kTransactionSize) {
    answer.header.status = 2;
    answer.objects.clear();
    return;
  }
  // Shrinking to one object drops the attachment of an earlier answer.
  answer.objects.resize(reply.attachment ? 2 : 1);
  Object& out = answer.objects[0];
  out.tag = SMI_OBJTAG_TRANSACTION;
  out.type = SMI_OBJTYPE_DATA;
  out.flags = 0;
  // Drops stored content that an earlier use may have left.
  out.stored.reset();
  out.data.resize(kTransactionSize);
  // Starts from the request's record, so the addresses and the bytes not written below return
  // unchanged. Only the status and the query text are replaced.
  std::memcpy(out.data.data(), record->data.data(), kTransactionSize);
  wire::PutU32(Bytes(out.data) + kTransactionStatus, reply.status);
  // The reply takes the place of the query and is cut to 511 characters.
  PutText(out.data, kTransactionQuery, kTransactionQuerySize, reply.query);
  if (reply.attachment) {
    answer.objects[1] = *reply.attachment;
    // Set after the copy, so the client finds the attachment whatever tag the handler gave it.
    answer.objects[1].tag = SMI_OBJTAG_BINARYBLOB;
  }
}

Message TransactionAnswer(const Message& request, const TransactionReply& reply) {
  Message answer;
  FillTransactionAnswer(request, reply, answer);
  return answer;
}

Message CapabilitiesAnswer(const Message& request, const std::vector<std::uint32_t>& request_types) {
  std::string object(kCapabilitySize, '\0');
  for (const std::uint32_t type : request_types) {
    // Types outside 1 to 256 have no bit in the 32 bytes.
    if (type == 0 || type > 256) continue;
    // Type 10 is bit 1 of the second byte: (10 - 1) / 8 = 1 and (10 - 1) % 8 = 1, so the byte at
    // 41 gets the value 2.
    object[kCapabilityBits + (type - 1) / 8] |= static_cast<char>(1u << ((type - 1) % 8));
  }
  Message answer = Message::AnswerTo(request);
  answer.objects.push_back(Object::Data(SMI_OBJTAG_CAPABIL, std::move(object)));
  return answer;
}

// Builds a transaction that the server sends by itself, such as the pushes of AcdService. The
// addresses stand in the record and in the message header; a query over 511 characters is cut.
Message TransactionMessage(const std::string& sender, const std::string& recipient, const std::string& query,
                           std::uint32_t call_id) {
  std::string record(kTransactionSize, '\0');
  PutText(record, kTransactionSender, 64, sender);
  PutText(record, kTransactionRecipient, 64, recipient);
  PutText(record, kTransactionQuery, kTransactionQuerySize, query);
  Message m = Message::Request(SMI_TRANSACTION, sender, recipient, call_id);
  m.objects.push_back(Object::Data(SMI_OBJTAG_TRANSACTION, std::move(record)));
  return m;
}

// False stands for an unknown mid as well as for a report that could not be sent.
bool MessagingServer::SendReport(std::uint32_t mid, std::uint16_t success_code, const std::string& status_text) {
  const std::optional<Job> job = Builtins::FindJob(*this, mid);
  if (!job) return false;
  return Builtins::SendReportOf(*this, *job, success_code, status_text);
}

bool MessagingServer::SendDeliveryReports(std::uint32_t mid) {
  constexpr std::uint16_t kDelivered = 2;
  const std::optional<Job> job = Builtins::FindJob(*this, mid);
  if (!job) return false;
  std::vector<std::string> recipients = job->recipients;
  // A single send has no recipient list, so the address comes from its record.
  if (recipients.empty()) recipients.push_back(job->record.recipient());
  bool sent = true;
  for (const std::string& to : recipients) {
    Job one = *job;
    // SendReportOf takes the sender from the record, so each report comes from the recipient it
    // speaks of.
    one.record.set_recipient(to);
    // The call stands left of &&, so a failed report does not keep the others from going out. The
    // result is true only if all were sent.
    sent = Builtins::SendReportOf(*this, one, kDelivered, "Delivered to " + to) && sent;
  }
  return sent;
}

// Sends to each open session the user is logged in on. The ids are gathered first and the lock
// released, because PushDocumentAs takes the same mutex again.
std::uint32_t MessagingServer::PushDocument(const Document& document) {
  std::vector<std::uint32_t> targets;
  {
    std::lock_guard<std::mutex> g(impl_->lock);
    for (const auto& [id, s] : impl_->sessions)
      if (s->open && s->users.count(Upper(document.user))) targets.push_back(id);
  }
  if (targets.empty()) {
    impl_->Log("cannot push to <" + document.user + ">: not logged in on any session");
    return 0;
  }
  // All sessions share one mid, so the entry kept for Fetch names the last session that took the
  // document.
  const std::uint32_t mid = NextMid();
  bool sent = false;
  // One successful session is enough; |= still calls the function for the remaining ones.
  for (std::uint32_t id : targets) sent |= PushDocumentAs(id, document, mid);
  return sent ? mid : 0;
}

// Sends to the given session without checking that the user is logged in there.
std::uint32_t MessagingServer::PushDocument(std::uint32_t session, const Document& document) {
  const std::uint32_t mid = NextMid();
  return PushDocumentAs(session, document, mid) ? mid : 0;
}

bool MessagingServer::PushDocumentAs(std::uint32_t session, const Document& document, std::uint32_t mid) {
  // A known user is addressed by the name its login answer gave: the provider matches it exactly.
  const t_send record = DocumentRecord(*this, document, mid);
  const std::string to = record.recipient();
  Message message = Message::Request(SMI_SEND, document.originator, to);
  message.objects.push_back(Object::Data(SMI_OBJTAG_SEND, RecordBytes(record)));
  message.objects.push_back(Object::File(SMI_OBJTAG_DOC, document.content));
  // A push that fails returns before anything is kept, so Fetch does not know its mid.
  if (!Send(session, std::move(message))) return false;
  Job kept;
  kept.mid = mid;
  kept.session = session;
  kept.record = record;
  kept.document = document.content;
  std::lock_guard<std::mutex> g(impl_->lock);
  impl_->pushed[mid] = std::move(kept);
  return true;
}

t_send DocumentRecord(const MessagingServer& server, const Document& document, std::uint32_t mid) {
  // A known user is addressed by the name its login answer gave: the provider matches it exactly.
  const std::optional<User> known = server.FindUser(document.user);
  const std::string to = server.UserAddress(known ? known->name : document.user);
  t_send record;
  record.set_mid(mid);
  record.set_doc_type(TS_DOCTYPE_DOCUMENT);
  record.set_originator(document.originator);
  record.set_recipient(to);
  record.set_text(tsend_offset::kOwnerRecipient, tsend_offset::kAddressSize, to);
  record.set_subject(document.subject);
  record.set_filename(document.file_name);
  record.set_length(static_cast<std::uint32_t>(document.content.size()));
  record.set_u16(tsend_offset::kPriority, 5000);
  record.set_date(tsend_offset::kTOri, UtcNow());
  return record;
}

// Falls back to the call id when the object is missing or shorter than the 4 bytes of a mid.
std::uint32_t FetchedMid(const Message& request) {
  const Object* object = request.Find(SMI_OBJTAG_FETCH);
  return object && object->data.size() >= 4 ? wire::GetU32(Bytes(object->data)) : request.header.call_id;
}

// A null record stands for an unknown mid: the answer has status 2 and the document is not used.
Message FetchAnswer(const Message& request, const t_send* record, const std::string& document) {
  Message answer = Message::AnswerTo(request);
  if (record) {
    answer.objects.push_back(Object::Data(SMI_OBJTAG_SEND, RecordBytes(*record)));
    answer.objects.push_back(Object::File(SMI_OBJTAG_DOC, document));
  } else {
    answer.header.status = 2;
  }
  return answer;
}

}  // namespace testing_server
