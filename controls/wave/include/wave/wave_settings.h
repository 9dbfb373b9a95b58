// The wave player's settings record (one per process) and its trace log.
#pragma once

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

// The trace log of the wave player ("VantorelWav.log" in the trace log's folder while the trace
// log is active). The last lines also stay in memory for diagnosis.
void WaveTrace(const char* topic, const char* format, ...);
std::vector<std::string> TakeWaveTraceLines();
