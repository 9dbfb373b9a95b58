// Start-up, the dispatch thread, status events, attach/detach and clean-up.
#include "tpxclient/tpx_api.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "client_interfaces.h"
#include "foundation/unified_log_cfg.h"
#include "tpx_core.h"
#include "tpx_log.h"
#include "tpxclient/tpx_connection.h"
#include "tpxclient/wire.h"
#include "win32/message.h"
#include "win32/module.h"
#include "win32/process.h"
#include "win32/synch.h"
#include "win32/thread.h"
#include "win32/version.h"

namespace tpx {
namespace detail {

CZyqClient& Log() {
  static CZyqClient* log = new CZyqClient("TpxApi");  // lives as long as any thread may log
  return *log;
}

Core& core() {
  static Core* c = new Core();  // the dispatch thread may outlive static destruction
  return *c;
}

int State() { return core().state.load(); }

void SetState(int s) {
  Core& c = core();
  bool detached;
  {
    std::lock_guard lock(c.state_mutex);
    detached = c.state == kAttached && s != kAttached;
    c.state = s;
  }
  if (!detached) return;
  // Calls still waiting for an answer from the server end now (tpx::call gives ERROR_BROKEN_PIPE).
  c.detaches.fetch_add(1);
  NotifyFrameWaiters();
}

std::uint32_t SetError(std::uint32_t code) {
  // A plain value: nothing else is published through it, so a release store (no locked
  // instruction) is enough.
  core().last_error.store(code, std::memory_order_release);
  return code;
}

std::vector<ClientInterface*> Interfaces() {
  std::lock_guard lock(core().interfaces_mutex);
  return core().interfaces;
}

namespace {
thread_local bool t_self_reading = false;

bool SelfReadingThread() { return t_self_reading; }

// The slot a self-reading thread waits for, and the header-only reply it read for it itself:
// such a reply ends the wait under one slot lock instead of passing through the slot's buffer.
struct OwnSlotWait {
  int frame_class = -1;  // none
  bool got = false;
  std::array<std::uint8_t, sp::kFrameHeaderSize> reply{};
};
thread_local OwnSlotWait t_own_wait;

// Takes a header-only reply that this thread read for the slot it waits for itself; false
// (nothing done) for any other reply.
bool TakeOwnSlotReply(int frame_class, const std::uint8_t* reply) {
  OwnSlotWait& own = t_own_wait;
  if (own.frame_class != frame_class || own.got) return false;
  Slot& s = core().slots[frame_class];
  std::lock_guard lock(s.mutex);
  if (!s.waiting) return false;
  s.waiting = false;
  s.has_reply.store(false, std::memory_order_release);
  s.reply.clear();
  std::memcpy(own.reply.data(), reply, own.reply.size());
  own.got = true;
  return true;
}

// Ends a caller's own reading for the rest of its call (under reader_mutex). The caller now
// waits for the dispatch thread to read: it is woken rather than left to its next look.
void StopSelfReading(Core& c) {
  t_self_reading = false;
  c.look_asked = true;
  c.reader_cv.notify_all();
  c.dispatch_cv.notify_one();
}

// Counts the calling thread among the callers that wait in AwaitFrames and may read the pipe
// themselves; the dispatch thread reads only while none is counted. Only a thread that waits
// here counts: one that may read but is held elsewhere (by the send lock) must not keep the
// dispatch thread from reading. Used under reader_mutex.
class SelfReaderCount {
 public:
  explicit SelfReaderCount(Core& c) : c_(c) {}
  ~SelfReaderCount() { Leave(); }
  SelfReaderCount(const SelfReaderCount&) = delete;
  SelfReaderCount& operator=(const SelfReaderCount&) = delete;
  // Counts the thread while it may read and no longer once it may not.
  void Update() {
    if (t_self_reading && !counted_) {
      ++c_.self_readers;
      counted_ = true;
    } else if (!t_self_reading) {
      Leave();
    }
  }

 private:
  void Leave() {
    if (!counted_) return;
    counted_ = false;
    if (--c_.self_readers == 0) ++c_.self_read_ends;
  }

  Core& c_;
  bool counted_ = false;
};
}  // namespace

SelfReading::SelfReading() {
  if (t_self_reading) return;  // already reading for an outer wait of this thread
  t_self_reading = owner_ = true;
}

SelfReading::~SelfReading() {
  if (owner_) t_self_reading = false;
}

void NotifyFrameWaiters() {
  Core& c = core();
  std::lock_guard lock(c.reader_mutex);
  c.reader_cv.notify_all();
}

void WakeDispatch() {
  Core& c = core();
  std::lock_guard lock(c.reader_mutex);
  c.look_asked = true;
  c.dispatch_cv.notify_one();
}

void ArmSlot(int frame_class) {
  Slot& s = core().slots[frame_class];
  std::lock_guard lock(s.mutex);
  s.waiting = true;
  s.has_reply.store(false, std::memory_order_release);
  s.reply.clear();
}

void DisarmSlot(int frame_class) {
  Slot& s = core().slots[frame_class];
  std::lock_guard lock(s.mutex);
  s.waiting = false;
  s.has_reply.store(false, std::memory_order_release);
  s.reply.clear();
}

bool WaitSlot(int frame_class, std::vector<std::uint8_t>& reply) {
  Core& c = core();
  Slot& s = c.slots[frame_class];
  bool got = false;
  // Takes the reply, or sees the connection lost (under the slot lock). The reply is swapped, so
  // that the caller's old buffer serves the slot's next one.
  const auto take = [&] {
    if (!s.has_reply && !c.down.load()) return false;
    got = s.has_reply;
    if (got) reply.swap(s.reply);
    s.waiting = false;
    s.has_reply.store(false, std::memory_order_release);
    s.reply.clear();
    return true;
  };
  if (SelfReadingThread()) {
    OwnSlotWait& own = t_own_wait;
    const int outer = std::exchange(own.frame_class, frame_class);
    own.got = false;
    Deadline none;
    AwaitFrames(
        [&] {
          if (own.got) return true;
          if (!s.has_reply.load() && !c.down.load()) return false;
          std::lock_guard lock(s.mutex);
          return take();
        },
        none);
    own.frame_class = outer;
    if (own.got) {
      own.got = false;
      reply.assign(own.reply.begin(), own.reply.end());
      return true;
    }
    return got;
  }
  WakeDispatch();
  std::unique_lock lock(s.mutex);
  s.cv.wait(lock, take);
  return got;
}

namespace {

// Puts a reply into the slot's buffer, when a caller waits for it, and wakes the caller.
template <class Put>
bool DeliverSlotWith(int frame_class, Put put) {
  Slot& s = core().slots[frame_class];
  {
    std::lock_guard lock(s.mutex);
    if (!s.waiting) return false;
    put(s.reply);
    s.has_reply.store(true, std::memory_order_release);
  }
  // Woken after the unlock, the waiter finds the lock free instead of blocking on it at once.
  // Threads waiting in AwaitFrames are woken when the reader gives up its role, right after.
  s.cv.notify_all();
  return true;
}

}  // namespace

bool DeliverSlot(int frame_class, std::vector<std::uint8_t>& reply) {
  return DeliverSlotWith(frame_class, [&](std::vector<std::uint8_t>& into) { into.swap(reply); });
}

bool DeliverSlot(int frame_class, const std::uint8_t* reply, std::size_t length) {
  return DeliverSlotWith(frame_class, [&](std::vector<std::uint8_t>& into) { into.assign(reply, reply + length); });
}

void WakeAllWaiters() {
  Core& c = core();
  c.down.store(true);
  for (Slot& s : c.slots) {
    std::lock_guard lock(s.mutex);
    s.cv.notify_all();
  }
  {
    std::lock_guard lock(c.receive_mutex);
    c.receive_cv.notify_all();
  }
  std::lock_guard lock(c.reader_mutex);
  c.reader_cv.notify_all();
  c.dispatch_cv.notify_all();
}

bool WriteFrame(const std::uint8_t* frame, std::size_t length) {
  TpxConnection* conn = TpxConnection::Instance();
  if (!conn) {
    SetError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (!conn->write(frame, static_cast<std::uint32_t>(length))) {
    // Once the connection is known to be lost, a failed write is that loss.
    SetError(core().down.load() ? ERROR_BROKEN_PIPE : conn->last_error());
    return false;
  }
  return true;
}

namespace {

std::string ProgramFileName(HMODULE module) {
  char path[1024] = {};
  const DWORD n = GetModuleFileNameA(module, path, sizeof path);
  if (n == 0 || n >= sizeof path) return {};
  const std::string full(path, n);
  const auto cut = full.find_last_of("\\/");
  return cut == std::string::npos ? full : full.substr(cut + 1);
}

// The module's file version from its version resource; empty when it has none.
std::string FileVersion(HMODULE module) {
  char path[1024] = {};
  const DWORD n = GetModuleFileNameA(module, path, sizeof path);
  if (n == 0 || n >= sizeof path) return {};
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(path, &handle);
  if (size == 0) return {};
  std::vector<std::uint8_t> block(size);
  if (!GetFileVersionInfoA(path, handle, size, block.data())) return {};
  void* translation = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &translation, &length) ||
      length < 4)
    return {};
  const auto* t = static_cast<const std::uint8_t*>(translation);
  char query[64];
  std::snprintf(query, sizeof query, "\\StringFileInfo\\%04x%04x\\FileVersion",
                wire::GetU16(t), wire::GetU16(t + 2));
  void* text = nullptr;
  if (!VerQueryValueA(block.data(), query, &text, &length) || !text) return {};
  return std::string(static_cast<const char*>(text), strnlen(static_cast<const char*>(text), length));
}

std::string WindowsUserName() {
  const passwd* pw = ::getpwuid(::geteuid());
  return pw && pw->pw_name ? pw->pw_name : std::to_string(::geteuid());
}

// Delivers a status event through the callback or the target.
void DeliverStatus(StatusReceiveProc callback, const MessageTarget& target, std::uint32_t code,
                   std::uint32_t error, bool caught) {
  if (callback) {
    Log().debug(caught ? "catch: calling _pAPL_PrivStatusReceive (err=%u)"
                       : "calling _pAPL_PrivStatusReceive (err=%u)",
                error);
    callback(code, error);
  } else if (!target.Empty()) {
    Log().debug(caught ? "catch: post_target (err=%u)" : "post_target (err=%u)", error);
    target.Post(code, error);
  }
}

// The tail of every clean-up, with the API lock held: the connection, the dispatch thread, the
// waiters, the queues and the interfaces.
void Teardown(bool force) {
  Core& c = core();
  // Waiters leave first (a send waiting for its acknowledgement holds the send lock).
  WakeAllWaiters();
  if (TpxConnection* conn = TpxConnection::Instance()) conn->close();
  {
    std::unique_lock lock(c.reader_mutex);
    c.reader_cv.wait(lock, [&] { return !c.reading; });
  }
  if (win32::ScopedHandle t = std::move(c.dispatch); t) {
    if (!force) WaitForSingleObject(t.get(), INFINITE);
  }
  SetState(kNotStarted);
  for (Slot& s : c.slots) {
    std::lock_guard lock(s.mutex);
    s.reply.clear();
    s.has_reply = false;
  }
  ClearCalls();
  const auto ifaces = Interfaces();
  for (ClientInterface* i : ifaces) i->CleanupQueue();
  {
    std::lock_guard lock(c.receive_mutex);
    c.receive_open = false;
    c.receive_cv.notify_all();
  }
  for (ClientInterface* i : ifaces) i->Close();
  // A send that passed its state check may still be writing.
  std::lock_guard sending(c.send);
  TpxConnection::DestroyInstance();
}

// The connection is gone (status 0 or a failed read): wake every waiter first, then, unless an
// orderly clean-up owns the teardown, the forced logout and clean-up under the API lock, and
// the status event.
void ConnectionLost(std::uint32_t error, bool caught) {
  Core& c = core();
  WakeAllWaiters();
  StatusReceiveProc callback = nullptr;
  MessageTarget target;
  {
    std::lock_guard lock(c.state_mutex);
    if (c.closing) return;
    c.forced_claim = true;
    callback = c.status_callback;
    target = c.target;
    c.target = MessageTarget{};
  }
  {
    std::lock_guard api(c.api);
    for (ClientInterface* i : Interfaces()) i->Logout(true);
    if (State() == kAttached) SetState(kStarted);
    Teardown(true);
    std::lock_guard lock(c.state_mutex);
    c.forced_claim = false;
    c.closing = true;
    c.state_cv.notify_all();
  }
  DeliverStatus(callback, target, TPX_ERROR_IPC, error, caught);
}

void OnStatus(const sp::FrameHeader& header, std::uint32_t status) {
  Core& c = core();
  std::uint32_t code;
  switch (status) {
    case sp::kStatusWarningCleared: code = TPX_WARNING_CLEARED; break;
    case sp::kStatusWarning: code = TPX_WARNING; break;
    case sp::kStatusConnectionLost: code = TPX_ERROR_IPC; break;
    default: return;
  }
  if (code == TPX_ERROR_IPC) return ConnectionLost(header.value, false);
  StatusReceiveProc callback;
  MessageTarget target;
  {
    std::lock_guard lock(c.state_mutex);
    callback = c.status_callback;
    target = c.target;
  }
  DeliverStatus(callback, target, code, header.value, false);
}

// How long the dispatch thread leaves the pipe to callers after one has had its answer.
constexpr std::chrono::milliseconds kDispatchLinger{2};
// The longest pause between its looks while callers go on reading for themselves.
constexpr std::chrono::milliseconds kDispatchDoze{16};

// A control reply longer than this is taken as a broken stream rather than allocated.
constexpr std::uint32_t kMaxControlReply = 1u << 20;

// Reads one whole frame into f (its memory reused): the header, then the rest its class announces.
void ReadProviderFrame(TpxConnection& conn, ProviderFrame& f) {
  f.bytes.clear();
  conn.read_append(f.bytes, sp::kFrameHeaderSize);
  sp::FrameHeader::Read(f.bytes.data(), f.bytes.size(), f.header);
  const auto more = [&](std::size_t n) {
    if (n) conn.read_append(f.bytes, static_cast<std::uint32_t>(n));
  };
  switch (f.header.frame_class) {
    case sp::kServerEnum: more(sp::kServerEntrySize); break;
    case sp::kControl: {
      more(8);
      const std::uint32_t length = wire::GetU32(f.bytes.data() + 12);
      if (length > kMaxControlReply) {
        Log().error("on_applet_ioctl: reply of %u bytes refused", length);
        throw TpxConnection::exception(ERROR_INVALID_DATA);
      }
      more(length);
      break;
    }
    case sp::kReceived:
      f.bytes.reserve(sp::kFrameHeaderSize + 4 + sp::kMessageBufferSize);  // grows once
      more(4);
      if (wire::GetU32(f.bytes.data() + 8) != 0) more(sp::kMessageBufferSize);
      break;
    case sp::kKeepAlive: more(12); break;
    case sp::kStatus: more(4); break;
    default: break;
  }
}

// The dispatch thread's handling of a frame; false when the thread ends.
bool HandleFrame(ProviderFrame& f) {
  const sp::FrameHeader& h = f.header;
  if (h.type != sp::EVENT_TPX) Log().error("applet_dispatch: no EVENT_TPX");
  switch (h.frame_class) {
    case sp::kStartup:
    case sp::kCleanup:
    case sp::kServerEnum:
    case sp::kAttach:
    case sp::kDetach:
    case sp::kSend:
    case sp::kControl: {
      static const char* const kLost[] = {
          "on_applet_startup: lost EVENT_CLASS_STARTUP", "on_applet_cleanup: lost EVENT_CLASS_CLEANUP",
          "on_applet_serverenum: lost EVENT_CLASS_SERVERENUM", "on_applet_attach: lost EVENT_CLASS_ATTACH",
          "on_applet_detach: lost EVENT_CLASS_DETACH", nullptr,
          "on_applet_send: lost EVENT_CLASS_SEND", nullptr,
          "on_applet_ioctl: lost EVENT_CLASS_IOCTL"};
      if (!DeliverSlot(h.frame_class, f.bytes)) Log().warning("%s", kLost[h.frame_class]);
      return h.frame_class != sp::kCleanup;
    }
    case sp::kLogWrite:
      return true;
    case sp::kReceived:
      return on_applet_recv(f);
    case sp::kKeepAlive:
      KeepAlive(wire::GetU32(f.bytes.data() + 8));
      return true;
    case sp::kStatus: {
      const std::uint32_t status = wire::GetU32(f.bytes.data() + 8);
      OnStatus(h, status);
      return status != sp::kStatusConnectionLost;
    }
    default:
      Log().error("applet_dispatch: EVENT_CLASS_???");
      return true;
  }
}

// An answer to a pending call that lies whole in the read-ahead goes from there to its caller,
// without being copied into a frame first; true (the frame taken, its header in `header`) when
// it did. Anything else stays for ReadProviderFrame.
bool DeliverBufferedAnswer(TpxConnection& conn, sp::FrameHeader& header) {
  constexpr std::uint32_t kAnswerFrame = sp::kFrameHeaderSize + 4 + sp::kMessageBufferSize;
  const std::uint8_t* p = conn.peek(kAnswerFrame);
  sp::FrameHeader h;
  if (!p || !sp::FrameHeader::Read(p, sp::kFrameHeaderSize, h) || h.frame_class != sp::kReceived ||
      wire::GetU32(p + sp::kFrameHeaderSize) == 0 || !DeliverPendingAnswer(p + sp::kFrameHeaderSize + 4))
    return false;
  conn.skip(kAnswerFrame);
  header = h;
  return true;
}

// A frame that lies whole in the read-ahead and goes from there to its waiter without a frame
// copy: an answer to a pending call, or a reply without body for a waiting slot. True (the frame
// taken, its header in `header`) when it did.
bool DeliverBuffered(TpxConnection& conn, sp::FrameHeader& header) {
  const std::uint8_t* p = conn.peek(sp::kFrameHeaderSize);
  sp::FrameHeader h;
  if (!p || !sp::FrameHeader::Read(p, sp::kFrameHeaderSize, h)) return false;
  switch (h.frame_class) {
    case sp::kStartup:
    case sp::kAttach:
    case sp::kDetach:
    case sp::kSend:
      if (!TakeOwnSlotReply(h.frame_class, p) && !DeliverSlot(h.frame_class, p, sp::kFrameHeaderSize)) return false;
      conn.skip(sp::kFrameHeaderSize);
      header = h;
      return true;
    case sp::kReceived:
      return DeliverBufferedAnswer(conn, header);
    default:
      return false;
  }
}

// A self-reading caller's handling of a frame: replies for waiting threads and keep-alives;
// false (nothing done) for every other frame, which goes to the dispatch thread.
bool HandleOwnFrame(ProviderFrame& f) {
  switch (f.header.frame_class) {
    case sp::kStartup:
    case sp::kAttach:
    case sp::kDetach:
    case sp::kSend:
    case sp::kServerEnum:
    case sp::kControl:
      return DeliverSlot(f.header.frame_class, f.bytes);
    case sp::kLogWrite:
      return true;
    case sp::kKeepAlive:
      KeepAlive(wire::GetU32(f.bytes.data() + 8));
      return true;
    case sp::kReceived:
      return DeliverPendingAnswer(f);
    default:
      return false;
  }
}

// Takes the dispatch thread's next frame and handles it; false when the thread ends. The frame is
// one a caller handed over, or one this thread reads while no caller reads for itself. Every
// frame but a status event is handled while this thread still holds the reading role, so a
// caller that reads the next frame finds the earlier one's effects in place (a reply delivered,
// a late answer's files removed, a message queued). A status event may end the connection,
// whose clean-up waits for the role, and calls the application: it is handled after the role
// has gone.
bool DispatchNextFrame(TpxConnection& conn) {
  Core& c = core();
  ProviderFrame f;
  bool handed = false;
  {
    std::unique_lock lock(c.reader_mutex);
    // While callers read for themselves this thread looks in now and then rather than being
    // woken after every call: a caller that has had its answer mostly calls again at once, and
    // the pipe stays the callers' a moment after the last one is done.
    // The longer callers go on reading, the longer the pause between looks (doubled up to
    // kDispatchDoze): a thread that woke every moment to find the pipe taken would cost a busy
    // caller more than its calls. Frames handed over, a failed read, a lost connection and a
    // thread about to wait for a frame it does not read itself (WakeDispatch) wake it at once;
    // only a frame nobody waits for that comes when the last caller is done may wait that long.
    // Callers count as busy also when one of them has finished a wait since the last look: a
    // caller between two calls must not bring the pause back to its shortest, or a busy caller
    // would have this thread wake every few milliseconds. The callers only count their waits
    // (they read no clock for this): the pipe is this thread's at a look that finds nobody
    // reading or waiting and no wait finished since the previous look. A thread that asks for a
    // look (it waits for a frame it does not read itself) has the next pause be the short one.
    auto pause = kDispatchLinger;
    while (c.handed.empty() && !c.read_failed && !(!c.reading && c.down.load()) &&
           !(!c.reading && c.self_readers == 0 && c.self_read_ends == c.dispatch_seen_ends)) {
      c.dispatch_seen_ends = c.self_read_ends;
      const bool asked = std::exchange(c.look_asked, false);
      c.dispatch_cv.wait_for(lock, asked ? kDispatchLinger : pause);
      if (!asked) pause = std::min(pause * 2, kDispatchDoze);
    }
    c.look_asked = false;
    if (!c.handed.empty()) {
      f = std::move(c.handed.front());
      c.handed.pop_front();
      handed = true;
    } else if (c.read_failed) {
      c.read_failed = false;
      throw TpxConnection::exception(c.read_error);
    }
    c.reading = true;
  }
  {
    struct Release {
      Core& c;
      ~Release() {
        std::lock_guard lock(c.reader_mutex);
        c.reading = false;
        c.reader_cv.notify_all();
      }
    } release{c};
    if (!handed) ReadProviderFrame(conn, f);
    if (f.header.frame_class != sp::kStatus) return HandleFrame(f);
  }
  return HandleFrame(f);
}

DWORD WINAPI applet_dispatch(LPVOID) {
  TpxConnection* conn = TpxConnection::Instance();
  try {
    while (DispatchNextFrame(*conn)) {
    }
  } catch (const TpxConnection::exception& e) {
    ConnectionLost(e.code(), true);
  }
  return 0;
}

// Closes what a failed start-up opened after the interfaces.
void AbandonStartup(bool queues) {
  Core& c = core();
  const auto ifaces = Interfaces();
  if (queues)
    for (ClientInterface* i : ifaces) i->CleanupQueue();
  {
    std::lock_guard lock(c.receive_mutex);
    c.receive_open = false;
    c.received.clear();
  }
  ClearCalls();
  for (ClientInterface* i : ifaces) i->Close();
  TpxConnection::DestroyInstance();
}

bool applet_startup(const char* name, HMODULE module, const std::string& text) {
  Core& c = core();
  Log().debug("applet_startup: start");
  std::string applet;
  if (!name || !*name) {
    Log().debug("applet_startup: obtaining module file name (1)");
    applet = ProgramFileName(nullptr);
  } else {
    if (std::strlen(name) >= 64) return SetError(87) == 0;
    applet = name;
  }
  {
    std::lock_guard lock(c.state_mutex);
    c.applet = applet;
  }
  for (int i = 0; i < 9; ++i) DisarmSlot(i);
  c.down.store(false);
  {
    std::lock_guard lock(c.reader_mutex);
    c.handed.clear();
    c.read_failed = false;
    c.dispatch_seen_ends = c.self_read_ends;
  }
  {
    std::lock_guard lock(c.state_mutex);
    c.closing = true;  // until the state is raised, a broken connection is this caller's to handle
  }

  StartupContext ctx;
  ctx.module = module;
  ctx.applet = applet;
  ctx.text = text;
  {
    std::lock_guard lock(c.state_mutex);
    ctx.target = c.target;
  }
  Log().debug("applet_startup: AplOpenTransactionInterface");
  Log().debug("applet_startup: AplOpenStoreForwardInterface");
  Log().debug("applet_startup: AplOpenDbSyncInterface");
  Log().debug("applet_startup: SuOpenInterface");
  RegisterBuiltInInterfaces();
  const auto ifaces = Interfaces();
  for (ClientInterface* i : ifaces) i->Open(ctx);
  Log().debug("applet_startup: interfaces initialized");

  HMODULE host = module ? module : GetModuleHandleA(nullptr);
  Log().debug("applet_startup: obtaining module file name (2)");
  StatusReceiveProc callback = nullptr;
  if (!host) {
    Log().warning("GetModuleHandle failed; error %u", GetLastError());
  } else {
    Log().debug("Using module <%s> to obtain ptr to APL_PrivStatusReceive()",
                ProgramFileName(host).c_str());
    callback = reinterpret_cast<StatusReceiveProc>(GetProcAddress(host, "APL_PrivStatusReceive"));
    if (callback)
      Log().debug("APL_PrivStatusReceive loaded");
    else
      Log().debug("APL_PrivStatusReceive not loaded. error %u", GetLastError());
  }
  {
    std::lock_guard lock(c.state_mutex);
    c.status_callback = callback;
  }

  Log().debug("applet_startup: calling ServiceProvider::start()");
  if (!ServiceProvider::start()) {
    Log().error("applet_startup: ServiceProvider::start() failed");
    AbandonStartup(false);
    return SetError(ServiceProvider::start_error()) == 0;
  }
  Log().debug("applet_startup: calling TpxConnection::CreateInstance()");
  TpxConnection* conn = TpxConnection::CreateInstance();
  Log().debug("applet_startup: calling tpx_pipe->connect()");
  if (!conn->connect()) {
    Log().error("applet_startup: tpx_pipe->connect() failed");
    const std::uint32_t rc = conn->last_error();
    AbandonStartup(false);
    return SetError(rc) == 0;
  }
  Log().debug("applet_startup: calling CreateSemaphore");
  {
    std::lock_guard lock(c.receive_mutex);
    c.received.clear();
    c.receive_open = true;
  }
  Log().debug("applet_startup: calling TransactionQue::CreateInstance()");
  Log().debug("applet_startup: calling DbsfQue::CreateInstance()");
  for (ClientInterface* i : ifaces) {
    if (!i->CreateQueue()) {
      const std::uint32_t rc = last_error();
      AbandonStartup(true);
      return SetError(rc ? rc : 8) == 0;
    }
  }
  {
    std::lock_guard lock(c.pending_mutex);
    c.ids = std::make_unique<CallIdTable>();
  }

  std::string label = (applet.empty() ? std::string("Applet") : applet) + "|" + FileVersion(host);
  if (label.size() > 63) label.resize(63);
  std::uint32_t result = 0;
  ArmSlot(sp::kStartup);
  Log().debug("applet_startup: calling tpx_pipe->write()");
  if (!WriteFrame(sp::StartupFrame(GetCurrentProcessId(), label))) {
    Log().error("applet_startup: tpx_pipe->write() failed");
    DisarmSlot(sp::kStartup);
    result = last_error();
  } else {
    Log().debug("applet_startup: calling begin_thread(applet_dispatch)");
    c.dispatch.reset(CreateThread(nullptr, 0, applet_dispatch, nullptr, 0, nullptr));
    if (!c.dispatch) {
      DisarmSlot(sp::kStartup);
      result = GetLastError();
    } else {
      std::vector<std::uint8_t> reply;
      result = WaitSlot(sp::kStartup, reply) ? ReplyValue(reply) : ERROR_BROKEN_PIPE;
      Log().debug("applet_startup: WaitForSingleObject(_inprogress[EVENT_CLASS_STARTUP].hEvent) returned");
      if (result == 0) {
        Log().debug("applet_startup: raising state to started");
        std::lock_guard lock(c.state_mutex);
        c.state = kStarted;
        c.closing = false;
      } else {
        // Refused (or lost): end the dispatch thread without a status event.
        conn->close();
        Log().debug("applet_startup: calling WaitForSingleObject(ht_dispatch)");
        WaitForSingleObject(c.dispatch.get(), INFINITE);
        c.dispatch.reset();
      }
    }
  }
  if (result != 0) {
    Log().debug("applet_startup: calling dbsf->cleanup()");
    Log().debug("applet_startup: calling transact->cleanup()");
    Log().debug("applet_startup: calling tpx_pipe->close()");
    conn->close();
    AbandonStartup(true);
  }
  Log().debug("applet_startup: calling srv::init()");
  Log().debug("applet_startup: calling mup::init()");
  for (ClientInterface* i : ifaces) i->AfterStartup();
  Log().debug("applet_startup: finished");
  return SetError(result) == 0;
}

}  // namespace

bool AwaitFrames(DoneCheck done, Deadline& deadline) {
  Core& c = core();
  std::unique_lock lock(c.reader_mutex);
  SelfReaderCount counted(c);  // goes before the lock does
  const bool timed = !deadline.Endless();
  for (;;) {
    counted.Update();
    if (done()) return true;
    if (timed && deadline.Expired()) return false;
    // A frame handed to the dispatch thread is handled before anyone reads the next one.
    if (!SelfReadingThread() || c.reading || !c.handed.empty() || c.down.load()) {
      if (!timed)
        c.reader_cv.wait(lock);
      else
        c.reader_cv.wait_until(lock, deadline.At());
      continue;
    }
    // The pipe is free: this caller reads the next frame itself. The connection stays while a
    // read is marked (clean-up waits for that after it has closed the pipe).
    c.reading = true;
    lock.unlock();
    TpxConnection* conn = TpxConnection::Instance();
    // The thread's frame memory serves its next read (a frame handed over takes it along).
    thread_local ProviderFrame frame;
    bool got = false, delivered = false;
    std::uint32_t error = 0;
    if (!conn) {
      error = ERROR_INVALID_HANDLE;
    } else {
      // A wait without a time limit (an acknowledgement, which always comes unless the pipe
      // breaks) waits in the read itself. Otherwise a state change without a frame (a detach by
      // another thread) cannot wake a wait in the pipe: such a wait looks at its condition again
      // after a while. What is read ahead already is taken without a look at the clock.
      constexpr std::int64_t kPipeWaitMs = 100;
      try {
        const DWORD w = !timed || conn->buffered()
                            ? WAIT_OBJECT_0
                            : conn->wait_readable(static_cast<DWORD>(deadline.LeftMs(kPipeWaitMs)));
        if (w == WAIT_OBJECT_0) {
          // What the pipe holds is read ahead first: a short reply or an answer is taken from there.
          conn->fill();
          if (DeliverBuffered(*conn, frame.header)) {
            delivered = true;
          } else {
            ReadProviderFrame(*conn, frame);
          }
          got = true;
        } else if (w != WAIT_TIMEOUT) {
          error = GetLastError();
        }
      } catch (const TpxConnection::exception& e) {
        error = e.code();
      }
    }
    // A reply is delivered while this thread still reads: a caller that takes the role next
    // finds it delivered.
    const bool handled = delivered || (got && HandleOwnFrame(frame));
    // Answers to waiting calls that came in the same read go to their callers in this turn (in
    // their order, up to the first frame that is none), so that a caller whose acknowledgement
    // and answer came together finds its answer at its next look.
    if (handled && conn) {
      sp::FrameHeader next;
      while (DeliverBufferedAnswer(*conn, next)) {
      }
    }
    lock.lock();
    c.reading = false;
    if (error) {
      // The dispatch thread reports the loss, as for a read of its own.
      c.read_failed = true;
      c.read_error = error;
      StopSelfReading(c);
    } else if (got && !handled) {
      c.handed.push_back(std::move(frame));
      StopSelfReading(c);
    }
    if (error || (got && !handled)) {
      c.dispatch_cv.notify_one();
    } else if (got && frame.header.frame_class == sp::kDetach) {
      // The detach that follows its reply ends this wait without a frame: wait where the state
      // change is announced, not in the pipe.
      StopSelfReading(c);
    }
    c.reader_cv.notify_all();
  }
}

namespace {

bool StartupWith(const char* applet, const MessageTarget& target, const std::string* text,
                 HMODULE module) {
  Core& c = core();
  if (!CZyqClient::IsLoggingStarted() && CZyqClient::GetLogFileName().empty()) start_logging();
  if (!text) Log().debug("tpx::startup: obtaining lock cs_api");
  std::lock_guard api(c.api);
  if (!text) Log().debug("tpx::startup: cs_api lock obtained");
  if (State() != kNotStarted) return SetError(20001) == 0;
  {
    std::lock_guard lock(c.state_mutex);
    c.target = target;
  }
  return applet_startup(applet, module, text ? *text : std::string());
}

MessageTarget WindowTarget(HWND window, UINT message) {
  MessageTarget t;
  {
    std::lock_guard lock(core().state_mutex);
    t.thread_id = core().target.thread_id;  // a window target keeps the thread id
  }
  t.window = window;
  t.message = message;
  return t;
}

}  // namespace
}  // namespace detail

using namespace detail;

void MessageTarget::Post(std::uint32_t code, std::uint32_t value) const {
  if (thread_id)
    PostThreadMessageW(thread_id, message, code, static_cast<LPARAM>(value));
  else
    PostMessageW(window, message, code, static_cast<LPARAM>(value));
}

void RegisterInterface(ClientInterface* iface) {
  std::lock_guard lock(core().interfaces_mutex);
  auto& v = core().interfaces;
  if (std::find(v.begin(), v.end(), iface) == v.end()) v.push_back(iface);
}

void UnregisterInterface(ClientInterface* iface) {
  std::lock_guard lock(core().interfaces_mutex);
  auto& v = core().interfaces;
  v.erase(std::remove(v.begin(), v.end(), iface), v.end());
}

bool startup(const char* applet, HWND window, UINT message, HMODULE module) {
  return StartupWith(applet, WindowTarget(window, message), nullptr, module);
}

bool startup(const char* applet, DWORD thread_id, UINT message, HMODULE module) {
  MessageTarget t;
  t.thread_id = thread_id;
  t.message = message;
  return StartupWith(applet, t, nullptr, module);
}

bool startup(const char* applet, HWND window, UINT message, const std::string& text,
             HMODULE module) {
  return StartupWith(applet, WindowTarget(window, message), &text, module);
}

bool startup(const char* applet, DWORD thread_id, UINT message, const std::string& text,
             HMODULE module) {
  MessageTarget t;
  t.thread_id = thread_id;
  t.message = message;
  return StartupWith(applet, t, &text, module);
}

bool startup(const char* applet, HMODULE module) {
  return StartupWith(applet, MessageTarget{}, nullptr, module);
}

bool cleanup() {
  Core& c = core();
  Log().debug("tpx::cleanup()");
  if (CZyqClient::IsLoggingStarted()) stop_logging();
  std::unique_lock api(c.api);
  {
    std::unique_lock lock(c.state_mutex);
    if (c.forced_claim) {
      // The dispatch thread is taking everything down after a lost connection.
      api.unlock();
      c.state_cv.wait(lock, [&] { return !c.forced_claim; });
      return SetError(0) == 0;
    }
    if (c.state == kNotStarted) return SetError(20001) == 0;
    c.closing = true;
  }
  SetError(0);
  ArmSlot(sp::kCleanup);
  if (WriteFrame(sp::CleanupFrame())) {
    std::vector<std::uint8_t> reply;
    WaitSlot(sp::kCleanup, reply);
  } else {
    DisarmSlot(sp::kCleanup);
  }
  Teardown(false);
  {
    std::lock_guard lock(c.state_mutex);
    c.target = MessageTarget{};
  }
  return last_error() == 0;
}

bool set_transaction_mode(HMODULE module, HWND window, UINT message) {
  Core& c = core();
  std::lock_guard api(c.api);
  const int s = State();
  if (s != kStarted && s != kAttached) return SetError(20001) == 0;
  StartupContext ctx;
  {
    std::lock_guard lock(c.state_mutex);
    c.target.window = window;
    c.target.message = message;
    ctx.target = c.target;
    ctx.applet = c.applet;
  }
  ctx.module = module;
  Log().debug("applet_startup: AplOpenTransactionInterface");
  for (ClientInterface* i : Interfaces()) i->Retarget(ctx);
  return SetError(0) == 0;
}

int state() {
  const int s = State();
  return s == kStarted || s == kAttached ? s : kNotStarted;
}

std::uint32_t last_error() { return core().last_error.load(); }

bool set_last_error(std::uint32_t code) { return SetError(code) == 0; }

void start_logging() {
  if (!CZyqClient::GetLogFileName().empty()) return;
  VoUnifiedLogCfg cfg;
  cfg.readCurrentSettings();
  std::string name = ProgramFileName(nullptr);
  if (const auto dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
  CZyqClient::SetLogFileName(cfg.getLogFile(name + ".log"));
  CZyqClient::SetLevelMask(cfg.getLogFilter());
  if (cfg.getLogActive()) CZyqClient::OpenLogFile(true, false);
  CZyqClient::SetLoggingStarted(true);
}

void stop_logging() {
  CZyqClient::OpenLogFile(false, false);
  CZyqClient::SetLogFileName("");
  CZyqClient::SetLoggingStarted(false);
}

MessageTarget target() {
  std::lock_guard lock(core().state_mutex);
  return core().target;
}

std::string applet_name() {
  std::lock_guard lock(core().state_mutex);
  return core().applet;
}

bool attach(const char* server) {
  Core& c = core();
  std::lock_guard api(c.api);
  if (State() != kStarted) return SetError(20001) == 0;
  ArmSlot(sp::kAttach);
  if (!WriteFrame(sp::AttachFrame(server ? server : "", WindowsUserName()))) {
    DisarmSlot(sp::kAttach);
    return false;
  }
  std::vector<std::uint8_t> reply;
  const std::uint32_t result = WaitSlot(sp::kAttach, reply) ? ReplyValue(reply) : ERROR_BROKEN_PIPE;
  if (result == 0 && State() == kStarted) SetState(kAttached);
  return SetError(result) == 0;
}

bool detach(bool force) {
  Core& c = core();
  std::lock_guard api(c.api);
  if (force) {
    if (State() == kAttached) SetState(kStarted);
    return SetError(0) == 0;
  }
  if (State() != kAttached) return SetError(20001) == 0;
  ArmSlot(sp::kDetach);
  std::uint32_t result;
  if (!WriteFrame(sp::DetachFrame())) {
    DisarmSlot(sp::kDetach);
    result = last_error();
  } else {
    std::vector<std::uint8_t> reply;
    result = WaitSlot(sp::kDetach, reply) ? ReplyValue(reply) : ERROR_BROKEN_PIPE;
  }
  if (State() == kAttached) SetState(kStarted);
  return SetError(result) == 0;
}

}  // namespace tpx
