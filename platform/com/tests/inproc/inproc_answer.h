// The interface of the test server in a shared object, known to both sides.
#pragma once

#include "com/unknwn.h"

inline constexpr CLSID CLSID_InprocAnswer = {0x8E5A0100, 0x5555, 0x4666, {0x87, 0x77, 0, 0, 0, 0, 1, 0}};
inline constexpr IID IID_IInprocAnswer = {0x8E5A0001, 0x5555, 0x4666, {0x87, 0x77, 0, 0, 0, 0, 0, 1}};

struct IInprocAnswer : IUnknown {
  virtual HRESULT Answer(LONG* out) = 0;

 protected:
  ~IInprocAnswer() = default;
};
