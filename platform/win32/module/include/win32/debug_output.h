// OutputDebugString: lines for a debugger. Here they go to a sink a program or test installs;
// without one they are dropped, or written to standard error when $VELDRA_DEBUG_OUTPUT is
// "stderr".
#pragma once

#include <functional>
#include <string>

#include "win32/types.h"

void OutputDebugStringA(LPCSTR text);
void OutputDebugStringW(LPCWSTR text);
#define OutputDebugString OutputDebugStringW

namespace win32 {

// Receives each text as UTF-8, whole, on the calling thread (calls are serialised).
using DebugOutputSink = std::function<void(const std::string& text)>;
// Installs a sink (an empty one restores the default) and returns the previous one.
DebugOutputSink SetDebugOutputSink(DebugOutputSink sink);

}  // namespace win32
