// A ServerConnection is the provider's side of one messaging server: the applets attached to
// it, the transport session that carries their messages (shared by all of them, opened at the
// first attach and closed at the last detach), and the routing of messages in both directions:
// an applet's message goes to the session stamped with the applet's id, and what the server
// sends back goes to the applet with that id, or, for a document the server pushes, to every
// applet that takes it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "foundation/zyq_client.h"
#include "serviceprovider/server_entry.h"
#include "serviceprovider/transport.h"

struct SmiHeader;

namespace sp {

class AppletConnection;
class ServerCache;
class ServerConnection;

// The local journal and correlation store and the database synchronisation of one server, as
// the server connection uses them. Without one (the default) the server has no local database:
// DBA_READ goes to the server, DBA_DELETE is dropped, DBA_SYNC is refused.
class ServerDatabase {
 public:
  virtual ~ServerDatabase() = default;
  // First applet attached / last applet gone: start and stop the server's database work.
  // attach returns the server's index in the store, or ServerConnection::kNoDatabase.
  virtual std::uint16_t attach(ServerConnection& server) = 0;
  virtual void detach(ServerConnection& server) = 0;
  // DBA_READ from an applet: an answer from the store, or null to forward the request.
  virtual std::unique_ptr<CSmiHdr> read_out(std::uint16_t index, const CSmiHdr& request) = 0;
  // DBA_DELETE from an applet, applied to the store: true when it must not reach the server.
  virtual bool delete_out(std::uint16_t index, const CSmiHdr& request) = 0;
  // DBA_SYNC from an applet: true when the request was taken.
  virtual bool sync_request(ServerConnection& server, AppletConnection& applet,
                            const CSmiHdr& request) = 0;
  // A DBA_READ answer of the server to the provider itself (applet id 0).
  virtual void server_answer(ServerConnection& server, const CSmiHdr& answer) = 0;
  // The applet detaches: drop its references from pending requests.
  virtual void drop_applet(AppletConnection& applet) = 0;
  // The session broke: finish every pending request with the reason.
  virtual void network_error(std::uint32_t reason) = 0;
};

class ServerConnection final : public SessionOwner {
 public:
  static constexpr std::uint16_t kNoDatabase = 0xFFFF;

  // `cache` (may be null) refreshes the entry at attach; `database` (may be null) is the local
  // store of this server. The transport must outlive the connection, which closes its session
  // when it ends.
  ServerConnection(const ServerEntry& entry, CTransport& transport, ServerCache* cache = nullptr,
                   std::shared_ptr<ServerDatabase> database = nullptr);
  ~ServerConnection();
  ServerConnection(const ServerConnection&) = delete;
  ServerConnection& operator=(const ServerConnection&) = delete;

  // Applet side. attach: 0, 20005 already attached, 1214 invalid address, 89 no session, or
  // the error of the capabilities request.
  std::uint32_t attach(AppletConnection& applet);
  // detach: release, and the session ends at once when that was the last applet.
  void detach(AppletConnection& applet);
  // Takes the applet off this server; true when it was the last one, whose session then waits
  // for end_unused_session (or its later form, which runs on a thread of its own, so that the
  // applet's answer need not wait for the connection's end). Either keeps a session that an
  // attach has taken up again meanwhile.
  bool release(AppletConnection& applet);
  void end_unused_session();
  void end_unused_session_later();
  // Returns once a session ending started by end_unused_session_later is over.
  void wait_for_session_end();
  // Routes an applet's message (applet null: the provider's own); 0, 109 or a network error.
  std::uint32_t send(AppletConnection* applet, CSmiHdr& header);
  // Whether a send goes to the session without waiting for a connection to be made.
  bool session_ready() const { return transport_.session_ready(session_id_.load()); }

  // Transport side (from the session's receiver thread). receive: true when the message was
  // passed on, its files then stay on disk; false leaves the message and its files to the
  // session, which deletes them.
  bool receive(std::uint32_t applet_id, std::unique_ptr<CSmiHdr>& header) override;
  // A message for an applet goes to it as it lies; others (for the server object) as headers.
  FlatReceipt receive_flat(std::uint32_t applet_id, const std::uint8_t* flat, std::size_t length) override;
  void network_error(std::uint32_t reason, bool server_down) override;
  bool progress(std::uint32_t applet_id, std::uint32_t call_id, std::uint32_t sent,
                std::uint32_t remaining) override;

  // Every attached applet: closed with the reason (status 0), warned, warning cleared.
  void close_applets(std::uint32_t reason);
  void warn_applets(std::uint32_t reason);
  void clear_applets(std::uint32_t reason);
  std::uint32_t log_off_applets();  // closes with 232; returns 0

  // The login key of the first attached applet whose confirmed user and attach context match;
  // 0 when none.
  std::uint32_t login_key(const std::string& windows_user, const std::string& messaging_user);
  // The address under which the server reaches this applet; empty when not attached here.
  std::string own_address(AppletConnection& applet);
  // transport "/" address
  std::string address_text() const;
  void switch_address(const std::string& address);

  ServerEntry entry() const;
  std::string name() const;
  std::uint32_t session_id() const;
  std::size_t applet_count() const;
  std::uint16_t database_index() const { return database_index_; }

 private:
  // A request an applet handed to the session that has not been answered yet: what its error
  // answer needs when the connection breaks before the answer comes.
  struct InFlight {
    std::uint32_t request_type = 0;
    std::array<char, SMI_ADDRESS_SIZE> recipient{};
    std::array<char, SMI_ADDRESS_SIZE> sender{};
  };
  using InFlightKey = std::pair<std::uint32_t, std::uint32_t>;  // applet id, call id

  std::uint32_t request_capabilities(std::uint32_t session);
  // Answers every request in flight with an error answer carrying the reason, and forgets them.
  void fail_requests_in_flight(std::uint32_t reason);
  void send_delivery_report(const CSmiHdr& document);
  template <class Fn>
  void for_each_applet(Fn&& fn);

  CTransport& transport_;
  ServerCache* cache_;
  std::shared_ptr<ServerDatabase> database_;

  mutable std::mutex entry_lock_;  // entry_
  ServerEntry entry_;

  std::mutex main_lock_;  // attach, the session opening and the last detach
  mutable std::recursive_mutex applet_lock_;  // applets_ and every call into an applet
  std::map<std::uint32_t, AppletConnection*> applets_;
  std::mutex in_flight_lock_;  // in_flight_ and spare_flight_; never held while calling out
  std::map<InFlightKey, InFlight> in_flight_;
  // The entry of the last answered request, kept for the next one (one allocation less a call).
  std::map<InFlightKey, InFlight>::node_type spare_flight_;
  // Under in_flight_lock_: notes a request in flight, and forgets it.
  void note_in_flight_locked(const InFlightKey& key, const InFlight& request);
  void forget_in_flight_locked(const InFlightKey& key);
  // A received message for an applet: an answer's request is no longer in flight, and `pass`
  // hands the message to the applet (under applet_lock_); false when no such applet is attached.
  template <class Pass>
  bool to_applet(std::uint32_t applet_id, const SmiHeader& h, Pass&& pass);
  std::atomic<std::uint32_t> session_id_{0};  // changed under main_lock_
  bool database_attached_ = false;            // under main_lock_: from the first attach to the end of the session
  std::atomic<bool> capabilities_received_{false};
  std::atomic<std::uint16_t> database_index_{0};
  std::mutex closer_lock_;  // closer_
  std::thread closer_;      // ends an unused session after the last applet's answer
  CZyqClient log_{"Server"};
};

}  // namespace sp
