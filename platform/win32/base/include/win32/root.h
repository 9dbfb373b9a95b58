// The system root: the one folder under which the layer keeps all machine state (drives, UNC
// shares, registry, named objects, event log). $VELDRA_ROOT, or ~/.veldra when it is not set.
#pragma once

#include <filesystem>

namespace win32 {

// Read on every call, so that a test may point each case at its own root.
std::filesystem::path SystemRoot();

}  // namespace win32
