// The client-library calls of a login, behind one seam (the real library in a host, a recording
// fake in tests), and the one login session of a process that every connection object shares.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "configurator/directory.h"

namespace configurator {

// The login record of a session; texts are cut to the widths the server accepts.
struct LoginInfo {
  std::string profile;   // up to 127 characters
  std::string server;    // up to 15
  std::string user;      // up to 63
  std::uint32_t passwordValue = 0;
  std::string text;      // the alternative login's text, up to 71
};

class ClientLibrary {
 public:
  virtual ~ClientLibrary() = default;
  // 0 not started, 1 started, 2 logged in.
  virtual int State() = 0;
  virtual bool Startup(const std::string& numberConversionFolder) = 0;
  virtual bool Login(const std::string& profile, LoginInfo& record) = 0;
  virtual bool Validate(const LoginInfo& record) = 0;
  // The record of the process's current login (made by the host itself, for instance).
  virtual bool Session(LoginInfo& record) = 0;
  virtual void Logout() = 0;
  virtual void Cleanup() = 0;
  // Full paths of the entries of a server folder (folders end with "/"); false when the
  // listing failed.
  virtual bool List(const std::string& folder, std::vector<std::string>& paths) = 0;
};

ClientLibrary& RealClientLibrary();

// The services the connection objects made from now on use; null restores the real ones.
void UseServices(ClientLibrary* library, Directory* directory);
ClientLibrary& CurrentClientLibrary();
Directory& CurrentDirectory();

// The process's login session: each connection object holds one share from its creation on.
// The record is filled by the first successful login and copied by later ones; when the last
// share goes, the process logs out and the client library is shut down.
class LoginSession {
 public:
  static void Acquire();
  static void Release();
  static int Shares();
  // Keeps the record of a successful login for the later connection objects of the process.
  static void Remember(const LoginInfo& record);
  // The record of the session's login; false when nobody has logged in yet.
  static bool Recall(LoginInfo& record);
};

}  // namespace configurator
