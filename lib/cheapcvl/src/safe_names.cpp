#include "cheapcvl/safe_names.h"

#include <strings.h>

#include <cstring>

namespace {

constexpr std::size_t kMaxName = 200;

bool IsDeviceName(const std::string& name) {
  // Windows refuses these base names whatever extension follows.
  const std::string stem = name.substr(0, name.find('.'));
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$", "CONIN$",
                                         "CONOUT$"};
  for (const char* d : kDevices)
    if (strcasecmp(stem.c_str(), d) == 0) return true;
  if (stem.size() == 4 && (strncasecmp(stem.c_str(), "COM", 3) == 0 ||
                           strncasecmp(stem.c_str(), "LPT", 3) == 0))
    return stem[3] >= '0' && stem[3] <= '9';
  return false;
}

}  // namespace

bool cvl_SafeFileName(const char* outsideName, std::string& out) {
  out.clear();
  if (!outsideName) return false;
  const char* base = outsideName;
  for (const char* p = outsideName; *p; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') base = p + 1;
  for (const char* p = base; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 32 && c != 127) out += static_cast<char>(c);
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
  std::size_t lead = 0;
  while (lead < out.size() && out[lead] == ' ') ++lead;
  out.erase(0, lead);
  if (out.empty() || out == "." || out == "..") {
    out.clear();
    return false;
  }
  if (out.size() > kMaxName) {
    const std::size_t dot = out.rfind('.');
    const std::size_t extLen = (dot != std::string::npos && out.size() - dot <= 16)
                                   ? out.size() - dot : 0;
    out = out.substr(0, kMaxName - extLen) + out.substr(out.size() - extLen);
  }
  if (IsDeviceName(out)) out.insert(0, "_");
  return true;
}

bool cvl_SafePathInFolder(const std::string& folder, const char* outsideName, std::string& out,
                          std::size_t maxLength) {
  out.clear();
  std::string name;
  if (!cvl_SafeFileName(outsideName, name)) return false;
  std::string path = folder;
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  path += name;
  if (path.size() > maxLength) return false;
  out = std::move(path);
  return true;
}
