// The ComboBoxEx control (class "ComboBoxEx32"): a combo box whose items carry images from an
// image list, an indent and a value; CBEM_* messages and CBEN_* notifications. The CB_*
// messages of the plain combo box work on it too, and its CBN_* notifications reach the parent
// as the ComboBoxEx's own.
#pragma once

#include "win32/combobox.h"
#include "win32/imagelist.h"
#include "win32/winuser.h"

inline constexpr const char16_t* WC_COMBOBOXEXW = u"ComboBoxEx32";

inline constexpr UINT CBEIF_TEXT = 0x01, CBEIF_IMAGE = 0x02, CBEIF_SELECTEDIMAGE = 0x04,
                      CBEIF_OVERLAY = 0x08, CBEIF_INDENT = 0x10, CBEIF_LPARAM = 0x20,
                      CBEIF_DI_SETITEM = 0x10000000;

typedef struct tagCOMBOBOXEXITEMW {
  UINT mask;
  INT_PTR iItem;  // -1 appends (CBEM_INSERTITEM); -1 is the field (CBEM_GETITEM)
  LPWSTR pszText;
  int cchTextMax;
  int iImage;
  int iSelectedImage;
  int iOverlay;
  int iIndent;  // in steps of 10 pixels
  LPARAM lParam;
} COMBOBOXEXITEMW, *PCOMBOBOXEXITEMW;
using COMBOBOXEXITEM = COMBOBOXEXITEMW;
using PCCOMBOEXITEMW = const COMBOBOXEXITEMW*;

inline constexpr UINT CBEM_SETIMAGELIST = WM_USER + 2, CBEM_GETIMAGELIST = WM_USER + 3,
                      CBEM_DELETEITEM = CB_DELETESTRING, CBEM_GETCOMBOCONTROL = WM_USER + 6,
                      CBEM_GETEDITCONTROL = WM_USER + 7, CBEM_SETEXSTYLE = WM_USER + 8,
                      CBEM_GETEXTENDEDSTYLE = WM_USER + 9, CBEM_HASEDITCHANGED = WM_USER + 10,
                      CBEM_INSERTITEMW = WM_USER + 11, CBEM_SETITEMW = WM_USER + 12,
                      CBEM_GETITEMW = WM_USER + 13, CBEM_SETEXTENDEDSTYLE = WM_USER + 14;
inline constexpr UINT CBEM_INSERTITEM = CBEM_INSERTITEMW, CBEM_SETITEM = CBEM_SETITEMW,
                      CBEM_GETITEM = CBEM_GETITEMW;

// WM_NOTIFY codes.
inline constexpr UINT CBEN_FIRST = 0u - 800u;
inline constexpr UINT CBEN_INSERTITEM = CBEN_FIRST - 1, CBEN_DELETEITEM = CBEN_FIRST - 2;

typedef struct {
  NMHDR hdr;
  COMBOBOXEXITEMW ceItem;
} NMCOMBOBOXEXW, *PNMCOMBOBOXEXW;
using NMCOMBOBOXEX = NMCOMBOBOXEXW;
