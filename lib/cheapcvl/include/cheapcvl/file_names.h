// Names of the files the conversion library creates: a caller's template holding "%d" once is
// filled with the first free number; an original (user's) name is kept where possible; format
// lists given as text; the small header and bit encodings of mail and fax data.
//
// Template expansion is plain substitution of the one "%d": no other part of a template, and no
// part of an outside name, is ever interpreted as a format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The first free name from `tmpl` with numbers first..9999. The template's extension (the text
// after the last dot of its file part, when that dot comes after the "%d" and the extension is at
// most 7 characters) is replaced by `extension` ("bin" when null or empty); a template whose "%d"
// lies after the last dot of its file part keeps it and gets the extension appended. False (out
// emptied) without a template, without "%d", or when every number is taken. `used`, when
// given, receives the number of the name, so that a caller making many names can go on from
// the next one.
bool CVL_GetFilename(std::string& out, const char* tmpl, const char* extension, int first,
                     int* used = nullptr);

// Temporary files: directory (up to 259 characters) and prefix (up to 3, kept when null or
// empty; "tpx" until one is set).
void CVL_SetTempPath(const char* directory, const char* prefix);
// Creates a unique empty file in the stored directory (or the system's temporary directory) and
// writes its path into buffer (at least 260 characters). True on success.
bool cvl_GetTempFileName(char* buffer);
// Creates a unique empty file named "cvl", a unique part, a dot and the extension ("tmp" when
// null or empty) in the same directory, and gives its path. False (out emptied) on failure.
bool cvl_MakeTempFilename(std::string& out, const char* extension);

// A name that keeps the original name where possible: with an original name and a template in a
// folder, the original's safe base name in that folder when it is free, else the name's stem (up
// to its first dot, at most 30 characters), a number and its extension there; otherwise the
// template with the extension of the original or of the format.
bool CVL_GetBestFilename(const char* originalName, std::uint32_t formatMask, std::string& out,
                         const char* tmpl, int first);

// The part after the last "/" or "\", else after the first ":", else the whole text.
const char* cvl_FileNamePart(const char* path);

// Gives the name the extension of the format: text formats (ASC, TXT, AS7) keep their own unless
// they have none or it starts with a digit ("txt" then); other formats get their default extension
// (empty for BIN and for several formats, leaving a trailing dot). "<" and ">" become "_".
void cvl_SetExtensionForFormat(std::string& name, std::uint32_t formatMask);

// Replaces the first occurrence of the pattern in place; false when it does not occur, when no
// replacement is given, or when the result (with terminator) would not stay below `size` (0: no
// limit; the buffer must then have room).
bool cvl_ReplaceText(char* text, const char* pattern, const char* replacement, std::size_t size);

// Format names separated by ",", ";" or blanks (at most 255 characters examined); "*" for every
// format but EML and PMF; a text starting with "TRAN" for every format; 0 for no text or when one
// name is unknown.
std::uint32_t cvl_ParseFormatList(const char* text);

// Flags of cvl_EncodeHeaderWord.
enum : unsigned { CVL_HEADER_FOLD = 0x02 };

// Writes a header text into out (of `size` bytes), as an ISO-8859-1 encoded word (B when shorter
// than Q) when it holds characters above 127 or control characters. A text that already starts
// with "=?ISO-" or "=?KOI8-", or that needs no encoding, is copied (cut to size - 1) with its
// control characters (CR and LF included) removed. Returns the position of the terminator.
char* cvl_EncodeHeaderWord(const char* text, char* out, std::size_t size, unsigned flags);

// The byte with its bit order reversed; the buffer form reverses every byte (nothing for an empty
// buffer or one above 20,000,000 bytes).
std::uint8_t cvl_ReverseBits(std::uint8_t byte);
void cvl_ReverseBitsInPlace(std::uint8_t* buffer, std::size_t length);
