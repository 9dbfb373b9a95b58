/*
 * Keeps the list of server connections, fills it from the server cache and answers control
 * requests that look up, list, add or log off servers. Addresses found by browsing come through a
 * handler set on the transport into accept_browse_result, which puts them in the cache;
 * build_server_list then makes a connection for each new name there. list_lock_ guards the list,
 * the database factory and the pointer to a waiting lookup's result. It is not recursive, so steps
 * that take it themselves, such as accept_browse_result, have to run before a caller locks it.
 */
#include "serviceprovider/server_manager.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "serviceprovider/registry_tree.h"
#include "serviceprovider/server_cache.h"
#include "serviceprovider/server_connection.h"
#include "serviceprovider/transport.h"
#include "tpxclient/registry_key.h"
#include "win32/errors.h"
#include "win32/handles.h"
#include "win32/scoped_generic.h"

namespace sp {

namespace {

constexpr std::uint32_t kErrorNotFound = 67;
constexpr std::uint32_t kErrorMissingData = 87;
constexpr std::uint32_t kErrorNoMoreItems = 259;
constexpr std::uint32_t kErrorUnknownControl = 20010;

std::atomic<ServerManager*> g_manager{nullptr};

// Ignores case, so "Main" and "MAIN" are the same server; unequal lengths are settled without
// comparing characters.
bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

// The text of a control's request data: up to the first NUL.
std::string InputText(const std::vector<std::uint8_t>& input) {
  // Data without a NUL is taken whole, because find then returns the end of the input.
  auto end = std::find(input.begin(), input.end(), 0);
  return std::string(input.begin(), end);
}

// The closing NUL is part of the reply, so an empty text still gives a reply of one byte.
void SetReplyText(std::vector<std::uint8_t>& reply, const std::string& text) {
  reply.assign(text.begin(), text.end());
  reply.push_back(0);
}

}  // namespace

// The global pointer does not own the manager; it is null until one is set and again after that
// one is destroyed.
ServerManager* server_manager() { return g_manager.load(); }
void set_server_manager(ServerManager* manager) { g_manager.store(manager); }

// --- ServerManager ----------------------------------------------------------------------------

ServerManager::ServerManager(ServerCache& cache, CTransport& transport)
    : cache_(cache), transport_(transport) {
  transport_.set_browse_result_handler(
      [this](const std::string& name, const std::string& transport_name, const std::string& address) {
        accept_browse_result(ServerEntry(name, transport_name, address), false);
      });
}

ServerManager::~ServerManager() {
  // The handler holds this manager's address, so it is withdrawn before any member goes.
  transport_.set_browse_result_handler(nullptr);
  ServerManager* self = this;
  // Clears the global only if it still names this manager. The exchange overwrites its first
  // argument on failure, hence the local copy.
  g_manager.compare_exchange_strong(self, nullptr);
  std::lock_guard<std::mutex> hold(list_lock_);
  servers_.clear();
}

// Affects only servers made afterwards; connections already in the list keep the database they
// were given.
void ServerManager::set_database_factory(DatabaseFactory factory) {
  std::lock_guard<std::mutex> hold(list_lock_);
  database_factory_ = std::move(factory);
}

// Called with list_lock_ held, as it reads the factory. Without a factory the connection gets a
// null database and works without a local store.
std::unique_ptr<ServerConnection> ServerManager::make_server(const ServerEntry& entry) {
  return std::make_unique<ServerConnection>(entry, transport_, &cache_,
                                            database_factory_ ? database_factory_(entry) : nullptr);
}

// The caller holds list_lock_. Each name() call takes that connection's entry lock, so the order
// is list lock first, entry lock second.
ServerConnection* ServerManager::find_locked(const std::string& name) const {
  for (const auto& s : servers_) {
    if (SameName(s->name(), name)) return s.get();
  }
  return nullptr;
}

// Lets callers work on the connections without holding list_lock_. The bare pointers stay valid
// because the list only grows until the destructor clears it.
std::vector<ServerConnection*> ServerManager::snapshot() const {
  std::lock_guard<std::mutex> hold(list_lock_);
  std::vector<ServerConnection*> out;
  for (const auto& s : servers_) out.push_back(s.get());
  return out;
}

ServerConnection* ServerManager::find_server(const std::string& name) {
  std::lock_guard<std::mutex> hold(list_lock_);
  return find_locked(name);
}

std::size_t ServerManager::count() const {
  std::lock_guard<std::mutex> hold(list_lock_);
  return servers_.size();
}

// Callers count up from 0 until kErrorNoMoreItems. New servers are appended, so an index already
// handed out keeps its server.
std::uint32_t ServerManager::enumerate(std::uint32_t index, tpx::sp::ServerEntry& entry) {
  std::lock_guard<std::mutex> hold(list_lock_);
  if (index >= servers_.size()) {
    entry = {};
    return kErrorNoMoreItems;
  }
  entry.name = servers_[index]->name();
  entry.filled = true;
  return 0;
}

void ServerManager::build_server_list() {
  std::vector<std::string> texts = cache_.texts();
  std::lock_guard<std::mutex> hold(list_lock_);
  for (const std::string& text : texts) {
    ServerEntry entry = ServerEntry::Parse(text);
    // The first cached entry of a name makes the connection; later ones, and names differing only
    // in case, are passed over. An existing connection is not changed here, since its attach looks
    // the address up in the cache again.
    if (entry.name.empty() || find_locked(entry.name)) continue;
    servers_.push_back(make_server(entry));
  }
}

bool ServerManager::update_servers() {
  if (!refresh_servers(false) || !open_server_key()) return false;
  build_server_list();
  return true;
}

// Returns false only when a registry key is missing or the transport does not open. A browser that
// cannot start is logged and the cache is used as it is.
bool ServerManager::refresh_servers(bool force) {
  const HKEY root = ProviderRegistryRoot();
  RegistryKey transport_key;
  if (!transport_key.Open(root, kTransportKey, false)) {
    log_.error("Cannot set registry hive to HKLM\\%s", kTransportKey);
    return false;
  }
  // Opened only to see that the key exists; it goes out of scope with this statement.
  if (RegistryKey tcpip; !tcpip.Open(root, kTcpipKey, false)) {
    log_.error("Cannot set registry hive to HKLM\\%s\\ZVK:TCPIP", kTransportKey);
    return false;
  }
  if (!transport_.try_open(nullptr)) {
    log_.error("Protocol TCP/IP is not operational");
    return false;
  }
  cache_.load();
  if (cache_.count() == 0 || force) {
    log_.debug("ServerCache is empty; activating autobrowse");
    if (transport_.browse_all(true)) {
      log_.debug("Invoking browser for ZVK:TCPIP...");
      log_.debug("Waiting %u secs (at most) for browser to finish", 30u);
      transport_.browse_all(false);
      log_.debug("browser thread finished; flushing server cache");
      cache_.flush();
    } else {
      log_.warning("Cannot start ZVK:TCPIP browser");
    }
  }
  // Addresses named at installation are browsed once, then forgotten.
  DWORD size = 0, type = 0;
  // One string needs at least three bytes, a character, its NUL and the list's closing NUL, so a
  // smaller value names nobody.
  if (transport_key.QueryValueSize("_contact", &size, &type) && type == REG_MULTI_SZ && size > 2) {
    // The two extra zero bytes end the walk below even if the stored value lacks its terminators.
    std::vector<char> data(size + 2, '\0');
    DWORD got = size;
    if (transport_key.QueryValue("_contact", REG_MULTI_SZ, data.data(), &got)) {
      // Steps from string to string: for "a", "bc" the pointer moves by 2, then by 3, and stops at
      // the empty string.
      for (const char* p = data.data(); *p; p += std::strlen(p) + 1) {
        std::string contact(p);
        log_.info("Trying to contact server at <%s>", contact.c_str());
        bool contacted = false;
        // The prefix is 10 characters long, so substr(10) leaves the bare address. Entries for
        // other transports are logged as not contacted.
        if (strncasecmp(contact.c_str(), "ZVK:TCPIP/", 10) == 0) {
          DWORD result = 0;
          if (win32::ScopedHandle thread(transport_.browse(contact.substr(10), &result)); thread)
            contacted = true;
        }
        if (contacted)
          log_.info("Server <%s> contacted", contact.c_str());
        else
          log_.warning("Server <%s> not contacted", contact.c_str());
      }
    }
    // The value is removed whether or not its servers could be contacted, so a dead address is not
    // tried again at each refresh.
    RegistryKey writable;
    if (writable.Open(root, kTransportKey, true)) writable.DeleteValue("_contact");
    cache_.flush();
  }
  return true;
}

void ServerManager::close_servers() {
  // Applets are logged off, but the connections themselves stay in the list.
  for (ServerConnection* s : snapshot()) s->log_off_applets();
  cache_.flush();
}

void ServerManager::close_all_applets(std::uint32_t reason) {
  for (ServerConnection* s : snapshot()) s->close_applets(reason);
}

void ServerManager::warn_all_applets(std::uint32_t reason) {
  for (ServerConnection* s : snapshot()) s->warn_applets(reason);
}

void ServerManager::clear_all_warnings(std::uint32_t reason) {
  for (ServerConnection* s : snapshot()) s->clear_applets(reason);
}

// Takes only entries with an address that the TCP/IP transport accepts; others return false and
// leave cache and list untouched.
bool ServerManager::accept_browse_result(const ServerEntry& entry, bool move_to_top) {
  if (entry.address.empty() || entry.transport != kTcpipTransportName ||
      !transport_.accepts_address(entry.address))
    return false;
  ServerEntry accepted = entry;
  {
    std::lock_guard<std::mutex> hold(list_lock_);
    // The cache tells names apart by case, the server list does not: a known server keeps its
    // spelling, so that its attach finds this entry and not an older one.
    if (ServerConnection* known = find_locked(entry.name)) accepted.name = known->name();
    // Written under list_lock_, the lock under which lookup_server sets and clears the pointer, so
    // no late result reaches a variable that is gone. If several results come, the last one stays.
    if (lookup_requester_) *lookup_requester_ = accepted;
  }
  cache_.add_or_update(accepted, move_to_top);
  return true;
}

bool ServerManager::lookup_server(const std::string& address, ServerEntry& requester,
                                  std::uint32_t& result) {
  result = 0;
  std::string host = address;
  if (std::size_t colon = host.rfind(':'); colon != std::string::npos) host.erase(colon);
  // There is one result pointer for the whole manager, so lookups run one at a time. This lock is
  // taken before list_lock_.
  std::lock_guard<std::mutex> one(lookup_lock_);
  {
    // Released again before the browse starts, because accept_browse_result needs the same lock to
    // deliver the result.
    std::lock_guard<std::mutex> hold(list_lock_);
    lookup_requester_ = &requester;
  }
  DWORD code = 0;
  win32::ScopedHandle thread(transport_.browse(host, &code));
  {
    std::lock_guard<std::mutex> hold(list_lock_);
    // Cleared before the failure return as well, since the pointer leads to the caller's variable.
    lookup_requester_ = nullptr;
  }
  if (!thread) return false;
  thread.reset();
  cache_.flush();
  result = code;
  return true;
}

// True means that the browse ran, not that a server answered; an empty found.name tells that none
// did.
bool ServerManager::find_server_address(const std::string& address, ServerEntry& found,
                                        std::uint32_t& result) {
  found = {};
  if (!lookup_server(address, found, result)) return false;
  build_server_list();
  return true;
}

bool ServerManager::list_server_addresses(const std::string& name, std::string& text,
                                          std::size_t size) {
  text.clear();
  ServerConnection* server = find_server(name);
  if (!server) return false;
  const std::string spelling = server->name();
  for (const std::string& t : cache_.texts()) {
    ServerEntry e = ServerEntry::Parse(t);
    // The cache tells spellings apart, so the server's own spelling is compared exactly, whatever
    // case the caller used.
    if (e.name == spelling) text += e.transport + "/" + e.address + "\n";
  }
  if (size == 0) {
    text.clear();
  } else if (text.size() > size - 1) {
    // The size includes the NUL that SetReplyText adds: a size of 10 leaves 9 characters, and the
    // cut may fall inside a line.
    text.resize(size - 1);
  }
  return true;
}

bool ServerManager::add_server_entry(const ServerEntry& entry) {
  // Runs before the lock below because it takes list_lock_ itself. The cache has the address
  // before the connection is switched or made.
  if (entry.name.empty() || !accept_browse_result(entry, true)) return false;
  std::lock_guard<std::mutex> hold(list_lock_);
  if (ServerConnection* s = find_locked(entry.name)) {
    s->switch_address(entry.address);
  } else {
    servers_.push_back(make_server(entry));
  }
  return true;
}

bool ServerManager::close_server_applets(const std::string& name) {
  ServerConnection* s = find_server(name);
  if (!s) return false;
  s->log_off_applets();
  return true;
}

std::uint32_t ServerManager::find_login_key(const std::string& windows_user,
                                            const std::string& server,
                                            const std::string& messaging_user) {
  ServerConnection* s = find_server(server);
  return s ? s->login_key(windows_user, messaging_user) : 0;
}

std::uint32_t ServerManager::control(std::uint32_t code, const std::vector<std::uint8_t>& input,
                                     std::vector<std::uint8_t>& reply) {
  reply.clear();
  switch (code) {
    case kControlFindServer: {
      if (input.empty()) return kErrorMissingData;
      ServerEntry found;
      std::uint32_t result = 0;
      // The return value is not needed: a browse that could not start leaves result at 0 and the
      // name empty, which gives kErrorNotFound below.
      find_server_address(ServerEntry::Parse(InputText(input)).address, found, result);
      if (found.name.empty()) return result ? result : kErrorNotFound;
      SetReplyText(reply, found.text());
      return 0;
    }
    case kControlListAddresses: {
      if (input.empty()) return kErrorMissingData;
      std::string text;
      if (!list_server_addresses(InputText(input), text, kControlReplyMax)) return kErrorNotFound;
      SetReplyText(reply, text);
      return 0;
    }
    case kControlAddServer:
      if (input.empty()) return kErrorMissingData;
      return add_server_entry(ServerEntry::Parse(InputText(input))) ? 0 : kErrorNotFound;
    case kControlCloseServerApplets:
      if (input.empty()) return kErrorMissingData;
      return close_server_applets(InputText(input)) ? 0 : kErrorNotFound;
    case kControlTransportList:
      SetReplyText(reply, kTransportListText);
      return 0;
    default:
      return kErrorUnknownControl;
  }
}

}  // namespace sp
