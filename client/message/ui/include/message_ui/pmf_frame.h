// The message window: the frame that shows one message (received, sent, opened from a file or
// being composed) in the body view of its representation, with the header or the send options
// in its caption bar, the toolbars of its mode and kind, and the attachments list, the voice
// attachment player or the transcription under the body. The same frame is the main window's
// preview pane (mode 0) and the invisible frame that prints and forwards (modes 4 to 7). The send
// document holds the message and does the loading and sending; the frame routes the commands and
// chooses what is shown (window_plan.h).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "afxwin.h"
#include "client_addressing_ui/addressing_ctrl.h"
#include "docking/text_wnd.h"
#include "docking/tool_frame.h"
#include "message/message_document.h"
#include "message_ui/attachments_view.h"
#include "message_ui/body_views.h"
#include "message_ui/send_options.h"
#include "message_ui/window_plan.h"

class COptions;
class CSendDoc;
class CWaveView;

namespace message_ui {

struct FrameServices {
  veldra::addressing::AddressingServices addressing;
  COptions* options = nullptr;
  std::function<bool()> loggedIn;
  std::function<bool()> htmlEditing;
  std::function<bool()> telephony;
  // A new window for a reply, reply to all or forward of the preview's message (actions 1, 3, 2).
  std::function<void(CSendDoc& doc, int action)> openNewWindow;
  // Opens a forwarded journal message listed as an attachment in a window of its own.
  std::function<void(std::uint32_t mid)> openMessage;
  // The files to insert as attachments; the folder to save them into.
  std::function<std::vector<std::string>()> chooseFiles;
  std::function<std::string()> chooseFolder;
  // The contact search of a compose window's address line (FindContactInDialog).
  FindContactHook findContact;
  // The session's fax stationeries and the default one.
  std::function<std::vector<Stationery>()> stationeries;
  std::string defaultStationery;
  // The HTML editor's font.
  std::string htmlFace = "Arial";
};

class CPmfFrame : public CToolFrame, public message::MessageWindow {
  DECLARE_DYNAMIC(CPmfFrame)

 public:
  static constexpr UINT kResourceId = 269;
  static constexpr UINT kHeaderId = 6789;

  explicit CPmfFrame(FrameServices services);
  ~CPmfFrame() override;

  // Creates the window in its mode (placed by PlacementRect).
  BOOL CreateFrame(int mode, CWnd* parent = nullptr);
  // Message windows of mode 1 open now.
  static int OpenWindows();

  void AttachSendDoc(CSendDoc* doc);
  CSendDoc* SendDoc() const { return doc_; }
  int SwitchRepresentation(int direction);
  int ChangeView(bool keepContent, bool clearAttachments);
  void SetViewKind(int kind);
  int CurrentKind() const { return kind_; }
  void BuildBars();
  void DestroyBars();
  void SetMessageReadOnly(bool readOnly);
  // The body became editable (reply, forward, the edit command).
  void MakeEditable();
  // Before a send: a shown voice attachment player's recording (saved first when changed)
  // becomes the first attachment ("voicemail.wav" in an empty list, else the first entry's
  // file). False when the player is hidden.
  bool SaveVoiceAttachment();

  CAttachmentsView* GetAttachmentsView() const { return attachments_; }
  CView* BodyView() const { return body_; }
  CTextBodyView* TextBody() const;
  CSendOptionsWin* SendOptionsBar() const { return sendOptions_.get(); }
  CTextWnd& HeaderWindow() { return header_; }
  bool HeaderShown() const { return header_.m_hWnd && header_.IsWindowVisible(); }
  CWaveView* VoicePlayer() const { return voicePlayer_; }
  CTextBodyView* TranscriptionView() const { return transcription_; }
  CFixSplit& Splitter() { return split_; }
  const PanePlan& Panes() const { return panes_; }
  const std::vector<BarItem>& Bars() const { return bars_; }
  // The state the command states are decided on.
  CommandContext CommandContextNow();

  // message::MessageWindow
  int Mode() const override { return m_nMode; }
  void Destroy() override;
  void ShowAttachmentsPane() override;
  void Attach(CSendDoc& doc) override { AttachSendDoc(&doc); }
  void SetTitle(const std::string& title, unsigned captionId) override;

  void RecalcLayout(BOOL bNotify = TRUE) override;
  void GetCreateRect(RECT& out) override;
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnDestroy();
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnPaint();
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  DECLARE_MESSAGE_MAP()

 private:
  void OnReplyCommand(int action);
  void OnSend();
  void OnSwitchFormat(int kind);
  void OnToggle(UINT command);
  void OnAnswerInvitation(int answer);
  void UpdateCommand(CCmdUI& ui);
  void CreatePanes();
  void FillHeader();
  void WireDocument();
  void LoadBody();
  void OpenLink(const std::string& url);
  bool StoredReadOnly() const;
  BarContext BarContextNow() const;
  ViewOptions Options() const;

  FrameServices services_;
  CSendDoc* doc_ = nullptr;
  std::unique_ptr<CSendOptionsWin> sendOptions_;
  CTextWnd header_;
  CAttachmentsView* attachments_ = nullptr;
  CWaveView* voicePlayer_ = nullptr;
  CTextBodyView* transcription_ = nullptr;
  CView* body_ = nullptr;
  CFixSplit split_;
  int kind_ = 1, wantedKind_ = 1;
  bool composing_ = false, countedOpen_ = false;
  PanePlan panes_;
  std::vector<BarItem> bars_;
};

}  // namespace message_ui
