// Helpers shared by the class library's tests.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "afx.h"
#include "win32/codepage.h"
#include "win32/path_map.h"

namespace mfc_test {

// Runs fn and answers whether it threw an exception of class E (which is then deleted); other
// exceptions pass through.
template <class E, class Fn>
bool Throws(Fn&& fn) {
  try {
    fn();
  } catch (E* e) {
    e->Delete();
    return true;
  }
  return false;
}

// The bytes of the file at a Windows path, read natively ("<missing>" when there is none).
inline std::string WindowsFileBytes(const char16_t* path) {
  std::string native;
  if (!win32::MapPath(path, native)) return "<unmapped>";
  std::ifstream in(native, std::ios::binary);
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes a file at a Windows path natively; false when the path does not map.
inline bool WriteWindowsFile(const char16_t* path, const std::string& bytes) {
  std::string native;
  if (!win32::MapPath(path, native)) return false;
  std::ofstream out(native, std::ios::binary);
  out << bytes;
  return static_cast<bool>(out);
}

// Holds the ANSI code page at 1252 for a scope, whatever $VELDRA_ACP says.
class AnsiCodePage1252 {
 public:
  AnsiCodePage1252() : previous_(GetACP()) { win32::SetAnsiCodePage(1252); }
  ~AnsiCodePage1252() { win32::SetAnsiCodePage(previous_); }
  AnsiCodePage1252(const AnsiCodePage1252&) = delete;
  AnsiCodePage1252& operator=(const AnsiCodePage1252&) = delete;

 private:
  UINT previous_;
};

}  // namespace mfc_test
