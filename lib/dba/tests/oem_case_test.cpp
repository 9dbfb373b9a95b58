/*
 * Checks that OEM text, accented letters included, folds to upper case and back, and that null
 * stays null.
 */
#include "dba/oem_case.h"

#include <gtest/gtest.h>

namespace {

TEST(OemCase, FoldsThroughTheAnsiPage) {
  char upper[] = "m\x81ller \x82t\x82";  // OEM müller été
  dba::OemStrUpper(upper);
  EXPECT_STREQ(upper, "M\x9aLLER \x90T\x90");
  dba::OemStrLower(upper);
  EXPECT_STREQ(upper, "m\x81ller \x82t\x82");
  EXPECT_EQ(dba::OemStrUpper(nullptr), nullptr);
}

}  // namespace
