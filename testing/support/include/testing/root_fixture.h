// Gives each test case its own empty system root ($VELDRA_ROOT), so that no test sees another's
// registry, named objects or files. The folder is removed when the case ends.
#pragma once

#include <gtest/gtest.h>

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

// Derive a test fixture from this to get a fresh root in SetUp.
class RootTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  const std::filesystem::path& root() const { return root_->path(); }

 private:
  std::unique_ptr<ScopedRoot> root_;
};

}  // namespace testing_support
