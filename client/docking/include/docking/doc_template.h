// The document template of the client's document types: frames are made in a dock mode with a
// given parent, frames of the dock get the tool frame's initial update, and closing all
// documents spares the one in the preview frame until the main frame closes.
#pragma once

#include <functional>
#include <memory>

#include "afxwin.h"
#include "docking/tool_frame.h"

class CPmfMultiDocTemplate : public CMultiDocTemplate {
 public:
  CPmfMultiDocTemplate(UINT nIDResource, CRuntimeClass* pDocClass, CRuntimeClass* pFrameClass,
                       CRuntimeClass* pViewClass);

  // Opens the file (or makes a new document without one) in a new frame of that dock mode; the
  // frame in *ppFrame. Null after a failure (shown as the failed-document message).
  virtual CDocument* OpenDocumentInFrame(LPCWSTR pszPathName, int nMode, CFrameWnd** ppFrame, BOOL bMakeVisible,
                                         CWnd* pParentWnd);
  CFrameWnd* CreateFrameInMode(CDocument* pDoc, int nMode, CFrameWnd* pOther, CWnd* pParentWnd);
  // A document without a frame, deleting itself with its last view.
  CDocument* CreateDocumentOnly(void* unused1 = nullptr, void* unused2 = nullptr);
  void InitialUpdateFrame(CFrameWnd* pFrame, CDocument* pDoc, BOOL bMakeVisible = TRUE) override;
  void CloseAllDocuments(BOOL bEndSession) override;

  // Set by the main frame: a mode-0 frame is its preview frame; whether it has begun closing.
  static std::function<void(CToolFrame*)> s_setPreviewFrame;
  static std::function<bool()> s_mainFrameClosing;
  // Sets the print-done (modes 4, 6) or forwarding (mode 5) event: once per batch frame, when its
  // window goes or when its document fails to open, so that no batch waits for it.
  static std::function<void(int mode)> s_signalBatchEvent;

 private:
  // The event of a frame of that mode; null outside modes 4-6.
  static std::shared_ptr<CBatchDoneSignal> BatchSignalFor(int nMode);
  CFrameWnd* CreateFrameWithSignal(CDocument* pDoc, int nMode, CFrameWnd* pOther, CWnd* pParentWnd,
                                   const std::shared_ptr<CBatchDoneSignal>& done);
};
