// Connects the engine to the libraries that call it without linking to it: the client
// library's session (start at login, release at logout), the directory library's per-user
// conversions, and the flat interface's user directory (read through the directory library).
#pragma once

namespace dba::nco {
class Engine;
}

namespace Vo::NumberConversion {

// Installs all three; a program that converts numbers calls it once before it logs in.
void BindClientLibraries();

// The engine as the directory library's per-user conversions see it.
dba::nco::Engine& DirectoryEngine();

}  // namespace Vo::NumberConversion
