// An ActiveX control that hosts a whole document, frame and view inside its own window, and the
// single-document template that makes them as children of the control instead of as top-level
// windows. Controls with a document of their own (the fax viewer, the wave player) derive from
// CActiveXDocControl and hand it their template from their constructor.
//
// Before each open and when the control window goes, the current document is saved silently to
// its file when it is modified and the file is writable, else its changes are dropped; a save the
// user declined (DeclineSave) is never made behind the user's back.
//
// Thread affinity: the container's user-interface thread.
#pragma once

#include "afxctl.h"
#include "afxwin.h"

class CActiveXDocTemplate : public CSingleDocTemplate {
  DECLARE_DYNAMIC(CActiveXDocTemplate)

 public:
  // The resource id no module has a menu, accelerator or string for.
  static constexpr UINT kResourceId = 32767;

  CActiveXDocTemplate(CRuntimeClass* pDocClass, CRuntimeClass* pFrameClass, CRuntimeClass* pViewClass);
  ~CActiveXDocTemplate() override;

  // A frame of the frame class as a visible child of m_pParentWnd, with the view class for pDoc;
  // null when it cannot be made.
  CFrameWnd* CreateNewFrame(CDocument* pDoc, CFrameWnd* pOther) override;
  // Saves or discards the open document, remembers the path, and opens the file; a path that
  // names no file or a directory opens an empty document (the path is still remembered).
  CDocument* OpenDocumentFile(LPCWSTR lpszPathName, BOOL bMakeVisible = TRUE) override;
  // Saves the current document to m_strDocFile when it is modified, the file exists and is not
  // read-only, and no save was declined; otherwise drops its changes.
  void SaveCurrentDocument();
  // The user answered No to saving the current document: its changes go at the next
  // SaveCurrentDocument instead of being written. An open clears it.
  void DeclineSave() { m_bSaveDeclined = TRUE; }
  BOOL IsSaveDeclined() const { return m_bSaveDeclined; }
  // The document the template holds (null without one).
  CDocument* GetCurrentDocument() const { return m_pOnlyDoc; }
  // An empty document in a new frame under pParent; the frame, or null when the open failed.
  CFrameWnd* CreateDocumentFrame(CWnd* pParent);

  CWnd* m_pParentWnd = nullptr;
  CFrameWnd* m_pFrameWnd = nullptr;
  CString m_strDocFile;

 private:
  BOOL m_bSaveDeclined = FALSE;
};

class CActiveXDocControl : public COleControl {
  DECLARE_DYNAMIC(CActiveXDocControl)

 public:
  // The window timer that drives the command-state updates of the hosted frame's bars, and its
  // period in milliseconds.
  static constexpr UINT_PTR kIdleTimer = 867;
  static constexpr UINT kIdlePeriod = 700;

  CActiveXDocControl();
  ~CActiveXDocControl() override;

  // The derived control's template, owned by this control from now on.
  void SetDocTemplate(CActiveXDocTemplate* pDocTemplate);
  CActiveXDocTemplate* GetDocTemplate() const { return m_pDocTemplate; }
  CFrameWnd* GetDocFrame() const { return m_pFrameWnd; }

  // E_UNEXPECTED without a client site; otherwise the framework's in-place activation.
  HRESULT OnActivateInPlace(BOOL bUIActivate, LPMSG pMsg) override;

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
  afx_msg void OnSize(UINT nType, int cx, int cy);
  afx_msg void OnTimer(UINT_PTR nIDEvent);
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()
  DECLARE_DISPATCH_MAP()
  DECLARE_EVENT_MAP()

  CActiveXDocTemplate* m_pDocTemplate = nullptr;
  CFrameWnd* m_pFrameWnd = nullptr;
};
