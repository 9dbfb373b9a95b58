// The handlers of the client's requests on its pipe: clean-up, server enumeration, attach,
// detach, log write, send and controls. Each reads the request's body, answers it and returns
// false when the connection must end.
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "applet_servers.h"
#include "serviceprovider/accept.h"
#include "serviceprovider/applet_connection.h"
#include "serviceprovider/smi_object.h"
#include "tpxclient/smi.h"
#include "tpxclient/sp_records.h"
#include "tpxclient/wire.h"
#include "win32/errors.h"
#include "win32/pipe.h"

namespace sp {

namespace {

using tpx::wire::GetFieldText;
using tpx::wire::GetU16;
using tpx::wire::GetU32;

namespace rec = tpx::sp;

constexpr std::uint32_t kErrorNotAttached = 67;   // no server attached or none of that name
constexpr std::uint32_t kErrorNoData = 87;
constexpr std::uint32_t kErrorControlNotAttached = 20001;
constexpr std::uint32_t kErrorNotSmi = 20002;
constexpr std::uint32_t kErrorAlreadyAttached = 20005;
constexpr std::uint32_t kErrorUnknownControl = 20010;
constexpr std::uint32_t kRequestTransaction = 52;
constexpr std::size_t kLogWriteSize = 260;
constexpr std::size_t kControlReplyMaximum = 4080;
// Longest control input taken: what the client library sends at most.
constexpr std::size_t kControlInputMaximum = 16384;
constexpr char kTransportList[] = "ZVK:TCPIP,TCP/IP Protocol\n";

// Control answers that are texts carry their terminating zero.
std::vector<std::uint8_t> TextReply(const std::string& text) {
  std::vector<std::uint8_t> out(text.begin(), text.end());
  out.push_back(0);
  return out;
}

}  // namespace

bool AppletConnection::on_cleanup() {
  if (!_write(rec::AnswerFrame(rec::kCleanup, 0))) {
    log_.error("IPC (write) failed on cleanup");
    return false;
  }
  log_.debug("cleaned up");
  return false;  // the connection ends after a clean-up
}

bool AppletConnection::on_server_enum() {
  std::uint8_t body[4];
  if (!_read(body, sizeof body)) {
    log_.error("IPC (read) failed on server enumeration");
    return false;
  }
  const std::uint32_t index = GetU32(body);
  if (index == 0) log_.debug("enumerate server [first]");
  std::string server;
  const std::uint32_t result = servers::Enumerate(index, server);
  if (result == ERROR_NO_MORE_ITEMS) log_.debug("enumerate server [last]");
  if (!_write(rec::ServerEnumAnswer(result, server, result == 0))) {
    log_.error("IPC (write) failed on server enumeration");
    return false;
  }
  return true;
}

bool AppletConnection::on_attach() {
  log_.debug("attaching to server...");
  std::uint8_t body[rec::kServerNameSize + rec::kWindowsUserSize];
  if (!_read(body, sizeof body)) {
    log_.error("IPC (read) failed on attach");
    return false;
  }
  const std::string wanted = GetFieldText(body, rec::kServerNameSize);
  const std::string context = GetFieldText(body + rec::kServerNameSize, rec::kWindowsUserSize);
  std::uint32_t error = 0;
  if (server()) {
    // One server per connection: a second attach is refused.
    log_.debug("could not attach: already attached to a server");
    error = kErrorAlreadyAttached;
  } else if (ServerConnection* found = servers::Find(wanted)) {
    error = servers::Attach(*found, *this);
    if (error == 0) {
      {
        std::lock_guard lock(state_lock_);
        server_ = found;
        attach_context_ = context;
      }
      log_.debug("attached to server <%s> (user context: %s)", wanted.c_str(), context.c_str());
    } else {
      log_.debug("could not attach: server <%s> reported error", wanted.c_str());
    }
  } else {
    log_.warning("could not attach: server <%s> not found", wanted.c_str());
    error = kErrorNotAttached;
  }
  if (!_write(rec::AnswerFrame(rec::kAttach, error))) {
    log_.error("IPC (write) failed on attach");
    return false;
  }
  return true;
}

bool AppletConnection::on_detach() {
  ServerConnection* attached = nullptr;
  {
    std::lock_guard lock(state_lock_);
    attached = server_.exchange(nullptr);
  }
  // The applet leaves the server before the answer; the server's session, when no applet is
  // left, ends on a thread of its own, so that the answer does not wait for the connection and
  // its threads to end (which takes a while on a loaded machine).
  if (attached) {
    if (servers::Release(*attached, *this)) servers::EndUnusedSessionLater(*attached);
  } else {
    log_.debug("no server to detach from");
  }
  if (!_write(rec::AnswerFrame(rec::kDetach, 0))) {
    log_.error("IPC (write) failed on detach");
    return false;
  }
  log_.debug("detached");
  return true;
}

bool AppletConnection::on_log_write() {
  std::uint8_t body[kLogWriteSize];
  if (!_read(body, sizeof body)) {
    log_.error("IPC (read) failed on log write");
    return false;
  }
  if (!_write(rec::AnswerFrame(rec::kLogWrite, 0))) {
    log_.error("IPC (write) failed on log write");
    return false;
  }
  return true;
}

bool AppletConnection::on_send() {
  std::uint32_t error = 0, tracked = 0;
  if (!take_send(error, tracked)) return false;
  if (!answer_send(error, tracked)) {
    log_.error("IPC (write) failed on send");
    return false;
  }
  return true;
}

bool AppletConnection::take_send(std::uint32_t& error, std::uint32_t& tracked) {
  std::uint8_t length_field[4];
  if (!_read(length_field, sizeof length_field)) {
    log_.error("IPC (read) failed on send");
    return false;
  }
  const std::uint32_t length = GetU32(length_field);
  if (length > SMI_MAX_SIZE) {
    log_.error("invalid (not enough (%u/%u)) data to send - terminating applet",
               static_cast<unsigned>(SMI_MAX_SIZE + 4), length + 4);
    return false;
  }
  // A message that has fully arrived is forwarded where it lies in the read-ahead; only one
  // that comes in pieces is gathered first.
  std::uint8_t* message;
  if (read_ahead_end_ - read_ahead_pos_ >= length) {
    message = read_ahead_.data() + read_ahead_pos_;
    read_ahead_pos_ += length;
  } else {
    send_message_.resize(length);
    if (!_read(send_message_.data(), length)) {
      log_.error("IPC (read) failed on send");
      return false;
    }
    message = send_message_.data();
  }
  tracked = 0;
  error = forward(message, length, tracked);
  if (error) log_.debug("error while sending");
  return true;
}

bool AppletConnection::answer_send(std::uint32_t error, std::uint32_t tracked) {
  bool written, mine, hold;
  std::chrono::milliseconds hold_time{0};
  if (begin_send_answer(error, tracked, written, mine, hold, hold_time)) return written;
  if (hold) {
    // The client waits for this answer and writes nothing meanwhile, unless another of its
    // threads asks something: then the hold ends at once.
    if (read_ahead_pos_ >= read_ahead_end_)
      win32::WaitForPipeData(read_handle_.load(), static_cast<DWORD>(hold_time.count()));
  }
  return end_send_answer(error, mine, hold);
}

bool AppletConnection::begin_send_answer(std::uint32_t error, std::uint32_t tracked, bool& written, bool& mine,
                                         bool& hold, std::chrono::milliseconds& hold_time) {
  // Only what serves the applet's pipe (its thread or the loop) changes which call is tracked, so
  // `mine` stays true while the answer is under way.
  std::lock_guard track(track_lock_);
  mine = tracked != 0 && tracked_.call_id == tracked;
  if (mine && tracked_.send_answer == SendAnswer::kWritten) {
    written = !tracked_.carried_failed;
    return true;
  }
  hold_time = std::chrono::ceil<std::chrono::milliseconds>(hold_time_locked());
  hold = mine && error == 0 && answers_quick_ && hold_time.count() != 0;
  if (hold) tracked_.send_answer = SendAnswer::kHeld;
  return false;
}

bool AppletConnection::end_send_answer(std::uint32_t error, bool mine, bool hold) {
  if (hold) {
    // Carried by the call's answer: done, without waiting for that write to end (a failed one
    // shows in the pipe's next read or write).
    std::lock_guard track(track_lock_);
    if (tracked_.send_answer == SendAnswer::kWritten) return !tracked_.carried_failed;
  }
  const auto answer = rec::AnswerHead(rec::kSend, error);
  std::lock_guard lock(write_lock_);
  if (mine) {
    std::lock_guard track(track_lock_);
    if (tracked_.send_answer == SendAnswer::kWritten) return !tracked_.carried_failed;
    tracked_.send_answer = SendAnswer::kWritten;
    // Held in vain: the next calls answer at once until one is quick again.
    if (hold) answers_quick_ = false;
  }
  return write_bytes_locked(answer.data(), answer.size());
}

AppletConnection::LoopWrite AppletConnection::end_send_answer_now(std::uint32_t error, bool mine, bool hold) {
  const auto settled = [this] { return tracked_.carried_failed ? LoopWrite::kFailed : LoopWrite::kWritten; };
  if (hold) {
    std::lock_guard track(track_lock_);
    if (tracked_.send_answer == SendAnswer::kWritten) return settled();
  }
  std::unique_lock lock(write_lock_, std::try_to_lock);
  if (!lock.owns_lock()) return LoopWrite::kLater;
  if (mine) {
    std::lock_guard track(track_lock_);
    if (tracked_.send_answer == SendAnswer::kWritten) return settled();
  }
  const auto answer = rec::AnswerHead(rec::kSend, error);
  if (!pipe_takes_locked(answer.size())) return LoopWrite::kLater;
  if (mine) {
    std::lock_guard track(track_lock_);
    tracked_.send_answer = SendAnswer::kWritten;
    if (hold) answers_quick_ = false;  // held in vain, as in end_send_answer
  }
  return write_bytes_locked(answer.data(), answer.size()) ? LoopWrite::kWritten : LoopWrite::kFailed;
}

std::uint32_t AppletConnection::forward(std::uint8_t* message, std::size_t length, std::uint32_t& tracked) {
  ServerConnection* attached = server();
  if (!attached) {
    log_.debug("can't send: not attached");
    return kErrorNotAttached;
  }
  if (length < 4 || GetU16(message) != EVENT_SMI) {
    log_.error("can't send: no EVENT_SMI");
    return kErrorNotSmi;
  }
  if (GetU16(message + 2) != EVENT_CLASS_SF) {
    log_.error("can't send: unsupported EVENT_CLASS");
    return kErrorNotSmi;
  }
  // The header of the last send is read anew (no allocation per send).
  try {
    CSmiHdr::FromAppletFlat(message, length, request_);
  } catch (const smi_exception& e) {
    log_.error("can't send: malformed message (%s)", e.what());
    return kErrorNotSmi;
  }
  CSmiHdr* const header = request_.get();
  const SmiHeader& fields = header->fields();
  if (fields.request_type == kRequestTransaction && std::memcmp(fields.recipient.data(), "TPX:", 4) == 0) {
    log_.debug("_route_transaction");
    return 0;
  }
  // Only a login or a session start is watched (and may be filled in, then read anew).
  bool now_pending = false;
  if (header->FindObject(SMI_OBJTAG_LOGIN) || header->FindObject(SMI_OBJTAG_SESSION_START)) {
    const bool was_pending = login_pending();
    watch_login_request(message, length);
    now_pending = !was_pending && login_pending();
    if (now_pending) CSmiHdr::FromAppletFlat(message, length, request_);
  }
  // Files named by the client are opened, streamed and maybe deleted by this process: only
  // when the client's own account may read (and delete) them. They are opened here, once, on
  // the header that goes out.
  bool names_files = false;
  for (std::size_t i = 0; i < header->object_count(); ++i)
    names_files = names_files || header->Object(i)->is_file();
  std::uint32_t error = 0;
  if (names_files) {
    if (!peer_) {
      log_.warning("can't send: the account of the applet is not known");
      error = ERROR_ACCESS_DENIED;
    } else {
      try {
        header->CheckFileAccess(peer_->uid);
      } catch (const smi_exception& e) {
        log_.warning("can't send: %s", e.what());
        error = ERROR_ACCESS_DENIED;
      }
    }
  }
  if (!error && !names_files && header->fields().mode == SMI_REQUEST && header->fields().call_id != 0) {
    // Noted before the server has it: its answer may come before the send returns.
    std::lock_guard track(track_lock_);
    tracked_ = TrackedCall{header->fields().call_id, AppletLoop::Now()};
    tracked = tracked_.call_id;
  }
  if (!error) error = servers::Send(*attached, *this, *header);
  // Opened files are not kept open here until the next send.
  if (names_files) request_.reset();
  if (error && now_pending) {
    // The login never reached the server: no answer will settle it.
    std::lock_guard lock(state_lock_);
    set_login_pending_locked(false);
  }
  return error;
}

bool AppletConnection::on_control() {
  std::uint8_t head[8];
  if (!_read(head, sizeof head)) {
    log_.error("IPC (read) failed on ioctl header");
    return false;
  }
  const std::uint32_t code = GetU32(head);
  const std::uint32_t length = GetU32(head + 4);
  if (length > kControlInputMaximum) {
    log_.error("IPC (read) failed on ioctl data (%u bytes announced)", length);
    return false;
  }
  std::vector<std::uint8_t> input(length);
  if (length && !_read(input.data(), length)) {
    log_.error("IPC (read) failed on ioctl data");
    return false;
  }
  std::vector<std::uint8_t> reply;
  const std::uint32_t error = control(code, input, reply);
  if (reply.size() > kControlReplyMaximum) reply.resize(kControlReplyMaximum);
  if (!_write(rec::ControlAnswer(error, code, reply.data(), reply.size()))) {
    log_.error("IPC (write) failed on ioctl");
    return false;
  }
  if (code == rec::kControlDeleteDatabases && error == 0) {
    const auto& erase = GetAppletServices().request_erase;
    if (erase) erase();
  }
  return true;
}

std::uint32_t AppletConnection::control(std::uint32_t code, const std::vector<std::uint8_t>& input,
                                        std::vector<std::uint8_t>& reply) {
  ServerConnection* attached = server();
  switch (code) {
    case rec::kControlOwnAddress:
      if (!attached) return kErrorControlNotAttached;
      reply = TextReply(servers::OwnAddress(*attached, *this));
      return 0;
    case rec::kControlServerAddress:
      if (!attached) return kErrorControlNotAttached;
      reply = TextReply(servers::AddressText(*attached));
      return 0;
    case rec::kControlAppletName:
      reply = TextReply(name());
      return 0;
    case rec::kControlResolveServer:
    case rec::kControlServerAddresses:
    case rec::kControlStoreServer:
    case rec::kControlCloseServer:
      if (input.empty()) return kErrorNoData;
      return servers::ListControl(code, input, reply);
    case rec::kControlProtocols:
      reply = TextReply(kTransportList);
      return 0;
    case rec::kControlLoginKey: {
      rec::LoginKeyQuery query;
      if (!rec::LoginKeyQuery::Read(input.data(), input.size(), query)) return kErrorNoData;
      // The key is handed only to a process of the account the query names.
      if (peer_ && peer_->userName == query.windows_user) {
        query.key = servers::FindLoginKey(query.windows_user, query.server, query.user);
      } else {
        log_.warning("login key refused: process of account <%s> asked for account <%s>",
                     peer_ ? peer_->userName.c_str() : "?", query.windows_user.c_str());
        query.key = 0;
      }
      reply = query.Write();
      return 0;
    }
    case rec::kControlDeleteDatabases:
      // Erasing the local database logs every client off: only the provider's own account or
      // the administrator may ask for it.
      if (!peer_ || (peer_->uid != ::geteuid() && peer_->uid != 0)) {
        log_.warning("database erase refused for account <%s>",
                     peer_ ? peer_->userName.c_str() : "?");
        return ERROR_ACCESS_DENIED;
      }
      log_.info("database erase requested by account <%s>", peer_->userName.c_str());
      return 0;
    default:
      log_.warning("Invalid ioctl code %u", code);
      return kErrorUnknownControl;
  }
}

}  // namespace sp
