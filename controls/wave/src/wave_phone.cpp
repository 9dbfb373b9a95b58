// The voice view on the telephone: the CTI service's monitor, the playback script's voice port,
// the fallback delivery through the voice service, the login hand-over between views and the
// idle hang-up.
#include <algorithm>
#include <cstdio>
#include <string>

#include "client_framework/login_dlg.h"
#include "client_framework/login_state.h"
#include "dba/entries.h"
#include "tpxclient/correl.h"
#include "tpxclient/tpx_api.h"
#include "tpxclient/tpx_distrib.h"
#include "tpxclient/tpx_login.h"
#include "tpxclient/tpx_transactions.h"
#include "wave/login_thread.h"
#include "wave/wave_doc.h"
#include "wave/wave_ids.h"
#include "wave/wave_reports.h"
#include "wave/wave_settings.h"
#include "wave/wave_settings_dlg.h"
#include "wave/wave_view.h"
#include "win32/utf.h"

namespace {

constexpr const char* kPhoneTopic = "WavePlayer";

// Shared by the views of the process: the number used in addresses and commands, and below it the
// form shown to the user. SetPhoneplayNumber changes both together.
CString g_strPhoneplayNumber;
CString g_strPhoneplayDisplay;
// The two resume positions bridge the time between the user's command and the moment the script is
// ready. They are sent as SEEK POSMS and then reset; 0 means that no seek is due.
UINT g_nPlayResumePos = 0;
UINT g_nRecordResumePos = 0;

std::string U8(const CString& s) { return win32::Utf16ToUtf8(std::u16string_view(s.GetString(), s.GetLength())); }
CString W(const std::string& s) { return CString(win32::Utf8ToUtf16(s).c_str()); }

// Searching backwards from position 0 can match at the very start alone, so the rest of the text
// is not scanned.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool SameAddress(const std::string& a, const CString& b) { return W(a).CompareNoCase(b) == 0; }

}  // namespace

// Windows gives the same number to whoever registers the same string in the session, so a sender
// needs just the text. A failed registration leaves 0 and is tried again on the next call.
UINT CWaveView::WaveCommandMessage() {
  if (!s_waveCommandMessage) s_waveCommandMessage = RegisterWindowMessageW(u"WAVECOMMAND");
  return s_waveCommandMessage;
}

// The list does not own its views: OnDestroy has to take a view out before it goes, because
// SetPhoneplayNumber and DispatchInput call through these pointers.
std::vector<CWaveView*>& CWaveView::WaveViews() {
  static std::vector<CWaveView*> views;
  return views;
}

// Returned by reference, so the function that SendTo calls can be exchanged.
CWaveView::TransactionSender& CWaveView::WaveTransactionSender() {
  static TransactionSender sender = [](const char* recipient, const char* text) {
    return APL_TransactionSendSimpleA(recipient, text);
  };
  return sender;
}

CString CWaveView::PhoneplayNumber() { return g_strPhoneplayNumber; }
CString CWaveView::PhoneplayDisplay() { return g_strPhoneplayDisplay; }
void CWaveView::ResetPhoneplayState() {
  g_strPhoneplayNumber.Empty();
  g_strPhoneplayDisplay.Empty();
  g_nPlayResumePos = g_nRecordResumePos = 0;
}

// ---- Sending.

void CWaveView::SendTo(const CString& recipient, const CString& text) {
  const std::string to = U8(recipient), query = U8(text);
  WaveTrace(kPhoneTopic, "APL_TransactionSendSimpleA (%s) %s", to.c_str(), query.c_str());
  // A failed send is traced and not reported to the caller. The view's state moves on when a reply
  // or report comes in through the drain methods.
  if (!WaveTransactionSender()(to.c_str(), query.c_str()))
    WaveTrace(kPhoneTopic, "APL_TransactionSendSimpleA failed: %d", static_cast<int>(tpx::last_error()));
}

// m_strLine is the address of the script's voice port, known once a PLAYWAVE report has supplied
// it.
void CWaveView::SendToLine(const char* text) { SendTo(m_strLine, W(text)); }

void CWaveView::SendToCti(const char* verb, bool withReply, bool off) {
  SendCtiFor(g_strPhoneplayNumber, verb, withReply, off);
}

// For number 201 and verb MONITOR with both flags set, "MONITOR DEVICE=201 REPLY=" plus the own
// address plus " OFF" goes to ZVK:CTI/201. The number is a parameter so that OnWaveSettings can
// still address the previous telephone.
void CWaveView::SendCtiFor(const CString& number, const char* verb, bool withReply, bool off) {
  if (number.IsEmpty()) return;
  CString to, text;
  to.Format(u"ZVK:CTI/%s", number.GetString());
  text.Format(u"%s DEVICE=%s", W(verb).GetString(), number.GetString());
  if (withReply) text.AppendFormat(u" REPLY=%s", W(tpx::address()).GetString());
  if (off) text += u" OFF";
  SendTo(to, text);
}

// ---- State.

BOOL CWaveView::PhoneIsIdle() const {
  // A connected script means the telephone is taken, whatever the monitor says. If the monitor
  // failed, the real state is unknown and idle is assumed, so that play and record stay available.
  if (!m_strLine.IsEmpty()) return FALSE;
  if (m_bMonitorError) return TRUE;
  return m_bPhoneIsIdle;
}

// StartPhoneScript acts on this stage: 0 requests a script, 1 sends OPEN to it, 2 means that
// something is open and commands may follow. The trace shows the stage being left.
void CWaveView::SetStartup(int value) {
  WaveTrace(kPhoneTopic, "SetStartup <%d>", m_startup);
  m_startup = value;
}

void CWaveView::SetMessageId(DWORD id) {
  m_dwMessageId = id;
  WaveTrace(kPhoneTopic, "Setting MID: %d", static_cast<int>(id));
}

// Updates the shared number and refreshes the listed views. It does not move the monitor to the
// new telephone; callers follow up with MonitorPhone.
void CWaveView::SetPhoneplayNumber(const CString& number) {
  g_strPhoneplayDisplay = W(client::LocalizeNumberForUser(U8(number)));
  g_strPhoneplayNumber = number;
  for (CWaveView* view : WaveViews()) {
    view->m_strPhoneDisplay = g_strPhoneplayDisplay;
    view->UpdateInformationRect();
  }
}

void CWaveView::SetPhoneplayNumberEx(const CString& number) { SetPhoneplayNumber(number); }

void CWaveView::MonitorPhone() {
  if (!g_strPhoneplayNumber.IsEmpty()) SendToCti("MONITOR", true);
}

void CWaveView::ClosePlayingDocument() {
  if (PhoneInUse()) SendToLine("CLOSE");
}

// Tries PHONE and then VOICE, asking the transaction server before the database for each, and
// takes the first non-empty value. The result is empty when nobody is logged in or
// monitoringSucceededFromPhone is set.
CString CWaveView::GetServerPhoneplayNumber() {
  CString result;
  if (client::LoginState() != 0 && !WaveSettings().monitoringSucceededFromPhone) {
    const std::string user = client::GetLoginUser(), server = client::GetLoginServer();
    for (const char* key : {"PHONE", "VOICE"}) {
      char value[64] = {};
      if (APL_TransactionCorrelReadEntry(server.c_str(), "USER", user.c_str(), key, value) && value[0]) {
        result = W(value);
        break;
      }
      char dbValue[256] = {};
      if (DBA_CorrelReadEntry("USER", user.c_str(), key, dbValue, nullptr, 0) && dbValue[0]) {
        result = W(dbValue);
        break;
      }
    }
  }
  WaveTrace(kPhoneTopic, "GetServerPhoneplayNumber returns number: %s", U8(result).c_str());
  return result;
}

// ---- The "WAVECOMMAND" message.

LRESULT CWaveView::OnWaveCommand(WPARAM code, LPARAM text) {
  // Codes 4 and 5 carry no data; they announce waiting transactions or replies, which the drain
  // methods then fetch.
  switch (code) {
    case 4:
      DrainTransactions();
      break;
    case 5:
      DrainReplies();
      break;
    case 6:
      WaveTrace(kPhoneTopic, "OnWaveCommand: the connection to the service provider broke");
      // The logout comes before the transaction library is closed, in the same order as in
      // OnDestroy. With no owner window left, the next ReLoginIfLoggedOut connects again.
      client::ClientLogout();
      SetWaveLoginOwner(nullptr);
      tpx::cleanup();
      break;
    case kHostText:
      if (text) {
        const std::string s = reinterpret_cast<const char*>(text);
        // Host text has no sender, which the sender checks further on accept. Code 1 stands for
        // success; the failed script start gets 5, the code ProcessInput acts on.
        DispatchInput(std::string(), s, s == "SCRIPTSTART FAILED" ? 5 : 1);
      }
      break;
    case kLoginSucceeded:
      OnLoginDone();
      break;
    case kLoginFailed:
      OnLoginFailed();
      break;
    default:
      break;
  }
  return 0;
}

void CWaveView::OnLoginFailed() {
  if (client::DoLoginDialog()) {
    // Posted rather than called, so OnLoginDone runs from the message loop, as it does for a login
    // that succeeded without the dialog.
    PostMessage(WaveCommandMessage(), kLoginSucceeded, 0);
    return;
  }
  WaveTrace(kPhoneTopic, "login dialog failed with error %d", static_cast<int>(tpx::last_error()));
}

// One notification can stand for several transactions, so the queue is read until it is empty.
// Each is answered with its own text before it is dispatched, so the sender does not wait for the
// view's work.
void CWaveView::DrainTransactions() {
  TransactionHandle handle = nullptr;
  char sender[64] = {}, recipient[64] = {}, query[512] = {};
  std::uint32_t kind = 0, length = 0;
  while (tpx::TransactionGetA(&handle, sender, recipient, query, &kind, nullptr, &length)) {
    APL_TransactionReplyA(handle, 1, query);
    WaveTrace(kPhoneTopic, "Receive transaction: %X, %s", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(m_hWnd)),
              query);
    DispatchInput(sender, query, 1);
    length = 0;
  }
}

// Replies take the same route as transactions but carry their real status, by which ProcessInput
// recognises a refused SCRIPTSTART or MONITOR.
void CWaveView::DrainReplies() {
  char answering[64] = {}, requesting[64] = {}, query[512] = {};
  std::uint32_t status = 0, callId = 0, kind = 0, length = 0;
  while (tpx::TransactionGetReplyA(answering, requesting, &status, query, &callId, &kind, nullptr, &length)) {
    WaveTrace(kPhoneTopic, "Receive transaction reply: %X, %s",
              static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(m_hWnd)), query);
    DispatchInput(answering, query, status);
    length = 0;
  }
}

void CWaveView::DispatchInput(const std::string& sender, const std::string& text, std::uint32_t code) {
  if (StartsWith(text, "MONITOR DEVICE") || StartsWith(text, "MONITORSTATUS")) {
    // Monitor messages concern the telephone that the views share, so the listed views all get
    // them. The loop runs over a copy, because handling the input may change the list.
    const std::vector<CWaveView*> views = WaveViews();
    for (CWaveView* view : views) view->ProcessInput(sender, text, code);
    // A view that is not in the list still has to handle what arrived at its own window.
    if (std::find(views.begin(), views.end(), this) == views.end()) ProcessInput(sender, text, code);
    return;
  }
  ProcessInput(sender, text, code);
}

void CWaveView::ProcessInput(const std::string& sender, const std::string& text, std::uint32_t code) {
  if (StartsWith(text, "SCRIPTSTART")) {
    // Code 5 means that no script could be started, and the recording goes out through the voice
    // service instead. Other codes need no action: a started script introduces itself with a
    // PLAYWAVE report.
    if (code == 5) {
      m_bScriptStartPending = FALSE;
      SendToVoiceService();
    }
    return;
  }
  if (StartsWith(text, "MONITOR DEVICE")) {
    // Any code but 1 means the telephone cannot be watched; PhoneIsIdle then assumes that it is
    // idle.
    m_bMonitorError = code != 1;
    return;
  }
  if (StartsWith(text, "MONITORSTATUS")) {
    // Only the CTI service of the watched telephone reports its state.
    CString cti;
    cti.Format(u"ZVK:CTI/%s", g_strPhoneplayNumber.GetString());
    if (!sender.empty() && !SameAddress(sender, cti)) {
      WaveTrace(kPhoneTopic, "MONITORSTATUS from <%s> ignored", sender.c_str());
      return;
    }
    if (code != 1) {
      m_bMonitorError = TRUE;
      return;
    }
    // A report without a STATE value leaves both flags as they were. A state other than IDLE or
    // ALERTING clears both, so the telephone counts as busy.
    if (const auto state = ReportValue(text, "STATE", 126)) {
      m_bPhoneIsIdle = *state == "IDLE";
      m_bPhoneIsAlerting = *state == "ALERTING";
      if (m_bPhoneIsIdle) {
        // Cleared before Hangup: with the alerting flag FALSE as well, no DISCONNECT goes to a
        // telephone that is already idle.
        m_bAutoHangup = FALSE;
        // The telephone went idle while the script had something open, so the script is told to
        // end. OnScriptExit clears the line later, when the script reports its exit.
        if (!m_strLine.IsEmpty() && m_startup == 2) {
          Hangup();
          if (m_volumeSlider.m_hWnd) m_volumeSlider.EnableWindow(TRUE);
          if (m_hWnd) Invalidate();
        }
      }
    }
    WaveTrace(kPhoneTopic, "m_bPhoneIsIdle %d", m_bPhoneIsIdle ? 1 : 0);
    return;
  }
  if (StartsWith(text, "PLAYWAVE")) {
    OnPlayWave(sender, text);
    return;
  }
  WaveTrace(kPhoneTopic, "Unparsed query: %s", text.c_str());
}

// Applies one report, which may carry several fields, in a fixed order: recording and errors,
// positions and play state, then the address and the stage. If stage 2 is reached with a line
// known, the waiting record or play command is run again and now gets past StartPhoneScript.
void CWaveView::OnPlayWave(const std::string& sender, const std::string& text) {
  const PlayWaveReport r = ParsePlayWave(text);
  // A script introduces itself only while a start is outstanding; afterwards only its voice port
  // speaks for it.
  if (m_strLine.IsEmpty()) {
    // The first report has to name an address, and a sender that is given must match it. An empty
    // sender is accepted here and in the check below.
    if (!m_bScriptStartPending || !r.addr || r.addr->empty() || (!sender.empty() && !SameAddress(sender, W(*r.addr)))) {
      WaveTrace(kPhoneTopic, "PLAYWAVE from <%s> ignored: no script was started", sender.c_str());
      return;
    }
  } else if (!sender.empty() && !SameAddress(sender, m_strLine)) {
    WaveTrace(kPhoneTopic, "PLAYWAVE from <%s> ignored: not the voice port", sender.c_str());
    return;
  }
  CWaveDoc* doc = GetDocument();
  if (r.outfile) {
    // Only names in the file store are kept, because the name is later opened by GetServerChanges
    // and may be passed to rm.
    if (!StartsWith(*r.outfile, "/userdata/")) {
      WaveTrace(kPhoneTopic, "OUTFILE <%s> refused: not in the user's file store", r.outfile->c_str());
    } else {
      const CString outFile = W(*r.outfile);
      // A new recording replaces the previous one on the server. The comparison keeps a file from
      // being removed when the same name is reported twice.
      if (!m_strOutFile.IsEmpty() && m_strOutFile.CompareNoCase(outFile) != 0 && !tpx::distrib::rm(U8(m_strOutFile)))
        WaveTrace(kPhoneTopic, "could not remove <%s>", U8(m_strOutFile).c_str());
      m_dwMessageId = 0;
      m_strOutFile = outFile;
    }
  }
  if (r.record) {
    m_nState = kRecording;
    if (doc) doc->SetModifiedFlagEx(TRUE);
  }
  if (r.error) {
    m_strError = W(*r.error);
    UpdateLastPane();
    if (*r.error == "script not running - PLAYWAVE-TR") {
      OnScriptExit();
    } else if (m_nState == kStopped && (*r.error == "FILE NOT OPEN" || *r.error == "BAD MID") && m_dwMessageId != 0) {
      // The stored message could not be opened. With the id gone, StartPhoneScript offers the
      // document's file instead, and the last command is repeated from stage 1. As the branch
      // requires a nonzero id, this does not repeat itself endlessly.
      m_dwMessageId = 0;
      SetStartup(1);
      if (m_bLastWasPlay)
        OnWavePlayTel();
      else
        OnWaveAnnotateTel();
    }
  } else if (!m_strError.IsEmpty()) {
    m_strError.Empty();
    UpdateLastPane();
  }
  if (r.putpos) {
    // A position report shows that the call is in use, so the count of idle minutes starts again.
    m_nIdleMinutes = 0;
    m_nPhonePosition = static_cast<int>(r.posms);
    m_bAutoHangup = TRUE;
    OnUpdatePosition();
    if (r.lenms) {
      m_nPhoneLength = static_cast<int>(r.lenms);
      m_bHasData = TRUE;
      UpdateSlider();
    }
  } else if (r.seek) {
    m_nPhonePosition = static_cast<int>(r.posms);
    OnUpdatePosition();
    // A seek to either end counts as stopped: with a length of 8000, positions 0 and 8000 give
    // kStopped and 3000 gives kPaused.
    m_nState = (r.posms == 0 || static_cast<int>(r.posms) == m_nPhoneLength) ? kStopped : kPaused;
    m_bSeekPending = FALSE;
  }
  if (r.endplay) {
    // Set to the full length so that OnWavePlayTel recognises a finished playback and rewinds
    // before the next PLAY.
    m_nPhonePosition = m_nPhoneLength;
    OnUpdatePosition();
    m_nState = kStopped;
  }
  // The script stays connected after a close, so the stage returns to 1 and the next command sends
  // OPEN again.
  if (r.close) SetStartup(1);
  if (r.play) {
    m_nState = kPlaying;
    if (r.lenms) {
      m_nPhoneLength = static_cast<int>(r.lenms);
      UpdateSlider();
    }
  }
  if (r.pause) {
    m_nState = kPaused;
    UpdateSlider();
  }
  if (r.addr && !r.addr->empty()) {
    // From now on SendToLine writes to this address, and later reports are checked against it.
    m_strLine = W(*r.addr);
    m_bScriptStartPending = FALSE;
    if (m_volumeSlider.m_hWnd) m_volumeSlider.EnableWindow(FALSE);
    if (m_hWnd) Invalidate();
    m_nPhonePosition = 0;
  }
  if (r.prot) {
    // Both steps above are needed first: at stage 0 StartPhoneScript would request another script,
    // and with an empty line it would fall back to that stage.
    SetStartup(1);
    StartPhoneScript();
  }
  if (r.open) SetStartup(2);
  if (r.exit) OnScriptExit();
  if (m_startup == 2) {
    if (!m_strLine.IsEmpty()) {
      WaveTrace(kPhoneTopic, "Do send PLAY or RECORD");
      // Each handler clears its flag once RECORD or PLAY has been sent, so further reports at
      // stage 2 do not repeat the command.
      if (m_bRecord)
        OnWaveAnnotateTel();
      else if (m_bPlay)
        OnWavePlayTel();
      UpdateInformationRect();
      return;
    }
    WaveTrace(kPhoneTopic, "iStartup == 2, but line is empty");
  }
  UpdateInformationRect();
}

// Sends what the current stage calls for and returns TRUE only at stage 2. Play and record give up
// on FALSE and are called again from OnPlayWave as reports arrive, so one press leads to
// SCRIPTSTART, then OPEN, then the command itself.
BOOL CWaveView::StartPhoneScript() {
  if (m_strLine.IsEmpty() && m_startup > 0) {
    WaveTrace(kPhoneTopic, "resetting m_startup");
    m_startup = 0;
  }
  if (m_startup == 0) {
    CString text;
    text.Format(u"SCRIPTSTART PROT=PLAYWAVE PHONE=%s", g_strPhoneplayNumber.GetString());
    m_bScriptStartPending = TRUE;
    SendTo(u"ZVK:TELELIB", text);
  } else if (m_startup == 1) {
    const std::string user = client::GetLoginUser();
    CString text;
    // The name is placed between quotes in the command. If it fails the check, the text stays
    // empty and nothing is sent.
    if (!IsQuotableCommandValue(user)) {
      WaveTrace(kPhoneTopic, "StartPhoneScript: the user name cannot be sent to the voice port");
    } else if (m_dwMessageId) {
      text.Format(u"OPEN MID=%u REPLY=%s USER=\"%s\"", static_cast<unsigned>(m_dwMessageId),
                  W(tpx::address()).GetString(), W(user).GetString());
    } else if (CWaveDoc* doc = GetDocument()) {
      // A document without a server name is uploaded now. If that fails the name remains empty and
      // no OPEN goes out.
      if (doc->m_strDistribFile.IsEmpty()) doc->CreateTempDistribFilename();
      if (!IsQuotableCommandValue(U8(doc->m_strDistribFile)))
        WaveTrace(kPhoneTopic, "StartPhoneScript: the file name cannot be sent to the voice port");
      else if (!doc->m_strDistribFile.IsEmpty())
        text.Format(u"OPEN FILE=\"%s\" REPLY=%s USER=\"%s\"", doc->m_strDistribFile.GetString(),
                    W(tpx::address()).GetString(), W(user).GetString());
    }
    if (!text.IsEmpty()) SendTo(m_strLine, text);
  }
  if (m_startup != 0) m_bAutoHangup = TRUE;
  return m_startup == 2;
}

// Saves the local changes to a new Tra file and reloads the document from it, so that the
// telephone commands start from a complete file. A failed save leaves the document as it is.
void CWaveView::DoSaveLocalChanges() {
  if (!m_bLocalChanges) return;
  m_bLocalChanges = FALSE;
  CWaveDoc* doc = GetDocument();
  if (!doc) return;
  WCHAR dir[MAX_PATH] = {}, file[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, dir);
  if (!GetTempFileNameW(dir, u"Tra", 0, file)) return;
  if (doc->OnSaveDocument(file)) {
    doc->DeleteContents();
    doc->OnOpenDocument(file);
    // Has to follow OnOpenDocument, which puts the working copy's name there. OnWaveAnnotateTel
    // uploads from this path name.
    doc->SetPathName(file, FALSE);
  }
}

// Loads the recording made by telephone in place of the document's contents. The message id goes
// because it no longer describes them, and clearing the name makes a second call do nothing.
void CWaveView::GetServerChanges() {
  if (m_strOutFile.IsEmpty()) return;
  m_dwMessageId = 0;
  if (CWaveDoc* doc = GetDocument()) doc->OpenChangedDocument(m_strOutFile);
  m_strOutFile.Empty();
}

void CWaveView::OnWavePlayTel() {
  ReLoginIfLoggedOut();
  if (!CanDoPlayOnTel()) {
    WaveTrace(kPhoneTopic, "OnWavePlayTel - !CanDoPlayTel()");
    return;
  }
  m_nIdleMinutes = 0;
  m_bRecord = FALSE;
  // m_bPlay stays set while the script is starting and tells OnPlayWave to call again.
  // m_bLastWasPlay outlives the command, for the retry after a rejected message id.
  m_bPlay = m_bLastWasPlay = TRUE;
  DoSaveLocalChanges();
  CWaveDoc* doc = GetDocument();
  if (m_startup == 0) {
    ReLoginIfLoggedOut();
    // Comes before the position is read and the upload is made, since it may replace the recording
    // that both refer to.
    GetServerChanges();
    g_nPlayResumePos = GetPosition();
    if (m_dwMessageId == 0 && doc && doc->m_strDistribFile.IsEmpty()) doc->CreateTempDistribFilename();
  }
  CString number = g_strPhoneplayNumber;
  if (number.Trim().IsEmpty()) {
    // OnLoginDone carries the command out once a number is known.
    m_bPlayOnPhonePending = TRUE;
    return;
  }
  if (!StartPhoneScript()) return;
  m_bAutoHangup = TRUE;
  char seek[48];
  const bool still = m_nState == kPaused || m_nState == kStopped;
  // A loop takes precedence over the resume position. With a loop from 2000 to 5000, a pause at
  // 3000 continues there, while 5000 lies outside because the end is exclusive, and playback
  // starts at 2000.
  if (m_nLoopStart >= 0 && m_nLoopEnd >= 0) {
    const bool inside = m_nPhonePosition >= m_nLoopStart && m_nPhonePosition < m_nLoopEnd;
    std::snprintf(seek, sizeof seek, "SEEK POSMS=%d", still && inside ? m_nPhonePosition : m_nLoopStart);
    SendToLine(seek);
    g_nPlayResumePos = 0;
  } else if (g_nPlayResumePos != 0 && static_cast<int>(g_nPlayResumePos) != m_nPhoneLength &&
             static_cast<int>(g_nPlayResumePos) != m_nLength) {
    // Reached when the position is neither 0 nor the end by the telephone's or the local length:
    // 3000 of 8000 sends SEEK POSMS=3000. Once it is reset, the next PLAY goes on from where the
    // script stands.
    std::snprintf(seek, sizeof seek, "SEEK POSMS=%d", static_cast<int>(g_nPlayResumePos));
    SendToLine(seek);
    g_nPlayResumePos = 0;
  } else if (m_nPhoneLength == m_nPhonePosition && m_nPhoneLength != 0) {
    // The last playback ran to its end, and PLAY would have nothing left from there.
    SendToLine("SEEK POSMS=0");
  }
  SendToLine("PLAY");
  m_bPlay = FALSE;
}

void CWaveView::OnWaveAnnotateTel() {
  m_nIdleMinutes = 0;
  // At stage 2 this is the repeated call from OnPlayWave, which must not overwrite the noted
  // position before it has been sent.
  if (m_startup < 2) {
    ReLoginIfLoggedOut();
    g_nRecordResumePos = GetPosition();
  }
  CWaveDoc* doc = GetDocument();
  // Worked out before DoSaveLocalChanges, which clears m_bLocalChanges. With a message id or
  // without a server name there is no upload here.
  const bool upload = m_bLocalChanges && m_dwMessageId == 0 && doc && !doc->m_strDistribFile.IsEmpty();
  WaveTrace(kPhoneTopic, "OnWaveAnnotateTel SaveOnServer = <%s>", upload ? "true" : "false");
  DoSaveLocalChanges();
  if (upload && !tpx::distrib::put(U8(doc->GetPathName()), U8(doc->m_strDistribFile)))
    WaveTrace(kPhoneTopic, "OnWaveAnnotateTel - tpx::distrib::put failed");
  m_bRecord = TRUE;
  m_bPlay = m_bLastWasPlay = FALSE;
  if (!StartPhoneScript()) return;
  m_bAutoHangup = TRUE;
  if (g_nRecordResumePos != 0) {
    char seek[48];
    std::snprintf(seek, sizeof seek, "SEEK POSMS=%u", g_nRecordResumePos);
    SendToLine(seek);
    g_nRecordResumePos = 0;
  }
  // The || binds tighter than the ?:, so plain RECORD goes out for a document loaded without data
  // or in append mode, and RECORD OVERRIDE for loaded data outside append mode.
  SendToLine(!m_bLoadedWithData || m_bAppend ? "RECORD" : "RECORD OVERRIDE");
  m_bRecord = FALSE;
}

// Brings the view back to stage 0. The line is cleared before GetServerChanges, which reaches
// ClosePlayingDocument through WaveOpen, so it no longer names the ended script there.
void CWaveView::OnScriptExit() {
  if (m_volumeSlider.m_hWnd) m_volumeSlider.EnableWindow(TRUE);
  m_strLine.Empty();
  m_startup = 0;
  m_bScriptStartPending = FALSE;
  GetServerChanges();
  if (m_posSlider.m_hWnd) m_posSlider.SetPos(1);
  m_nState = kStopped;
  m_nPhonePosition = 0;
  OnUpdatePosition();
}

// The way out when no script could be started: the document is sent from the user's address to the
// voice service of the telephone. With a message id there is no document to send, and that is
// traced.
void CWaveView::SendToVoiceService() {
  CString originator, recipient;
  originator.Format(u"ZVK:%s/%s", W(client::GetLoginServer()).GetString(), W(client::GetLoginUser()).GetString());
  recipient.Format(u"ZVK:VOICE/%s", g_strPhoneplayNumber.GetString());
  CWaveDoc* doc = GetDocument();
  if (m_dwMessageId == 0) {
    client::SendOptions options;
    options.flags = 0x1000100;
    if (!doc || !client::SendDocument(U8(originator), U8(recipient), U8(doc->GetPathName()), 0, std::string(), 5000,
                                      nullptr, 0, nullptr, options))
      WaveTrace(kPhoneTopic, "SendToVoiceService: the document could not be sent");
    return;
  }
  WaveTrace(kPhoneTopic, "SendToVoiceService: no stored record of message %u", static_cast<unsigned>(m_dwMessageId));
}

// ---- Enabling.

BOOL CWaveView::CanDoPlayOnTel() {
  const BOOL idle = PhoneIsIdle();
  // While m_bAutoHangup is set, a telephone that counts as idle refuses the command until an IDLE
  // report or Hangup clears the flag. A connected script makes idle FALSE, so its commands pass.
  if (m_bAutoHangup) {
    WaveTrace(kPhoneTopic, "CanDoPlayOnTel - m_bAutoHangup, PhoneIsIdle %d", idle ? 1 : 0);
    if (idle) return FALSE;
  }
  const BOOL loggedIn = client::LoginState() != 0;
  WaveTrace(kPhoneTopic, "CanDoPlayOnTel - m_bHasData %d, PhoneIsIdle %d, line <%s>, state %d, logged in %d",
            m_bHasData ? 1 : 0, idle ? 1 : 0, U8(m_strLine).c_str(), m_nState, loggedIn ? 1 : 0);
  return m_bHasData && (idle || !m_strLine.IsEmpty()) && m_nState != kPlaying && loggedIn;
}

// Unlike playback this needs edit mode but neither data nor a login, which OnWaveAnnotateTel sees
// to itself.
BOOL CWaveView::CanRecordOnPhone() {
  return m_bEditMode && m_nState != kPlaying && m_nState != kRecording && (!m_strLine.IsEmpty() || PhoneIsIdle());
}

void CWaveView::OnUpdateRecordTel(CCmdUI* pCmdUI) { pCmdUI->Enable(CanRecordOnPhone()); }
void CWaveView::OnUpdateHangup(CCmdUI* pCmdUI) {
  // The same condition as in Hangup, so the command is enabled when it would have an effect;
  // change the two together.
  pCmdUI->Enable(PhoneInUse() || (((m_bPlay && m_bPhoneIsAlerting) || m_bAutoHangup) && !m_bMonitorError));
}
void CWaveView::OnUpdatePickup(CCmdUI* pCmdUI) {
  // With index 1 the settings use the local number; picking up is offered for index 0 alone.
  pCmdUI->Enable(m_bPhoneIsAlerting && !m_bMonitorError && WaveSettings().playVoiceDeviceIndex == 0);
}

// ---- Telephone commands.

void CWaveView::AnswerCall() {
  if (m_bPhoneIsAlerting) SendToCti("ANSWERCALL");
}

// A running script is asked to end itself, and its exit report then resets the view. Without one,
// the CTI service is told to disconnect a call that was set up for playing or recording.
void CWaveView::Hangup() {
  if (PhoneInUse()) {
    SendToLine("EXIT");
    return;
  }
  if (((m_bPlay && m_bPhoneIsAlerting) || m_bAutoHangup) && !m_bMonitorError) {
    WaveTrace(kPhoneTopic, "AutoHangup!");
    SendToCti("DISCONNECT");
    m_bAutoHangup = FALSE;
  }
}

void CWaveView::OnIdleMinute() {
  // Testing for equality makes this act once, on the fifth idle minute in a row. Position reports
  // and new telephone commands set the count back to 0.
  if (++m_nIdleMinutes == 5) Hangup();
}

void CWaveView::OnTimer(UINT_PTR nIDEvent) {
  if (nIDEvent == kIdleTimer) {
    OnIdleMinute();
    return;
  }
  CView::OnTimer(nIDEvent);
}

// ---- Login.

void CWaveView::ReLoginIfLoggedOut() {
  // The login belongs to one window. If another view owns it, the connection is started anew for
  // this one even though the user is logged in.
  if (m_hWnd && WaveLoginOwner() == m_hWnd && client::LoginState() != 0) return;
  StartupServerConnection(this, m_strProfile, TRUE);
  SaveWaveSettings();
}

// Settles the number first, since the monitor and a waiting playback both depend on it, then
// fetches a missing server file, and finally plays.
void CWaveView::OnLoginDone() {
  if (g_strPhoneplayNumber.IsEmpty()) {
    const WavePlayerSettings& s = WaveSettings();
    SetPhoneplayNumber(s.playVoiceDeviceIndex == 1 ? s.localPhone : GetServerPhoneplayNumber());
    if (g_strPhoneplayNumber.IsEmpty() && RunSettingsDialog()) SaveWaveSettings();
  }
  // Repeated even for an unchanged number, so that its display form is made again and the views
  // are refreshed.
  SetPhoneplayNumberEx(g_strPhoneplayNumber);
  MonitorPhone();
  if (client::LoginState() != 0) {
    CWaveDoc* doc = GetDocument();
    // Read before OpenChangedDocument, which clears the flag.
    const BOOL pending = m_bPlayOnPhonePending;
    // A server file that could not be fetched before the login is fetched now; one already
    // fetched (perhaps playing) stays as it is.
    if (doc && IsServerPath(doc->m_strOpenedName) && doc->m_strDistribFile.CompareNoCase(doc->m_strOpenedName) != 0)
      doc->OpenChangedDocument(doc->m_strOpenedName);
    if (pending && !g_strPhoneplayNumber.IsEmpty()) {
      m_bPlayOnPhonePending = FALSE;
      OnWavePlayTel();
    }
  }
}

// Applies the chosen number but leaves the monitor alone: OnLoginDone starts it afterwards, and
// OnWaveSettings moves it if the number changed.
BOOL CWaveView::RunSettingsDialog() {
  CWaveSettings dialog(this);
  dialog.m_strServerNumber = W(client::LocalizeNumberForUser(U8(GetServerPhoneplayNumber())));
  dialog.m_bDisableConfiguration = FALSE;
  if (dialog.DoModal() != IDOK) return FALSE;
  const WavePlayerSettings& s = WaveSettings();
  SetPhoneplayNumberEx(s.playVoiceDeviceIndex == 1 ? s.localPhone : GetServerPhoneplayNumber());
  return TRUE;
}

void CWaveView::OnWaveSettings() {
  ReLoginIfLoggedOut();
  const CString before = g_strPhoneplayNumber;
  RunSettingsDialog();
  if (before != g_strPhoneplayNumber) {
    // The shared number has already changed, so the old one is passed explicitly to end its
    // monitoring before the new one starts.
    if (!before.IsEmpty()) SendCtiFor(before, "MONITOR", true, true);
    MonitorPhone();
  }
}

// The view leaves the list first, so that shared updates no longer reach it and an empty list
// means it was the last. After the document and the call are closed, the login passes to a
// remaining view or ends.
void CWaveView::OnDestroy() {
  std::vector<CWaveView*>& views = WaveViews();
  views.erase(std::remove(views.begin(), views.end(), this), views.end());
  if (CWaveDoc* doc = GetDocument()) doc->DeleteContents();
  StopPositionTimer();
  if (m_hWnd) ::KillTimer(m_hWnd, kIdleTimer);
  // Has to come before the logout below, because the command still needs the connection.
  Hangup();
  if (CWaveDoc* doc = GetDocument()) doc->DeleteTemporaryDocuments();
  CLoginThread& thread = WaveLoginThread();
  if (!views.empty()) {
    // The login thread reports to the window that is going away, so it is stopped before the next
    // view takes over. A view that already owns the login needs no new connection.
    if (thread.m_hTargetWnd == m_hWnd) {
      thread.StopWork();
      CWaveView* next = views.front();
      if (WaveLoginOwner() != next->m_hWnd) {
        StartupServerConnection(next, next->m_strProfile, TRUE);
        SaveWaveSettings();
      }
    }
  } else {
    thread.StopWork();
    thread.SetTarget(nullptr, nullptr, CString(), nullptr);
    if (client::LoginState() != 0) {
      // The monitor is switched off while still logged in; after the logout and cleanup the
      // command could no longer be sent.
      if (!g_strPhoneplayNumber.IsEmpty()) SendToCti("MONITOR", true, true);
      client::ClientLogout();
      SetWaveLoginOwner(nullptr);
      tpx::cleanup();
    }
  }
  CView::OnDestroy();
}
