// The service records under HKEY_LOCAL_MACHINE "SYSTEM\CurrentControlSet\Services".
#pragma once

#include <string>
#include <vector>

#include "win32/types.h"

namespace win32::service {

inline constexpr char kServicesKey[] = "SYSTEM\\CurrentControlSet\\Services";

struct ServiceRecord {
  std::string name;  // as the key is spelt
  std::string displayName;
  std::string imagePath;
  DWORD type = 0, start = 0, errorControl = 0;
  std::vector<std::string> dependencies;
  std::string account;
  bool deleteFlag = false;
};

// ERROR_SUCCESS, ERROR_SERVICE_DOES_NOT_EXIST, or the registry's error.
DWORD ReadServiceRecord(const std::string& name, ServiceRecord& out);
DWORD WriteServiceRecord(const ServiceRecord& record);
DWORD DeleteServiceRecord(const std::string& name);
DWORD MarkServiceForDelete(const std::string& name);
// The names of all records.
std::vector<std::string> ServiceNames();
// True when the services key can be written by this account.
bool ServicesKeyWritable();

// The systemd unit of a record, where systemd runs the machine: written, enabled when the
// service starts automatically, and removed again.
void InstallSystemdUnit(const ServiceRecord& record);
void RemoveSystemdUnit(const std::string& name);

}  // namespace win32::service
