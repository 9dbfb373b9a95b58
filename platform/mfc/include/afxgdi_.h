// The GDI wrappers (device contexts and drawing objects); afxwin.h includes this.
#pragma once

#include "afx.h"
#include "win32/wingdi.h"
