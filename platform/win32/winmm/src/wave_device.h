// What PlaySound needs of the wave devices beyond their documented interface.
#pragma once

#include "win32/mmsystem.h"

namespace win32::wave {

// Plays everything queued on the output device at once, as a synchronous sound does on the file
// back end, where no real time needs to pass.
void PlayAtOnce(HWAVEOUT handle);

// The levels the mixer shows: master and wave volume (low word left, high word right) and their
// mutes. What is played is scaled by both volumes and silenced by either mute. The wave volume is
// the one of waveOutGetVolume/waveOutSetVolume.
struct Levels {
  DWORD master = 0xFFFFFFFF;
  DWORD wave = 0xFFFFFFFF;
  bool masterMute = false;
  bool waveMute = false;
};
Levels GetLevels();
void SetLevels(const Levels& levels);

}  // namespace win32::wave
