// The fax viewer's view: the fax page view of the message editors with what the viewer control
// asks of it: the zoom, rotation and paging commands of its toolbar, the editing and flat-look
// flags, the zoom settings of the viewer settings, stamp insertion and reset.
#pragma once

#include "faxdoc/fax_view.h"
#include "faxview/stamps.h"
#include "foundation/zyq_client.h"

class CFaxOcxDoc;

class CFaxOcxView : public CFaxView {
  DECLARE_DYNCREATE(CFaxOcxView)

 public:
  // The least zoom factor in percent.
  static constexpr double kMinZoom = 13.0;

  CFaxOcxView();
  ~CFaxOcxView() override;

  CFaxOcxDoc* GetDocument() const;
  void OnDraw(CDC* dc) override;

  // Mouse editing, the editing commands and their enabling follow the flag.
  void SetEditing(BOOL editing) { editable = editing; }
  // The flat look: no margin around the page and its outline in the button-face colour.
  void SetOutlookMode(BOOL outlook);
  BOOL IsOutlookMode() const { return outlook_; }
  int PageMargin() const { return margin_; }
  // Zoom mode and grid from the viewer settings, the zoom factor too (at least kMinZoom), then
  // the fit the mode asks for at the parent's size.
  void LoadZoomSettings();
  // The stamp's text (with date and time) as a stamp object at the top of the visible page.
  void InsertStamp(const StampData& stamp);
  // The document back to its empty state, the whole view repainted.
  void ResetView();
  // What the host may ask: the viewer offers no clipboard commands nor stationery, and needs no
  // login.
  BOOL CanEditCut() const { return FALSE; }
  BOOL CanEditCopy() const { return FALSE; }
  BOOL CanEditPaste() const { return FALSE; }
  BOOL GetStationaryName(long, CString&) const { return FALSE; }
  BOOL Login(LPCWSTR) const { return TRUE; }

  // The drawing tool chosen last (a tool command), 0 before any.
  UINT currentTool = 0;
  int zoomMode = 0;  // 0 free, 1 fit to width, 2 fit to window
  int grid = 0;

 protected:
  afx_msg void OnRotate(UINT nID);
  afx_msg void OnZoom(UINT nID);
  afx_msg void OnFit(UINT nID);
  afx_msg void OnPage(UINT nID);
  afx_msg void OnTool(UINT nID);
  afx_msg void OnZOrder(UINT nID);
  afx_msg void OnSave();
  afx_msg void OnSaveCopy();
  afx_msg void OnUpdateViewing(CCmdUI* pCmdUI);
  afx_msg void OnUpdateEditing(CCmdUI* pCmdUI);
  afx_msg void OnUpdatePage(CCmdUI* pCmdUI);
  DECLARE_MESSAGE_MAP()

 private:
  // The zoom that shows the page's width (or the whole page) in the client area.
  double FitZoom(bool wholePage);
  BOOL outlook_ = FALSE;
  int margin_ = 4;
  CZyqClient log_;
};
