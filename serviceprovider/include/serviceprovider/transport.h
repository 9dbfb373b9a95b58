// The transport framework: the network-independent part of the way the service provider reaches
// messaging servers. A transport keeps the table of sessions and the server object that owns each
// one, counts the users that hold it open, hands a server's outgoing SMI objects to its session
// and everything a session receives back to the owning server. The one concrete transport is
// CTransportTcp (tcp_transport.h); the transport_recv_* entry points act on that instance.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/zyq_client.h"
#include "serviceprovider/smi_object.h"
#include "serviceprovider/socket_stream.h"
#include "win32/scoped_generic.h"
#include "win32/types.h"

namespace sp {

// Error codes of the transport.
inline constexpr std::uint32_t kErrorUnknownSession = 20014;

// Control codes of ioctl.
inline constexpr std::uint32_t TRAN_IOCTL_GET_LOCAL_ENDPOINT = 1;

// What a transport calls on the server object that owns a session (ServerConnection derives
// from it). Calls come from the session's receiver thread, never under a transport lock.
class SessionOwner {
 public:
  // A message from the server for applet `applet_id` (0: for the server object itself). True
  // when the owner passed it on: its files then stay on disk (the owner may move the header out
  // of `header` to keep it). False: the session deletes the message's files and frees it.
  virtual bool receive(std::uint32_t applet_id, std::unique_ptr<CSmiHdr>& header) = 0;
  // The same for a message that the session has whole in memory in its flat form (an SMI
  // message for an applet with data objects only, `length` bytes at `flat`): kParse asks for it
  // as a header through receive (the default), kPassed and kDropped tell what receive would
  // have answered. A pipe that could not take the message at once asks for it as a header too.
  enum class FlatReceipt { kPassed, kDropped, kParse };
  virtual FlatReceipt receive_flat(std::uint32_t applet_id, const std::uint8_t* flat, std::size_t length) {
    return FlatReceipt::kParse;
  }
  // The session broke with Winsock error `reason`; `server_down` when the server stopped
  // answering as well.
  virtual void network_error(std::uint32_t reason, bool server_down) = 0;
  // Progress of a file object of applet `applet_id`'s call `call_id`. False stops further reports
  // for that object.
  virtual bool progress(std::uint32_t applet_id, std::uint32_t call_id, std::uint32_t sent,
                        std::uint32_t remaining) = 0;

 protected:
  ~SessionOwner() = default;
};

// Base of sessions.
class CSession {
 public:
  virtual ~CSession() = default;
};

// A browse result travelling into the receive dispatch: event type 42, class 1, the server's
// system name and its contact address host:port.
class CBrowseEvent : public CSmiBasic {
 public:
  static constexpr std::uint16_t kEventType = 42;
  CBrowseEvent(std::string system_name, std::string contact_address);
  void write(std::ostream& out) const override;
  void read(std::istream& in) override;

  const std::string& system_name() const { return system_name_; }
  const std::string& contact_address() const { return contact_address_; }

 private:
  std::string system_name_;
  std::string contact_address_;
};

class CTransport {
 public:
  // `topic`: the log topic; the name is the log lines' prefix.
  CTransport(std::string name, const char* topic);
  virtual ~CTransport();
  CTransport(const CTransport&) = delete;
  CTransport& operator=(const CTransport&) = delete;

  const std::string& name() const { return name_; }

  // --- What a concrete transport provides.
  virtual bool check_address(const std::string& address) = 0;
  virtual bool open(void* unused) = 0;
  virtual void close() = 0;
  // The session id for an address host[:port], or 0.
  virtual std::uint32_t create_session(const std::string& address) = 0;
  virtual void delete_session(std::uint32_t session_id) = 0;
  // True when the object is queued. May raise network_error when the session cannot connect.
  virtual bool send_to_session(std::uint32_t session_id, std::uint32_t applet_id,
                               const CSmiHdr& object) = 0;
  // Whether a send to the session goes out without first waiting for a connection to be made
  // (or for the report of a break to end).
  virtual bool session_ready(std::uint32_t /*session_id*/) { return true; }
  // Starts a browse thread and returns its handle, or null with *error set.
  virtual HANDLE start_browser(const std::string& target, DWORD* error) = 0;
  virtual bool _tioctl(std::uint32_t session_id, std::uint32_t code, std::uint32_t in_value,
                       bool has_in_value, void* out, std::uint32_t out_size) = 0;

  bool accepts_address(const std::string& address) { return check_address(address); }

  // --- Used by the server manager.
  // The session for `server`, created for `address` when the server has none yet; 0 when the
  // transport cannot be opened or the session cannot be made. The first session of a server
  // holds one reference on the transport, released by the close_session that removes it.
  std::uint32_t open_session(SessionOwner* server, const std::string& address);
  // Ends the session and removes it from the table; an unknown id is ignored.
  void close_session(std::uint32_t session_id);
  // False with last error 20014 for an unknown session id. May raise network_error.
  bool send(std::uint32_t session_id, std::uint32_t applet_id, const CSmiHdr& object);
  bool ioctl(std::uint32_t session_id, std::uint32_t code, std::uint32_t in_value,
             bool has_in_value, void* out, std::uint32_t out_size);
  // Whether the transport can be opened: takes a reference and drops it again.
  bool try_open(void* unused);
  // Runs a browse of `target` to its end; *result receives the browse thread's exit code (0 when
  // none ran). Returns the finished thread's handle for the caller to close, or null.
  HANDLE browse(const std::string& target, DWORD* result);
  // start = true: starts a browse of every server and keeps the reference; false: waits for that
  // browse and drops the reference.
  bool browse_all(bool start);

  // --- Receive side, called by sessions (session id 0: a record from a browse thread).
  // True when the owning server passed the message on (see SessionOwner::receive).
  bool _recv_object(std::uint32_t session_id, std::uint32_t applet_id,
                    std::unique_ptr<CSmiHdr>& header);
  SessionOwner::FlatReceipt _recv_flat(std::uint32_t session_id, std::uint32_t applet_id, const std::uint8_t* flat,
                                       std::size_t length);
  bool _recv_error(std::uint32_t session_id, std::uint32_t reason, bool server_down);
  bool _recv_progress(std::uint32_t session_id, std::uint32_t applet_id, std::uint32_t call_id,
                      std::uint32_t done, std::uint32_t total);
  bool _recvioctl(const CSmiBasic& record);

  // Where browse results go (the server list's update); without one they are logged only.
  using BrowseResultHandler = std::function<void(const std::string& system_name,
                                                 const std::string& transport_name,
                                                 const std::string& address)>;
  void set_browse_result_handler(BrowseResultHandler handler);

  std::uint32_t reference_count() const { return refs_.load(); }
  std::size_t session_count() const;

 protected:
  // Takes one reference, opening the transport when it was closed; false when that failed.
  bool _enter();
  // Drops one reference, closing the transport with the last.
  void _exit();

  CZyqClient& log() { return log_; }

 private:
  SessionOwner* owner_of(std::uint32_t session_id, const char* caller);

  const std::string name_;
  CZyqClient log_;
  std::mutex ref_mutex_;  // serialises open/close with the count
  std::atomic<std::uint32_t> refs_{0};
  win32::ScopedHandle browse_thread_;
  std::mutex open_mutex_;  // one open_session/close_session at a time
  mutable std::mutex table_mutex_;
  std::map<std::uint32_t, SessionOwner*> table_;
  std::mutex browse_mutex_;
  std::mutex handler_mutex_;  // apart from browse_mutex_: a browse thread delivers while it is held
  BrowseResultHandler browse_handler_;
};

// The transport instance that the receive entry points act on (set by CTransportTcp).
CTransport* transport_instance();
void set_transport_instance(CTransport* transport);

// A received record: with a session id an SMI header for that session's server, with 0 a record
// of a browse thread. True when it was passed on; otherwise the message's files are deleted. The
// record is freed here in any case.
bool transport_recv_object(std::uint32_t session_id, std::uint32_t applet_id,
                           std::unique_ptr<CSmiBasic> record);
bool transport_recv_error(std::uint32_t session_id, std::uint32_t reason, bool server_down);
bool transport_recv_progress(std::uint32_t session_id, std::uint32_t applet_id,
                             std::uint32_t call_id, std::uint32_t done, std::uint32_t total);

}  // namespace sp
