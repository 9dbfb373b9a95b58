// The .ico/.cur file reader behind LoadImageW(LR_LOADFROMFILE), for the fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win32/windef.h"

namespace win32::gdi {

// The file's image nearest cx x cy (then with the most colours) as an icon, or a cursor with its
// hot spot; null when the bytes are no icon or cursor file.
HICON IconFromFile(const std::uint8_t* file, std::size_t size, int cx, int cy, bool wantIcon);

}  // namespace win32::gdi
