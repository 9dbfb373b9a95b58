// Remote commands on the server's distribution service: a file store of folders, files, keys and
// flags. Each function sends one text command ("rm", "get", "ls", ...) in a synchronous request
// through tpx::call under the logged-in user's name and reads the answer; true when the answer
// status is 1 and the function's own steps succeeded. Nothing throws; no state is kept.
//
// Names that come from the server and become local paths (the base name of a fetched file, the
// names of listed files) are accepted only as plain file-name components (IsPlainFileName), and a
// fetched file lands only inside the folder it was fetched into. Arguments the command sends
// without quotes are refused when they hold a blank or a double quote.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tpx::distrib {

// Record sizes of the service's answer files and request objects.
inline constexpr std::size_t kKeyRecordSize = 82;
inline constexpr std::size_t kKeyNameSize = 16;
inline constexpr std::size_t kKeyValueSize = 66;
inline constexpr std::size_t kNodeRecordSize = 204;
inline constexpr std::size_t kCommandSize = 512;

struct Key {
  std::string name;
  std::string value;
  int number = 0;  // 0 for keys read from a key file
};

struct Node {
  std::string path;  // full path on the server
  std::string name;  // base name
  std::uint32_t size = 0;
  std::array<std::uint8_t, 8> date{};  // SmiDate bytes of the last change, local time, mark 'c'
};

// The record layouts (exactly kKeyRecordSize / kNodeRecordSize bytes).
std::array<std::uint8_t, kKeyRecordSize> KeyRecord(const std::string& name, const std::string& value);
std::array<std::uint8_t, kNodeRecordSize> NodeRecord(const Node& node);
Key ParseKeyRecord(const std::uint8_t* record);
Node ParseNodeRecord(const std::uint8_t* record);

// An argument as a quoted argument travels: enclosed in double quotes when it holds a blank.
// False for an argument that itself holds a double quote.
bool QuoteArgument(const std::string& argument, std::string& out);
// An argument that travels bare: neither blanks, tabs nor double quotes.
bool IsBareArgument(const std::string& argument);
// A single plain file-name component: not empty, not "." or "..", no '/', '\\' or ':', no control
// characters.
bool IsPlainFileName(const std::string& name);
// The text after the last '/' (all of it without one).
std::string BaseName(const std::string& server_name);

bool rm(const std::string& name);
bool cp(const std::string& source, const std::string& target);
bool mv(const std::string& source, const std::string& target);
bool mkdir(const std::string& path);
bool mktree(const std::string& path);
// Text form: the local name of the received key file.
bool getkeys(const std::string& name, std::string& key_file);
// List form: appends the keys of the received key file, which is then deleted.
bool getkeys(const std::string& name, std::vector<Key>& keys);
bool getkey(const std::string& name, const std::string& key, std::string& value);
bool setkey(const std::string& name, const std::string& key, const std::string& value);
bool setkey(const std::string& name, const Key& key);
bool getfileformat(const std::string& name, std::int32_t& format);
bool getflag(const std::string& name, std::uint8_t& flag);
bool clean_inventory(const std::string& path);
// Fetches a server file to a local target. A target that is an existing folder receives the file
// under the server name's base name, which must be a plain file name. `received` (optional) gets
// the local path written.
bool get(const std::string& server_name, const std::string& local_target, std::string* received = nullptr);
bool put(const std::string& local_file, const std::string& server_name);
// Text form: the local name of the received listing file.
bool ls(const std::string& name, int mode, std::string& listing_file);
// List form: appends the nodes of the received listing file, which is then deleted.
bool ls(const std::string& name, int mode, std::vector<Node>& nodes);
bool find(const std::string& name, const std::vector<Key>& criteria, std::vector<Node>& nodes);

}  // namespace tpx::distrib
