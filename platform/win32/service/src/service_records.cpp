/*
 * Keeps each service as a registry key under kServicesKey and turns a record into a systemd unit.
 * Reading and writing go through RecordKey and must agree on the value names and types; what is
 * missing on reading gets a default. The unit side does not touch the registry: ServiceUnitText
 * builds the text, ServiceUnitName the file name, and systemctl is told of the change unless the
 * folder is overridden. Neither side calls the other, so a caller that deletes a record has to
 * remove its unit as well.
 */
#include "service_records.h"

#include "scm_wire.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "win32/errors.h"
#include "win32/registry.h"
#include "win32/root.h"
#include "win32/scoped_hkey.h"
#include "win32/winsvc.h"

extern char** environ;

namespace win32::service {
namespace {

class RecordKey {
 public:
  LSTATUS Open(const std::string& path, REGSAM sam) {
    return RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, sam, key_.receive());
  }
  // Opens the key when it exists already, so values that the caller does not set stay as they are.
  LSTATUS Create(const std::string& path) {
    return RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                           nullptr, key_.receive(), nullptr);
  }
  HKEY get() const { return key_.get(); }

 private:
  win32::ScopedHKey key_;
};

std::string RecordPath(const std::string& name) { return std::string(kServicesKey) + "\\" + name; }

bool RecordString(HKEY key, const char* value, std::string& out) {
  DWORD type = 0, size = 0;
  // The first query only learns the type and the size in bytes, the second fetches the data. A
  // value of a type other than the three string types counts as missing.
  if (RegQueryValueExA(key, value, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ))
    return false;
  std::string buffer(size + 2, '\0');
  if (RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<LPBYTE>(buffer.data()),
                       &size) != ERROR_SUCCESS)
    return false;
  // Drops the two spare bytes. The terminators stored with the value stay in, since a REG_MULTI_SZ
  // needs them to be split; single strings go through WithoutTerminator.
  buffer.resize(size);
  out = buffer;
  return true;
}

DWORD RecordDword(HKEY key, const char* value, DWORD fallback) {
  DWORD type = 0, v = 0, size = sizeof v;
  // A missing value, one of another type and one too large for a DWORD all give the fallback.
  if (RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<LPBYTE>(&v), &size) !=
          ERROR_SUCCESS ||
      type != REG_DWORD)
    return fallback;
  return v;
}

std::string WithoutTerminator(std::string s) {
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

// systemctl with the arguments; its outcome is only logged by systemctl itself.
void RunSystemctl(std::vector<std::string> args) {
  // Inserted before the pointers below are taken, because an insertion moves the strings they
  // point into.
  args.insert(args.begin(), "systemctl");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, "systemctl", nullptr, nullptr, argv.data(), environ) == 0) {
    int status;
    // Waiting reaps the child and keeps successive calls in order, so that a reload has ended
    // before the enable that follows it. A signal only restarts the wait.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

// $VELDRA_SYSTEMD_UNIT_DIR names another folder for the units (tests); systemd is then not told.
const char* UnitFolderOverride() {
  const char* d = std::getenv("VELDRA_SYSTEMD_UNIT_DIR");
  // An empty variable counts as not set.
  return d && *d ? d : nullptr;
}

std::filesystem::path UnitFolder() {
  if (const char* d = UnitFolderOverride()) return d;
  return "/etc/systemd/system";
}

}  // namespace

DWORD ReadServiceRecord(const std::string& name, ServiceRecord& out) {
  RecordKey key;
  const LSTATUS r = key.Open(RecordPath(name), KEY_READ);
  if (r == ERROR_FILE_NOT_FOUND || r == ERROR_PATH_NOT_FOUND) return ERROR_SERVICE_DOES_NOT_EXIST;
  if (r != ERROR_SUCCESS) return static_cast<DWORD>(r);
  // Reset only once the key is open, so a failed read leaves the caller's record untouched.
  out = ServiceRecord{};
  // Stays when the listing has no match. Key names are matched without regard to case, so "SVC"
  // opens the key "Svc" and the loop below then puts "Svc" here.
  out.name = name;
  // The key's own spelling, as the listing has it.
  for (const std::string& n : ServiceNames())
    if (n.size() == name.size() &&
        std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
      out.name = n;
  std::string text;
  if (RecordString(key.get(), "DisplayName", text)) out.displayName = WithoutTerminator(text);
  if (RecordString(key.get(), "ImagePath", text)) out.imagePath = WithoutTerminator(text);
  if (RecordString(key.get(), "ObjectName", text)) out.account = WithoutTerminator(text);
  if (RecordString(key.get(), "DependOnService", text)) {
    std::size_t pos = 0;
    // "Alpha\0Beta\0\0" is read at 0 and at 6, and the empty string at 11 ends the list. The size
    // check ends it too when that last terminator is missing.
    while (pos < text.size() && text[pos]) {
      const std::string dep(text.c_str() + pos);
      out.dependencies.push_back(dep);
      pos += dep.size() + 1;
    }
  }
  out.type = RecordDword(key.get(), "Type", SERVICE_WIN32_OWN_PROCESS);
  out.start = RecordDword(key.get(), "Start", SERVICE_DEMAND_START);
  out.errorControl = RecordDword(key.get(), "ErrorControl", SERVICE_ERROR_NORMAL);
  out.deleteFlag = RecordDword(key.get(), "DeleteFlag", 0) != 0;
  return ERROR_SUCCESS;
}

DWORD WriteServiceRecord(const ServiceRecord& rec) {
  RecordKey key;
  LSTATUS r = key.Create(RecordPath(rec.name));
  if (r != ERROR_SUCCESS) return static_cast<DWORD>(r);
  // Both helpers do nothing once r holds an error, so the first failure stops the later writes and
  // is what the caller gets. Values written before it remain.
  auto setString = [&](const char* value, DWORD type, const std::string& s) {
    if (r == ERROR_SUCCESS)
      r = RegSetValueExA(key.get(), value, 0, type, reinterpret_cast<const BYTE*>(s.c_str()),
                         static_cast<DWORD>(s.size() + 1));
  };
  auto setDword = [&](const char* value, DWORD v) {
    if (r == ERROR_SUCCESS)
      r = RegSetValueExA(key.get(), value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
  };
  setString("DisplayName", REG_SZ, rec.displayName);
  setString("ImagePath", REG_EXPAND_SZ, rec.imagePath);
  // An empty account is written as "LocalSystem", so it reads back under that name and not as
  // empty.
  setString("ObjectName", REG_SZ, rec.account.empty() ? "LocalSystem" : rec.account);
  setDword("Type", rec.type);
  setDword("Start", rec.start);
  setDword("ErrorControl", rec.errorControl);
  std::string block;
  // Each name ends in a NUL and one more ends the list: Alpha and Beta give 12 bytes.
  for (const std::string& d : rec.dependencies) block += d + '\0';
  block += '\0';
  if (r == ERROR_SUCCESS) {
    if (rec.dependencies.empty())
      RegDeleteValueA(key.get(), "DependOnService");
    else
      r = RegSetValueExA(key.get(), "DependOnService", 0, REG_MULTI_SZ,
                         reinterpret_cast<const BYTE*>(block.data()),
                         static_cast<DWORD>(block.size()));
  }
  return static_cast<DWORD>(r);
}

DWORD DeleteServiceRecord(const std::string& name) {
  const LSTATUS r = RegDeleteTreeA(HKEY_LOCAL_MACHINE, RecordPath(name).c_str());
  if (r == ERROR_SUCCESS) RegDeleteKeyA(HKEY_LOCAL_MACHINE, RecordPath(name).c_str());
  // Gives a missing key the service error that ReadServiceRecord uses for it.
  return r == ERROR_FILE_NOT_FOUND ? ERROR_SERVICE_DOES_NOT_EXIST : static_cast<DWORD>(r);
}

DWORD MarkServiceForDelete(const std::string& name) {
  RecordKey key;
  // Opened and not created, so that marking an unknown name does not bring a record into being.
  LSTATUS r = key.Open(RecordPath(name), KEY_ALL_ACCESS);
  if (r != ERROR_SUCCESS) return static_cast<DWORD>(r);
  const DWORD one = 1;
  r = RegSetValueExA(key.get(), "DeleteFlag", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one),
                     sizeof one);
  return static_cast<DWORD>(r);
}

std::vector<std::string> ServiceNames() {
  std::vector<std::string> out;
  RecordKey key;
  if (key.Open(kServicesKey, KEY_READ) != ERROR_SUCCESS) return out;
  for (DWORD i = 0;; ++i) {
    char name[REG_MAX_KEY_NAME + 1];
    // The length goes in as the buffer size and comes out as the name's length without its NUL, so
    // it is set anew for each key.
    DWORD len = sizeof name;
    // Any error ends the listing, the one for "no more keys" being the normal case.
    if (RegEnumKeyExA(key.get(), i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    out.emplace_back(name, len);
  }
  return out;
}

bool ServicesKeyWritable() {
  RecordKey key;
  // Tests by doing: the services key is created if it was missing, and stays.
  return key.Create(kServicesKey) == ERROR_SUCCESS;
}

void InstallSystemdUnit(const ServiceRecord& rec) {
  if (!SystemdRunning()) return;
  const std::filesystem::path file = UnitFolder() / ServiceUnitName(rec.name);
  {
    std::ofstream out(file, std::ios::trunc);
    out << ServiceUnitText(rec.name, rec.displayName, rec.imagePath, rec.dependencies, rec.start);
    if (!out) return;
  }
  if (UnitFolderOverride()) return;
  RunSystemctl({"daemon-reload"});
  // Boot, system and automatic start are 0, 1 and 2, so this takes all three. ServiceUnitText
  // writes the [Install] section, which enabling needs, under the same condition.
  if (rec.start <= SERVICE_AUTO_START) RunSystemctl({"enable", ServiceUnitName(rec.name)});
}

void RemoveSystemdUnit(const std::string& name) {
  if (!SystemdRunning()) return;
  const std::filesystem::path file = UnitFolder() / ServiceUnitName(name);
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return;
  // Disabled while the file still exists, since systemctl reads its [Install] section to find the
  // links to remove. The reload after the removal makes systemd forget the unit.
  if (!UnitFolderOverride()) RunSystemctl({"disable", ServiceUnitName(name)});
  std::filesystem::remove(file, ec);
  if (!UnitFolderOverride()) RunSystemctl({"daemon-reload"});
}

}  // namespace win32::service

namespace win32 {

bool SystemdRunning() {
  std::error_code ec;
  // systemd makes this folder at boot, and its own sd_booted makes the same check.
  return std::filesystem::is_directory("/run/systemd/system", ec);
}

std::string ServiceUnitName(const std::string& name) {
  // Unit names take letters, digits and ":_.-"; anything else is written as \xNN, as
  // systemd-escape does.
  std::string out;
  for (unsigned char c : name) {
    if (std::isalnum(c) || c == ':' || c == '_' || c == '.' || c == '-') {
      out += static_cast<char>(c);
    } else {
      char b[8];
      // The blank in "a b" becomes \x20, giving "a\x20b.service". A backslash is escaped as well,
      // so an escaped name cannot be mistaken for a plain one.
      std::snprintf(b, sizeof b, "\\x%02x", c);
      out += b;
    }
  }
  return out + ".service";
}

std::string ServiceUnitText(const std::string& name, const std::string& displayName,
                            const std::string& binaryPath,
                            const std::vector<std::string>& dependencies, DWORD startType) {
  // Values are written so that systemd takes them literally: '%' specifiers doubled, and the
  // command's words quoted with their backslashes, quotes and '$' escaped.
  auto literal = [](const std::string& s) {
    std::string out;
    for (char c : s) {
      if (c == '%') out += '%';
      // A line break would end the setting and let the rest of the value be read as a new line of
      // the unit.
      if (c == '\n' || c == '\r') c = ' ';
      out += c;
    }
    return out;
  };
  auto quoted = [&](const std::string& word) {
    std::string out = "\"";
    // Goes through literal first, so '%' is doubled here too. A word such as a"b$c becomes
    // "a\"b$$c".
    for (char c : literal(word)) {
      if (c == '\\' || c == '"') out += '\\';
      if (c == '$') out += '$';
      out += c;
    }
    return out + "\"";
  };
  std::string exec;
  // Each word is quoted by itself, so a program path with blanks stays one word.
  for (const std::string& w : service::SplitImagePath(binaryPath)) exec += (exec.empty() ? "" : " ") + quoted(w);
  std::string text = "[Unit]\nDescription=" + literal(displayName.empty() ? name : displayName) + "\n";
  std::string after = "After=network.target";
  for (const std::string& d : dependencies) {
    text += "Requires=" + ServiceUnitName(d) + "\n";
    // Requires pulls the other unit in but sets no order. Naming it under After as well makes this
    // service wait for it.
    after += " " + ServiceUnitName(d);
  }
  // With Type=notify systemd holds the unit as starting until the service sends READY=1, and takes
  // that message from the main process only.
  text += after + "\n\n[Service]\nType=notify\nNotifyAccess=main\nExecStart=" + exec + "\n";
  text += "Environment=" + quoted("VELDRA_ROOT=" + SystemRoot().string()) + "\n";
  text += "TimeoutStartSec=150\nTimeoutStopSec=30\nKillMode=mixed\n";
  if (startType <= SERVICE_AUTO_START) text += "\n[Install]\nWantedBy=multi-user.target\n";
  return text;
}

}  // namespace win32
