// Console output of the service program.
#pragma once

namespace tpxsvc {

// Formats with the system's printf rules into 1024 characters (longer text is cut) and writes it
// to the standard output handle.
void WriteConsoleLine(const char* format, ...);

}  // namespace tpxsvc
