// Collection templates (CArray, CList, CMap, typed pointer collections); defined in afxtempl_.h,
// which afx.h includes.
#pragma once

#include "afx.h"
