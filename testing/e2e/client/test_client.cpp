// veldra-testclient: a client program for end-to-end tests, driven line by line on standard
// input; every result is one line on standard output. It goes through the client library.
//   start NAME                 connect to the service provider as applet NAME
//   attach SERVER              attach to a server
//   login USER PASSWORD        log in to the attached server ("login ok USER", "login refused",
//                              or "login failed CODE" for an error answer such as a network error)
//   call QUERY...              call a transaction and print its answer ("call failed CODE" for
//                              an error answer without a record; "call error CODE" when the
//                              call itself failed, after its time-out for one)
//   timeout MS                 calls from now on wait up to MS milliseconds (15000 at start)
//   receive MS [SAVE]          wait up to MS milliseconds for a received message; a document
//                              file in it is printed as "document size=N hash=H"; a document of
//                              the store-and-forward interface is copied to the file SAVE
//   sendfile PATH              call the transaction "FILE" with the file as its attachment and
//                              print the answer and the size and hash of a file that comes back
//   postfile PATH [temp] [blind]   hand the same request to the provider without waiting for
//                              the answer ("post ok" once queued); "temp": removed after sending;
//                              "blind": the file is named without being read (size 0)
//   tcall RECIPIENT QUERY...    APL_TransactionCall: "tanswer STATUS QUERY"
//   tcallfile RECIPIENT PATH QUERY...   the same with the file as attachment; an attachment of
//                              the answer is printed as "tattachment TYPE LENGTH"
//   tsend RECIPIENT CALLID QUERY...   asynchronous; its answer prints "treply CALLID STATUS QUERY"
//   treply STATUS QUERY...     answers the oldest received request ("trequest FROM QUERY")
//   sfsend ORIGINATOR RECIPIENT PATH [SUBJECT...]   sends a document
//   sfmulti ORIGINATOR PATH RECIPIENT...   multi-send of a document
//   fetch ADDRESS VALUE MID    asks for a stored document ("fetched MID size=N hash=H")
//   storno MID                 cancels a sent document
//   dbsync TYPE NAME [wait]    database sync ("dbsync progress TYPE NAME VALUE", "dbsync done
//                              TYPE NAME PROCESSED UPDATEID ERROR")
//   jdelete SELECTOR MID...    deletes journal records
//   cread DOMAIN CLASSNAME CLASS KEYNAME            "cread ok VALUE" or "cread failed"
//   cwrite DOMAIN CLASSNAME CLASS KEYNAME VALUE...  "cwrite ok" or "cwrite failed"
//   validate SERVER USER PASSWORD   proves the user and stays attached: "validate RESULT ERROR",
//                              then "session USER USERADDRESS OWNADDRESS" when accepted; a
//                              user "-" is single sign-on
//   check SERVER USER PASSWORD the same without staying attached ("check RESULT ERROR")
//   profile NAME SERVER USER PASSWORD   stores a login profile (made the default)
//   plogin [NAME]              logs in with a stored profile: "plogin ok" then the session line
//   anonlogin SERVER           attaches without a user ("anonlogin ok USERADDRESS")
//   logout                     "logout ok" / "logout failed ERROR", then "state N"
//   passwd SERVER USER OLD NEW changes the password: "passwd 0 BITS" or "passwd ERROR BITS"
//   control CODE [TEXT...]     a control request to the provider with TEXT (NUL-terminated) as
//                              its data: "control ok REPLYTEXT" or "control failed ERROR"
//   servers                    the provider's server list: "server NAME" lines, then "servers end"
//   resolve SERVER NODE [REST] completes a known server's address through the provider: "resolved
//                              SERVER NODE REST" or "resolve failed ERROR"; SERVER "-" asks for the
//                              name of the server at NODE/REST
//   quit                       clean up and end
// Status events of the provider are printed as "event CODE VALUE"; store-and-forward reports as
// "report MID SUCCESSCODE RECIPIENT STATUSTEXT". Results of the APL_ calls print as "<command> ok"
// or "<command> failed ERROR". Received documents wait for "receive".
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "client_requests.h"
#include "tpxclient/address.h"
#include "tpxclient/correl.h"
#include "tpxclient/login_profiles.h"
#include "tpxclient/tpx_dbsync.h"
#include "tpxclient/tpx_store_forward.h"
#include "tpxclient/tpx_transactions.h"
#include "tpxclient/smi.h"
#include "tpxclient/tpx_api.h"
#include "tpxclient/tpx_login.h"
#include "tpxclient/wire.h"
#include "win32/message.h"
#include "win32/path_map.h"
#include "win32/scoped_generic.h"
#include "win32/synch.h"
#include "win32/thread.h"
#include "win32/utf.h"
#include "win32/winuser.h"

namespace {

constexpr UINT kEventMessage = WM_APP + 1;
using e2e_client::ConfirmedUser;
using e2e_client::LoginRequest;
using e2e_client::TransactionReply;
using e2e_client::TransactionRequest;
// How long a call waits for its answer; the command "timeout" changes it.
std::uint32_t g_callMs = 15000;

void Out(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

std::string Error(const char* what) { return std::string(what) + " error " + std::to_string(tpx::last_error()); }

// Documents delivered through the store-and-forward interface, waiting for "receive".
struct Inbox {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<t_send> documents;
};
Inbox g_inbox;

// Received transaction requests waiting for "treply".
std::mutex g_requests_mutex;
std::deque<TransactionHandle> g_requests;

void HandleEvent(std::uint32_t code, std::uint32_t value);

// Handles the provider's events posted to this thread's queue.
class EventThread {
 public:
  EventThread() {
    win32::ScopedHandle ready(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    thread_ = std::thread([this, event = ready.get()] {
      MSG msg;
      PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // makes the queue
      id_ = GetCurrentThreadId();
      SetEvent(event);
      while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        if (msg.message == kEventMessage)
          HandleEvent(static_cast<std::uint32_t>(msg.wParam), static_cast<std::uint32_t>(msg.lParam));
    });
    WaitForSingleObject(ready.get(), INFINITE);
  }
  ~EventThread() {
    PostThreadMessageW(id_, WM_QUIT, 0, 0);
    thread_.join();
  }
  DWORD id() const { return id_; }

 private:
  std::thread thread_;
  DWORD id_ = 0;
};

struct Session {
  std::string server, user;
  std::string self() const { return "ZVK:" + server + "/" + user; }
  std::string system() const { return "ZVK:" + server + "/SYSTEM"; }
};

void Login(Session& s, const std::string& user, const std::string& password) {
  s.user = user;
  SmiMessagePtr login = LoginRequest(s.self(), s.system(), user, password);
  std::vector<std::uint8_t> answer(SMI_MAX_SIZE);
  if (!tpx::call(login.get(), answer.data(), g_callMs)) return Out(Error("login"));
  const std::string confirmed = ConfirmedUser(answer);
  if (confirmed.empty()) {
    // An error answer from the provider (a network error, for one) carries its code as value.
    SmiHeader head;
    if (SmiHeader::Read(answer.data(), answer.size(), head) && head.status == 2 && head.value != 0)
      return Out("login failed " + std::to_string(head.value));
    return Out("login refused");
  }
  tpx::set_user_address(s.server.c_str(), confirmed.c_str());
  Out("login ok " + confirmed);
}

void Call(const Session& s, const std::string& query) {
  SmiMessagePtr call = TransactionRequest(s.self(), s.system(), query);
  std::vector<std::uint8_t> answer(SMI_MAX_SIZE);
  if (!tpx::call(call.get(), answer.data(), g_callMs)) return Out(Error("call"));
  std::uint32_t status = 0;
  std::string text;
  if (!TransactionReply(answer, status, text)) {
    // An error answer without a record carries its error code (a network error, for one) as value.
    SmiHeader head;
    if (SmiHeader::Read(answer.data(), answer.size(), head) && head.status == 2)
      return Out("call failed " + std::to_string(head.value));
    return Out("call error no record");
  }
  Out("answer " + std::to_string(status) + " " + text);
}

// FNV-1a, 64 bits, of a file's bytes. The path is a Windows path as the provider names files.
bool HashFile(const std::string& path, std::uint64_t& size, std::uint64_t& hash) {
  std::string native;
  if (!win32::MapPath(win32::Utf8ToUtf16(path), native)) return false;
  FILE* f = std::fopen(native.c_str(), "rb");
  if (!f) return false;
  hash = 0xcbf29ce484222325ull;
  size = 0;
  unsigned char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    for (std::size_t i = 0; i < n; ++i) hash = (hash ^ buf[i]) * 0x100000001b3ull;
    size += n;
  }
  std::fclose(f);
  return true;
}

// The transaction "FILE" with the file as its attachment; `flags` are the attachment's object
// flags. Null when the file cannot be read.
SmiMessagePtr FileRequest(const Session& s, const std::string& path, std::uint16_t flags, bool blind = false) {
  std::uint64_t size = 0, hash = 0;
  if (!blind && !HashFile(path, size, hash)) return nullptr;
  std::vector<std::uint8_t> record(e2e_client::kTransactionSize, 0);
  e2e_client::FillTransaction(record.data(), s.self(), s.system(), "FILE");
  SMI_OBJDESC objects[2];
  objects[0].tag = SMI_OBJTAG_TRANSACTION;
  objects[0].length = e2e_client::kTransactionSize;
  objects[0].data = record.data();
  objects[1].tag = SMI_OBJTAG_BINARYBLOB;
  objects[1].type = SMI_OBJTYPE_FILE;
  objects[1].flags = flags;
  objects[1].length = static_cast<std::uint32_t>(size);
  objects[1].data = path.c_str();
  return SmiMessagePtr(SMI_GenObject(s.self().c_str(), s.system().c_str(), 0, SMI_TRANSACTION, SMI_REQUEST, 0,
                                     2, objects));
}

// Prints "<label> size=N hash=H" for the file a file object of the message names (with
// `remove`, the file is removed afterwards), "<label> unreadable NAME" when it cannot be read.
void ReportFile(const std::string& label, const std::vector<std::uint8_t>& message, std::uint32_t tag,
                bool remove) {
  const std::uint8_t* file = SMI_GetObjectData(message.data(), message.size(), tag);
  if (!file) return Out("no " + label);
  const std::string name = tpx::wire::GetFieldText(file, SMI_FILENAME_SIZE);
  std::uint64_t size = 0, hash = 0;
  if (!HashFile(name, size, hash)) return Out(label + " unreadable " + name);
  char line[96];
  std::snprintf(line, sizeof line, " size=%llu hash=%016llx", static_cast<unsigned long long>(size),
                static_cast<unsigned long long>(hash));
  Out(label + line);
  std::string native;
  if (remove && win32::MapPath(win32::Utf8ToUtf16(name), native)) std::remove(native.c_str());
}

void SendFile(const Session& s, const std::string& path) {
  SmiMessagePtr call = FileRequest(s, path, 0);
  if (!call) return Out("sendfile error cannot read " + path);
  std::vector<std::uint8_t> answer(SMI_MAX_SIZE);
  if (!tpx::call(call.get(), answer.data(), 60000)) return Out(Error("sendfile"));
  std::uint32_t status = 0;
  std::string text;
  if (!TransactionReply(answer, status, text)) return Out("sendfile error no record");
  Out("answer " + std::to_string(status) + " " + text);
  ReportFile("file back", answer, SMI_OBJTAG_BINARYBLOB, true);
}

// Hands the file request to the provider without waiting for the server's answer; "post ok"
// once the provider has checked and queued it. With `temp` the provider removes the file after
// sending it.
void PostFile(const Session& s, const std::string& path, bool temp, bool blind) {
  SmiMessagePtr request = FileRequest(s, path, temp ? SMI_OBJFLAG_TEMPFILE : 0, blind);
  if (!request) return Out("postfile error cannot read " + path);
  Out(tpx::send(request.get(), 0) ? "post ok" : Error("post"));
}

std::string FileLine(const std::string& name) {
  std::uint64_t size = 0, hash = 0;
  if (!HashFile(name, size, hash)) return "unreadable " + name;
  char line[96];
  std::snprintf(line, sizeof line, "size=%llu hash=%016llx", static_cast<unsigned long long>(size),
                static_cast<unsigned long long>(hash));
  return line;
}

void HandleEvent(std::uint32_t code, std::uint32_t value) {
  t_send record;
  switch (code) {
    case tpx::TPX_RECEIVED_DOCUMENT:
      while (tpx::DocumentGet(record)) {
        std::lock_guard lock(g_inbox.mutex);
        g_inbox.documents.push_back(record);
        g_inbox.cv.notify_all();
      }
      return;
    case tpx::TPX_RECEIVED_FETCHED_DOCUMENT:
      while (tpx::FetchedDocumentGet(record))
        Out("fetched " + std::to_string(record.mid()) + " " +
            (record.filename().empty() ? std::string("no document") : FileLine(record.filename())));
      return;
    case tpx::TPX_RECEIVED_REPORT:
      while (tpx::ReportGet(record))
        Out("report " + std::to_string(record.mid()) + " " + std::to_string(record.u16(tsend_offset::kSuccessCode)) +
            " " + record.recipient() + " " + record.status_text());
      return;
    case tpx::TPX_RECEIVED_DBSYNC: {
      std::uint32_t type = 0, processed = 0, update = 0, error = 0;
      char name[64];
      while (tpx::DbSyncGet(&type, name, &processed, &update, &error))
        Out("dbsync done " + std::to_string(type) + " " + name + " " + std::to_string(processed) + " " +
            std::to_string(update) + " " + std::to_string(error));
      return;
    }
    case tpx::TPX_DBSYNC_PROGRESS: {
      std::uint32_t type = 0, progress = 0;
      char name[64];
      while (tpx::DbSyncProgressGet(&type, name, &progress))
        Out("dbsync progress " + std::to_string(type) + " " + name + " " + std::to_string(progress));
      return;
    }
    case tpx::TPX_RECEIVED_TRANSACTION: {
      TransactionHandle handle = nullptr;
      char sender[64], query[512];
      while (tpx::TransactionGet(&handle, sender, nullptr, query, nullptr, nullptr, nullptr)) {
        {
          std::lock_guard lock(g_requests_mutex);
          g_requests.push_back(handle);
        }
        Out(std::string("trequest ") + sender + " " + query);
      }
      return;
    }
    case tpx::TPX_RECEIVED_TRANSACTION_REPLY: {
      std::uint32_t status = 0, call_id = 0;
      char query[512];
      while (tpx::TransactionGetReply(nullptr, nullptr, &status, query, &call_id, nullptr, nullptr, nullptr))
        Out("treply " + std::to_string(call_id) + " " + std::to_string(status) + " " + query);
      return;
    }
    default:
      Out("event " + std::to_string(code) + " " + std::to_string(value));
  }
}

// Copies a received document (a path as the provider names it) to a native path.
bool CopyDocument(const std::string& from, const std::string& to) {
  std::string native;
  if (!win32::MapPath(win32::Utf8ToUtf16(from), native)) return false;
  std::error_code error;
  std::filesystem::copy_file(native, to, std::filesystem::copy_options::overwrite_existing, error);
  return !error;
}

// A raw message nobody else took, else a document of the store-and-forward interface.
void Receive(std::uint32_t ms, const std::string& save) {
  std::vector<std::uint8_t> message(SMI_MAX_SIZE);
  if (!tpx::receive(message.data(), 1)) {
    const std::uint32_t error = tpx::last_error();
    if (error != 20009) return Out(Error("receive"));
    std::unique_lock lock(g_inbox.mutex);
    if (!g_inbox.cv.wait_for(lock, std::chrono::milliseconds(ms), [] { return !g_inbox.documents.empty(); }))
      return Out("receive error 20009");
    const t_send record = g_inbox.documents.front();
    g_inbox.documents.pop_front();
    lock.unlock();
    Out("received " + std::to_string(SMI_SEND) + " to " + record.recipient() + " from " + record.originator());
    Out("document " + FileLine(record.filename()));
    if (!save.empty()) Out(CopyDocument(record.filename(), save) ? "saved " + save : "save failed " + save);
    return;
  }
  SmiHeader head;
  if (!SmiHeader::Read(message.data(), message.size(), head)) return Out("receive error short");
  Out("received " + std::to_string(head.request_type) + " to " + SmiHeader::Text(head.recipient) +
      " from " + SmiHeader::Text(head.sender));
  if (SMI_FindObject(message.data(), message.size(), SMI_OBJTAG_DOC))
    ReportFile("document", message, SMI_OBJTAG_DOC, false);
}

std::string Rest(std::istringstream& words) {
  std::string rest;
  std::getline(words >> std::ws, rest);
  return rest;
}

std::string Result(const std::string& command, bool ok) {
  return command + (ok ? " ok" : " failed " + std::to_string(tpx::last_error()));
}

void TransactionCall(std::istringstream& words, bool with_file) {
  std::string recipient, path;
  words >> recipient;
  if (with_file) words >> path;
  const std::string query = Rest(words);
  std::uint32_t status = 0, timed_out = 0, length = 0;
  std::uint16_t type = 0;
  char answer[512] = {};
  const bool ok = with_file ? APL_TransactionCallEx(recipient.c_str(), 0, query.c_str(), APL_TRANSACTION_FILE,
                                                    path.c_str(), 0, g_callMs, &status, answer, &timed_out, &type,
                                                    nullptr, &length)
                            : APL_TransactionCall(recipient.c_str(), 0, query.c_str(), g_callMs, &status, answer,
                                                  &timed_out);
  if (!ok) return Out(Result(with_file ? "tcallfile" : "tcall", false));
  Out("tanswer " + std::to_string(status) + " " + answer);
  if (type) Out("tattachment " + std::to_string(type) + " " + std::to_string(length));
}

void ReplyToRequest(std::istringstream& words) {
  std::uint32_t status = 0;
  words >> status;
  const std::string query = Rest(words);
  TransactionHandle handle = nullptr;
  {
    std::lock_guard lock(g_requests_mutex);
    if (g_requests.empty()) return Out("treply failed no request");
    handle = g_requests.front();
    g_requests.pop_front();
  }
  Out(Result("treply", APL_TransactionReply(handle, status, query.c_str()) == 1));
}

void CorrelRead(std::istringstream& words) {
  std::string domain, classname, klass, keyname;
  words >> domain >> classname >> klass >> keyname;
  char value[64] = {};
  if (APL_TransactionCorrelReadEntry(domain.c_str(), classname.c_str(), klass.c_str(), keyname.c_str(), value))
    return Out(std::string("cread ok ") + value);
  Out("cread failed");
}

void CorrelWrite(std::istringstream& words) {
  std::string domain, classname, klass, keyname;
  words >> domain >> classname >> klass >> keyname;
  const std::string value = Rest(words);
  Out(APL_TransactionCorrelWriteEntry(domain.c_str(), classname.c_str(), klass.c_str(), keyname.c_str(),
                                      value.c_str())
          ? "cwrite ok"
          : "cwrite failed");
}

// The interface commands; false for an unknown command.
bool InterfaceCommand(const std::string& command, std::istringstream& words) {
  if (command == "tcall" || command == "tcallfile") {
    TransactionCall(words, command == "tcallfile");
  } else if (command == "tsend") {
    std::string recipient;
    std::uint32_t call_id = 0;
    words >> recipient >> call_id;
    const std::string query = Rest(words);
    Out(Result("tsend", APL_TransactionSend(recipient.c_str(), call_id, query.c_str()) == 1));
  } else if (command == "treply") {
    ReplyToRequest(words);
  } else if (command == "sfsend") {
    std::string originator, recipient, path;
    words >> originator >> recipient >> path;
    const std::string subject = Rest(words);
    Out(Result("sfsend", APL_SendDocumentSimple(originator.c_str(), recipient.c_str(), path.c_str(), 0,
                                                subject.c_str(), 0, nullptr) == 1));
  } else if (command == "sfmulti") {
    std::string originator, path;
    words >> originator >> path;
    std::vector<std::string> to;
    for (std::string r; words >> r;) to.push_back(r);
    std::vector<const char*> list;
    for (const auto& r : to) list.push_back(r.c_str());
    list.push_back(nullptr);
    Out(Result("sfmulti", APL_MultiSendDocumentSimple(originator.c_str(), list.data(), path.c_str(), 0, "", 0,
                                                      nullptr) == 1));
  } else if (command == "fetch") {
    std::string address;
    std::uint32_t value = 0, mid = 0;
    words >> address >> value >> mid;
    Out(Result("fetch", APL_FetchDocument(address.c_str(), value, mid) == 1));
  } else if (command == "storno") {
    std::uint32_t mid = 0;
    words >> mid;
    Out(Result("storno", APL_SendStorno(mid) == 1));
  } else if (command == "dbsync") {
    std::uint32_t type = 0;
    std::string name, wait;
    words >> type >> name >> wait;
    Out(Result("dbsync", APL_DbSync(type, name.c_str(), wait == "wait") == 1));
  } else if (command == "jdelete") {
    std::uint32_t selector = 0;
    words >> selector;
    std::vector<std::uint32_t> mids;
    for (std::uint32_t m; words >> m;) mids.push_back(m);
    const std::uint16_t result = APL_JournalDeleteN(static_cast<std::uint16_t>(selector),
                                                    static_cast<std::uint16_t>(mids.size()), mids.data());
    Out(Result("jdelete", result != 0));
  } else if (command == "cread") {
    CorrelRead(words);
  } else if (command == "cwrite") {
    CorrelWrite(words);
  } else {
    return false;
  }
  return true;
}

void PrintSession() {
  Out("session " + tpx::user(false) + " " + tpx::user_address() + " " + tpx::address());
}

// The session commands; false when the command is not one of them.
bool SessionCommand(const std::string& command, std::istringstream& words) {
  if (command == "validate" || command == "check") {
    std::string server, user, password;
    words >> server >> user >> password;
    if (user == "-") user.clear();
    if (password == "-") password.clear();
    const int result = tpx::validate(server.c_str(), user.c_str(), password.empty() ? 0 : tpx::PasswordKey(password),
                                     password.empty() ? "" : tpx::ProtectedPasswordText(user, password).c_str(),
                                     command == "validate");
    Out(command + " " + std::to_string(result) + " " + std::to_string(tpx::last_error()));
    if (command == "validate" && tpx::state() == tpx::kAttached) PrintSession();
  } else if (command == "profile") {
    std::string name, server, user, password;
    words >> name >> server >> user >> password;
    tpx::LoginProfile p(name, user, server, 0, "");
    p.SetPassword(password);
    tpx::LoginRecord record{};
    std::snprintf(record.profile, sizeof record.profile, "%s", name.c_str());
    Out(tpx::put_profile(&record, server.c_str(), user.c_str(), p.key(), p.text().c_str(), true) ? "profile ok"
                                                                                                : Error("profile"));
  } else if (command == "plogin") {
    std::string name;
    words >> name;
    tpx::LoginRecord record{};
    if (!tpx::login(true, name.c_str(), &record, false)) return Out(Error("plogin")), true;
    Out(std::string("plogin ok ") + record.profile);
    PrintSession();
  } else if (command == "anonlogin") {
    std::string server;
    words >> server;
    Out(tpx::anon_login(server.c_str()) ? "anonlogin ok " + tpx::user_address() : Error("anonlogin"));
  } else if (command == "logout") {
    Out(tpx::logout() ? "logout ok" : Error("logout"));
    Out("state " + std::to_string(tpx::state()));
  } else if (command == "passwd") {
    std::string server, user, old, fresh;
    words >> server >> user >> old >> fresh;
    std::string text;
    std::uint32_t key = 0, bits = 0;
    const std::uint32_t rc = tpx::change_password(server.c_str(), user.c_str(), fresh.c_str(), fresh.c_str(),
                                                  old.c_str(), &text, &key, &bits);
    Out("passwd " + std::to_string(rc) + " " + std::to_string(bits));
  } else if (command == "state") {
    Out("state " + std::to_string(tpx::state()));
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main() {
  EventThread events;
  Session session;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "start") {
      std::string name;
      words >> name;
      Out(tpx::startup(name.c_str(), events.id(), kEventMessage, nullptr) ? "start ok" : Error("start"));
    } else if (command == "attach") {
      words >> session.server;
      Out(tpx::attach(session.server.c_str()) ? "attach ok" : Error("attach"));
    } else if (command == "login") {
      std::string user, password;
      words >> user >> password;
      Login(session, user, password);
    } else if (command == "timeout") {
      std::uint32_t ms = 0;
      if (words >> ms && ms != 0) {
        g_callMs = ms;
        Out("timeout ok");
      } else {
        Out("timeout error bad value");
      }
    } else if (command == "call") {
      std::string query;
      std::getline(words >> std::ws, query);
      Call(session, query);
    } else if (command == "receive") {
      std::uint32_t ms = 0;
      std::string save;
      words >> ms >> save;
      Receive(ms, save);
    } else if (command == "sendfile") {
      std::string path;
      words >> path;
      SendFile(session, path);
    } else if (command == "postfile") {
      std::string path, option;
      words >> path;
      bool temp = false, blind = false;
      while (words >> option) {
        temp = temp || option == "temp";
        blind = blind || option == "blind";
      }
      PostFile(session, path, temp, blind);
    } else if (command == "control") {
      std::uint32_t code = 0;
      std::string text;
      words >> code;
      std::getline(words >> std::ws, text);
      std::vector<char> reply(4096, '\0');
      std::uint32_t length = 0;
      if (tpx::ioctl(code, text.c_str(), static_cast<std::uint32_t>(text.size() + 1), reply.data(),
                     static_cast<std::uint32_t>(reply.size() - 1), &length, 0))
        Out("control ok " + std::string(reply.data()));
      else
        Out(Result("control", false));
    } else if (command == "servers") {
      unsigned char entry[20];
      for (std::uint32_t i = 0; tpx::serverenum(i, entry); ++i) {
        const std::string name(reinterpret_cast<char*>(entry), strnlen(reinterpret_cast<char*>(entry), 16));
        if (name.empty()) break;
        Out("server " + name);
      }
      Out("servers end");
    } else if (command == "resolve") {
      std::string server, node, rest;
      words >> server >> node >> rest;
      if (server == "-") server.clear();
      if (tpx::srv::init() && tpx::resolveServerAddress(server, node, rest))
        Out("resolved " + server + " " + node + " " + rest);
      else
        Out("resolve failed " + std::to_string(tpx::server_error()));
    } else if (command == "quit") {
      break;
    } else if (!command.empty() && !SessionCommand(command, words) && !InterfaceCommand(command, words)) {
      Out("unknown command " + command);
    }
  }
  tpx::cleanup();
  for (TransactionHandle h : g_requests) std::free(h);  // requests never answered
  Out("bye");
  return 0;
}
