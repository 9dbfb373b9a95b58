/*
 * Checks how a structured exception record becomes a C++ exception: code 0xC0000005 gives
 * access_violation, the other codes tried give win32_exception. A separate death test covers a
 * real fault signal, which must end the process.
 */
#include "uicommon/win32_exception.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Win32Exception, TextsByCode) {
  struct Case {
    std::uint32_t code;
    const char* text;
  } cases[] = {{0xC0000005u, "Access violation"}, {0xC000008Eu, "Division by zero"},
               {0xC0000094u, "Division by zero"}, {0xC0000096u, "Win32 exception"}};
  for (const auto& c : cases) {
    SeExceptionRecord r;
    r.code = c.code;
    try {
      TranslateSeException(r);
    } catch (const access_violation& e) {
      EXPECT_EQ(c.code, 0xC0000005u);
      EXPECT_STREQ(e.what(), c.text);
    } catch (const win32_exception& e) {
      EXPECT_NE(c.code, 0xC0000005u);
      EXPECT_STREQ(e.what(), c.text);
      EXPECT_EQ(e.code(), c.code);
    }
  }
  // For this code the first parameter tells read (0) from write (1) and the second is the address,
  // printed as 8 hex digits. The text is taken from a copy to show that copying keeps both.
  SeExceptionRecord w;
  w.code = 0xC0000005u;
  w.parameters[0] = 1;
  w.parameters[1] = 0;
  const access_violation write(w);
  const access_violation copy(write);
  std::string text;
  copy.GetText(text);
  EXPECT_EQ(text, "Access Violation Write 00000000");
  w.parameters[0] = 0;
  w.parameters[1] = 0xbeef;
  access_violation(w).GetText(text);
  EXPECT_EQ(text, "Access Violation Read 0000beef");
}

// A memory fault on a thread with the translator installed ends the program with its text; it is
// never turned into an exception that could be caught and survived.
TEST(Win32ExceptionDeathTest, AMemoryFaultIsNeverResumed) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        InstallSeTranslator();
        try {
          raise(SIGSEGV);
        } catch (...) {
          // Reached only if the fault became an exception; exit code 0 and the wrong text then
          // make the death test fail.
          std::fputs("caught\n", stderr);
          std::exit(0);
        }
      },
      "Fatal fault, not resumed: Access Violation");
}

}  // namespace
