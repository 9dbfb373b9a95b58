// veldra-testclient: a client program for end-to-end tests, driven line by line on standard
// input; every result is one line on standard output. It goes through the client library.
//   start NAME                 connect to the service provider as applet NAME
//   attach SERVER              attach to a server
//   login USER PASSWORD        log in to the attached server
//   call QUERY...              call a transaction and print its answer ("call failed CODE" for
//                              an error answer without a record)
//   receive MS                 wait up to MS milliseconds for a received message
//   sendfile PATH              call the transaction "FILE" with the file as its attachment and
//                              print the answer and the size and hash of a file that comes back
//   quit                       clean up and end
// Status events of the provider are printed as "event CODE VALUE".
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tpxclient/smi.h"
#include "tpxclient/smi_keys.h"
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
constexpr std::uint32_t kLoginSize = 132;
constexpr std::uint32_t kTransactionSize = 1548;
constexpr std::size_t kTransactionStatus = 4, kTransactionSender = 8, kTransactionRecipient = 72;
constexpr std::size_t kTransactionQuery = 1036, kTransactionQuerySize = 512;
constexpr std::uint32_t kCallMs = 15000;

void Out(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void PutText(std::uint8_t* field, std::size_t size, const std::string& text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

std::string GetText(const std::uint8_t* field, std::size_t size) {
  std::size_t n = 0;
  while (n < size && field[n]) ++n;
  return std::string(reinterpret_cast<const char*>(field), n);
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
  std::string upper = password;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  SmiMessagePtr login(SMI_GenHeader(s.self().c_str(), s.system().c_str(), 0, SMI_LOGIN, SMI_REQUEST, 0,
                                    SMI_OBJTAG_LOGIN, kLoginSize));
  std::uint8_t* record = SMI_GetObjectData(login.get(), SMI_MAX_SIZE, SMI_OBJTAG_LOGIN);
  PutText(record, 64, user);
  tpx::wire::PutU32(record + 64, SMI_NameHashOem(upper.c_str()));
  std::vector<std::uint8_t> answer(SMI_MAX_SIZE);
  if (!tpx::call(login.get(), answer.data(), kCallMs)) return Out(Error("login"));
  SmiHeader head;
  SmiHeader::Read(answer.data(), answer.size(), head);
  const std::uint8_t* confirmed = SMI_GetObjectData(answer.data(), answer.size(), SMI_OBJTAG_LOGIN);
  if (head.status != 0 || !confirmed || GetText(confirmed, 64).empty()) return Out("login refused");
  Out("login ok " + GetText(confirmed, 64));
}

void Call(const Session& s, const std::string& query) {
  SmiMessagePtr call(SMI_GenHeader(s.self().c_str(), s.system().c_str(), 0, SMI_TRANSACTION, SMI_REQUEST, 0,
                                   SMI_OBJTAG_TRANSACTION, kTransactionSize));
  std::uint8_t* record = SMI_GetObjectData(call.get(), SMI_MAX_SIZE, SMI_OBJTAG_TRANSACTION);
  PutText(record + kTransactionSender, 64, s.self());
  PutText(record + kTransactionRecipient, 64, s.system());
  PutText(record + kTransactionQuery, kTransactionQuerySize, query);
  std::vector<std::uint8_t> answer(SMI_MAX_SIZE);
  if (!tpx::call(call.get(), answer.data(), kCallMs)) return Out(Error("call"));
  SmiHeader head;
  SmiHeader::Read(answer.data(), answer.size(), head);
  const std::uint8_t* reply = SMI_GetObjectData(answer.data(), answer.size(), SMI_OBJTAG_TRANSACTION);
  // An error answer without a record carries its error code (a network error, for one) as value.
  if (!reply && head.status == 2) return Out("call failed " + std::to_string(head.value));
  if (!reply) return Out("call error no record");
  Out("answer " + std::to_string(tpx::wire::GetU32(reply + kTransactionStatus)) + " " +
      GetText(reply + kTransactionQuery, kTransactionQuerySize));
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

void SendFile(const Session& s, const std::string& path) {
  std::uint64_t size = 0, hash = 0;
  if (!HashFile(path, size, hash)) return Out("sendfile error cannot read " + path);
  std::vector<std::uint8_t> record(kTransactionSize, 0);
  PutText(record.data() + kTransactionSender, 64, s.self());
  PutText(record.data() + kTransactionRecipient, 64, s.system());
  PutText(record.data() + kTransactionQuery, kTransactionQuerySize, "FILE");
  SMI_OBJDESC objects[2];
  objects[0].tag = SMI_OBJTAG_TRANSACTION;
  objects[0].length = kTransactionSize;
  objects[0].data = record.data();
  objects[1].tag = SMI_OBJTAG_BINARYBLOB;
  objects[1].type = SMI_OBJTYPE_FILE;
  objects[1].length = static_cast<std::uint32_t>(size);
  objects[1].data = path.c_str();
  SmiMessagePtr call(SMI_GenObject(s.self().c_str(), s.system().c_str(), 0, SMI_TRANSACTION, SMI_REQUEST, 0,
                                   2, objects));
  std::vector<std::uint8_t> answer(SMI_MAX_SIZE);
  if (!tpx::call(call.get(), answer.data(), 60000)) return Out(Error("sendfile"));
  const std::uint8_t* reply = SMI_GetObjectData(answer.data(), answer.size(), SMI_OBJTAG_TRANSACTION);
  if (!reply) return Out("sendfile error no record");
  Out("answer " + std::to_string(tpx::wire::GetU32(reply + kTransactionStatus)) + " " +
      GetText(reply + kTransactionQuery, kTransactionQuerySize));
  const std::uint8_t* file = SMI_GetObjectData(answer.data(), answer.size(), SMI_OBJTAG_BINARYBLOB);
  if (!file) return Out("no file back");
  std::string name = GetText(file, SMI_FILENAME_SIZE);
  if (!HashFile(name, size, hash)) return Out("file back unreadable " + name);
  char line[96];
  std::snprintf(line, sizeof line, "file back size=%llu hash=%016llx", static_cast<unsigned long long>(size),
                static_cast<unsigned long long>(hash));
  Out(line);
  std::string native;
  if (win32::MapPath(win32::Utf8ToUtf16(name), native)) std::remove(native.c_str());
}

void Receive(std::uint32_t ms) {
  std::vector<std::uint8_t> message(SMI_MAX_SIZE);
  if (!tpx::receive(message.data(), ms)) return Out(Error("receive"));
  SmiHeader head;
  if (!SmiHeader::Read(message.data(), message.size(), head)) return Out("receive error short");
  Out("received " + std::to_string(head.request_type) + " to " + SmiHeader::Text(head.recipient) +
      " from " + SmiHeader::Text(head.sender));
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
