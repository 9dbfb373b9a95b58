// Lookups in the process's module table shared by the module, resource and version functions.
#pragma once

#include <string>

#include "win32/module.h"

namespace win32::mod {

std::string Lower(std::string s);
std::string BaseName(const std::string& path);
// File names compared without folder and case; ".dll" may be left off either side.
bool SameModuleName(const std::string& a, const std::string& b);
// The program or a known module with this file name, or null.
HMODULE FindModuleByName(const std::string& name);
// A module's path (the program's native path for null or the main module); empty if unknown.
std::string ModulePath(HMODULE module);

}  // namespace win32::mod
