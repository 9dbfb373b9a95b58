// Pictures recorded from drawing: enhanced metafiles (and the older Windows metafiles that
// CF_METAFILEPICT carries). A recording DC draws into a raster of the picture's frame at the
// reference device's resolution; the picture keeps that raster and plays it stretched into any
// rectangle of any DC. As bytes a picture is a metafile of a header, one stretched-DIB record and
// the end record, which other metafile readers accept. Metafiles read from bytes keep those bytes
// unchanged (records not understood here are kept, and drawn as nothing).
#pragma once

#include "win32/gdi_bitmap.h"
#include "win32/windef.h"

struct HENHMETAFILE__;
using HENHMETAFILE = HENHMETAFILE__*;
struct HMETAFILE__;
using HMETAFILE = HMETAFILE__*;

typedef struct _RECTL {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
} RECTL, *PRECTL, *LPRECTL;

inline constexpr DWORD EMR_HEADER = 1;
inline constexpr DWORD EMR_EOF = 14;
inline constexpr DWORD EMR_STRETCHDIBITS = 81;
inline constexpr DWORD ENHMETA_SIGNATURE = 0x464D4520;

// The header record of an enhanced metafile; rclFrame is in .01 mm, rclBounds in device pixels.
typedef struct tagENHMETAHEADER {
  DWORD iType;
  DWORD nSize;
  RECTL rclBounds;
  RECTL rclFrame;
  DWORD dSignature;
  DWORD nVersion;
  DWORD nBytes;
  DWORD nRecords;
  WORD nHandles;
  WORD sReserved;
  DWORD nDescription;
  DWORD offDescription;
  DWORD nPalEntries;
  SIZE szlDevice;
  SIZE szlMillimeters;
} ENHMETAHEADER, *LPENHMETAHEADER;

// A Windows metafile with its mapping: mm is a map mode, xExt/yExt the picture's size in .01 mm
// for MM_ANISOTROPIC and MM_ISOTROPIC.
typedef struct tagMETAFILEPICT {
  LONG mm;
  LONG xExt;
  LONG yExt;
  HMETAFILE hMF;
} METAFILEPICT, *LPMETAFILEPICT;

// A recording DC for a picture whose frame lprc is in .01 mm (required); the picture has the
// frame's size in pixels of hdcRef (the screen when null). Drawing starts on white. With a file
// name, CloseEnhMetaFile also writes the metafile there. Null with ERROR_INVALID_PARAMETER when
// the frame is missing, empty or larger than 16384 pixels a side.
HDC CreateEnhMetaFileW(HDC hdcRef, LPCWSTR lpFilename, const RECT* lprc, LPCWSTR lpDescription);
// Ends the recording and deletes the DC; null when hdc is not a recording DC.
HENHMETAFILE CloseEnhMetaFile(HDC hdc);
BOOL DeleteEnhMetaFile(HENHMETAFILE hemf);
// A copy in memory (lpFilename null) or written to the file as well.
HENHMETAFILE CopyEnhMetaFileW(HENHMETAFILE hemf, LPCWSTR lpFilename);
// Draws the picture stretched into lprect (logical units of hdc).
BOOL PlayEnhMetaFile(HDC hdc, HENHMETAFILE hmf, const RECT* lprect);
// The metafile's bytes: with a null buffer the size; 0 when the buffer is too small.
UINT GetEnhMetaFileBits(HENHMETAFILE hEMF, UINT nSize, LPBYTE lpData);
// Null with ERROR_INVALID_DATA when the bytes are not an enhanced metafile.
HENHMETAFILE SetEnhMetaFileBits(UINT nSize, const BYTE* pb);
UINT GetEnhMetaFileHeader(HENHMETAFILE hemf, UINT nSize, LPENHMETAHEADER lpEnhMetaHeader);
HENHMETAFILE GetEnhMetaFileW(LPCWSTR lpName);

// Windows metafiles: bytes in and out, and conversion from and to enhanced ones.
HMETAFILE SetMetaFileBitsEx(UINT cbBuffer, const BYTE* lpData);
UINT GetMetaFileBitsEx(HMETAFILE hMF, UINT cbBuffer, LPVOID lpData);
BOOL DeleteMetaFile(HMETAFILE hmf);
// lpmfp gives the picture's size (xExt/yExt in .01 mm); without it the metafile's own is used.
HENHMETAFILE SetWinMetaFileBits(UINT nSize, const BYTE* lpMeta16Data, HDC hdcRef, const METAFILEPICT* lpMFP);
UINT GetWinMetaFileBits(HENHMETAFILE hemf, UINT cbData16, LPBYTE pData16, INT iMapMode, HDC hdcRef);
