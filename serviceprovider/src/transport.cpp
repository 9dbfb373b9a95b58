/*
 * Holds the protocol-independent half of a transport: it maps session ids to their owners, counts
 * references and routes incoming data. The first reference opens the concrete transport and
 * dropping the last closes it; each open session holds one, and so does a running browse. Outgoing
 * calls go through the table to virtual methods of the derived class. Incoming calls arrive at the
 * free functions at the end, which find the transport through one process-wide pointer and pass
 * the data to the session's owner.
 */
#include "serviceprovider/transport.h"

#include <istream>
#include <ostream>

#include "tpxclient/wire.h"
#include "win32/errors.h"
#include "win32/synch.h"
#include "win32/thread.h"

namespace sp {

namespace {

std::atomic<CTransport*> g_instance{nullptr};

// Writes a 16-bit length, low byte first, and then the bytes: a length of 300 is stored as 0x2C
// 0x01. Text beyond 65535 bytes is cut so that the length always agrees with the data.
void PutString(std::ostream& out, const std::string& text) {
  const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(text.size(), 0xFFFF));
  const char len[2] = {static_cast<char>(n & 0xFF), static_cast<char>(n >> 8)};
  out.write(len, 2);
  out.write(text.data(), n);
}

// On a short read text may already be resized and partly filled, so callers should use it only
// when the result is true.
bool GetString(std::istream& in, std::string& text) {
  unsigned char len[2];
  if (!in.read(reinterpret_cast<char*>(len), 2)) return false;
  text.resize(tpx::wire::GetU16(len));
  return static_cast<bool>(in.read(text.data(), static_cast<std::streamsize>(text.size())));
}

}  // namespace

// ---- CBrowseEvent

CBrowseEvent::CBrowseEvent(std::string system_name, std::string contact_address)
    : CSmiBasic(kEventType, EVENT_CLASS_SF, false),
      system_name_(std::move(system_name)),
      contact_address_(std::move(contact_address)) {}

void CBrowseEvent::write(std::ostream& out) const {
  CSmiBasic::write(out);
  PutString(out, system_name_);
  PutString(out, contact_address_);
}

// Takes type and class from the first four bytes, then the two strings in the order write() puts
// them. The strings are replaced only if both arrive complete; type and class change as soon as
// the head is read.
void CBrowseEvent::read(std::istream& in) {
  unsigned char head[4];
  if (!in.read(reinterpret_cast<char*>(head), 4)) return;
  event_type_ = tpx::wire::GetU16(head);
  event_class_ = tpx::wire::GetU16(head + 2);
  std::string name, address;
  if (GetString(in, name) && GetString(in, address)) {
    system_name_ = std::move(name);
    contact_address_ = std::move(address);
  }
}

// ---- CTransport

CTransport::CTransport(std::string name, const char* topic) : name_(std::move(name)), log_(topic) {
  log_.SetPrefix(name_);
}

CTransport::~CTransport() {
  CTransport* self = this;
  // Clears the pointer only if it still names this object, in one atomic step, so another
  // transport's registration survives.
  g_instance.compare_exchange_strong(self, nullptr);
}

// A failed open leaves the count at 0, so the next caller tries again. The mutex is held during
// open(), which makes a second caller wait until the transport is usable.
bool CTransport::_enter() {
  std::lock_guard lock(ref_mutex_);
  if (refs_ == 0 && !open(nullptr)) return false;
  ++refs_;
  return true;
}

void CTransport::_exit() {
  std::lock_guard lock(ref_mutex_);
  if (refs_ == 0) {
    log_.error("_exit() called w/ ref count == 0");
    return;
  }
  if (refs_ == 1) {
    log_.debug("no more references");
    // Closes before the count drops and with ref_mutex_ held, so an _enter() on another thread
    // cannot reopen the transport until the close is complete.
    close();
  }
  --refs_;
  log_.debug("reference count = %u", refs_.load());
}

// Returns 0 on failure. An owner that already has a session gets the same id back without a
// further reference. On success the reference from _enter() is kept until close_session().
std::uint32_t CTransport::open_session(SessionOwner* server, const std::string& address) {
  if (!server) return 0;
  // Opening and closing are serialised by this mutex, while table_mutex_ is taken only briefly.
  // Incoming data for other sessions can therefore still find its owner while a session is being
  // created or stopped.
  std::lock_guard serial(open_mutex_);
  {
    std::lock_guard lock(table_mutex_);
    for (const auto& [id, owner] : table_)
      if (owner == server) return id;
  }
  if (!_enter()) return 0;
  std::uint32_t id = 0;
  try {
    id = create_session(address);
  } catch (...) {
    id = 0;
  }
  if (id == 0) {
    _exit();
    return 0;
  }
  std::lock_guard lock(table_mutex_);
  table_[id] = server;
  return id;
}

void CTransport::close_session(std::uint32_t session_id) {
  std::lock_guard serial(open_mutex_);
  {
    std::lock_guard lock(table_mutex_);
    if (table_.find(session_id) == table_.end()) return;
  }
  // The entry stays in the table until the session is gone, so anything its threads deliver while
  // ending still finds the owner. table_mutex_ must not be held here, since those deliveries take
  // it.
  delete_session(session_id);
  bool empty;
  {
    std::lock_guard lock(table_mutex_);
    table_.erase(session_id);
    empty = table_.empty();
  }
  if (empty) log_.debug("no more servers connected - closing transport");
  _exit();
}

bool CTransport::send(std::uint32_t session_id, std::uint32_t applet_id, const CSmiHdr& object) {
  {
    std::lock_guard lock(table_mutex_);
    if (table_.find(session_id) == table_.end()) {
      log_.debug("send(): unknown session id %u", session_id);
      SetLastError(kErrorUnknownSession);
      return false;
    }
  }
  return send_to_session(session_id, applet_id, object);
}

bool CTransport::ioctl(std::uint32_t session_id, std::uint32_t code, std::uint32_t in_value,
                       bool has_in_value, void* out, std::uint32_t out_size) {
  return _tioctl(session_id, code, in_value, has_in_value, out, out_size);
}

// Tests whether the transport can be opened. If nobody else holds a reference, it is closed again
// before returning.
bool CTransport::try_open(void*) {
  if (!_enter()) return false;
  _exit();
  return true;
}

// Blocks until the browse has finished. The thread handle is returned still open, and result
// receives its exit code, or 0 if no thread was started.
HANDLE CTransport::browse(const std::string& target, DWORD* result) {
  DWORD code = 0;
  HANDLE thread = nullptr;
  if (_enter()) {
    DWORD error = 0;
    thread = start_browser(target, &error);
    if (thread) {
      WaitForSingleObject(thread, INFINITE);
      GetExitCodeThread(thread, &code);
    }
    _exit();
  }
  if (result) *result = code;
  return thread;
}

// A start takes one reference and returns without waiting; the matching call with false waits for
// the thread and gives the reference back. A second start joins the running browse and takes no
// reference, so one stop is enough.
bool CTransport::browse_all(bool start) {
  std::lock_guard lock(browse_mutex_);
  if (start) {
    if (browse_thread_) return true;  // one browse of every server at a time
    if (!_enter()) return false;
    DWORD error = 0;
    browse_thread_.reset(start_browser("*", &error));
    if (!browse_thread_) {
      _exit();
      return false;
    }
    return true;
  }
  if (!browse_thread_) return false;
  log_.debug("waiting (infinite) for browse thread");
  WaitForSingleObject(browse_thread_.get(), INFINITE);
  browse_thread_.reset();
  log_.debug("browse thread finished");
  _exit();
  return true;
}

// The table stores plain pointers and the lock is released on return, so an owner must outlive any
// delivery still in progress for its session.
SessionOwner* CTransport::owner_of(std::uint32_t session_id, const char* caller) {
  std::lock_guard lock(table_mutex_);
  auto it = table_.find(session_id);
  if (it == table_.end()) {
    log_.debug("%s(): no server for session id %u", caller, session_id);
    return nullptr;
  }
  return it->second;
}

// The header is passed by reference: if no owner is found it stays with the caller, which can then
// clean up.
bool CTransport::_recv_object(std::uint32_t session_id, std::uint32_t applet_id,
                              std::unique_ptr<CSmiHdr>& header) {
  SessionOwner* server = owner_of(session_id, "_recv_object");
  if (!server) return false;
  return server->receive(applet_id, header);
}

SessionOwner::FlatReceipt CTransport::_recv_flat(std::uint32_t session_id, std::uint32_t applet_id,
                                                const std::uint8_t* flat, std::size_t length) {
  SessionOwner* server = owner_of(session_id, "_recv_flat");
  if (!server) return SessionOwner::FlatReceipt::kDropped;
  return server->receive_flat(applet_id, flat, length);
}

bool CTransport::_recv_error(std::uint32_t session_id, std::uint32_t reason, bool server_down) {
  SessionOwner* server = owner_of(session_id, "_recv_error");
  if (!server) return false;
  server->network_error(reason, server_down);
  return true;
}

bool CTransport::_recv_progress(std::uint32_t session_id, std::uint32_t applet_id,
                                std::uint32_t call_id, std::uint32_t done, std::uint32_t total) {
  SessionOwner* server = owner_of(session_id, "_recv_progress");
  if (!server) return false;
  return server->progress(applet_id, call_id, done, total);
}

bool CTransport::_recvioctl(const CSmiBasic& record) {
  if (record.event_class() != EVENT_CLASS_SF) {
    log_.debug("_recvioctl(): unknown event class %u", record.event_class());
    return false;
  }
  const auto* event = dynamic_cast<const CBrowseEvent*>(&record);
  if (!event) {
    log_.debug("_recvioctl(): unknown record (event type %u)", record.event_type());
    return false;
  }
  BrowseResultHandler handler;
  {
    std::lock_guard lock(handler_mutex_);
    // The handler is copied so that it runs without handler_mutex_; it may then call
    // set_browse_result_handler() without deadlock. With no handler set, the event still counts as
    // handled.
    handler = browse_handler_;
  }
  if (handler) handler(event->system_name(), name_, event->contact_address());
  return true;
}

void CTransport::set_browse_result_handler(BrowseResultHandler handler) {
  std::lock_guard lock(handler_mutex_);
  browse_handler_ = std::move(handler);
}

std::size_t CTransport::session_count() const {
  std::lock_guard lock(table_mutex_);
  return table_.size();
}

// ---- entry points

CTransport* transport_instance() { return g_instance.load(); }
void set_transport_instance(CTransport* transport) { g_instance.store(transport); }

// Takes ownership of the record. Session id 0, which is not given to any session, marks records
// for the transport itself; others must be a CSmiHdr to reach an owner.
bool transport_recv_object(std::uint32_t session_id, std::uint32_t applet_id,
                           std::unique_ptr<CSmiBasic> record) {
  CTransport* transport = g_instance.load();
  if (!record) return false;
  if (session_id == 0) return transport && transport->_recvioctl(*record);
  std::unique_ptr<CSmiHdr> header(dynamic_cast<CSmiHdr*>(record.get()));
  if (!header) return false;  // record still owns it and frees it
  // Ownership has moved to header, so record must let go or the object would be freed twice.
  record.release();
  if (transport && transport->_recv_object(session_id, applet_id, header)) return true;
  if (header) header->DeleteFiles();  // not passed on: the message is dropped whole
  return false;
}

bool transport_recv_error(std::uint32_t session_id, std::uint32_t reason, bool server_down) {
  CTransport* transport = g_instance.load();
  return transport && transport->_recv_error(session_id, reason, server_down);
}

bool transport_recv_progress(std::uint32_t session_id, std::uint32_t applet_id,
                             std::uint32_t call_id, std::uint32_t done, std::uint32_t total) {
  CTransport* transport = g_instance.load();
  return transport && transport->_recv_progress(session_id, applet_id, call_id, done, total);
}

}  // namespace sp
