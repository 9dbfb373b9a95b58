// One allocator behind the global and local heaps. Every live block is in a table, so a stale
// or foreign handle is refused with an error instead of being followed.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "win32/errors.h"
#include "win32/globalmem.h"
#include "win32/localmem.h"

namespace {

// The record behind one handle. It is allocated on its own and stays put when the table rehashes,
// so its address can serve as the handle of a moveable block while data moves.
struct HeapBlock {
  void* data = nullptr;  // null: discarded (a moveable block of 0 bytes)
  // The size asked for, which may be less than what was allocated.
  SIZE_T size = 0;
  bool moveable = false;
  bool discardable = false;
  // Counted for moveable blocks only; it stays 0 for a fixed one.
  UINT locks = 0;
};

// Both maps change together under the lock: a block with data has an entry in each, a discarded
// block only in byHandle.
struct HeapTable {
  std::mutex lock;
  // Fixed blocks are found by their address, moveable ones by the address of their record.
  std::unordered_map<const void*, std::unique_ptr<HeapBlock>> byHandle;
  // Data address to handle, for GlobalHandle. A fixed block maps to itself.
  std::unordered_map<const void*, const void*> handleOfData;
};

HeapTable& Heap() {
  static auto* t = new HeapTable;  // outlives static destructors that may still free blocks
  return *t;
}

// Call with t.lock held, and use the result only while it is held: another thread may free the
// block afterwards.
HeapBlock* HeapFind(HeapTable& t, const void* h) {
  auto it = t.byHandle.find(h);
  if (it == t.byHandle.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return it->second.get();
}

// Asks for at least 1 byte, because malloc(0) may return null, which would look like a lack of
// memory and leave a fixed block without an address to be its handle.
void* HeapRaw(SIZE_T bytes, bool zero) {
  if (bytes == 0) bytes = 1;
  return zero ? std::calloc(1, bytes) : std::malloc(bytes);
}

}  // namespace

HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
  constexpr UINT known = GMEM_MOVEABLE | GMEM_NOCOMPACT | GMEM_NODISCARD | GMEM_ZEROINIT |
                         GMEM_DISCARDABLE | GMEM_SHARE;
  if (uFlags & ~known) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto block = std::make_unique<HeapBlock>();
  block->moveable = (uFlags & GMEM_MOVEABLE) != 0;
  block->discardable = (uFlags & GMEM_DISCARDABLE) != 0;
  block->size = dwBytes;
  if (!block->moveable || dwBytes > 0) {
    block->data = HeapRaw(dwBytes, (uFlags & GMEM_ZEROINIT) != 0);
    if (!block->data) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
  }
  auto& t = Heap();
  std::lock_guard g(t.lock);
  // Must be worked out before the record is moved into the table below, which leaves block empty.
  const void* handle = block->moveable ? static_cast<const void*>(block.get()) : block->data;
  if (block->data) t.handleOfData[block->data] = handle;
  t.byHandle[handle] = std::move(block);
  return const_cast<void*>(handle);
}

LPVOID GlobalLock(HGLOBAL hMem) {
  auto& t = Heap();
  std::lock_guard g(t.lock);
  HeapBlock* b = HeapFind(t, hMem);
  if (!b || !b->data) return nullptr;
  // The count stops at 255 so that it stays inside the low byte GlobalFlags reports and cannot
  // spill into the state bits.
  if (b->moveable && b->locks < GMEM_LOCKCOUNT) ++b->locks;
  return b->data;
}

BOOL GlobalUnlock(HGLOBAL hMem) {
  auto& t = Heap();
  std::lock_guard g(t.lock);
  HeapBlock* b = HeapFind(t, hMem);
  if (!b) return FALSE;
  if (!b->moveable) return FALSE;
  if (b->locks == 0) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  // After two locks, the first unlock gives TRUE and the second FALSE. NO_ERROR is set so that a
  // caller can tell this FALSE from a failure.
  if (--b->locks > 0) return TRUE;
  SetLastError(NO_ERROR);
  return FALSE;
}

SIZE_T GlobalSize(HGLOBAL hMem) {
  auto& t = Heap();
  std::lock_guard g(t.lock);
  HeapBlock* b = HeapFind(t, hMem);
  return b && b->data ? b->size : 0;
}

UINT GlobalFlags(HGLOBAL hMem) {
  auto& t = Heap();
  std::lock_guard g(t.lock);
  HeapBlock* b = HeapFind(t, hMem);
  if (!b) return GMEM_INVALID_HANDLE;
  // A discardable block locked twice gives 0x0102.
  return b->locks | (b->data ? 0 : GMEM_DISCARDED) | (b->discardable ? GMEM_DISCARDABLE : 0);
}

HGLOBAL GlobalFree(HGLOBAL hMem) {
  if (!hMem) return nullptr;
  auto& t = Heap();
  std::unique_ptr<HeapBlock> gone;
  {
    std::lock_guard g(t.lock);
    auto it = t.byHandle.find(hMem);
    if (it == t.byHandle.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return hMem;
    }
    // The block leaves both maps before its memory is freed. Otherwise another thread could be
    // given the same address by malloc and have its new entry erased here.
    gone = std::move(it->second);
    t.byHandle.erase(it);
    if (gone->data) t.handleOfData.erase(gone->data);
  }
  std::free(gone->data);
  return nullptr;
}

HGLOBAL GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags) {
  auto& t = Heap();
  std::lock_guard g(t.lock);
  HeapBlock* b = HeapFind(t, hMem);
  if (!b) return nullptr;
  // Handled before any size is looked at, so dwBytes has no effect with this flag.
  if (uFlags & GMEM_MODIFY) {
    b->discardable = (uFlags & GMEM_DISCARDABLE) != 0;
    return hMem;
  }
  const bool zero = (uFlags & GMEM_ZEROINIT) != 0;
  if (b->moveable && dwBytes == 0) {  // discards the block, the handle stays
    if (b->data) t.handleOfData.erase(b->data);
    std::free(b->data);
    b->data = nullptr;
    b->size = 0;
    return hMem;
  }
  if (!b->moveable && !(uFlags & GMEM_MOVEABLE)) {  // a fixed block may not move
    if (dwBytes > b->size) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    // Shrinking only records the new size; the memory stays as it was.
    b->size = dwBytes;
    return hMem;
  }
  // With null data this acts as malloc, which brings a discarded block back under its old handle.
  // On failure the old memory and both maps are still valid.
  void* moved = std::realloc(b->data, dwBytes ? dwBytes : 1);
  if (!moved) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  const SIZE_T old = b->data ? b->size : 0;
  // Growing from 10 to 16 bytes clears bytes 10 to 15; a discarded block counts as 0 old bytes and
  // is cleared whole.
  if (zero && dwBytes > old) std::memset(static_cast<char*>(moved) + old, 0, dwBytes - old);
  // The old entry goes first: realloc may return the same address, and erasing later would drop
  // the new entry.
  if (b->data) t.handleOfData.erase(b->data);
  b->data = moved;
  b->size = dwBytes;
  if (b->moveable) {
    t.handleOfData[moved] = hMem;
    return hMem;
  }
  // A fixed block's handle is its address, so the record is entered again under the new one. It
  // remains a fixed block, and the old handle is no longer valid if the address changed.
  auto owned = std::move(t.byHandle[hMem]);
  t.byHandle.erase(hMem);
  t.handleOfData[moved] = moved;
  t.byHandle[moved] = std::move(owned);
  return moved;
}

HGLOBAL GlobalHandle(LPCVOID pMem) {
  auto& t = Heap();
  std::lock_guard g(t.lock);
  auto it = t.handleOfData.find(pMem);
  if (it == t.handleOfData.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return const_cast<void*>(it->second);
}

// The flags pass through unchanged because the LMEM values equal their GMEM counterparts. Both
// families share one table, so either can free the other's blocks.
HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) { return GlobalAlloc(flags, bytes); }
HLOCAL LocalFree(HLOCAL mem) { return GlobalFree(mem); }
LPVOID LocalLock(HLOCAL mem) { return GlobalLock(mem); }
BOOL LocalUnlock(HLOCAL mem) { return GlobalUnlock(mem); }
SIZE_T LocalSize(HLOCAL mem) { return GlobalSize(mem); }
HLOCAL LocalReAlloc(HLOCAL mem, SIZE_T bytes, UINT flags) { return GlobalReAlloc(mem, bytes, flags); }
