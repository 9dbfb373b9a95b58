// The service provider's half of one client program's session: owns the two pipe ends from the
// handshake, reads the client's requests on a thread of its own and answers them (between
// requests the applet loop waits on the pipe and serves the sends itself; see applet_loop.h),
// forwards its SMI messages to the server it is attached to, and writes the messages, status and
// progress frames that server threads hand to it. Watches the client's login so that the provider
// knows which messaging user and which account each client serves.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/zyq_client.h"
#include "serviceprovider/applet_loop.h"
#include "win32/duplicate_handle.h"
#include "win32/pipe.h"
#include "win32/scoped_generic.h"
#include "win32/types.h"

struct SmiHeader;

namespace sp {

class CSmiHdr;
class ServerConnection;

class AppletConnection : private AppletLoop::Member {
 public:
  // Takes over nothing yet: the handles belong to the connection once start() succeeded. `peer`
  // is the checked identity of the client process, when known.
  AppletConnection(HANDLE read_handle, HANDLE write_handle, int version,
                   const win32::PeerIdentity* peer = nullptr);
  // Does not close the pipe handles (the reader thread does, or the creator after a failed
  // start).
  ~AppletConnection() override;
  AppletConnection(const AppletConnection&) = delete;
  AppletConnection& operator=(const AppletConnection&) = delete;

  // Starts the reader thread, whose first step is the start-up exchange. False when the thread
  // could not be started.
  bool start();

  // --- Identity -------------------------------------------------------------------------------
  std::uint32_t id() const { return id_.load(); }
  std::string name() const;
  std::string version_text() const;
  int version() const { return version_; }
  bool started() const;
  // The account of the client process, when known.
  const std::optional<win32::PeerIdentity>& peer() const { return peer_; }
  std::string confirmed_user() const;
  std::string confirmed_text() const;
  std::string attach_context() const;
  std::uint32_t login_key() const;
  bool login_pending() const;
  ServerConnection* server() const;

  // --- Called by server threads and the main thread ---------------------------------------
  // Passes an SMI message to the client as a received-message frame (answers, database-sync
  // objects, locally answered requests). On a failed write the message's files are deleted.
  bool recv_object(const CSmiHdr& message);
  // The same for a message in its flat form (`header`: its header, read from it), data objects
  // only. On the loop thread a pipe that cannot take it at once sets `deferred` instead (nothing
  // is written; the message then comes again as a header, from the session's receiver thread).
  bool recv_flat(const std::uint8_t* flat, std::size_t length, const SmiHeader& header, bool& deferred);
  // Offers a document that a server sent without a target applet: taken only by the main client
  // serving the document's recipient. The same document (and its files) may go to several
  // applets: a failed write leaves the files alone, and the caller removes them when no applet
  // took the document.
  bool try_recv(const CSmiHdr& message);
  // tell: status 0 with the reason (the client then ends its session). Otherwise a pending login
  // is answered with the reason as its error.
  void recv_error(std::uint32_t reason, bool tell);
  void send_warning(std::uint32_t reason);
  void clear_warning(std::uint32_t reason);
  // Progress of an upload for the pending call; false for clients before version 2.
  bool report_progress(std::uint32_t call_id, std::uint32_t sent, std::uint32_t remaining);

  // --- Used by the applet list -----------------------------------------------------------
  // Closes both pipe ends; a blocked read of the reader thread then ends.
  void close_handles();
  // When the start-up exchange has not finished yet: the tick count at which it began.
  std::uint64_t startup_began() const { return startup_began_; }
  HANDLE write_handle_value() const { return write_handle_; }

  // How long the answer to a send waits at least for the call's answer to travel with it (2 ms;
  // tests set it long to see the hold, or 0 to write every send answer at once). An applet whose
  // answers take longer holds for twice its recent answer time, up to kAnswerHoldCeilingMs.
  static void set_answer_hold(std::uint32_t milliseconds) { hold_ms_ = milliseconds; }
  static constexpr std::uint32_t kAnswerHoldCeilingMs = 10;

  // --- Pipe I/O (one frame per write, under the write lock) -------------------------------
  bool _write(const void* bytes, std::size_t length);
  bool _write(const std::vector<std::uint8_t>& frame) { return _write(frame.data(), frame.size()); }
  // Reads `length` bytes; a short read is completed by more reads. With `count` a short read
  // is accepted and its size returned. The reader thread's reads take what the pipe holds at
  // once (usually a whole request) and serve the following calls from it.
  bool _read(void* buffer, std::size_t length, std::size_t* count = nullptr);

 private:
  friend class AppletLoop;
  static DWORD ThreadMain(LPVOID self);
  void reader_thread();
  // Between requests, with nothing read ahead: hands the pipe to the applet loop and waits until
  // the loop gives the applet back. False when the loop did not take it (the thread reads on).
  bool park();
  // On the loop thread: ends a held send answer, takes what the pipe holds (when `readable`) and
  // serves the sends that have fully arrived; any other request, or a part of one, is left for
  // the applet's thread.
  AppletLoop::Served serve_in_loop(bool readable) override;
  // The held send answer went out in front of the call's answer (the next event ends the hold).
  bool hold_settled() override;
  bool startup_exchange();
  // Request handlers; false ends the connection.
  bool on_cleanup();
  bool on_server_enum();
  bool on_attach();
  bool on_detach();
  bool on_log_write();
  bool on_send();
  // Reads a send's length and message and hands the message on; false when the connection ends.
  bool take_send(std::uint32_t& error, std::uint32_t& tracked);
  bool on_control();
  std::uint32_t control(std::uint32_t code, const std::vector<std::uint8_t>& input,
                        std::vector<std::uint8_t>& reply);
  // `tracked`: the call id of a request handed to the server whose answer comes back as one
  // frame (no files), else 0.
  std::uint32_t forward(std::uint8_t* message, std::size_t length, std::uint32_t& tracked);
  // Answers a send. The answer to a tracked call travels in front of the call's answer (one
  // write and one wake-up of the client for both): when the call's answer comes while the send
  // is under way, and else by a hold, as long as this applet's answers come quickly; the hold
  // ends after the hold time or when the client writes again.
  bool answer_send(std::uint32_t error, std::uint32_t tracked);
  // The two halves of answer_send around its hold. begin: true when the answer is settled without
  // a write from here (`written` tells whether it went out well); else `mine` and `hold` (with
  // `hold_time`) are for end_send_answer, which writes the answer unless the call's answer has
  // carried it.
  bool begin_send_answer(std::uint32_t error, std::uint32_t tracked, bool& written, bool& mine, bool& hold,
                         std::chrono::milliseconds& hold_time);
  bool end_send_answer(std::uint32_t error, bool mine, bool hold);
  // Under the write lock: writes the frame, ahead of it the send answer (0: an answer shows that
  // the server has the request) when `call_id` answers the tracked call whose send answer is
  // not written yet. The tracked call's state is settled under the track lock before the write,
  // so that the applet's own thread never waits for this write to learn it.
  // The kFrameHeaderSize bytes in front of `frame` are the caller's room for the send answer.
  bool write_locked(std::uint8_t* frame, std::size_t length, std::uint32_t call_id = 0);
  bool write_bytes_locked(const void* bytes, std::size_t length);
  void watch_login_request(std::uint8_t* flat, std::size_t length);
  void watch_login_answer(std::uint8_t* flat, std::size_t length);
  // `owns_files`: the message is this applet's alone, so its files go when it cannot be passed on.
  bool write_message(const CSmiHdr& message, bool watch_login, bool owns_files, const char* failure_text);
  // The frame of a message of `size` bytes whose flat form `fill` writes (it may raise
  // smi_exception); `drop_files` removes the message's files when it is not passed on.
  template <class Fill, class DropFiles>
  bool write_frame(std::size_t size, const SmiHeader& header, Fill&& fill, DropFiles&& drop_files, bool watch_login,
                   const char* failure_text);
  void set_server(ServerConnection* server);

  // The last tracked call (under the track lock): when it was handed on, whether its answer
  // was written, and where the answer to its send is: not yet given (the send is still under
  // way), held for the call's answer, or written (alone or in front of the call's answer).
  enum class SendAnswer { kPending, kHeld, kWritten };
  struct TrackedCall {
    std::uint32_t call_id = 0;
    std::chrono::steady_clock::time_point handed;
    bool answered = false;
    SendAnswer send_answer = SendAnswer::kPending;
    bool carried_failed = false;  // the write that carried the send answer failed
  };
  static std::atomic<std::uint32_t> hold_ms_;

  struct Login {
    bool pending = false;
    std::string requested_user;
    std::string confirmed_user;
    std::uint32_t key = 0;
    std::string requested_profile;
    std::string confirmed_text;
    std::uint32_t call_id = 0;
  };

  // INVALID_HANDLE_VALUE once closed. Handle values are not reused soon, so a thread that read
  // one just before it was closed fails its call instead of reaching another object.
  std::atomic<HANDLE> read_handle_;
  std::atomic<HANDLE> write_handle_;
  const int version_;
  std::mutex write_lock_;  // one frame at a time into the pipe; held across the write
  // Guards the tracked call; never held across a write, taken after the write lock when both
  // are held. The thread that writes the call's answer thus never holds up the applet's thread,
  // which looks at the call once the client asks again.
  std::mutex track_lock_;
  TrackedCall tracked_;        // under track_lock_
  bool answers_quick_ = true;  // under track_lock_: the last tracked answer came within the longest hold
  // Under track_lock_: the recent time from handing a tracked call on to its answer (smoothed).
  std::chrono::microseconds answer_time_{0};
  // Under track_lock_: how long a send answer waits for the call's answer now.
  std::chrono::microseconds hold_time_locked() const;
  win32::ScopedHandle thread_;
  std::atomic<std::uint32_t> id_{0};
  std::optional<win32::PeerIdentity> peer_;
  mutable std::mutex state_lock_;  // guards the strings, the login record and the server
  std::string name_;
  std::string version_text_;
  std::string session_text_;
  Login login_;
  std::string attach_context_;
  // Set and taken under state_lock_; read without it on the call path.
  std::atomic<ServerConnection*> server_{nullptr};
  // login_.pending as the write of a received message sees it without the lock: only while a
  // login is pending is each answer looked at.
  std::atomic<bool> login_pending_{false};
  // Under state_lock_: login_.pending and its mirror change together.
  void set_login_pending_locked(bool pending) {
    login_.pending = pending;
    login_pending_.store(pending);
  }
  std::atomic<std::uint64_t> startup_began_{0};  // 0 once the start-up exchange is over
  // Whoever serves the pipe (the applet's thread, or the loop while it has the applet): a send
  // answer held for the call's answer until `hold_until_`, and whether a write to the client
  // failed in the loop (the connection then ends as on its thread).
  bool send_answer_held_ = false;
  bool loop_failed_ = false;
  // A send answer the loop could not write without waiting (another writer in the pipe, or the
  // rest of an earlier frame still to go): the applet's thread, given the pipe back, writes it
  // before it reads on.
  struct DueAnswer {
    bool due = false;
    std::uint32_t error = 0;
    bool mine = false;
    bool hold = false;
  };
  DueAnswer due_answer_;
  // On the loop thread: end_send_answer without waiting for the write lock or for the client
  // (what a full pipe does not take is left over, as for any frame the loop writes); kLater
  // when it would have to wait (nothing is then changed).
  enum class LoopWrite { kWritten, kFailed, kLater };
  LoopWrite end_send_answer_now(std::uint32_t error, bool mine, bool hold);
  // Under the write lock, on the loop thread before it writes `length` bytes: whether they can be
  // written without waiting (the loop thread must never wait for one client). Nothing may be
  // left over from an earlier frame, and the pipe must take them at once, or at least in part
  // without waiting (the rest is then left over).
  bool pipe_takes_locked(std::size_t length);
  // What the loop thread wrote of a frame in part: the rest goes before anything else, written
  // by the next writer that may wait or else by the flusher thread. Under the write lock.
  enum class Leftover { kNone, kLeft, kFailed };
  // Writes the rest (waiting for room with `wait`); kLeft: some is still left.
  Leftover write_leftover_locked(bool wait);
  void keep_leftover_locked(const std::uint8_t* bytes, std::size_t length);
  void flusher_thread();
  win32::PipeWriter writer_;  // under the write lock: the pipe to the client, once written to
  std::vector<std::uint8_t> leftover_;  // under the write lock
  std::size_t leftover_pos_ = 0;
  std::condition_variable leftover_cv_;  // with the write lock: something is left, or the end
  bool flusher_stop_ = false;            // under the write lock
  std::thread flusher_;                  // started at the first frame left in part
  // Large enough for any request the client library writes in one piece.
  static constexpr std::size_t kReadAheadSize = 16384;
  // Bytes read from the pipe ahead of the request being parsed: [read_ahead_pos_, read_ahead_end_).
  std::vector<std::uint8_t> read_ahead_;
  std::size_t read_ahead_pos_ = 0;
  std::size_t read_ahead_end_ = 0;
  // A send's message that arrived in pieces, gathered (kept between sends).
  std::vector<std::uint8_t> send_message_;
  // The header of the send being handed on, kept to be read anew for the next one (whoever
  // serves the pipe).
  std::unique_ptr<CSmiHdr> request_;
  CZyqClient log_;
};

}  // namespace sp
