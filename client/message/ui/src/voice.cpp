/*
 * Turns the client options into voice playback and recording settings, and handles answering,
 * monitoring and saving around them. PlayNumber picks the playback device, and ApplyVoiceSettings
 * writes that choice into the object returned by WaveSettings(). PlayDeviceWatch takes a reference
 * on a monitored phone in its constructor and gives it back in its destructor. SaveModified asks
 * about unsaved changes before a wave document goes away.
 */
#include "message_ui/voice.h"

#include "client_options/options.h"
#include "message/send_document.h"
#include "ui_text.h"
#include "uicommon/message_box.h"
#include "wave/wave_settings.h"
#include "wave/wave_view.h"

namespace message_ui {

namespace {
constexpr UINT kStrAskSave = 11006, kStrCaption = 11007, kStrUntitled = 61443;
constexpr WORD kTagALaw = 6, kTagMuLaw = 7;
}  // namespace

std::string PlayNumber(const COptions& options, const std::string& ownDevice) {
  return options.m_VoicePlayPc2 ? uitext::Narrow(options.m_LocalPhone) : ownDevice;
}

// The fields depend on each other: 8000 samples a second of one 8-bit channel make 1 byte per
// block and 8000 bytes per second, so a change to one needs the others recalculated.
WAVEFORMATEX RecordingFormat(const COptions& options) {
  WAVEFORMATEX f{};
  f.wFormatTag = options.m_VoiceMailFormat == 1 ? kTagALaw : kTagMuLaw;
  f.nChannels = 1;
  f.nSamplesPerSec = 8000;
  f.nAvgBytesPerSec = 8000;
  f.nBlockAlign = 1;
  f.wBitsPerSample = 8;
  return f;
}

void ApplyVoiceSettings(const COptions& options, const std::string& ownDevice) {
  WavePlayerSettings& s = WaveSettings();
  s.voiceMailFormat = options.m_VoiceMailFormat == 1 ? 1 : 0;
  s.playVoiceDeviceIndex = options.m_VoicePlayPc2 ? 1 : 0;
  s.localPhone = uitext::Wide(PlayNumber(options, ownDevice));
  uitext::Trace().dbg(2, "iPlayVoiceDevice is in CWaveView constructor %d", static_cast<int>(options.m_VoicePlayPc2));
}

std::string PhonePlayAddress(const std::string& number) { return "ZVK:VOICE/" + number; }

// Returns 0 and sends nothing unless the script ended with 5 and there is a number; "21" goes out
// as "ZVK:VOICE/21".
int OnPhonePlayAnswer(CSendDoc& doc, int scriptResult, const std::string& number) {
  constexpr int kScriptReady = 5;
  if (scriptResult != kScriptReady || number.empty()) return 0;
  return doc.Core().Journal().RouteOrSend({PhonePlayAddress(number)});
}

PlayDeviceWatch::PlayDeviceWatch(telephony::PhoneMonitor* monitor, telephony::TelephonyHost& host,
                                 const std::string& number, bool telephony) {
  if (!monitor || number.empty() || !telephony) return;
  auto phone = std::make_unique<telephony::CPhoneState>(host);
  phone->device = number;
  bool already = false;
  telephony::CPhoneState* monitored = nullptr;
  // A monitor command that could not be sent leaves the phone listed all the same.
  monitor->ConnectPhone(phone.get(), &already, &monitored);
  // A new phone belongs to the monitor from now on; for a device already watched the monitor's
  // object is shared and the new one goes.
  if (!already) static_cast<void>(phone.release());
  monitor_ = monitor;
  state_ = monitored;
}

// Only lowers the count, and not below zero; the phone object is not deleted here.
PlayDeviceWatch::~PlayDeviceWatch() {
  if (state_ && state_->ref_count > 0) --state_->ref_count;
}

BOOL CMessageWaveDoc::SaveModified() {
  uitext::Trace().dbg(2, "SaveModified");
  if (!IsModified()) {
    uitext::Trace().dbg(2, "SaveModified - not changed");
    return TRUE;
  }
  uitext::Trace().dbg(2, "SaveModified - get name/title of document");
  CString name = !GetPathName().IsEmpty() ? GetPathName() : GetTitle();
  if (name.IsEmpty() && !name.LoadString(kStrUntitled)) name = u"Untitled";
  uitext::Trace().dbg(2, "SaveModified - ask for save");
  CString text;
  if (!text.LoadString(kStrAskSave)) text = u"Do you want to save your changes?";
  // The first view's window owns the box; a document without views passes a null owner.
  POSITION pos = GetFirstViewPosition();
  CView* view = pos ? GetNextView(pos) : nullptr;
  switch (ShowMessageBox(view ? view->m_hWnd : nullptr, text, kStrCaption, MB_YESNOCANCEL | MB_ICONINFORMATION)) {
    case IDCANCEL: return FALSE;
    // A save that fails or is cancelled returns FALSE too, which keeps the document open just as
    // Cancel does.
    case IDYES: return DoFileSave();
    default: return TRUE;
  }
}

}  // namespace message_ui
