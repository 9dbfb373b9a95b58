// How the client programs classify document files: the conversion library's format code, refined
// for HTML, plain text, fax logos and TIFF faxes, and the copy of a file to a free "name(n).ext".
#pragma once

#include <cstddef>
#include <cstdint>

#include "afx.h"

struct CVL_STREAM;

// Viewer type codes beside the conversion library's format masks.
inline constexpr int kDocText = 2;
inline constexpr int kDocLogo = 3;         // signature "LOGO"
inline constexpr int kDocDbl = 6;          // signature "DBL?"
inline constexpr int kDocLogoLxaf = 9;     // ".lgo" or signature "LXAF"
inline constexpr int kDocHtml = 11;
inline constexpr int kDocUnknown = 256;
inline constexpr int kDocTiffFaxG3 = 0x4000000;
inline constexpr int kDocTiffFaxG4 = 0x8000000;
inline constexpr int kDocCannotOpen = -1;

// The type code of a file (see the codes above; otherwise the conversion library's mask).
int GetDocumentType(LPCTSTR path);
// "htm" for 11, "rtf" for 0x40000000, else the conversion library's extension, or "unk".
CString GetDocumentExtension(int code);
// TRUE when a byte is a control character other than 9, 10, 12, 13, 18 and 26.
BOOL IsBinaryBuffer(const void* bytes, std::size_t length);

// The TIFF fax check of a file whose first `length` bytes are `head` (at least the 8-byte header)
// and whose bytes the stream serves: kDocTiffFaxG3, kDocTiffFaxG4 or kDocUnknown. At most 11
// directories are read, a chain that returns to a directory already read is malformed; every offset and count is bounded by the file's size; a two-dimensional
// G3 coding, a G4 page at a low vertical and high horizontal resolution, another compression, a
// resolution with denominator 0 or a read error make the file "not a fax".
int TiffFaxType(const std::uint8_t* head, std::size_t length, CVL_STREAM& stream);

// When the target exists, tries "name(n).ext" for n = 1..199, then 100 random numbers, and copies
// the source to the first free name without overwriting anything; the name used is written back
// into target (a buffer of targetSize characters; a name that does not fit is not used). Returns
// whether the copy was made.
BOOL CopyFileToUniqueName(LPCTSTR source, LPTSTR target, std::size_t targetSize);
