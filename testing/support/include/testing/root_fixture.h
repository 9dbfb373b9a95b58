// Gives each test case its own empty system root ($VELDRA_ROOT), so that no test sees another's
// registry, named objects or files. The folder is removed when the case ends.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "testing/scoped_root.h"

namespace testing_support {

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
