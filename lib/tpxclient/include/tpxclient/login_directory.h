// The directory calls that login and logout make. The directory library builds on this library,
// so it lends them through this seam: it sets them before main, and its link option keeps that
// object in every program that links it. In a program without it these calls fail and do
// nothing: no directory access is set up at login, and a password that must be sent hashed is
// sent empty, never in clear.
#pragma once

#include <cstdint>
#include <string>

namespace tpx {

struct LoginDirectory {
  // Directory access for the named server; its end.
  bool (*init)(const char* system_name, std::uint8_t option) = nullptr;
  bool (*exit)() = nullptr;
  // The value of an entry of the domain (at least 64 bytes), read with the record mask.
  bool (*read_entry)(const char* domain, const char* class_name, const char* class_value,
                     const char* key_name, char* value, std::uint16_t mask) = nullptr;
  // The stored form of the owner's password.
  bool (*hash_password)(const char* owner, const char* password, std::string& out,
                        bool time_stamp) = nullptr;
  // Upper-cases an OEM text in place.
  char* (*oem_upper)(char* text) = nullptr;
};

void SetLoginDirectory(const LoginDirectory& calls);
const LoginDirectory& GetLoginDirectory();

}  // namespace tpx
