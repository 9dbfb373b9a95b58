/*
 * Creates a ScopedRoot before each test and destroys it afterwards.
 */
#include "testing/root_fixture.h"

namespace testing_support {

void RootTest::SetUp() { root_ = std::make_unique<ScopedRoot>(); }
void RootTest::TearDown() { root_.reset(); }

}  // namespace testing_support
