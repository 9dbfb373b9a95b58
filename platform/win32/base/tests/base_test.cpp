#include <gtest/gtest.h>

#include <thread>

#include "win32/errors.h"
#include "win32/handles.h"
#include "win32/utf.h"

namespace {

struct Dummy : win32::KernelObject {
  int* closed;
  explicit Dummy(int* c) : closed(c) {}
  const char* TypeName() const override { return "Dummy"; }
  void OnHandleClosed() override { ++*closed; }
};

TEST(LastError, IsPerThread) {
  SetLastError(ERROR_ACCESS_DENIED);
  DWORD other = 0;
  std::thread([&] {
    other = GetLastError();
    SetLastError(ERROR_BROKEN_PIPE);
  }).join();
  EXPECT_EQ(other, 0u);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(Handles, ValuesFit32BitsAndCloseOnce) {
  int closed = 0;
  HANDLE h = win32::InsertHandle(std::make_shared<Dummy>(&closed));
  ASSERT_NE(h, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(reinterpret_cast<ULONG_PTR>(h) & 3u, 0u);
  EXPECT_EQ(ULongToHandle(HandleToULong(h)), h);
  EXPECT_TRUE(win32::LookupHandleAs<Dummy>(h));
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(closed, 1);
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
}

TEST(Utf, RoundTripAndInvalidInput) {
  std::u16string w = u"Gr\u00FC\u00DFe \u20AC \U0001F600";
  EXPECT_EQ(win32::Utf8ToUtf16(win32::Utf16ToUtf8(w)), w);
  EXPECT_EQ(win32::Utf16ToUtf8(u"\u00E4"), "\xC3\xA4");
  struct { const char* in; std::u16string out; } cases[] = {
      {"\xC3", u"\uFFFD"},                   // truncated
      {"\xC0\xAF", u"\uFFFD\uFFFD"},         // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {"a\xFF" "b", u"a\uFFFDb"},
  };
  for (auto& c : cases) EXPECT_EQ(win32::Utf8ToUtf16(c.in), c.out) << c.in;
  std::u16string lone{char16_t(0xD800), u'x'};
  EXPECT_EQ(win32::Utf16ToUtf8(lone), "\xEF\xBF\xBDx");
}

}  // namespace
