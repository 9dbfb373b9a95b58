// What PlaySound needs of the wave devices beyond their documented interface.
#pragma once

#include "win32/mmsystem.h"

namespace win32::wave {

// Plays everything queued on the output device at once, as a synchronous sound does on the file
// back end, where no real time needs to pass.
void PlayAtOnce(HWAVEOUT handle);

}  // namespace win32::wave
