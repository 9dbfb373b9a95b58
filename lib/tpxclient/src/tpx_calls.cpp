// Sending, synchronous calls, received messages, the receive queue and the provider's control
// and server-enumeration requests.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <filesystem>

#include "tpx_core.h"
#include "tpx_log.h"
#include "tpxclient/smi.h"
#include "tpxclient/tpx_api.h"
#include "tpxclient/tpx_connection.h"
#include "tpxclient/wire.h"
#include "win32/path_map.h"
#include "win32/synch.h"
#include "win32/utf.h"

namespace tpx {
namespace detail {
namespace {

constexpr std::uint32_t kDefaultTimeoutMs = 30000;
constexpr std::size_t kMaxControlInput = 16384;

bool IsSmi(const std::uint8_t* m) {
  return wire::GetU16(m + smi_offset::kEventType) == EVENT_SMI &&
         wire::GetU16(m + smi_offset::kEventClass) == EVENT_CLASS_SF;
}

// Deletes the files named by the file objects of a late answer.
void RemoveZombieFiles(const MessageBuffer& message) {
  const std::string spool = ServiceProvider::InboundFolder();
  const std::uint32_t count = wire::GetU32(message.data() + smi_offset::kObjectCount);
  for (std::uint32_t i = 0; i < count && i < INT_MAX; ++i) {
    const std::uint8_t* object = SMI_GetObject(message.data(), message.size(), static_cast<int>(i));
    if (!object) break;
    const SmiObjectHead head = SmiObjectHead::Read(object);
    if (head.type == SMI_OBJTYPE_DATA) continue;
    if (head.type != SMI_OBJTYPE_FILE) break;
    const char* field = reinterpret_cast<const char*>(object + SMI_OBJECT_HEAD_SIZE);
    const std::string name(field, strnlen(field, SMI_FILENAME_SIZE));
    if (RemoveSpoolFile(name, spool))
      Log().warning("removed zombie file: <%s>", name.c_str());
    else
      Log().error("could not delete zombie file: <%s>", name.c_str());
  }
}

// Queues a copy for tpx::receive.
void QueueReceived(const MessageBuffer& message) {
  Core& c = core();
  std::lock_guard lock(c.receive_mutex);
  if (!c.receive_open) return;
  c.received.push_back(message);
  c.receive_cv.notify_one();
}

// The thread's send frame: the frame head, then the message.
thread_local std::array<std::uint8_t, sp::kFrameHeaderSize + SMI_MAX_SIZE> t_send_frame;

bool RequiresAttached() {
  if (State() == kAttached) return true;
  Sleep(1000);  // keeps a caller that polls a disconnected API from spinning
  SetError(20001);
  return false;
}

}  // namespace

std::uint8_t* OutgoingMessageRoom() { return t_send_frame.data() + sp::kFrameHeaderSize; }

// --- Call ids ----------------------------------------------------------------------------------------

std::uint32_t CallIdTable::Next(const std::vector<PendingCall*>& waiting) {
  const auto used = [&](std::uint32_t id) {
    if (ids_.count(id)) return true;
    for (const PendingCall* p : waiting)
      if (p->id == id) return true;
    return false;
  };
  do {
    next_ = next_ == 0xFFFFFFFFu ? 1 : next_ + 1;
  } while (used(next_));
  return next_;
}

void CallIdTable::Keep(std::uint32_t id, std::uint32_t callers_id) { ids_[id] = callers_id; }

std::uint32_t CallIdTable::Restore(std::uint32_t id) {
  const auto it = ids_.find(id);
  if (it == ids_.end()) return 0;
  const std::uint32_t callers = it->second;
  ids_.erase(it);
  return callers;
}

void CallIdTable::Forget(std::uint32_t id) { ids_.erase(id); }

void PendingCall::Answer(const std::uint8_t* message) {
  if (taker) {
    taker->Take(message);
    answered.store(true, std::memory_order_release);
    return;
  }
  const std::size_t taken = out_length;
  std::memcpy(out, message, taken);
  // The call id as far as it lies in what the caller takes.
  std::uint8_t id[4];
  wire::PutU32(id, callers_id);
  for (std::size_t i = 0; i < 4 && smi_offset::kCallId + i < taken; ++i) out[smi_offset::kCallId + i] = id[i];
  answered.store(true, std::memory_order_release);
}

PendingCall* FindPending(std::uint32_t id) {
  if (id == 0) return nullptr;
  for (PendingCall* p : core().pending)
    if (p->id == id) return p;
  return nullptr;
}

void ClearCalls() {
  Core& c = core();
  std::lock_guard lock(c.pending_mutex);
  c.pending.clear();
  c.abandoned.clear();
  c.ids.reset();
}

void KeepAlive(std::uint32_t call_id) {
  Core& c = core();
  std::lock_guard lock(c.pending_mutex);
  if (PendingCall* p = FindPending(call_id)) p->last_sign = Clock::now();
}

// --- Spool files ---------------------------------------------------------------------------------

bool RemoveSpoolFile(const std::string& name, const std::string& spool_folder) {
  namespace fs = std::filesystem;
  if (name.empty() || spool_folder.empty()) return false;
  std::string nativeName, nativeSpool;
  if (!win32::MapPath(win32::Utf8ToUtf16(name), nativeName) ||
      !win32::MapPath(win32::Utf8ToUtf16(spool_folder), nativeSpool))
    return false;
  std::error_code ec;
  const fs::path root = fs::canonical(nativeSpool, ec);
  if (ec) return false;
  const fs::path file(nativeName);
  const fs::path base = file.filename();
  if (base.empty() || base == "." || base == "..") return false;
  // The folder that holds the file, with every link in it resolved, must lie in the spool.
  const fs::path parent = fs::canonical(file.parent_path().empty() ? "." : file.parent_path(), ec);
  if (ec) return false;
  const auto [r, p] = std::mismatch(root.begin(), root.end(), parent.begin(), parent.end());
  if (r != root.end()) return false;
  const int dir = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return false;
  struct stat st {};
  // The name itself must be a plain file: a link is never followed, nor removed.
  bool removed = ::fstatat(dir, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                 S_ISREG(st.st_mode) && ::unlinkat(dir, base.c_str(), 0) == 0;
  ::close(dir);
  return removed;
}

// --- Received messages -------------------------------------------------------------------------------

namespace {

// The message of a class-7 frame, in place; null when the frame carries none.
const std::uint8_t* ReceivedMessage(const ProviderFrame& frame) {
  constexpr std::size_t kAt = sp::kFrameHeaderSize + 4;
  if (frame.bytes.size() < kAt + sp::kMessageBufferSize || wire::GetU32(frame.bytes.data() + sp::kFrameHeaderSize) == 0)
    return nullptr;
  return frame.bytes.data() + kAt;
}

bool ReceivedMessage(const ProviderFrame& frame, MessageBuffer& message) {
  const std::uint8_t* m = ReceivedMessage(frame);
  if (m) std::memcpy(message.data(), m, message.size());
  return m != nullptr;
}

}  // namespace

bool DeliverPendingAnswer(const ProviderFrame& frame) { return DeliverPendingAnswer(ReceivedMessage(frame)); }

bool DeliverPendingAnswer(const std::uint8_t* message) {
  Core& c = core();
  // The answer goes from the frame straight into the waiting caller's buffer.
  if (!message || !IsSmi(message) || wire::GetU16(message + smi_offset::kMode) != SMI_ANSWER) return false;
  std::lock_guard lock(c.pending_mutex);
  PendingCall* p = FindPending(wire::GetU32(message + smi_offset::kCallId));
  if (!p) return false;
  // The waiter sees it under the lock; the caller that reads (this thread) wakes the others in
  // AwaitFrames when it gives up the role.
  p->Answer(message);
  return true;
}

bool on_applet_recv(const ProviderFrame& frame) {
  Core& c = core();
  MessageBuffer message{};
  if (!ReceivedMessage(frame, message) || !IsSmi(message.data())) {
    Log().error("on_applet_recv: no EVENT_SMI or EVENT_CLASS_SF");
    return true;
  }
  const std::uint16_t mode = wire::GetU16(message.data() + smi_offset::kMode);
  const std::uint32_t id = wire::GetU32(message.data() + smi_offset::kCallId);
  const std::uint32_t type = wire::GetU32(message.data() + smi_offset::kRequestType);
  if (mode == SMI_ANSWER) {
    if (id == 0) {
      Log().error("on_applet_recv(SMI_ANSWER): myId == 0");
      return true;
    }
    bool zombie = false;
    bool answered = false;
    {
      std::lock_guard lock(c.pending_mutex);
      if (PendingCall* p = FindPending(id)) {
        p->Answer(message.data());
        answered = true;
      } else if (c.abandoned.erase(id)) {
        zombie = true;
      } else {
        wire::PutU32(message.data() + smi_offset::kCallId, c.ids ? c.ids->Restore(id) : 0);
      }
    }
    // The caller, waiting in AwaitFrames, is woken when the dispatch thread gives up the role.
    if (answered) return true;
    if (zombie) {
      RemoveZombieFiles(message);
      return true;
    }
  }
  for (ClientInterface* i : Interfaces())
    if (i->Take(type, message.data())) return true;
  if (mode == SMI_ANSWER)
    Log().warning("on_applet_recv: queueing unhandled request; cmd=%u; mode=SMI_ANSWER", type);
  else if (mode == SMI_REQUEST)
    Log().warning("on_applet_recv: queueing unhandled request; cmd=%u; mode=SMI_REQUEST", type);
  QueueReceived(message);
  return true;
}

}  // namespace detail

using namespace detail;

bool send(const void* message, std::uint32_t id) {
  Core& c = core();
  const auto* m = static_cast<const std::uint8_t*>(message);
  const std::size_t size = m ? SMI_Size(m, SMI_MAX_SIZE) : 0;
  if (!m || size == 0 || !IsSmi(m)) return SetError(20002) == 0;
  if (!RequiresAttached()) return false;
  std::lock_guard sending(c.send);
  if (State() != kAttached) return SetError(20001) == 0;
  ArmSlot(sp::kSend);
  // The frame carries the one copy of the message (already there when it was built in place); a
  // request's call id is set in it. The reply's memory stays with the thread for its next send.
  thread_local std::vector<std::uint8_t> reply;
  std::uint8_t* const frame = t_send_frame.data();
  std::uint8_t* const body = frame + sp::kFrameHeaderSize;
  if (m != body) std::memmove(body, m, size);
  sp::FrameHeader{sp::EVENT_TPX, sp::kSend, static_cast<std::uint32_t>(size)}.Write(frame);
  std::uint32_t allocated = 0;
  if (wire::GetU16(m + smi_offset::kMode) == SMI_REQUEST) {
    if (id == 0) {
      std::lock_guard lock(c.pending_mutex);
      if (!c.ids) {
        DisarmSlot(sp::kSend);
        return SetError(ERROR_BROKEN_PIPE) == 0;
      }
      id = allocated = c.ids->Next(c.pending);
      c.ids->Keep(id, wire::GetU32(m + smi_offset::kCallId));
    }
    if (size >= smi_offset::kCallId + 4) wire::PutU32(body + smi_offset::kCallId, id);
  }
  if (!WriteFrame(frame, sp::kFrameHeaderSize + size)) {
    DisarmSlot(sp::kSend);
    if (allocated) {
      std::lock_guard lock(c.pending_mutex);
      if (c.ids) c.ids->Forget(allocated);
    }
    return false;
  }
  const std::uint32_t result = WaitSlot(sp::kSend, reply) ? ReplyValue(reply) : ERROR_BROKEN_PIPE;
  return SetError(result) == 0;
}

bool call(const void* request, void* answer, std::uint32_t timeout_ms) {
  return Call(request, answer, timeout_ms);
}

namespace detail {

bool Call(const void* request, void* answer, std::uint32_t timeout_ms, AnswerTaker* taker) {
  Core& c = core();
  if (!RequiresAttached()) return false;
  auto* out = static_cast<std::uint8_t*>(answer);
  std::size_t copyLength = sp::kMessageBufferSize;
  if (!taker) {
    if (!answer) return SetError(87) == 0;
    if (wire::GetU32(out) != 0) {
      copyLength = SMI_Size(out, SMI_MAX_SIZE);
      if (copyLength == 0) return SetError(87) == 0;
    }
  }
  const auto* rq = static_cast<const std::uint8_t*>(request);
  if (!rq || !IsSmi(rq)) return SetError(20002) == 0;

  // The call's record: in the table of waiting calls from before its request is written until
  // it is taken out below (under the lock, so that nobody holds it after that).
  PendingCall record;
  record.out = out;
  record.out_length = copyLength;
  record.taker = taker;
  record.callers_id = wire::GetU32(rq + smi_offset::kCallId);
  {
    std::lock_guard lock(c.pending_mutex);
    if (!c.ids) return SetError(ERROR_BROKEN_PIPE) == 0;
    record.id = c.ids->Next(c.pending);
    c.pending.push_back(&record);
  }
  const std::uint32_t id = record.id;
  // Under pending_mutex.
  const auto takeOut = [&] {
    auto& v = c.pending;
    if (const auto it = std::find(v.begin(), v.end(), &record); it != v.end()) {
      *it = v.back();
      v.pop_back();
    }
  };
  const std::uint32_t detaches = c.detaches.load();
  // This thread reads its acknowledgement and answer itself while no other thread reads.
  SelfReading reading;
  if (!send(request, id)) {
    Log().warning("tpx::call: send failed or timed out; removing id %u", id);
    std::lock_guard lock(c.pending_mutex);
    takeOut();
    return false;
  }

  const std::uint32_t timeout = timeout_ms ? timeout_ms : kDefaultTimeoutMs;
  const auto limit = std::chrono::seconds((timeout / 1000) / 2);
  bool timedOut = false;
  // A detach ends the wait: the answer will not come through this attachment.
  const auto ended = [&] {
    return record.answered.load(std::memory_order_acquire) || c.down.load() || c.detaches.load() != detaches;
  };
  Clock::time_point begun{};  // when the first period began to count
  // Mostly the answer came in the read that took the acknowledgement: no wait then.
  while (!ended()) {
    Deadline period{std::chrono::milliseconds(timeout)};
    if (AwaitFrames(ended, period)) break;
    // A period expired: the call lives on while keep-alives keep its sign of life recent.
    if (begun == Clock::time_point{}) begun = period.Begun();
    std::lock_guard lock(c.pending_mutex);
    if (ended()) break;
    const Clock::time_point sign = record.last_sign == Clock::time_point{} ? begun : record.last_sign;
    if (std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - sign) > limit) {
      timedOut = true;
      break;
    }
  }
  std::unique_lock lock(c.pending_mutex);
  takeOut();
  const bool answered = record.answered.load(std::memory_order_relaxed);  // final under the lock
  if (!answered && timedOut) c.abandoned.insert(id);
  lock.unlock();
  if (answered) return SetError(0) == 0;
  if (timedOut) {
    Log().error("WAIT_TIMEOUT (%u ms) call %u", timeout, id);
    return SetError(20009) == 0;
  }
  return SetError(ERROR_BROKEN_PIPE) == 0;
}

}  // namespace detail

bool receive(void* buffer, std::uint32_t timeout_ms) {
  Core& c = core();
  if (!RequiresAttached()) return false;
  if (!buffer) return SetError(87) == 0;
  std::memset(buffer, 0, sp::kMessageBufferSize);
  const std::uint32_t timeout = timeout_ms ? timeout_ms : kDefaultTimeoutMs;
  WakeDispatch();  // the messages come through the dispatch thread
  std::unique_lock lock(c.receive_mutex);
  const bool ready = c.receive_cv.wait_for(lock, std::chrono::milliseconds(timeout), [&] {
    return !c.received.empty() || c.down.load() || !c.receive_open;
  });
  if (c.down.load() || State() != kAttached) return SetError(ERROR_BROKEN_PIPE) == 0;
  if (!ready) return SetError(20009) == 0;
  if (c.received.empty()) return SetError(259) == 0;
  std::memcpy(buffer, c.received.front().data(), sp::kMessageBufferSize);
  c.received.pop_front();
  return SetError(0) == 0;
}

bool ioctl(std::uint32_t code, const void* input, std::uint32_t input_length, void* output,
           std::uint32_t output_size, std::uint32_t* out_length, std::uint32_t flag) {
  Core& c = core();
  std::lock_guard api(c.api);
  if (State() == kNotStarted) return SetError(20001) == 0;
  if (!input != !input_length || !output != !output_size || flag != 0 ||
      input_length > kMaxControlInput)
    return SetError(87) == 0;
  if (output) std::memset(output, 0, output_size);
  if (out_length) *out_length = 0;
  ArmSlot(sp::kControl);
  if (!WriteFrame(sp::ControlFrame(code, input, input_length))) {
    DisarmSlot(sp::kControl);
    return false;
  }
  std::vector<std::uint8_t> reply;
  if (!WaitSlot(sp::kControl, reply) || reply.size() < 16) return SetError(ERROR_BROKEN_PIPE) == 0;
  std::uint32_t result = ReplyValue(reply);
  const std::uint32_t length = wire::GetU32(reply.data() + 12);
  if (out_length) *out_length = length;
  const std::size_t body = std::min<std::size_t>(length, reply.size() - 16);
  if (output) std::memcpy(output, reply.data() + 16, std::min<std::size_t>(output_size, body));
  if (result == 0 && length > output_size) result = 122;
  return SetError(result) == 0;
}

bool serverenum(std::uint32_t index, void* entry) {
  Core& c = core();
  std::lock_guard api(c.api);
  if (State() == kNotStarted) return SetError(20001) == 0;
  if (!entry) return SetError(87) == 0;
  ArmSlot(sp::kServerEnum);
  if (!WriteFrame(sp::ServerEnumFrame(index))) {
    DisarmSlot(sp::kServerEnum);
    return false;
  }
  std::vector<std::uint8_t> reply;
  if (!WaitSlot(sp::kServerEnum, reply) || reply.size() < 28) return SetError(ERROR_BROKEN_PIPE) == 0;
  std::memcpy(entry, reply.data() + 8, sp::kServerEntrySize);
  return SetError(ReplyValue(reply)) == 0;
}

}  // namespace tpx
