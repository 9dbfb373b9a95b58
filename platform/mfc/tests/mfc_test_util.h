// Helpers shared by the class library's tests.
#pragma once

#include "afx.h"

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

}  // namespace mfc_test
