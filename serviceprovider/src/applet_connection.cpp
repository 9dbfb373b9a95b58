// The applet connection's life, its pipe I/O and the frames that other threads hand to it. The
// handlers of the client's requests are in applet_protocol.cpp.
#include "serviceprovider/applet_connection.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "applet_servers.h"
#include "serviceprovider/accept.h"
#include "serviceprovider/smi_object.h"
#include "tpxclient/address.h"
#include "tpxclient/smi.h"
#include "tpxclient/sp_records.h"
#include "tpxclient/wire.h"
#include "win32/errors.h"
#include "win32/file.h"
#include "win32/handles.h"
#include "win32/systime.h"
#include "win32/thread.h"

namespace sp {

namespace {

using tpx::wire::GetFieldText;
using tpx::wire::GetU16;
using tpx::wire::GetU32;
using tpx::wire::PutFieldText;
using tpx::wire::PutU32;

constexpr std::size_t kLoginObjectSize = 132;
constexpr std::size_t kSessionStartSize = 500;
constexpr std::size_t kFieldSize = 64;
constexpr std::size_t kSessionTextOffset = 468;
constexpr std::size_t kSessionTextSize = 32;
constexpr std::uint32_t kRequestLogin = 31;
constexpr char kMainClientPrefix[] = "Zovaderoriviza.";
constexpr std::size_t kSendRecordAddress = 228;
// A received-message frame with the answer to a send in front of it.
constexpr std::size_t kLongestReceivedWrite = tpx::sp::kFrameHeaderSize + 12 + tpx::sp::kMessageBufferSize;

// Next applet id: counts every start-up; 0 is skipped when the counter wraps.
std::uint32_t NextAppletId() {
  static std::atomic<std::uint32_t> counter{0};
  std::uint32_t id;
  do id = ++counter;
  while (id == 0);
  return id;
}

// The system, release and machine of the host, as the session start-up record carries it.
const std::string& OsDescription() {
  static const std::string text = [] {
    utsname u{};
    if (::uname(&u) != 0) return std::string("Linux");
    return std::string(u.sysname) + " " + u.release + " " + u.machine;
  }();
  return text;
}

// A text cut to fit a terminated field.
std::string_view Fit(const std::string& text, std::size_t field) {
  return std::string_view(text).substr(0, field - 1);
}

// The data of the first object with `tag` when it is a data object of at least `minimum` bytes.
std::uint8_t* DataObject(std::uint8_t* flat, std::size_t length, std::uint32_t tag,
                         std::size_t minimum) {
  std::uint8_t* object = SMI_FindObject(flat, length, tag);
  if (!object) return nullptr;
  SmiObjectHead head = SmiObjectHead::Read(object);
  if (head.type != SMI_OBJTYPE_DATA || head.length < minimum) return nullptr;
  return object + SMI_OBJECT_HEAD_SIZE;
}

}  // namespace

std::atomic<std::uint32_t> AppletConnection::hold_ms_{2};

AppletConnection::AppletConnection(HANDLE read_handle, HANDLE write_handle, int version,
                                   const win32::PeerIdentity* peer)
    : read_handle_(read_handle), write_handle_(write_handle), version_(version), log_("Applet") {
  if (peer) peer_ = *peer;
}

AppletConnection::~AppletConnection() {
  log_.debug("destructor() called");
  if (flusher_.joinable()) {
    {
      std::lock_guard lock(write_lock_);
      flusher_stop_ = true;
    }
    leftover_cv_.notify_all();
    flusher_.join();
  }
}

bool AppletConnection::start() {
  ULONGLONG now = GetTickCount64();
  startup_began_ = now ? now : 1;
  thread_.reset(CreateThread(nullptr, 0, &AppletConnection::ThreadMain, this, 0, nullptr));
  if (!thread_) {
    startup_began_ = 0;
    return false;
  }
  return true;
}

DWORD AppletConnection::ThreadMain(LPVOID self) {
  static_cast<AppletConnection*>(self)->reader_thread();
  return 0;
}

std::string AppletConnection::name() const {
  std::lock_guard lock(state_lock_);
  return name_;
}
std::string AppletConnection::version_text() const {
  std::lock_guard lock(state_lock_);
  return version_text_;
}
bool AppletConnection::started() const { return id_ != 0 && startup_began_ == 0; }
std::string AppletConnection::confirmed_user() const {
  std::lock_guard lock(state_lock_);
  return login_.confirmed_user;
}
std::string AppletConnection::confirmed_text() const {
  std::lock_guard lock(state_lock_);
  return login_.confirmed_text;
}
std::string AppletConnection::attach_context() const {
  std::lock_guard lock(state_lock_);
  return attach_context_;
}
std::uint32_t AppletConnection::login_key() const {
  std::lock_guard lock(state_lock_);
  return login_.key;
}
bool AppletConnection::login_pending() const {
  std::lock_guard lock(state_lock_);
  return login_.pending;
}
ServerConnection* AppletConnection::server() const { return server_.load(); }
void AppletConnection::set_server(ServerConnection* server) {
  std::lock_guard lock(state_lock_);
  server_ = server;
}

// --- Start-up and the reader thread -------------------------------------------------------------

bool AppletConnection::startup_exchange() {
  std::uint8_t record[tpx::sp::kFrameHeaderSize + tpx::sp::kAppletTextSize];
  if (!_read(record, sizeof record)) {
    startup_began_ = 0;
    log_.error("IPC (read) failed on startup");
    return false;
  }
  startup_began_ = 0;  // the client has done its part; a late abort must not hit it now
  const std::uint32_t id = NextAppletId();
  std::string text = GetFieldText(record + tpx::sp::kFrameHeaderSize, tpx::sp::kAppletTextSize);
  std::string version_text;
  if (auto bar = text.find('|'); bar != std::string::npos) {
    version_text = text.substr(bar + 1);
    text.erase(bar);
  }
  {
    std::lock_guard lock(state_lock_);
    name_ = text + "." + std::to_string(id);
    version_text_ = version_text;
    log_.SetPrefix(name_);
  }
  id_ = id;
  if (!_write(tpx::sp::AnswerFrame(tpx::sp::kStartup, 0))) {
    log_.error("IPC (write) failed on startup");
    return false;
  }
  log_.debug("started");
  return true;
}

void AppletConnection::reader_thread() {
  CZyqClient dispatch("Dispatcher");
  bool serving = startup_exchange();
  dispatch.SetPrefix(name());
  while (serving) {
    // Between requests the loop waits on the pipe and serves the sends; this thread takes over
    // again for anything else. Once back it reads on, so an ended pipe is found here.
    if (read_ahead_pos_ >= read_ahead_end_ && park()) {
      if (send_answer_held_) {
        send_answer_held_ = false;
        if (!end_send_answer(0, true, true)) loop_failed_ = true;
      }
      if (due_answer_.due) {
        due_answer_.due = false;
        if (!end_send_answer(due_answer_.error, due_answer_.mine, due_answer_.hold)) loop_failed_ = true;
      }
      if (loop_failed_) {
        dispatch.error("IPC (write) failed on send");
        break;
      }
    }
    std::uint8_t prefix[tpx::sp::kRequestHeadSize];
    if (!_read(prefix, sizeof prefix)) {
      dispatch.error("IPC (read) failed (%u)", GetLastError());
      break;
    }
    const std::uint16_t frame_class = GetU16(prefix + 2);
    switch (frame_class) {
      case tpx::sp::kCleanup: serving = on_cleanup(); break;
      case tpx::sp::kServerEnum: serving = on_server_enum(); break;
      case tpx::sp::kAttach: serving = on_attach(); break;
      case tpx::sp::kDetach: serving = on_detach(); break;
      case tpx::sp::kLogWrite: serving = on_log_write(); break;
      case tpx::sp::kSend: serving = on_send(); break;
      case tpx::sp::kControl: serving = on_control(); break;
      default:
        dispatch.error("illegal event class 0x%04X", frame_class);
        serving = false;
    }
  }
  dispatch.debug("terminates");
  close_handles();
  ServerConnection* server = nullptr;
  {
    std::lock_guard lock(state_lock_);
    server = server_.exchange(nullptr);
  }
  if (server) {
    dispatch.debug("detaching applet from server");
    servers::Detach(*server, *this);
  }
  dispatch.debug("deleting applet");
  bury_applet(this);  // deletes this object
}

bool AppletConnection::park() {
  AppletLoop* loop = AppletLoop::Instance();
  if (!loop) return false;
  // Held while parked: the descriptor stays open for the loop even when the handle is closed.
  const std::shared_ptr<win32::KernelObject> end = win32::LookupHandle(read_handle_.load());
  if (!end || end->NativeFd() < 0) return false;
  return loop->park_and_wait(*this, end->NativeFd());
}

AppletLoop::Served AppletConnection::serve_in_loop(bool readable) {
  using Served = AppletLoop::Served;
  if (send_answer_held_) {
    // The hold ran out, or the client wrote again. An answer the loop cannot write without
    // waiting goes back with the applet to its thread, which writes it.
    const LoopWrite w = end_send_answer_now(0, true, true);
    if (w == LoopWrite::kLater) return Served::kReturn;
    send_answer_held_ = false;
    if (w == LoopWrite::kFailed) {
      loop_failed_ = true;
      return Served::kReturn;
    }
  }
  if (readable) {
    if (read_ahead_pos_ >= read_ahead_end_) {
      read_ahead_pos_ = read_ahead_end_ = 0;
    } else if (read_ahead_pos_ > 0) {
      std::memmove(read_ahead_.data(), read_ahead_.data() + read_ahead_pos_, read_ahead_end_ - read_ahead_pos_);
      read_ahead_end_ -= read_ahead_pos_;
      read_ahead_pos_ = 0;
    }
    if (read_ahead_.size() < kReadAheadSize) read_ahead_.resize(kReadAheadSize);
    if (read_ahead_end_ < read_ahead_.size()) {
      // The pipe has data or has ended: the read does not wait.
      const ssize_t n = ::read(loop_slot_.fd, read_ahead_.data() + read_ahead_end_,
                               read_ahead_.size() - read_ahead_end_);
      if (n > 0)
        read_ahead_end_ += static_cast<std::size_t>(n);
      else if (n == 0 || (errno != EINTR && errno != EAGAIN))
        return Served::kReturn;  // the thread's own read finds the end or the failure
    }
  }
  for (;;) {
    const std::size_t have = read_ahead_end_ - read_ahead_pos_;
    if (have == 0) return Served::kWait;
    const std::uint8_t* p = read_ahead_.data() + read_ahead_pos_;
    constexpr std::size_t kSendHead = tpx::sp::kRequestHeadSize + 4;
    if (have < kSendHead || GetU16(p + 2) != tpx::sp::kSend) return Served::kReturn;
    const std::uint32_t length = GetU32(p + tpx::sp::kRequestHeadSize);
    if (length > SMI_MAX_SIZE || have < kSendHead + length) return Served::kReturn;
    // A send that would first wait for its server's connection is the applet thread's: the
    // loop serves every applet and must not wait for one server.
    if (ServerConnection* attached = server(); attached && !servers::SendsAtOnce(*attached))
      return Served::kReturn;
    read_ahead_pos_ += tpx::sp::kRequestHeadSize;
    std::uint32_t error = 0, tracked = 0;
    bool written = true, mine = false, hold = false;
    std::chrono::milliseconds hold_time{0};
    if (!take_send(error, tracked)) {  // not for a frame that has fully arrived
      loop_failed_ = true;
      return Served::kReturn;
    }
    if (begin_send_answer(error, tracked, written, mine, hold, hold_time)) {
      if (!written) {
        loop_failed_ = true;
        return Served::kReturn;
      }
      continue;
    }
    if (hold && read_ahead_pos_ >= read_ahead_end_) {
      send_answer_held_ = true;
      hold_until_ = AppletLoop::Now() + hold_time;
      return Served::kHold;
    }
    const LoopWrite w = end_send_answer_now(error, mine, hold);
    if (w == LoopWrite::kLater) {
      due_answer_ = DueAnswer{true, error, mine, hold};
      return Served::kReturn;
    }
    if (w == LoopWrite::kFailed) {
      loop_failed_ = true;
      return Served::kReturn;
    }
  }
}

bool AppletConnection::hold_settled() {
  std::lock_guard track(track_lock_);
  return tracked_.send_answer == SendAnswer::kWritten && !tracked_.carried_failed;
}

void AppletConnection::close_handles() {
  if (AppletLoop* loop = AppletLoop::Instance()) loop->reclaim(*this);
  win32::ScopedHandle(read_handle_.exchange(INVALID_HANDLE_VALUE)).reset();
  win32::ScopedHandle w(write_handle_.exchange(INVALID_HANDLE_VALUE));
  if (w) {
    // The close ends a write that waits; the writer's hold then keeps the pipe open no more.
    w.reset();
    std::lock_guard lock(write_lock_);
    writer_.Release();
    leftover_.clear();
    leftover_pos_ = 0;
  }
}

// --- Pipe I/O -------------------------------------------------------------------------------

bool AppletConnection::_write(const void* bytes, std::size_t length) {
  std::lock_guard lock(write_lock_);
  return write_bytes_locked(bytes, length);
}

bool AppletConnection::write_locked(std::uint8_t* frame, std::size_t length, std::uint32_t call_id) {
  bool carry = false;
  if (call_id != 0) {
    std::lock_guard track(track_lock_);
    if (call_id == tracked_.call_id && !tracked_.answered) {
      tracked_.answered = true;
      // The loop thread's reading is its wake-up's and may be older than a hand-over that the
      // applet's own thread noted meanwhile: such an answer counts as immediate, not negative.
      const auto since = std::chrono::duration_cast<std::chrono::microseconds>(AppletLoop::Now() - tracked_.handed);
      const auto took = std::max(since, std::chrono::microseconds(0));
      // Quick: within the longest hold, so that a hold that ended too early lengthens the next
      // (through the answer time) instead of leaving the applet without holds.
      const std::chrono::microseconds longest =
          std::max<std::chrono::microseconds>(std::chrono::milliseconds(hold_ms_.load()),
                                              std::chrono::milliseconds(kAnswerHoldCeilingMs));
      answers_quick_ = took <= longest;
      answer_time_ += (took - answer_time_) / 4;
      carry = tracked_.send_answer != SendAnswer::kWritten;
      if (carry) tracked_.send_answer = SendAnswer::kWritten;
    }
  }
  if (!carry) return write_bytes_locked(frame, length);
  // The send answer goes first, in the same write, in the room in front of the frame.
  static const std::vector<std::uint8_t> send_answer = tpx::sp::AnswerFrame(tpx::sp::kSend, 0);
  std::memcpy(frame - send_answer.size(), send_answer.data(), send_answer.size());
  const bool written = write_bytes_locked(frame - send_answer.size(), send_answer.size() + length);
  if (!written) {
    std::lock_guard track(track_lock_);
    if (tracked_.call_id == call_id) tracked_.carried_failed = true;
  }
  return written;
}

std::chrono::microseconds AppletConnection::hold_time_locked() const {
  const std::chrono::microseconds least = std::chrono::milliseconds(hold_ms_.load());
  if (least.count() == 0) return least;
  const std::chrono::microseconds ceiling = std::chrono::milliseconds(kAnswerHoldCeilingMs);
  return std::max(least, std::min(2 * answer_time_, ceiling));
}

bool AppletConnection::write_bytes_locked(const void* bytes, std::size_t length) {
  HANDLE h = write_handle_.load();
  if (h == INVALID_HANDLE_VALUE) {
    log_.debug("_write(): handle already closed");
    return false;
  }
  const auto* const p = static_cast<const std::uint8_t*>(bytes);
  bool ok = writer_.held() || writer_.Hold(h);
  if (ok && AppletLoop::OnLoopThread() && writer_.writes_now()) {
    // The loop thread writes what the pipe takes now and leaves the rest for a thread that may
    // wait: after what an earlier frame left, if anything.
    std::size_t done = 0;
    const Leftover before = write_leftover_locked(false);
    ok = before != Leftover::kFailed && (before == Leftover::kLeft || writer_.WriteNow(p, length, done));
    if (ok && done < length) keep_leftover_locked(p + done, length - done);
  } else if (ok) {
    DWORD done = 0;
    ok = write_leftover_locked(true) == Leftover::kNone && writer_.Write(p, static_cast<DWORD>(length), &done) &&
         done == length;
  }
  if (!ok) log_.error("_write(): WriteFile() failed (%u)", GetLastError());
  return ok;
}

bool AppletConnection::pipe_takes_locked(std::size_t length) {
  HANDLE h = write_handle_.load();
  if (h == INVALID_HANDLE_VALUE || (!writer_.held() && !writer_.Hold(h))) return false;
  if (write_leftover_locked(false) != Leftover::kNone) return false;
  return writer_.writes_now() || writer_.Takes(length);
}

AppletConnection::Leftover AppletConnection::write_leftover_locked(bool wait) {
  if (leftover_pos_ >= leftover_.size()) return Leftover::kNone;
  const std::uint8_t* const rest = leftover_.data() + leftover_pos_;
  const std::size_t size = leftover_.size() - leftover_pos_;
  bool ok;
  std::size_t done = 0;
  if (wait || !writer_.writes_now()) {
    if (!wait) return Leftover::kLeft;
    DWORD written = 0;
    ok = writer_.Write(rest, static_cast<DWORD>(size), &written) && written == size;
    done = size;
  } else {
    ok = writer_.WriteNow(rest, size, done);
  }
  if (!ok) {
    // The client cannot be reached any more: its connection ends on the failed write.
    leftover_.clear();
    leftover_pos_ = 0;
    return Leftover::kFailed;
  }
  leftover_pos_ += done;
  if (leftover_pos_ < leftover_.size()) return Leftover::kLeft;
  leftover_.clear();
  leftover_pos_ = 0;
  return Leftover::kNone;
}

void AppletConnection::keep_leftover_locked(const std::uint8_t* bytes, std::size_t length) {
  leftover_.insert(leftover_.end(), bytes, bytes + length);
  if (flusher_.joinable()) {
    leftover_cv_.notify_one();
    return;
  }
  try {
    flusher_ = std::thread([this] { flusher_thread(); });
  } catch (const std::system_error&) {
    // The next write from a thread that may wait takes the rest along.
    log_.error("no thread to finish a frame: the rest waits for the next write");
  }
}

void AppletConnection::flusher_thread() {
  std::unique_lock lock(write_lock_);
  for (;;) {
    leftover_cv_.wait(lock, [this] { return flusher_stop_ || leftover_pos_ < leftover_.size(); });
    if (flusher_stop_) return;
    if (write_leftover_locked(true) == Leftover::kFailed)
      log_.error("_write(): WriteFile() failed (%u) on the rest of a frame", GetLastError());
  }
}

bool AppletConnection::_read(void* buffer, std::size_t length, std::size_t* count) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  // The pipe is a byte stream: a frame may arrive in pieces, so reading goes on until the
  // request is complete or the pipe fails.
  while (done < length) {
    if (read_ahead_pos_ < read_ahead_end_) {
      const std::size_t n = std::min(length - done, read_ahead_end_ - read_ahead_pos_);
      std::memcpy(out + done, read_ahead_.data() + read_ahead_pos_, n);
      read_ahead_pos_ += n;
      done += n;
      if (count) break;
      continue;
    }
    HANDLE h = read_handle_.load();
    if (h == INVALID_HANDLE_VALUE) {
      log_.debug("_read(): handle already closed");
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    // A large rest goes straight to the caller; otherwise whatever the pipe holds is taken.
    const bool direct = length - done >= kReadAheadSize;
    if (!direct && read_ahead_.size() < kReadAheadSize) read_ahead_.resize(kReadAheadSize);
    std::uint8_t* into = direct ? out + done : read_ahead_.data();
    const std::size_t wanted = direct ? length - done : kReadAheadSize;
    DWORD got = 0;
    if (!ReadFile(h, into, static_cast<DWORD>(wanted), &got, nullptr) &&
        GetLastError() != ERROR_MORE_DATA) {
      const DWORD error = GetLastError();
      if (read_handle_.load() == INVALID_HANDLE_VALUE)
        log_.debug("_read(): handle already closed");
      else
        log_.error("_read(): ReadFile() failed (%u)", error);
      SetLastError(error);
      return false;
    }
    if (got == 0) {
      log_.error("_read(): not enough data (%u/%u)", static_cast<unsigned>(done),
                 static_cast<unsigned>(length));
      SetLastError(ERROR_HANDLE_EOF);
      return false;
    }
    if (direct) {
      done += got;
      if (count) break;
    } else {
      read_ahead_pos_ = 0;
      read_ahead_end_ = got;
    }
  }
  if (count) *count = done;
  return true;
}

// --- Frames from other threads -----------------------------------------------------------------

template <class Fill, class DropFiles>
bool AppletConnection::write_frame(std::size_t size, const SmiHeader& h, Fill&& fill, DropFiles&& drop_files,
                                   bool watch_login, const char* failure_text) {
  if (size > SMI_MAX_SIZE) {
    // A received-message frame holds at most 4096 bytes; the client could not take it whole.
    log_.error("message of %u bytes does not fit into a frame - dropped",
               static_cast<unsigned>(size));
    drop_files();
    return false;
  }
  // The frame is made in place: room for a send answer in front, the received-message frame's
  // head, the message in its buffer. Each thread keeps its frame between messages; the buffer
  // past the message stays zero, so only what the last message wrote beyond this one is cleared.
  static const std::vector<std::uint8_t> head = tpx::sp::ReceivedFrame(nullptr, 0);
  thread_local std::vector<std::uint8_t> bytes;
  thread_local std::size_t dirty = 0;  // bytes of the buffer the last message may have written
  if (bytes.empty()) bytes.resize(tpx::sp::kFrameHeaderSize + head.size() + tpx::sp::kMessageBufferSize);
  std::uint8_t* const frame = bytes.data() + tpx::sp::kFrameHeaderSize;
  std::uint8_t* const flat = frame + head.size();
  std::memcpy(frame, head.data(), head.size());
  PutU32(frame + 8, static_cast<std::uint32_t>(size));
  if (dirty > size) std::memset(flat + size, 0, dirty - size);
  dirty = size;
  try {
    fill(flat, size);
  } catch (const smi_exception& e) {
    std::memset(flat, 0, size);  // what a failed write left is not known
    log_.error("message cannot be passed on: %s", e.what());
    drop_files();
    return false;
  }
  bool written;
  {
    // The loop thread waits for no other writer and for no client: while the pipe still holds
    // the rest of an earlier frame (or another thread writes), the message goes to the session's
    // receiver, before anything here has changed. Otherwise the frame (with a send answer in
    // front) is written without waiting, and what the pipe does not take at once is left over.
    std::unique_lock lock(write_lock_, std::defer_lock);
    if (AppletLoop::Delivery* delivery = AppletLoop::CurrentDelivery()) {
      if (!lock.try_lock() || !pipe_takes_locked(kLongestReceivedWrite)) {
        delivery->deferred = true;
        return false;
      }
    } else {
      lock.lock();
    }
    if (watch_login && login_pending_.load()) watch_login_answer(flat, size);
    written = write_locked(frame, bytes.size() - tpx::sp::kFrameHeaderSize, h.mode == SMI_ANSWER ? h.call_id : 0);
  }
  if (!written) {
    drop_files();
    log_.error("%s", failure_text);
    return false;
  }
  return true;
}

bool AppletConnection::write_message(const CSmiHdr& message, bool watch_login, bool owns_files,
                                     const char* failure_text) {
  return write_frame(
      message.FlatSize(), message.fields(), [&](std::uint8_t* flat, std::size_t size) { message.WriteFlat(flat, size); },
      [&] {
        if (owns_files) message.DeleteFiles();
      },
      watch_login, failure_text);
}

bool AppletConnection::recv_flat(const std::uint8_t* flat, std::size_t length, const SmiHeader& header,
                                 bool& deferred) {
  const AppletLoop::Delivery* const delivery = AppletLoop::CurrentDelivery();
  // Data objects only: nothing to delete when the message is not passed on.
  const bool passed = write_frame(
      length, header, [&](std::uint8_t* out, std::size_t size) { std::memcpy(out, flat, size); }, [] {}, true,
      "IPC (write) failed on recv_object");
  deferred = delivery && delivery->deferred;
  return passed;
}

bool AppletConnection::recv_object(const CSmiHdr& message) {
  if (message.fields().event_type != EVENT_SMI) {
    log_.warning("received unknown event type 0x%04X", message.fields().event_type);
    return false;
  }
  if (message.fields().event_class != EVENT_CLASS_SF) {
    log_.error("received unknown event class 0x%04X", message.fields().event_class);
    return false;
  }
  return write_message(message, true, true, "IPC (write) failed on recv_object");
}

bool AppletConnection::try_recv(const CSmiHdr& message) {
  const CSmiObj* send = message.FindObject(SMI_OBJTAG_SEND);
  if (!send) {
    log_.debug("try_recv: can't handle - no object attached");
    return false;
  }
  if (send->is_file() || send->payload().empty()) {
    log_.debug("try_recv: can't handle - no send object data");
    return false;
  }
  const std::string me = name();
  if (me.rfind(kMainClientPrefix, 0) != 0) {
    log_.debug("try_recv: applet <%s> cannot handle docs (must be communications)", me.c_str());
    return false;
  }
  std::string user;
  const std::string& record = send->payload();
  if (record.size() > kSendRecordAddress) {
    std::string address = GetFieldText(
        reinterpret_cast<const std::uint8_t*>(record.data()) + kSendRecordAddress,
        std::min(kFieldSize, record.size() - kSendRecordAddress));
    Adress_ParseStrings(address, nullptr, nullptr, &user);
  }
  const std::string confirmed = confirmed_user();
  if (confirmed.empty() || user != confirmed) {
    log_.debug("try_recv: session for user <%s> cannot handle doc for user <%s>",
               confirmed.c_str(), user.c_str());
    return false;
  }
  log_.debug("try_recv: passing document for <%s> to communications", user.c_str());
  return write_message(message, false, false, "IPC (write) failed on try_recv");
}

void AppletConnection::recv_error(std::uint32_t reason, bool tell) {
  if (tell) {
    log_.warning("closing connection to applet. reason: %u", reason);
    _write(tpx::sp::StatusFrame(reason, tpx::sp::kStatusConnectionLost));
    return;
  }
  Login pending;
  {
    std::lock_guard lock(state_lock_);
    if (!login_.pending) return;
    pending = login_;
    login_ = Login{};
    set_login_pending_locked(false);
  }
  // The pending login is answered with the reason as its error.
  SmiMessagePtr answer(SMI_GenHeader("", "pindo", 0, kRequestLogin, SMI_ANSWER, pending.call_id,
                                     SMI_OBJTAG_LOGIN, kLoginObjectSize));
  if (!answer) return;
  const std::size_t size = SMI_HEADER_SIZE + SMI_OBJECT_HEAD_SIZE + kLoginObjectSize;
  std::uint8_t* object = answer.get() + SMI_HEADER_SIZE + SMI_OBJECT_HEAD_SIZE;
  PutFieldText(object, kFieldSize, Fit(pending.confirmed_user, kFieldSize));
  PutU32(object + 64, reason);
  if (!_write(tpx::sp::ReceivedFrame(answer.get(), size)))
    log_.error("IPC (write) failed on recv_error");
}

void AppletConnection::send_warning(std::uint32_t reason) {
  if (version_ < 1) return;
  log_.warning("send warning to applet. reason: %u", reason);
  _write(tpx::sp::StatusFrame(reason, tpx::sp::kStatusWarning));
}

void AppletConnection::clear_warning(std::uint32_t reason) {
  if (version_ < 1) return;
  log_.warning("clearing error condition: %u", reason);
  _write(tpx::sp::StatusFrame(reason, tpx::sp::kStatusWarningCleared));
}

bool AppletConnection::report_progress(std::uint32_t call_id, std::uint32_t sent,
                                       std::uint32_t remaining) {
  if (version_ < 2) return false;
  return _write(tpx::sp::KeepAliveFrame(call_id, sent, remaining));
}

// --- Login watch ------------------------------------------------------------------------------

void AppletConnection::watch_login_request(std::uint8_t* flat, std::size_t length) {
  SmiHeader header;
  if (!SmiHeader::Read(flat, length, header) || header.mode != SMI_REQUEST) return;
  std::lock_guard lock(state_lock_);
  if (login_.pending) return;
  if (std::uint8_t* login = DataObject(flat, length, SMI_OBJTAG_LOGIN, kLoginObjectSize)) {
    PutFieldText(login + 68, kFieldSize, Fit(name_, kFieldSize));
    set_login_pending_locked(true);
    login_.requested_user = GetFieldText(login, kFieldSize);
    login_.key = GetU32(login + 64);
    login_.requested_profile.clear();
    login_.call_id = header.call_id;
  } else if (std::uint8_t* start =
                 DataObject(flat, length, SMI_OBJTAG_SESSION_START, kSessionStartSize)) {
    PutFieldText(start + kSessionTextOffset, kSessionTextSize, Fit(session_text_, kSessionTextSize));
    PutFieldText(start + 196, kFieldSize, Fit(name_, kFieldSize));
    PutFieldText(start + 324, kFieldSize, Fit(version_text_, kFieldSize));
    PutFieldText(start + 260, kFieldSize, Fit(OsDescription(), kFieldSize));
    PutFieldText(start + 68, kFieldSize, Fit(name_, kFieldSize));
    set_login_pending_locked(true);
    login_.requested_user = GetFieldText(start, kFieldSize);
    login_.key = GetU32(start + 64);
    login_.requested_profile = GetFieldText(start + 132, kFieldSize);
    login_.call_id = header.call_id;
  }
}

void AppletConnection::watch_login_answer(std::uint8_t* flat, std::size_t length) {
  SmiHeader header;
  if (!SmiHeader::Read(flat, length, header) || header.mode != SMI_ANSWER) return;
  std::lock_guard lock(state_lock_);
  // Only the answer to the pending login settles it; other answers may arrive meanwhile.
  if (!login_.pending || header.call_id != login_.call_id) return;
  set_login_pending_locked(false);
  if (std::uint8_t* login = DataObject(flat, length, SMI_OBJTAG_LOGIN, kLoginObjectSize)) {
    login_.confirmed_user = GetFieldText(login, kFieldSize);
    login_.confirmed_text = GetFieldText(login + 68, kFieldSize);
    PutU32(login + 64, 0);
  } else if (std::uint8_t* start =
                 DataObject(flat, length, SMI_OBJTAG_SESSION_START, kSessionStartSize)) {
    session_text_ = GetFieldText(start + kSessionTextOffset, kSessionTextSize);
    login_.confirmed_user = GetFieldText(start, kFieldSize);
    login_.confirmed_text = GetFieldText(start + 68, kFieldSize);
    PutU32(start + 64, 0);
  } else {
    login_.confirmed_user.clear();
    login_.confirmed_text.clear();
  }
}

}  // namespace sp
