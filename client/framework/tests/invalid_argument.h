// Whether a call raised the class library's invalid-argument error (the error object deleted).
#pragma once

#include "afx.h"

template <typename F>
bool InvalidArgument(F f) {
  try {
    f();
  } catch (CInvalidArgException* e) {
    e->Delete();
    return true;
  }
  return false;
}
