// The second process of the IPC tests: holds named objects, writes mailslot messages and plays
// the client side of the accept handshake. Exit code 0 on success; otherwise the step that
// failed (10 + step) so that a failing test says where.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tpxclient/sp_records.h"
#include "win32/duplicate_handle.h"
#include "win32/file.h"
#include "win32/mailslot.h"
#include "win32/named_objects.h"
#include "win32/named_pipe.h"
#include "win32/pipe.h"
#include "win32/process.h"
#include "win32/synch.h"
#include "win32/utf.h"

namespace {

std::u16string W(const char* s) { return win32::Utf8ToUtf16(s); }
std::uint32_t V(HANDLE h) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(h)); }
HANDLE H(std::uint32_t v) { return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(v)); }

bool ReadAll(HANDLE h, void* buffer, DWORD size) {
  auto* p = static_cast<std::uint8_t*>(buffer);
  while (size) {
    DWORD got = 0;
    if (!ReadFile(h, p, size, &got, nullptr)) return false;
    p += got;
    size -= got;
  }
  return true;
}

bool WriteAll(HANDLE h, const std::vector<std::uint8_t>& bytes) {
  DWORD done = 0;
  return WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) &&
         done == bytes.size();
}

// Creates a named object, tells the test through its event, then waits to be killed.
int Hold(const char* kind, const char* name, const char* ready) {
  HANDLE h = std::strcmp(kind, "sem") == 0 ? CreateSemaphore(nullptr, 0, 32, W(name).c_str())
                                           : CreateMutex(nullptr, TRUE, W(name).c_str());
  if (!h) return 11;
  HANDLE ev = OpenEvent(EVENT_MODIFY_STATE, FALSE, W(ready).c_str());
  if (!ev || !SetEvent(ev)) return 12;
  for (;;) pause();
}

// The client side of the accept handshake. "plain": the service provider pulls our pipe end out
// of this process and pushes its own into it; "pushed": this process pushes its pipe end into
// the provider and pulls the provider's answer out of it.
int Client(DWORD providerPid, bool pushed) {
  using namespace tpx::sp;
  HANDLE slot = CreateFileA(kMailslotName, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (slot == INVALID_HANDLE_VALUE) return 11;
  HANDLE readEnd, writeEnd;
  if (!CreatePipe(&readEnd, &writeEnd, nullptr, 16384)) return 12;
  AcceptRequest rq;
  rq.process_id = GetCurrentProcessId();
  rq.reply_pipe = V(writeEnd);
  HANDLE provider = nullptr;
  if (pushed) {
    provider = OpenProcess(PROCESS_DUP_HANDLE, FALSE, providerPid);
    HANDLE there;
    if (!provider ||
        !DuplicateHandle(GetCurrentProcess(), writeEnd, provider, &there, GENERIC_WRITE, FALSE,
                         DUPLICATE_CLOSE_SOURCE))
      return 13;
    rq.process_id = providerPid;
    rq.reply_pipe = V(there);
  }
  auto bytes = rq.Write();
  DWORD done = 0;
  if (!WriteFile(slot, bytes.data(), bytes.size(), &done, nullptr) || done != bytes.size()) return 14;
  std::uint8_t raw[AcceptReply::kSize];
  AcceptReply reply;
  if (!ReadAll(readEnd, raw, sizeof raw) || !AcceptReply::Read(raw, sizeof raw, reply)) return 15;
  if (reply.error != 0) return 16;
  HANDLE requestEnd = H(reply.request_pipe);
  if (pushed &&
      !DuplicateHandle(provider, requestEnd, GetCurrentProcess(), &requestEnd, GENERIC_WRITE, FALSE,
                       DUPLICATE_CLOSE_SOURCE))
    return 17;
  CloseHandle(slot);
  if (provider) CloseHandle(provider);

  if (!WriteAll(requestEnd, StartupFrame(GetCurrentProcessId(), "ipc peer"))) return 18;
  std::uint8_t head[kFrameHeaderSize];
  FrameHeader answer;
  if (!ReadAll(readEnd, head, sizeof head) || !FrameHeader::Read(head, sizeof head, answer) ||
      answer.frame_class != kStartup || answer.value != 0)
    return 19;
  if (!WriteAll(requestEnd, CleanupFrame())) return 20;
  CloseHandle(requestEnd);
  // The provider closes its end after the clean-up: our read end then reports a broken pipe.
  std::uint8_t more;
  DWORD got;
  if (ReadFile(readEnd, &more, 1, &got, nullptr) || GetLastError() != ERROR_BROKEN_PIPE) return 21;
  CloseHandle(readEnd);
  return 0;
}

// Writes one message per size given; byte i of a message is i mod 251.
int WriteMessages(const char* name, char** sizes, int count) {
  HANDLE slot = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (slot == INVALID_HANDLE_VALUE) return 11;
  for (int i = 0; i < count; ++i) {
    std::vector<std::uint8_t> m(std::strtoul(sizes[i], nullptr, 10));
    for (std::size_t j = 0; j < m.size(); ++j) m[j] = static_cast<std::uint8_t>(j % 251);
    if (!WriteAll(slot, m)) return 12;
  }
  CloseHandle(slot);
  return 0;
}

// A named-pipe client: one transaction whose answer is read through a 10-byte buffer.
int PipeClient(const char* name) {
  if (!WaitNamedPipeA(name, 60000)) return 11;
  HANDLE p = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (p == INVALID_HANDLE_VALUE) return 12;
  DWORD mode = PIPE_READMODE_MESSAGE;
  if (!SetNamedPipeHandleState(p, &mode, nullptr, nullptr)) return 13;
  char answer[10];
  DWORD got = 0;
  if (TransactNamedPipe(p, const_cast<char*>("ping"), 4, answer, sizeof answer, &got, nullptr) ||
      GetLastError() != ERROR_MORE_DATA || got != 10)
    return 14;
  std::string whole(answer, got);
  while (!ReadFile(p, answer, sizeof answer, &got, nullptr)) {
    if (GetLastError() != ERROR_MORE_DATA) return 15;
    whole.append(answer, got);
  }
  whole.append(answer, got);
  if (whole != std::string(25, 'p') + "ong") return 16;
  CloseHandle(p);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string cmd = argv[1];
  if (cmd == "hold" && argc == 5) return Hold(argv[2], argv[3], argv[4]);
  if (cmd == "client" && argc == 4)
    return Client(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)),
                  std::strcmp(argv[3], "pushed") == 0);
  if (cmd == "release" && argc == 4) {
    HANDLE s = OpenSemaphore(SEMAPHORE_MODIFY_STATE, FALSE, W(argv[2]).c_str());
    if (!s) return 11;
    return ReleaseSemaphore(s, std::atoi(argv[3]), nullptr) ? 0 : 12;
  }
  if (cmd == "set" && argc == 3) {
    HANDLE e = OpenEvent(EVENT_MODIFY_STATE, FALSE, W(argv[2]).c_str());
    if (!e) return 11;
    return SetEvent(e) ? 0 : 12;
  }
  if (cmd == "pipe-client" && argc == 3) return PipeClient(argv[2]);
  if (cmd == "write" && argc >= 3) return WriteMessages(argv[2], argv + 3, argc - 3);
  return 2;
}
