// veldra-testclient: a client program for end-to-end tests, driven line by line on standard
// input; every result is one line on standard output. It goes through the client library.
//   start NAME                 connect to the service provider as applet NAME
//   attach SERVER              attach to a server
//   login USER PASSWORD        log in to the attached server
//   call QUERY...              call a transaction and print its answer ("call failed CODE" for
//                              an error answer without a record)
//   receive MS                 wait up to MS milliseconds for a received message; a document
//                              file in it is printed as "document size=N hash=H"
//   sendfile PATH              call the transaction "FILE" with the file as its attachment and
//                              print the answer and the size and hash of a file that comes back
//   postfile PATH [temp]       hand the same request to the provider without waiting for the
//                              answer ("post ok" once queued); "temp": removed after sending
//   quit                       clean up and end
// Status events of the provider are printed as "event CODE VALUE".
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client_requests.h"
#include "tpxclient/smi.h"
#include "tpxclient/tpx_api.h"
#include "tpxclient/wire.h"
#include "win32/message.h"
#include "win32/path_map.h"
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
constexpr std::uint32_t kCallMs = 15000;

void Out(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

std::string Error(const char* what) { return std::string(what) + " error " + std::to_string(tpx::last_error()); }

// Prints the provider's status events posted to this thread's queue.
class EventThread {
 public:
  EventThread() {
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = std::thread([this, ready] {
      MSG msg;
      PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // makes the queue
      id_ = GetCurrentThreadId();
      SetEvent(ready);
      while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        if (msg.message == kEventMessage)
          Out("event " + std::to_string(msg.wParam) + " " + std::to_string(msg.lParam));
    });
    WaitForSingleObject(ready, INFINITE);
    CloseHandle(ready);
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
  if (!tpx::call(login.get(), answer.data(), kCallMs)) return Out(Error("login"));
  const std::string confirmed = ConfirmedUser(answer);
  if (confirmed.empty()) return Out("login refused");
  Out("login ok " + confirmed);
}

void Call(const Session& s, const std::string& query) {
  SmiMessagePtr call = TransactionRequest(s.self(), s.system(), query);
  std::vector<std::uint8_t> answer(SMI_MAX_SIZE);
  if (!tpx::call(call.get(), answer.data(), kCallMs)) return Out(Error("call"));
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
SmiMessagePtr FileRequest(const Session& s, const std::string& path, std::uint16_t flags) {
  std::uint64_t size = 0, hash = 0;
  if (!HashFile(path, size, hash)) return nullptr;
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
void PostFile(const Session& s, const std::string& path, bool temp) {
  SmiMessagePtr request = FileRequest(s, path, temp ? SMI_OBJFLAG_TEMPFILE : 0);
  if (!request) return Out("postfile error cannot read " + path);
  Out(tpx::send(request.get(), 0) ? "post ok" : Error("post"));
}

void Receive(std::uint32_t ms) {
  std::vector<std::uint8_t> message(SMI_MAX_SIZE);
  if (!tpx::receive(message.data(), ms)) return Out(Error("receive"));
  SmiHeader head;
  if (!SmiHeader::Read(message.data(), message.size(), head)) return Out("receive error short");
  Out("received " + std::to_string(head.request_type) + " to " + SmiHeader::Text(head.recipient) +
      " from " + SmiHeader::Text(head.sender));
  if (SMI_FindObject(message.data(), message.size(), SMI_OBJTAG_DOC))
    ReportFile("document", message, SMI_OBJTAG_DOC, false);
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
    } else if (command == "call") {
      std::string query;
      std::getline(words >> std::ws, query);
      Call(session, query);
    } else if (command == "receive") {
      std::uint32_t ms = 0;
      words >> ms;
      Receive(ms);
    } else if (command == "sendfile") {
      std::string path;
      words >> path;
      SendFile(session, path);
    } else if (command == "postfile") {
      std::string path, temp;
      words >> path >> temp;
      PostFile(session, path, temp == "temp");
    } else if (command == "quit") {
      break;
    } else if (!command.empty()) {
      Out("unknown command " + command);
    }
  }
  tpx::cleanup();
  Out("bye");
  return 0;
}
