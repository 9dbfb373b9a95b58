// The system's message text of an error code, kept apart from the window headers.
#pragma once

#include <cstdint>
#include <string>

namespace client {
// Up to 1024 characters as the system gives it (ending in a line break); empty when the system
// has no text for the code.
std::u16string SystemErrorText(std::uint32_t code);
}  // namespace client
