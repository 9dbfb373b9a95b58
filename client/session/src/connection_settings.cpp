// The per-user settings file "<user path>\<user>at<node>.usr" as the session's settings part keeps
// it: the "MidList" section with the in-memory message-id map, and the "SignatureInfo" section. Both go through the platform's
// profile-string functions, so the sections may stand in any order and other sections are kept.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "client_options/options.h"
#include "client_session/connection.h"
#include "connection_state.h"
#include "cutil/trace_hook.h"
#include "foundation/fs_operations.h"
#include "win32/file_system.h"
#include "win32/inifile.h"
#include "win32/utf.h"

namespace {

constexpr char kMidListSection[] = "MidList";
constexpr char kMidTextSection[] = "MidText";

// The "key=value" lines of a section (the platform answers size-2 when the buffer was too small).
std::vector<std::string> SettingsSectionLines(const std::string& file, const char* section) {
  std::vector<char> buffer(16384);
  for (;;) {
    const DWORD n = GetPrivateProfileSectionA(section, buffer.data(), static_cast<DWORD>(buffer.size()), file.c_str());
    if (n + 2 < buffer.size() || buffer.size() >= (1u << 26)) {
      std::vector<std::string> lines;
      for (const char* p = buffer.data(); *p; p += std::strlen(p) + 1) lines.emplace_back(p);
      return lines;
    }
    buffer.resize(buffer.size() * 4);
  }
}

// Without the blanks that stand around "=" in files other writers made.
std::string SettingsTrim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string SettingsText(const CString& text) { return win32::Utf16ToUtf8(text.GetString()); }

std::string MidKeyText(std::int32_t mid) { return std::to_string(static_cast<std::uint32_t>(mid)); }

}  // namespace

// ---- The session's settings part: the file's sections and the map ----------------------------------

void SessionSettings::LoadMidList(const std::string& file) {
  if (file.empty()) return;
  std::vector<MIDFILECONNECTION> found;
  std::vector<std::string> stale;
  for (std::string line : SettingsSectionLines(file, kMidListSection)) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    // Trailing control characters or blanks (a line end the reader kept) are not part of the path.
    for (int i = 0; i < 2 && !line.empty() && static_cast<unsigned char>(line.back()) < '!'; ++i) line.pop_back();
    const std::string key = SettingsTrim(line.substr(0, equals));
    const std::string path = SettingsTrim(line.substr(equals + 1));
    char* end = nullptr;
    const unsigned long mid = std::strtoul(key.c_str(), &end, 10);
    if (key.empty() || !end || *end != '\0') continue;  // not a message id: left alone
    if (!path.empty() && Vo::FsExists(path.c_str()))
      found.push_back({static_cast<std::int32_t>(mid), path});
    else
      stale.push_back(key);
  }
  MergeMids(std::move(found));
  for (const std::string& key : stale) WritePrivateProfileStringA(kMidListSection, key.c_str(), nullptr, file.c_str());
}

void SessionSettings::SetMidFile(const std::string& file, std::int32_t mid, const std::string& path) {
  if (!file.empty()) WritePrivateProfileStringA(kMidListSection, MidKeyText(mid).c_str(), path.c_str(), file.c_str());
  RememberMid(mid, path);
}

void SessionSettings::RemoveMid(const std::string& file, std::int32_t mid, const char* path) {
  if (path && *path) DeleteFileA(path);
  if (!file.empty()) {
    const std::string key = MidKeyText(mid);
    WritePrivateProfileStringA(kMidListSection, key.c_str(), nullptr, file.c_str());
    WritePrivateProfileStringA(kMidTextSection, key.c_str(), nullptr, file.c_str());
  }
  const std::string entryFile = TakeMid(mid);
  if (!(path && *path) && !entryFile.empty()) DeleteFileA(entryFile.c_str());
}

void SessionSettings::LoadSignatures(const std::string& file, const directory::SignatureSettings& defaults) {
  SetSignatures(file.empty() ? defaults : directory::LoadSignatures(file, defaults));
}

bool SessionSettings::SaveSignatures(const std::string& file) const {
  return !file.empty() && directory::SaveSignatures(file, Signatures());
}

// ---- The session's members ------------------------------------------------------------------------

void Connection::LoadMidList() { settings_.LoadMidList(UserSettingsFile()); }

void Connection::SetMidFile(std::int32_t mid, const std::string& path) {
  settings_.SetMidFile(UserSettingsFile(), mid, path);
}

void Connection::RemoveMid(std::int32_t mid, const char* path) { settings_.RemoveMid(UserSettingsFile(), mid, path); }

void Connection::GetMidFile(std::int32_t mid, char* buffer, std::size_t size) const {
  if (!buffer || size == 0) return;
  const std::string path = GetMidFile(static_cast<std::uint32_t>(mid));
  const std::size_t n = std::min(path.size(), size - 1);
  std::memcpy(buffer, path.data(), n);
  buffer[n] = '\0';
}

std::vector<MIDFILECONNECTION> Connection::MidMap() const { return settings_.MidMap(); }

void Connection::LoadSignatures() {
  const COptions& options = Options();
  directory::SignatureSettings defaults;
  defaults.signature = options.m_Signature ? 1 : 0;
  defaults.signatureReply = options.m_SignatureReply ? 1 : 0;
  defaults.defaultSignature1 = options.m_sbSig1 ? 1 : 0;
  defaults.signature3ForSms = 0;
  defaults.signatureForward = options.m_SignatureForward ? 1 : 0;
  for (int i = 0; i < 4; ++i) defaults.texts[i] = SettingsText(options.m_Signatures[i]);
  settings_.LoadSignatures(UserSettingsFile(), defaults);
}

bool Connection::SaveSignatures() { return settings_.SaveSignatures(UserSettingsFile()); }

directory::SignatureSettings Connection::Signatures() const { return settings_.Signatures(); }

void Connection::SetSignatures(const directory::SignatureSettings& settings) { settings_.SetSignatures(settings); }
