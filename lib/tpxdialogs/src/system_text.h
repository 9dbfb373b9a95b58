// The system's message text of an error code, looked up apart from the window headers.
#pragma once

#include <cstdint>
#include <string>

namespace tpxdlg {
// Up to 1024 characters; empty when the system has no text for the code.
std::u16string SystemMessageText(std::uint32_t code);
}  // namespace tpxdlg
