/*
 * Points VELDRA_ROOT at a new temporary folder for the object's life, then deletes the folder and
 * restores the variable.
 */
#include "testing/scoped_root.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace testing_support {

ScopedRoot::ScopedRoot() {
  const char* prev = std::getenv("VELDRA_ROOT");
  if (prev) {
    // Tells a variable set to "" from an unset one, which the destructor must unset again.
    had_previous_ = true;
    previous_ = prev;
  }
  std::string tmpl = (std::filesystem::temp_directory_path() / "veldra-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed for " + tmpl);
  path_ = tmpl;
  setenv("VELDRA_ROOT", path_.c_str(), 1);
}

ScopedRoot::~ScopedRoot() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
  if (had_previous_)
    setenv("VELDRA_ROOT", previous_.c_str(), 1);
  else
    unsetenv("VELDRA_ROOT");
}

}  // namespace testing_support
