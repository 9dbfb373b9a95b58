// The desktop service's state machine (desktop_service.cpp), driven by the program veldra-desktop.
#pragma once

#include <cstdint>
#include <string_view>

#include "desktop_wire.h"

namespace win32::desktop {

// Sends one frame to a joined process; false when it cannot.
using FrameSender = bool (*)(int fd, std::uint8_t op, std::uint32_t seq, std::string_view fields);
void ServiceSetSender(FrameSender send);
// A process (of this user: the caller checked) joined on fd / sent a frame / left.
void ServiceJoin(int fd, std::uint32_t pid);
void ServiceHandle(int fd, const Frame& f);
void ServiceLeave(int fd);
bool ServiceHasClients();
// Forgets every process, window, name and the clipboard.
void ServiceReset();

}  // namespace win32::desktop
