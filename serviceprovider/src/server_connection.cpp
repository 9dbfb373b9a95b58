#include "serviceprovider/server_connection.h"

#include <system_error>
#include <vector>

#include "serviceprovider/applet_connection.h"
#include "serviceprovider/server_cache.h"
#include "serviceprovider/smi_object.h"
#include "serviceprovider/socket_stream.h"
#include "serviceprovider/transport.h"
#include "tpxclient/smi.h"
#include "tpxclient/smi_date.h"
#include "tpxclient/tsend.h"
#include "win32/systime.h"

namespace sp {

namespace {

constexpr std::uint32_t kErrorNotHanded = 109;       // not handed to the session
// A request that meets a breaking connection is handed again this often in all.
constexpr int kHandAttempts = 3;
constexpr std::uint32_t kErrorNoTransport = 89;      // transport could not be opened
constexpr std::uint32_t kErrorInvalidAddress = 1214;
constexpr std::uint32_t kErrorAlreadyAttached = 20005;
constexpr std::uint32_t kReasonLogOff = 232;

// Success code of a delivery report: the document was handed to the recipient's program.
constexpr std::uint16_t kReportDelivered = 6;

// The messages a server connection routes: SMI events of the store-and-forward class.
bool IsSmi(const CSmiHdr& header) {
  return header.event_type() == EVENT_SMI && header.event_class() == EVENT_CLASS_SF;
}

// Requests whose answer an applet waits for and that a broken connection must answer with its
// error. Logins and session starts are left out: the applet connection answers its pending one
// itself.
bool AwaitsAnswer(const CSmiHdr& header) {
  const SmiHeader& h = header.fields();
  return h.mode == SMI_REQUEST && h.call_id != 0 && !header.FindObject(SMI_OBJTAG_LOGIN) &&
         !header.FindObject(SMI_OBJTAG_SESSION_START);
}

// Answer status of a failed request.

}  // namespace

ServerConnection::ServerConnection(const ServerEntry& entry, CTransport& transport,
                                   ServerCache* cache, std::shared_ptr<ServerDatabase> database)
    : transport_(transport), cache_(cache), database_(std::move(database)), entry_(entry) {
  // Without a local store the server works without a local database from the start.
  if (!database_) database_index_ = kNoDatabase;
  log_.SetPrefix(entry.name);
  log_.debug("instance created (%s)", entry.address.c_str());
}

ServerConnection::~ServerConnection() {
  wait_for_session_end();
  // The transport must not keep a session whose owner is gone.
  std::uint32_t session = session_id_.exchange(0);
  if (session) transport_.close_session(session);
}

ServerEntry ServerConnection::entry() const {
  std::lock_guard<std::mutex> hold(entry_lock_);
  return entry_;
}

std::string ServerConnection::name() const {
  std::lock_guard<std::mutex> hold(entry_lock_);
  return entry_.name;
}

std::uint32_t ServerConnection::session_id() const { return session_id_.load(); }

std::size_t ServerConnection::applet_count() const {
  std::lock_guard<std::recursive_mutex> hold(applet_lock_);
  return applets_.size();
}

std::string ServerConnection::address_text() const {
  std::lock_guard<std::mutex> hold(entry_lock_);
  return entry_.transport + "/" + entry_.address;
}

void ServerConnection::switch_address(const std::string& address) {
  std::lock_guard<std::mutex> hold(entry_lock_);
  if (entry_.address == address) return;
  log_.debug("switching network address from <%s> to <%s>", entry_.address.c_str(), address.c_str());
  entry_.address = address;
}

std::uint32_t ServerConnection::attach(AppletConnection& applet) {
  {
    std::lock_guard<std::recursive_mutex> hold(applet_lock_);
    if (applets_.count(applet.id())) {
      log_.debug("Applet is already attached");
      return kErrorAlreadyAttached;
    }
  }
  std::lock_guard<std::mutex> main(main_lock_);
  std::string address;
  {
    std::lock_guard<std::mutex> hold(entry_lock_);
    ServerEntry cached;
    if (cache_ && cache_->find(entry_.name, cached)) {
      entry_.transport = cached.transport;
      entry_.address = cached.address;
    }
    address = entry_.address;
  }
  log_.debug("Verifying network address");
  if (!transport_.accepts_address(address)) {
    log_.error("Invalid network address");
    return kErrorInvalidAddress;
  }
  log_.debug("Opening transport protocol");
  std::uint32_t session = transport_.open_session(this, address);
  if (session == 0) {
    log_.debug("Transport protocol not opened");
    return kErrorNoTransport;
  }
  session_id_ = session;
  if (!capabilities_received_) {
    if (std::uint32_t error = request_capabilities(session)) {
      // The session stays while other applets use it; their own requests report its failure.
      std::lock_guard<std::recursive_mutex> hold(applet_lock_);
      if (applets_.empty()) {
        log_.debug("no more applets to serve - cleaning up...");
        transport_.close_session(session);
        session_id_ = 0;
      }
      return error;
    }
  }
  bool first;
  {
    std::lock_guard<std::recursive_mutex> hold(applet_lock_);
    applets_[applet.id()] = &applet;
    log_.debug("Applet %s attached", applet.name().c_str());
    first = applets_.size() == 1;
  }
  // Without the applet lock (the main lock still orders attaches): the database's first request
  // may meet a connection whose break is being reported, and waits for the report, which
  // informs the applets under that lock. An applet that comes before the last one's session
  // has ended finds the database still attached.
  if (first && database_ && !database_attached_) {
    database_index_ = database_->attach(*this);
    database_attached_ = true;
  }
  return 0;
}

std::uint32_t ServerConnection::request_capabilities(std::uint32_t session) {
  log_.debug("Sending SMI_REQUEST/SMI_CAPABILITIES");
  CSmiHdr request;
  SmiHeader& h = request.fields();
  SmiHeader::SetText(h.recipient, "QEL:MTA");
  h.mode = SMI_REQUEST;
  h.request_type = SMI_CAPABILITIES;
  h.call_id = 0;
  try {
    if (!transport_.send(session, 0, request)) return kErrorNotHanded;
  } catch (const sp::network_error& e) {
    log_.debug("Could not send SMI_REQUEST/SMI_CAPABILITIES: Network error %u (%s)", e.code(), e.what());
    return e.code();
  }
  return 0;
}

void ServerConnection::detach(AppletConnection& applet) {
  if (release(applet)) end_unused_session();
}

bool ServerConnection::release(AppletConnection& applet) {
  log_.debug("Applet %s detaching...", applet.name().c_str());
  if (database_) database_->drop_applet(applet);
  std::lock_guard<std::recursive_mutex> hold(applet_lock_);
  auto it = applets_.find(applet.id());
  if (it == applets_.end() || it->second != &applet) return false;
  applets_.erase(it);
  {
    std::lock_guard<std::mutex> flight(in_flight_lock_);
    std::erase_if(in_flight_, [&](const auto& entry) { return entry.first.first == applet.id(); });
  }
  log_.debug("Applet %s detached", applet.name().c_str());
  return applets_.empty();
}

void ServerConnection::end_unused_session() {
  // The main lock comes before the applet lock; an attach that ran in between keeps the session.
  std::lock_guard<std::mutex> main(main_lock_);
  {
    std::lock_guard<std::recursive_mutex> hold(applet_lock_);
    if (!applets_.empty()) return;
  }
  log_.debug("no more applets to serve - cleaning up...");
  if (std::uint32_t session = session_id_.exchange(0)) transport_.close_session(session);
  if (database_ && database_attached_) {
    database_->detach(*this);
    database_attached_ = false;
  }
}

void ServerConnection::end_unused_session_later() {
  std::lock_guard<std::mutex> hold(closer_lock_);
  // An earlier ending still under way finishes first (it holds no lock that this one needs).
  if (closer_.joinable()) closer_.join();
  try {
    closer_ = std::thread([this] { end_unused_session(); });
  } catch (const std::system_error&) {
    end_unused_session();  // no thread to be had: the caller waits for it instead
  }
}

void ServerConnection::wait_for_session_end() {
  std::lock_guard<std::mutex> hold(closer_lock_);
  if (closer_.joinable()) closer_.join();
}

std::uint32_t ServerConnection::send(AppletConnection* applet, CSmiHdr& header) {
  const SmiHeader& h = header.fields();
  if (h.event_class != EVENT_CLASS_SF) return 0;
  const std::uint16_t index = database_index_;
  // The provider's own requests (no applet) always go to the server.
  const bool local = applet && database_ && index != kNoDatabase;
  switch (h.request_type) {
    case SMI_DBA_READ:
      if (local) {
        if (std::unique_ptr<CSmiHdr> answer = database_->read_out(index, header)) {
          if (applet) applet->recv_object(*answer);
          return 0;
        }
      }
      break;
    case SMI_DBA_DELETE:
      if (!local) return 0;  // nothing to delete without a local database
      if (database_->delete_out(index, header)) {
        log_.debug("unsafe delete request only applied to local database");
        return 0;
      }
      break;
    case SMI_DBA_SYNC:
      if (database_ && applet && database_->sync_request(*this, *applet, header)) return 0;
      log_.warning("database synchronisation is not available for this server");
      return kErrorNotHanded;
    default:
      break;
  }
  // Noted before the session has it, so that a break at any point after finds it.
  const bool track = applet && AwaitsAnswer(header);
  const InFlightKey key{applet ? applet->id() : 0, h.call_id};
  if (track) {
    InFlight request;
    request.request_type = h.request_type;
    request.recipient = h.recipient;
    request.sender = h.sender;
    std::lock_guard<std::mutex> flight(in_flight_lock_);
    note_in_flight_locked(key, request);
  }
  const auto forget = [&] {
    if (!track) return;
    std::lock_guard<std::mutex> flight(in_flight_lock_);
    forget_in_flight_locked(key);
  };
  for (int attempt = 1;; ++attempt) {
    try {
      if (!transport_.send(session_id_, key.first, header)) {
        forget();
        return kErrorNotHanded;
      }
      return 0;
    } catch (const sp::break_reported& e) {
      // The connection broke while this request was being handed. Taken by the break, it has
      // its error answer; otherwise it goes on the next connection.
      if (track) {
        std::lock_guard<std::mutex> flight(in_flight_lock_);
        if (!in_flight_.contains(key)) return 0;
      }
      if (attempt == kHandAttempts) {
        forget();
        return e.code();
      }
    } catch (const sp::network_error& e) {
      log_.debug("caught network error %u (%s)", e.code(), e.what());
      forget();
      return e.code();
    }
  }
}

void ServerConnection::note_in_flight_locked(const InFlightKey& key, const InFlight& request) {
  if (spare_flight_.empty()) {
    in_flight_[key] = request;
    return;
  }
  spare_flight_.key() = key;
  spare_flight_.mapped() = request;
  auto placed = in_flight_.insert(std::move(spare_flight_));
  if (!placed.inserted) {
    placed.position->second = request;
    spare_flight_ = std::move(placed.node);
  }
}

void ServerConnection::forget_in_flight_locked(const InFlightKey& key) {
  auto node = in_flight_.extract(key);
  if (node && spare_flight_.empty()) spare_flight_ = std::move(node);
}

template <class Pass>
bool ServerConnection::to_applet(std::uint32_t applet_id, const SmiHeader& h, Pass&& pass) {
  if (h.mode == SMI_ANSWER) {
    std::lock_guard<std::mutex> flight(in_flight_lock_);
    forget_in_flight_locked({applet_id, h.call_id});
  }
  std::lock_guard<std::recursive_mutex> hold(applet_lock_);
  auto it = applets_.find(applet_id);
  if (it == applets_.end()) {
    log_.warning("received answer for unknown applet %u", applet_id);
    return false;
  }
  return pass(*it->second);
}

bool ServerConnection::receive(std::uint32_t applet_id, std::unique_ptr<CSmiHdr>& header) {
  if (!header) return false;
  bool passed = false;
  if (!IsSmi(*header)) {
    passed = false;
  } else if (applet_id != 0) {
    passed = to_applet(applet_id, header->fields(),
                       [&](AppletConnection& applet) { return applet.recv_object(*header); });
  } else if (header->fields().mode == SMI_ANSWER) {
    log_.debug("-> answer");
    switch (header->fields().request_type) {
      case SMI_DBA_READ:
        log_.debug("-> SMI_DBA_READ");
        if (database_) database_->server_answer(*this, *header);
        break;
      case SMI_CAPABILITIES:
        log_.debug("Received SMI_ANSWER/SMI_CAPABILITIES");
        capabilities_received_ = true;
        break;
      default:
        break;
    }
    passed = true;
  } else if (header->fields().mode == SMI_REQUEST) {
    log_.debug("-> request w/o endpoint");
    if (header->fields().request_type == SMI_SEND) {
      send_delivery_report(*header);
      std::lock_guard<std::recursive_mutex> hold(applet_lock_);
      for (auto& [id, applet] : applets_) {
        if (applet->try_recv(*header)) passed = true;
      }
      if (!passed) log_.debug("no applet could handle request");
    }
  }
  return passed;
}

SessionOwner::FlatReceipt ServerConnection::receive_flat(std::uint32_t applet_id, const std::uint8_t* flat,
                                                        std::size_t length) {
  SmiHeader h;
  if (applet_id == 0 || !SmiHeader::Read(flat, length, h)) return FlatReceipt::kParse;
  if (h.event_type != EVENT_SMI || h.event_class != EVENT_CLASS_SF) return FlatReceipt::kParse;
  bool deferred = false;
  const bool passed = to_applet(
      applet_id, h, [&](AppletConnection& applet) { return applet.recv_flat(flat, length, h, deferred); });
  if (deferred) return FlatReceipt::kParse;
  return passed ? FlatReceipt::kPassed : FlatReceipt::kDropped;
}

void ServerConnection::send_delivery_report(const CSmiHdr& document) {
  const CSmiObj* object = document.FindObject(SMI_OBJTAG_SEND);
  std::uint8_t mid[4];
  if (!object || !object->CopyData(mid, sizeof mid)) return;
  t_send report;
  report.set_mid(static_cast<std::uint32_t>(mid[0]) | static_cast<std::uint32_t>(mid[1]) << 8 |
                 static_cast<std::uint32_t>(mid[2]) << 16 | static_cast<std::uint32_t>(mid[3]) << 24);
  report.set_doc_type(TS_DOCTYPE_REPORT);
  report.set_u16(tsend_offset::kSuccessCode, kReportDelivered);
  SYSTEMTIME now;
  GetLocalTime(&now);
  SmiDate received{};
  SmiDateFromSystemTime(now, received, kSmiDateLocal);
  report.set_date(tsend_offset::kTRec, received);

  // Addresses are copied as they came, recipient to recipient and sender to sender: the server
  // routes the report by them.
  CSmiHdr message;
  SmiHeader& h = message.fields();
  h.recipient = document.fields().recipient;
  h.sender = document.fields().sender;
  h.request_type = SMI_SEND;
  h.mode = SMI_REQUEST;
  message.AddObject(std::make_unique<CSmiObj>(SMI_OBJTAG_SEND, SMI_OBJTYPE_DATA, report.bytes.data(),
                                              static_cast<std::uint32_t>(report.bytes.size())));
  if (std::uint32_t error = send(nullptr, message))
    log_.warning("could not send the delivery report (%u)", error);
}

template <class Fn>
void ServerConnection::for_each_applet(Fn&& fn) {
  std::lock_guard<std::recursive_mutex> hold(applet_lock_);
  for (auto& [id, applet] : applets_) fn(*applet);
}

void ServerConnection::network_error(std::uint32_t reason, bool server_down) {
  if (database_) database_->network_error(reason);
  // The answers to requests sent on the broken connection will not come: their callers get
  // the reason now rather than wait for their time-out.
  fail_requests_in_flight(reason);
  log_.debug("network session was terminated. informing applets");
  for_each_applet([&](AppletConnection& a) { a.recv_error(reason, server_down); });
}

void ServerConnection::fail_requests_in_flight(std::uint32_t reason) {
  std::map<InFlightKey, InFlight> broken;
  {
    std::lock_guard<std::mutex> flight(in_flight_lock_);
    broken.swap(in_flight_);
  }
  if (broken.empty()) return;
  std::lock_guard<std::recursive_mutex> hold(applet_lock_);
  for (const auto& [key, request] : broken) {
    auto it = applets_.find(key.first);
    if (it == applets_.end()) continue;
    CSmiHdr answer;
    SmiHeader& h = answer.fields();
    h.recipient = request.sender;
    h.sender = request.recipient;
    h.value = reason;
    h.request_type = request.request_type;
    h.mode = SMI_ANSWER;
    h.status = kSmiStatusError;
    h.call_id = key.second;
    log_.debug("answering call %u of applet %u with network error %u", key.second, key.first, reason);
    it->second->recv_object(answer);
  }
}

bool ServerConnection::progress(std::uint32_t applet_id, std::uint32_t call_id, std::uint32_t sent,
                                std::uint32_t remaining) {
  if (applet_id == 0) return false;
  std::lock_guard<std::recursive_mutex> hold(applet_lock_);
  auto it = applets_.find(applet_id);
  return it != applets_.end() && it->second->report_progress(call_id, sent, remaining);
}

void ServerConnection::close_applets(std::uint32_t reason) {
  for_each_applet([&](AppletConnection& a) { a.recv_error(reason, true); });
}

void ServerConnection::warn_applets(std::uint32_t reason) {
  for_each_applet([&](AppletConnection& a) { a.send_warning(reason); });
}

void ServerConnection::clear_applets(std::uint32_t reason) {
  for_each_applet([&](AppletConnection& a) { a.clear_warning(reason); });
}

std::uint32_t ServerConnection::log_off_applets() {
  close_applets(kReasonLogOff);
  return 0;
}

std::uint32_t ServerConnection::login_key(const std::string& windows_user,
                                          const std::string& messaging_user) {
  std::lock_guard<std::recursive_mutex> hold(applet_lock_);
  for (auto& [id, applet] : applets_) {
    if (applet->confirmed_user() == messaging_user && applet->attach_context() == windows_user)
      return applet->login_key();
  }
  return 0;
}

std::string ServerConnection::own_address(AppletConnection& applet) {
  {
    std::lock_guard<std::recursive_mutex> hold(applet_lock_);
    auto it = applets_.find(applet.id());
    if (it == applets_.end() || it->second != &applet) return {};
  }
  std::vector<char> buffer(257, '\0');
  if (!transport_.ioctl(session_id_, TRAN_IOCTL_GET_LOCAL_ENDPOINT, applet.id(), true, buffer.data(),
                        static_cast<std::uint32_t>(buffer.size())))
    return {};
  return std::string(buffer.data());
}

}  // namespace sp
