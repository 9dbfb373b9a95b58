// The logical font record, shared by GDI (fonts) and the window core (non-client metrics).
#pragma once

#include "win32/types.h"

inline constexpr int LF_FACESIZE = 32;

typedef struct tagLOGFONTW {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  WCHAR lfFaceName[LF_FACESIZE];
} LOGFONTW, *PLOGFONTW, *LPLOGFONTW;
using LOGFONT = LOGFONTW;
using LPLOGFONT = LPLOGFONTW;
