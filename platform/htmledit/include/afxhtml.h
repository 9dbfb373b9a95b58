#pragma once
// The HTML edit document and view: a view that holds an HTML document in design mode (the editing
// host of htmlhost/editor.h), its navigation event, its commands by host id and the map from the
// program's command ids to host ids, whose enabled and checked states come from the host.

#include <memory>
#include <string>
#include <string_view>

#include "afxwin.h"
#include "htmlhost/editor.h"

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

class CHtmlEditView : public CView {
  DECLARE_DYNCREATE(CHtmlEditView)

 public:
  CHtmlEditView();
  ~CHtmlEditView() override;

  htmlhost::HtmlDocument& GetHtmlDocument() { return *m_pHtml; }
  htmlhost::HtmlEditor& GetEditor() { return *m_pEditor; }

  // "about:blank", a local file or file URL; OnNavigateComplete2 follows a navigation that worked.
  BOOL Navigate2(LPCWSTR lpszURL);
  virtual void OnNavigateComplete2(LPCWSTR strURL);
  CString GetLocationURL() const;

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
  // Nothing is drawn yet: layout and painting come with the layout of the document.
  void OnDraw(CDC* pDC) override;

  afx_msg void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
  afx_msg void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);

 protected:
  // The program's map (none by default); the last row has command id 0.
  virtual const DHTMLEDITINGCMDMAP* GetDHtmlEditingCmdMap() const { return nullptr; }
  // The host id for a command id, 0 when the map has none.
  UINT GetDHtmlCommandMapping(UINT nCmdID) const;
  DECLARE_MESSAGE_MAP()

 private:
  std::unique_ptr<htmlhost::HtmlDocument> m_pHtml;
  std::unique_ptr<htmlhost::HtmlEditor> m_pEditor;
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
