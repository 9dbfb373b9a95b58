// The wave player's settings record (one per process) and the services the voice engine takes
// from the session: the login state, the user's name and the server's file store. Tests replace
// the session services with a file store of their own.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "afx.h"

struct WavePlayerSettings {
  DWORD voiceMailFormat = 1;  // 1 A-law, 0 mu-law: the format of recordings and uploads
  CString localPhone;         // normalized form
  DWORD playVoiceDeviceIndex = 0;  // 0 own telephone, 1 local telephone
  DWORD seekSelection = 0;         // go back / forward by 1, 2, 4 or 8 seconds (0..3)
  BOOL monitoringSucceededFromPhone = FALSE;
};
WavePlayerSettings& WaveSettings();

// Registry: HKCU "Software\Vantorel AG\COM\WavePlayer". Reading keeps the current value of a
// missing or malformed entry.
void LoadWaveSettings();
bool SaveWaveSettings();

struct WaveSession {
  std::function<bool()> loggedIn;
  std::function<std::string()> userName;
  // Server file store; names "/userdata/...", local paths as Windows paths (UTF-8).
  std::function<bool(const std::string& serverName, const std::string& localFile)> get;
  std::function<bool(const std::string& localFile, const std::string& serverName)> put;
  std::function<bool(const std::string& serverName)> rm;
  // Number forms of the logged-in user (the input unchanged when no conversion applies).
  std::function<CString(const CString&)> localizeNumber;
  std::function<CString(const CString&)> normalizeNumber;
};
// The services in use: by default the client library's login and distribution commands.
WaveSession& WaveSessionServices();
void ResetWaveSessionServices();

// The trace log of the wave player ("VantorelWav.log" in the trace log's folder while the trace
// log is active). The last lines also stay in memory for diagnosis.
void WaveTrace(const char* topic, const char* format, ...);
std::vector<std::string> TakeWaveTraceLines();
