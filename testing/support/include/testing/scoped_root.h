// A fresh, empty system root ($VELDRA_ROOT) for as long as the object lives, so that registry
// hives, named objects and files of a test or a fuzz target start empty and vanish afterwards.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

class ScopedRoot {
 public:
  ScopedRoot();
  ~ScopedRoot();
  ScopedRoot(const ScopedRoot&) = delete;
  ScopedRoot& operator=(const ScopedRoot&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::string previous_;
  bool had_previous_ = false;
};

}  // namespace testing_support
