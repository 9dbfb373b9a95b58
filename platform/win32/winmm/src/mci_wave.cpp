// The MCI wave-audio device. Each open device keeps its wave data in memory; play hands a copy
// of the range to wave output, record collects wave input into rolling buffers and splices what
// was recorded into the data (inserted or overwriting) when it stops. Commands run under one
// re-entrant lock, as the wave callbacks that end a play or a recording come back into it.
#include <algorithm>
#include <array>
#include <cwctype>
#include <fstream>
#include <iterator>
#include <map>
#include <utility>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "wave_riff.h"
#include "win32/mci.h"
#include "win32/message.h"
#include "win32/path_map.h"
#include "win32/text_buffer.h"
#include "win32/utf.h"
#include "win32/read_file.h"

namespace win32::mci {
namespace {

// Turns MCI commands, given as structures or as text, into work on wave devices kept in one
// process-wide map. Text is split into words, packed into the matching parameter structure and
// passed to Command, so both entries share one path. Command takes the lock, finds the device
// (except for an open) and runs the handler for the message. Play and Record return while the
// sound still runs; PlayEnded and RecordData carry on from the wave callbacks under the same lock,
// and use the open handles to tell a live notice from a late one.
enum class Mode { Stopped, Playing, Paused, Recording };

// One open device. Its wave headers point into playing and recordBuffers of the same object while
// the wave device holds them, so it lives behind a unique_ptr and must not be moved or copied. The
// handle out is set while a play is open, paused or not, and in while a recording runs.
struct McDevice {
  MCIDEVICEID id = 0;
  std::u16string alias;
  // A new device starts as 8-bit mono PCM at 11025 Hz: one byte per frame, 11025 bytes a second.
  // Open replaces this with the file's format, and Set may change it while no data is held.
  WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 11025, 11025, 1, 8, 0};
  std::string data;
  DWORD timeFormat = MCI_FORMAT_MILLISECONDS;
  Mode mode = Mode::Stopped;
  std::uint64_t position = 0;  // frames, while stopped or paused
  // Playing.
  HWAVEOUT out = nullptr;
  WAVEHDR playHeader{};
  // The copy being played. Wave output reads it through playHeader.lpData, so it must stay
  // unchanged until EndPlay has closed the output; edits to data don't reach it.
  std::string playing;
  std::uint64_t playFrom = 0;
  // Recording.
  HWAVEIN in = nullptr;
  // Kept while the device lives: notices of buffers may still be on their way when it stops.
  std::array<WAVEHDR, 4> recordHeaders{};
  std::array<std::string, 4> recordBuffers;
  std::string recorded;
  // recordLimit is a count from recordAt, not an end position: recording from frame 2000 to 5000
  // makes it 3000.
  std::uint64_t recordAt = 0, recordLimit = 0;  // frames; limit 0: until stopped
  bool insert = true;
  // Where the pending notice goes.
  HWND notify = nullptr;
};

// Ids start at 1 and grow with each open, so 0 can stand for "no device", and a late callback
// carrying a closed device's id finds nothing rather than a newer device.
struct McState {
  std::recursive_mutex lock;
  std::map<MCIDEVICEID, std::unique_ptr<McDevice>> devices;
  MCIDEVICEID next = 1;
};

// Allocated once and never freed, so a callback on a device thread during process exit still finds
// a live lock and map.
McState& M() {
  static McState& state = *new McState;
  return state;
}

// Counts whole frames; the max keeps a block size of zero from dividing by zero. 8 bytes of 16-bit
// stereo, 4 to a frame, are 2 frames.
std::uint64_t Frames(const McDevice& d) { return d.data.size() / std::max<WORD>(1, d.format.nBlockAlign); }

// Device time <-> frames in the device's time format.
std::uint64_t ToFrames(const McDevice& d, DWORD value) {
  // Rounds down: 5 bytes at 4 to a frame is frame 1, and 1 ms at 11025 Hz is 11025 / 1000 = 11
  // frames. The product is widened to 64 bits because 32 bits would overflow after about 97
  // seconds at 44100 Hz.
  switch (d.timeFormat) {
    case MCI_FORMAT_SAMPLES:
      return value;
    case MCI_FORMAT_BYTES:
      return value / std::max<WORD>(1, d.format.nBlockAlign);
    default:
      return std::uint64_t{value} * d.format.nSamplesPerSec / 1000;
  }
}
// Rounds down as ToFrames does, so a value may not survive the round trip: 1 ms at 11025 Hz
// becomes 11 frames, and 11 * 1000 / 11025 gives 0 ms back.
DWORD FromFrames(const McDevice& d, std::uint64_t frames) {
  switch (d.timeFormat) {
    case MCI_FORMAT_SAMPLES:
      return static_cast<DWORD>(frames);
    case MCI_FORMAT_BYTES:
      return static_cast<DWORD>(frames * d.format.nBlockAlign);
    default:
      return static_cast<DWORD>(frames * 1000 / d.format.nSamplesPerSec);
  }
}

// Clears the window after posting, so one request yields at most one notice; with no request
// pending nothing is sent.
void Notice(McDevice& d, WPARAM what) {
  if (d.notify) PostMessageW(d.notify, MM_MCINOTIFY, what, static_cast<LPARAM>(d.id));
  d.notify = nullptr;
}

// A new notice request replaces a pending one, which is told it was superseded.
void TakeNotice(McDevice& d, DWORD_PTR flags, DWORD_PTR callback) {
  // The old window must be told before its handle is overwritten. Without MCI_NOTIFY a pending
  // request stays as it is.
  if (d.notify && (flags & MCI_NOTIFY)) Notice(d, MCI_NOTIFY_SUPERSEDED);
  if (flags & MCI_NOTIFY) d.notify = reinterpret_cast<HWND>(callback);
}

// Wave output counts from the start of this play, so the first frame of the range is added: 500
// samples into a range that starts at 2000 is position 2500. The caller must have checked that
// d.out is set.
std::uint64_t PlayPosition(McDevice& d) {
  MMTIME t{TIME_SAMPLES, {}};
  waveOutGetPosition(d.out, &t, sizeof t);
  return d.playFrom + t.u.sample;
}

void PlayEnded(HANDLE, UINT message, DWORD_PTR instance, DWORD_PTR, DWORD_PTR);
void RecordData(HANDLE, UINT message, DWORD_PTR instance, DWORD_PTR, DWORD_PTR);

// Ends a play: closes wave output, keeps the position.
void EndPlay(McDevice& d) {
  // Does nothing when no output is open, so callers need not check. The mode and the notice are
  // left to them.
  if (!d.out) return;
  // Read while the device is still open, and capped so that the position never passes the end of
  // the data.
  d.position = std::min(PlayPosition(d), Frames(d));
  // The handle is cleared before the reset, because waveOutReset gives the buffer back with
  // WOM_DONE; PlayEnded then finds no handle and doesn't report the broken-off play as finished.
  HWAVEOUT out = std::exchange(d.out, nullptr);
  waveOutReset(out);
  // The order is fixed: a header still queued can't be unprepared and a device with queued buffers
  // can't be closed, so the reset goes first. The bytes in playing may go only after that.
  waveOutUnprepareHeader(out, &d.playHeader, sizeof d.playHeader);
  waveOutClose(out);
  d.playing.clear();
}

// Ends a recording: collects what is in the buffers and splices it into the data.
void EndRecord(McDevice& d) {
  if (!d.in) return;
  HWAVEIN in = std::exchange(d.in, nullptr);
  waveInReset(in);  // the last buffers come back through RecordData, which sees d.in unset
  for (auto& h : d.recordHeaders) waveInUnprepareHeader(in, &h, sizeof(WAVEHDR));
  waveInClose(in);
  const std::size_t block = d.format.nBlockAlign;
  // Buffers arrive whole, so the last one can pass the limit: with a limit of 1000 one-byte frames
  // and a buffer of 2756 bytes, 1000 bytes are kept. The min stops resize from padding a recording
  // that ended early.
  if (d.recordLimit) d.recorded.resize(std::min<std::size_t>(d.recorded.size(), d.recordLimit * block));
  // Clamped because insert and replace throw when the start lies past the end of the string.
  const std::size_t at = std::min<std::size_t>(d.recordAt * block, d.data.size());
  if (d.insert) {
    d.data.insert(at, d.recorded);
  } else {
    // Replaces no more than is there and lets the rest lengthen the data: 50 bytes recorded at
    // offset 80 of 100 replace 20 and leave 130.
    d.data.replace(at, std::min(d.recorded.size(), d.data.size() - at), d.recorded);
  }
  // Leaves the position just behind the last recorded frame, so a following Record without
  // MCI_FROM goes on from there.
  d.position = d.recordAt + d.recorded.size() / block;
  d.recorded.clear();
}

// The common way back to Stopped from any mode. The mode is noted before it is reset, so that a
// device that was already idle sends no notice.
void Stop(McDevice& d, WPARAM notice) {
  const bool busy = d.mode != Mode::Stopped;
  EndPlay(d);
  EndRecord(d);
  d.mode = Mode::Stopped;
  if (busy) Notice(d, notice);
}

// The caller must hold the lock for as long as it uses the pointer, since MCI_CLOSE destroys the
// device under that lock.
McDevice* FindLocked(MCIDEVICEID id) {
  const auto it = M().devices.find(id);
  return it == M().devices.end() ? nullptr : it->second.get();
}

// Wave output calls this with the device's id as instance, not a pointer, so a device closed in
// the meantime is simply not found.
void PlayEnded(HANDLE, UINT message, DWORD_PTR instance, DWORD_PTR, DWORD_PTR) {
  if (message != WOM_DONE) return;
  std::lock_guard g(M().lock);
  McDevice* d = FindLocked(static_cast<MCIDEVICEID>(instance));
  // These tests drop late notices: the handle is gone after EndPlay, the mode is no longer Playing
  // after a pause or stop, and if a new play has begun on the same device, its header isn't marked
  // done yet.
  if (!d || !d->out || d->mode != Mode::Playing || !(d->playHeader.dwFlags & WHDR_DONE)) return;
  EndPlay(*d);
  d->mode = Mode::Stopped;
  Notice(*d, MCI_NOTIFY_SUCCESSFUL);
}

// Gathers each returned buffer into recorded, then queues it again or ends the recording once the
// limit is reached. Nothing enters data until EndRecord splices it in.
void RecordData(HANDLE, UINT message, DWORD_PTR instance, DWORD_PTR param, DWORD_PTR) {
  if (message != WIM_DATA) return;
  std::lock_guard g(M().lock);
  McDevice* d = FindLocked(static_cast<MCIDEVICEID>(instance));
  if (!d) return;
  // The header lies inside the McDevice, so it may be read only now that the device is known to
  // exist.
  auto* h = reinterpret_cast<WAVEHDR*>(param);
  d->recorded.append(h->lpData, h->dwBytesRecorded);
  if (!d->in) return;  // being stopped
  const std::size_t block = d->format.nBlockAlign;
  if (d->recordLimit && d->recorded.size() >= d->recordLimit * block) {
    // This buffer is not queued again, as Stop resets and closes the input. EndRecord cuts off
    // what goes past the limit.
    Stop(*d, MCI_NOTIFY_SUCCESSFUL);
    return;
  }
  waveInAddBuffer(d->in, h, sizeof(WAVEHDR));
}

// Builds the device completely before it enters the map, so an error at any step drops it through
// the unique_ptr and uses up no id. Without an element, or with an empty name, the device is new:
// no data and the default format.
MCIERROR Open(MCI_WAVE_OPEN_PARMSW* p, DWORD_PTR flags) {
  if (!p) return MCIERR_NULL_PARAMETER_BLOCK;
  if (!(flags & MCI_OPEN_TYPE) || !p->lpstrDeviceType) return MCIERR_DEVICE_TYPE_REQUIRED;
  std::u16string type(p->lpstrDeviceType);
  // Folded to lower case, so "WaveAudio" is accepted as well.
  for (auto& c : type) c = static_cast<char16_t>(std::towlower(c));
  if (type != u"waveaudio") return MCIERR_INVALID_DEVICE_NAME;
  auto d = std::make_unique<McDevice>();
  if ((flags & MCI_OPEN_ELEMENT) && p->lpstrElementName && *p->lpstrElementName) {
    std::string native;
    if (!MapPath(p->lpstrElementName, native)) return MCIERR_FILE_NOT_FOUND;
    std::string bytes;
    if (!ReadWholeFile(native, bytes)) return MCIERR_FILE_NOT_FOUND;
    const auto image = wave::ParseImage(bytes);
    if (!image || !wave::Serves(image->format)) return MCIERR_INVALID_FILE;
    d->format = image->format;
    d->format.cbSize = 0;
    d->data.assign(image->data);
    // Cut to whole frames so that frame counts cover every byte held: 10 bytes at 4 to a frame
    // become 8.
    d->data.resize(d->data.size() / d->format.nBlockAlign * d->format.nBlockAlign);
  }
  // Command already holds this lock on the same thread; taking it again works because the mutex is
  // recursive.
  std::lock_guard g(M().lock);
  if (flags & MCI_OPEN_ALIAS) {
    if (!p->lpstrAlias || !*p->lpstrAlias) return MCIERR_MISSING_PARAMETER;
    d->alias = p->lpstrAlias;
    for (const auto& [id, other] : M().devices)
      if (other->alias == d->alias) return MCIERR_DUPLICATE_ALIAS;
  }
  d->id = M().next++;
  p->wDeviceID = d->id;
  // An open is complete at once, so its notice is posted here; Command returns straight away for
  // MCI_OPEN and doesn't reach its common notice.
  if (flags & MCI_NOTIFY) PostMessageW(reinterpret_cast<HWND>(p->dwCallback), MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, d->id);
  M().devices[d->id] = std::move(d);
  return 0;
}

// Plays a copy of a range; without MCI_FROM it starts at the current position, without MCI_TO it
// runs to the end. A recording is ended first, so its sound counts in the range check. A range
// error returns before EndPlay, so a play already running goes on.
MCIERROR Play(McDevice& d, DWORD_PTR flags, const MCI_PLAY_PARMS* p) {
  if (d.mode == Mode::Recording) Stop(d, MCI_NOTIFY_ABORTED);
  // Taken before EndPlay, so a play command during a play continues from where the sound is now.
  const std::uint64_t current = d.out ? PlayPosition(d) : d.position;
  const std::uint64_t from = (flags & MCI_FROM) && p ? ToFrames(d, p->dwFrom) : current;
  const std::uint64_t to = (flags & MCI_TO) && p ? ToFrames(d, p->dwTo) : Frames(d);
  if (from > Frames(d) || to > Frames(d) || to < from) return MCIERR_OUTOFRANGE;
  EndPlay(d);
  TakeNotice(d, flags, p ? p->dwCallback : 0);
  const std::size_t block = d.format.nBlockAlign;
  // A start equal to the length is allowed by substr and gives an empty string, which the next
  // test handles.
  d.playing = d.data.substr(from * block, (to - from) * block);
  d.playFrom = from;
  d.position = from;
  // An empty range, such as from 500 to 500, has no buffer that could come back as done, so
  // success is reported here without opening wave output.
  if (d.playing.empty()) {
    d.mode = Mode::Stopped;
    Notice(d, MCI_NOTIFY_SUCCESSFUL);
    return 0;
  }
  if (waveOutOpen(&d.out, WAVE_MAPPER, &d.format, reinterpret_cast<DWORD_PTR>(&PlayEnded), d.id, CALLBACK_FUNCTION) !=
      MMSYSERR_NOERROR) {
    d.out = nullptr;
    return MCIERR_WAVE_OUTPUTSUNSUITABLE;
  }
  d.playHeader = WAVEHDR{};
  d.playHeader.lpData = d.playing.data();
  d.playHeader.dwBufferLength = static_cast<DWORD>(d.playing.size());
  waveOutPrepareHeader(d.out, &d.playHeader, sizeof d.playHeader);
  // Set before the write, since PlayEnded ignores a finished buffer unless the mode is Playing.
  d.mode = Mode::Playing;
  waveOutWrite(d.out, &d.playHeader, sizeof d.playHeader);
  return 0;
}

// Records from the given frame or the current position. Stop comes first, so an earlier recording
// is spliced in before the range is checked; a range error therefore still leaves the device
// stopped. The end must lie after the start but may pass the end of the data, as recording can
// lengthen it.
MCIERROR Record(McDevice& d, DWORD_PTR flags, const MCI_RECORD_PARMS* p) {
  Stop(d, MCI_NOTIFY_ABORTED);
  const std::uint64_t from = (flags & MCI_FROM) && p ? ToFrames(d, p->dwFrom) : d.position;
  if (from > Frames(d)) return MCIERR_OUTOFRANGE;
  if ((flags & MCI_TO) && p && ToFrames(d, p->dwTo) <= from) return MCIERR_OUTOFRANGE;
  if (waveInOpen(&d.in, WAVE_MAPPER, &d.format, reinterpret_cast<DWORD_PTR>(&RecordData), d.id, CALLBACK_FUNCTION) !=
      MMSYSERR_NOERROR) {
    d.in = nullptr;
    return MCIERR_WAVE_INPUTSUNSUITABLE;
  }
  // Taken only once the input is open, so a recording that fails to start leaves no notice
  // pending.
  TakeNotice(d, flags, p ? p->dwCallback : 0);
  // Inserting is the default; MCI_RECORD_INSERT isn't tested, and if both flags are given,
  // overwriting wins.
  d.insert = !(flags & MCI_RECORD_OVERWRITE);
  d.recordAt = from;
  d.recordLimit = (flags & MCI_TO) && p ? ToFrames(d, p->dwTo) - from : 0;
  d.recorded.clear();
  // Four buffers of a quarter second each, handed back as they fill.
  const std::size_t size = std::max<std::size_t>(d.format.nBlockAlign, d.format.nAvgBytesPerSec / 4 / d.format.nBlockAlign *
                                                                           d.format.nBlockAlign);
  // Each buffer holds whole frames, at least one: at 88200 bytes a second and 4 bytes a frame, a
  // quarter is 22050 bytes, rounded down to 5512 * 4 = 22048.
  for (std::size_t i = 0; i < d.recordHeaders.size(); ++i) {
    d.recordBuffers[i].assign(size, '\0');
    WAVEHDR& h = d.recordHeaders[i];
    h = WAVEHDR{};
    h.lpData = d.recordBuffers[i].data();
    h.dwBufferLength = static_cast<DWORD>(size);
    waveInPrepareHeader(d.in, &h, sizeof(WAVEHDR));
    waveInAddBuffer(d.in, &h, sizeof(WAVEHDR));
  }
  d.mode = Mode::Recording;
  // Started last, with the buffers queued, so the first sound already has somewhere to go.
  waveInStart(d.in);
  return 0;
}

// Sets the time format, the wave format or both. The time format only changes how positions and
// lengths are expressed; the stored position stays in frames.
MCIERROR Set(McDevice& d, DWORD_PTR flags, const MCI_WAVE_SET_PARMS* p) {
  if (!p) return MCIERR_NULL_PARAMETER_BLOCK;
  if (flags & MCI_SET_TIME_FORMAT) {
    if (p->dwTimeFormat != MCI_FORMAT_MILLISECONDS && p->dwTimeFormat != MCI_FORMAT_BYTES &&
        p->dwTimeFormat != MCI_FORMAT_SAMPLES)
      return MCIERR_BAD_TIME_FORMAT;
    d.timeFormat = p->dwTimeFormat;
  }
  const DWORD formatFlags = MCI_WAVE_SET_FORMATTAG | MCI_WAVE_SET_CHANNELS | MCI_WAVE_SET_SAMPLESPERSEC |
                            MCI_WAVE_SET_AVGBYTESPERSEC | MCI_WAVE_SET_BLOCKALIGN | MCI_WAVE_SET_BITSPERSAMPLE;
  if (flags & formatFlags) {
    // The format of data already held is the data's.
    if (!d.data.empty() || d.mode != Mode::Stopped) return MCIERR_NONAPPLICABLE_FUNCTION;
    // Changes are made on a copy that reaches the device only if wave::Serves accepts the whole
    // format, so a refused one leaves the old format in place.
    WAVEFORMATEX f = d.format;
    if (flags & MCI_WAVE_SET_FORMATTAG) f.wFormatTag = p->wFormatTag;
    if (flags & MCI_WAVE_SET_CHANNELS) f.nChannels = p->nChannels;
    if (flags & MCI_WAVE_SET_SAMPLESPERSEC) f.nSamplesPerSec = p->nSamplesPerSec;
    if (flags & MCI_WAVE_SET_BLOCKALIGN) f.nBlockAlign = p->nBlockAlign;
    if (flags & MCI_WAVE_SET_BITSPERSAMPLE) f.wBitsPerSample = p->wBitsPerSample;
    // Computed rather than taken from nAvgBytesPerSec, so it agrees with the other fields: 22050
    // frames of 4 bytes give 88200.
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    if (!wave::Serves(f)) return MCIERR_OUTOFRANGE;
    d.format = f;
  }
  return 0;
}

MCIERROR Status(McDevice& d, DWORD_PTR flags, MCI_STATUS_PARMS* p) {
  if (!p) return MCIERR_NULL_PARAMETER_BLOCK;
  if (!(flags & MCI_STATUS_ITEM)) return MCIERR_MISSING_PARAMETER;
  switch (p->dwItem) {
    case MCI_STATUS_LENGTH:
      // Answered in the device's time format: 22050 frames at 11025 Hz are 2000 in milliseconds
      // and 22050 in samples.
      p->dwReturn = FromFrames(d, Frames(d));
      return 0;
    case MCI_STATUS_POSITION:
      // While output is open, paused or not, the wave device knows the position; otherwise the
      // stored one counts.
      p->dwReturn = FromFrames(d, d.out ? PlayPosition(d) : d.position);
      return 0;
    case MCI_STATUS_MODE:
      p->dwReturn = d.mode == Mode::Playing   ? MCI_MODE_PLAY
                    : d.mode == Mode::Paused  ? MCI_MODE_PAUSE
                    : d.mode == Mode::Recording ? MCI_MODE_RECORD
                                                : MCI_MODE_STOP;
      return 0;
    case MCI_STATUS_TIME_FORMAT:
      p->dwReturn = d.timeFormat;
      return 0;
    case MCI_STATUS_READY:
      p->dwReturn = TRUE;
      return 0;
  }
  return MCIERR_UNSUPPORTED_FUNCTION;
}

// Needs no device, as the answers are the same for each one, though Command still asks for a valid
// id. Only recording and playing depend on what wave devices are present; the other answers are
// fixed.
MCIERROR Caps(DWORD_PTR flags, MCI_GETDEVCAPS_PARMS* p) {
  if (!p) return MCIERR_NULL_PARAMETER_BLOCK;
  if (!(flags & MCI_GETDEVCAPS_ITEM)) return MCIERR_MISSING_PARAMETER;
  switch (p->dwItem) {
    case MCI_GETDEVCAPS_CAN_RECORD:
      p->dwReturn = waveInGetNumDevs() > 0;
      return 0;
    case MCI_GETDEVCAPS_CAN_PLAY:
      p->dwReturn = waveOutGetNumDevs() > 0;
      return 0;
    case MCI_GETDEVCAPS_HAS_AUDIO:
    case MCI_GETDEVCAPS_USES_FILES:
    case MCI_GETDEVCAPS_COMPOUND_DEVICE:
    case MCI_GETDEVCAPS_CAN_SAVE:
      p->dwReturn = TRUE;
      return 0;
    case MCI_GETDEVCAPS_HAS_VIDEO:
    case MCI_GETDEVCAPS_CAN_EJECT:
      p->dwReturn = FALSE;
      return 0;
    case MCI_GETDEVCAPS_DEVICE_TYPE:
      p->dwReturn = MCI_DEVTYPE_WAVEFORM_AUDIO;
      return 0;
  }
  return MCIERR_UNSUPPORTED_FUNCTION;
}

// Writes the data as a WAVE file with a header built by hand. A running play isn't disturbed, as
// it reads its own copy.
MCIERROR Save(McDevice& d, DWORD_PTR flags, const MCI_SAVE_PARMSW* p) {
  if (!p || !(flags & MCI_SAVE_FILE) || !p->lpfilename || !*p->lpfilename) return MCIERR_FILENAME_REQUIRED;
  std::string native;
  if (!MapPath(p->lpfilename, native)) return MCIERR_FILE_NOT_SAVED;
  // Ending the recording splices it into the data, so it is part of the file.
  if (d.mode == Mode::Recording) Stop(d, MCI_NOTIFY_ABORTED);
  // The header of the data's own format, then the data.
  std::string image = "RIFF    WAVEfmt ";
  // Writes the low byte first, as WAVE files require, whatever the byte order of the machine: 16
  // becomes 10 00 00 00 in hex.
  const auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) image += static_cast<char>(v >> (8 * i));
  };
  const auto put16 = [&](std::uint16_t v) {
    image += static_cast<char>(v);
    image += static_cast<char>(v >> 8);
  };
  const bool coded = d.format.wFormatTag != WAVE_FORMAT_PCM;
  // PCM has a 16-byte format chunk. Other tags get 18, with a two-byte extension size of 0, and a
  // "fact" chunk that gives the length in frames.
  put32(coded ? 18 : 16);
  put16(d.format.wFormatTag);
  put16(d.format.nChannels);
  put32(d.format.nSamplesPerSec);
  put32(d.format.nSamplesPerSec * d.format.nBlockAlign);
  put16(d.format.nBlockAlign);
  put16(d.format.wBitsPerSample);
  if (coded) {
    put16(0);
    image += "fact";
    put32(4);
    put32(static_cast<std::uint32_t>(Frames(d)));
  }
  image += "data";
  put32(static_cast<std::uint32_t>(d.data.size()));
  image += d.data;
  // Chunks are padded to an even length; the pad counts in the RIFF size but not in the data size.
  // With 5 bytes of PCM the image is 44 + 5 + 1 = 50 bytes, the data size 5 and the RIFF size 42.
  if (d.data.size() & 1u) image += '\0';
  const std::uint32_t riff = static_cast<std::uint32_t>(image.size() - 8);
  // The size goes into the four blanks left behind "RIFF". It can be known only now, and leaves
  // out the first 8 bytes.
  for (int i = 0; i < 4; ++i) image[4 + i] = static_cast<char>(riff >> (8 * i));
  // Written beside the target and renamed over it when complete, so a failed write leaves an
  // earlier file whole. The inner block closes the stream before the rename.
  const std::string temp = native + ".saving";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(image.data(), static_cast<std::streamsize>(image.size())) || !out.flush())
      return MCIERR_FILE_NOT_SAVED;
  }
  if (std::rename(temp.c_str(), native.c_str()) != 0) {
    std::remove(temp.c_str());
    return MCIERR_FILE_NOT_SAVED;
  }
  return 0;
}

// Removes a range of frames; without MCI_FROM it begins at 0 and without MCI_TO it ends at the
// data's end, so with neither everything goes. The device is stopped first, which also settles the
// length that the range is checked against.
MCIERROR Delete(McDevice& d, DWORD_PTR flags, const MCI_WAVE_DELETE_PARMS* p) {
  Stop(d, MCI_NOTIFY_ABORTED);
  const std::uint64_t from = (flags & MCI_FROM) && p ? ToFrames(d, p->dwFrom) : 0;
  const std::uint64_t to = (flags & MCI_TO) && p ? ToFrames(d, p->dwTo) : Frames(d);
  if (from > to || to > Frames(d)) return MCIERR_OUTOFRANGE;
  const std::size_t block = d.format.nBlockAlign;
  d.data.erase(from * block, (to - from) * block);
  // Pulled back if it now lies past the end: position 900 with 400 of 1000 frames deleted becomes
  // 600.
  d.position = std::min(d.position, Frames(d));
  return 0;
}

// Runs one command under the lock from start to end, so callbacks on other threads wait until the
// device is in a settled state.
MCIERROR Command(MCIDEVICEID id, UINT message, DWORD_PTR flags, DWORD_PTR parameters) {
  McState& m = M();
  std::lock_guard g(m.lock);
  // Handled before the lookup, as no device id exists yet.
  if (message == MCI_OPEN) return Open(reinterpret_cast<MCI_WAVE_OPEN_PARMSW*>(parameters), flags);
  McDevice* d = FindLocked(id);
  if (!d) return MCIERR_INVALID_DEVICE_ID;
  // The parameter structures all begin with dwCallback, so the notice window can be read through
  // this type whatever the message.
  const auto* generic = reinterpret_cast<const MCI_GENERIC_PARMS*>(parameters);
  MCIERROR rc = 0;
  bool immediate = true;  // the notice is sent now (play and record send theirs when they end)
  switch (message) {
    case MCI_CLOSE:
      // A play or recording still running reports "aborted" to its own window before the close
      // reports success to the window given here.
      Stop(*d, MCI_NOTIFY_ABORTED);
      if ((flags & MCI_NOTIFY) && generic)
        PostMessageW(reinterpret_cast<HWND>(generic->dwCallback), MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, id);
      // The pointer d is dead after this, so the case returns at once; breaking out would also
      // post the success notice a second time.
      m.devices.erase(id);
      return 0;
    case MCI_PLAY:
      rc = Play(*d, flags, reinterpret_cast<const MCI_PLAY_PARMS*>(parameters));
      immediate = false;
      break;
    case MCI_RECORD:
      rc = Record(*d, flags, reinterpret_cast<const MCI_RECORD_PARMS*>(parameters));
      immediate = false;
      break;
    case MCI_STOP:
      Stop(*d, MCI_NOTIFY_ABORTED);
      break;
    case MCI_PAUSE:
      // A paused play keeps its output open, so its position can still be asked for. A recording
      // isn't held but ended and spliced in. On a stopped device the command succeeds without
      // effect.
      if (d->mode == Mode::Playing) {
        waveOutPause(d->out);
        d->mode = Mode::Paused;
      } else if (d->mode == Mode::Recording) {
        Stop(*d, MCI_NOTIFY_ABORTED);
      }
      break;
    case MCI_RESUME:
      if (d->mode == Mode::Paused) {
        waveOutRestart(d->out);
        d->mode = Mode::Playing;
      }
      break;
    case MCI_SEEK: {
      Stop(*d, MCI_NOTIFY_ABORTED);
      const auto* p = reinterpret_cast<const MCI_SEEK_PARMS*>(parameters);
      if (flags & MCI_SEEK_TO_START) {
        d->position = 0;
      } else if (flags & MCI_SEEK_TO_END) {
        d->position = Frames(*d);
      } else if ((flags & MCI_TO) && p) {
        const std::uint64_t to = ToFrames(*d, p->dwTo);
        // The device has been stopped by now, so a refused target leaves it stopped at the
        // position Stop gave it. A target equal to the length is allowed and means the end.
        if (to > Frames(*d)) return MCIERR_OUTOFRANGE;
        d->position = to;
      } else {
        return MCIERR_MISSING_PARAMETER;
      }
      break;
    }
    case MCI_SET:
      rc = Set(*d, flags, reinterpret_cast<const MCI_WAVE_SET_PARMS*>(parameters));
      break;
    case MCI_STATUS:
      rc = Status(*d, flags, reinterpret_cast<MCI_STATUS_PARMS*>(parameters));
      break;
    case MCI_GETDEVCAPS:
      rc = Caps(flags, reinterpret_cast<MCI_GETDEVCAPS_PARMS*>(parameters));
      break;
    case MCI_SAVE:
      rc = Save(*d, flags, reinterpret_cast<const MCI_SAVE_PARMSW*>(parameters));
      break;
    case MCI_DELETE:
      rc = Delete(*d, flags, reinterpret_cast<const MCI_WAVE_DELETE_PARMS*>(parameters));
      break;
    default:
      return MCIERR_UNSUPPORTED_FUNCTION;
  }
  // A failed command posts nothing; its caller learns of it from the return value alone.
  if (immediate && rc == 0 && (flags & MCI_NOTIFY) && generic)
    PostMessageW(reinterpret_cast<HWND>(generic->dwCallback), MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, id);
  return rc;
}

// Command strings: words separated by blanks, a quoted word may hold blanks.
std::vector<std::u16string> Words(std::u16string_view text, bool& unclosed) {
  // For example, save voice "my file.wav" gives three words, the last without its quotes. A
  // closing quote ends the word even with no blank behind it. On a missing one the split stops and
  // sets the flag, which the caller must test before using the words.
  std::vector<std::u16string> words;
  unclosed = false;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == u' ') ++i;
    if (i >= text.size()) break;
    std::u16string word;
    if (text[i] == u'"') {
      const std::size_t end = text.find(u'"', i + 1);
      if (end == std::u16string_view::npos) {
        unclosed = true;
        return words;
      }
      word = text.substr(i + 1, end - i - 1);
      i = end + 1;
    } else {
      const std::size_t end = std::min(text.find(u' ', i), text.size());
      word = text.substr(i, end - i);
      i = end;
    }
    words.push_back(word);
  }
  return words;
}

std::u16string Lower(std::u16string s) {
  for (auto& c : s) c = static_cast<char16_t>(std::towlower(c));
  return s;
}

// Accepts plain decimal digits only, no sign, up to 4294967295. The limit of ten digits keeps the
// sum far inside 64 bits, so 9999999999 is caught by the range test instead of wrapping. On
// failure value is left unchanged.
bool Number(const std::u16string& word, DWORD& value) {
  if (word.empty() || word.size() > 10) return false;
  std::uint64_t v = 0;
  for (char16_t c : word) {
    if (c < u'0' || c > u'9') return false;
    v = v * 10 + (c - u'0');
  }
  if (v > 0xFFFFFFFFu) return false;
  value = static_cast<DWORD>(v);
  return true;
}

// Parses "verb device options" into the structure and flags that the verb needs, then calls
// Command. Options start at word 2. The answer is filled only on success.
MCIERROR StringCommand(std::u16string_view text, std::u16string& answer, HWND callback) {
  bool unclosed = false;
  std::vector<std::u16string> w = Words(text, unclosed);
  if (unclosed) return 294;  // no closing quote
  if (w.size() < 2) return MCIERR_MISSING_PARAMETER;
  const std::u16string verb = Lower(w[0]);
  DWORD_PTR flags = 0;
  std::size_t i = 2;
  // Trailing "notify" / "wait".
  for (std::size_t k = 2; k < w.size(); ++k) {
    const std::u16string lw = Lower(w[k]);
    if (lw == u"notify" || lw == u"wait") {
      flags |= lw == u"notify" ? MCI_NOTIFY : MCI_WAIT;
      // Stepping k back makes the loop look at the word that slides into the gap, so "notify wait"
      // loses both. The words are taken out wherever they stand behind the device, and the option
      // parsers below never see them.
      w.erase(w.begin() + static_cast<std::ptrdiff_t>(k--));
    }
  }
  // Reads the next word as a number. The word is used up even if it is none; false also means the
  // text has ended.
  const auto next = [&](DWORD& value) { return i < w.size() && Number(w[i++], value); };
  if (verb == u"open") {
    MCI_WAVE_OPEN_PARMSW p{};
    p.dwCallback = reinterpret_cast<DWORD_PTR>(callback);
    std::u16string element = w[1], type, alias;
    // The element "new" asks for an empty device, so no element flag is set and Open reads no
    // file.
    if (Lower(element) != u"new") flags |= MCI_OPEN_ELEMENT;
    for (; i < w.size(); ++i) {
      const std::u16string lw = Lower(w[i]);
      if (lw == u"type" && i + 1 < w.size()) {
        type = w[++i];
      } else if (lw == u"alias" && i + 1 < w.size()) {
        alias = w[++i];
        flags |= MCI_OPEN_ALIAS;
      } else if (lw == u"buffer" && i + 1 < w.size()) {
        DWORD seconds = 0;
        if (!Number(w[++i], seconds)) return MCIERR_NO_INTEGER;
        p.dwBufferSeconds = seconds;
        flags |= MCI_WAVE_OPEN_BUFFER;
      } else if (lw == u"shareable") {
        flags |= MCI_OPEN_SHAREABLE;
      } else {
        return MCIERR_UNRECOGNIZED_KEYWORD;
      }
    }
    if (type.empty()) return MCIERR_DEVICE_TYPE_REQUIRED;
    flags |= MCI_OPEN_TYPE;
    // The structure borrows these local strings, so they must live until Command returns. An alias
    // left empty does no harm, as Open reads it only with MCI_OPEN_ALIAS.
    p.lpstrDeviceType = type.c_str();
    p.lpstrElementName = element.c_str();
    p.lpstrAlias = alias.c_str();
    const MCIERROR rc = Command(0, MCI_OPEN, flags, reinterpret_cast<DWORD_PTR>(&p));
    if (rc == 0) answer = Utf8ToUtf16(std::to_string(p.wDeviceID));
    return rc;
  }

  // The device by alias or by id.
  MCIDEVICEID id = 0;
  {
    // An alias is tried first, in any letter case, and a number counts as an id only if no alias
    // matches. The lock is released after the search; Command looks the id up again, so a device
    // closed in between gives MCIERR_INVALID_DEVICE_ID.
    std::lock_guard g(M().lock);
    for (const auto& [key, d] : M().devices)
      if (Lower(d->alias) == Lower(w[1])) id = key;
  }
  DWORD number = 0;
  if (!id && Number(w[1], number)) id = number;
  if (!id) return MCIERR_INVALID_DEVICE_NAME;
  const DWORD_PTR hwnd = reinterpret_cast<DWORD_PTR>(callback);

  if (verb == u"close" || verb == u"stop" || verb == u"pause" || verb == u"resume") {
    // These verbs take no options, and "notify" and "wait" are already gone, so a word left over
    // is an error.
    if (i < w.size()) return MCIERR_UNRECOGNIZED_KEYWORD;
    MCI_GENERIC_PARMS p{hwnd};
    const UINT message = verb == u"close" ? MCI_CLOSE : verb == u"stop" ? MCI_STOP : verb == u"pause" ? MCI_PAUSE : MCI_RESUME;
    return Command(id, message, flags, reinterpret_cast<DWORD_PTR>(&p));
  }
  if (verb == u"play" || verb == u"record" || verb == u"delete") {
    // The three verbs share one structure and so one parser. "play voice from 0 to 1500" stores 0
    // and 1500 and sets MCI_FROM and MCI_TO; without those flags the zeros here aren't read as a
    // range.
    MCI_PLAY_PARMS p{hwnd, 0, 0};
    while (i < w.size()) {
      const std::u16string lw = Lower(w[i++]);
      if (lw == u"from") {
        if (!next(p.dwFrom)) return MCIERR_NO_INTEGER;
        flags |= MCI_FROM;
      } else if (lw == u"to") {
        if (!next(p.dwTo)) return MCIERR_NO_INTEGER;
        flags |= MCI_TO;
      } else if (verb == u"record" && lw == u"insert") {
        flags |= MCI_RECORD_INSERT;
      } else if (verb == u"record" && lw == u"overwrite") {
        flags |= MCI_RECORD_OVERWRITE;
      } else {
        return MCIERR_UNRECOGNIZED_KEYWORD;
      }
    }
    const UINT message = verb == u"play" ? MCI_PLAY : verb == u"record" ? MCI_RECORD : MCI_DELETE;
    return Command(id, message, flags, reinterpret_cast<DWORD_PTR>(&p));
  }
  if (verb == u"seek") {
    MCI_SEEK_PARMS p{hwnd, 0};
    // Without a target no flag is set, and Command then answers MCIERR_MISSING_PARAMETER. A lone
    // "to" with nothing behind it falls to the leftover test below.
    if (i + 1 < w.size() && Lower(w[i]) == u"to") {
      const std::u16string target = Lower(w[i + 1]);
      if (target == u"start") {
        flags |= MCI_SEEK_TO_START;
      } else if (target == u"end") {
        flags |= MCI_SEEK_TO_END;
      } else if (Number(target, p.dwTo)) {
        flags |= MCI_TO;
      } else {
        return MCIERR_NO_INTEGER;
      }
      i += 2;
    }
    if (i < w.size()) return MCIERR_UNRECOGNIZED_KEYWORD;
    return Command(id, MCI_SEEK, flags, reinterpret_cast<DWORD_PTR>(&p));
  }
  if (verb == u"save") {
    if (i >= w.size()) return MCIERR_FILENAME_REQUIRED;
    // The name is borrowed from w, which lives until this function returns. A name with blanks
    // must be quoted, or its second word is refused as extra.
    MCI_SAVE_PARMSW p{hwnd, w[i].c_str()};
    if (i + 1 < w.size()) return MCIERR_EXTRA_CHARACTERS;
    return Command(id, MCI_SAVE, flags | MCI_SAVE_FILE, reinterpret_cast<DWORD_PTR>(&p));
  }
  if (verb == u"set") {
    MCI_WAVE_SET_PARMS p{};
    p.dwCallback = hwnd;
    // Settings are collected and sent as one command, so the format is judged as a whole:
    // "channels 2 alignment 4 bitspersample 16" needn't pass through states that are unfit on
    // their own.
    while (i < w.size()) {
      const std::u16string lw = Lower(w[i++]);
      DWORD v = 0;
      if (lw == u"time" && i + 1 < w.size() && Lower(w[i]) == u"format") {
        const std::u16string f = Lower(w[i + 1]);
        i += 2;
        p.dwTimeFormat = f == u"milliseconds" || f == u"ms" ? MCI_FORMAT_MILLISECONDS
                         : f == u"bytes"                    ? MCI_FORMAT_BYTES
                         : f == u"samples"                  ? MCI_FORMAT_SAMPLES
                                                            : 0xFFFFFFFF;
        // 0xFFFFFFFF marks a name that is none of the known formats.
        if (p.dwTimeFormat == 0xFFFFFFFF) return MCIERR_BAD_TIME_FORMAT;
        flags |= MCI_SET_TIME_FORMAT;
      } else if (lw == u"format" && i + 1 < w.size() && Lower(w[i]) == u"tag") {
        ++i;
        const std::u16string tag = Lower(w[i++]);
        if (tag == u"pcm") {
          v = WAVE_FORMAT_PCM;
        } else if (!Number(tag, v)) {
          return MCIERR_NO_INTEGER;
        }
        p.wFormatTag = static_cast<WORD>(v);
        flags |= MCI_WAVE_SET_FORMATTAG;
      } else if (lw == u"channels" && next(v)) {
        p.nChannels = static_cast<WORD>(v);
        flags |= MCI_WAVE_SET_CHANNELS;
      } else if (lw == u"samplespersec" && next(v)) {
        p.nSamplesPerSec = v;
        flags |= MCI_WAVE_SET_SAMPLESPERSEC;
      } else if (lw == u"bytespersec" && next(v)) {
        p.nAvgBytesPerSec = v;
        flags |= MCI_WAVE_SET_AVGBYTESPERSEC;
      } else if (lw == u"alignment" && next(v)) {
        p.nBlockAlign = static_cast<WORD>(v);
        flags |= MCI_WAVE_SET_BLOCKALIGN;
      } else if (lw == u"bitspersample" && next(v)) {
        p.wBitsPerSample = static_cast<WORD>(v);
        flags |= MCI_WAVE_SET_BITSPERSAMPLE;
      } else if ((lw == u"input" || lw == u"output") && i < w.size() && Lower(w[i]) == u"any") {
        ++i;
        flags |= lw == u"input" ? MCI_WAVE_SET_ANYINPUT : MCI_WAVE_SET_ANYOUTPUT;
      } else {
        // Also reached when a known keyword lacks a valid number: next fails, no later branch
        // matches, and the keyword itself is reported.
        return MCIERR_UNRECOGNIZED_KEYWORD;
      }
    }
    return Command(id, MCI_SET, flags, reinterpret_cast<DWORD_PTR>(&p));
  }
  if (verb == u"status" || verb == u"capability") {
    std::u16string item;
    // Joined with single blanks, so items of two words such as "time format" match the table
    // however they were spaced.
    for (; i < w.size(); ++i) item += (item.empty() ? u"" : u" ") + Lower(w[i]);
    if (verb == u"status") {
      static const std::map<std::u16string, DWORD> items = {{u"length", MCI_STATUS_LENGTH},
                                                            {u"position", MCI_STATUS_POSITION},
                                                            {u"mode", MCI_STATUS_MODE},
                                                            {u"time format", MCI_STATUS_TIME_FORMAT},
                                                            {u"ready", MCI_STATUS_READY}};
      const auto it = items.find(item);
      if (it == items.end()) return MCIERR_UNRECOGNIZED_KEYWORD;
      MCI_STATUS_PARMS p{hwnd, 0, it->second, 0};
      const MCIERROR rc = Command(id, MCI_STATUS, flags | MCI_STATUS_ITEM, reinterpret_cast<DWORD_PTR>(&p));
      if (rc) return rc;
      static const std::map<DWORD_PTR, std::u16string> modes = {
          {MCI_MODE_STOP, u"stopped"}, {MCI_MODE_PLAY, u"playing"}, {MCI_MODE_PAUSE, u"paused"},
          {MCI_MODE_RECORD, u"recording"}};
      static const std::map<DWORD_PTR, std::u16string> formats = {
          {MCI_FORMAT_MILLISECONDS, u"milliseconds"}, {MCI_FORMAT_BYTES, u"bytes"}, {MCI_FORMAT_SAMPLES, u"samples"}};
      if (it->second == MCI_STATUS_MODE) {
        // The lookup can't miss, as Status gives only the four modes in the table; likewise Set
        // lets in only the three time formats listed.
        answer = modes.at(p.dwReturn);
      } else if (it->second == MCI_STATUS_TIME_FORMAT) {
        answer = formats.at(p.dwReturn);
      } else if (it->second == MCI_STATUS_READY) {
        answer = p.dwReturn ? u"true" : u"false";
      } else {
        answer = Utf8ToUtf16(std::to_string(p.dwReturn));
      }
      return 0;
    }
    static const std::map<std::u16string, DWORD> caps = {
        {u"can record", MCI_GETDEVCAPS_CAN_RECORD}, {u"can play", MCI_GETDEVCAPS_CAN_PLAY},
        {u"can save", MCI_GETDEVCAPS_CAN_SAVE},     {u"can eject", MCI_GETDEVCAPS_CAN_EJECT},
        {u"has audio", MCI_GETDEVCAPS_HAS_AUDIO},   {u"has video", MCI_GETDEVCAPS_HAS_VIDEO},
        {u"uses files", MCI_GETDEVCAPS_USES_FILES}, {u"compound device", MCI_GETDEVCAPS_COMPOUND_DEVICE}};
    const auto it = caps.find(item);
    if (it == caps.end()) return MCIERR_UNRECOGNIZED_KEYWORD;
    MCI_GETDEVCAPS_PARMS p{hwnd, 0, it->second};
    const MCIERROR rc = Command(id, MCI_GETDEVCAPS, flags | MCI_GETDEVCAPS_ITEM, reinterpret_cast<DWORD_PTR>(&p));
    if (rc == 0) answer = p.dwReturn ? u"true" : u"false";
    return rc;
  }
  return MCIERR_UNRECOGNIZED_COMMAND;
}

// Built on first use and then shared. The texts are literals, so pointers to them stay good.
const std::map<MCIERROR, const char16_t*>& ErrorTexts() {
  static const std::map<MCIERROR, const char16_t*> texts = {
      {MCIERR_INVALID_DEVICE_ID, u"Invalid device ID. Use the ID given to the device when the device was opened."},
      {MCIERR_UNRECOGNIZED_KEYWORD, u"The driver cannot recognize the specified command parameter."},
      {MCIERR_UNRECOGNIZED_COMMAND, u"The driver cannot recognize the specified command."},
      {MCIERR_HARDWARE, u"There is a problem with your media device."},
      {MCIERR_INVALID_DEVICE_NAME, u"The specified device is not open or is not recognized by MCI."},
      {MCIERR_MISSING_PARAMETER, u"The specified command requires a parameter. Please supply one."},
      {MCIERR_UNSUPPORTED_FUNCTION, u"The MCI device you are using does not support the specified command."},
      {MCIERR_FILE_NOT_FOUND, u"Cannot find the specified file. Make sure the path and filename are correct."},
      {MCIERR_OUTOFRANGE, u"The specified parameter is out of range for the specified command."},
      {MCIERR_FLAGS_NOT_COMPATIBLE, u"The specified parameters cannot be used together."},
      {MCIERR_FILE_NOT_SAVED, u"Cannot save the specified file. Make sure you have enough disk space or are still "
                              u"connected to the network."},
      {MCIERR_DEVICE_TYPE_REQUIRED, u"Cannot find the specified device. Make sure it is installed or that the device "
                                    u"name is spelled correctly."},
      {MCIERR_DUPLICATE_ALIAS, u"The specified alias is already being used in this application. Use a unique alias."},
      {MCIERR_BAD_TIME_FORMAT, u"The specified time format is invalid."},
      {294, u"A closing double-quotation mark is missing from the parameter value."},
      {MCIERR_INVALID_FILE, u"The specified file cannot be played on the specified MCI device. The file may be "
                            u"corrupt, or not in the correct format."},
      {MCIERR_NULL_PARAMETER_BLOCK, u"A null parameter block was passed to MCI."},
      {MCIERR_NONAPPLICABLE_FUNCTION, u"The specified MCI command cannot be applied to the device in its state."},
      {MCIERR_FILENAME_REQUIRED, u"A file name is required for this command."},
      {MCIERR_EXTRA_CHARACTERS, u"Extra characters follow the command."},
      {MCIERR_NO_INTEGER, u"The parameter for this MCI command must be an integer value."},
      {MCIERR_WAVE_OUTPUTSUNSUITABLE, u"No wave device that can play files in the current format is installed."},
      {MCIERR_WAVE_INPUTSUNSUITABLE, u"No wave device that can record files in the current format is installed."},
  };
  return texts;
}

}  // namespace
}  // namespace win32::mci

MCIERROR mciSendCommandW(MCIDEVICEID device, UINT message, DWORD_PTR flags, DWORD_PTR parameters) {
  return win32::mci::Command(device, message, flags, parameters);
}

MCIERROR mciSendStringW(LPCWSTR command, LPWSTR returnText, UINT returnLength, HWND callback) {
  if (!command) return MCIERR_MISSING_PARAMETER;
  std::u16string answer;
  const MCIERROR rc = win32::mci::StringCommand(command, answer, callback);
  // Copied after an error too; the answer is empty then, so no old text is passed off as a result.
  if (returnText && returnLength) {
    win32::CopyToBuffer(returnText, returnLength, answer);
  }
  return rc;
}

BOOL mciGetErrorStringW(MCIERROR error, LPWSTR text, UINT length) {
  const auto& texts = win32::mci::ErrorTexts();
  const auto it = texts.find(error);
  if (!text || length == 0) return FALSE;
  // Emptied before the number is judged, so an unknown one, 0 included, gives FALSE with an empty
  // string rather than stale text.
  text[0] = 0;
  if (it == texts.end()) return FALSE;
  const std::u16string_view t = it->second;
  win32::CopyToBuffer(text, length, t);
  return TRUE;
}
