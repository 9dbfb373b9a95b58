/*
 * Tests the base layer: per-thread errors, handles, UTF conversion, byte order, bounded text
 * copies and scoped owners. Closing and freeing are observed from outside, through a counter that
 * Dummy raises and a list that CountingTraits fills. Both are locals declared before the owners
 * that report to them, so they are still alive when the last owner goes.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "win32/byte_order.h"
#include "win32/errors.h"
#include "win32/handles.h"
#include "win32/scoped_generic.h"
#include "win32/text_buffer.h"
#include "win32/utf.h"

namespace {

// A minimal kernel object that raises the caller's counter when its handle is closed, which makes
// a missing or repeated close visible.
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
  // The new thread starts at 0 rather than inheriting this thread's error, and its own error does
  // not leak back.
  EXPECT_EQ(other, 0u);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(Handles, ValuesFit32BitsAndCloseOnce) {
  int closed = 0;
  HANDLE h = win32::InsertHandle(std::make_shared<Dummy>(&closed));
  ASSERT_NE(h, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The two low bits of a handle value stay clear.
  EXPECT_EQ(reinterpret_cast<ULONG_PTR>(h) & 3u, 0u);
  // The value survives a trip through 32 bits, as callers that store handles in a ULONG need.
  EXPECT_EQ(ULongToHandle(HandleToULong(h)), h);
  EXPECT_TRUE(win32::LookupHandleAs<Dummy>(h));
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(closed, 1);
  // Cleared first, so the error checked below must come from the second close.
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
}

TEST(Utf, RoundTripAndInvalidInput) {
  // Covers two-byte, three-byte and four-byte UTF-8, the last from a surrogate pair.
  std::u16string w = u"Gr\u00FC\u00DFe \u20AC \U0001F600";
  EXPECT_EQ(win32::Utf8ToUtf16(win32::Utf16ToUtf8(w)), w);
  EXPECT_EQ(win32::Utf16ToUtf8(u"\u00E4"), "\xC3\xA4");
  // Each rejected byte yields its own U+FFFD: ED A0 80 fails at ED, then A0 and 80 fail as stray
  // continuation bytes, giving three.
  struct { const char* in; std::u16string out; } cases[] = {
      {"\xC3", u"\uFFFD"},                   // truncated
      {"\xC0\xAF", u"\uFFFD\uFFFD"},         // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {"a\xFF" "b", u"a\uFFFDb"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(win32::Utf8ToUtf16(c.in), c.out) << c.in;
    EXPECT_FALSE(win32::IsValidUtf8(c.in)) << c.in;
  }
  EXPECT_TRUE(win32::IsValidUtf8(win32::Utf16ToUtf8(w)));
  EXPECT_TRUE(win32::IsValidUtf8("\xF4\x8F\xBF\xBF"));   // U+10FFFF
  EXPECT_FALSE(win32::IsValidUtf8("\xF4\x90\x80\x80"));  // past it
  std::u16string lone{char16_t(0xD800), u'x'};
  EXPECT_EQ(win32::Utf16ToUtf8(lone), "\xEF\xBF\xBDx");
}

TEST(ByteOrder, ReadsAndWritesBothOrders) {
  const std::uint8_t b[] = {0x01, 0x82, 0x03, 0xF4};
  EXPECT_EQ(win32::GetLe16(b), 0x8201u);
  EXPECT_EQ(win32::GetLe32(b), 0xF4038201u);  // the top byte's high bit stays unsigned
  EXPECT_EQ(win32::GetBe16(b), 0x0182u);
  EXPECT_EQ(win32::GetBe32(b), 0x018203F4u);
  std::uint8_t out[6] = {};
  win32::PutLe16(out, 0xBEEF);
  win32::PutLe32(out + 2, 0xF4038201u);
  EXPECT_EQ(std::vector<std::uint8_t>(out, out + 6), (std::vector<std::uint8_t>{0xEF, 0xBE, 0x01, 0x82, 0x03, 0xF4}));
}

TEST(TextBuffer, CutsToFitAndAlwaysTerminates) {
  struct { std::size_t capacity; std::u16string want; std::size_t copied; } cases[] = {
      {6, u"hello", 5}, {5, u"hell", 4}, {1, u"", 0}, {10, u"hello", 5}};
  for (const auto& c : cases) {
    // Filled with a marker and longer than the largest capacity, 10, so buffer[capacity] is a
    // valid element that shows any overrun.
    std::u16string buffer(12, u'#');
    EXPECT_EQ(win32::CopyToBuffer(buffer.data(), c.capacity, u"hello"), c.copied) << c.capacity;
    EXPECT_EQ(std::u16string(buffer.c_str()), c.want) << c.capacity;
    EXPECT_EQ(buffer[c.capacity], u'#') << "wrote past the capacity " << c.capacity;
  }
  char untouched[2] = {'x', 'y'};
  // With capacity 0 there is no room even for the terminator, so nothing may be written.
  EXPECT_EQ(win32::CopyToBuffer(untouched, 0, "abc"), 0u);
  EXPECT_EQ(untouched[0], 'x');
  char fixed[4];
  // The capacity comes from the array type: 4 leaves three characters plus the terminator.
  EXPECT_EQ(win32::CopyToBuffer(fixed, std::string("abcdef")), 3u);
  EXPECT_STREQ(fixed, "abc");
}

// Counts what it frees, so the tests see every close.
struct CountingTraits {
  std::vector<int>* freed = nullptr;
  // 0 marks an empty owner, which is why the test values start at 1.
  static int InvalidValue() { return 0; }
  void Free(int v) const { freed->push_back(v); }
};
using Counted = win32::ScopedGeneric<int, CountingTraits>;

TEST(ScopedGeneric, FreesOnceAndHandsOver) {
  std::vector<int> freed;
  {
    Counted a(1, {&freed});
    a.reset(1);  // the same value is kept, not freed
    EXPECT_TRUE(freed.empty());
    a.reset(2);
    EXPECT_EQ(freed, std::vector<int>{1});
    Counted b(std::move(a));
    // Moving empties the source, so only b will free 2.
    EXPECT_FALSE(a);
    EXPECT_EQ(b.get(), 2);
    Counted c(3, {&freed});
    c = std::move(b);  // 3 goes, 2 moves in
    EXPECT_EQ(freed, (std::vector<int>{1, 3}));
    EXPECT_EQ(c.release(), 2);
    EXPECT_FALSE(c.is_valid());
    *c.receive() = 4;
  }
  // At the end of the block only c still holds a value, the 4 stored through receive().
  EXPECT_EQ(freed, (std::vector<int>{1, 3, 4}));  // 2 was released, never freed
}

TEST(ScopedGeneric, HandleAndDescriptorOwnersClose) {
  HANDLE raw = nullptr;
  int closed = 0;
  {
    win32::ScopedHandle h(win32::InsertHandle(std::make_shared<Dummy>(&closed)));
    raw = h.get();
    EXPECT_TRUE(h);
    EXPECT_FALSE(win32::ScopedHandle(INVALID_HANDLE_VALUE));  // no handle, nothing closed
  }
  EXPECT_EQ(closed, 1);
  // The scoped owner has already closed the handle, so its saved value is stale.
  EXPECT_FALSE(CloseHandle(raw));

  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const win32::ScopedFd reader(ends[0]);
  { win32::ScopedFd writer(ends[1]); }
  char c;
  // A writer left open would make this read block instead of returning 0.
  EXPECT_EQ(::read(reader.get(), &c, 1), 0);  // the only writer is closed: end of file
}

}  // namespace
