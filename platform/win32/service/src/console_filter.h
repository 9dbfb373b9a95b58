// The dispatcher's first look at console control events: a service run by systemd takes
// SIGTERM (CTRL_SHUTDOWN_EVENT) as its stop control before the program's handlers see it.
#pragma once

#include <functional>

#include "win32/types.h"

namespace win32::service {

// Called first for every event; returning true ends the event there. An empty function removes it.
void SetConsoleEventFilter(std::function<bool(DWORD event)> filter);
// Makes sure the signals are caught (without a program handler yet).
bool CatchConsoleSignals();

}  // namespace win32::service
