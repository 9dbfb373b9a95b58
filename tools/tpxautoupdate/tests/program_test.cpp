// The real program: a second start hands "-DetectNow" and "stop" to the running one through its
// window and ends; "stop" with none running ends with its fatal line.
#ifdef TPX_PROGRAM

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "e2e/child_process.h"
#include "e2e/provider_env.h"
#include "testing/root_fixture.h"
#include "win32/environment.h"

namespace {

class UpdateProgram : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    // Trace lines to the console, the provider installed (not running), one desktop for the
    // root's processes.
    ASSERT_TRUE(e2e::TraceToConsole((root() / "logs").string()));
    ASSERT_EQ(e2e::Run(TPX_PROGRAM, {"install"}).code, 0);
    setenv("VELDRA_DESKTOP", "1", 1);
    setenv("VELDRA_DESKTOP_PROGRAM", VELDRA_DESKTOP_SERVICE, 1);
  }
  void TearDown() override {
    unsetenv("VELDRA_DESKTOP");
    unsetenv("VELDRA_DESKTOP_PROGRAM");
    RootTest::TearDown();
  }
};

TEST_F(UpdateProgram, SecondStartHandsItsRequestToTheRunningOne) {
  const e2e::Result none = e2e::Run(TPXAUTOUPDATE_PROGRAM, {"stop"});
  EXPECT_EQ(none.code, 0);
  EXPECT_NE(none.output.find("Stop command"), std::string::npos) << none.output;

  e2e::Child first(TPXAUTOUPDATE_PROGRAM, {});
  // Without a running provider it stays, waiting for its timer to log in.
  ASSERT_TRUE(first.WaitFor("TPX is not running")) << first.output();
  const std::size_t mark = first.output().size();

  const e2e::Result detect = e2e::Run(TPXAUTOUPDATE_PROGRAM, {"-DetectNow"});
  EXPECT_EQ(detect.code, 0);
  EXPECT_EQ(detect.output.find("Main window (Client Updates) not found"), std::string::npos) << detect.output;
  EXPECT_TRUE(first.WaitFor("Immediate update detection requested", e2e::kEventWait, mark)) << first.output();

  const e2e::Result again = e2e::Run(TPXAUTOUPDATE_PROGRAM, {});
  EXPECT_NE(again.output.find("tpxautoupdate is already running"), std::string::npos) << again.output;

  EXPECT_EQ(e2e::Run(TPXAUTOUPDATE_PROGRAM, {"stop"}).code, 0);
  EXPECT_EQ(first.Wait(), 0);
  EXPECT_NE(first.output().find("Forced exit"), std::string::npos);
}

}  // namespace

#endif
