// The TLS tunnel of a TCP session: the settings that switch it on, the configuration file the
// tunnel program (stunnel) is started with for one connection, and the running child itself.
//
// The generated configuration always verifies the server: its certificate chain against the
// configured CA file and its name (or address) against the host the session connects to. A
// session with encryption on never falls back to plain text; the caller turns every failure
// here into a connect error.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/zyq_client.h"
#include "win32/process.h"

namespace sp {

// Values below "Software\Vantorel AG\Tpx\ServiceProvider" (the current user's key, else the
// machine's): UseEncryption, Tunnel and TunnelCAFile.
struct TunnelSettings {
  bool use_encryption = false;
  std::string program;  // the tunnel program; empty when none is configured
  // The CA certificates (PEM) the server's chain must lead to; the system's bundle when the
  // value is missing.
  std::string ca_file;
};
inline constexpr const char* kTunnelCaFileValue = "TunnelCAFile";
inline constexpr const char* kSystemCaBundle = "/etc/ssl/certs/ca-certificates.crt";

// Reads the settings; problems are logged as warnings and leave encryption off.
TunnelSettings ReadTunnelSettings(CZyqClient& log);

// Whether `host` can go into the configuration as it is: a host name or dotted address of
// letters, digits, '.', '-' and '_' (nothing that could end a line or start another keyword).
bool TunnelHostIsSafe(const std::string& host);

struct TunnelConfig {
  std::string folder;  // native folder of the log and the process id file, ending in '/'
  std::string host;    // the session's host text: the tunnel connects there and checks this name
  std::uint16_t local_port = 0;
  std::uint16_t tunnel_port = 0;
  std::string ca_file;   // native path
  std::string pid_file;  // native path
};

// The configuration text, one line feed after every line.
std::string MakeTunnelConfig(const TunnelConfig& config);

// A running tunnel program. Ends the child when it goes.
class TunnelProcess {
 public:
  TunnelProcess() = default;
  ~TunnelProcess() { kill(); }
  TunnelProcess(const TunnelProcess&) = delete;
  TunnelProcess& operator=(const TunnelProcess&) = delete;

  // Starts `program` with the configuration path as its one argument (a running child is ended
  // first). False with the last error set when the child could not be started.
  bool start(const std::string& program, const std::string& config_path, CZyqClient& log);
  // Terminates the child (exit code 0) and forgets it; the terminate result, false when none ran.
  bool kill();
  bool running() const { return info_.hProcess != nullptr; }
  // Waits up to `ms` for the child to end; true (with its exit code) when it has ended.
  bool ended_within(DWORD ms, DWORD& exit_code) const;

 private:
  PROCESS_INFORMATION info_{};
};

}  // namespace sp
