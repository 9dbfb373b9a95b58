#pragma once
// The common dialogs: files, folders, colours, fonts, printing, and find and replace.
//
// Each wraps the platform's dialog (win32/commdlg.h, win32/shlobj_browse.h for the folder
// browser, which the programs call directly). A CFileDialog is hooked: while the dialog runs the
// object is attached to the hook's child window (so GetParent() is the file dialog itself) and
// hears the dialog's notifications through OnInitDone, OnFileNameChange, OnFolderChange,
// OnTypeChange and OnFileNameOK.

#include <string>

#include "win32/commdlg.h"
#include "win32/shlobj_browse.h"

class CDC;

class CCommonDialog : public CDialog {
  DECLARE_DYNAMIC(CCommonDialog)

 public:
  explicit CCommonDialog(CWnd* pParentWnd) : CDialog(static_cast<UINT>(0), pParentWnd) {}

 protected:
  // The platform dialog owns its buttons: these only exchange the object's data.
  void OnOK() override;
  void OnCancel() override {}
  // Makes this object the one the next hooked common dialog attaches to.
  void ArmHook();
  // Lets go of the hook window once the dialog is over.
  void DisarmHook();

  friend UINT_PTR CALLBACK AfxCommDlgProc(HWND, UINT, WPARAM, LPARAM);
};

// The hook procedure of the hooked common dialogs.
UINT_PTR CALLBACK AfxCommDlgProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

class CFileDialog : public CCommonDialog {
  DECLARE_DYNAMIC(CFileDialog)

 public:
  // lpszFilter is "description|patterns|...|" ('|' stands for the terminators).
  explicit CFileDialog(BOOL bOpenFileDialog, LPCWSTR lpszDefExt = nullptr, LPCWSTR lpszFileName = nullptr,
                       DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCWSTR lpszFilter = nullptr,
                       CWnd* pParentWnd = nullptr, DWORD dwSize = 0, BOOL bVistaStyle = TRUE);

  OPENFILENAMEW m_ofn{};

  // IDOK or IDCANCEL (CommDlgExtendedError tells a failure from a cancel).
  INT_PTR DoModal() override;

  // The chosen file, while the dialog runs the one in its name field. With several files
  // chosen the path is the folder; walk them with GetStartPosition / GetNextPathName.
  CString GetPathName() const;
  CString GetFileName() const;
  CString GetFileExt() const;
  CString GetFileTitle() const;
  BOOL GetReadOnlyPref() const { return (m_ofn.Flags & OFN_READONLY) != 0; }
  POSITION GetStartPosition() const;
  CString GetNextPathName(POSITION& pos) const;

  // While the dialog runs.
  CString GetFolderPath() const;
  void SetControlText(int nID, LPCWSTR lpsz);
  void HideControl(int nID);
  void SetDefExt(LPCWSTR lpsz);

 protected:
  // Nonzero refuses the chosen name (the dialog stays).
  virtual BOOL OnFileNameOK() { return FALSE; }
  virtual void OnInitDone() {}
  virtual void OnFileNameChange() {}
  virtual void OnFolderChange() {}
  virtual void OnTypeChange() {}
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

  BOOL m_bOpenFileDialog = TRUE;
  CString m_strFilter;
  WCHAR m_szFileTitle[64] = {};
  WCHAR m_szFileName[MAX_PATH] = {};

 private:
  CString QueryParent(UINT message) const;
  std::u16string m_filterChars;  // m_strFilter with its terminators
};

class CColorDialog : public CCommonDialog {
  DECLARE_DYNAMIC(CColorDialog)

 public:
  explicit CColorDialog(COLORREF clrInit = 0, DWORD dwFlags = 0, CWnd* pParentWnd = nullptr);

  CHOOSECOLORW m_cc{};

  INT_PTR DoModal() override;
  COLORREF GetColor() const { return m_cc.rgbResult; }
  // The custom colours every colour dialog of the program shares.
  static COLORREF* GetSavedCustomColors();
};

class CFontDialog : public CCommonDialog {
  DECLARE_DYNAMIC(CFontDialog)

 public:
  explicit CFontDialog(LPLOGFONTW lplfInitial = nullptr, DWORD dwFlags = CF_EFFECTS | CF_SCREENFONTS,
                       CDC* pdcPrinter = nullptr, CWnd* pParentWnd = nullptr);

  CHOOSEFONTW m_cf{};
  LOGFONTW m_lf{};

  INT_PTR DoModal() override;
  void GetCurrentFont(LPLOGFONTW lplf) const { *lplf = m_lf; }
  CString GetFaceName() const { return CString(m_lf.lfFaceName); }
  // Tenths of a point.
  int GetSize() const { return m_cf.iPointSize; }
  COLORREF GetColor() const { return m_cf.rgbColors; }
  int GetWeight() const { return static_cast<int>(m_lf.lfWeight); }
  BOOL IsStrikeOut() const { return m_lf.lfStrikeOut != 0; }
  BOOL IsUnderline() const { return m_lf.lfUnderline != 0; }
  BOOL IsBold() const { return m_lf.lfWeight >= FW_SEMIBOLD; }
  BOOL IsItalic() const { return m_lf.lfItalic != 0; }
};

class CPrintDialog : public CCommonDialog {
  DECLARE_DYNAMIC(CPrintDialog)

 public:
  explicit CPrintDialog(BOOL bPrintSetupOnly,
                        DWORD dwFlags = PD_ALLPAGES | PD_USEDEVMODECOPIES | PD_NOPAGENUMS | PD_HIDEPRINTTOFILE |
                                        PD_NOSELECTION,
                        CWnd* pParentWnd = nullptr);

  PRINTDLGW m_pd{};

  // The device mode and names (m_pd.hDevMode, m_pd.hDevNames) belong to the caller, as does the
  // DC the dialog made: free them with GlobalFree and DeleteDC.
  INT_PTR DoModal() override;
  // The default printer into m_pd without a dialog; m_pd.hDevMode and m_pd.hDevNames must be
  // null (FALSE otherwise).
  BOOL GetDefaults();
  // The DC made by the dialog (PD_RETURNDC), or null.
  HDC GetPrinterDC() const { return m_pd.hDC; }
  // A new DC for the chosen printer (the caller deletes it), also stored in m_pd.hDC.
  HDC CreatePrinterDC();

  int GetCopies() const;
  BOOL PrintCollate() const { return (m_pd.Flags & PD_COLLATE) != 0; }
  BOOL PrintSelection() const { return (m_pd.Flags & PD_SELECTION) != 0; }
  BOOL PrintAll() const { return !PrintRange() && !PrintSelection(); }
  BOOL PrintRange() const { return (m_pd.Flags & PD_PAGENUMS) != 0; }
  BOOL PrintToFile() const { return (m_pd.Flags & PD_PRINTTOFILE) != 0; }
  int GetFromPage() const { return PrintRange() ? m_pd.nFromPage : -1; }
  int GetToPage() const { return PrintRange() ? m_pd.nToPage : -1; }
  // The device mode in m_pd.hDevMode (the platform's global blocks never move).
  LPDEVMODEW GetDevMode() const;
  CString GetDriverName() const;
  CString GetDeviceName() const;
  CString GetPortName() const;

 private:
  CString DevNamesString(int which) const;
};

// The modeless Find and Replace dialog. Made with new and Create; the owner (the parent window
// given, else the main window) hears each request through the registered message
// FINDMSGSTRING and finds the object with GetNotifier(lParam). The object deletes itself when
// its window goes (after the FR_DIALOGTERM report).
class CFindReplaceDialog : public CCommonDialog {
  DECLARE_DYNAMIC(CFindReplaceDialog)

 public:
  CFindReplaceDialog();
  FINDREPLACEW m_fr{};

  BOOL Create(BOOL bFindDialogOnly, LPCWSTR lpszFindWhat, LPCWSTR lpszReplaceWith = nullptr,
              DWORD dwFlags = FR_DOWN, CWnd* pParentWnd = nullptr);
  static CFindReplaceDialog* GetNotifier(LPARAM lParam);

  CString GetFindString() const { return CString(m_szFindWhat); }
  CString GetReplaceString() const { return CString(m_szReplaceWith); }
  BOOL SearchDown() const { return (m_fr.Flags & FR_DOWN) != 0; }
  BOOL FindNext() const { return (m_fr.Flags & FR_FINDNEXT) != 0; }
  BOOL MatchCase() const { return (m_fr.Flags & FR_MATCHCASE) != 0; }
  BOOL MatchWholeWord() const { return (m_fr.Flags & FR_WHOLEWORD) != 0; }
  BOOL ReplaceCurrent() const { return (m_fr.Flags & FR_REPLACE) != 0; }
  BOOL ReplaceAll() const { return (m_fr.Flags & FR_REPLACEALL) != 0; }
  BOOL IsTerminating() const { return (m_fr.Flags & FR_DIALOGTERM) != 0; }

 protected:
  void PostNcDestroy() override { delete this; }

 private:
  friend UINT_PTR CALLBACK AfxFindReplaceHook(HWND, UINT, WPARAM, LPARAM);
  WCHAR m_szFindWhat[128] = {};
  WCHAR m_szReplaceWith[128] = {};
};

// The number of the registered message FINDMSGSTRING, registered on the first call and kept in
// g_afxFindMessage for ON_REGISTERED_MESSAGE (0 until then).
UINT AfxFindMessage();
extern UINT g_afxFindMessage;
