// The ComboBox control (class "ComboBox"): an edit field or a selection field with a list that
// is always shown (CBS_SIMPLE) or dropped down; styles, CB_* messages and CBN_* notifications.
#pragma once

#include "win32/controls.h"
#include "win32/winuser.h"

inline constexpr const char16_t* WC_COMBOBOXW = u"ComboBox";

// The low two bits hold the kind, and CBS_DROPDOWNLIST equals the other two combined. Compare
// style & 3 with the whole value: 0x0103 gives 3, a sorted drop-down list, though its CBS_SIMPLE
// bit is set as well.
inline constexpr DWORD CBS_SIMPLE = 0x0001, CBS_DROPDOWN = 0x0002, CBS_DROPDOWNLIST = 0x0003,
                       CBS_OWNERDRAWFIXED = 0x0010, CBS_OWNERDRAWVARIABLE = 0x0020,
                       CBS_AUTOHSCROLL = 0x0040, CBS_OEMCONVERT = 0x0080, CBS_SORT = 0x0100,
                       CBS_HASSTRINGS = 0x0200, CBS_NOINTEGRALHEIGHT = 0x0400,
                       CBS_DISABLENOSCROLL = 0x0800, CBS_UPPERCASE = 0x2000,
                       CBS_LOWERCASE = 0x4000;

inline constexpr UINT CB_GETEDITSEL = 0x0140, CB_LIMITTEXT = 0x0141, CB_SETEDITSEL = 0x0142,
                      CB_ADDSTRING = 0x0143, CB_DELETESTRING = 0x0144, CB_GETCOUNT = 0x0146,
                      CB_GETCURSEL = 0x0147, CB_GETLBTEXT = 0x0148, CB_GETLBTEXTLEN = 0x0149,
                      CB_INSERTSTRING = 0x014A, CB_RESETCONTENT = 0x014B, CB_FINDSTRING = 0x014C,
                      CB_SELECTSTRING = 0x014D, CB_SETCURSEL = 0x014E, CB_SHOWDROPDOWN = 0x014F,
                      CB_GETITEMDATA = 0x0150, CB_SETITEMDATA = 0x0151,
                      CB_GETDROPPEDCONTROLRECT = 0x0152, CB_SETITEMHEIGHT = 0x0153,
                      CB_GETITEMHEIGHT = 0x0154, CB_SETEXTENDEDUI = 0x0155,
                      CB_GETEXTENDEDUI = 0x0156, CB_GETDROPPEDSTATE = 0x0157,
                      CB_FINDSTRINGEXACT = 0x0158, CB_GETTOPINDEX = 0x015B,
                      CB_SETTOPINDEX = 0x015C, CB_GETHORIZONTALEXTENT = 0x015D,
                      CB_SETHORIZONTALEXTENT = 0x015E, CB_GETDROPPEDWIDTH = 0x015F,
                      CB_SETDROPPEDWIDTH = 0x0160, CB_INITSTORAGE = 0x0161,
                      CB_GETCOMBOBOXINFO = 0x0164;

// Failures are negative because 0 is a valid index or count; testing an answer for zero would
// mistake the first item for an error.
inline constexpr LRESULT CB_OKAY = 0, CB_ERR = -1, CB_ERRSPACE = -2;

// Notification codes are 16 bits wide, so -1 is stored as 0xFFFF. Compare with this constant: a
// WORD of 65535 never equals a plain int -1.
inline constexpr WORD CBN_ERRSPACE = static_cast<WORD>(-1), CBN_SELCHANGE = 1, CBN_DBLCLK = 2,
                      CBN_SETFOCUS = 3, CBN_KILLFOCUS = 4, CBN_EDITCHANGE = 5,
                      CBN_EDITUPDATE = 6, CBN_DROPDOWN = 7, CBN_CLOSEUP = 8,
                      CBN_SELENDOK = 9, CBN_SELENDCANCEL = 10;

// Ids of a combo box's children.
inline constexpr int kComboEditId = 1001;
inline constexpr int kComboListId = 1000;

// Separate bits for stateButton; 0 means neither pressed nor hidden.
inline constexpr DWORD STATE_SYSTEM_PRESSED = 0x00000008, STATE_SYSTEM_INVISIBLE = 0x00008000;

typedef struct tagCOMBOBOXINFO {
  // Must be set to sizeof(COMBOBOXINFO) before the call, or GetComboBoxInfo refuses the record.
  // With 32-bit LONGs and 8-byte handles that is 4 + 16 + 16 + 4 + 3 * 8 = 64.
  DWORD cbSize;
  RECT rcItem;
  RECT rcButton;
  DWORD stateButton;
  HWND hwndCombo;
  HWND hwndItem;
  HWND hwndList;
} COMBOBOXINFO, *PCOMBOBOXINFO, *LPCOMBOBOXINFO;

// FALSE (ERROR_INVALID_WINDOW_HANDLE or ERROR_INVALID_PARAMETER for a wrong cbSize) unless
// hwndCombo is a combo box.
BOOL GetComboBoxInfo(HWND hwndCombo, PCOMBOBOXINFO pcbi);
