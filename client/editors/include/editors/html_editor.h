// The HTML mail editor: the body of a message composed and read as HTML. Saving stores the body
// as "body.txt" with its alternative "body.htm" and the attachments in the message's container;
// pictures the user inserted in this session go with it as attachments. Showing a stored body
// points its pictures at the files extracted from the container. The view inserts the reply
// header, the print header, signatures and converted text, and prints through the browser (a
// stored message is handed to a print frame of its own).
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "afxhtml.h"
#include "win32/richedit.h"
#include "editors/body_frame.h"
#include "message/message_document.h"

class CHTMLEditView;

// The HTML format bar's notification record: get 0x1001 (face and HTML size 1 to 7 in the
// height), set 0x1000, Return -4.
struct HtmlBarCharNotify {
  NMHDR hdr;
  CHARFORMATW cf;
};
inline constexpr UINT kHtmlBarSetChar = 0x1000, kHtmlBarGetChar = 0x1001;
inline constexpr int kHtmlBarReturn = -4;

class CHTMLEditDoc : public CHtmlEditDoc {
  DECLARE_DYNCREATE(CHTMLEditDoc)

 public:
  BOOL OnNewDocument() override;
  BOOL OnSaveDocument(LPCWSTR lpszPathName) override;
  BOOL SaveModified() override;
  BOOL DoSave(LPCWSTR lpszPathName, BOOL bReplace = TRUE) override;

  CHTMLEditView* GetHtmlView() const;
  void SetBodyFrame(editors::BodyFrame* frame) { m_pFrame = frame; }
  editors::BodyFrame& Frame() const { return m_pFrame ? *m_pFrame : editors::DefaultBodyFrame(); }

 private:
  editors::BodyFrame* m_pFrame = nullptr;
};

class CHTMLEditView : public CHtmlEditView, public message::MessageEditor {
  DECLARE_DYNCREATE(CHTMLEditView)

 public:
  CHTMLEditView();
  ~CHTMLEditView() override;
  CHTMLEditDoc* GetDocument() const;
  editors::BodyFrame& Frame() const;

  void SetReadOnly(BOOL readOnly);
  void SetSignature(BOOL automatic, int number, int choice, BOOL atEnd);
  void SetSendInformation(LPCWSTR from, LPCWSTR date, LPCWSTR to, LPCWSTR cc, LPCWSTR subject);
  void SetPrintHeader(LPCWSTR from, LPCWSTR date, LPCWSTR to, LPCWSTR cc, LPCWSTR subject, LPCWSTR attachments);
  // Inserts HTML at the selection (or appended to the body, then FALSE); with clearDirty the
  // document stays unmodified.
  BOOL pasteHTML(const std::string& html, BOOL clearDirty, BOOL atEnd);
  // The plain text of the body (through the clipboard, whose text it replaces); empty when none.
  std::string GetTextData();
  // The same text without the clipboard.
  std::string PlainText();
  // Points the pictures at the files extracted from the message's container, in order, up to the
  // first picture without a file of the same name.
  void RebindImageSources();
  // A picture the user dropped or inserted: attached when the body is saved.
  void AddInsertedPicture(const std::string& source);
  const std::set<std::string>& InsertedPictures() const { return m_insertedPictures; }
  // Runs the idle insertions (reply header, print header, converted text).
  void RunPendingInsertions();

  // message::MessageEditor
  void InsertAutomaticSignature(const std::vector<std::string>& recipients) override;
  bool SaveTo(const std::string& path) override;
  void InsertPrepared(const std::string& text) override;
  void SetSendInformation(const message::SendInformation& info) override;

  // The view that started the running print hand-off (the parent of mode-6 print frames), or
  // null; and the hand-offs not yet done.
  static CHTMLEditView* PrintHandOffView();
  static std::size_t PendingPrintHandOffs();
  // Waits until every hand-off has ended (log-out; never the user interface's own wait).
  static void WaitForPrintHandOffs();

  CString m_strInitialHtml;
  BOOL m_bNavigateComplete = FALSE;
  BOOL m_bReadOnly = FALSE;
  BOOL m_bSignatureAdded = FALSE;
  std::string m_strSendInformation;
  std::string m_strPrintHeader;
  BOOL m_bPrintArmed = FALSE;
  CString m_strSavedHeader, m_strSavedFooter;

  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  BOOL PreTranslateMessage(MSG* pMsg) override;
  void OnInitialUpdate() override;
  void OnActivateView(BOOL bActivate, CView* pActivateView, CView* pDeactiveView) override;
  void OnEndPrinting(CDC* pDC, CPrintInfo* pInfo) override;
  void OnNavigateComplete2(LPCWSTR strURL) override;

 protected:
  DECLARE_DHTMLEDITING_CMDMAP(CHTMLEditView)
  afx_msg void OnBold();
  afx_msg void OnItalic();
  afx_msg void OnUnderline();
  afx_msg void OnLeft();
  afx_msg void OnCenter();
  afx_msg void OnRight();
  afx_msg void OnFormatBlock();
  afx_msg void OnBullets();
  afx_msg void OnNumbers();
  afx_msg void OnIndent();
  afx_msg void OnOutdent();
  afx_msg void OnPasteSpecial();
  afx_msg void OnPaste();
  afx_msg void OnInsertPicture();
  afx_msg void OnInsertDateTime();
  afx_msg void OnAddSignature1();
  afx_msg void OnAddSignature2();
  afx_msg void OnAddSignature3();
  afx_msg void OnAddSignature4();
  afx_msg void OnDocviewReply() {}
  afx_msg void OnFilePrint();
  afx_msg void OnFilePrintDirect();
  afx_msg LRESULT OnDeferCheckPastePrint(WPARAM, LPARAM);
  afx_msg LRESULT OnDeferredStep(WPARAM step, LPARAM on);
  afx_msg BOOL OnFormatBarNotify(UINT id, NMHDR* hdr, LRESULT* result);
  afx_msg void OnUpdateHtmlCommand(CCmdUI* ui);
  afx_msg void OnUpdateBullets(CCmdUI* ui);
  afx_msg void OnUpdateNotReadOnly(CCmdUI* ui);
  afx_msg void OnUpdateSignature(CCmdUI* ui);
  DECLARE_MESSAGE_MAP()

 private:
  void Exec(long id, LPCWSTR arg = nullptr);
  // Runs the command only when the host reports it supported and enabled.
  bool ExecIfEnabled(long id, LPCWSTR arg = nullptr);
  bool Latched(long id);
  void AddSignature(int index);
  void DeferCheckPastePrint();
  void PrintHere(bool prompt);
  void HandOffPrint(int eventCode);
  void PushPrintHeaders();
  void PopPrintHeaders();
  std::set<std::string> m_insertedPictures;
};

// The registered message the editor posts itself for its deferred steps (wParam 0: design mode,
// lParam on; wParam 1: rebinding the pictures).
UINT EditorDeferredMessage();
