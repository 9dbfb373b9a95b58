#include "cheapcvl/text_codepages.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cheapcvl/cvl_status.h"
#include "foundation/char_table.h"

namespace {

constexpr std::uint8_t kOemToAnsi[256] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0xA4,
    0x10, 0x11, 0x12, 0x13, 0xB6, 0xA7, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F,
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0xC5,
    0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xA2, 0xA3, 0xA5, 0x50, 0x83,
    0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0xAA, 0xBA, 0xBF, 0xAC, 0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB,
    0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0x2B, 0x2B, 0xA6, 0xA6, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B,
    0x2B, 0x2D, 0x2D, 0x2B, 0x2D, 0x2B, 0xA6, 0xA6, 0x2B, 0x2B, 0x2D, 0x2D, 0xA6, 0x2D, 0x2B, 0x2D,
    0x2D, 0x2D, 0x2D, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0xA6, 0x5F, 0xA6, 0xA6, 0xAF,
    0x61, 0xDF, 0x47, 0x70, 0x53, 0x73, 0xB5, 0x74, 0x46, 0x54, 0x4F, 0x64, 0x38, 0x66, 0x65, 0x6E,
    0x3D, 0xB1, 0x3D, 0x3D, 0x28, 0x29, 0xF7, 0x98, 0xB0, 0xB7, 0xB7, 0x76, 0x6E, 0xB2, 0xA6, 0xA0,
};

constexpr std::uint8_t kAnsiHigh[128] = {
    0x5F, 0x5F, 0x2C, 0x9F, 0x2C, 0x2E, 0x2B, 0xD8, 0x5E, 0x25, 0x53, 0x3C, 0x4F, 0x5F, 0x5F, 0x5F,
    0x5F, 0x60, 0x27, 0x22, 0x22, 0x07, 0x2D, 0x2D, 0x7E, 0x54, 0x73, 0x3E, 0x6F, 0x5F, 0x5F, 0x59,
    0xFF, 0xAD, 0x9B, 0x9C, 0x0F, 0x9D, 0xDD, 0x15, 0x22, 0x63, 0xA6, 0xAE, 0xAA, 0x2D, 0x72, 0x5F,
    0xF8, 0xF1, 0xFD, 0x33, 0x27, 0xE6, 0x14, 0xFA, 0x2C, 0x31, 0xA7, 0xAF, 0xAC, 0xAB, 0x5F, 0xA8,
    0x41, 0x41, 0x41, 0x41, 0x8E, 0x8F, 0x92, 0x80, 0x45, 0x90, 0x45, 0x45, 0x49, 0x49, 0x49, 0x49,
    0x44, 0xA5, 0x4F, 0x4F, 0x4F, 0x4F, 0x99, 0x78, 0x4F, 0x55, 0x55, 0x55, 0x9A, 0x59, 0x5F, 0xE1,
    0x85, 0xA0, 0x83, 0x61, 0x84, 0x86, 0x91, 0x87, 0x8A, 0x82, 0x88, 0x89, 0x8D, 0xA1, 0x8C, 0x8B,
    0x64, 0xA4, 0x95, 0xA2, 0x93, 0x6F, 0x94, 0xF6, 0x6F, 0x97, 0xA3, 0x96, 0x81, 0x79, 0x5F, 0x98,
};

constexpr struct AnsiToOem {
  std::uint8_t t[256];
  constexpr AnsiToOem() : t() {
    for (int i = 0; i < 128; ++i) t[i] = static_cast<std::uint8_t>(i);
    for (int i = 0; i < 128; ++i) t[128 + i] = kAnsiHigh[i];
  }
} kAnsiToOem;

constexpr char kSevenBit[] =
    "CueaaaaceeeiiiAAEAaooouuyOUC***faiounN**?--**!<>*************************************"
    "************s**************=*><***=...**2. ";
static_assert(sizeof kSevenBit - 1 == 128, "one character per OEM byte 0x80..0xFF");

constexpr std::size_t kPiece = 1 << 14;

// Reads the source in pieces and hands every byte to `each`, which appends to `out`; the output
// is written after every piece.
template <typename Each>
int Transform(CVL_STREAM& source, CVL_STREAM& target, std::int64_t* written, Each each,
              std::string& out) {
  std::uint8_t piece[kPiece];
  std::int64_t total = 0;
  for (;;) {
    const std::size_t n = StreamReadAvailable(source, piece, sizeof piece);
    for (std::size_t i = 0; i < n; ++i) each(piece[i], i + 1 < n ? piece[i + 1] : -1);
    if (!out.empty()) {
      if (!StreamWriteExact(target, out.data(), out.size())) return CVL_ERR_WRITE;
      total += static_cast<std::int64_t>(out.size());
      out.clear();
    }
    if (n < sizeof piece) break;
  }
  if (written) *written = total;
  return CVL_OK;
}

}  // namespace

void cvl_SetOemAnsiPair(signed char ansi, signed char oem) {
  // The foundation keeps both tables as process-wide writable data behind read-only accessors.
  auto* ansiToOem = const_cast<unsigned char*>(CharTable::AnsiToOemTable());
  auto* oemToAnsi = const_cast<unsigned char*>(CharTable::OemToAnsiTable());
  ansiToOem[static_cast<unsigned char>(ansi)] = static_cast<unsigned char>(oem);
  oemToAnsi[static_cast<unsigned char>(oem)] = static_cast<unsigned char>(ansi);
}

const std::uint8_t* cvl_OemToAnsiTable() { return kOemToAnsi; }
const std::uint8_t* cvl_AnsiToOemTable() { return kAnsiToOem.t; }

std::uint8_t cvl_OemToSevenBit(std::uint8_t oem) {
  return oem < 0x80 ? oem : static_cast<std::uint8_t>(kSevenBit[oem - 0x80]);
}

int cvl_QpEncode(CVL_STREAM& source, CVL_STREAM& target, bool oemSource, std::int64_t* written) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out, held;
  std::size_t column = 0;
  const int rc = Transform(source, target, written, [&](std::uint8_t c, int) {
    if (oemSource) c = kOemToAnsi[c];
    if (c == ' ' || c == '\t') {
      held += static_cast<char>(c);
      return;
    }
    if (c == '\r' || c == '\n') {
      // Blanks before a line end would be lost to a decoder: a soft break protects them.
      if (!held.empty()) out += held + "=\r\n";
      held.clear();
      out += static_cast<char>(c);
      if (c == '\n') column = 0;
      return;
    }
    out += held;
    column += held.size();
    held.clear();
    if ((c >= 0x21 && c <= 0x3C) || (c >= 0x3E && c <= 0x7E)) {
      out += static_cast<char>(c);
      ++column;
    } else {
      out += '=';
      out += kHex[c >> 4];
      out += kHex[c & 15];
      column += 3;
    }
    if (column > 72) {
      out += "=\r\n";
      column = 0;
    }
  }, out);
  if (rc != CVL_OK) return rc;
  if (!held.empty()) {
    held += "=\r\n";
    if (!StreamWriteExact(target, held.data(), held.size())) return CVL_ERR_WRITE;
    if (written) *written += static_cast<std::int64_t>(held.size());
  }
  return CVL_OK;
}

int cvl_QpDecode(CVL_STREAM& source, CVL_STREAM& target, CvlQpTarget mapping,
                 std::int64_t* written) {
  // The decoder works on the whole text so that an "=" at the end of a read piece still sees
  // the characters after it.
  std::string text;
  {
    std::uint8_t piece[kPiece];
    for (;;) {
      const std::size_t n = StreamReadAvailable(source, piece, sizeof piece);
      text.append(reinterpret_cast<const char*>(piece), n);
      if (n < sizeof piece) break;
    }
  }
  const auto hex = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '=') {
      out += c;
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '\r') {
      i += (i + 2 < text.size() && text[i + 2] == '\n') ? 2 : 1;
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      continue;
    }
    const int hi = i + 1 < text.size() ? hex(text[i + 1]) : -1;
    const int lo = i + 2 < text.size() ? hex(text[i + 2]) : -1;
    if (hi < 0 || lo < 0) {
      out += '=';
      continue;
    }
    std::uint8_t b = static_cast<std::uint8_t>(hi << 4 | lo);
    if (mapping == CVL_QP_TO_OEM) b = kAnsiToOem.t[b];
    if (mapping == CVL_QP_TO_7BIT && b >= 0x80) b = cvl_OemToSevenBit(kAnsiToOem.t[b]);
    out += static_cast<char>(b);
    i += 2;
  }
  if (!out.empty() && !StreamWriteExact(target, out.data(), out.size())) return CVL_ERR_WRITE;
  if (written) *written = static_cast<std::int64_t>(out.size());
  return CVL_OK;
}

namespace {

const char* const kTelexNames[44] = {
    "''", "nr.", "us-dollar", "o/o", "at", "pound", "yen", "paragraph", "(c)", "(r)", "+/-",
    "mu", "1/4", "1/2", "3/4", "ae", "'n", "ue", "ss", "alpha", "gamma", "phi", "sigma", "micron",
    "theta", "fi", "omega", "delta", "infinite", "empty set", "element", "equivalent", "-/-", ")=",
    "(=", "approx", "<<", ">>", "+-", "ae", "oe", "question mark", "    ", "euro"};

using TelexTable = std::array<std::string, 256>;

// Entries of a telex table: "#n" names entry n of the name list; "" cannot be carried.
void SetRange(TelexTable& t, int from, int to, const char* text) {
  for (int b = from; b <= to; ++b)
    t[b] = text[0] == '#' ? kTelexNames[std::atoi(text + 1)] : text;
}

TelexTable CommonTelex() {
  TelexTable t;
  SetRange(t, 0x08, 0x08, " ");
  SetRange(t, 0x09, 0x09, "#42");
  SetRange(t, 0x0A, 0x0A, "\n");
  SetRange(t, 0x0C, 0x0C, " ");
  SetRange(t, 0x0D, 0x0D, "\r");
  SetRange(t, 0x19, 0x1A, "'");
  SetRange(t, 0x20, 0x20, " ");
  SetRange(t, 0x21, 0x21, ".");
  SetRange(t, 0x22, 0x22, "#0");
  SetRange(t, 0x23, 0x23, "#1");
  SetRange(t, 0x24, 0x24, "#2");
  SetRange(t, 0x25, 0x25, "#3");
  SetRange(t, 0x26, 0x26, "+");
  SetRange(t, 0x28, 0x28, "(");
  SetRange(t, 0x29, 0x29, ")");
  SetRange(t, 0x2A, 0x2A, "x");
  SetRange(t, 0x2B, 0x2B, "+");
  SetRange(t, 0x2C, 0x2C, ",");
  SetRange(t, 0x2D, 0x2D, "-");
  SetRange(t, 0x2E, 0x2E, ".");
  SetRange(t, 0x2F, 0x2F, "/");
  for (int d = '0'; d <= '9'; ++d) t[d] = std::string(1, static_cast<char>(d));
  SetRange(t, 0x3A, 0x3A, ":");
  SetRange(t, 0x3B, 0x3B, ",");
  SetRange(t, 0x3C, 0x3C, "(");
  SetRange(t, 0x3D, 0x3D, "=");
  SetRange(t, 0x3E, 0x3E, ")");
  SetRange(t, 0x3F, 0x3F, "?");
  SetRange(t, 0x40, 0x40, "#4");
  for (int c = 0; c < 26; ++c) {
    t['A' + c] = std::string(1, static_cast<char>('a' + c));
    t['a' + c] = std::string(1, static_cast<char>('a' + c));
  }
  SetRange(t, 0x5B, 0x5B, "(");
  SetRange(t, 0x5C, 0x5C, "/");
  SetRange(t, 0x5D, 0x5D, ")");
  SetRange(t, 0x5E, 0x5F, "-");
  SetRange(t, 0x60, 0x60, "'");
  SetRange(t, 0x7B, 0x7B, "(");
  SetRange(t, 0x7C, 0x7C, "/");
  SetRange(t, 0x7D, 0x7D, ")");
  SetRange(t, 0x7E, 0x7E, "-");
  return t;
}

const TelexTable& OemTelex() {
  static const TelexTable table = [] {
    TelexTable t = CommonTelex();
    const struct { int from, to; const char* text; } rows[] = {
        {0x15, 0x15, "#7"}, {0x27, 0x27, "'"}, {0x7F, 0x7F, "-"}, {0x80, 0x80, "c"},
        {0x81, 0x81, "#17"}, {0x82, 0x82, "e"}, {0x83, 0x83, "a"}, {0x84, 0x84, "#15"},
        {0x85, 0x86, "a"}, {0x87, 0x87, "c"}, {0x88, 0x8A, "e"}, {0x8B, 0x8D, "i"},
        {0x8E, 0x8E, "#15"}, {0x8F, 0x8F, "a"}, {0x90, 0x90, "e"}, {0x91, 0x92, "#15"},
        {0x93, 0x93, "o"}, {0x94, 0x94, "#40"}, {0x95, 0x95, "o"}, {0x96, 0x97, "u"},
        {0x98, 0x98, "y"}, {0x99, 0x99, "#40"}, {0x9A, 0x9A, "#17"}, {0x9B, 0x9B, "c"},
        {0x9C, 0x9C, "#5"}, {0x9D, 0x9D, "#6"}, {0xA0, 0xA0, "a"}, {0xA1, 0xA1, "i"},
        {0xA2, 0xA2, "o"}, {0xA3, 0xA3, "u"}, {0xA4, 0xA5, "n"}, {0xA9, 0xAA, "-"},
        {0xAB, 0xAB, "#13"}, {0xAC, 0xAC, "#12"}, {0xAD, 0xAD, "i"}, {0xB9, 0xBA, "'"},
        {0xC9, 0xCA, "'"}, {0xD9, 0xDA, "'"}, {0xE0, 0xE0, "#19"}, {0xE1, 0xE1, "#18"},
        {0xE2, 0xE2, "#20"}, {0xE3, 0xE3, "#21"}, {0xE4, 0xE5, "#22"}, {0xE6, 0xE6, "#23"},
        {0xE7, 0xE7, "#24"}, {0xE8, 0xE9, "#25"}, {0xEA, 0xEA, "#26"}, {0xEB, 0xEB, "#27"},
        {0xEC, 0xEC, "#28"}, {0xED, 0xEE, "#29"}, {0xF0, 0xF0, "#31"}, {0xF1, 0xF1, "#32"},
        {0xF2, 0xF2, "#33"}, {0xF3, 0xF3, "#34"}, {0xF7, 0xF7, "#35"}, {0xF8, 0xFA, "."},
        {0xFB, 0xFB, "#36"}, {0xFD, 0xFD, "2"}};
    for (const auto& r : rows) SetRange(t, r.from, r.to, r.text);
    return t;
  }();
  return table;
}

const TelexTable& AnsiTelex() {
  static const TelexTable table = [] {
    TelexTable t = CommonTelex();
    const struct { int from, to; const char* text; } rows[] = {
        {0x27, 0x27, "#0"}, {0x80, 0x80, "#43"}, {0x99, 0x9A, "'"}, {0xA0, 0xA0, " "},
        {0xA2, 0xA2, "c"}, {0xA3, 0xA3, "#5"}, {0xA4, 0xA4, "o"}, {0xA5, 0xA5, "#6"},
        {0xA6, 0xA6, "/"}, {0xA7, 0xA7, "#7"}, {0xA8, 0xA8, "#0"}, {0xA9, 0xA9, "#8"},
        {0xAA, 0xAA, "a"}, {0xAB, 0xAB, "'"}, {0xAC, 0xAD, "-"}, {0xAE, 0xAE, "#9"},
        {0xAF, 0xAF, "-"}, {0xB0, 0xB0, "o"}, {0xB1, 0xB1, "#10"}, {0xB2, 0xB2, "2"},
        {0xB3, 0xB3, "3"}, {0xB4, 0xB4, "'"}, {0xB5, 0xB5, "#11"}, {0xB7, 0xB7, "."},
        {0xB8, 0xB8, ","}, {0xB9, 0xB9, "1"}, {0xBA, 0xBA, "o"}, {0xBB, 0xBB, "'"},
        {0xBC, 0xBC, "#12"}, {0xBD, 0xBD, "#13"}, {0xBE, 0xBE, "#14"}, {0xC0, 0xC3, "a"},
        {0xC4, 0xC4, "#15"}, {0xC5, 0xC5, "a"}, {0xC6, 0xC6, "#15"}, {0xC7, 0xC7, "c"},
        {0xC8, 0xCB, "e"}, {0xCC, 0xCF, "i"}, {0xD0, 0xD0, "d"}, {0xD1, 0xD1, "n"},
        {0xD2, 0xD5, "o"}, {0xD6, 0xD6, "#40"}, {0xD7, 0xD7, "x"}, {0xD8, 0xD8, "0"},
        {0xD9, 0xDB, "u"}, {0xDC, 0xDC, "#17"}, {0xDD, 0xDD, "y"}, {0xDE, 0xDE, "b"},
        {0xDF, 0xDF, "#18"}, {0xE0, 0xE3, "a"}, {0xE4, 0xE4, "#15"}, {0xE5, 0xE5, "a"},
        {0xE6, 0xE6, "#15"}, {0xE7, 0xE7, "c"}, {0xE8, 0xEB, "e"}, {0xEC, 0xEF, "i"},
        {0xF0, 0xF0, "d"}, {0xF1, 0xF1, "n"}, {0xF2, 0xF5, "o"}, {0xF6, 0xF6, "#40"},
        {0xF8, 0xF8, "0"}, {0xF9, 0xFB, "u"}, {0xFC, 0xFC, "#17"}, {0xFD, 0xFD, "y"},
        {0xFE, 0xFE, "b"}, {0xFF, 0xFF, "#18"}};
    for (const auto& r : rows) SetRange(t, r.from, r.to, r.text);
    return t;
  }();
  return table;
}

// Telex signs (bytes 01 to 08) for an ASC, TXT and AS7 target.
constexpr std::uint8_t kTelexSigns[3][8] = {
    {0xDA, 0x13, 0x12, 0xDA, 0xDA, 0xDA, 0xEA, 0x23},
    {0x89, 0x96, 0x97, 0x93, 0x94, 0x95, 0x81, 0x23},
    {0x2A, 0x13, 0x12, 0x2A, 0x2A, 0x2A, 0x25, 0x23}};

enum class LineOp { Copy, OemToAnsi, AnsiToOem, SevenFromOem, SevenFromAnsi, TelexFromOem,
                    TelexFromAnsi, FromTelex };

constexpr std::size_t kLineMax = 1000;
constexpr std::size_t kTelexColumns = 69;

// Reads lines of a text and writes each through its line operation.
class TextLineJob {
 public:
  TextLineJob(CVL_STREAM& source, CVL_STREAM& target, LineOp op, int signTarget)
      : source_(source), target_(target), op_(op), signTarget_(signTarget),
        telexSource_(op == LineOp::FromTelex),
        telexTarget_(op == LineOp::TelexFromOem || op == LineOp::TelexFromAnsi) {
    std::memset(line_, ' ', sizeof line_);
  }

  int Run(std::int64_t* written) {
    std::uint8_t piece[kPiece];
    for (;;) {
      const std::size_t n = StreamReadAvailable(source_, piece, sizeof piece);
      for (std::size_t i = 0; i < n; ++i)
        if (int rc = Take(piece[i])) return rc;
      if (n < sizeof piece) break;
    }
    if (length_ > 0)
      if (int rc = EndLine("")) return rc;
    if (written) *written = total_;
    return CVL_OK;
  }

 private:
  int Take(std::uint8_t c) {
    if (telexSource_) c &= 0x7F;
    if (c == '\r') {
      hadCr_ = true;
      if (!telexTarget_) column_ = 0;
      return CVL_OK;
    }
    if (c == '\n') {
      if (telexSource_) return EndLine("\r\n");
      return EndLine(hadCr_ || telexTarget_ ? "\r\n" : "\n");
    }
    if (c == '\f') return EndLine("\r\n\r\n\r\n");
    if (c == ' ' && hadCr_ && column_ < length_) {
      ++column_;  // after a CR a blank only moves over the text already there
      return CVL_OK;
    }
    line_[column_++] = static_cast<char>(c);
    if (column_ > length_) length_ = column_;
    if (column_ >= kLineMax) return EndLine("");
    return CVL_OK;
  }

  int EndLine(const char* ending) {
    std::string out;
    const std::string line(line_, length_);
    switch (op_) {
      case LineOp::Copy: out = line; break;
      case LineOp::OemToAnsi:
      case LineOp::AnsiToOem:
      case LineOp::SevenFromOem:
      case LineOp::SevenFromAnsi:
        for (unsigned char c : line) {
          if (op_ == LineOp::OemToAnsi) c = kOemToAnsi[c];
          if (op_ == LineOp::AnsiToOem || op_ == LineOp::SevenFromAnsi) c = kAnsiToOem.t[c];
          if (op_ == LineOp::SevenFromOem || op_ == LineOp::SevenFromAnsi)
            c = cvl_OemToSevenBit(c);
          out += static_cast<char>(c);
        }
        break;
      case LineOp::TelexFromOem:
      case LineOp::TelexFromAnsi: {
        std::string mapped;
        for (unsigned char c : line) mapped += cvl_TelexText(c, op_ == LineOp::TelexFromAnsi);
        while (mapped.size() > kTelexColumns) {
          const std::size_t blank = mapped.find_last_of(' ', kTelexColumns - 1);
          const std::size_t cut = blank == std::string::npos ? kTelexColumns : blank + 1;
          out += mapped.substr(0, cut) + "\r\n";
          mapped.erase(0, cut);
        }
        out += mapped;
        break;
      }
      case LineOp::FromTelex:
        for (unsigned char c : line) {
          if (c == 27) {
            inEscape_ = !inEscape_;
            continue;
          }
          if (inEscape_) continue;
          out += static_cast<char>(c >= 1 && c <= 8 ? kTelexSigns[signTarget_][c - 1] : c);
        }
        break;
    }
    out += ending;
    length_ = column_ = 0;
    hadCr_ = false;
    std::memset(line_, ' ', sizeof line_);
    if (!out.empty() && !StreamWriteExact(target_, out.data(), out.size())) return CVL_ERR_WRITE;
    total_ += static_cast<std::int64_t>(out.size());
    return CVL_OK;
  }

  CVL_STREAM& source_;
  CVL_STREAM& target_;
  LineOp op_;
  int signTarget_;
  bool telexSource_, telexTarget_;
  char line_[kLineMax];  // starts as blanks, so that a CR and blanks can move past the end
  std::size_t length_ = 0, column_ = 0;
  bool hadCr_ = false, inEscape_ = false;
  std::int64_t total_ = 0;
};

}  // namespace

const char* cvl_TelexText(std::uint8_t byte, bool ansi) {
  return (ansi ? AnsiTelex() : OemTelex())[byte].c_str();
}

int cvl_ConvertText(int fromCode, int toCode, CVL_STREAM& source, CVL_STREAM& target,
                    std::int64_t* written) {
  enum { ASC = 0, TXT = 1, TLX = 2, AS7 = 4, MIT = 5 };
  const auto line = [&](LineOp op, int signs = 0) {
    TextLineJob job(source, target, op, signs);
    return job.Run(written);
  };
  switch (fromCode * 8 + toCode) {
    case ASC * 8 + TXT: case AS7 * 8 + TXT: return line(LineOp::OemToAnsi);
    case ASC * 8 + TLX: case AS7 * 8 + TLX: return line(LineOp::TelexFromOem);
    case ASC * 8 + AS7: return line(LineOp::SevenFromOem);
    case ASC * 8 + MIT: case AS7 * 8 + MIT: return cvl_QpEncode(source, target, true, written);
    case TXT * 8 + ASC: return line(LineOp::AnsiToOem);
    case TXT * 8 + TLX: return line(LineOp::TelexFromAnsi);
    case TXT * 8 + AS7: return line(LineOp::SevenFromAnsi);
    case TXT * 8 + MIT: return cvl_QpEncode(source, target, false, written);
    case TLX * 8 + ASC: return line(LineOp::FromTelex, 0);
    case TLX * 8 + TXT: return line(LineOp::FromTelex, 1);
    case TLX * 8 + AS7: return line(LineOp::FromTelex, 2);
    case AS7 * 8 + ASC: return line(LineOp::Copy);
    case MIT * 8 + ASC: return cvl_QpDecode(source, target, CVL_QP_TO_OEM, written);
    case MIT * 8 + TXT: return cvl_QpDecode(source, target, CVL_QP_TO_ANSI, written);
    case MIT * 8 + AS7: return cvl_QpDecode(source, target, CVL_QP_TO_7BIT, written);
    default: return CVL_ERR_NO_MATCH;
  }
}
