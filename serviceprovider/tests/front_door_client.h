// The client side of the front door for tests: starts the test host program, performs the
// accept handshake in its three forms and exchanges frames on the two pipes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testing/owned_handle.h"
#include "tpxclient/smi.h"
#include "tpxclient/sp_records.h"
#include "tpxclient/wire.h"
#include "win32/duplicate_handle.h"
#include "win32/file.h"
#include "win32/mailslot.h"
#include "win32/named_objects.h"
#include "win32/pipe.h"
#include "win32/process.h"
#include "win32/synch.h"
#include "win32/utf.h"

namespace front_door_test {

inline std::uint32_t V(HANDLE h) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(h));
}
inline HANDLE H(std::uint32_t v) { return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(v)); }

using Handle = testing_support::OwnedHandle;

// Starts one of the test programs with the given arguments; its process handle.
inline Handle StartProgram(const char* program, const std::string& args) {
  std::u16string cmd = win32::Utf8ToUtf16(std::string("\"") + program + "\" " + args);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    ADD_FAILURE() << "CreateProcess failed: " << GetLastError();
    return Handle();
  }
  win32::ScopedHandle thread(pi.hThread);
  return Handle(pi.hProcess);
}

// The test host with its stop event; Stop() ends it and returns its exit code.
class Host {
 public:
  explicit Host(const std::string& args = "") {
    stop_.reset(CreateEvent(nullptr, TRUE, FALSE, u"sp.testhost.stop"));
    process_ = StartProgram(VELDRA_SP_TEST_HOST, args);
  }
  ~Host() {
    if (process_) Stop();
  }
  DWORD pid() const { return GetProcessId(process_); }
  DWORD Stop() {
    SetEvent(stop_);
    EXPECT_EQ(WaitForSingleObject(process_, 60000), WAIT_OBJECT_0);
    DWORD code = 0xDEAD;
    GetExitCodeProcess(process_, &code);
    process_.reset();
    return code;
  }

 private:
  Handle stop_;
  Handle process_;
};

inline bool ReadAll(HANDLE h, void* buffer, std::size_t size) {
  auto* p = static_cast<std::uint8_t*>(buffer);
  while (size) {
    DWORD got = 0;
    if (!ReadFile(h, p, static_cast<DWORD>(size), &got, nullptr) || got == 0) return false;
    p += got;
    size -= got;
  }
  return true;
}

inline bool WriteAll(HANDLE h, const void* bytes, std::size_t size) {
  DWORD done = 0;
  return WriteFile(h, bytes, static_cast<DWORD>(size), &done, nullptr) && done == size;
}

// Writes one mailslot message as a client does: after taking the accept token.
inline bool WriteRequest(const void* bytes, std::size_t size) {
  Handle token(CreateSemaphore(nullptr, 0, tpx::sp::kAcceptSemaphoreMaximum,
                               win32::Utf8ToUtf16(tpx::sp::AcceptSemaphoreName()).c_str()));
  if (!token || WaitForSingleObject(token, 60000) != WAIT_OBJECT_0) return false;
  Handle slot(CreateFileA(tpx::sp::kMailslotName, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return slot != INVALID_HANDLE_VALUE && WriteAll(slot, bytes, size);
}

enum class Form {
  kPlain,   // the provider takes our pipe end and places its own into this process
  kPushed,  // we place our pipe end into the provider and take its own out
  kOld,     // 8-byte request: the reply is the handle only
};

class Client {
 public:
  // The handshake; false with a message on failure. `reply` receives the provider's answer
  // (for the old form only its handle field).
  bool Connect(Form form, DWORD provider_pid, tpx::sp::AcceptReply* reply = nullptr) {
    HANDLE read_end, write_end;
    if (!CreatePipe(&read_end, &write_end, nullptr, 16384)) return false;
    replies_.reset(read_end);
    tpx::sp::AcceptRequest rq;
    rq.process_id = GetCurrentProcessId();
    rq.reply_pipe = V(write_end);
    Handle provider;
    if (form == Form::kPushed) {
      provider.reset(OpenProcess(PROCESS_DUP_HANDLE, FALSE, provider_pid));
      HANDLE there = nullptr;
      if (!provider || !DuplicateHandle(GetCurrentProcess(), write_end, provider, &there,
                                        GENERIC_WRITE, FALSE, DUPLICATE_CLOSE_SOURCE))
        return false;
      rq.process_id = provider_pid;
      rq.reply_pipe = V(there);
    }
    auto bytes = rq.Write();
    const std::size_t size = form == Form::kOld ? tpx::sp::AcceptRequest::kOldMinimum : bytes.size();
    if (!WriteRequest(bytes.data(), size)) return false;
    // (In the other forms the provider takes our write end out, closing it here.)
    tpx::sp::AcceptReply answer;
    std::uint8_t raw[tpx::sp::AcceptReply::kSize] = {};
    const std::size_t want = form == Form::kOld ? 4 : sizeof raw;
    if (!ReadAll(replies_, raw, want)) return false;
    tpx::sp::AcceptReply::Read(raw, sizeof raw, answer);
    if (reply) *reply = answer;
    if (answer.error != 0) return true;
    HANDLE request = H(answer.request_pipe);
    if (form == Form::kPushed &&
        !DuplicateHandle(provider, request, GetCurrentProcess(), &request, GENERIC_WRITE, FALSE,
                         DUPLICATE_CLOSE_SOURCE))
      return false;
    requests_.reset(request);
    return true;
  }

  // Start-up with the given applet text; true when the answer is {0x50, 0, 0}.
  bool Startup(const std::string& text) {
    if (!Send(tpx::sp::StartupFrame(GetCurrentProcessId(), text))) return false;
    tpx::sp::FrameHeader head;
    return ReadHead(head) && head.type == tpx::sp::EVENT_TPX && head.frame_class == tpx::sp::kStartup &&
           head.value == 0;
  }

  bool Send(const std::vector<std::uint8_t>& frame) { return WriteAll(requests_, frame.data(), frame.size()); }
  bool Read(void* buffer, std::size_t size) { return ReadAll(replies_, buffer, size); }
  bool ReadHead(tpx::sp::FrameHeader& head) {
    std::uint8_t raw[tpx::sp::kFrameHeaderSize];
    return Read(raw, sizeof raw) && tpx::sp::FrameHeader::Read(raw, sizeof raw, head);
  }
  // Sends a request and reads its 8-byte answer of the same class; its value, or ~0u.
  std::uint32_t Ask(const std::vector<std::uint8_t>& frame) {
    tpx::sp::FrameHeader head;
    if (!Send(frame) || !ReadHead(head) || head.frame_class != tpx::wire::GetU16(frame.data() + 2))
      return ~0u;
    return head.value;
  }
  bool Enumerate(std::uint32_t index, std::uint32_t& result, tpx::sp::ServerEntry& entry) {
    std::uint8_t raw[tpx::sp::kFrameHeaderSize + tpx::sp::kServerEntrySize];
    tpx::sp::FrameHeader head;
    if (!Send(tpx::sp::ServerEnumFrame(index)) || !Read(raw, sizeof raw) ||
        !tpx::sp::FrameHeader::Read(raw, sizeof raw, head))
      return false;
    result = head.value;
    return tpx::sp::ReadServerEnumAnswer(raw, sizeof raw, entry);
  }
  bool Control(std::uint32_t code, const std::vector<std::uint8_t>& input, tpx::sp::ControlReply& out) {
    std::uint8_t head[16];
    if (!Send(tpx::sp::ControlFrame(code, input.data(), input.size())) || !Read(head, sizeof head))
      return false;
    std::vector<std::uint8_t> whole(head, head + sizeof head);
    whole.resize(16 + tpx::wire::GetU32(head + 12));
    return Read(whole.data() + 16, whole.size() - 16) &&
           tpx::sp::ReadControlAnswer(whole.data(), whole.size(), out);
  }
  // True once the provider has closed its end of the reply pipe (nothing more arrives).
  bool ProviderClosed() {
    std::uint8_t byte;
    DWORD got = 0;
    return !ReadFile(replies_, &byte, 1, &got, nullptr) && GetLastError() == ERROR_BROKEN_PIPE;
  }
  void CloseRequests() { requests_.reset(); }

 private:
  Handle replies_;    // read end of our reply pipe
  Handle requests_;   // write end of the request pipe
};

// A minimal SMI request of `length` bytes (a header and one data object when longer).
inline std::vector<std::uint8_t> SmiRequest(std::uint32_t request_type, const char* recipient) {
  SmiMessagePtr m(SMI_GenHeader("ZVK:TEST/me", recipient, 0, request_type, SMI_REQUEST, 7, 0, 0));
  return std::vector<std::uint8_t>(m.get(), m.get() + SMI_HEADER_SIZE);
}

}  // namespace front_door_test
