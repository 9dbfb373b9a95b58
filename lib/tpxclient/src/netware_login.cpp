// The NetWare login name: the NetWare client libraries are loaded at run time.
#include "tpxclient/netware_login.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "tpx_log.h"
#include "win32/errors.h"
#include "win32/module.h"

namespace tpx {
namespace {

// Code 255 gives "text (error code: 255/0xFF)". The buffer is ample, since 32 bits need at most
// eight hex digits and a terminator.
std::string NdsMessage(const std::string& text, std::uint32_t code) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%X", code);
  return text + " (error code: " + std::to_string(code) + "/0x" + hex + ")";
}

using NWCallsInitProc = std::uint32_t (*)(void*, void*);
using NWIsDSAuthenticatedProc = std::uint32_t (*)();
using NWDSCreateContextHandleProc = std::uint32_t (*)(std::uint32_t*);
using NWDSFreeContextProc = std::uint32_t (*)(std::uint32_t);
using NWDSWhoAmIProc = std::uint32_t (*)(std::uint32_t, char*);

// The NetWare client: both libraries and one directory context for one lookup.
class NdsContext : public NdsDirectory {
 public:
  // A throwing constructor never reaches the destructor, so each failure path here unloads what
  // was loaded so far. Creating the directory context is the last step that can fail, so no
  // failure path has a context to free.
  NdsContext() {
    net_ = Load("netwin32.dll");
    cal_ = LoadLibraryA("calwin32.dll");
    if (!cal_) {
      // The error code is read before FreeLibrary, which may overwrite it.
      const DWORD e = GetLastError();
      FreeLibrary(net_);
      throw NdsError("cannot load library 'calwin32.dll' (error " + std::to_string(e) + ")", 0);
    }
    try {
      auto init = Proc<NWCallsInitProc>(cal_, "NWCallsInit");
      authenticated_ = Proc<NWIsDSAuthenticatedProc>(net_, "NWIsDSAuthenticated");
      auto create = Proc<NWDSCreateContextHandleProc>(net_, "NWDSCreateContextHandle");
      free_ = Proc<NWDSFreeContextProc>(net_, "NWDSFreeContext");
      who_ = Proc<NWDSWhoAmIProc>(net_, "NWDSWhoAmI");
      // The library is initialised before the context is requested from it. A non-zero result from
      // either call counts as failure and travels in the exception.
      if (std::uint32_t rc = init(nullptr, nullptr)) throw NdsError("NdsContext::NdsContext: NWCallsInit failed", rc);
      if (std::uint32_t rc = create(&context_))
        throw NdsError("NdsContext::NdsContext: NWDSCreateContextHandle failed", rc);
    } catch (...) {
      FreeLibrary(net_);
      FreeLibrary(cal_);
      throw;
    }
  }
  ~NdsContext() override {
    // The context goes first because free_ points into netwin32.dll, which must still be loaded. A
    // failure is only logged, as a destructor should not throw.
    if (std::uint32_t rc = free_(context_))
      detail::Log().debug("NdsContext::~NdsContext: NWDSFreeContext returned %04X", rc);
    FreeLibrary(net_);
    FreeLibrary(cal_);
  }
  NdsContext(const NdsContext&) = delete;
  NdsContext& operator=(const NdsContext&) = delete;

  bool isAuthenticated() override { return authenticated_() != 0; }
  std::string whoAmI() override {
    char name[515] = {};
    if (std::uint32_t rc = who_(context_, name)) throw NdsError("NdsContext::whoAmI: NWDSWhoAmI failed", rc);
    // The length is bounded by the array, so a name that filled it without a terminator would
    // still be read within bounds.
    return std::string(name, strnlen(name, sizeof name));
  }

 private:
  static HMODULE Load(const char* file) {
    HMODULE m = LoadLibraryA(file);
    // The Win32 error goes into the text, while the NdsError code stays 0 because no NetWare call
    // has failed.
    if (!m) throw NdsError(std::string("cannot load library '") + file + "' (error " + std::to_string(GetLastError()) + ")", 0);
    return m;
  }
  template <class P>
  static P Proc(HMODULE m, const char* name) {
    auto p = reinterpret_cast<P>(GetProcAddress(m, name));
    if (!p) throw NdsError(std::string("cannot get proc address '") + name + "' (error " + std::to_string(GetLastError()) + ")", 0);
    return p;
  }

  HMODULE net_ = nullptr, cal_ = nullptr;
  NWIsDSAuthenticatedProc authenticated_ = nullptr;
  NWDSFreeContextProc free_ = nullptr;
  NWDSWhoAmIProc who_ = nullptr;
  std::uint32_t context_ = 0;
};

}  // namespace

NdsError::NdsError(const std::string& text, std::uint32_t code) : std::runtime_error(NdsMessage(text, code)), code_(code) {}

// Walks "attribute=value" pairs separated by dots and returns the first exact, case-sensitive
// match. For "CN=ann.OU=dev" and "OU", the first pass reads CN and ann, the second reads OU and
// dev, and value becomes "dev". On false, value is left untouched.
bool extractNameValue(const std::string& name, const std::string& attribute, std::string& value) {
  std::istringstream in(name);
  std::string a, v;
  while (std::getline(in, a, '=')) {
    // A name without "=", such as "ann.dev", is swallowed whole by the first getline, so nothing
    // is left to read here and the lookup fails.
    if (!std::getline(in, v, '.')) return false;
    if (a == attribute) {
      value = v;
      return true;
    }
    // The value just read ended with the input rather than at a dot, so no further pair can
    // follow.
    if (in.eof()) return false;
  }
  return false;
}

bool get_netware_username(NdsDirectory& directory, char* buffer, std::size_t capacity) {
  auto& log = detail::Log();
  try {
    if (!directory.isAuthenticated()) {
      log.error("get_netware_username(): not logged in");
      return false;
    }
    const std::string name = directory.whoAmI();
    if (name.empty()) {
      log.error("get_netware_username(): could not determine who am i (empty name)");
      return false;
    }
    std::string cn;
    if (!extractNameValue(name, "CN", cn)) {
      log.error("get_netware_username(): error while extracting CN value from <%s>", name.c_str());
      return false;
    }
    // With a null buffer or zero capacity the call only tests whether a user name can be
    // determined, and still returns true.
    if (buffer && capacity > 0) {
      log.debug("get_netware_username(): copying username to buffer...");
      // The terminator needs a place too: a capacity of 8 takes seven characters, and eight are
      // refused before anything is written.
      if (cn.size() >= capacity) {
        log.error("get_netware_username(): resulting username <%s> would be too long and not fit into the buffer",
                  cn.c_str());
        return false;
      }
      log.debug("get_netware_username(): buffer size ok");
      // The cast to unsigned char is needed because toupper is undefined for negative values other
      // than EOF, which accented characters can produce where char is signed.
      for (std::size_t i = 0; i < cn.size(); ++i)
        buffer[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(cn[i])));
      buffer[cn.size()] = '\0';
    }
    return true;
  } catch (const NdsError& e) {
    log.error("get_netware_username(): NdsError: %s", e.what());
    return false;
  }
}

bool get_netware_username(char* buffer, std::size_t capacity) {
  try {
    // Loading the libraries can throw before the other overload enters its own try block, so this
    // one needs a handler as well.
    NdsContext context;
    return get_netware_username(context, buffer, capacity);
  } catch (const NdsError& e) {
    detail::Log().error("get_netware_username(): NdsError: %s", e.what());
    return false;
  }
}

}  // namespace tpx
