// The resource-script compiler: reads a .rc script (with its #include'd headers) and writes a
// C++ source that registers the module's resources with the module family at start-up.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace rc {

// Reads a file named by the script (#include, icon/bitmap references); false when it is absent.
using FileReader = std::function<bool(const std::string& path, std::string* contents)>;

struct Options {
  std::vector<std::string> includeDirs;
  unsigned short language = 0x0409;  // until a LANGUAGE statement
  FileReader read;                    // reads from disk when empty
  // The in-process resource module (a file name such as "applet.cpl") that gets the resources;
  // empty: the program's own module.
  std::string module;
  // The resources of the shared object the generated source is linked into: registered under
  // its module handle when LoadLibrary loads it (win32/module.h), not at start-up.
  bool sharedObject = false;
};

// Compiles `text` (named `path` for messages and relative file names). On success fills *cpp
// and returns true; on error fills *error with "file:line: what is wrong" and returns false.
bool Compile(const std::string& path, const std::string& text, const Options& options,
             std::string* cpp, std::string* error);

}  // namespace rc
