// What the framework's tests ask of the test server's distribution tree.
#pragma once

#include <string>

#include "testing_server/distribution_service.h"

namespace framework_tests {

// How many commands the tree received that start with `prefix` ("get ", "setkey", ...).
inline int CommandsStartingWith(const testing_server::DistributionService& tree, const std::string& prefix) {
  int n = 0;
  for (const auto& c : tree.Commands()) n += c.rfind(prefix, 0) == 0;
  return n;
}

}  // namespace framework_tests
