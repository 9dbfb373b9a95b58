// Conversions between the library's plain-text formats: the explicit OEM (code page 437) <-> ANSI
// (Windows-1252) byte tables, the 7-bit folding of OEM text, and quoted-printable text ("Mime
// Text") encoded from and decoded into them. Conversions read one stream and write another.
#pragma once

#include <cstdint>

#include "cheapcvl/cvl_stream.h"

// The 256-byte tables; process-wide constants.
const std::uint8_t* cvl_OemToAnsiTable();
const std::uint8_t* cvl_AnsiToOemTable();
// OEM bytes 0x80..0xFF folded to 7 bits; lower bytes unchanged.
std::uint8_t cvl_OemToSevenBit(std::uint8_t oem);

// Byte-table conversions of a whole stream: OEM to ANSI, ANSI to OEM, 7 bits from OEM, 7 bits
// from ANSI. 0, or 13 when a write fails.
enum CvlTextTable : int { CVL_OEM_TO_ANSI, CVL_ANSI_TO_OEM, CVL_OEM_TO_7BIT, CVL_ANSI_TO_7BIT };
int cvl_ConvertTextTable(CVL_STREAM& source, CVL_STREAM& target, CvlTextTable table);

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
