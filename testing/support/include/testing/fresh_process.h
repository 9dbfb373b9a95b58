// Runs part of a test in a fresh process: for behaviour that holds once per process (a state
// before the first initialisation, a message reported only the first time), which a test cannot
// see again after other tests in the same program have run.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace testing_support {

namespace fresh_process_detail {

// In the child: the failed checks of the running test (the child's own reporting is off) on
// stderr, where the parent shows them, and the outcome as the exit code.
[[noreturn]] inline void RunAndExit(const std::function<void()>& body) {
  body();
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  bool failed = false;
  if (test != nullptr) {
    const ::testing::TestResult& result = *test->result();
    for (int i = 0; i < result.total_part_count(); ++i) {
      const ::testing::TestPartResult& part = result.GetTestPartResult(i);
      if (!part.failed()) continue;
      failed = true;
      std::fprintf(stderr, "%s:%d: %s\n", part.file_name() ? part.file_name() : "?", part.line_number(),
                   part.message());
    }
  }
  std::fflush(stderr);
  std::_Exit(failed ? 1 : 0);
}

}  // namespace fresh_process_detail

// Runs `body` in a new run of this test program that starts this test alone (gtest's
// re-executing death-test style; a fork would inherit this process's state). The checks in
// `body` report in that process; their failures come back here as one failure that quotes them
// (with their own file and line).
inline void InFreshProcess(const std::function<void()>& body) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(fresh_process_detail::RunAndExit(body), ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace testing_support
