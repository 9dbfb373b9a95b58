#pragma once
// The HTML views and document: a read-only view that lays out, paints, scrolls and prints an HTML
// document, and the edit view that holds it in design mode (the editing host of htmlhost/editor.h)
// with its commands by host id and the map from the program's command ids to host ids, whose
// enabled and checked states come from the host.

#include <memory>
#include <string>
#include <string_view>

#include "afxwin.h"
#include "com/oleauto.h"
#include "htmlhost/editor.h"
#include "htmlhost/layout.h"
#include "htmlhost/print.h"
#include "win32/scoped_gdi.h"

// One row of a view's map from command id to host command id.
struct DHTMLEDITINGCMDMAP {
  UINT nCmdID;
  UINT nHTMLID;
};

#define DECLARE_DHTMLEDITING_CMDMAP(theClass) \
 protected:                                   \
  const DHTMLEDITINGCMDMAP* GetDHtmlEditingCmdMap() const override;

#define BEGIN_DHTMLEDITING_CMDMAP(theClass)                          \
  const DHTMLEDITINGCMDMAP* theClass::GetDHtmlEditingCmdMap() const { \
    static const DHTMLEDITINGCMDMAP kMap[] = {
#define DHTMLEDITING_CMD_ENTRY(cmdID, htmlID) {static_cast<UINT>(cmdID), static_cast<UINT>(htmlID)},
#define END_DHTMLEDITING_CMDMAP() \
  {0, 0}                          \
  }                               \
  ;                               \
  return kMap;                    \
  }

// The browser's command ids and options of ExecWB.
enum OLECMDID { OLECMDID_PRINT = 6, OLECMDID_PAGESETUP = 8, OLECMDID_SELECTALL = 17, OLECMDID_COPY = 12 };
enum OLECMDEXECOPT {
  OLECMDEXECOPT_DODEFAULT = 0,
  OLECMDEXECOPT_PROMPTUSER = 1,
  OLECMDEXECOPT_DONTPROMPTUSER = 2,
  OLECMDEXECOPT_SHOWHELP = 3
};
// The argument of OLECMDID_PRINT that waits until the document is printed (printing here always
// finishes before ExecWB returns).
inline constexpr short PRINT_WAITFORCOMPLETION = 2;

// A view that shows an HTML document read-only: navigation to "about:blank" and local files, the
// document laid out at the view's width and painted, scrolling, caret and selection by mouse and
// keys, copy, and printing through ExecWB. CHtmlEditView adds editing.
class CHtmlView : public CScrollView {
  DECLARE_DYNCREATE(CHtmlView)

 public:
  CHtmlView();
  ~CHtmlView() override;

  htmlhost::HtmlDocument& GetHtmlDocument() { return *m_pHtml; }
  htmlhost::HtmlEditor& GetEditor() { return *m_pEditor; }
  // The layout at the view's present width (laid out again first where the document changed).
  htmlhost::HtmlLayout& GetLayout();

  // "about:blank", a local file or file URL; OnNavigateComplete2 follows a navigation that worked.
  BOOL Navigate2(LPCWSTR lpszURL);
  virtual void OnNavigateComplete2(LPCWSTR strURL);
  CString GetLocationURL() const;

  // OLECMDID_PRINT prints the document (with the print dialog for OLECMDEXECOPT_PROMPTUSER, else
  // on the default printer), paginated with the page-setup header and footer; S_OK when printed,
  // OLECMDERR_E_CANCELED when the dialog was cancelled, E_FAIL when the job failed.
  // OLECMDID_SELECTALL and OLECMDID_COPY act on the selection; other ids are not supported.
  HRESULT ExecWB(OLECMDID cmdID, OLECMDEXECOPT cmdexecopt, VARIANT* pvaIn = nullptr, VARIANT* pvaOut = nullptr);

  void OnDraw(CDC* pDC) override;
  void OnInitialUpdate() override;
  // The view's own print path (CView::OnFilePrint) prints the same pages as ExecWB.
  void OnBeginPrinting(CDC* pDC, CPrintInfo* pInfo) override;
  void OnPrint(CDC* pDC, CPrintInfo* pInfo) override;
  void OnEndPrinting(CDC* pDC, CPrintInfo* pInfo) override;
  // ID_FILE_PRINT and ID_FILE_PRINT_DIRECT: ExecWB's print with and without the print dialog.
  afx_msg void OnFilePrint();
  afx_msg void OnFilePrintDirect();
  // View point (client coordinates) to document point and back.
  CPoint ClientToDocument(POINT pt) const;
  CPoint DocumentToClient(POINT pt) const;

  afx_msg void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
  afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
  afx_msg void OnMouseMove(UINT nFlags, CPoint point);
  afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
  afx_msg void OnLButtonDblClk(UINT nFlags, CPoint point);
  afx_msg BOOL OnMouseWheel(UINT nFlags, short zDelta, CPoint pt);
  afx_msg void OnSize(UINT nType, int cx, int cy);

 protected:
  // After the document or the selection changed: lays out again, scrolls the caret into view and
  // repaints.
  void ContentChanged();
  DECLARE_MESSAGE_MAP()

  std::unique_ptr<htmlhost::HtmlDocument> m_pHtml;
  std::unique_ptr<htmlhost::HtmlEditor> m_pEditor;

 private:
  htmlhost::PrintRequest PrintRequestNow() const;
  win32::ScopedDC m_hMeasureDC;  // ends after the layout that measures on it
  std::unique_ptr<htmlhost::HtmlLayout> m_pLayout;
  std::unique_ptr<htmlhost::HtmlPages> m_pPages;
  bool m_bSelecting = false;
};

class CHtmlEditView : public CHtmlView {
  DECLARE_DYNCREATE(CHtmlEditView)

 public:
  CHtmlEditView();
  ~CHtmlEditView() override;

  // The host's commands (see htmlhost::IDM_*): arguments as text ("Tahoma", "3", "#ff0000" or a
  // COLORREF in decimal for the colour).
  HRESULT ExecCommand(long cmdID, LPCWSTR arg = nullptr);
  long QueryStatus(long cmdID);
  // The value of font name (18), size (19: "1".."7") or colour (55) at the caret; empty when none.
  CString QueryValue(long cmdID);
  HRESULT SetDesignMode(BOOL bMode);
  BOOL GetDesignMode() const { return m_pEditor->DesignMode(); }

  // Commands of the program's map run the host command; their update asks its status.
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;

  afx_msg void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
  afx_msg void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);

 protected:
  // The program's map (none by default); the last row has command id 0.
  virtual const DHTMLEDITINGCMDMAP* GetDHtmlEditingCmdMap() const { return nullptr; }
  // The host id for a command id, 0 when the map has none.
  UINT GetDHtmlCommandMapping(UINT nCmdID) const;
  DECLARE_MESSAGE_MAP()

 private:
  void MarkModified();
};

class CHtmlEditDoc : public CDocument {
  DECLARE_DYNCREATE(CHtmlEditDoc)

 public:
  // The first HTML edit view of the document.
  CHtmlEditView* GetView() const;
  // A new document is "about:blank"; an opened one is the file navigated to; saving writes the
  // view's document and clears its dirty flag.
  BOOL OnNewDocument() override;
  BOOL OnOpenDocument(LPCWSTR lpszPathName) override;
  BOOL OnSaveDocument(LPCWSTR lpszPathName) override;
  BOOL IsModified() override;
  void SetModifiedFlag(BOOL bModified = TRUE) override;
};
