// Combo boxes for choosing a font face and a font size: CFontCombo lists the installed faces
// (with a glyph for TrueType and device fonts) in the locale's collation order, CSizeCombo lists
// point sizes and converts between the text shown and a size in twips (1/20 point). Both derive
// from CLocalComboBox, which adds text helpers and the font-change notification to the flat
// combo box.
#pragma once

#include <span>

#include "afxcoll.h"
#include "afxwin.h"
#include "faxview/faxview_ids.h"
#include "faxview/flat_combo.h"
#include "win32/wingdi.h"

// The notification code of NotifyFontChange; the header is followed by the 60-byte LOGFONT.
inline constexpr UINT kFontChangeNotify = 4096;
struct NMFONTCHANGE {
  NMHDR hdr;
  LOGFONTA lf;
};

// Font types of FontComboItem::nType.
inline constexpr int kFontScreenTrueType = 0x200, kFontDeviceTrueType = 0x300, kFontDevice = 0x500,
                     kFontDeviceOther = 0x100, kFontOther = 0;

// The point sizes of the lists.
inline constexpr int kStandardSizes[] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};
inline constexpr int kFixedSizes[] = {8, 9, 10, 11, 12, 13, 14};
inline constexpr int kHtmlSizes[] = {8, 10, 12, 14, 18, 24, 36};

struct FontComboItem {
  CString strFaceName;
  CString strScript;  // filled only by an enumeration that reports scripts
  BYTE nCharSet = 0;
  BYTE nPitchAndFamily = 0;
  int nType = 0;
};

class CLocalComboBox : public CCJFlatComboBox {
  DECLARE_DYNAMIC(CLocalComboBox)

 public:
  ~CLocalComboBox() override;
  // The text of the selected item, or the edit text when nothing is selected or the user has
  // typed since the last selection.
  void GetCurrentText(CString& text) const;
  // Selects the first item that starts with (or, exact, equals) text; else clears the selection
  // and puts text into the edit field.
  void SelectString(LPCTSTR text, BOOL exact);
  // Limits the edit field; remembers n when that succeeds.
  BOOL LimitText(int n);
  // Sends WM_NOTIFY (code 4096 and the LOGFONT) to the notify window; its answer, or the control
  // identifier without one.
  LRESULT NotifyFontChange(const LOGFONTA* lf);
  void SetNotifyWnd(CWnd* wnd) { m_pNotifyWnd = wnd; }

  CPtrArray m_arrFonts;
  int m_nLimitText = 0;
  CWnd* m_pNotifyWnd = nullptr;

 protected:
  afx_msg BOOL OnEditChange();
  afx_msg BOOL OnSelChange();
  DECLARE_MESSAGE_MAP()

  bool m_bTyped = false;  // the edit text was typed after the last selection
};

class CFontCombo : public CLocalComboBox {
  DECLARE_DYNAMIC(CFontCombo)

 public:
  // Frees the records of a list whose window still exists.
  ~CFontCombo() override;
  // Refills the list with the faces of pDC (device enumeration) or, without one, of the screen
  // (raster fonts skipped); keeps the current text.
  void FillFonts(CDC* pDC);
  // Selects the item of the face with the character set (DEFAULT_CHARSET matches any); else an
  // item whose text equals face, else clears the selection and shows face in the edit field.
  void SelectFont(LPCTSTR face, BYTE charSet);
  // The record of an item, or null.
  const FontComboItem* ItemFont(int index) const;

  void DrawItem(LPDRAWITEMSTRUCT dis) override;
  void MeasureItem(LPMEASUREITEMSTRUCT mis) override;
  // The order of two texts by the thread locale's collation (<0, 0, >0).
  virtual int CompareItem(LPCOMPAREITEMSTRUCT cis);
  static int CompareFaces(LPCTSTR a, LPCTSTR b);

 protected:
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
  void FreeFontRecords();
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()

  CBitmap m_bmpFontTypes;
};

class CSizeCombo : public CLocalComboBox {
  DECLARE_DYNAMIC(CSizeCombo)

 public:
  // Empties the list; for a face, lists its sizes on pDC (the standard, fixed or HTML table for
  // scalable faces, the raster sizes otherwise).
  void FillSizes(CDC* pDC, LPCTSTR face);
  // The size shown, in twips: -1 for an empty text, -2 for a number followed by anything but
  // blanks and tabs (or no number), 0 for a negative number, else the number times 20.
  int GetTwipsSize() const;
  // Shows the size (selecting its item or putting the text into the edit field) when it differs
  // from the one shown; remembers it in m_nTwips in any case.
  void SetTwipsSize(int twips);
  // Whole points ("12") or one decimal ("10.5"); empty for a negative size. buf holds 16 chars.
  static void FormatTwips(char* buf, int twips);
  static CString FormatTwipsText(int twips);
  // The index of the item with the formatted size, inserted in twips order when missing.
  int InsertSize(int twips);
  // Selects HTML size n (1 to 7), filling the list with the seven HTML sizes when it is empty.
  void SetHtmlSize(int n);
  // Parses a size text as GetTwipsSize does.
  static int ParseTwips(const CString& text);

  int m_nLogPixelsY = 0;
  int m_nTwips = 0;
  bool m_bFixedSizes = false;
  bool m_bHtmlSizes = false;

 private:
  friend int CALLBACK SizeComboEnumProc(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM);
  // Empties the list and adds the point sizes, each with its twips as item data.
  void AddSizeTable(std::span<const int> points);
};

