// Conversions between the library's plain-text formats: the explicit OEM (code page 437) <-> ANSI
// (Windows-1252) byte tables, the 7-bit folding of OEM text, and quoted-printable text ("Mime
// Text") encoded from and decoded into them. Conversions read one stream and write another.
#pragma once

#include <cstdint>

#include "cheapcvl/cvl_stream.h"

// Overrides one pair of the process-wide OEM and ANSI tables that the foundation's conversions
// use (bytes as signed characters): the ANSI byte then converts to the OEM byte and back. For
// start-up, before conversions run on other threads.
void cvl_SetOemAnsiPair(signed char ansi, signed char oem);

// The 256-byte tables; process-wide constants.
const std::uint8_t* cvl_OemToAnsiTable();
const std::uint8_t* cvl_AnsiToOemTable();
// OEM bytes 0x80..0xFF folded to 7 bits; lower bytes unchanged.
std::uint8_t cvl_OemToSevenBit(std::uint8_t oem);

// Converts text between two of the plain-text formats ASC (0), TXT (1), TLX (2), AS7 (4) and MIT
// (5) by their format codes. Line-based conversions read lines of at most 1000 characters in
// which a CR returns to the line's start (later characters overprint it) and a form feed gives
// three line breaks; telex output is wrapped at 69 columns. 0; 13 when a write fails; 14 when
// the pair has no direct conversion.
int cvl_ConvertText(int fromCode, int toCode, CVL_STREAM& source, CVL_STREAM& target,
                    std::int64_t* written = nullptr);

// The telex text of one byte of OEM (or ANSI) text: a letter, a name such as "ae" or "euro", or
// "" for a character that telex cannot carry.
const char* cvl_TelexText(std::uint8_t byte, bool ansi);

// Quoted-printable encoding of ANSI text (OEM text first through the OEM-to-ANSI table): blanks
// are held back and protected by a soft break before a line end; lines are broken softly after 72
// characters. 0 or 13.
int cvl_QpEncode(CVL_STREAM& source, CVL_STREAM& target, bool oemSource,
                 std::int64_t* written = nullptr);

// Targets of quoted-printable decoding: decoded bytes are mapped into the target's code page.
enum CvlQpTarget : int { CVL_QP_TO_ANSI, CVL_QP_TO_OEM, CVL_QP_TO_7BIT };
// Decodes "=XX" pairs and drops soft breaks; an "=" not followed by two hexadecimal digits (or a
// line end) is kept literally. 0 or 13.
int cvl_QpDecode(CVL_STREAM& source, CVL_STREAM& target, CvlQpTarget mapping,
                 std::int64_t* written = nullptr);
