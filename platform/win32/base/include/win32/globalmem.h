// The global heap (GlobalAlloc family): blocks that are handed between parts of a program, the
// clipboard and drag and drop. A fixed block's handle is its address; a moveable block has a
// handle of its own and is reached through GlobalLock, which counts locks. The local heap
// (win32/localmem.h) is the same allocator.
#pragma once

#include "win32/types.h"

using HGLOBAL = HANDLE;

inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_NOCOMPACT = 0x0010;
inline constexpr UINT GMEM_NODISCARD = 0x0020;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GMEM_MODIFY = 0x0080;
inline constexpr UINT GMEM_DISCARDABLE = 0x0100;
inline constexpr UINT GMEM_SHARE = 0x2000;
inline constexpr UINT GMEM_DDESHARE = 0x2000;
inline constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
// GlobalFlags: lock count in the low byte, and the discarded state.
inline constexpr UINT GMEM_LOCKCOUNT = 0x00FF;
inline constexpr UINT GMEM_DISCARDED = 0x4000;
inline constexpr UINT GMEM_INVALID_HANDLE = 0x8000;

// A moveable block of 0 bytes is made discarded (GlobalLock gives null). Null with
// ERROR_NOT_ENOUGH_MEMORY, or ERROR_INVALID_PARAMETER for unknown flags.
HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
// Null for a handle that is not a live block (ERROR_INVALID_HANDLE) or a discarded block.
LPVOID GlobalLock(HGLOBAL hMem);
// TRUE while the block stays locked; FALSE with NO_ERROR when the count reaches 0, with
// ERROR_NOT_LOCKED when it was not locked.
BOOL GlobalUnlock(HGLOBAL hMem);
// The size asked for (0 for a bad handle or a discarded block).
SIZE_T GlobalSize(HGLOBAL hMem);
UINT GlobalFlags(HGLOBAL hMem);
// Null on success (and for null); the handle back on failure (ERROR_INVALID_HANDLE).
HGLOBAL GlobalFree(HGLOBAL hMem);
// A moveable block keeps its handle; a fixed block grows in place only, unless uFlags has
// GMEM_MOVEABLE (then the handle, being the address, may change). GMEM_ZEROINIT zeroes the
// bytes a block grows by. GMEM_MODIFY changes GMEM_DISCARDABLE only.
HGLOBAL GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags);
// The handle of the block whose data starts at pMem (as GlobalLock gave it), or null.
HGLOBAL GlobalHandle(LPCVOID pMem);
