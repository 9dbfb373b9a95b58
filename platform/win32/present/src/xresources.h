// The X resources a program reads from the root window (RESOURCE_MANAGER, as xrdb sets it).
#pragma once

#include <string_view>

namespace win32::present {

// The screen's DPI from the resources' "Xft.dpi" (the last one given; a fraction is rounded),
// or `fallback` when there is none or its value is no number from 48 to 480.
int DpiFromResources(std::string_view resources, int fallback);

}  // namespace win32::present
