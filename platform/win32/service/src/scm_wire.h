// What the controller calls, the service manager program and the service processes share: the
// manager's folder and socket, the record exchange over SOCK_SEQPACKET sockets, and the text form
// of a service status.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "win32/winsvc.h"

namespace win32::service {

// Environment of a service process that the manager started: its channel descriptor and name.
inline constexpr char kChannelEnv[] = "VELDRA_SCM_CHANNEL";
inline constexpr char kServiceEnv[] = "VELDRA_SCM_SERVICE";
// Where a controller finds the manager program when set.
inline constexpr char kProgramEnv[] = "VELDRA_SCM_PROGRAM";

// run/scm under the system root, made when missing with mode 0700. Empty with the last error set
// when it cannot be made, or when it exists but is not a folder of this account closed to others.
std::string ManagerFolder();
std::string ManagerSocketPath(const std::string& folder);

// True when the peer of a connected socket is this account or root.
bool PeerTrusted(int sock, pid_t* pid = nullptr);

// Sends one record; false on failure.
bool SendRecord(int sock, const std::string& record);
// Receives one record; false when the peer closed, on error, or after `timeoutMs` (-1: none).
bool RecvRecord(int sock, std::string& record, int timeoutMs = -1);

// Splits a record at tabs.
std::vector<std::string> SplitFields(const std::string& record);
// A name that can travel in a record and name a registry key.
bool ValidServiceName(const std::string& name);

std::string FormatStatus(const SERVICE_STATUS& s);
bool ParseStatus(const std::string& text, SERVICE_STATUS& s);

// The program and arguments of an ImagePath: a quoted path and what follows, or an unquoted path.
std::vector<std::string> SplitImagePath(const std::string& imagePath);

}  // namespace win32::service
