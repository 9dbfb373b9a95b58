// Remote commands on the distribution service (see tpx_distrib.h).
#include "tpxclient/tpx_distrib.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <vector>

#include "tpx_log.h"
#include "tpxclient/address.h"
#include "tpxclient/smi.h"
#include "tpxclient/tpx_api.h"
#include "tpxclient/wire.h"
#include "win32/path_map.h"
#include "win32/utf.h"

namespace tpx::distrib {
namespace {

// Layout of a node record: path in bytes 0 to 127, name in 128 to 191, size as 32 bits at 192,
// date bytes from 196. NodeRecord and ParseNodeRecord both work from these offsets, so a change
// here alters what is sent as well as what is read.
constexpr std::size_t kNodePathSize = 128;
constexpr std::size_t kNodeNameOffset = 128;
constexpr std::size_t kNodeNameSize = 64;
constexpr std::size_t kNodeSizeOffset = 192;
constexpr std::size_t kNodeDateOffset = 196;
constexpr std::uint16_t kDistribSuccess = 1;

// The user name the service is asked under: the text after the last '/' of the user address.
bool DistribUserName(std::string& user) {
  // The last slash decides, so "A/B/ANNA" gives "ANNA". An address without a slash yields no user,
  // and DistribCall then sends nothing.
  const std::string address = tpx::user_address();
  const std::size_t slash = address.rfind('/');
  if (slash == std::string::npos) return false;
  user = address.substr(slash + 1);
  return true;
}

// A path as the platform layer maps it (Windows form or native); empty when it cannot be mapped.
std::string DistribNative(const std::string& path) {
  std::string native;
  if (path.empty() || !win32::MapPath(win32::Utf8ToUtf16(path), native)) return {};
  return native;
}

// One request and its answer. `extra` are the objects after the command (object 27).
struct DistribAnswer {
  // tpx::call is handed just the pointer and no size, so the buffer has the full SMI_MAX_SIZE from
  // the start. Data() returns pointers into it, which hold only as long as this object lives.
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(SMI_MAX_SIZE, 0);
  const std::uint8_t* Data(std::uint32_t tag, std::uint32_t* length = nullptr) const {
    return SMI_GetObjectData(bytes.data(), bytes.size(), tag, length);
  }
  // The local file named by a file object, empty when there is none.
  std::string FileName(std::uint32_t tag) const {
    std::uint32_t length = 0;
    const std::uint8_t* p = Data(tag, &length);
    if (!p) return {};
    // A name that cannot be mapped also ends as the empty string, so callers see it the same way
    // as a missing object.
    return DistribNative(tpx::wire::GetFieldText(p, length));
  }
};

// Builds the request, puts the user into its header, sends it and reads the status from the
// answer. True needs both a completed call and kDistribSuccess; after false the contents of
// `answer` mean nothing.
bool DistribCall(const std::string& command, const std::vector<SMI_OBJDESC>& extra, DistribAnswer& answer) {
  // The extra byte keeps a terminating zero behind the command in its fixed-size block.
  if (command.size() + 1 > kCommandSize) return false;
  std::string user;
  if (!DistribUserName(user)) return false;
  // The block goes out at its full size whatever the command's length, so it starts zeroed and the
  // rest is padding.
  std::array<char, kCommandSize> text{};
  std::memcpy(text.data(), command.data(), command.size());
  std::vector<SMI_OBJDESC> objects;
  SMI_OBJDESC cmd;
  cmd.tag = SMI_OBJTAG_SFTCMD;
  cmd.length = kCommandSize;
  cmd.data = text.data();
  objects.push_back(cmd);
  // The descriptors hold bare pointers to the caller's data, which must therefore outlive this
  // call.
  objects.insert(objects.end(), extra.begin(), extra.end());
  SmiMessagePtr request(SMI_GenObject("TPX:DIS", "QEL:DIS", 0, SMI_SFT_CMD, SMI_REQUEST, 0,
                                      static_cast<int>(objects.size()), objects.data()));
  if (!request) return false;
  // SMI_GenObject is not given the user, so the header is read back, its third address set and the
  // header written again before sending.
  SmiHeader header;
  if (!SmiHeader::Read(request.get(), SMI_HEADER_SIZE, header)) return false;
  SmiHeader::SetText(header.third_address, user.c_str());
  header.Write(request.get());
  detail::Log().debug("%s", command.c_str());
  if (!tpx::call(request.get(), answer.bytes.data(), 0)) return false;
  SmiHeader reply;
  return SmiHeader::Read(answer.bytes.data(), answer.bytes.size(), reply) && reply.status == kDistribSuccess;
}

bool DistribSimple(const std::string& command) {
  DistribAnswer answer;
  return DistribCall(command, {}, answer);
}

// "verb" + " " + each argument quoted; false for an empty or unquotable argument.
bool DistribQuotedCommand(const char* verb, std::initializer_list<const std::string*> arguments,
                          std::string& command) {
  command = verb;
  for (const std::string* argument : arguments) {
    std::string quoted;
    if (argument->empty() || !QuoteArgument(*argument, quoted)) return false;
    command += ' ';
    command += quoted;
  }
  return true;
}

// Reads whole fixed-size records from an answer file, then deletes the file.
template <typename Parse, typename Out>
void DistribReadRecords(const std::string& file, std::size_t size, Parse parse, std::vector<Out>& out) {
  // An answer without a file arrives here as an empty name; `out` then stays as it was.
  if (file.empty()) return;
  {
    // The inner block closes the stream before the file is deleted below.
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> record(size);
    // A read that comes up short ends the loop, so an incomplete tail is dropped: two and a half
    // records give two. Records are appended to what `out` already holds.
    while (in.read(reinterpret_cast<char*>(record.data()), static_cast<std::streamsize>(size)))
      out.push_back(parse(record.data()));
  }
  std::remove(file.c_str());
}

// Checked before KeyRecord is called, because that function cuts long texts silently. The value
// may be empty, the name may not.
bool DistribValidKey(const std::string& name, const std::string& value) {
  return !name.empty() && name.size() < kKeyNameSize && value.size() < kKeyValueSize - 2;
}

}  // namespace

// The name is cut one byte short of its field, so a zero remains behind it. Callers that must not
// lose characters check with DistribValidKey first.
std::array<std::uint8_t, kKeyRecordSize> KeyRecord(const std::string& name, const std::string& value) {
  std::array<std::uint8_t, kKeyRecordSize> r{};
  tpx::wire::PutFieldText(r.data(), kKeyNameSize, std::string_view(name).substr(0, kKeyNameSize - 1));
  tpx::wire::PutFieldText(r.data() + kKeyNameSize, kKeyValueSize, std::string_view(value).substr(0, 63));
  return r;
}

std::array<std::uint8_t, kNodeRecordSize> NodeRecord(const Node& node) {
  std::array<std::uint8_t, kNodeRecordSize> r{};
  tpx::wire::PutFieldText(r.data(), kNodePathSize, std::string_view(node.path).substr(0, kNodePathSize - 1));
  tpx::wire::PutFieldText(r.data() + kNodeNameOffset, kNodeNameSize,
                          std::string_view(node.name).substr(0, kNodeNameSize - 1));
  tpx::wire::PutU32(r.data() + kNodeSizeOffset, node.size);
  // The date is copied as raw bytes, in the order put() builds them.
  std::memcpy(r.data() + kNodeDateOffset, node.date.data(), node.date.size());
  return r;
}

// The record carries a name and a value and nothing for the third member, which is set to 0.
Key ParseKeyRecord(const std::uint8_t* record) {
  return Key{tpx::wire::GetFieldText(record, kKeyNameSize),
             tpx::wire::GetFieldText(record + kKeyNameSize, kKeyValueSize), 0};
}

// The mirror of NodeRecord: same offsets and field sizes, with the date taken over undecoded.
Node ParseNodeRecord(const std::uint8_t* record) {
  Node node;
  node.path = tpx::wire::GetFieldText(record, kNodePathSize);
  node.name = tpx::wire::GetFieldText(record + kNodeNameOffset, kNodeNameSize);
  node.size = tpx::wire::GetU32(record + kNodeSizeOffset);
  std::memcpy(node.date.data(), record + kNodeDateOffset, node.date.size());
  return node;
}

// A space is what brings in the quotes: ab stays ab, while a b is sent as "a b". No escape exists
// for a quote inside the text, so such an argument is refused and `out` is left alone.
bool QuoteArgument(const std::string& argument, std::string& out) {
  if (argument.find('"') != std::string::npos) return false;
  out = argument.find(' ') == std::string::npos ? argument : '"' + argument + '"';
  return true;
}

// For arguments that are put into a command without QuoteArgument; a blank, tab or quote would
// change how the command splits.
bool IsBareArgument(const std::string& argument) {
  return argument.find_first_of(" \t\"") == std::string::npos;
}

bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The loop variable is unsigned so that UTF-8 bytes from 0x80 up pass; as signed values they
  // would be below 0x20 and be refused.
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':') return false;
  return true;
}

// "a/b/c.txt" gives "c.txt", and a name without a slash comes back whole. "a/b/" gives the empty
// string, which get() refuses when the target is a folder.
std::string BaseName(const std::string& server_name) {
  const std::size_t slash = server_name.rfind('/');
  return slash == std::string::npos ? server_name : server_name.substr(slash + 1);
}

// As in cp, mv, mkdir and mktree below, the && stops a refused argument before anything is sent.
// True means the service reported success.
bool rm(const std::string& name) {
  std::string command;
  return DistribQuotedCommand("rm", {&name}, command) && DistribSimple(command);
}

bool cp(const std::string& source, const std::string& target) {
  std::string command;
  return DistribQuotedCommand("cp", {&source, &target}, command) && DistribSimple(command);
}

bool mv(const std::string& source, const std::string& target) {
  std::string command;
  return DistribQuotedCommand("mv", {&source, &target}, command) && DistribSimple(command);
}

bool mkdir(const std::string& path) {
  std::string command;
  return DistribQuotedCommand("mkdir", {&path}, command) && DistribSimple(command);
}

bool mktree(const std::string& path) {
  std::string command;
  return DistribQuotedCommand("mktree", {&path}, command) && DistribSimple(command);
}

// Success does not imply a file: when the answer names none, `key_file` keeps its old value and
// the result is still true. The file is left for the caller to read and delete.
bool getkeys(const std::string& name, std::string& key_file) {
  std::string command;
  DistribAnswer answer;
  if (!DistribQuotedCommand("getkeys", {&name}, command) || !DistribCall(command, {}, answer)) return false;
  const std::string file = answer.FileName(SMI_OBJTAG_SFTKEY);
  if (!file.empty()) key_file = file;
  return true;
}

bool getkeys(const std::string& name, std::vector<Key>& keys) {
  // Starts empty, so an answer without a file becomes success with no keys added.
  std::string file;
  if (!getkeys(name, file)) return false;
  DistribReadRecords(file, kKeyRecordSize, ParseKeyRecord, keys);
  return true;
}

bool getkey(const std::string& name, const std::string& key, std::string& value) {
  std::string command;
  // The key goes into the command unquoted, so it must be bare; the name may contain spaces.
  if (key.empty() || !IsBareArgument(key) || !DistribQuotedCommand("getkey", {&name}, command)) return false;
  command += ' ' + key;
  DistribAnswer answer;
  if (!DistribCall(command, {}, answer)) return false;
  std::uint32_t length = 0;
  const std::uint8_t* record = answer.Data(SMI_OBJTAG_SFTKEY, &length);
  // A missing or short record leaves `value` untouched while the call still returns true, so
  // callers should preset it.
  if (record && length >= kKeyRecordSize) value = ParseKeyRecord(record).value;
  return true;
}

bool setkey(const std::string& name, const std::string& key, const std::string& value) {
  std::string command;
  if (!DistribValidKey(key, value) || !DistribQuotedCommand("setkey", {&name}, command)) return false;
  // The descriptor points into this local array, which has to stay alive until DistribCall
  // returns.
  const auto record = KeyRecord(key, value);
  SMI_OBJDESC object;
  object.tag = SMI_OBJTAG_SFTKEY;
  object.length = kKeyRecordSize;
  object.data = record.data();
  DistribAnswer answer;
  return DistribCall(command, {object}, answer);
}

bool setkey(const std::string& name, const Key& key) { return setkey(name, key.name, key.value); }

bool getfileformat(const std::string& name, std::int32_t& format) {
  std::string command;
  DistribAnswer answer;
  if (!DistribQuotedCommand("getfileformat", {&name}, command) || !DistribCall(command, {}, answer)) return false;
  std::uint32_t length = 0;
  const std::uint8_t* p = answer.Data(SMI_OBJTAG_SFTCMD, &length);
  // An answer without the value is no answer to the question.
  if (!p || length < 4) return false;
  // The 32 bits are taken as signed: 0xffffffff is delivered as -1.
  format = static_cast<std::int32_t>(tpx::wire::GetU32(p));
  return true;
}

bool getflag(const std::string& name, std::uint8_t& flag) {
  // The name is appended without quotes, so one with a space is refused here instead of being
  // split into two arguments.
  if (name.empty() || !IsBareArgument(name)) return false;
  DistribAnswer answer;
  if (!DistribCall("getflag " + name, {}, answer)) return false;
  std::uint32_t length = 0;
  // The service returns the flag under the same tag that carries the command in the request; the
  // first byte is the value.
  const std::uint8_t* p = answer.Data(SMI_OBJTAG_SFTCMD, &length);
  if (!p || length < 1) return false;
  flag = p[0];
  return true;
}

bool clean_inventory(const std::string& path) {
  if (path.empty() || !IsBareArgument(path)) return false;
  return DistribSimple("clean_inventory " + path);
}

bool get(const std::string& server_name, const std::string& local_target, std::string* received) {
  namespace fs = std::filesystem;
  std::string command;
  if (!DistribQuotedCommand("get", {&server_name}, command)) return false;
  command += " X";
  // The destination is settled before the request, so that a name that would leave the folder
  // fetches nothing.
  const std::string folder = DistribNative(local_target);
  std::string destination = folder;
  std::error_code ec;
  // The error code overload does not throw. A path that does not exist yet gives false, and
  // local_target is then taken as the complete file name.
  const bool into_folder = !folder.empty() && fs::is_directory(folder, ec);
  const std::string base = BaseName(server_name);
  if (into_folder) {
    if (!IsPlainFileName(base)) {
      detail::Log().error("tpx::distrib::get: refused server name \"%s\"", server_name.c_str());
      return false;
    }
    // into_folder implies a non-empty folder, so back() has a character to look at.
    if (destination.back() != '/') destination += '/';
    destination += base;
  }
  // Empty here means that the local target could not be mapped; nothing has been requested yet.
  if (destination.empty()) return false;
  DistribAnswer answer;
  if (!DistribCall(command, {}, answer)) return false;
  // A usable answer has both the directory object and the document object; one without the other
  // counts as failure.
  if (!answer.Data(SMI_OBJTAG_SFTDIR)) return false;
  const std::string file = answer.FileName(SMI_OBJTAG_DOC);
  if (file.empty()) return false;
  if (into_folder) {
    // What is opened must lie in the folder: a link planted under the name is not followed.
    const fs::path target = fs::path(destination);
    if (fs::is_symlink(target, ec) ||
        fs::weakly_canonical(target, ec).parent_path() != fs::canonical(folder, ec)) {
      detail::Log().error("tpx::distrib::get: \"%s\" leaves \"%s\"", destination.c_str(), local_target.c_str());
      std::remove(file.c_str());
      return false;
    }
  }
  // rename fails when the received file and the destination lie on different file systems, so the
  // content is then copied. The source is deleted after the copy has succeeded, which leaves the
  // data in place if it fails.
  if (std::rename(file.c_str(), destination.c_str()) != 0) {
    fs::copy_file(file, destination, fs::copy_options::overwrite_existing, ec);
    if (ec) return false;
    std::remove(file.c_str());
  }
  if (received) *received = destination;
  return true;
}

bool put(const std::string& local_file, const std::string& server_name) {
  std::string command;
  if (local_file.empty() || !DistribQuotedCommand("put", {&server_name}, command)) return false;
  // DistribCall applies the same limit but says nothing; checking here gives a log entry and stops
  // before the local file is looked at.
  if (command.size() + 1 > kCommandSize) {
    detail::Log().error("\"%s\" too big", command.c_str());
    return false;
  }
  // The quoting above has already refused an empty name, so back() is valid. A trailing slash
  // would leave no base name for the node record.
  if (server_name.back() == '/') {
    detail::Log().error("\"%s\" ends with '/'", command.c_str());
    return false;
  }
  const std::string native = DistribNative(local_file);
  if (native.empty() || native.size() > SMI_FILENAME_MAX) return false;  // a file object cannot name it
  Node node;
  // The record's path is cut at 127 bytes, while the command still carries the whole server name.
  node.path = server_name.substr(0, kNodePathSize - 1);
  node.name = BaseName(server_name);
  // Unlike the path, a base name of 64 bytes or more is refused, not shortened.
  if (node.name.size() >= kNodeNameSize) {
    detail::Log().error("\"%s\" basename too big", command.c_str());
    return false;
  }
  struct stat st {};
  // Both the node record and the document descriptor get the size as 32 bits, so 4294967295 bytes
  // is the largest file accepted. Directories and devices are turned away.
  if (::stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 0xffffffffLL) return false;
  node.size = static_cast<std::uint32_t>(st.st_size);
  std::tm local{};
  const std::time_t written = st.st_mtime;
  if (!localtime_r(&written, &local)) return false;
  const int year = local.tm_year + 1900;
  // The year is split in two bytes and the month counted from 1: 5 March 2024, 14:07:09 local time
  // becomes 20, 24, 3, 5, 14, 7, 9, followed by the letter c.
  node.date = {static_cast<std::uint8_t>(year / 100), static_cast<std::uint8_t>(year % 100),
               static_cast<std::uint8_t>(local.tm_mon + 1), static_cast<std::uint8_t>(local.tm_mday),
               static_cast<std::uint8_t>(local.tm_hour), static_cast<std::uint8_t>(local.tm_min),
               static_cast<std::uint8_t>(local.tm_sec), static_cast<std::uint8_t>('c')};
  const auto record = NodeRecord(node);
  SMI_OBJDESC dir;
  dir.tag = SMI_OBJTAG_SFTDIR;
  dir.length = kNodeRecordSize;
  dir.data = record.data();
  SMI_OBJDESC doc;
  doc.tag = SMI_OBJTAG_DOC;
  doc.type = SMI_OBJTYPE_FILE;
  doc.length = node.size;
  // For a file object the data is the path of the file and the length is the size of the file, not
  // of the path.
  doc.data = native.c_str();
  DistribAnswer answer;
  return DistribCall(command, {dir, doc}, answer);
}

bool ls(const std::string& name, int mode, std::string& listing_file) {
  std::string command;
  DistribAnswer answer;
  if (!DistribQuotedCommand("ls", {&name}, command)) return false;
  // The mode follows the name as a decimal number, for example ls "a b" 1.
  command += ' ' + std::to_string(mode);
  if (!DistribCall(command, {}, answer)) return false;
  // As with getkeys, true without a file leaves `listing_file` unchanged; otherwise the caller
  // owns the file.
  const std::string file = answer.FileName(SMI_OBJTAG_SFTDIR);
  if (!file.empty()) listing_file = file;
  return true;
}

bool ls(const std::string& name, int mode, std::vector<Node>& nodes) {
  std::string file;
  if (!ls(name, mode, file)) return false;
  DistribReadRecords(file, kNodeRecordSize, ParseNodeRecord, nodes);
  return true;
}

bool find(const std::string& name, const std::vector<Key>& criteria, std::vector<Node>& nodes) {
  // Without criteria there is nothing to search by, so the request becomes a plain listing with
  // mode 1.
  if (criteria.empty()) return ls(name, 1, nodes);
  std::string command;
  if (!DistribQuotedCommand("find", {&name}, command)) return false;
  std::vector<std::array<std::uint8_t, kKeyRecordSize>> records;
  for (const Key& key : criteria) {
    // One invalid criterion refuses the whole search; leaving it out would widen the result.
    if (!DistribValidKey(key.name, key.value)) return false;
    records.push_back(KeyRecord(key.name, key.value));
  }
  // The descriptors are built in a second pass, once `records` has stopped growing. A push_back
  // may move the arrays and leave earlier pointers dangling.
  std::vector<SMI_OBJDESC> objects;
  for (const auto& record : records) {
    SMI_OBJDESC object;
    object.tag = SMI_OBJTAG_SFTKEY;
    object.length = kKeyRecordSize;
    object.data = record.data();
    objects.push_back(object);
  }
  DistribAnswer answer;
  if (!DistribCall(command, objects, answer)) return false;
  DistribReadRecords(answer.FileName(SMI_OBJTAG_SFTDIR), kNodeRecordSize, ParseNodeRecord, nodes);
  return true;
}

}  // namespace tpx::distrib
