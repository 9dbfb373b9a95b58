// The voice messages of the main client: the voice engine's document and view with what the main
// client does differently. The document asks before it drops changes; the play device and the
// recording format come from the user's settings; the play device's phone state is watched
// through the main client's phone monitor (one state object per device, shared by every view);
// and a message played on a telephone is handed to the server's voice service.
#pragma once

#include <memory>
#include <string>

#include "telephony/phone.h"
#include "wave/wave_doc.h"
#include "win32/mmsystem.h"

class COptions;
class CSendDoc;

namespace message_ui {

// The number a voice message is played on: "LocalPhone" when "VoicePlayPc2" is set, else the
// user's own phone device.
std::string PlayNumber(const COptions& options, const std::string& ownDevice);
// The format of a recording: "VoiceMailFormat" 1 A-law (tag 6), else mu-law (tag 7); mono,
// 8000 samples of 8 bits a second.
WAVEFORMATEX RecordingFormat(const COptions& options);
// Hands the settings to the voice engine (its recording format and play device).
void ApplyVoiceSettings(const COptions& options, const std::string& ownDevice);

// The server's voice service for a play number.
std::string PhonePlayAddress(const std::string& number);
// The script answer of a phone play: result 5 hands the message of the send document to the
// voice service of the number (routed when it is a stored message, else sent). The addresses the
// server accepted.
int OnPhonePlayAnswer(CSendDoc& doc, int scriptResult, const std::string& number);

// The phone state of a view's play device. Without a number or telephony there is none; when the
// monitor already watches the device, its object is shared.
class PlayDeviceWatch {
 public:
  PlayDeviceWatch(telephony::PhoneMonitor* monitor, telephony::TelephonyHost& host, const std::string& number,
                  bool telephony);
  ~PlayDeviceWatch();
  PlayDeviceWatch(const PlayDeviceWatch&) = delete;
  PlayDeviceWatch& operator=(const PlayDeviceWatch&) = delete;
  telephony::CPhoneState* State() const { return state_; }

 private:
  telephony::PhoneMonitor* monitor_ = nullptr;
  telephony::CPhoneState* state_ = nullptr;
};

// The main client's voice document: closing a changed message asks (Yes saves, No drops,
// Cancel keeps it open); an unchanged one closes without a question.
class CMessageWaveDoc : public CWaveDoc {
 public:
  BOOL SaveModified() override;
};

}  // namespace message_ui
