/*
 * Runs the message window: one body view, a bottom pane for attachments, voice or transcription,
 * and the bars above them. A document enters through AttachSendDoc; SwitchRepresentation derives a
 * view kind from its file, and ChangeView then rebuilds bars, body and panes for that kind before
 * loading the content. The kind being aimed for is held in wantedKind_, while kind_ is the one
 * last put on screen. The panes must exist before a document is attached, because ChangeView uses
 * them without testing for null. Commands arrive in OnCmdMsg, and OnDestroy takes back the
 * pointers the document was given.
 */
#include "message_ui/pmf_frame.h"

#include <algorithm>
#include <atomic>

#include "cheapcvl/detect_format.h"
#include "cheapcvl/format_codes.h"
#include "client_options/options.h"
#include "message/pane_documents.h"
#include "message/send_document.h"
#include "message_ui/voice.h"
#include "wave/wave_view.h"
#include "ui_text.h"
#include "win32/shellapi.h"

namespace message_ui {

namespace {

constexpr UINT kTimerId = 1;
constexpr UINT kBodyPaneId = 0xE900;
// This is the id after kBodyPaneId, as 0xE900 is 59648. The voice player and transcription panes
// are created with this id plus 2 and plus 3.
constexpr UINT kBottomPaneId = 59649;
constexpr UINT kSplitterId = 1;
constexpr UINT kStrFrom = 1055, kStrTo = 1056, kStrDate = 1057, kStrSubject = 1058, kStrCc = 1184, kStrFile = 924;
constexpr UINT kStrFetchPending = 1422;

// Counts frames in kModeWindow across the process. GetCreateRect raises it and OnDestroy lowers
// it, and countedOpen_ keeps the two paired for each frame.
std::atomic<int> g_openWindows{0};

using uitext::NativeOf;
using uitext::Wide;

// An id that is missing from the resources gives an empty string.
CString Loaded(UINT id) {
  CString text;
  text.LoadString(id);
  return text;
}


}  // namespace

IMPLEMENT_DYNAMIC(CPmfFrame, CToolFrame)

BEGIN_MESSAGE_MAP(CPmfFrame, CToolFrame)
  ON_WM_CREATE()
  ON_WM_DESTROY()
  ON_WM_TIMER()
  ON_WM_PAINT()
END_MESSAGE_MAP()

CPmfFrame::CPmfFrame(FrameServices services) : services_(std::move(services)) {}

CPmfFrame::~CPmfFrame() = default;

int CPmfFrame::OpenWindows() { return g_openWindows.load(); }

void CPmfFrame::GetCreateRect(RECT& out) {
  RECT stored = services_.options ? services_.options->m_rectMessageWnd : RECT{};
  // A stored rectangle under 160 pixels in either direction is replaced by one of 640 by 520 at
  // (40, 40). The zero rectangle used when there are no options takes this path too.
  if (stored.right - stored.left < 160 || stored.bottom - stored.top < 160) stored = {40, 40, 680, 560};
  // The count is read before this frame is added, so the first window is placed with 0 and the
  // second with 1.
  const int open = g_openWindows.load();
  out = PlacementRect(m_nMode, stored, open);
  // A window of its own counts once it asked for its place.
  if (m_nMode == kModeWindow && !countedOpen_) {
    countedOpen_ = true;
    ++g_openWindows;
  }
}

BOOL CPmfFrame::CreateFrame(int mode, CWnd* parent) {
  // The mode must be set before LoadFrame, because window creation runs OnCreate, and CreatePanes
  // there already reads it.
  m_nMode = mode;
  return LoadFrame(kResourceId, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, parent, nullptr);
}

int CPmfFrame::OnCreate(LPCREATESTRUCT cs) {
  if (CToolFrame::OnCreate(cs) == -1) return -1;
  CreatePanes();
  // The one-second tick drives the refresh of command states in OnTimer.
  SetTimer(kTimerId, 1000, nullptr);
  return 0;
}

// Makes the three bottom panes once, without WS_VISIBLE; ChangeView later shows one of them or
// none. The body is not made here, since its class depends on the view kind.
void CPmfFrame::CreatePanes() {
  // Plain pointers are kept to these views because an MFC view frees itself when its window is
  // destroyed.
  auto makeView = [this](CView* view, UINT id) {
    view->Create(nullptr, nullptr, WS_CHILD | WS_CLIPSIBLINGS, CRect(0, 0, 10, 10), this, id, nullptr);
    view->ModifyStyleEx(0, WS_EX_CLIENTEDGE);
    return view;
  };
  attachments_ = static_cast<CAttachmentsView*>(makeView(new CAttachmentsView, kBottomPaneId));
  // The lambda reads m_nMode at the time of the call, so it follows the frame's current mode.
  attachments_->inPreview = [this] { return m_nMode == kModePreview; };
  attachments_->chooseFiles = services_.chooseFiles;
  attachments_->chooseFolder = services_.chooseFolder;
  attachments_->openReference = services_.openMessage;
  voicePlayer_ = static_cast<CWaveView*>(makeView(new CWaveView, kBottomPaneId + 2));
  transcription_ = static_cast<CTextBodyView*>(makeView(new CTextBodyView, kBottomPaneId + 3));
  transcription_->SetReadOnly(true);
  split_.CreateEx(0, AfxRegisterWndClass(0), u"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                  CRect(0, 0, 2400, 40), this, kSplitterId);
  split_.SetPanes(nullptr, nullptr, nullptr, 70, m_nMode == kModePreview);
  split_.ShowWindow(SW_HIDE);
}

// Gives null when there is no body yet or when the current kind is not shown in a text view, so
// callers test the result.
CTextBodyView* CPmfFrame::TextBody() const { return dynamic_cast<CTextBodyView*>(body_); }

// A journal record alone marks a stored message. Once OnReplyCommand sets composing_, the answer
// no longer counts as stored, even if the document still has its record.
bool CPmfFrame::StoredReadOnly() const {
  return doc_ && !composing_ && doc_->Core().Journal().JournalRecord() != nullptr;
}

// Returns a fresh copy of the settings on each call, so changing it has no effect until OnToggle
// writes it back.
ViewOptions CPmfFrame::Options() const {
  return services_.options ? ViewOptions::From(*services_.options) : ViewOptions{};
}

BarContext CPmfFrame::BarContextNow() const {
  BarContext c;
  c.mode = m_nMode;
  c.kind = wantedKind_;
  c.storedReadOnly = StoredReadOnly();
  c.journalRecord = doc_ && doc_->Core().Journal().JournalRecord();
  // Without a loggedIn callback the user counts as logged in, and without a telephony callback the
  // next field is true as well.
  c.severalRecipients = doc_ && doc_->HasOtherRecipients(services_.loggedIn ? services_.loggedIn() : true);
  c.telephony = services_.telephony ? services_.telephony() : true;
  if (doc_ && doc_->Core().Journal().JournalRecord()) c.invitation = message::IsInvitation(*doc_->Core().Journal().JournalRecord());
  return c;
}

// Gives the document its window, attachment list, send options and editor. It is called again
// whenever one of these may have been made or replaced, since the body and the send options bar
// come into being at different times. The send options may still be null here.
void CPmfFrame::WireDocument() {
  if (!doc_) return;
  message::MessageDocument& core = doc_->Core();
  core.SetWindow(this);
  core.SetAttachments(attachments_);
  core.SetSendOptions(sendOptions_.get());
  doc_->SetRecipientFields(sendOptions_.get());
  if (auto* editor = dynamic_cast<message::MessageEditor*>(body_)) doc_->SetEditor(editor);
}

void CPmfFrame::AttachSendDoc(CSendDoc* doc) {
  doc_ = doc;
  // The main client's voice document asks before it drops changes.
  message::PaneTemplates templates = message::PaneTemplates::Default();
  templates.voice = []() -> CDocument* { return new CMessageWaveDoc; };
  // The templates must be in place before SwitchRepresentation, whose ChangeView may open a voice
  // document.
  if (doc_) doc_->SetPaneTemplates(templates);
  WireDocument();
  SwitchRepresentation(3);
}

// Works out which kind the document should be shown as. A PMF container is judged by its first
// part, any other file by its own format. With an empty source path fileFormat is 0 and shown
// becomes CVL_MSK_TXT; a container without parts is treated as text too.
int CPmfFrame::SwitchRepresentation(int direction) {
  (void)direction;
  if (!doc_) return 0;
  const std::string source = NativeOf(doc_->SourcePath());
  const std::uint32_t fileFormat = source.empty() ? 0 : cvl_GetFileFormat(source.c_str());
  std::uint32_t shown = fileFormat;
  if (fileFormat == message::kFormatPmf && doc_->LoadParts()) {
    const CVL_FILESPEC* first = doc_->Core().PartAt(0);
    shown = first ? first->format : CVL_MSK_TXT;
  } else if (fileFormat == 0) {
    shown = CVL_MSK_TXT;
  }
  // A kind other than kViewText that was already set survives when the content is plain text;
  // otherwise the document chooses a kind from the format. Without this test, every text part
  // would reset such a kind.
  if (doc_->Core().GetViewKind() == message::kViewText || shown != CVL_MSK_TXT)
    doc_->Core().ChooseViewKind(shown, fileFormat, false);
  wantedKind_ = doc_->Core().GetViewKind();
  // New content is loaded from the document and the previous attachments are dropped.
  return ChangeView(false, true);
}

// Records the kind here and in the document but changes nothing on screen. The caller must follow
// with ChangeView or update kind_ itself, as OnSwitchFormat does.
void CPmfFrame::SetViewKind(int kind) {
  wantedKind_ = kind;
  if (doc_) doc_->Core().SetViewKind(kind);
}

// Replaces the body view and arranges the window around it. With keepContent the old body's text
// is carried over instead of being read from the file; clearAttachments empties the list first.
// The order matters: wiring needs the new body, the pane plan needs the document's parts, and the
// layout needs the panes chosen.
int CPmfFrame::ChangeView(bool keepContent, bool clearAttachments) {
  // The text has to be fetched now, because the old body is destroyed a few lines below.
  const std::string kept = !keepContent || !TextBody() ? std::string() : TextBody()->Text();
  BuildBars();
  if (body_) {
    body_->DestroyWindow();  // the view deletes itself
    body_ = nullptr;
  }
  if (clearAttachments) attachments_->ClearAll();
  // The splitter lets go of its panes before the new body is made, so it does not keep pointing at
  // the destroyed one.
  split_.SetPanes(nullptr, nullptr, nullptr, 0, m_nMode == kModePreview);
  body_ = MakeBodyView(wantedKind_);
  body_->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, CRect(0, 0, 10, 10), this, kBodyPaneId, nullptr);
  body_->ModifyStyleEx(0, WS_EX_CLIENTEDGE);
  if (auto* text = TextBody()) {
    text->SetAttachments(attachments_);
    text->SetLimit(wantedKind_ == 7 ? 160 : 0);
  }
  // The document has to know the new body as its editor before read-only state and content are
  // applied.
  WireDocument();

  PaneContext pc;
  pc.mode = m_nMode;
  pc.kind = wantedKind_;
  pc.storedReadOnly = StoredReadOnly();
  pc.journalRecord = doc_ && doc_->Core().Journal().JournalRecord();
  if (doc_) {
    // A document with no parts counts as one, so a count above 1 means there is something besides
    // the body. With PartCount 0 this gives 1, and the attachment list is not filled below.
    pc.partCount = std::max(1, doc_->Core().PartCount());
    pc.currentPart = doc_->Core().CurrentPartIndex();
    if (const CVL_FILESPEC* part = doc_->Core().PartAt(pc.currentPart)) pc.currentFormat = part->format;
    pc.transcription = wantedKind_ == 4 && doc_->HasWaveTranscription();
  }
  panes_ = PlanPanes(pc);
  // The planned read-only state goes to the body, the list and the document together.
  SetMessageReadOnly(panes_.readOnly);

  // With several parts the recording may belong in the bottom player. With a single part, a voice
  // message is opened in the body itself further down.
  if (doc_ && pc.partCount > 1) {
    if (panes_.bottom == BottomPane::VoicePlayer) doc_->OpenWaveAttachment(*voicePlayer_);
    doc_->Core().FillAttachmentsView(*attachments_);
  }
  attachments_->SetBodyLink(body_);
  if (wantedKind_ == 4 && doc_) {
    if (pc.partCount <= 1) doc_->OpenWaveAttachment(*body_);
    // The transcription pane only shows a copy of the text, so the document behind it must be a
    // plain text one; for another type the pane's text is left as it was.
    if (pc.transcription && doc_->OpenWaveTranscription(*transcription_))
      if (auto* text = dynamic_cast<message::CPlainTextDoc*>(doc_->TranscriptionDocument()))
        transcription_->SetText(text->Text());
  }
  if (keepContent && TextBody()) TextBody()->SetText(kept);
  else LoadBody();

  CWnd* bottom = nullptr;
  switch (panes_.bottom) {
    case BottomPane::Attachments: bottom = attachments_; break;
    case BottomPane::VoicePlayer: bottom = voicePlayer_; break;
    case BottomPane::Transcription: bottom = transcription_; break;
    case BottomPane::None: break;
  }
  // Compares each pane with the chosen one, so one is shown at the most. When bottom is null, all
  // three are hidden.
  for (CWnd* pane : {static_cast<CWnd*>(attachments_), static_cast<CWnd*>(voicePlayer_), static_cast<CWnd*>(transcription_)})
    pane->ShowWindow(pane == bottom ? SW_SHOW : SW_HIDE);
  if (panes_.splitter) {
    split_.SetPanes(body_, bottom, m_nMode == kModePreview && header_.m_hWnd ? &header_ : nullptr, panes_.bottomHeight,
                    m_nMode == kModePreview);
    split_.ShowWindow(SW_SHOW);
  } else {
    // RecalcLayout places the body in the frame's own coordinates, so a body that sits under
    // another window is brought back first.
    if (body_->GetParent() != this) body_->SetParent(this);
    split_.ShowWindow(SW_HIDE);
  }
  // A message still on its way shows the waiting text in place of its body.
  if (doc_ && doc_->FetchRequested())
    if (auto* text = TextBody()) {
      text->SetText(uitext::Narrow(Loaded(kStrFetchPending)));
      // The waiting text is not an edit by the user. The flag is cleared after SetText, so that a
      // change the call itself may have marked does not remain.
      doc_->Core().SetModified(false);
    }
  // From here on kind_ matches the screen. OnSwitchFormat and MakeEditable rely on it rather than
  // on wantedKind_.
  kind_ = wantedKind_;
  SetActiveView(body_);
  RecalcLayout();
  Invalidate();
  return 1;
}

// Fills a text body from the first part unless that part is flagged as an attachment. The source
// file is used only when the document has no parts at all, so a message holding nothing but an
// attachment gets an empty body. A PMF container is never loaded as text. The paste string is put
// in whether or not a file was found.
void CPmfFrame::LoadBody() {
  CTextBodyView* text = TextBody();
  if (!text || !doc_) return;
  std::string file;
  if (const CVL_FILESPEC* part = doc_->Core().PartAt(0); part && (part->flags & PMF_FLAG_ATTACHMENT) == 0)
    file = part->path;
  else if (doc_->Core().PartCount() == 0)
    file = doc_->SourcePath();
  if (!file.empty() && cvl_GetFileFormat(NativeOf(file).c_str()) != message::kFormatPmf) text->LoadFile(file);
  doc_->PutPasteStringInView();
}

// Keeps the four holders of the read-only state in step. panes_.readOnly is the copy that
// CommandContextNow and OnSwitchFormat read, so changing the view alone would leave the commands
// wrong.
void CPmfFrame::SetMessageReadOnly(bool readOnly) {
  panes_.readOnly = readOnly;
  if (auto* text = TextBody()) text->SetReadOnly(readOnly);
  attachments_->SetListReadOnly(readOnly);
  if (doc_) doc_->Core().SetReadOnly(readOnly);
}

// Only kinds 1, 2, 5 and 7 can be unlocked; for other kinds the state planned by ChangeView stays.
void CPmfFrame::MakeEditable() {
  if (kind_ == 1 || kind_ == 2 || kind_ == 5 || kind_ == 7) SetMessageReadOnly(false);
}

// ---- Bars and header

void CPmfFrame::DestroyBars() { ClearCap(); }

// Creates the header window on first use and refills it on later calls. A document without a
// journal record shows just its file path.
void CPmfFrame::FillHeader() {
  if (!header_.m_hWnd)
    header_.CWnd::Create(AfxRegisterWndClass(0), nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 2000, 40), this, kHeaderId);
  header_.Clear();
  if (!doc_) return;
  message::MessageDocument& core = doc_->Core();
  int line = 0;
  auto add = [this, &line](UINT caption, const char* value) {
    if (value && *value) header_.SetLine(FALSE, line++, Loaded(caption), TRUE, Wide(value), FALSE);
  };
  if (!core.Journal().JournalRecord()) {
    add(kStrFile, doc_->SourcePath().c_str());
    return;
  }
  add(kStrFrom, core.SenderText());
  add(kStrTo, core.RecipientsText());
  add(kStrDate, core.DateText());
  // Held in a local because its c_str() is passed on below and must stay valid during that call.
  // The title stands in for an empty subject.
  const std::string subject = doc_->Subject();
  add(kStrSubject, subject.empty() ? core.TitleText() : subject.c_str());
}

// Clears the bars and builds them again from the plan for the current state. The header and the
// send options are windows that outlive this and are only added again, while the toolbars are
// created anew. In kModeNoBars nothing happens, so no send options bar is made either.
void CPmfFrame::BuildBars() {
  if (m_nMode == kModeNoBars) return;
  DestroyBars();
  bars_ = PlanBars(BarContextNow(), Options());
  // The preview has its header without a place among the bars; RecalcLayout or the splitter
  // positions it.
  if (m_nMode == kModePreview) {
    FillHeader();
    header_.ShowWindow(SW_SHOW);
  }
  for (const BarItem& item : bars_) {
    if (item.id == kHeaderWindow) {
      FillHeader();
      header_.ShowWindow(SW_SHOW);
      AddCapWindow(&header_, item.flags);
      continue;
    }
    if (item.id == kSendOptionsWindow) {
      // The bar is made once and then reused, so typed recipients and subject survive a rebuild,
      // for example after a toolbar is toggled. services_.options must be set whenever the plan
      // contains this bar.
      if (!sendOptions_) {
        sendOptions_ = std::make_unique<CSendOptionsWin>(services_.addressing, *services_.options);
        sendOptions_->toUtc = nullptr;
        sendOptions_->findContact = services_.findContact;
        // Send from the bar takes the same path as the frame's own command, including the saving
        // of a voice recording.
        sendOptions_->onSend = [this] { OnSend(); };
        sendOptions_->CreateBar(this);
        if (services_.stationeries) sendOptions_->SetStationeries(services_.stationeries(), services_.defaultStationery);
        if (doc_) sendOptions_->SetSubject(doc_->Subject());
        sendOptions_->SetViewKind(wantedKind_);
        // The document was last wired while the bar did not exist, so it is given the new one now.
        WireDocument();
      }
      AddCapWindow(sendOptions_.get(), item.flags);
      continue;
    }
    if (item.id == kSmsCounter) continue;
    std::vector<CString> texts;
    for (unsigned id : item.texts) texts.push_back(Loaded(id));
    AddCapToolBar(item.id, item.flags, item.dropDown, texts);
  }
  // Hides a header left from an earlier plan, as when a stored message turns into an answer. The
  // preview is left out because it shows the header without listing it.
  if (header_.m_hWnd && m_nMode != kModePreview &&
      std::none_of(bars_.begin(), bars_.end(), [](const BarItem& b) { return b.id == kHeaderWindow; }))
    header_.ShowWindow(SW_HIDE);
  GetCaptionBar().RecalcLayout();
}

// ---- Layout

void CPmfFrame::RecalcLayout(BOOL notify) {
  CToolFrame::RecalcLayout(notify);
  if (!m_hWnd || !body_ || !body_->m_hWnd) return;
  CRect inner;
  GetInnerRect(inner);
  if (split_.m_hWnd && split_.IsWindowVisible()) {
    split_.MoveWindow(inner);
    split_.LayoutPanes();
    return;
  }
  if (m_nMode == kModePreview) {
    // The preview's header stands above the body, both inside the grey border.
    int headerHeight = 0;
    if (header_.m_hWnd && header_.IsWindowVisible()) {
      headerHeight = header_.CalcDynamicLayout(inner.Width() - 32, LM_HORZ | LM_COMMIT).cy;
      header_.MoveWindow(inner.left + 18, inner.top + 18, std::max(0, inner.Width() - 32), headerHeight);
    }
    // With an inner area of 600 by 400 and a header 50 high, the body starts at (18, 68) and is
    // 568 wide and 318 high. The width matches the header's, as 18 plus 14 is the 32 subtracted
    // there.
    inner.DeflateRect(18, 18 + headerHeight, 14, 14);
    body_->MoveWindow(inner.left, inner.top, std::max(0, inner.Width()), std::max(0, inner.Height()));
    return;
  }
  inner.left += panes_.insets.left, inner.top += panes_.insets.top;
  inner.right -= panes_.insets.right, inner.bottom -= panes_.insets.bottom;
  // In a small window the insets can exceed the space left, so width and height are held at zero
  // or more.
  body_->MoveWindow(inner.left, inner.top, std::max(0, inner.Width()), std::max(0, inner.Height()));
}

// Forces the attachment list into view regardless of the plan. The change is written into panes_,
// so it lasts until ChangeView plans the panes again. If the list is already showing in the
// splitter, its size is left alone.
void CPmfFrame::ShowAttachmentsPane() {
  if (panes_.bottom == BottomPane::Attachments && split_.IsWindowVisible()) return;
  panes_.bottom = BottomPane::Attachments;
  panes_.bottomHeight = 70;
  panes_.splitter = true;
  attachments_->ShowWindow(SW_SHOW);
  split_.SetPanes(body_, attachments_, nullptr, 70, m_nMode == kModePreview);
  split_.ShowWindow(SW_SHOW);
  RecalcLayout();
}

void CPmfFrame::SetTitle(const std::string& title, unsigned) {
  // A preview has no title of its own to set, and before the window exists the title is dropped.
  if (m_nMode != kModePreview && m_hWnd) SetWindowText(Wide(title));
}

void CPmfFrame::Destroy() {
  if (m_hWnd) DestroyWindow();
}

// Draws the preview's border by filling smaller and smaller rectangles over each other: 7 pixels
// of shadow colour, 1 of black, then the window colour. The margins of 18 and 14 in RecalcLayout
// keep header and body clear of these 8 pixels.
void CPmfFrame::OnPaint() {
  if (m_nMode != kModePreview) {
    CToolFrame::OnPaint();
    return;
  }
  CPaintDC dc(this);
  CRect inner;
  GetInnerRect(inner);
  dc.FillSolidRect(inner, ::GetSysColor(COLOR_BTNSHADOW));
  inner.DeflateRect(7, 7);
  dc.FillSolidRect(inner, RGB(0, 0, 0));
  inner.DeflateRect(1, 1);
  dc.FillSolidRect(inner, ::GetSysColor(COLOR_WINDOW));
}

void CPmfFrame::OnTimer(UINT_PTR id) {
  // Makes toolbars ask for their command states again even when no input arrives, for example
  // after a login change. The 1 tells them to disable buttons that have no handler.
  if (id == kTimerId) SendMessageToDescendants(WM_IDLEUPDATECMDUI, 1, 0, TRUE, TRUE);
  CToolFrame::OnTimer(id);
}

// Runs while the child windows still exist. It gives back the window count, stores the position,
// then cuts the document loose before the panes and bars go.
void CPmfFrame::OnDestroy() {
  KillTimer(kTimerId);
  if (m_nMode == kModeWindow && countedOpen_) {
    --g_openWindows;
    countedOpen_ = false;
    WINDOWPLACEMENT placement{};
    // GetWindowPlacement fails unless the length is filled in first.
    placement.length = sizeof placement;
    // rcNormalPosition is the restored rectangle, so a window closed while maximised or minimised
    // still stores its normal size.
    if (services_.options && GetWindowPlacement(&placement)) services_.options->m_rectMessageWnd = placement.rcNormalPosition;
  }
  DestroyBars();
  if (doc_) {
    // Undoes WireDocument piece by piece before CloseFrame, so the document is not left with
    // pointers to windows about to be destroyed.
    doc_->Core().SetWindow(nullptr);
    doc_->Core().SetAttachments(nullptr);
    doc_->Core().SetSendOptions(nullptr);
    doc_->SetRecipientFields(nullptr);
    doc_->SetEditor(nullptr);
    doc_->CloseFrame();
    doc_ = nullptr;
  }
  if (sendOptions_ && sendOptions_->m_hWnd) sendOptions_->DestroyWindow();
  CToolFrame::OnDestroy();
}

// ---- Commands

CommandContext CPmfFrame::CommandContextNow() {
  CommandContext c;
  c.mode = m_nMode;
  c.kind = wantedKind_;
  c.readOnly = panes_.readOnly;
  c.loggedIn = services_.loggedIn ? services_.loggedIn() : true;
  c.sendOptions = sendOptions_ && sendOptions_->m_hWnd && sendOptions_->IsWindowVisible();
  // c.sendOptions is tested first, which also guards against a bar that was never created.
  c.anyRecipient = c.sendOptions && sendOptions_->AnyRecipient();
  c.htmlEditing = services_.htmlEditing && services_.htmlEditing();
  c.telephony = services_.telephony && services_.telephony();
  c.attachments = attachments_ && attachments_->Entries().Count() > 0;
  c.options = Options();
  if (doc_) {
    const directory::JRNREC* record = doc_->Core().Journal().JournalRecord();
    // A record counts here only when its mid is not zero, which is stricter than the test in
    // BarContextNow.
    c.journalRecord = record && record->mid() != 0;
    c.journalKind = record ? static_cast<int>(record->kind()) : 0;
    c.journalFlags = record ? record->u32(directory::jrn::kReadFlags) : 0;
    c.fromMessageFile = doc_->Core().Journal().ReadFromFile();
    c.priority = doc_->GetImportance();
    c.canReply = doc_->Core().Journal().CanReply(c.loggedIn);
    c.canForward = doc_->Core().Journal().CanForward(c.loggedIn);
    c.severalRecipients = doc_->HasOtherRecipients(c.loggedIn);
    c.unchangedStored = doc_->Core().IsUnchangedStoredMessage();
  }
  return c;
}

void CPmfFrame::UpdateCommand(CCmdUI& ui) {
  const std::optional<CommandUi> state = CommandState(ui.m_nID, CommandContextNow());
  // Commands that CommandState does not know keep the state they had.
  if (!state) return;
  ui.Enable(state->enabled);
  ui.SetCheck(state->checked ? 1 : 0);
}

// Offers a command to the send options bar first, then to the frame's own handling, and last to
// the base class. Returning TRUE ends the routing.
BOOL CPmfFrame::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  // The send options bar answers its own rows and find-contact.
  if (sendOptions_ && sendOptions_->m_hWnd && RowOfCommand(nID) &&
      sendOptions_->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
    return TRUE;
  // MFC passes pHandlerInfo when it only wants to know whether a handler exists. Nothing may be
  // carried out then, so such queries go on to the base class.
  if (nCode == CN_UPDATE_COMMAND_UI && pExtra && !pHandlerInfo) {
    if (CommandState(nID, CommandContextNow())) {
      UpdateCommand(*static_cast<CCmdUI*>(pExtra));
      return TRUE;
    }
  }
  if (nCode == CN_COMMAND && !pHandlerInfo) {
    switch (nID) {
      case kCmdReply: OnReplyCommand(1); return TRUE;
      case kCmdReplyAll: OnReplyCommand(3); return TRUE;
      case kCmdForward: OnReplyCommand(2); return TRUE;
      case kCmdSend: OnSend(); return TRUE;
      case kCmdHtml: OnSwitchFormat(5); return TRUE;
      case kCmdPlainText: OnSwitchFormat(1); return TRUE;
      case kCmdRichText: OnSwitchFormat(2); return TRUE;
      case kCmdAccept: OnAnswerInvitation(4); return TRUE;
      case kCmdDecline: OnAnswerInvitation(2); return TRUE;
      case kCmdFindContact:
        if (sendOptions_) sendOptions_->FindContact();
        return TRUE;
      case kCmdInsertAttachment:
        // The pane is opened before the list receives the command, so the user sees where the file
        // is added.
        ShowAttachmentsPane();
        attachments_->SendMessage(WM_COMMAND, kCmdInsertAttachment);
        return TRUE;
      case kCmdSaveAttachments:
        // Posted rather than sent, so the command routing finishes before the list starts saving.
        attachments_->PostMessage(WM_COMMAND, kCmdAttachmentSaveAll);
        return TRUE;
      case kCmdOpen:
        // Action 0 opens the message as it is; OnReplyCommand passes 1, 2 or 3 through the same
        // callback to start an answer.
        if (m_nMode == kModePreview && doc_ && services_.openNewWindow) services_.openNewWindow(*doc_, 0);
        return TRUE;
      default:
        if (ToggledOption(nID)) {
          OnToggle(nID);
          return TRUE;
        }
    }
  }
  return CToolFrame::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

// Turns the window into an answer: action 1 replies to the sender, 3 replies to all and 2
// forwards.
void CPmfFrame::OnReplyCommand(int action) {
  if (!doc_) return;
  if (m_nMode == kModePreview) {
    // The preview stays as it is; the answer gets a window of its own.
    if (services_.openNewWindow) services_.openNewWindow(*doc_, action);
    return;
  }
  if (header_.m_hWnd) header_.ShowWindow(SW_HIDE);
  // Must be set before BuildBars, because the bar plan asks StoredReadOnly, which would still
  // report a stored message.
  composing_ = true;
  BuildBars();  // the stored header gives way to the send options
  // Reply and Forward work on the document, so it has to be connected to the send options and the
  // editor first.
  WireDocument();
  if (action == 2) doc_->Forward();
  else doc_->Reply(action == 3);
  MakeEditable();
  // A reply drops the original's attachments and always opens the list. A forward keeps them and
  // opens the list only if no bottom pane is showing, so a voice player stays in place.
  if (panes_.bottom == BottomPane::None || action != 2) {
    if (action != 2) attachments_->ClearAll();
    ShowAttachmentsPane();
  }
  if (body_) body_->SetFocus();
  RecalcLayout();
}

// Puts the recording from the visible voice player into the attachment list. Returns false when
// there is no visible player or it has no document.
bool CPmfFrame::SaveVoiceAttachment() {
  if (!voicePlayer_ || !voicePlayer_->IsWindowVisible()) return false;
  CDocument* voice = voicePlayer_->GetDocument();
  if (!voice) return false;
  // Saved first, so that the file named in the list holds the latest recording.
  if (voice->IsModified()) voice->DoFileSave();
  const std::string file = uitext::Narrow(voice->GetPathName());
  AttachmentEntries& entries = attachments_->Entries();
  if (entries.Count() == 0) entries.AddEntry(cvl_MakeFileSpec(file.c_str(), "voicemail.wav", CVL_MSK_WAV));
  else entries.SetPath(0, file);
  return true;
}

void CPmfFrame::OnSend() {
  if (!doc_ || m_nMode == kModePreview) return;
  // The recording has to be on disk and in the list before Send. The result is ignored, because a
  // message without a voice part is sent as well.
  SaveVoiceAttachment();
  doc_->Send();  // a submitted message closes the window
}

// Changes the format of a message being written; a read-only message or the same kind is left
// alone. Between kinds 1 and 2 the view stays, and any other change goes through ChangeView with
// text and attachments kept.
void CPmfFrame::OnSwitchFormat(int kind) {
  if (wantedKind_ == kind || panes_.readOnly) return;
  const int from = kind_;
  const std::string text = TextBody() ? TextBody()->Text() : std::string();
  if ((from == 1 || from == 2) && (kind == 1 || kind == 2)) {
    // Plain and rich text share the view: only the mode changes.
    SetViewKind(kind);
    // ChangeView is not called on this path, so kind_ is brought up to date here.
    kind_ = kind;
    BuildBars();
    RecalcLayout();
    return;
  }
  SetViewKind(kind);
  ChangeView(true, false);
  // ChangeView has just put the plain text into the new body; it is replaced by HTML made from the
  // text fetched above. A missing or zero font size option gives size 2.
  if (kind == 5 && TextBody()) {
    const int size = services_.options && services_.options->m_FontSizeHtml ? static_cast<int>(services_.options->m_FontSizeHtml) : 2;
    TextBody()->SetText(HtmlFromText(text, services_.htmlFace, size));
  }
}

void CPmfFrame::OnToggle(UINT command) {
  // The command is mapped to a member of ViewOptions, so one piece of code flips any of the
  // switches.
  bool ViewOptions::*option = ToggledOption(command);
  if (!option || !services_.options) return;
  ViewOptions v = Options();
  v.*option = !(v.*option);
  COptions& o = *services_.options;
  // The whole copy is written back; the untouched switches simply get their old value again. A
  // switch added to ViewOptions must be added here too, or its toggle would be lost.
  o.m_tbFileAct = v.fileAct, o.m_tbPmfSkip = v.pmfSkip, o.m_tbAttach = v.attach, o.m_tbFind = v.find;
  o.m_tbEdit = v.edit, o.m_tbTxt = v.txt, o.m_tbFaxZoom = v.faxZoom, o.m_tbFaxPageSel = v.faxPageSel;
  o.m_tbFaxEdit = v.faxEdit, o.m_tbLogoZoom = v.logoZoom, o.m_tbLogoFields = v.logoFields;
  o.m_tbCovEdit = v.covEdit, o.m_tbWavPlay = v.wavPlay, o.m_tbNoBrk = v.noBrk;
  BuildBars();
  RecalcLayout();
}

// The answer is 4 for accept and 2 for decline. If the document reports failure, the message stays
// open and unchanged.
void CPmfFrame::OnAnswerInvitation(int answer) {
  if (!doc_ || !doc_->AnswerInvitation(answer)) return;
  doc_->Core().AnswerRefresh();
  // The message's files go; a window closes, the preview shows the no-preview page.
  doc_->Core().CloseAndDropFrame();
}

void CPmfFrame::OpenLink(const std::string& url) {
  // Only links that IsOpenableLink accepts reach the shell; the rest are logged and dropped.
  if (!IsOpenableLink(url)) {
    uitext::Trace().info("Link <%s> not opened", url.c_str());
    return;
  }
  HWND owner = AfxGetMainWnd() ? AfxGetMainWnd()->m_hWnd : m_hWnd;
  ::ShellExecuteW(owner, u"open", uitext::Utf16(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

BOOL CPmfFrame::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  // The two numbers are kBodyPaneId and kBottomPaneId, so links in the other panes are passed to
  // the base class.
  if (header && header->code == EN_LINK && (header->idFrom == 59648 || header->idFrom == 59649)) {
    const auto* link = reinterpret_cast<const ENLINK*>(lParam);
    // The link opens when the button goes down. Other mouse messages over a link end here with
    // result 0, which lets the control handle them itself.
    if (link->msg == WM_LBUTTONDOWN || link->msg == WM_LBUTTONDBLCLK) {
      CWnd* control = CWnd::FromHandle(header->hwndFrom);
      const LONG length = link->chrg.cpMax - link->chrg.cpMin;
      // One extra character leaves room for the terminator that EM_GETTEXTRANGE writes, and the
      // later resize removes it. A link from 10 to 31 needs 22 characters and ends up with 21.
      std::u16string linkText(static_cast<std::size_t>(std::max<LONG>(0, length)) + 1, u'\0');
      TEXTRANGEW range{link->chrg, linkText.data()};
      control->SendMessage(EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&range));
      linkText.resize(static_cast<std::size_t>(std::max<LONG>(0, length)));
      OpenLink(win32::Utf16ToUtf8(linkText));
    }
    *result = 0;
    return TRUE;
  }
  return CToolFrame::OnNotify(wParam, lParam, result);
}

}  // namespace message_ui
