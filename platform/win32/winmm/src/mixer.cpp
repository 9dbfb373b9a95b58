// The mixer's two lines and four controls over the levels of the wave devices.
#include <algorithm>
#include <atomic>
#include <string>

#include "wave_device.h"
#include "win32/mixer.h"
#include "win32/text_buffer.h"

namespace win32::mixer {
namespace {

// Answers the mixer calls from a fixed table of four controls, a volume and a mute for each of two
// lines. Line and control queries fill the caller's structures from constants, while the detail
// calls look a control up through CheckDetails and then read or write the levels held by
// win32::wave. Control ids are fixed, so a caller may use one without querying its line first. The
// one piece of state changed here is the counter that supplies handle values.
constexpr DWORD kSpeakersLine = 0xFFFF0000;
constexpr DWORD kWaveLine = 0x00000000;

struct ControlInfo {
  DWORD id;
  DWORD line;
  DWORD type;
  const char16_t* name;
};
// Each line has exactly two rows, which Describe reports as cControls and the query for all
// controls relies on when it fills the caller's array; a new row means changing both. Ids must
// stay unique, because FindControl returns the first match.
constexpr ControlInfo kControls[] = {
    {1, kSpeakersLine, MIXERCONTROL_CONTROLTYPE_VOLUME, u"Master Volume"},
    {2, kSpeakersLine, MIXERCONTROL_CONTROLTYPE_MUTE, u"Master Mute"},
    {3, kWaveLine, MIXERCONTROL_CONTROLTYPE_VOLUME, u"Wave Volume"},
    {4, kWaveLine, MIXERCONTROL_CONTROLTYPE_MUTE, u"Wave Mute"},
};

// Atomic so that concurrent opens get different values. The start is non-zero because null is the
// one handle value refused.
std::atomic<std::uintptr_t> g_nextMixer{0x7900};

template <std::size_t N>
void Name(WCHAR (&to)[N], std::u16string_view text) {
  win32::CopyToBuffer(to, N, text);
}

// Mixer 0 by id, or a handle from mixerOpen (any non-null one stands for mixer 0).
bool ValidMixer(HMIXEROBJ mixer, DWORD flags) {
  if (flags & MIXER_OBJECTF_HMIXER) return mixer != nullptr;
  return reinterpret_cast<std::uintptr_t>(mixer) == 0;
}

// Clears the whole structure, so callers must read their query fields beforehand. The line id is
// taken by value, which lets a caller pass the dwLineID of the very structure being cleared.
void Describe(DWORD lineId, MIXERLINEW& line) {
  const bool speakers = lineId == kSpeakersLine;
  // Saved across the clearing, since a caller may have given a size larger than MIXERLINEW.
  const DWORD size = line.cbStruct;
  line = MIXERLINEW{};
  line.cbStruct = size;
  line.dwDestination = 0;
  line.dwSource = 0;
  line.dwLineID = lineId;
  line.fdwLine = MIXERLINE_LINEF_ACTIVE | (speakers ? 0 : MIXERLINE_LINEF_SOURCE);
  line.dwComponentType = speakers ? MIXERLINE_COMPONENTTYPE_DST_SPEAKERS : MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT;
  line.cChannels = 2;
  // The speakers line has one source feeding it, the wave line; the wave line has none.
  line.cConnections = speakers ? 1 : 0;
  line.cControls = 2;
  Name(line.szShortName, speakers ? u"Volume" : u"Wave");
  Name(line.szName, speakers ? u"Volume Control" : u"Wave");
  line.Target.dwType = speakers ? 0 : MIXERLINE_TARGETTYPE_WAVEOUT;
  Name(line.Target.szPname, u"Veldra file sink");
}

void DescribeControl(const ControlInfo& c, MIXERCONTROLW& out) {
  out = MIXERCONTROLW{};
  out.cbStruct = sizeof(MIXERCONTROLW);
  out.dwControlID = c.id;
  out.dwControlType = c.type;
  Name(out.szShortName, c.name);
  Name(out.szName, c.name);
  out.Bounds.u.dwMinimum = 0;
  // A volume runs from 0 to 0xFFFF per channel, the same limit mixerSetControlDetails enforces; a
  // mute is 0 or 1.
  out.Bounds.u.dwMaximum = c.type == MIXERCONTROL_CONTROLTYPE_VOLUME ? 0xFFFF : 1;
  out.Metrics.cSteps = c.type == MIXERCONTROL_CONTROLTYPE_VOLUME ? 0xFFFF : 0;
}

const ControlInfo* FindControl(DWORD id) {
  for (const auto& c : kControls)
    if (c.id == id) return &c;
  return nullptr;
}

}  // namespace
}  // namespace win32::mixer

UINT mixerGetNumDevs() { return 1; }

MMRESULT mixerOpen(LPHMIXER mixer, UINT deviceId, DWORD_PTR, DWORD_PTR, DWORD) {
  if (!mixer) return MMSYSERR_INVALPARAM;
  if (deviceId != 0) return MMSYSERR_BADDEVICEID;
  *mixer = reinterpret_cast<HMIXER>(win32::mixer::g_nextMixer++);
  return MMSYSERR_NOERROR;
}

MMRESULT mixerClose(HMIXER mixer) { return mixer ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE; }

MMRESULT mixerGetLineInfoW(HMIXEROBJ mixer, MIXERLINEW* line, DWORD flags) {
  using namespace win32::mixer;
  if (!ValidMixer(mixer, flags)) return MMSYSERR_INVALHANDLE;
  if (!line || line->cbStruct < sizeof(MIXERLINEW)) return MMSYSERR_INVALPARAM;
  // The mask drops the object bits that ValidMixer has already used. The query kind then decides
  // which fields of the structure are input.
  switch (flags & MIXER_GETLINEINFOF_QUERYMASK) {
    case MIXER_GETLINEINFOF_DESTINATION:
      if (line->dwDestination != 0) return MIXERR_INVALLINE;
      Describe(kSpeakersLine, *line);
      return MMSYSERR_NOERROR;
    case MIXER_GETLINEINFOF_SOURCE:
      // The wave line is source 0 of destination 0, so any other pair names no line.
      if (line->dwDestination != 0 || line->dwSource != 0) return MIXERR_INVALLINE;
      Describe(kWaveLine, *line);
      return MMSYSERR_NOERROR;
    case MIXER_GETLINEINFOF_LINEID:
      if (line->dwLineID != kSpeakersLine && line->dwLineID != kWaveLine) return MIXERR_INVALLINE;
      Describe(line->dwLineID, *line);
      return MMSYSERR_NOERROR;
    case MIXER_GETLINEINFOF_COMPONENTTYPE:
      if (line->dwComponentType == MIXERLINE_COMPONENTTYPE_DST_SPEAKERS) {
        Describe(kSpeakersLine, *line);
      } else if (line->dwComponentType == MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT) {
        Describe(kWaveLine, *line);
      } else {
        return MIXERR_INVALLINE;
      }
      return MMSYSERR_NOERROR;
  }
  return MMSYSERR_INVALFLAG;
}

MMRESULT mixerGetLineControlsW(HMIXEROBJ mixer, MIXERLINECONTROLSW* controls, DWORD flags) {
  using namespace win32::mixer;
  if (!ValidMixer(mixer, flags)) return MMSYSERR_INVALHANDLE;
  if (!controls || controls->cbStruct < sizeof(MIXERLINECONTROLSW) || !controls->pamxctrl ||
      controls->cbmxctrl < sizeof(MIXERCONTROLW))
    return MMSYSERR_INVALPARAM;
  switch (flags & MIXER_GETLINECONTROLSF_QUERYMASK) {
    case MIXER_GETLINECONTROLSF_ALL: {
      if (controls->dwLineID != kSpeakersLine && controls->dwLineID != kWaveLine) return MIXERR_INVALLINE;
      // Two entries are written without further checks, so the caller's count must be exactly 2.
      if (controls->cControls != 2) return MMSYSERR_INVALPARAM;
      // Counts output slots, not table rows: for the wave line, ids 3 and 4 go to slots 0 and 1.
      DWORD n = 0;
      for (const auto& c : kControls)
        if (c.line == controls->dwLineID) DescribeControl(c, controls->pamxctrl[n++]);
      return MMSYSERR_NOERROR;
    }
    case MIXER_GETLINECONTROLSF_ONEBYID: {
      const ControlInfo* c = FindControl(controls->dwControlID);
      if (!c) return MIXERR_INVALCONTROL;
      // The query is by id alone, so the owning line is reported back to the caller.
      controls->dwLineID = c->line;
      DescribeControl(*c, controls->pamxctrl[0]);
      return MMSYSERR_NOERROR;
    }
    case MIXER_GETLINECONTROLSF_ONEBYTYPE:
      for (const auto& c : kControls)
        if (c.line == controls->dwLineID && c.type == controls->dwControlType) {
          DescribeControl(c, controls->pamxctrl[0]);
          return MMSYSERR_NOERROR;
        }
      // Reached when no row matched: a known line lacks that control type, while an unknown line
      // is itself the error.
      return controls->dwLineID == kSpeakersLine || controls->dwLineID == kWaveLine ? MIXERR_INVALCONTROL
                                                                                    : MIXERR_INVALLINE;
  }
  return MMSYSERR_INVALFLAG;
}

namespace {

// The details of a control, checked; the control, or null with `rc` set.
const win32::mixer::ControlInfo* CheckDetails(HMIXEROBJ mixer, const MIXERCONTROLDETAILS* d, DWORD flags, MMRESULT& rc) {
  using namespace win32::mixer;
  rc = MMSYSERR_NOERROR;
  // The comma operator sets rc first and then yields the null that is returned.
  if (!ValidMixer(mixer, flags)) return rc = MMSYSERR_INVALHANDLE, nullptr;
  if (!d || d->cbStruct < sizeof(MIXERCONTROLDETAILS) || !d->paDetails || (d->cChannels != 1 && d->cChannels != 2))
    return rc = MMSYSERR_INVALPARAM, nullptr;
  const ControlInfo* c = FindControl(d->dwControlID);
  if (!c) return rc = MIXERR_INVALCONTROL, nullptr;
  // Four bytes hold one BOOL or one DWORD, the entry size for both control types. An unknown
  // control is reported before a short entry.
  if (d->cbDetails < 4) return rc = MMSYSERR_INVALPARAM, nullptr;
  return c;
}

}  // namespace

MMRESULT mixerGetControlDetailsW(HMIXEROBJ mixer, MIXERCONTROLDETAILS* details, DWORD flags) {
  MMRESULT rc;
  const win32::mixer::ControlInfo* c = CheckDetails(mixer, details, flags, rc);
  if (!c) return rc;
  const win32::wave::Levels l = win32::wave::GetLevels();
  const bool master = c->line == win32::mixer::kSpeakersLine;
  if (c->type == MIXERCONTROL_CONTROLTYPE_MUTE) {
    static_cast<MIXERCONTROLDETAILS_BOOLEAN*>(details->paDetails)->fValue = master ? l.masterMute : l.waveMute;
    return MMSYSERR_NOERROR;
  }
  const DWORD volume = master ? l.master : l.wave;
  auto* v = static_cast<MIXERCONTROLDETAILS_UNSIGNED*>(details->paDetails);
  if (details->cChannels == 1) {
    // One channel gets the louder side: a stored 0x80004000 reads as 0x8000.
    v[0].dwValue = std::max(volume & 0xFFFF, volume >> 16);
  } else {
    v[0].dwValue = volume & 0xFFFF;
    v[1].dwValue = volume >> 16;
  }
  return MMSYSERR_NOERROR;
}

MMRESULT mixerSetControlDetails(HMIXEROBJ mixer, MIXERCONTROLDETAILS* details, DWORD flags) {
  MMRESULT rc;
  const win32::mixer::ControlInfo* c = CheckDetails(mixer, details, flags, rc);
  if (!c) return rc;
  // Starts from the current levels because SetLevels takes the whole set; the three values not
  // addressed are written back as read.
  win32::wave::Levels l = win32::wave::GetLevels();
  const bool master = c->line == win32::mixer::kSpeakersLine;
  if (c->type == MIXERCONTROL_CONTROLTYPE_MUTE) {
    (master ? l.masterMute : l.waveMute) = static_cast<MIXERCONTROLDETAILS_BOOLEAN*>(details->paDetails)->fValue != 0;
  } else {
    const auto* v = static_cast<const MIXERCONTROLDETAILS_UNSIGNED*>(details->paDetails);
    // With one channel the same value goes to both sides.
    const DWORD left = v[0].dwValue, right = details->cChannels == 2 ? v[1].dwValue : v[0].dwValue;
    // Checked before packing, as a larger left value would spill into the right half and a larger
    // right one would lose its top bits. Left 0x4000 and right 0x8000 pack to 0x80004000.
    // Returning here leaves the stored levels unchanged.
    if (left > 0xFFFF || right > 0xFFFF) return MIXERR_INVALVALUE;
    (master ? l.master : l.wave) = left | (right << 16);
  }
  win32::wave::SetLevels(l);
  return MMSYSERR_NOERROR;
}
