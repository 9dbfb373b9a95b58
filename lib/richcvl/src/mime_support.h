// Small pieces shared by the MIME reader and writer: an output file created exclusively, and
// the body decoders.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cheapcvl/mail_text.h"
#include "tpxclient/text_utils.h"

// A new file for a part; the name comes from CVL_GetFilename, and "x" makes the create fail
// rather than overwrite a file that appeared meanwhile.
class MimeOutFile {
 public:
  explicit MimeOutFile(const char* path) : file_(std::fopen(path, "wbx")) {}
  ~MimeOutFile() {
    if (file_) std::fclose(file_);
  }
  MimeOutFile(const MimeOutFile&) = delete;
  MimeOutFile& operator=(const MimeOutFile&) = delete;
  explicit operator bool() const { return file_ != nullptr; }
  void Put(const void* data, std::size_t n) {
    if (file_ && n && std::fwrite(data, 1, n, file_) != n) failed_ = true;
  }
  // True when every byte was written and the file closed cleanly.
  bool Close() {
    if (!file_) return false;
    const bool ok = std::fclose(file_) == 0 && !failed_;
    file_ = nullptr;
    return ok;
  }

 private:
  std::FILE* file_;
  bool failed_ = false;
};

inline bool MimeIsBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/' || c == '=';
}

// Decodes base64 text (a multiple of four characters) and hands the bytes on.
template <class Emit>
void MimeDecodeBase64(const char* text, std::size_t length, Emit&& emit) {
  if (length == 0) return;
  std::vector<std::uint8_t> bytes;
  const std::size_t n = cvl_Base64Decode(std::string(text, length), bytes);
  if (n) emit(reinterpret_cast<const char*>(bytes.data()), n);
}

inline bool MimeIsHexPair(char a, char b) {
  return HexDigitValue(static_cast<unsigned char>(a)) < 16 &&
         HexDigitValue(static_cast<unsigned char>(b)) < 16;
}
inline char MimeHexPair(char a, char b) {
  return static_cast<char>(HexDigitValue(static_cast<unsigned char>(a)) * 16 +
                           HexDigitValue(static_cast<unsigned char>(b)));
}

// Decodes one quoted-printable line (or a piece of one; `lineEnds` says whether the piece ends
// its line): "=XX" gives the byte, an invalid pair stays as it is. Returns true for a soft break
// (a line ending in "="), whose "=" is dropped.
template <class Emit>
bool MimeDecodeQpLine(const std::string& line, bool lineEnds, Emit&& emit) {
  std::size_t end = line.size();
  bool soft = false;
  if (lineEnds) {
    while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
    if (end > 0 && line[end - 1] == '=') {
      soft = true;
      --end;
    }
  }
  std::string out;
  out.reserve(end);
  for (std::size_t i = 0; i < end; ++i) {
    if (line[i] == '=' && i + 2 < end && MimeIsHexPair(line[i + 1], line[i + 2])) {
      out += MimeHexPair(line[i + 1], line[i + 2]);
      i += 2;
    } else {
      out += line[i];
    }
  }
  emit(out.data(), out.size());
  return soft;
}
