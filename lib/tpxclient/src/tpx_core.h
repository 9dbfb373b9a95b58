// The process-wide state shared by start-up, the dispatch thread and the request/reply entry
// points. Lock order: the API lock or the send lock first; then one slot lock, the pending-call
// lock (which also guards the call ids) or the receive-queue lock; the state lock last, for one
// read or write.
//
// A lost connection first sets `down` and wakes every waiter under the slot and pending-call
// locks only; the clean-up that needs the API lock comes after, so a host thread that holds the
// API lock while it waits for a reply is released (with ERROR_BROKEN_PIPE) before anyone waits
// for that lock.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <type_traits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tpxclient/sp_records.h"
#include "tpxclient/tpx_api.h"
#include "tpxclient/tpx_interfaces.h"
#include "win32/errors.h"
#include "win32/scoped_generic.h"

namespace tpx::detail {

using Clock = std::chrono::steady_clock;
using MessageBuffer = std::array<std::uint8_t, sp::kMessageBufferSize>;

// One frame from the provider, whole (header included).
struct ProviderFrame {
  sp::FrameHeader header;
  std::vector<std::uint8_t> bytes;
};

// One request/reply exchange with the provider per frame class.
struct Slot {
  std::mutex mutex;
  std::condition_variable cv;
  bool waiting = false;  // a caller waits (the event exists)
  std::atomic<bool> has_reply{false};  // written under the mutex; a first look goes without it
  std::vector<std::uint8_t> reply;
};

// Takes what a caller needs of its answer straight from the answer message (kMessageBufferSize
// bytes, valid only during the call), in place of a copy of the message. Called under
// pending_mutex by the thread that delivers the answer, while the caller waits.
class AnswerTaker {
 public:
  virtual void Take(const std::uint8_t* message) = 0;

 protected:
  ~AnswerTaker() = default;
};

// A call waiting for its answer. The record lives on the caller's stack and is in `pending`
// (under pending_mutex) from before its request is written until the caller takes it out, before
// it returns; the answer goes straight into the caller's buffer (or to its taker) meanwhile.
struct PendingCall {
  std::uint32_t id = 0;          // the internal call id the provider sees
  std::uint32_t callers_id = 0;  // the caller's own id, given back in the answer
  // Set (after the answer is in `out`) under pending_mutex; the caller looks without the lock.
  std::atomic<bool> answered{false};
  std::uint8_t* out = nullptr;
  std::size_t out_length = 0;  // bytes of the answer the caller takes
  AnswerTaker* taker = nullptr;  // instead of `out`
  // The last keep-alive; the epoch until one came (the call then counts from its first wait).
  Clock::time_point last_sign{};

  // Copies the answer message into the caller's buffer with the caller's own call id, or hands
  // it to the caller's taker.
  void Answer(const std::uint8_t* message);
};

// The internal ids of asynchronous requests and the caller's own id for each. A waiting call's
// id is kept in its record instead; ids are handed out unused by either.
class CallIdTable {
 public:
  // A fresh id, in use neither here nor by one of the waiting calls.
  std::uint32_t Next(const std::vector<PendingCall*>& waiting);
  void Keep(std::uint32_t id, std::uint32_t callers_id);
  std::uint32_t Restore(std::uint32_t id);  // and forget; 0 when unknown
  void Forget(std::uint32_t id);

 private:
  std::uint32_t next_ = 0;
  std::map<std::uint32_t, std::uint32_t> ids_;
};

struct Core {
  std::recursive_mutex api;  // cs_api
  std::mutex send;           // serialises sends up to their acknowledgement

  std::mutex state_mutex;
  std::atomic<int> state{kNotStarted};  // written under state_mutex, read without it
  // Who takes the connection down when it breaks: an API caller (start-up until the state is
  // raised, an orderly clean-up) or the dispatch thread (forced, after a lost connection).
  bool closing = true;
  bool forced_claim = false;
  std::condition_variable state_cv;  // forced_claim went back to false

  std::atomic<bool> down{false};  // the connection is lost; waiters give up with ERROR_BROKEN_PIPE
  // Counts the ends of attachments: a call waiting across one gives up with ERROR_BROKEN_PIPE at
  // once.
  std::atomic<std::uint32_t> detaches{0};
  std::atomic<std::uint32_t> last_error{0};

  std::string applet;               // guarded by state_mutex
  MessageTarget target;             // guarded by state_mutex
  StatusReceiveProc status_callback = nullptr;
  win32::ScopedHandle dispatch;

  std::array<Slot, 9> slots;

  // The waiting calls (a small table: one entry per thread in a call, its room kept), the ids
  // of calls that gave up (their late answers' files are removed) and the asynchronous ids
  // (null outside a session).
  std::mutex pending_mutex;
  std::vector<PendingCall*> pending;
  std::set<std::uint32_t> abandoned;
  std::unique_ptr<CallIdTable> ids;

  std::mutex receive_mutex;
  std::condition_variable receive_cv;
  std::deque<MessageBuffer> received;
  bool receive_open = false;  // the receive queue exists (between start-up and clean-up)

  std::mutex interfaces_mutex;
  std::vector<ClientInterface*> interfaces;

  // Who reads the pipe: the dispatch thread, except while a caller waits for its own answer;
  // that caller then reads (one thread at a time) and takes the replies meant for waiting
  // threads itself. A frame it cannot take ends its reading: the dispatch thread handles it
  // (in order) and reads on. Nobody reads while a handed frame waits, and the dispatch thread
  // handles every frame but a status event before it gives up the role, so a frame's effects
  // are in place before the next frame is read. Lock order: reader_mutex before a slot or the
  // pending-call lock.
  std::mutex reader_mutex;
  std::condition_variable reader_cv;  // a reply was delivered, the role freed, a frame handed
  std::condition_variable dispatch_cv;  // a frame or a failed read handed over, the connection lost
  bool reading = false;               // a thread is inside a read of the pipe
  std::uint32_t self_readers = 0;     // callers waiting in AwaitFrames that may read themselves
  std::uint32_t self_read_ends = 0;   // counts the times the last of them stopped waiting there
  std::uint32_t dispatch_seen_ends = 0;  // that count at the dispatch thread's last look
  bool look_asked = false;            // a thread waits for the dispatch thread to read
  std::deque<ProviderFrame> handed;   // read by a caller, for the dispatch thread
  bool read_failed = false;           // a caller's read failed with read_error
  std::uint32_t read_error = 0;
};

Core& core();

int State();
void SetState(int s);
std::uint32_t SetError(std::uint32_t code);  // returns code

// Marks a slot as awaited (before its frame is written).
void ArmSlot(int frame_class);
void DisarmSlot(int frame_class);
// Waits for the slot's reply; false when none came (the connection went down).
bool WaitSlot(int frame_class, std::vector<std::uint8_t>& reply);

// The value field of a reply frame; ERROR_BROKEN_PIPE when the reply is not a frame.
inline std::uint32_t ReplyValue(const std::vector<std::uint8_t>& reply) {
  sp::FrameHeader h;
  return sp::FrameHeader::Read(reply.data(), reply.size(), h) ? h.value : ERROR_BROKEN_PIPE;
}
// The dispatch thread's delivery; false (reply untouched) when nobody waited. The reply's
// bytes go to the slot by a swap: `reply` gets the slot's spare buffer.
bool DeliverSlot(int frame_class, std::vector<std::uint8_t>& reply);
// The same for a reply that lies elsewhere (copied into the slot's buffer).
bool DeliverSlot(int frame_class, const std::uint8_t* reply, std::size_t length);
// Wakes every slot waiter, pending call and receive waiter; they find no reply.
void WakeAllWaiters();

// A caller that waits for its answer reads the pipe itself while it lives (see Core).
class SelfReading {
 public:
  SelfReading();
  ~SelfReading();
  SelfReading(const SelfReading&) = delete;
  SelfReading& operator=(const SelfReading&) = delete;

 private:
  bool owner_ = false;
};
// The end of a wait, counted from the first time the wait needs the clock: a wait that ends
// at its first look (its frame already read ahead) never reads it.
class Deadline {
 public:
  Deadline() = default;  // none: the wait ends only when its condition holds
  explicit Deadline(Clock::duration length) : length_(length), timed_(true) {}
  bool Endless() const { return !timed_; }
  Clock::time_point At() {
    if (!started_) Start(Clock::now());
    return at_;
  }
  // When the count began; the epoch while it has not.
  Clock::time_point Begun() const { return started_ ? at_ - length_ : Clock::time_point{}; }
  // Passed; false (and no clock read) while the count has not begun.
  bool Expired() const { return started_ && Clock::now() >= at_; }
  // Milliseconds left, at most `cap` (0 once passed); begins the count.
  std::int64_t LeftMs(std::int64_t cap) {
    const auto now = Clock::now();
    if (!started_) Start(now);
    if (now >= at_) return 0;
    return std::min<std::int64_t>(std::chrono::ceil<std::chrono::milliseconds>(at_ - now).count(), cap);
  }

 private:
  void Start(Clock::time_point now) {
    at_ = now + length_;
    started_ = true;
  }
  Clock::duration length_{};
  Clock::time_point at_{};
  bool timed_ = false;
  bool started_ = false;
};

// A reference to the condition of a wait (called in place, never copied or stored).
class DoneCheck {
 public:
  template <class F>
  DoneCheck(F&& f)  // NOLINT(google-explicit-constructor): a lambda passes as the condition
      : object_(const_cast<void*>(static_cast<const void*>(&f))),
        call_([](void* o) { return static_cast<bool>((*static_cast<std::remove_reference_t<F>*>(o))()); }) {}
  bool operator()() const { return call_(object_); }

 private:
  void* object_;
  bool (*call_)(void*);
};

// Waits until done() holds (true) or the deadline passes (false). A self-reading caller reads
// and handles frames meanwhile when no other thread reads. done() is called with reader_mutex
// held and may take a slot or the pending-call lock.
bool AwaitFrames(DoneCheck done, Deadline& deadline);
// Wakes the threads in AwaitFrames to look at their condition again.
void NotifyFrameWaiters();
// Has the dispatch thread look at the pipe now rather than at its next look: for a thread about
// to wait for a frame that it does not read itself.
void WakeDispatch();

// tpx::call; with `taker`, the answer goes to it instead of into `answer` (which is then unused).
bool Call(const void* request, void* answer, std::uint32_t timeout_ms, AnswerTaker* taker = nullptr);

// Writes a frame through the connection; false with the last error set from it.
bool WriteFrame(const std::uint8_t* frame, std::size_t length);
inline bool WriteFrame(const std::vector<std::uint8_t>& frame) { return WriteFrame(frame.data(), frame.size()); }
// This thread's room for a message to send (SMI_MAX_SIZE bytes): it lies in the thread's send
// frame, so tpx::send of a message built there writes it without copying it first. Valid until
// the thread's next send.
std::uint8_t* OutgoingMessageRoom();
// Routes the message of a class-7 frame (dispatch thread).
bool on_applet_recv(const ProviderFrame& frame);
// Hands the message of a class-7 frame to the call that waits for it; false (nothing done)
// when it is not the answer to a pending call.
bool DeliverPendingAnswer(const ProviderFrame& frame);
// The same for the message of such a frame (kMessageBufferSize bytes; null: none).
bool DeliverPendingAnswer(const std::uint8_t* message);
// The waiting call with this id (under pending_mutex); null when none waits for it.
PendingCall* FindPending(std::uint32_t id);
// Moves the sign of life of a pending call (keep-alive).
void KeepAlive(std::uint32_t call_id);
// Clears the pending calls and the call-id table at clean-up.
void ClearCalls();

// Deletes the file named by a file object of a late answer when it lies in the provider's
// spool folder; never follows a symbolic link. True when deleted.
bool RemoveSpoolFile(const std::string& name, const std::string& spool_folder);

std::vector<ClientInterface*> Interfaces();

}  // namespace tpx::detail
