// A small service provider for the client library's tests: it owns the accept semaphore and the
// mailslot, connects clients through the pipe handshake and answers their frames from a script
// built into the requests themselves:
//   attach to server "hang"           no answer
//   control 1                         the program's own address
//   control 300                       a 300-byte reply
//   control 4242                      no answer
//   control 4243 (u32 v)              status warning v, then warning cleared v
//   control 4244 (u32 v)              status "connection lost" v, then the connection closes
//   control 4245 (u32 v)              an unsolicited request of type 5 with value v
//   other control codes               20010
//   SMI request: value = delay in ms before the answer; request type 98: never answered;
//     99: keep-alives every 200 ms while the answer waits; 97: the answer carries one file
//     object per 128-byte name in the request's first data object.
// Answers leave in the order the requests came. Each start appends the process id to
// $VELDRA_ROOT/fake_provider.starts. Environment: FAKE_SP_HOLD=1 waits for the named event
// "fake.sp.release" before the first release of the semaphore (after setting
// "fake.sp.started"); FAKE_SP_REFUSE=<code> refuses every accept with that code. Every request
// that is left unanswered releases the named semaphore "fake.sp.hung"; every SMI request queued
// for its answer releases "fake.sp.queued".
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tpxclient/smi.h"
#include "tpxclient/sp_records.h"
#include "tpxclient/tpx_connection.h"
#include "tpxclient/wire.h"
#include "win32/duplicate_handle.h"
#include "win32/file.h"
#include "win32/mailslot.h"
#include "win32/named_objects.h"
#include "win32/scoped_generic.h"
#include "win32/pipe.h"
#include "win32/process.h"
#include "win32/synch.h"
#include "win32/utf.h"

namespace {

using namespace tpx::sp;

// The handshake records carry handles as 32-bit numbers. V and H convert between the two forms and
// are used only on such values.
std::uint32_t V(HANDLE h) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(h)); }
HANDLE H(std::uint32_t v) { return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(v)); }

// One read on a pipe may deliver less than was asked for, so this loops until the size is reached.
// A failed or empty read gives false, and the caller then gives up the connection.
bool ReadAll(HANDLE h, void* buffer, DWORD size) {
  auto* p = static_cast<std::uint8_t*>(buffer);
  while (size) {
    DWORD got = 0;
    if (!ReadFile(h, p, size, &got, nullptr) || got == 0) return false;
    p += got;
    size -= got;
  }
  return true;
}

void Release(const char16_t* semaphore) {
  // Opens the semaphore under its name, or creates it with count 0, for this one release; the
  // handle is closed again on return.
  if (const win32::ScopedHandle s(CreateSemaphoreW(nullptr, 0, 1000, semaphore)); s)
    ReleaseSemaphore(s.get(), 1, nullptr);
}
void NoteHung() { Release(u"fake.sp.hung"); }

// Serves one connected client with two threads: the one in Run reads frames and replies to them
// directly, the other sends SMI answers when they are due. mutex_ guards queue_ and ended_, which
// the threads share. The object owns both pipe handles and closes them at the end of Run.
class Client {
 public:
  Client(HANDLE request, HANDLE reply) : request_(request), reply_(reply) {}

  void Run() {
    std::thread answers([this] { Answers(); });
    Frames();
    {
      // Setting the flag under the lock keeps the other thread from missing it between its check
      // and its wait. Answers still queued at this point are dropped.
      std::lock_guard lock(mutex_);
      ended_ = true;
      cv_.notify_all();
    }
    // The answering thread writes to reply_, so it must be finished before the handles are closed.
    answers.join();
    win32::ScopedHandle(request_).reset();
    win32::ScopedHandle(reply_).reset();
  }

 private:
  struct Pending {
    std::vector<std::uint8_t> message;
    std::chrono::steady_clock::time_point due;
  };

  bool Write(const std::vector<std::uint8_t>& frame) {
    // Both threads write to the same pipe; the lock keeps the frames from mixing. Callers ignore
    // the result, since a vanished client ends the connection through a failed read in Frames.
    std::lock_guard lock(write_mutex_);
    DWORD done = 0;
    return WriteFile(reply_, frame.data(), static_cast<DWORD>(frame.size()), &done, nullptr);
  }

  void Frames() {
    for (;;) {
      std::uint8_t head[4];
      if (!ReadAll(request_, head, 4)) return;
      // The frame class is in bytes 2 and 3, low byte first. Each case must read the whole
      // remainder of its frame, even if it ignores the content, or the next header would be taken
      // from the middle of this one.
      const std::uint16_t cls = static_cast<std::uint16_t>(head[2] | head[3] << 8);
      switch (cls) {
        case kStartup: {
          std::uint8_t rest[68];
          if (!ReadAll(request_, rest, sizeof rest)) return;
          Write(AnswerFrame(kStartup, 0));
          break;
        }
        case kCleanup:
          Write(AnswerFrame(kCleanup, 0));
          return;
        case kServerEnum: {
          std::uint8_t rest[4];
          if (!ReadAll(request_, rest, 4)) return;
          const std::uint32_t index = tpx::wire::GetU32(rest);
          // Indexes 0 and 1 give SRV0 and SRV1; from 2 on the answer is code 259 with an empty
          // name.
          if (index < 2)
            Write(ServerEnumAnswer(0, "SRV" + std::to_string(index), true));
          else
            Write(ServerEnumAnswer(259, "", false));
          break;
        }
        case kAttach: {
          std::uint8_t rest[272];
          if (!ReadAll(request_, rest, sizeof rest)) return;
          // The name field is 16 bytes wide and need not end in a zero, so the length is bounded.
          const std::string server(reinterpret_cast<char*>(rest), strnlen(reinterpret_cast<char*>(rest), 16));
          if (server == "hang")
            NoteHung();
          else
            Write(AnswerFrame(kAttach, 0));
          break;
        }
        case kDetach:
          Write(AnswerFrame(kDetach, 0));
          break;
        case kSend: {
          std::uint8_t len[4];
          if (!ReadAll(request_, len, 4)) return;
          const std::uint32_t n = tpx::wire::GetU32(len);
          // The length comes from the client and is checked before memory is set aside for it; too
          // large a value ends the connection.
          if (n > kMessageBufferSize) return;
          std::vector<std::uint8_t> message(n);
          if (!ReadAll(request_, message.data(), n)) return;
          // The send is confirmed before the request is queued, so even an answer with no delay
          // follows the confirmation on the pipe.
          Write(AnswerFrame(kSend, 0));
          Request(std::move(message));
          break;
        }
        case kControl: {
          std::uint8_t rest[8];
          if (!ReadAll(request_, rest, 8)) return;
          const std::uint32_t code = tpx::wire::GetU32(rest), n = tpx::wire::GetU32(rest + 4);
          if (n > 16384) return;
          std::vector<std::uint8_t> input(n);
          if (n && !ReadAll(request_, input.data(), n)) return;
          // Input shorter than 4 bytes counts as the value 0.
          const std::uint32_t v = n >= 4 ? tpx::wire::GetU32(input.data()) : 0;
          if (code == 1) {
            const char address[] = "ZVK:SRV0/tester";
            // The size includes the terminating zero: 15 characters and one more byte make 16.
            Write(ControlAnswer(0, code, address, sizeof address));
          } else if (code == 300) {
            std::vector<std::uint8_t> body(300, 'x');
            Write(ControlAnswer(0, code, body.data(), body.size()));
          } else if (code == 4242) {
            NoteHung();
          } else if (code == 4243) {
            Write(ControlAnswer(0, code, nullptr, 0));
            Write(StatusFrame(v, kStatusWarning));
            Write(StatusFrame(v, kStatusWarningCleared));
          } else if (code == 4244) {
            Write(ControlAnswer(0, code, nullptr, 0));
            Write(StatusFrame(v, kStatusConnectionLost));
            // Leaving the loop lets Run close both pipe ends, so the client sees the status frame
            // first and then the end of the pipe.
            return;
          } else if (code == 4245) {
            Write(ControlAnswer(0, code, nullptr, 0));
            // The message is allocated with malloc and belongs to the caller, so it is freed once
            // the frame has been written.
            if (std::uint8_t* m = SMI_GenHeader("QEL:NOTE", "TPX:API", v, 5, SMI_REQUEST, 0, 0, 0)) {
              Write(ReceivedFrame(m, SMI_Size(m, SMI_MAX_SIZE)));
              std::free(m);
            }
          } else {
            Write(ControlAnswer(20010, code, nullptr, 0));
          }
          break;
        }
        default:
          // The length of an unknown frame can't be told, so the start of the next one can't be
          // found and the connection ends.
          return;
      }
    }
  }

  void Request(std::vector<std::uint8_t> message) {
    SmiHeader h;
    // A message that can't be read, or that isn't a request, is dropped without an answer.
    if (!SmiHeader::Read(message.data(), message.size(), h) || h.mode != SMI_REQUEST) return;
    if (h.request_type == 98) {
      NoteHung();
      return;
    }
    std::lock_guard lock(mutex_);
    // The delay counts from the moment of queuing, not from the time the previous answer left.
    queue_.push_back({std::move(message), std::chrono::steady_clock::now() +
                                              std::chrono::milliseconds(h.value)});
    cv_.notify_all();
    // Released only after the entry is in the queue, so whoever waits on the semaphore can count
    // on the request being there.
    Release(u"fake.sp.queued");
  }

  // Answers queued requests in order, each when it is due.
  void Answers() {
    std::unique_lock lock(mutex_);
    for (;;) {
      cv_.wait(lock, [&] { return ended_ || !queue_.empty(); });
      if (ended_) return;
      // Works on a copy and leaves the entry queued until it is due. A later request waits behind
      // it even if its own time has come: after delays of 500 and 0 ms, both answers leave at
      // about 500 ms.
      Pending p = queue_.front();
      SmiHeader h;
      SmiHeader::Read(p.message.data(), p.message.size(), h);
      while (!ended_ && std::chrono::steady_clock::now() < p.due) {
        auto next = p.due;
        // Wakes every 200 ms at most for a keep-alive. With a delay of 500 ms these go out at
        // about 200 and 400 ms; the third wait ends at the due time and brings the answer instead.
        if (h.request_type == 99) next = std::min(next, std::chrono::steady_clock::now() + std::chrono::milliseconds(200));
        cv_.wait_until(lock, next, [&] { return ended_; });
        if (h.request_type == 99 && std::chrono::steady_clock::now() < p.due) {
          // The lock is given up while writing, so a slow pipe doesn't keep the reading thread
          // from queuing requests.
          lock.unlock();
          Write(KeepAliveFrame(h.call_id, 0, 0));
          lock.lock();
        }
      }
      if (ended_) return;
      // Only this thread removes entries and others are added at the back, so the front is still
      // the one that was copied.
      queue_.pop_front();
      lock.unlock();
      Answer(p.message, h);
      lock.lock();
    }
  }

  void Answer(const std::vector<std::uint8_t>& request, const SmiHeader& h) {
    std::uint8_t* answer = nullptr;
    if (h.request_type == 97) {
      std::vector<std::string> names;
      std::uint32_t length = 0;
      if (const std::uint8_t* data = SMI_GetObjectData(request.data(), request.size(), 1, &length)) {
        // Only complete name fields count: 300 bytes give the names at 0 and 128, and the
        // remaining 44 bytes are ignored.
        for (std::uint32_t at = 0; at + SMI_FILENAME_SIZE <= length; at += SMI_FILENAME_SIZE) {
          const char* n = reinterpret_cast<const char*>(data + at);
          names.emplace_back(n, strnlen(n, SMI_FILENAME_SIZE));
        }
      }
      std::vector<SMI_OBJDESC> objects(names.size());
      for (std::size_t i = 0; i < names.size(); ++i) {
        objects[i].tag = 2;
        objects[i].type = SMI_OBJTYPE_FILE;
        // The descriptors point into the strings in names, which must stay unchanged until the
        // answer has been built.
        objects[i].data = names[i].c_str();
      }
      answer = SMI_GenAnswerObjects(request.data(), static_cast<int>(objects.size()),
                                    objects.data(), 0);
    } else {
      answer = SMI_GenAnswer(request.data(), 1, 4, 0);
      if (answer) {
        std::uint32_t length = 0;
        // An ordinary answer returns the 4 raw bytes of the request's value field in its first
        // object, so a client can match it to its request.
        if (std::uint8_t* d = SMI_GetObjectData(answer, SMI_MAX_SIZE, 1, &length))
          std::memcpy(d, request.data() + smi_offset::kValue, 4);
      }
    }
    if (!answer) return;
    Write(ReceivedFrame(answer, SMI_Size(answer, SMI_MAX_SIZE)));
    std::free(answer);
  }

  HANDLE request_, reply_;
  std::mutex write_mutex_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Pending> queue_;
  bool ended_ = false;
};

}  // namespace

// Sets up the semaphore and the mailslot, then accepts one client after another for as long as the
// process lives. Each release of the semaphore stands for one accept request that the mailslot
// loop is ready to take.
int main() {
  const char* root = std::getenv("VELDRA_ROOT");
  if (!root) return 1;
  const std::string folder = root;
  std::ofstream(folder + "/fake_provider.starts", std::ios::app) << ::getpid() << "\n";
  // Ends with the test that started it: its system root goes away at the end of the case.
  std::thread([folder] {
    while (::access(folder.c_str(), F_OK) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Ends the process at once, without running destructors that the other threads might still
    // depend on.
    std::_Exit(0);
  }).detach();
  const std::u16string semName = win32::Utf8ToUtf16(tpx::accept_semaphore_name());
  // The count starts at 0, so clients wait until the release below, by which time the mailslot
  // exists.
  HANDLE sem = CreateSemaphoreW(nullptr, 0, kAcceptSemaphoreMaximum, semName.c_str());
  HANDLE slot = CreateMailslotA(kMailslotName, 0, MAILSLOT_WAIT_FOREVER, nullptr);
  if (!sem || slot == INVALID_HANDLE_VALUE) return 1;
  const char* refuse = std::getenv("FAKE_SP_REFUSE");
  const std::uint32_t refusal = refuse ? static_cast<std::uint32_t>(std::atoi(refuse)) : 0;
  if (const char* hold = std::getenv("FAKE_SP_HOLD"); hold && *hold == '1') {
    // Both events are manual-reset: once set they stay set, so it doesn't matter whether the other
    // side is already waiting.
    HANDLE started = CreateEventW(nullptr, TRUE, FALSE, u"fake.sp.started");
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, u"fake.sp.release");
    SetEvent(started);
    WaitForSingleObject(release, INFINITE);
  }
  ReleaseSemaphore(sem, 1, nullptr);
  for (;;) {
    std::uint8_t raw[64];
    DWORD got = 0;
    // No request was taken here, so the semaphore is not released again.
    if (!ReadFile(slot, raw, sizeof raw, &got, nullptr)) continue;
    AcceptRequest rq;
    if (AcceptRequest::Read(raw, got, rq)) {
      const win32::ScopedHandle client(OpenProcess(PROCESS_DUP_HANDLE, FALSE, rq.process_id));
      win32::ScopedHandle replyEnd;
      HANDLE readEnd = nullptr, writeEnd = nullptr, there = nullptr;
      // The order matters. First the client's reply handle is moved into this process, then a pipe
      // is created and its write end moved into the client. DUPLICATE_CLOSE_SOURCE closes the
      // original each time, so that each end is left with a single owner. If a step fails, no
      // reply is sent.
      if (client &&
          DuplicateHandle(client.get(), H(rq.reply_pipe), GetCurrentProcess(), replyEnd.receive(), GENERIC_WRITE,
                          FALSE, DUPLICATE_CLOSE_SOURCE) &&
          CreatePipe(&readEnd, &writeEnd, nullptr, 16384) &&
          DuplicateHandle(GetCurrentProcess(), writeEnd, client.get(), &there, GENERIC_WRITE, FALSE,
                          DUPLICATE_CLOSE_SOURCE)) {
        AcceptReply reply;
        // This handle value is meaningful only inside the client's process, so here it is merely
        // passed on as a number.
        reply.request_pipe = V(there);
        reply.error = refusal;
        const auto bytes = reply.Write();
        DWORD done = 0;
        WriteFile(replyEnd.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
        // A refused client still gets the reply with the code; afterwards both ends held here are
        // closed and no Client is started.
        if (refusal) {
          replyEnd.reset();
          win32::ScopedHandle(readEnd).reset();
        } else {
          // release() hands the reply end to the Client, which closes it in Run. The thread is
          // detached so that the loop can take the next client while this one is served.
          std::thread([readEnd, reply = replyEnd.release()] { Client(readEnd, reply).Run(); }).detach();
        }
      }
    }
    // Lets in the next client, also after a malformed, failed or refused request; otherwise one
    // bad request would block all later ones.
    ReleaseSemaphore(sem, 1, nullptr);
  }
}
