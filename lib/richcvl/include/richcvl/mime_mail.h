// MIME mail into files and files into MIME mail: the splitter of received mail (one file per
// part, recursive multipart bodies, base64 and quoted-printable, character sets into the ANSI
// code page, Content-ID as container property), the writer of multipart/mixed and
// multipart/alternative mail with fixed header texts, and the splitter of plain-text mail with
// uuencoded attachments.
//
// Every name from a mail (file names, Content-Description, "begin" lines) passes the library's
// one name sanitiser before it is listed. Lines are read in pieces of at most 4096 bytes and
// multipart bodies nest at most MIME_MAX_DEPTH deep; a deeper body is written whole as one part.
#pragma once

#include <cstdint>
#include <cstdio>

#include "cheapcvl/pmf.h"
#include "richcvl/converter_hook.h"

// Status numbers of the MIME operations (with those of the streams and containers).
enum : int {
  MIME_ERR_EOF = 71,       // the mail ends where header fields or a parameter were expected
  MIME_ERR_BOUNDARY = 73,  // a boundary was not found
};

inline constexpr int MIME_MAX_DEPTH = 16;
inline constexpr std::size_t MIME_LINE_MAX = 4096;

// Splits a mail into its parts (files from the name template, which holds "%d"), unwrapping a
// mail forwarded as its only content (at most three rounds). `partFormats` receives the union of
// the parts' format masks (text parts as MIT) with the EML bit. With a container, each part's
// Content-ID is stored as a text property named after the part. On failure the files written so
// far stay listed; the caller deletes them.
int cvl_MimeStrip(const char* path, CVL_FILELIST& files, const char* tmpl,
                  std::uint32_t* partFormats, PMF_HANDLE* container);
// One split of one mail, without unwrapping or the EML bit.
int MIME_Split(const char* path, CVL_FILELIST& files, const char* tmpl,
               std::uint32_t* partFormats, PMF_HANDLE* container);

// Writes the listed files (property records skipped) as one mail into `mail.path`. The target
// mask is mail.format without its EML bit; text files become quoted-printable (MIT) where the
// target asks for it, other files the target does not hold go through the converter when one is
// given (else they are sent as they are). Afterwards mail.format is the part-formats word with the
// EML bit. 0, 9 (open), 13 (write) or a conversion's status.
int cvl_MimeWriteFile(const CVL_FILELIST& files, CVL_FILESPEC& mail, const char* tmpl,
                      CvlConverter* converter = nullptr);
// The writing step on an open stream; `partFormats` receives the parts' formats.
int MIME_Write(const CVL_FILELIST& files, std::FILE* out, const char* tmpl,
               std::uint32_t targetMask, std::uint32_t& partFormats,
               CvlConverter* converter = nullptr);

// The media type the writer names for an extension (any case, without the dot);
// "application/octet-stream" for unknown ones.
const char* MIME_MediaType(const char* extension);

// Splits a plain-text mail (no MIME) after its header into text files and uuencoded
// attachments ("begin NNN name" ... "end"). 0; 13 for a line whose length disagrees with its
// count; 15 when no file name can be made; 9 when the mail cannot be opened.
int cvl_MailAsciiToPMF(const char* path, CVL_FILELIST& files, const char* tmpl);
