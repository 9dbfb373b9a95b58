// The wave player's settings record and the trace log.
#include "wave/wave_settings.h"

#include <cstdarg>
#include <cstdio>
#include <deque>
#include <mutex>

#include "foundation/unified_log_cfg.h"
#include "win32/path_map.h"
#include "win32/registry.h"
#include "win32/scoped_hkey.h"
#include "win32/utf.h"

namespace {

constexpr const WCHAR* kWaveSettingsKey = u"Software\\Vantorel AG\\COM\\WavePlayer";

std::mutex g_waveTraceLock;
std::deque<std::string> g_waveTraceLines;

}  // namespace

// The record is created on the first call, and every caller gets a reference to the same object,
// so a change is visible everywhere at once. No lock guards its fields.
WavePlayerSettings& WaveSettings() {
  static WavePlayerSettings settings;
  return settings;
}

// Whatever cannot be read keeps its present value in the record: a missing key leaves everything
// alone, a missing or mistyped value only its own field.
void LoadWaveSettings() {
  win32::ScopedHKey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kWaveSettingsKey, 0, KEY_READ, key.receive()) != ERROR_SUCCESS) return;
  WavePlayerSettings& s = WaveSettings();
  auto readDword = [&](const WCHAR* name, DWORD& out) {
    DWORD type = 0, value = 0, size = sizeof value;
    // The value goes through a local variable, so data of another type or size never reaches the
    // field.
    if (RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof value)
      out = value;
  };
  readDword(u"VoiceMailFormat", s.voiceMailFormat);
  readDword(u"PlayVoiceDeviceIndex", s.playVoiceDeviceIndex);
  readDword(u"SeekSelection", s.seekSelection);
  // readDword needs a DWORD to write to. Starting from the current flag means a missing value
  // leaves it unchanged.
  DWORD monitoring = s.monitoringSucceededFromPhone;
  readDword(u"MonitoringSucceededFromPhone", monitoring);
  s.monitoringSucceededFromPhone = monitoring != 0;
  WCHAR phone[128] = {};
  // One WCHAR is held back, so the zeroed last element still ends the string if the stored data
  // has no terminator. That leaves room for 127 characters; longer data makes the query fail and
  // localPhone stays as it was.
  DWORD type = 0, size = sizeof phone - sizeof(WCHAR);
  if (RegQueryValueExW(key.get(), u"LocalPhone", nullptr, &type, reinterpret_cast<BYTE*>(phone), &size) == ERROR_SUCCESS &&
      type == REG_SZ)
    s.localPhone = phone;
}

bool SaveWaveSettings() {
  win32::ScopedHKey key;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kWaveSettingsKey, 0, nullptr, 0, KEY_WRITE, nullptr, key.receive(), nullptr) !=
      ERROR_SUCCESS)
    return false;
  const WavePlayerSettings& s = WaveSettings();
  bool ok = true;
  auto writeDword = [&](const WCHAR* name, DWORD value) {
    // With &= the call on the right always runs, so one failed write does not stop the later ones
    // but still turns the result false.
    ok &= RegSetValueExW(key.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
          ERROR_SUCCESS;
  };
  writeDword(u"VoiceMailFormat", s.voiceMailFormat);
  writeDword(u"PlayVoiceDeviceIndex", s.playVoiceDeviceIndex);
  writeDword(u"SeekSelection", s.seekSelection);
  // The size is in bytes and includes the terminator: a number of 5 characters is written as 12
  // bytes.
  ok &= RegSetValueExW(key.get(), u"LocalPhone", 0, REG_SZ, reinterpret_cast<const BYTE*>(s.localPhone.GetString()),
                       static_cast<DWORD>((s.localPhone.GetLength() + 1) * sizeof(WCHAR))) == ERROR_SUCCESS;
  return ok;
}

void WaveTrace(const char* topic, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  // Longer messages are cut to 1023 characters plus the terminator.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  const std::string line = std::string(topic) + ": " + text;
  {
    std::lock_guard<std::mutex> hold(g_waveTraceLock);
    g_waveTraceLines.push_back(line);
    // Each call adds one line, so removing one is enough to hold the queue at 200, with the oldest
    // going first.
    if (g_waveTraceLines.size() > 200) g_waveTraceLines.pop_front();
  }
  // The log configuration is read once, on the first trace, and that object serves all later
  // calls.
  static VoUnifiedLogCfg config = [] {
    VoUnifiedLogCfg c;
    c.readCurrentSettings();
    return c;
  }();
  // By now the line is in the queue, so TakeWaveTraceLines delivers it even when no file is
  // written.
  if (!config.getLogActive() || config.getLogPath().empty()) return;
  std::string path = config.getLogPath();
  if (path.back() != '\\') path += '\\';
  std::string native;
  if (!win32::MapPath(win32::Utf8ToUtf16(path + "VantorelWav.log"), native)) return;
  // Opening and closing the file for each line gets it out of the stdio buffer before the call
  // returns.
  if (std::FILE* f = std::fopen(native.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

std::vector<std::string> TakeWaveTraceLines() {
  // Copying and clearing under one lock ensures that a line traced meanwhile is neither lost nor
  // handed out twice.
  std::lock_guard<std::mutex> hold(g_waveTraceLock);
  std::vector<std::string> lines(g_waveTraceLines.begin(), g_waveTraceLines.end());
  g_waveTraceLines.clear();
  return lines;
}
