#include <gtest/gtest.h>
#include "report_model.h"
TEST(ReportModelSmoke, Builds) { reportctrl::ReportModel m; EXPECT_EQ(m.Count(), 0); }
