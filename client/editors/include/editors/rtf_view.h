// The editing view of the text bodies of a message (plain, rich, telex, short message): default
// fonts per format, the formatting commands and the format bar's protocol, signatures, the reply
// quoting and header, find and replace, and the switch of a plain body to rich text once it holds
// formatting.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "afxext.h"
#include "afxrich.h"
#include "editors/body_frame.h"
#include "editors/rtf_doc.h"
#include "message/message_document.h"

// The record of the format bar's character notifications (get 0x1001, set 0x1000) and of its
// paragraph one (0x1005).
struct FormatBarCharNotify {
  NMHDR hdr;
  CHARFORMATW cf;
};
struct FormatBarParaNotify {
  NMHDR hdr;
  PARAFORMAT pf;
};
inline constexpr UINT kFormatBarSetChar = 0x1000, kFormatBarGetChar = 0x1001, kFormatBarGetPara = 0x1005;
inline constexpr int kFormatBarReturn = -4;

// The panes of a text body's status bar: the message pane, a blank one and the indicators, each
// indicator's tip in its own pane (the blank one says "Tip").
struct StatusPane {
  UINT id;
  const char16_t* tip;  // null: none
};
extern const StatusPane kTextStatusPanes[8];

class CRtfView : public CRichEditView, public message::MessageEditor {
  DECLARE_DYNCREATE(CRtfView)

 public:
  // The format bar's state message: lParam's low byte says which states it knows (bold 0x01,
  // italic 0x02, underline 0x04, the alignment 0x38 as a group, bullets 0x40), its third byte
  // holds their values (left 0x08, right 0x10, centre 0x20).
  static constexpr UINT kFormatBarState = WM_USER + 51;
  enum State { kOff = 0, kOn = 1, kMixed = 2 };
  // The states in the order bold, italic, underline, left, right, centre, bullets.
  static std::array<int, 7> DecodeFormatBarState(LPARAM bits);

  CRtfView();
  CRtfDoc* GetDocument() const;
  editors::BodyFrame& Frame() const;

  // Applies the default character format of rich text (rich) or of the other formats and the
  // default paragraph format to the whole text; caret at the start, no undo, unmodified.
  void SetDefaultFont(BOOL rich);
  // The reply or forward header at the start of the body (values may be null or empty).
  void InsertSendInformation(LPCWSTR from, LPCWSTR date, LPCWSTR to, LPCWSTR cc, LPCWSTR subject);
  void SetSignature(BOOL automatic, int number, int choice, BOOL atEnd);
  // Quotes every line with "> " and adds the reply signature (the reply command).
  void QuoteForReply();
  // Whether the whole text uses only the default formats and holds no object.
  bool UsesDefaultFormatsOnly();
  // A short-message view: at most 160 characters.
  void SetSms(BOOL sms);

  // message::MessageEditor
  void InsertAutomaticSignature(const std::vector<std::string>& recipients) override;
  bool SaveTo(const std::string& path) override;
  std::string OwnFile() const override;
  void InsertPrepared(const std::string& text) override;
  void SetSendInformation(const message::SendInformation& info) override;

  CHARFORMATW m_defRichCharFormat{};
  CHARFORMATW m_defTextCharFormat{};
  PARAFORMAT m_defParaFormat{};
  BOOL m_bSms = FALSE;
  int m_nBold = kOff, m_nItalic = kOff, m_nUnderline = kOff;
  int m_nAlignLeft = kOn, m_nAlignCenter = kOff, m_nAlignRight = kOff;
  int m_nBullets = kOff;
  BOOL m_bSignatureAdded = FALSE;

  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  void OnInitialUpdate() override;
  void OnActivateView(BOOL bActivate, CView* pActivateView, CView* pDeactiveView) override;
  void OnUpdate(CView* pSender, LPARAM lHint, CObject* pHint) override;
  void OnTextNotFound(LPCWSTR lpszFind) override;
  HRESULT QueryAcceptData(LPDATAOBJECT lpdataobj, CLIPFORMAT* lpcfFormat, DWORD dwReco, BOOL bReally,
                          HGLOBAL hMetaPict) override;
  void DeleteContents() override;
  void OnBeginPrinting(CDC* pDC, CPrintInfo* pInfo) override;
  void OnPrint(CDC* pDC, CPrintInfo* pInfo) override;
  void OnEndPrinting(CDC* pDC, CPrintInfo* pInfo) override;
  HMENU GetContextMenu(WORD seltyp, LPOLEOBJECT lpoleobj, CHARRANGE* lpchrg) override;
  // The pages of the last print job.
  int m_nPageCount = 0;

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT lpcs);
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnDestroy();
  afx_msg void OnSetFocus(CWnd* pOldWnd);
  afx_msg void OnContextMenu(CWnd*, CPoint);
  afx_msg LRESULT OnFormatBarState(WPARAM barId, LPARAM bits);
  afx_msg BOOL OnFormatBarNotify(UINT id, NMHDR* hdr, LRESULT* result);
  afx_msg void OnBold();
  afx_msg void OnItalic();
  afx_msg void OnUnderline();
  afx_msg void OnLeft();
  afx_msg void OnCenter();
  afx_msg void OnRight();
  afx_msg void OnBullets();
  afx_msg void OnNumbers();
  afx_msg void OnIndent();
  afx_msg void OnOutdent();
  afx_msg void OnFont();
  afx_msg void OnTabs();
  afx_msg void OnDateTime();
  afx_msg void OnPaste();
  void OnSignature(UINT id);
  afx_msg void OnSignature1();
  afx_msg void OnSignature2();
  afx_msg void OnSignature3();
  afx_msg void OnSignature4();
  afx_msg void OnCopy();
  afx_msg void OnCut();
  afx_msg void OnClear();
  afx_msg void OnUndo();
  afx_msg void OnRedo();
  afx_msg void OnUpdateUndo(CCmdUI* ui);
  afx_msg void OnUpdateRedo(CCmdUI* ui);
  afx_msg BOOL OnChangeReflect();
  afx_msg void OnReply();
  afx_msg void OnMakeRich();
  afx_msg void OnInsertObject();
  afx_msg void OnUpdateComposing(CCmdUI* ui);
  afx_msg void OnUpdateRichComposing(CCmdUI* ui);
  afx_msg void OnUpdateEffect(CCmdUI* ui);
  afx_msg void OnUpdateAlign(CCmdUI* ui);
  afx_msg void OnUpdateBullets(CCmdUI* ui);
  afx_msg void OnUpdateNotSms(CCmdUI* ui);
  afx_msg void OnUpdatePaste(CCmdUI* ui);
  afx_msg void OnUpdateCut(CCmdUI* ui);
  afx_msg void OnUpdateSignature(CCmdUI* ui);
  afx_msg void OnUpdateRichState(CCmdUI* ui);
  afx_msg void OnUpdateFormatBar(CCmdUI* ui);
  DECLARE_MESSAGE_MAP()

 private:
  // Toggles an effect from its state (on → off, else on).
  void ToggleEffect(DWORD mask, int& state);
  void SetAlignment(WORD alignment);
  void ReadSelectionStates();
  void InsertAt(long pos, const CString& text);
  void ApplyTelexWidth();
  void ApplyStatusBar();
  void SettleChanges();
  bool m_bUpdatePending = false;
  UINT_PTR m_nTimer = 0;
  CString SignatureText(int index) const;
  std::optional<editors::BodyFrame::PrintBanner> m_banner;
  CRect m_rectClientMargin;
};
