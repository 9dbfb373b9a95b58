// The login profiles of the Windows user (HKCU "Software\Vantorel AG\Tpx": "UserProfiles",
// "DefaultProfile", "HiddenServers", seeded from HKLM) and the servers the service provider
// knows. Every operation is safe to call from several threads; the protected password text of a
// profile line is stored sealed with the user's data protection key, never in clear.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "tpxclient/tpx_login.h"

namespace tpx {

// Two addresses name a server: node and rest, written "node/rest".
struct AddressPair {
  std::string node, rest;
  AddressPair() = default;
  AddressPair(std::string n, std::string r) : node(std::move(n)), rest(std::move(r)) {}
  // Splits at the first '/'; a text without '/' gives two empty parts.
  static AddressPair FromText(const std::string& text);
  std::string Text() const { return node + "/" + rest; }
  bool operator==(const AddressPair&) const = default;
};

struct ServerRecord {
  std::string name;
  AddressPair first, second;
  // Equal also when the two address pairs are swapped.
  bool operator==(const ServerRecord& o) const {
    return name == o.name && ((first == o.first && second == o.second) ||
                              (first == o.second && second == o.first));
  }
};

namespace mup {
// Reads the "SecurePassword" setting of HKLM, then the store.
bool init();
bool _read();
std::uint32_t secure_password();
void set_secure_password(std::uint32_t value);  // tests and the applet
}  // namespace mup

bool writeProfileStore();
bool getProfile(std::uint32_t index, LoginProfile& profile, bool* is_default);
bool getProfiles(std::vector<LoginProfile>& profiles, std::string& default_name);
bool getProfileSettings(std::vector<LoginProfile>& profiles, std::string& default_name,
                        std::set<std::string>& hidden);
bool setProfileSettings(const std::vector<LoginProfile>& profiles, const std::string& default_name,
                        const std::set<std::string>& hidden);
bool setHiddenServers(const std::set<std::string>& hidden);
bool updateProfile(const LoginProfile& profile);
bool addProfile(const LoginProfile& profile, bool make_default);

// The profile line of the registry value (protected text sealed) and its reader; the reader
// takes a text the seal does not open as the protected text itself.
std::string ProfileLine(const LoginProfile& profile, std::uint32_t secure_password);
bool ReadProfileLine(const std::string& line, LoginProfile& profile);

namespace srv {
// Reads the provider's transport list (control request 1004) and refreshes the server list.
bool init();
}  // namespace srv
bool refreshServers();
bool getServers(std::vector<ServerRecord>& servers);
bool getServerLists(std::vector<ServerRecord>& servers, std::vector<std::string>& lines);
bool setServers(const std::vector<ServerRecord>& servers);
bool saveServers();
bool addListedServer(const ServerRecord& server);
// server name, node and rest: completes the rest (name given) or the name (name empty).
bool resolveServerAddress(std::string& server, std::string& node, std::string& rest);
// The last error of the server operations.
std::uint32_t server_error();

}  // namespace tpx
