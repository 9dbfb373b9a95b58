// Sending, synchronous calls, received messages, the receive queue and the provider's control
// and server-enumeration requests.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>

#include "tpx_core.h"
#include "tpx_log.h"
#include "tpxclient/smi.h"
#include "tpxclient/tpx_api.h"
#include "tpxclient/tpx_connection.h"
#include "win32/path_map.h"
#include "win32/synch.h"
#include "win32/utf.h"

namespace tpx {
namespace detail {
namespace {

constexpr std::uint32_t kDefaultTimeoutMs = 30000;
constexpr std::size_t kMaxControlInput = 16384;

std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Get32(const std::uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

bool IsSmi(const std::uint8_t* m) {
  return Get16(m + smi_offset::kEventType) == EVENT_SMI &&
         Get16(m + smi_offset::kEventClass) == EVENT_CLASS_SF;
}

// Deletes the files named by the file objects of a late answer.
void RemoveZombieFiles(const MessageBuffer& message) {
  const std::string spool = ServiceProvider::InboundFolder();
  const std::uint32_t count = Get32(message.data() + smi_offset::kObjectCount);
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

bool RequiresAttached() {
  if (State() == kAttached) return true;
  Sleep(1000);  // keeps a caller that polls a disconnected API from spinning
  SetError(20001);
  return false;
}

}  // namespace

// --- Call ids ----------------------------------------------------------------------------------------

std::uint32_t CallIdTable::Allocate(std::uint32_t callers_id) {
  do {
    next_ = next_ == 0xFFFFFFFFu ? 1 : next_ + 1;
  } while (ids_.count(next_));
  ids_[next_] = callers_id;
  return next_;
}

std::uint32_t CallIdTable::Restore(std::uint32_t id) {
  const auto it = ids_.find(id);
  if (it == ids_.end()) return 0;
  const std::uint32_t callers = it->second;
  ids_.erase(it);
  return callers;
}

void CallIdTable::Forget(std::uint32_t id) { ids_.erase(id); }

void PendingCall::Answer(const std::uint8_t* message, std::uint32_t callers_id) {
  std::memcpy(out, message, out_length);
  // The call id as far as it lies in what the caller takes.
  std::uint8_t id[4];
  Put32(id, callers_id);
  for (std::size_t i = 0; i < 4 && smi_offset::kCallId + i < out_length; ++i) out[smi_offset::kCallId + i] = id[i];
  answered = true;
}

void ClearCalls() {
  Core& c = core();
  {
    std::lock_guard lock(c.pending_mutex);
    c.pending.clear();
    c.abandoned.clear();
  }
  std::lock_guard lock(c.ids_mutex);
  c.ids.reset();
}

void KeepAlive(std::uint32_t call_id) {
  Core& c = core();
  std::lock_guard lock(c.pending_mutex);
  if (const auto it = c.pending.find(call_id); it != c.pending.end())
    it->second->last_sign = Clock::now();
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
  if (frame.bytes.size() < kAt + sp::kMessageBufferSize || Get32(frame.bytes.data() + sp::kFrameHeaderSize) == 0)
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
  if (!message || !IsSmi(message) || Get16(message + smi_offset::kMode) != SMI_ANSWER) return false;
  const std::uint32_t id = Get32(message + smi_offset::kCallId);
  std::lock_guard lock(c.pending_mutex);
  const auto it = c.pending.find(id);
  if (id == 0 || it == c.pending.end()) return false;
  std::uint32_t callers = 0;
  {
    std::lock_guard ids(c.ids_mutex);
    if (c.ids) callers = c.ids->Restore(id);
  }
  // The waiter sees it under the lock; the caller that reads (this thread) wakes the others in
  // AwaitFrames when it gives up the role.
  it->second->Answer(message, callers);
  return true;
}

bool on_applet_recv(const ProviderFrame& frame) {
  Core& c = core();
  MessageBuffer message{};
  if (!ReceivedMessage(frame, message) || !IsSmi(message.data())) {
    Log().error("on_applet_recv: no EVENT_SMI or EVENT_CLASS_SF");
    return true;
  }
  const std::uint16_t mode = Get16(message.data() + smi_offset::kMode);
  const std::uint32_t id = Get32(message.data() + smi_offset::kCallId);
  const std::uint32_t type = Get32(message.data() + smi_offset::kRequestType);
  if (mode == SMI_ANSWER) {
    if (id == 0) {
      Log().error("on_applet_recv(SMI_ANSWER): myId == 0");
      return true;
    }
    bool zombie = false;
    bool answered = false;
    {
      std::lock_guard lock(c.pending_mutex);
      std::uint32_t callers = 0;
      {
        std::lock_guard ids(c.ids_mutex);
        if (c.ids) callers = c.ids->Restore(id);
      }
      if (const auto it = c.pending.find(id); it != c.pending.end()) {
        it->second->Answer(message.data(), callers);
        answered = true;
      } else if (c.abandoned.erase(id)) {
        zombie = true;
      } else {
        Put32(message.data() + smi_offset::kCallId, callers);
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
  // The frame carries the one copy of the message; a request's call id is set in it. The
  // frame's and the reply's memory stay with the thread for its next send.
  thread_local std::vector<std::uint8_t> frame, reply;
  sp::SendFrame(m, size, frame);
  std::uint32_t allocated = 0;
  if (Get16(m + smi_offset::kMode) == SMI_REQUEST) {
    if (id == 0) {
      std::lock_guard lock(c.ids_mutex);
      if (!c.ids) {
        DisarmSlot(sp::kSend);
        return SetError(109) == 0;
      }
      id = allocated = c.ids->Allocate(Get32(m + smi_offset::kCallId));
    }
    if (frame.size() >= sp::kFrameHeaderSize + smi_offset::kCallId + 4)
      Put32(frame.data() + sp::kFrameHeaderSize + smi_offset::kCallId, id);
  }
  if (!WriteFrame(frame)) {
    DisarmSlot(sp::kSend);
    if (allocated) {
      std::lock_guard lock(c.ids_mutex);
      if (c.ids) c.ids->Forget(allocated);
    }
    return false;
  }
  const std::uint32_t result = WaitSlot(sp::kSend, reply) ? ReplyValue(reply) : 109;
  return SetError(result) == 0;
}

bool call(const void* request, void* answer, std::uint32_t timeout_ms) {
  Core& c = core();
  if (!RequiresAttached()) return false;
  if (!answer) return SetError(87) == 0;
  auto* out = static_cast<std::uint8_t*>(answer);
  std::size_t copyLength = sp::kMessageBufferSize;
  if (Get32(out) != 0) {
    copyLength = SMI_Size(out, SMI_MAX_SIZE);
    if (copyLength == 0) return SetError(87) == 0;
  }
  const auto* rq = static_cast<const std::uint8_t*>(request);
  if (!rq || !IsSmi(rq)) return SetError(20002) == 0;

  std::uint32_t id;
  {
    std::lock_guard lock(c.ids_mutex);
    if (!c.ids) return SetError(109) == 0;
    id = c.ids->Allocate(Get32(rq + smi_offset::kCallId));
  }
  const auto forget = [&] {
    std::lock_guard lock(c.ids_mutex);
    if (c.ids) c.ids->Forget(id);
  };
  // The thread's record of its last call serves again: once out of `pending` nobody else
  // holds it (checked, so that it stays so).
  thread_local std::shared_ptr<PendingCall> spare;
  std::shared_ptr<PendingCall> record = std::move(spare);
  if (record && record.use_count() == 1)
    record->answered = false;
  else
    record = std::make_shared<PendingCall>();
  record->out = out;
  record->out_length = copyLength;
  record->last_sign = Clock::now();
  {
    std::lock_guard lock(c.pending_mutex);
    c.pending[id] = record;
  }
  const auto remove = [&] {
    std::lock_guard lock(c.pending_mutex);
    if (const auto it = c.pending.find(id); it != c.pending.end() && it->second == record)
      c.pending.erase(it);
  };
  const std::uint32_t detaches = c.detaches.load();
  // This thread reads its acknowledgement and answer itself while no other thread reads.
  SelfReading reading;
  if (!send(request, id)) {
    Log().warning("tpx::call: send failed or timed out; removing id %u", id);
    remove();
    forget();
    return false;
  }

  const std::uint32_t timeout = timeout_ms ? timeout_ms : kDefaultTimeoutMs;
  const auto limit = std::chrono::seconds((timeout / 1000) / 2);
  bool timedOut = false;
  // A detach ends the wait: the answer will not come through this attachment.
  const auto ended = [&] { return record->answered || c.down.load() || c.detaches.load() != detaches; };
  const auto endedLocked = [&] {
    std::lock_guard lock(c.pending_mutex);
    return ended();
  };
  while (!AwaitFrames(endedLocked, Clock::now() + std::chrono::milliseconds(timeout))) {
    // A period expired: the call lives on while keep-alives keep its sign of life recent.
    std::lock_guard lock(c.pending_mutex);
    if (ended()) break;
    if (std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - record->last_sign) > limit) {
      timedOut = true;
      break;
    }
  }
  std::unique_lock lock(c.pending_mutex);
  if (const auto it = c.pending.find(id); it != c.pending.end() && it->second == record)
    c.pending.erase(it);
  if (!record->answered && timedOut) c.abandoned.insert(id);
  lock.unlock();
  forget();
  spare = record;
  if (record->answered) return SetError(0) == 0;
  if (timedOut) {
    Log().error("WAIT_TIMEOUT (%u ms) call %u", timeout, id);
    return SetError(20009) == 0;
  }
  return SetError(109) == 0;
}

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
  if (c.down.load() || State() != kAttached) return SetError(109) == 0;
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
  if (!WaitSlot(sp::kControl, reply) || reply.size() < 16) return SetError(109) == 0;
  std::uint32_t result = ReplyValue(reply);
  const std::uint32_t length = Get32(reply.data() + 12);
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
  if (!WaitSlot(sp::kServerEnum, reply) || reply.size() < 28) return SetError(109) == 0;
  std::memcpy(entry, reply.data() + 8, sp::kServerEntrySize);
  return SetError(ReplyValue(reply)) == 0;
}

}  // namespace tpx
