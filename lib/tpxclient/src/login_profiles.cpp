// The login profile store and the known servers.
#include "tpxclient/login_profiles.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "cheapcvl/mail_text.h"
#include "tpx_core.h"
#include "tpx_log.h"
#include "tpxclient/registry_key.h"
#include "tpxclient/separated_lists.h"
#include "tpxclient/sp_records.h"
#include "tpxclient/token_stream.h"
#include "tpxclient/tpx_api.h"
#include "tpxclient/tpx_connection.h"
#include "win32/dpapi.h"
#include "win32/localmem.h"

namespace tpx {
namespace {

constexpr char kProfileStoreProfilesValue[] = "UserProfiles";
constexpr char kProfileStoreDefaultValue[] = "DefaultProfile";
constexpr char kProfileStoreHiddenValue[] = "HiddenServers";

// The whole store and the server lists behind one lock: every operation re-reads or writes all
// of it, and the dialogs and the login may run on different threads.
struct ProfileStore {
  // Recursive because the operations nest: addProfile holds it while calling ReadStore and
  // writeProfileStore, and the latter locks it again.
  std::recursive_mutex mutex;
  std::vector<LoginProfile> profiles;
  std::string default_name;
  std::set<std::string> hidden;
  // When not zero, ProfileLine writes each nonzero key as 1.
  std::uint32_t secure_password = 0;
  std::vector<ServerRecord> servers;
  // The provider's protocol lines; the text before the first comma is a node name that ListedNode
  // accepts.
  std::vector<std::string> lines;
  // Outcome of the latest control request, unless resolveServerAddress replaced it; read through
  // server_error.
  std::uint32_t error = 0;
};
// The object is never deleted, so threads and static destructors that still run at program end
// find it intact.
ProfileStore& Store() {
  static ProfileStore* s = new ProfileStore();
  return *s;
}

// The store's lock for work that asks the provider (control and server-enumeration requests
// take the API lock): the API lock first, the order every caller keeps, so that a start-up,
// which fills the server lists under the API lock, and such work on another thread cannot wait
// for each other.
struct ProviderStoreLock {
  // Members are constructed in the order of declaration, so this order is the lock order and must
  // not be swapped. Both mutexes are recursive, which lets getServerLists call getServers under
  // the lock.
  std::lock_guard<std::recursive_mutex> api{detail::core().api};
  std::lock_guard<std::recursive_mutex> store{Store().mutex};
};

std::string TrimBlanks(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// The lines of a multi-string value (or, with `plain`, of a string value as one line).
std::vector<std::string> ReadLines(RegistryKey& key, const char* value, bool plain) {
  std::vector<std::string> lines;
  DWORD size = 0, type = 0;
  if (!key.QueryValueSize(value, &size, &type) || size == 0) return lines;
  if (plain) {
    std::string s;
    if (type == REG_SZ && key.QueryString(value, s) && !s.empty()) lines.push_back(s);
    return lines;
  }
  if (type != REG_MULTI_SZ) return lines;
  // Two more zero bytes than the value has, so the list is terminated even if the registry data
  // was stored without its closing zeros.
  std::vector<char> data(size + 2, '\0');
  DWORD got = size;
  if (!key.QueryValue(value, REG_MULTI_SZ, data.data(), &got)) return lines;
  SplitList(data.data(), lines, '\0');
  return lines;
}

// The protected text sealed for the current user, in Base64; empty when sealing fails.
std::string Seal(const std::string& text) {
  DATA_BLOB in{static_cast<DWORD>(text.size()), reinterpret_cast<BYTE*>(const_cast<char*>(text.data()))};
  DATA_BLOB out{};
  // With the user interface forbidden the call fails rather than prompts. The caller then stores
  // an empty field and not the plain text.
  if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return {};
  std::string b64;
  cvl_Base64Encode(out.pbData, out.cbData, b64, false);
  // CryptProtectData allocates the result with LocalAlloc, so it has to be released here after the
  // Base64 copy is made.
  LocalFree(out.pbData);
  return b64;
}

// Opens a sealed text; false when the text is not one (then it is the protected text itself).
bool Unseal(const std::string& sealed, std::string& text) {
  // Gives false for an empty text, for one that is not Base64 and for data that the current user
  // cannot open; ParseProfileLine then takes a non-empty text as it stands.
  if (sealed.empty()) return false;
  std::vector<std::uint8_t> bytes;
  if (cvl_Base64Decode(sealed, bytes) == 0 || bytes.empty()) return false;
  DATA_BLOB in{static_cast<DWORD>(bytes.size()), bytes.data()};
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return false;
  text.assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
  LocalFree(out.pbData);
  return true;
}

// Reads a profile line; `sealed` tells whether its protected text was sealed.
bool ParseProfileLine(const std::string& line, LoginProfile& profile, bool& sealed) {
  // The fields are name, user, server, key and text, separated by commas. Only name and server are
  // required: Home,joe,SRV1 is a full profile with key 0 and no text.
  itokenstring in(line, ',', '"');
  std::string name, user, server, key, text;
  in >> name >> user >> server;
  name = TrimBlanks(name);
  user = TrimBlanks(user);
  server = TrimBlanks(server);
  if (name.empty() || server.empty()) return false;
  in >> key >> text;
  // An empty text counts as sealed, so a profile without one does not cause the store to be
  // rewritten.
  sealed = true;
  std::string opened;
  if (!text.empty() && !Unseal(text, opened)) {
    sealed = false;
    opened = text;
  }
  profile = LoginProfile(name, user, server, static_cast<std::uint32_t>(std::strtoul(key.c_str(), nullptr, 10)),
                         opened);
  return true;
}

// Reloads profiles, default name and hidden servers from the registry; the caller holds the store
// lock. If the user's key cannot be opened, the lists in memory stay as they were.
bool ReadStore() {
  ProfileStore& s = Store();
  RegistryKey user;
  if (!user.Open(HKEY_CURRENT_USER, kTpxKey, true)) return false;
  s.profiles.clear();
  std::vector<std::string> lines = ReadLines(user, kProfileStoreProfilesValue, false);
  // A user without profile lines is given the machine's, either as a multi-string or as a single
  // plain string, and they are copied to the user's key so that later reads find them there.
  if (lines.empty()) {
    RegistryKey machine;
    if (machine.Open(HKEY_LOCAL_MACHINE, kTpxKey, false)) {
      lines = ReadLines(machine, kProfileStoreProfilesValue, false);
      if (lines.empty()) lines = ReadLines(machine, kProfileStoreProfilesValue, true);
    }
    if (!lines.empty()) {
      user.SetMultiString(kProfileStoreProfilesValue, lines);
      // A single seeded profile also becomes the default. This must come before the default name
      // is read below, or the first read would miss it.
      if (lines.size() == 1) {
        std::string first;
        itokenstring(lines.front(), ',', '"') >> first;
        first = TrimBlanks(first);
        if (!first.empty()) user.SetString(kProfileStoreDefaultValue, first);
      }
    }
  }
  std::string def;
  user.QueryString(kProfileStoreDefaultValue, def);
  s.default_name = TrimBlanks(def);
  s.hidden.clear();
  for (const std::string& h : ReadLines(user, kProfileStoreHiddenValue, false))
    if (std::string t = TrimBlanks(h); !t.empty()) s.hidden.insert(t);
  bool plain_text_seen = false;
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    LoginProfile p;
    bool sealed = true;
    if (!ParseProfileLine(line, p, sealed)) {
      detail::Log().error("mup::_read: incomplete profile <%s>", line.c_str());
      continue;
    }
    // The first line wins. After Home,joe,SRV1 a second Home is dropped, and so is Work,joe,SRV1
    // with the same user and server. Dropped lines vanish from the registry with the next write,
    // since that writes the list in memory.
    const bool duplicate = std::any_of(s.profiles.begin(), s.profiles.end(), [&](const LoginProfile& q) {
      return q.name() == p.name() || (q.user() == p.user() && q.server() == p.server());
    });
    if (duplicate) {
      detail::Log().debug("mup::_read: ignoring duplicate profile for <%s,%s>", p.user().c_str(), p.server().c_str());
      continue;
    }
    plain_text_seen |= !sealed;
    s.profiles.push_back(p);
  }
  // Protected texts found in the plain form (machine seeds, older lines) are sealed at once.
  if (plain_text_seen) writeProfileStore();
  return true;
}

// Sends one control request and returns the reply as text; the caller holds the provider lock. A
// non-empty input goes with its terminator, hence size + 1, and an empty one as null with length
// 0. The error is recorded on success as well, so it describes the latest request.
bool Control(std::uint32_t code, const std::string& input, std::size_t reply_size, std::string& reply) {
  std::vector<char> out(reply_size, '\0');
  std::uint32_t length = 0;
  const bool ok = ioctl(code, input.empty() ? nullptr : input.c_str(), input.empty() ? 0 : static_cast<std::uint32_t>(input.size() + 1),
                        out.data(), static_cast<std::uint32_t>(out.size()), &length, 0);
  Store().error = last_error();
  if (!ok) return false;
  // The text ends at the first zero byte, the reported length or the buffer's end, whichever comes
  // first.
  reply.assign(out.data(), strnlen(out.data(), std::min<std::size_t>(length, out.size())));
  return true;
}

// Rebuilds the list by counting the index up until the enumeration fails or gives an empty name. A
// server whose addresses cannot be fetched is left out and the others are still read; the result
// is true in either case.
bool RefreshServersLocked() {
  ProfileStore& s = Store();
  s.servers.clear();
  AddressPair previous;
  for (std::uint32_t index = 0;; ++index) {
    std::uint8_t entry[20] = {};
    if (!serverenum(index, entry)) break;
    // The name takes the first 16 bytes and may fill them without a terminator, hence the bounded
    // length.
    const std::string name(reinterpret_cast<const char*>(entry), strnlen(reinterpret_cast<const char*>(entry), 16));
    if (name.empty()) break;
    std::string reply;
    if (!Control(sp::kControlServerAddresses, name, 512, reply)) continue;
    const auto nl = reply.find('\n');
    ServerRecord r;
    r.name = name;
    // The reply has one address per line: "A/x", a newline and "B/y" give first as A and x and
    // second as B and y. Without a newline the whole reply is the first address.
    r.first = AddressPair::FromText(reply.substr(0, nl));
    if (nl != std::string::npos) {
      const auto nl2 = reply.find('\n', nl + 1);
      r.second = AddressPair::FromText(reply.substr(nl + 1, nl2 == std::string::npos ? std::string::npos : nl2 - nl - 1));
    }
    s.servers.push_back(r);
  }
  return true;
}

// Sends each server as name@node/rest with its first address only. It stops at the first failure,
// so the servers before it are already stored.
bool SaveServersLocked() {
  for (const ServerRecord& r : Store().servers) {
    std::string reply;
    if (!Control(sp::kControlStoreServer, r.name + "@" + r.first.node + "/" + r.first.rest, 256, reply)) return false;
  }
  return true;
}

// The server line whose text before its first ',' is the node.
bool ListedNode(const std::string& node) {
  return std::any_of(Store().lines.begin(), Store().lines.end(),
                     [&](const std::string& l) { return l.substr(0, l.find(',')) == node; });
}

}  // namespace

// Splits at the first slash, so A/x/y gives node A and rest x/y. A text without a slash gives an
// empty pair.
AddressPair AddressPair::FromText(const std::string& text) {
  const auto slash = text.find('/');
  if (slash == std::string::npos) return {};
  return AddressPair(text.substr(0, slash), text.substr(slash + 1));
}

// The counterpart of ParseProfileLine. A profile with key 0 is written with three fields and its
// text is left out. With secure_password set, key 5 is written as 1, so the original number is
// gone after the next read.
std::string ProfileLine(const LoginProfile& p, std::uint32_t secure_password) {
  otokenstring out(',', '"');
  out << p.name() << p.user() << p.server();
  if (p.key() != 0) {
    out << (secure_password ? 1u : p.key());
    out << (p.text().empty() ? std::string() : Seal(p.text()));
  }
  return out.str();
}

bool ReadProfileLine(const std::string& line, LoginProfile& profile) {
  bool sealed = true;
  // The flag is dropped here: a line given by a caller is only read, and nothing is written back
  // to seal it.
  return ParseProfileLine(line, profile, sealed);
}

namespace mup {

bool init() {
  ProfileStore& s = Store();
  std::lock_guard lock(s.mutex);
  RegistryKey machine;
  std::uint32_t v = 0;
  // Read before ReadStore, because that may write the profiles back at once and ProfileLine then
  // uses this setting. If the value is missing, the current setting stays.
  if (machine.Open(HKEY_LOCAL_MACHINE, kTpxKey, false) && machine.QueryDWORD("SecurePassword", v))
    s.secure_password = v;
  return ReadStore();
}

bool _read() {
  std::lock_guard lock(Store().mutex);
  return ReadStore();
}

std::uint32_t secure_password() {
  std::lock_guard lock(Store().mutex);
  return Store().secure_password;
}

void set_secure_password(std::uint32_t value) {
  std::lock_guard lock(Store().mutex);
  Store().secure_password = value;
}

}  // namespace mup

// Writes the state in memory over the stored one, so callers that change one item read the store
// first. The three values are written one after another, and a failure leaves the later ones with
// their old content.
bool writeProfileStore() {
  ProfileStore& s = Store();
  std::lock_guard lock(s.mutex);
  std::vector<std::string> lines;
  for (const LoginProfile& p : s.profiles) lines.push_back(ProfileLine(p, s.secure_password));
  RegistryKey user;
  if (!user.Open(HKEY_CURRENT_USER, kTpxKey, true)) return false;
  return user.SetMultiString(kProfileStoreProfilesValue, lines) && user.SetString(kProfileStoreDefaultValue, s.default_name) &&
         user.SetMultiString(kProfileStoreHiddenValue, s.hidden);
}

bool getProfile(std::uint32_t index, LoginProfile& profile, bool* is_default) {
  ProfileStore& s = Store();
  std::lock_guard lock(s.mutex);
  // Index 0 reloads the store and higher ones use the list in memory, so a caller counting up from
  // 0 until false walks one loaded list, unless another call changes it in between.
  if (index == 0) ReadStore();
  if (index >= s.profiles.size()) return false;
  profile = s.profiles[index];
  if (is_default) *is_default = profile.name() == s.default_name;
  return true;
}

bool getProfiles(std::vector<LoginProfile>& profiles, std::string& default_name) {
  ProfileStore& s = Store();
  std::lock_guard lock(s.mutex);
  // The result is not looked at; if the registry cannot be read, the caller gets the lists last
  // held in memory.
  ReadStore();
  profiles = s.profiles;
  default_name = s.default_name;
  return true;
}

bool getProfileSettings(std::vector<LoginProfile>& profiles, std::string& default_name, std::set<std::string>& hidden) {
  ProfileStore& s = Store();
  std::lock_guard lock(s.mutex);
  ReadStore();
  profiles = s.profiles;
  default_name = s.default_name;
  hidden = s.hidden;
  return true;
}

bool setProfileSettings(const std::vector<LoginProfile>& profiles, const std::string& default_name,
                        const std::set<std::string>& hidden) {
  ProfileStore& s = Store();
  std::lock_guard lock(s.mutex);
  s.profiles = profiles;
  s.default_name = default_name;
  s.hidden = hidden;
  return writeProfileStore();
}

// Does not reload first, and the write also covers the profiles and default name in memory. The
// store must therefore have been read before, or an empty list would replace the saved profiles.
bool setHiddenServers(const std::set<std::string>& hidden) {
  ProfileStore& s = Store();
  std::lock_guard lock(s.mutex);
  s.hidden = hidden;
  return writeProfileStore();
}

bool updateProfile(const LoginProfile& profile) {
  ProfileStore& s = Store();
  std::lock_guard lock(s.mutex);
  ReadStore();
  auto it = std::find_if(s.profiles.begin(), s.profiles.end(),
                         [&](const LoginProfile& p) { return p.name() == profile.name(); });
  // A name that is not in the store changes no profile and adds none; the store is still written,
  // and the result reports only that write.
  if (it != s.profiles.end()) *it = profile;
  return writeProfileStore();
}

bool addProfile(const LoginProfile& profile, bool make_default) {
  ProfileStore& s = Store();
  std::lock_guard lock(s.mutex);
  ReadStore();
  // A profile of the same name is removed and the new one goes to the end, so replacing a profile
  // this way moves it in the order getProfile counts.
  std::erase_if(s.profiles, [&](const LoginProfile& p) { return p.name() == profile.name(); });
  s.profiles.push_back(profile);
  if (make_default) s.default_name = profile.name();
  return writeProfileStore();
}

namespace srv {

// Loads the protocol lines first and then the servers. If the lines cannot be fetched, they are
// left empty, so addListedServer and resolveServerAddress refuse each node until a later call
// succeeds.
bool init() {
  ProfileStore& s = Store();
  ProviderStoreLock lock;
  s.lines.clear();
  std::string reply;
  if (!Control(sp::kControlProtocols, "", 128, reply)) {
    detail::SetError(s.error);
    return false;
  }
  SplitList(reply.c_str(), s.lines, '\n');
  return RefreshServersLocked();
}

}  // namespace srv

bool refreshServers() {
  ProviderStoreLock lock;
  return RefreshServersLocked();
}

bool getServers(std::vector<ServerRecord>& servers) {
  ProviderStoreLock lock;
  // The list is fetched anew from the provider, which discards entries that were only in memory.
  RefreshServersLocked();
  servers = Store().servers;
  return true;
}

bool getServerLists(std::vector<ServerRecord>& servers, std::vector<std::string>& lines) {
  ProviderStoreLock lock;
  getServers(servers);
  lines = Store().lines;
  return true;
}

// Returns true even when storing stops early; server_error then holds the error of the last
// request.
bool setServers(const std::vector<ServerRecord>& servers) {
  ProviderStoreLock lock;
  Store().servers = servers;
  SaveServersLocked();
  return true;
}

bool saveServers() {
  ProviderStoreLock lock;
  return SaveServersLocked();
}

// Accepts only a server whose first node is among the protocol lines, then sends the whole list
// again, not just the new entry.
bool addListedServer(const ServerRecord& server) {
  ProviderStoreLock lock;
  if (!ListedNode(server.first.node)) return false;
  Store().servers.push_back(server);
  SaveServersLocked();
  return true;
}

// Works in two ways. With a server name given, it looks in the fresh list for that name with the
// given node and returns the rest stored there. With an empty name it takes all three values from
// the reply: SRV1@A/x gives server SRV1, node A and rest x. An unlisted node is refused before the
// provider is asked.
bool resolveServerAddress(std::string& server, std::string& node, std::string& rest) {
  ProfileStore& s = Store();
  ProviderStoreLock lock;
  if (!ListedNode(node)) return false;
  std::string reply;
  if (!Control(sp::kControlResolveServer, node + "/" + rest, 256, reply)) return false;
  if (!server.empty()) {
    RefreshServersLocked();
    for (const ServerRecord& r : s.servers) {
      if (r.name != server) continue;
      if (r.first.node == node) {
        rest = r.first.rest;
      } else if (r.second.node == node) {
        rest = r.second.rest;
      } else {
        // The name fits but neither address has the node, so the search goes on to a later entry
        // of the same name.
        continue;
      }
      // The refresh above may have left the error of a server it skipped, so success resets it.
      s.error = 0;
      return true;
    }
    s.error = 67;
    return false;
  }
  const auto at = reply.find('@');
  if (at == std::string::npos) return false;
  server = reply.substr(0, at);
  const AddressPair pair = AddressPair::FromText(reply.substr(at + 1));
  node = pair.node;
  rest = pair.rest;
  s.error = 0;
  return true;
}

std::uint32_t server_error() {
  std::lock_guard lock(Store().mutex);
  return Store().error;
}

}  // namespace tpx
