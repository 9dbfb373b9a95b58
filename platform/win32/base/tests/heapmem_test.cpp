/*
 * Tests global and local memory blocks through their public calls. A moveable block has a handle
 * distinct from its address and must be locked to reach its bytes, while a fixed block's handle is
 * its address. The cases follow blocks through locking, resizing and freeing, and check how stale,
 * foreign and empty ones are answered.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "win32/errors.h"
#include "win32/global_copy.h"
#include "win32/globalmem.h"
#include "win32/localmem.h"

namespace {

TEST(GlobalMemory, MoveableBlockKeepsItsHandleAndCountsLocks) {
  HGLOBAL h = GlobalAlloc(GHND, 4);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GlobalSize(h), 4u);
  auto* p = static_cast<char*>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::memcmp(p, "\0\0\0\0", 4), 0);  // zeroed
  EXPECT_NE(static_cast<void*>(p), h);
  EXPECT_EQ(GlobalHandle(p), h);
  EXPECT_EQ(GlobalLock(h), p);
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 2u);
  // Unlocking returns TRUE while locks remain. The second call drops the count from 1 to 0 and
  // returns FALSE with NO_ERROR; the third finds no lock and returns FALSE with an error, so only
  // the last error tells them apart.
  EXPECT_TRUE(GlobalUnlock(h));
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_EQ(GetLastError(), NO_ERROR);
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);

  std::memcpy(p, "abcd", 4);
  ASSERT_EQ(GlobalReAlloc(h, 64 * 1024, GMEM_ZEROINIT), h);  // grows, same handle
  // Locked again because growing may have moved the bytes, though the handle stays the same.
  p = static_cast<char*>(GlobalLock(h));
  EXPECT_EQ(std::memcmp(p, "abcd", 4), 0);
  // The zero-fill covers the added bytes, from offset 4 to the last one, and leaves the old four
  // alone.
  EXPECT_EQ(p[4], 0);
  EXPECT_EQ(p[64 * 1024 - 1], 0);
  EXPECT_EQ(GlobalSize(h), 64u * 1024);
  GlobalUnlock(h);
  EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(GlobalMemory, FixedBlocksAndDiscardedBlocks) {
  HGLOBAL f = GlobalAlloc(GPTR, 8);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(GlobalLock(f), f);  // the handle is the address
  EXPECT_EQ(GlobalHandle(f), f);
  EXPECT_EQ(GlobalReAlloc(f, 4, 0), f);  // shrinks in place
  EXPECT_EQ(GlobalSize(f), 4u);
  // Without GMEM_MOVEABLE a fixed block cannot change address; the failure leaves f valid, and the
  // next call resizes it.
  EXPECT_EQ(GlobalReAlloc(f, 1 << 20, 0), nullptr);  // may not move
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  HGLOBAL moved = GlobalReAlloc(f, 1 << 20, GMEM_MOVEABLE);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(GlobalSize(moved), 1u << 20);
  EXPECT_EQ(GlobalFree(moved), nullptr);

  HGLOBAL empty = GlobalAlloc(GMEM_MOVEABLE, 0);
  ASSERT_NE(empty, nullptr);
  // A zero-byte moveable block gets a real handle but has no memory to lock, and counts as
  // discarded.
  EXPECT_EQ(GlobalLock(empty), nullptr);
  EXPECT_EQ(GlobalFlags(empty) & GMEM_DISCARDED, GMEM_DISCARDED);
  EXPECT_EQ(GlobalFree(empty), nullptr);
}

TEST(GlobalMemory, StaleAndForeignHandlesAreRefused) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 16);
  ASSERT_EQ(GlobalFree(h), nullptr);
  int local = 0;
  // One handle already freed and one address that was never a block.
  for (HGLOBAL bad : {h, static_cast<HGLOBAL>(&local)}) {
    SetLastError(0);
    EXPECT_EQ(GlobalLock(bad), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GlobalSize(bad), 0u);
    // GlobalFree returns null on success and the handle itself on failure.
    EXPECT_EQ(GlobalFree(bad), bad);  // double free reported, not done
    EXPECT_EQ(GlobalReAlloc(bad, 4, 0), nullptr);
  }
  EXPECT_EQ(GlobalAlloc(0x80000000u, 4), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(GlobalFree(nullptr), nullptr);
}

TEST(GlobalMemory, CopyOfBytesIsAMoveableBlockOrNothing) {
  const char text[] = "copied";
  HGLOBAL h = win32::GlobalCopyOf(text, sizeof text);
  ASSERT_NE(h, nullptr);
  // The size includes the terminating zero, 7 bytes in all.
  EXPECT_EQ(GlobalSize(h), sizeof text);
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0u);  // handed over unlocked
  EXPECT_STREQ(static_cast<const char*>(GlobalLock(h)), "copied");
  GlobalUnlock(h);
  EXPECT_EQ(GlobalFree(h), nullptr);
  EXPECT_EQ(win32::GlobalCopyOf(text, 0), nullptr);  // a 0-byte moveable block cannot be locked
}

TEST(LocalMemory, IsTheSameAllocator) {
  HLOCAL l = LocalAlloc(LHND, 3);
  ASSERT_NE(l, nullptr);
  auto* p = static_cast<char*>(LocalLock(l));
  ASSERT_NE(p, nullptr);
  // The global call recognises a pointer obtained through the local one.
  EXPECT_EQ(GlobalHandle(p), l);
  EXPECT_EQ(LocalSize(l), 3u);
  LocalUnlock(l);
  EXPECT_EQ(LocalFree(l), nullptr);
}

}  // namespace
