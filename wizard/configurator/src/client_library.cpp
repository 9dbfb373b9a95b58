/*
 * Wraps the client library behind the ClientLibrary interface and keeps the process-wide login
 * state that the configurator's parts share. One mutex-guarded record holds the replaceable
 * services, the number of session shares and the remembered login. Callers fetch the services
 * through the Current functions, which fall back to the real ones when none were set. Each Acquire
 * needs a matching Release; the last one forgets the login, logs out and cleans up.
 */
#include "configurator/client_library.h"

#include <mutex>

#include "tpxclient/tpx_api.h"
#include "tpxclient/tpx_distrib.h"
#include "tpxclient/tpx_login.h"
#include "win32/file_system.h"
#include "win32/shell_folder.h"
#include "win32/file.h"
#include "win32/thread.h"

namespace configurator {

namespace {

// The folder of the number-conversion files: the common application data folder (the temporary
// folder when the shell has none), then Vantorel\AcdConfigurator\NumberConversion; every level is
// created when missing.
std::string NumberConversionFolder() {
  char base[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, base))) GetTempPathA(MAX_PATH, base);
  std::string folder = base;
  // The empty first level checks the base folder itself. CreateDirectoryA makes one level at a
  // time, so the path grows step by step.
  for (const char* level : {"", "Vantorel", "AcdConfigurator", "NumberConversion"}) {
    if (*level) {
      // A base that already ends in a separator, such as a drive root, gets no second one.
      if (folder.empty() || (folder.back() != '\\' && folder.back() != '/')) folder += '\\';
      folder += level;
    }
    if (GetFileAttributesA(folder.c_str()) == INVALID_FILE_ATTRIBUTES) CreateDirectoryA(folder.c_str(), nullptr);
  }
  return folder;
}

std::string CutText(const char* text, std::size_t width) {
  std::string s(text);
  return s.substr(0, width);
}

class RealLibrary final : public ClientLibrary {
 public:
  int State() override { return tpx::state(); }
  bool Startup(const std::string&) override {
    // Events go to the starting thread's queue; the configurator ignores them.
    return tpx::startup("AcdConfigurator", GetCurrentThreadId(), 1024, NumberConversionFolder(), nullptr);
  }
  bool Login(const std::string& profile, LoginInfo& record) override {
    tpx::LoginRecord raw{};
    // The record is filled only after a successful login, so a failed one leaves the caller's data
    // alone.
    if (!tpx::login(true, profile.c_str(), &raw, true)) return false;
    record.profile = CutText(raw.profile, 127);
    record.server = CutText(raw.server, 15);
    record.user = CutText(raw.user, 63);
    record.passwordValue = raw.key;
    record.text = CutText(raw.text, 63);
    return true;
  }
  bool Validate(const LoginInfo& r) override {
    return tpx::validate(r.server.c_str(), r.user.c_str(), r.passwordValue, r.text.c_str(), true) != 0;
  }
  bool Session(LoginInfo& record) override {
    // Without an attached session there is nothing to report. The text field is not set here and
    // keeps the caller's value.
    if (tpx::state() != tpx::kAttached) return false;
    record.profile = tpx::profile().substr(0, 127);
    record.server = tpx::server().substr(0, 15);
    record.user = tpx::user(false).substr(0, 63);
    record.passwordValue = tpx::user_key();
    return true;
  }
  void Logout() override { tpx::logout(); }
  void Cleanup() override { tpx::cleanup(); }
  bool List(const std::string& folder, std::vector<std::string>& paths) override {
    std::vector<tpx::distrib::Node> nodes;
    if (!tpx::distrib::ls(folder, 1, nodes)) return false;
    // Paths are appended, so entries already in the vector stay.
    for (const auto& n : nodes) paths.push_back(n.path);
    return true;
  }
};

struct SessionState {
  std::mutex lock;
  ClientLibrary* library = nullptr;
  Directory* directory = nullptr;
  int shares = 0;
  bool remembered = false;
  LoginInfo record;
};

SessionState& Session() {
  static SessionState s;
  return s;
}

}  // namespace

ClientLibrary& RealClientLibrary() {
  static RealLibrary library;
  return library;
}

// A null pointer brings back the real service. The objects are not owned and must outlive their
// use here.
void UseServices(ClientLibrary* library, Directory* directory) {
  std::lock_guard g(Session().lock);
  Session().library = library;
  Session().directory = directory;
}

// The lock covers the choice of library, not the calls made through the returned reference.
ClientLibrary& CurrentClientLibrary() {
  std::lock_guard g(Session().lock);
  return Session().library ? *Session().library : RealClientLibrary();
}

Directory& CurrentDirectory() {
  std::lock_guard g(Session().lock);
  return Session().directory ? *Session().directory : ClientLibraryDirectory();
}

void LoginSession::Acquire() {
  std::lock_guard g(Session().lock);
  ++Session().shares;
}

void LoginSession::Release() {
  {
    std::lock_guard g(Session().lock);
    // Surplus releases do nothing, and with other shares left the session stays up: of three
    // shares, only the third release goes on.
    if (Session().shares == 0 || --Session().shares > 0) return;
    Session().remembered = false;
    Session().record = {};
  }
  // The inner block has ended because CurrentClientLibrary takes the same non-recursive mutex;
  // calling it with the lock held would deadlock.
  ClientLibrary& library = CurrentClientLibrary();
  if (library.State() == tpx::kAttached) library.Logout();
  // The state is read afresh, so cleanup also runs when the logout has just brought the library
  // back to started.
  if (library.State() == tpx::kStarted) library.Cleanup();
}

int LoginSession::Shares() {
  std::lock_guard g(Session().lock);
  return Session().shares;
}

void LoginSession::Remember(const LoginInfo& record) {
  std::lock_guard g(Session().lock);
  Session().record = record;
  Session().remembered = true;
}

bool LoginSession::Recall(LoginInfo& record) {
  std::lock_guard g(Session().lock);
  // False leaves the record untouched; a login is available from Remember until the last share is
  // released.
  if (!Session().remembered) return false;
  record = Session().record;
  return true;
}

}  // namespace configurator
