/*
 * Runs a TCP server that takes messages from peers, records them, hands requests to registered
 * handlers and sends answers and requests back. The accept thread and ConnectBack both pass a
 * connected socket to AddSession, which starts one reader thread per session; ReadLoop records
 * each message, wakes the waiting functions and calls the handler, whose answer returns through
 * SendMessage. Impl::lock guards the session map, handlers, users, jobs and records, and waiters
 * re-check them whenever changed is notified. A session's write_lock guards its descriptor,
 * pending bytes and output stream. SendMessage takes Impl::lock while holding write_lock, so the
 * opposite nesting would risk a deadlock.
 */
#include "testing_server/messaging_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <string_view>
#include <system_error>

#include "testing_server/smi_stream.h"
#include "serviceprovider/smi_object.h"
#include "server_impl.h"
#include "tpxclient/smi_keys.h"

namespace testing_server {
namespace {

std::string FormatEndpoint(const sockaddr_in& a) {
  char host[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a.sin_addr, host, sizeof host);
  return std::string(host) + ":" + std::to_string(ntohs(a.sin_port));
}

// "ZVK:TCPIP/a.b.c.d:port;id" -> "a.b.c.d:port"; empty for any other form (the placeholder of
// a provider behind address translation included).
std::string_view ListenerOf(std::string_view sender) {
  constexpr std::string_view kPrefix = "ZVK:TCPIP/";
  if (sender.substr(0, kPrefix.size()) != kPrefix) return {};
  std::string_view rest = sender.substr(kPrefix.size());
  // Without a semicolon find gives npos and substr keeps the whole rest. The result is a view into
  // the caller's text, so it has to be copied before that text changes.
  rest = rest.substr(0, rest.find(';'));
  if (rest.empty() || rest.find('#') != std::string_view::npos || rest.find(':') == std::string_view::npos) return {};
  return rest;
}

std::string ModeName(std::uint16_t mode) {
  switch (mode) {
    case SMI_REQUEST:
      return "request";
    case SMI_ANSWER:
      return "answer";
    default:
      return "mode " + std::to_string(mode);
  }
}

}  // namespace

// Changes only the letters a to z and leaves other bytes alone, whatever the locale. User names,
// transaction verbs and passwords all go through this folding, so that they compare without regard
// to ASCII case.
void UpperInPlace(std::string& text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

std::string Upper(std::string text) {
  UpperInPlace(text);
  return text;
}

// Builds one log line, leaving out a zero status and zero flags. Flags of 257 appear as "flags
// 0x0101", and each object adds its tag name and size in brackets, with "file" before the size of
// a file object.
std::string Describe(const Message& m) {
  std::ostringstream s;
  s << sp::SmiRequestTypeName(m.header.request_type) << " " << ModeName(m.header.mode);
  if (m.header.status != 0) s << " status " << m.header.status;
  s << " call " << m.header.call_id << " <" << m.sender() << "> -> <" << m.recipient() << ">";
  if (m.header.flags != 0) {
    char flags[16];
    std::snprintf(flags, sizeof flags, "0x%04X", m.header.flags);
    s << " flags " << flags;
  }
  for (const Object& o : m.objects)
    s << " [" << sp::SmiObjectTagName(o.tag) << (o.is_file() ? " file " : " ") << o.size() << "]";
  return s.str();
}

// The password is folded to upper case before hashing, so "Secret" and "SECRET" give the same key.
std::uint32_t PasswordKey(const std::string& password) { return SMI_NameHashOem(Upper(password).c_str()); }

// ---- Object and Message

Object Object::Data(std::uint32_t tag, std::string bytes) {
  Object o;
  o.tag = tag;
  o.type = SMI_OBJTYPE_DATA;
  o.data = std::move(bytes);
  return o;
}

Object Object::File(std::uint32_t tag, std::string content) {
  Object o;
  o.tag = tag;
  o.type = SMI_OBJTYPE_FILE;
  o.data = std::move(content);
  return o;
}

// Returns the first object with the tag; later duplicates can be reached only by walking objects.
// The pointer refers into objects, so it must not be used after that element is gone.
const Object* Message::Find(std::uint32_t tag) const {
  for (const Object& o : objects)
    if (o.tag == tag) return &o;
  return nullptr;
}

Object* Message::Find(std::uint32_t tag) {
  for (Object& o : objects)
    if (o.tag == tag) return &o;
  return nullptr;
}

// Flags and object count are not set here, because SendMessage writes both just before the message
// goes out.
Message Message::Request(std::uint32_t request_type, const std::string& sender, const std::string& recipient,
                         std::uint32_t call_id) {
  Message m;
  SmiHeader::SetText(m.header.sender, sender.c_str());
  SmiHeader::SetText(m.header.recipient, recipient.c_str());
  m.header.request_type = request_type;
  m.header.mode = SMI_REQUEST;
  m.header.call_id = call_id;
  return m;
}

void SetAnswerHeader(const Message& request, SmiHeader& header, std::uint16_t status) {
  // The header is cleared before the request is read, so it must not be the request's own header:
  // sender, recipient and call id would be lost. Sender and recipient then change places, and the
  // call id is kept so that the caller can match the answer to its request.
  header = SmiHeader{};
  header.recipient = request.header.sender;
  header.sender = request.header.recipient;
  header.third_address = request.header.third_address;
  header.value = request.header.value;
  header.request_type = request.header.request_type;
  header.mode = SMI_ANSWER;
  header.status = status;
  header.call_id = request.header.call_id;
}

Message Message::AnswerTo(const Message& request, std::uint16_t status) {
  Message m;
  SetAnswerHeader(request, m.header, status);
  return m;
}

// Uses the session the request arrived on, since ReadLoop builds the Exchange with that id.
bool Exchange::Send(Message message) const { return server.Send(session, std::move(message)); }

// The type is captured by value, so the predicate can outlive this call and be handed to WaitFor.
std::function<bool(const Received&)> IsRequest(std::uint32_t request_type) {
  return [request_type](const Received& r) {
    return r.message.header.request_type == request_type && r.message.header.mode == SMI_REQUEST;
  };
}

std::function<bool(const Received&)> IsAnswer(std::uint32_t request_type) {
  return [request_type](const Received& r) {
    return r.message.header.request_type == request_type && r.message.header.mode == SMI_ANSWER;
  };
}

std::function<bool(const Received&)> IsReportFor(std::uint32_t mid) {
  return [mid](const Received& r) {
    if (r.message.header.request_type != SMI_SEND) return false;
    const Object* o = r.message.Find(SMI_OBJTAG_SEND);
    // Checked before the copy below, because memcpy would read past the end of a shorter object. A
    // longer object passes and the bytes after t_send::kSize are ignored.
    if (o == nullptr || o->is_file() || o->data.size() < t_send::kSize) return false;
    t_send record;
    std::memcpy(record.bytes.data(), o->data.data(), t_send::kSize);
    return record.doc_type() == TS_DOCTYPE_REPORT && record.mid() == mid;
  };
}

// The callback runs with log_lock held, and for the line written in AddSession with Impl::lock
// held as well. A callback must therefore not log through the server or call its methods, or it
// would block on its own thread.
void MessagingServer::Impl::Log(const std::string& line) {
  std::lock_guard<std::mutex> g(log_lock);
  if (log) log(line);
}

// Lets senders and readers skip building a description when no callback is set, without taking a
// lock. A slightly stale value does no harm, because Log tests the callback again under log_lock.
bool MessagingServer::Impl::Logging() { return logging.load(std::memory_order_relaxed); }

// ---- MessagingServer

MessagingServer::MessagingServer(Options options) : options_(std::move(options)), impl_(std::make_unique<Impl>()) {
  // These run before Start can accept a connection, so whatever they register is in place for the
  // first message.
  InstallBuiltinHandlers(*this);
  InstallDatabaseService(*this);
  InstallCorrelationService(*this);
}

// The accept and reader threads use this object, so they have to be joined before its members are
// destroyed.
MessagingServer::~MessagingServer() { Stop(); }

// With the system name SYS, the user ANN becomes "ZVK:SYS/ANN".
std::string MessagingServer::UserAddress(const std::string& user) const {
  return "ZVK:" + options_.system_name + "/" + user;
}

std::uint16_t MessagingServer::Start() {
  Impl& im = *impl_;
  // A second Start while running changes nothing and returns the port already in use.
  if (im.running) return port_;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
  const int on = 1;
  // Lets a restarted server bind its port again while connections of the previous run are still in
  // TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (options_.receive_buffer > 0)  // accepted sessions inherit it
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &options_.receive_buffer, sizeof options_.receive_buffer);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(options_.port);
  // inet_pton takes only a numeric IPv4 address, so a host name ends here with EINVAL.
  if (inet_pton(AF_INET, options_.bind_address.c_str(), &a.sin_addr) != 1) {
    close(fd);
    throw std::system_error(EINVAL, std::generic_category(), "bind address " + options_.bind_address);
  }
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 16) != 0) {
    // Saved first because close may overwrite errno before the exception is built.
    const int error = errno;
    close(fd);
    throw std::system_error(error, std::generic_category(),
                            "listen on " + options_.bind_address + ":" + std::to_string(options_.port));
  }
  socklen_t len = sizeof a;
  // With a configured port of 0 the system picks a free one; asking the socket gives the real
  // number, which is what Start returns.
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  // Stop writes to this pipe to end a poll that otherwise waits without a time limit.
  if (pipe2(im.wake_pipe, O_CLOEXEC) != 0) {
    const int error = errno;
    close(fd);
    throw std::system_error(error, std::generic_category(), "pipe");
  }
  im.listen_fd = fd;
  im.running = true;
  {
    std::lock_guard<std::mutex> g(im.lock);
    // Cleared before the accept thread starts; after an earlier Stop, AddSession would otherwise
    // refuse every connection.
    im.stopping = false;
  }
  im.acceptor = std::thread([this] { AcceptLoop(); });
  im.Log("listening on " + options_.bind_address + ":" + std::to_string(port_) + " as " + options_.system_name);
  return port_;
}

// Ends in a fixed order: refuse new sessions, end the accept thread, shut the sockets down, then
// join the readers. It must not be called from a handler, which runs on one of the reader threads
// joined here.
void MessagingServer::Stop() {
  Impl& im = *impl_;
  {
    std::lock_guard<std::mutex> g(im.lock);
    // Set before anything else, so that a ConnectBack on another thread can no longer add a
    // session and the list collected below is complete.
    im.stopping = true;
  }
  // Wakes a ConnectBack that is pausing between attempts, so that it gives up at once.
  im.changed.notify_all();
  if (im.running) {
    const char wake = 1;
    while (write(im.wake_pipe[1], &wake, 1) < 0 && errno == EINTR) {
    }
    // The descriptors are closed only after the join, because the accept loop still polls them and
    // a closed number could be given to another file.
    im.acceptor.join();
    close(im.listen_fd);
    close(im.wake_pipe[0]);
    close(im.wake_pipe[1]);
    im.listen_fd = im.wake_pipe[0] = im.wake_pipe[1] = -1;
    im.running = false;
  }
  std::vector<std::shared_ptr<SessionState>> all;
  {
    std::lock_guard<std::mutex> g(im.lock);
    // Copied so that Impl::lock is free during the joins: a reader takes that lock to mark itself
    // finished, and holding it here would deadlock.
    for (auto& [id, s] : im.sessions) all.push_back(s);
  }
  for (auto& s : all) {
    std::lock_guard<std::mutex> w(s->write_lock);
    // Shutdown wakes a reader blocked on the socket but keeps the descriptor number reserved.
    // Closing waits for Retire, when no reader uses it.
    if (s->fd >= 0) shutdown(s->fd, SHUT_RDWR);
  }
  for (auto& s : all) Retire(s);
}

// Gives back a session's thread and descriptor, and may be called again for the same session
// without effect. The entry stays in im.sessions, so Session and WaitForSessionClosed still find
// it.
void MessagingServer::Retire(const std::shared_ptr<SessionState>& s) {
  {
    std::lock_guard<std::mutex> r(s->retire_lock);  // Stop and a new session may retire at once
    // Joined before write_lock is taken, because the reader needs that lock for its last flush and
    // shutdown.
    if (s->reader.joinable()) s->reader.join();
  }
  std::lock_guard<std::mutex> w(s->write_lock);
  // The stream writes to the descriptor, so it goes first, while the descriptor is still open.
  s->out.reset();
  if (s->fd >= 0) {
    close(s->fd);
    // Senders test for a negative descriptor under write_lock, so none of them writes to a number
    // the system has since given to another connection.
    s->fd = -1;
  }
}

void MessagingServer::AcceptLoop() {
  Impl& im = *impl_;
  for (;;) {
    pollfd fds[2] = {{im.listen_fd, POLLIN, 0}, {im.wake_pipe[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      im.Log(std::string("accept loop ends: ") + std::strerror(errno));
      return;
    }
    // Any event on the pipe means Stop. The byte is not read, since Stop closes the pipe after the
    // join.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    const int fd = accept4(im.listen_fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (fd < 0) {
      // An interrupted call, or a peer that gave up before it was accepted, is ordinary and goes
      // unlogged. Other failures are logged and the loop carries on.
      if (errno != EINTR && errno != ECONNABORTED) im.Log(std::string("accept failed: ") + std::strerror(errno));
      continue;
    }
    AddSession(fd, FormatEndpoint(peer), false);
  }
}

// Takes over the descriptor, closing it itself when the server is stopping. Returns the new
// session id, or 0 when refused.
std::uint32_t MessagingServer::AddSession(int fd, const std::string& peer, bool outgoing) {
  Impl& im = *impl_;
  // Each message goes out in one write as soon as it is written: without this a second answer
  // would wait for the peer's acknowledgement of the first (Nagle), so that answers to two
  // callers of one session could not overlap.
  const int no_delay = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &no_delay, sizeof no_delay);
  auto s = std::make_shared<SessionState>();
  s->fd = fd;
  s->peer = peer;
  s->outgoing = outgoing;
  std::vector<std::shared_ptr<SessionState>> done;
  {
    // The reader starts under the lock, so that Stop either refuses the session or sees it with
    // its thread.
    std::lock_guard<std::mutex> g(im.lock);
    if (im.stopping) {
      close(fd);
      return 0;
    }
    s->id = im.next_session++;
    im.sessions[s->id] = s;
    // A reader sets finished as its last act under this lock, so joining these threads takes only
    // a moment, and a handler that calls ConnectBack does not join its own thread. Sessions
    // already retired turn up again, which Retire tolerates.
    for (auto& [id, other] : im.sessions)
      if (other->finished) done.push_back(other);
    im.Log("#" + std::to_string(s->id) + " session " + (outgoing ? "connected to " : "accepted from ") + peer);
    s->reader = std::thread([this, s] { ReadLoop(s); });
  }
  im.changed.notify_all();
  // Sessions whose reader has returned give their thread and descriptor back now.
  for (auto& d : done) Retire(d);
  return s->id;
}

namespace {
// The session whose reader thread this is (null on other threads): its own answers need no
// look-up and may be held (SessionState::hold_answers).
thread_local SessionState* t_reading = nullptr;
}  // namespace

// Runs on the session's own thread until the stream ends or cannot be read. The shared_ptr is held
// by value, so the session outlives the loop and the raw pointer in t_reading stays valid for its
// duration.
void MessagingServer::ReadLoop(std::shared_ptr<SessionState> s) {
  Impl& im = *impl_;
  const std::string tag = "#" + std::to_string(s->id) + " ";
  MessageReader reader(s->fd);
  t_reading = s.get();
  Message message;  // each message read into the storage of the one before
  // Whether answers may be held: a message of this read was handled while a further one was
  // buffered. (Otherwise every answer went out at once.)
  bool held = false;
  std::string reason = "closed by peer";
  for (;;) {
    try {
      if (!reader.Next(message)) break;
    } catch (const std::exception& e) {
      reason = std::string("unreadable stream: ") + e.what();
      break;
    }
    // Answers wait while a further whole message is already buffered, so that they leave in one
    // write. If three requests arrive together, this is true, true, false: the first two answers
    // collect in pending, and the third sends all three.
    s->hold_answers = reader.HasWhole();
    held = held || s->hold_answers;
    if (im.Logging()) im.Log(tag + "recv " + Describe(message));
    RequestHandler handler;
    bool own = false;
    {
      std::lock_guard<std::mutex> g(im.lock);
      const auto& field = message.header.sender;
      // strnlen bounds the read by the field size, as a full field need not end in a zero byte.
      const std::string_view listener = ListenerOf(std::string_view(field.data(), strnlen(field.data(), field.size())));
      // A sender without a listener leaves the last known one in place; ConnectBack by session id
      // relies on it.
      if (!listener.empty() && s->listener != listener) s->listener = listener;
      // Recorded before the handler runs, so a test woken by WaitFor may see a request whose
      // answer has not been sent yet.
      im.received.Add(options_.record_limit, im.next_sequence++, s->id, message);
      if (message.header.mode == SMI_REQUEST) {
        auto it = im.handlers.find(message.header.request_type);
        if (it != im.handlers.end()) {
          // Copied so that the call below runs without Impl::lock: a handler can then use the
          // server's methods, and replacing it meanwhile does not destroy the function being run.
          handler = it->second.call;
          own = it->second.own;
        }
      }
    }
    im.changed.notify_all();
    if (!handler) {
      if (message.header.mode == SMI_REQUEST)
        im.Log(tag + "no handler for " + sp::SmiRequestTypeName(message.header.request_type) + ": recorded only");
    } else {
      // A handler set through SetRequestHandler has own false and may take any length of time.
      // Answers held so far go out first, so that the peer does not wait for them until it
      // returns.
      if (!own && held) Flush(*s);
      try {
        handler(Exchange{*this, s->id, message});
      } catch (const std::exception& e) {
        // A handler that throws costs only its own request; the session goes on with the next
        // message.
        im.Log(tag + "handler of " + sp::SmiRequestTypeName(message.header.request_type) + " failed: " + e.what());
      }
    }
    // A received file goes with its last record, not with this reused message.
    for (Object& o : message.objects) o.stored.reset();
    // Needed when the last message of a batch got no answer: nothing else would then push out the
    // answers held for the earlier ones.
    if (held && !s->hold_answers) {
      Flush(*s);
      held = false;
    }
  }
  // The loop can break off while answers are still held, so they are sent before the socket is
  // shut down.
  s->hold_answers = false;
  Flush(*s);
  t_reading = nullptr;
  {
    std::lock_guard<std::mutex> w(s->write_lock);
    // The peer must see the end also when only this side found the stream broken.
    if (s->fd >= 0) shutdown(s->fd, SHUT_RDWR);
  }
  s->open = false;
  im.Log(tag + "session ended: " + reason);
  {
    std::lock_guard<std::mutex> g(im.lock);
    // Set last and under the lock, so that a thread in WaitForSessionClosed cannot miss the
    // notification, and AddSession can join this thread without a long wait.
    s->finished = true;
  }
  im.changed.notify_all();
}

// Pending bytes are dropped even when sending fails, so they are not tried again. Nothing pending
// counts as success.
bool MessagingServer::Flush(SessionState& s) {
  std::lock_guard<std::mutex> w(s.write_lock);
  if (s.pending.empty()) return true;
  const bool sent = s.fd >= 0 && SendAll(s.fd, s.pending.data(), s.pending.size());
  s.pending.clear();
  if (!sent) impl_->Log("#" + std::to_string(s.id) + " send failed");
  return sent;
}

// SendMessage writes flags and object count into its argument, so this form works on its own copy.
bool MessagingServer::Send(std::uint32_t session, Message message) { return SendMessage(session, message); }

// Plain messages are appended to pending and sent from there; the others go through the session's
// output stream. True for a held answer means that it is queued, not that it has left.
bool MessagingServer::SendMessage(std::uint32_t session, Message& message) {
  Impl& im = *impl_;
  std::shared_ptr<SessionState> held;
  SessionState* s = t_reading;
  // A reader answering on its own session skips the lock and the look-up, as ReadLoop keeps that
  // session alive. Other callers keep it alive through the local held.
  if (s == nullptr || s->id != session) {
    std::lock_guard<std::mutex> g(im.lock);
    auto it = im.sessions.find(session);
    if (it != im.sessions.end()) held = it->second;
    s = held.get();
  }
  const auto tag = [session] { return "#" + std::to_string(session) + " "; };
  if (s == nullptr || !s->open) {
    im.Log(tag() + "cannot send " + Describe(message) + ": no open session");
    return false;
  }
  // Answers say whether they are coded; requests also ask the peer to code what it sends.
  const std::uint16_t coding = options_.packbits ? 1 : 0;
  // With packbits on, a request gets 0x0101 and an answer 0x0001; with it off both get 0.
  message.header.flags = message.header.mode == SMI_REQUEST && options_.packbits ? 0x0100 | coding : coding;
  message.header.object_count = static_cast<std::uint32_t>(message.objects.size());
  // Kept to the end of the function, so that messages from several threads do not mix on the wire.
  std::lock_guard<std::mutex> w(s->write_lock);
  // The open test above ran without this lock, so Retire may have closed the descriptor since.
  if (s->fd < 0) return false;
  bool sent = true;
  if (AppendPlainMessage(s->pending, message)) {
    // Recorded before its bytes go out: a peer that has the message finds it recorded, also when
    // it then calls on another session.
    const std::string described = im.Logging() ? Describe(message) : std::string();
    {
      std::lock_guard<std::mutex> g(im.lock);
      im.sent.Swap(options_.record_limit, im.next_sent++, session, message);
    }
    // Only the session's own reader holds answers back. Another thread sends at once and takes
    // along whatever is pending, which keeps the bytes in the order they were appended.
    if (t_reading != s || !s->hold_answers) {
      sent = SendAll(s->fd, s->pending.data(), s->pending.size());
      s->pending.clear();
    }
    if (!sent)
      im.Log(tag() + "send failed " + described);
    else if (!described.empty())
      im.Log(tag() + "sent " + described);
    return sent;
  }
  // Files and coded messages go through the stream form, after what is held.
  if (!s->pending.empty()) {
    sent = SendAll(s->fd, s->pending.data(), s->pending.size());
    s->pending.clear();
  }
  // Made on first need and kept for later messages of the session.
  if (!s->out) s->out = std::make_unique<SessionState::Output>(s->fd);
  std::ostream& out = s->out->stream;
  try {
    if (sent) WriteMessageLent(out, message);
  } catch (const std::exception& e) {
    s->out.reset();  // what it holds goes out now, as it did when each message had its own
    im.Log(tag() + "cannot send " + Describe(message) + ": " + e.what());
    return false;
  }
  if (!out.good()) {
    out.clear();  // the next message starts with a sound stream, as with a stream of its own
    sent = false;
  }
  if (!sent) {
    im.Log(tag() + "send failed " + Describe(message));
    return false;
  }
  if (im.Logging()) im.Log(tag() + "sent " + Describe(message));
  std::lock_guard<std::mutex> g(im.lock);
  im.sent.Swap(options_.record_limit, im.next_sent++, session, message);
  return true;
}

// ---- configuration

void MessagingServer::AddUser(User user) {
  std::lock_guard<std::mutex> g(impl_->lock);
  // The key is taken before user is moved from. Adding "ann" after "ANN" replaces the earlier
  // entry.
  const std::string key = Upper(user.name);
  impl_->users[key] = std::move(user);
}

std::optional<User> MessagingServer::FindUser(const std::string& name) const {
  std::lock_guard<std::mutex> g(impl_->lock);
  auto it = impl_->users.find(Upper(name));
  if (it == impl_->users.end()) return std::nullopt;
  return it->second;
}

void MessagingServer::SetTransactionHandler(const std::string& verb, TransactionHandler handler) {
  std::lock_guard<std::mutex> g(impl_->lock);
  impl_->transactions[Upper(verb)] = std::move(handler);
}

void MessagingServer::SetDefaultTransactionHandler(TransactionHandler handler) {
  std::lock_guard<std::mutex> g(impl_->lock);
  impl_->default_transaction = std::move(handler);
}

// An empty handler removes the entry, after which requests of that type are recorded but not
// answered.
void MessagingServer::SetRequestHandler(std::uint32_t request_type, RequestHandler handler) {
  std::lock_guard<std::mutex> g(impl_->lock);
  if (handler)
    impl_->handlers[request_type] = {std::move(handler), false};
  else
    impl_->handlers.erase(request_type);
}

RequestHandler MessagingServer::GetRequestHandler(std::uint32_t request_type) const {
  std::lock_guard<std::mutex> g(impl_->lock);
  auto it = impl_->handlers.find(request_type);
  return it == impl_->handlers.end() ? RequestHandler() : it->second.call;
}

void MessagingServer::SetLog(std::function<void(const std::string&)> log) {
  std::lock_guard<std::mutex> g(impl_->log_lock);
  impl_->log = std::move(log);
  // Stored under log_lock, so the flag always agrees with the callback that was set last.
  impl_->logging.store(static_cast<bool>(impl_->log), std::memory_order_relaxed);
}

std::uint32_t MessagingServer::NextMid() {
  std::lock_guard<std::mutex> g(impl_->lock);
  return impl_->next_mid++;
}

void MessagingServer::NoteLogin(std::uint32_t session, const std::string& user) {
  std::lock_guard<std::mutex> g(impl_->lock);
  auto it = impl_->sessions.find(session);
  if (it == impl_->sessions.end()) return;
  // The folded name decides whether the user is new, while user_names keeps the first spelling.
  // Logins as "Ann" and then "ANN" leave just "Ann".
  if (it->second->users.insert(Upper(user)).second) it->second->user_names.push_back(user);
}

// ---- sessions

namespace {
// The caller must hold Impl::lock, because readers change the listener and NoteLogin the user
// names under it.
SessionInfo InfoOf(const SessionState& s) {
  SessionInfo info;
  info.id = s.id;
  info.peer = s.peer;
  info.outgoing = s.outgoing;
  info.open = s.open;
  info.users = s.user_names;
  info.listener = s.listener;
  return info;
}
}  // namespace

std::vector<SessionInfo> MessagingServer::Sessions() const {
  std::lock_guard<std::mutex> g(impl_->lock);
  std::vector<SessionInfo> out;
  for (const auto& [id, s] : impl_->sessions) out.push_back(InfoOf(*s));
  return out;
}

std::optional<SessionInfo> MessagingServer::Session(std::uint32_t id) const {
  std::lock_guard<std::mutex> g(impl_->lock);
  auto it = impl_->sessions.find(id);
  if (it == impl_->sessions.end()) return std::nullopt;
  return InfoOf(*it->second);
}

// Only starts the end: the reader sees the shutdown and does the rest, so WaitForSessionClosed is
// needed to know that it is over.
bool MessagingServer::DropSession(std::uint32_t id) {
  std::shared_ptr<SessionState> s;
  {
    std::lock_guard<std::mutex> g(impl_->lock);
    auto it = impl_->sessions.find(id);
    if (it != impl_->sessions.end()) s = it->second;
  }
  if (!s || !s->open) return false;
  impl_->Log("#" + std::to_string(id) + " dropping session");
  std::lock_guard<std::mutex> w(s->write_lock);
  if (s->fd < 0) return false;
  shutdown(s->fd, SHUT_RDWR);
  return true;
}

void MessagingServer::DropAll() {
  // Sessions returns copies and has released Impl::lock by the time DropSession takes it.
  for (const SessionInfo& info : Sessions())
    if (info.open) DropSession(info.id);
}

// Tries again only when the connection is refused, about every 20 ms until patience runs out; with
// 100 ms that is some five further attempts. Other errors end it at once. Returns 0 on failure,
// with the reason in error if given.
std::uint32_t MessagingServer::ConnectBack(const std::string& host, std::uint16_t port, std::string* error,
                                           std::chrono::milliseconds patience) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) {
    if (error) *error = "not an IPv4 address: " + host;
    return 0;
  }
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      if (error) *error = std::string("socket: ") + std::strerror(errno);
      return 0;
    }
    int rc;
    do {
      rc = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
      const std::uint32_t id = AddSession(fd, host + ":" + std::to_string(port), true);
      if (id == 0 && error) *error = "the server is stopping";
      return id;
    }
    const int failure = errno;
    close(fd);
    if (failure == ECONNREFUSED && std::chrono::steady_clock::now() < deadline) {
      // Nothing to wait on in this process: the listener appears in the provider's.
      std::unique_lock<std::mutex> g(impl_->lock);
      // Other notifications do not cut the pause short, as only stopping satisfies the condition.
      if (impl_->changed.wait_for(g, std::chrono::milliseconds(20), [&] { return impl_->stopping; })) break;
      continue;
    }
    const std::string text = "connect to " + host + ":" + std::to_string(port) + ": " + std::strerror(failure);
    impl_->Log(text);
    if (error) *error = text;
    return 0;
  }
  if (error) *error = "the server is stopping";
  return 0;
}

std::uint32_t MessagingServer::ConnectBack(std::uint32_t session, std::string* error,
                                           std::chrono::milliseconds patience) {
  const auto info = Session(session);
  if (!info || info->listener.empty()) {
    if (error) *error = "no listener known for session " + std::to_string(session);
    return 0;
  }
  // A colon is always present, because ListenerOf accepts no text without one.
  const auto colon = info->listener.rfind(':');
  const unsigned long port = std::strtoul(info->listener.c_str() + colon + 1, nullptr, 10);
  // strtoul gives 0 when there are no digits. The upper bound matters because the cast below would
  // turn 70000 into 4464.
  if (port == 0 || port > 65535) {
    if (error) *error = "bad listener address " + info->listener;
    return 0;
  }
  return ConnectBack(info->listener.substr(0, colon), static_cast<std::uint16_t>(port), error, patience);
}

// Gives the lowest session id above after, at once if there is one, and 0 on timeout. With
// sessions 1 and 2, an after of 1 gives 2. Ended sessions count too.
std::uint32_t MessagingServer::WaitForSession(std::chrono::milliseconds timeout, std::uint32_t after) {
  std::unique_lock<std::mutex> g(impl_->lock);
  std::uint32_t found = 0;
  impl_->changed.wait_for(g, timeout, [&] {
    auto it = impl_->sessions.upper_bound(after);
    if (it == impl_->sessions.end()) return false;
    found = it->first;
    return true;
  });
  return found;
}

// An unknown id does not end the wait early; it returns false after the whole timeout.
bool MessagingServer::WaitForSessionClosed(std::uint32_t id, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> g(impl_->lock);
  return impl_->changed.wait_for(g, timeout, [&] {
    auto it = impl_->sessions.find(id);
    return it != impl_->sessions.end() && it->second->finished;
  });
}

// ---- record

std::vector<Received> MessagingServer::ReceivedMessages() const {
  std::lock_guard<std::mutex> g(impl_->lock);
  return impl_->received.Copy();
}

std::vector<Received> MessagingServer::SentMessages() const {
  std::lock_guard<std::mutex> g(impl_->lock);
  return impl_->sent.Copy();
}

// Take this before triggering something and pass it to WaitFor as from_sequence: if it gives 12,
// messages 1 to 11 are ignored.
std::uint64_t MessagingServer::NextSequence() const {
  std::lock_guard<std::mutex> g(impl_->lock);
  return impl_->next_sequence;
}

// match runs under Impl::lock, so it must not call the server's methods. The result is a copy and
// stays valid when the record is dropped.
std::optional<Received> MessagingServer::WaitFor(const std::function<bool(const Received&)>& match,
                                                 std::chrono::milliseconds timeout, std::uint64_t from_sequence) {
  std::unique_lock<std::mutex> g(impl_->lock);
  std::optional<Received> found;
  // Records may be dropped from the front while waiting, so resume by sequence, not by index.
  std::uint64_t scanned = 0;  // sequences up to this one were looked at
  impl_->changed.wait_for(g, timeout, [&] {
    const RecordLog& rec = impl_->received;
    for (std::size_t i = rec.FirstAfter(scanned); i < rec.size(); ++i) {
      const Received& r = rec[i];
      // Advanced for records that do not match as well, so each is examined once however often the
      // wait wakes up.
      scanned = r.sequence;
      if (r.sequence >= from_sequence && match(r)) {
        found = r;
        return true;
      }
    }
    return false;
  });
  return found;
}

std::vector<Job> MessagingServer::Jobs() const {
  std::lock_guard<std::mutex> g(impl_->lock);
  return impl_->jobs;
}

// Looks at jobs that already exist before waiting, so passing the mid of the last job seen as
// after_mid gives the next one without a gap.
std::optional<Job> MessagingServer::WaitForJob(std::chrono::milliseconds timeout, std::uint32_t after_mid) {
  std::unique_lock<std::mutex> g(impl_->lock);
  std::optional<Job> found;
  impl_->changed.wait_for(g, timeout, [&] {
    for (const Job& j : impl_->jobs)
      if (j.mid > after_mid) {
        found = j;
        return true;
      }
    return false;
  });
  return found;
}

}  // namespace testing_server
