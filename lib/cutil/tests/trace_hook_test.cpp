/*
 * Checks that CUtil_Trace hands level, context, format and arguments to the installed hook and
 * returns the hook's result, or 0 without a hook.
 */
#include "cutil/trace_hook.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string seen;
int seenLevel = 0;
void* seenContext = nullptr;

int Hook(int level, void* context, const char* format, va_list args) {
  char buf[128];
  std::vsnprintf(buf, sizeof buf, format, args);
  seen = buf;
  seenLevel = level;
  seenContext = context;
  // Differs from 0, so the test can tell the hook's result from that of a call without a hook.
  return 7;
}

TEST(CUtilTrace, HookReceivesEverythingUnchanged) {
  EXPECT_EQ(CUtil_Trace(4, nullptr, "nothing %d", 1), 0);
  CUtil_SetTraceHook(Hook);
  int ctx = 0;
  EXPECT_EQ(CUtil_Trace(4, &ctx, "Illegal adressing syntax, <%s> is no valid address", "x"), 7);
  EXPECT_EQ(seen, "Illegal adressing syntax, <x> is no valid address");
  EXPECT_EQ(seenLevel, 4);
  EXPECT_EQ(seenContext, &ctx);
  CUtil_SetTraceHook(nullptr);
  EXPECT_EQ(CUtil_Trace(2, nullptr, "gone"), 0);
}

}  // namespace
