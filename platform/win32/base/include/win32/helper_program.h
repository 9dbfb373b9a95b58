// Helper programs that serve every process of a root (the service manager, the desktop service):
// found beside the program that needs them and started detached from it on demand.
#pragma once

#include <string>

namespace win32 {

// The program named by the environment entry envName when set, else `name` beside this process's
// executable when it is there, else `name` (looked up on the PATH).
std::string HelperProgram(const char* envName, const char* name);

// Starts program (as argv[0] arg0, with "--ready-fd N") detached from this process: its own
// session, standard streams on /dev/null. Waits until it writes one byte to descriptor N ('1': it
// serves; '0': another instance serves instead) and gives true, or until it ends without one
// (it failed): false with ERROR_SERVICE_NOT_ACTIVE.
bool StartHelperProgram(const std::string& program, const char* arg0);

}  // namespace win32
