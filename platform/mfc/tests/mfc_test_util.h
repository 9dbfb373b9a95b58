// Helpers shared by the class library's tests.
#pragma once

#include "afx.h"
#include "win32/codepage.h"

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
