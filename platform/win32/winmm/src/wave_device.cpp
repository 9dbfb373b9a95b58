// The wave devices over the file back end. Every open handle keeps its queue of headers and the
// number of frames played (or recorded) since it was opened or reset; the frames due are those
// the tick clock says have passed since the device last started, so a test moves playback by
// advancing its manual clock, and on the real clock a pump thread moves it every few
// milliseconds. Callbacks run after the devices' lock is released, on the thread that moved the
// clock (or the pump thread).
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "sound_backend.h"
#include "wave_device.h"
#include "wave_riff.h"
#include "win32/message.h"
#include "win32/root.h"
#include "win32/synch.h"
#include "win32/tickclock.h"
#include "win32/read_file.h"

namespace win32 {
namespace {

// The functions registered for a format tag with one byte per sample. A null decode stands for
// linear PCM, and that is how DecodeOne and Play tell the two apart.
struct Codec {
  WaveDecodeSample decode = nullptr;
  WaveEncodeSample encode = nullptr;
};

// One open handle, guarded by State::lock. The queue holds pointers to the caller's own headers,
// so a header and its data must stay alive until Finish takes it out. The position follows from
// three values: the frames due are runBase plus the time since runStart times the sample rate.
struct Device {
  bool output = true;
  UINT id = 0;
  WAVEFORMATEX format{};
  Codec codec;  // set for a codec format
  DWORD callbackType = CALLBACK_NULL;
  DWORD_PTR callback = 0, instance = 0;
  std::deque<WAVEHDR*> queue;
  std::size_t offset = 0;  // bytes of the front header played
  DWORD loopsLeft = 0;     // passes still to play of a looping front header
  bool running = true;     // output: not paused; input: started
  ULONGLONG runStart = 0;  // tick when the current run began
  std::uint64_t runBase = 0;  // frames done when it began
  std::uint64_t frames = 0;   // frames played or recorded since open or reset
  wave::SinkFile sink;
  std::vector<std::int16_t> source;  // input from the files: the source's samples in the opened layout
  std::unique_ptr<sound::Stream> stream;  // a sound server's stream, when the process has one
};

// A notification gathered under the lock and delivered after it. It copies the callback fields
// because Close may have erased the device by the time Dispatch runs.
struct Event {
  DWORD type;
  DWORD_PTR callback, instance;
  HANDLE handle;
  UINT message;
  DWORD_PTR param;
};

struct State {
  std::mutex lock;
  std::map<std::uintptr_t, std::unique_ptr<Device>> devices;
  // Handles are numbers that go up with each open, not pointers, so the handle of a closed device
  // is simply not found instead of reaching a newer one.
  std::uintptr_t next = 0x7100;
  std::map<WORD, Codec> codecs;
  wave::Levels levels;  // of output device 0
  std::filesystem::path source;
  bool pumping = false;
  std::condition_variable wake;
};

State& S() {
  // Never destroyed: the pump thread may outlive static destruction.
  static State& state = *new State;
  return state;
}

// The caller must hold the lock, and the pointer is good just as long as it does. A handle of the
// other direction counts as unknown, so an input handle passed to a waveOut function gives
// MMSYSERR_INVALHANDLE.
Device* Find(State& s, HANDLE handle, bool output) {
  const auto it = s.devices.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == s.devices.end() || it->second->output != output ? nullptr : it->second.get();
}

int SampleBytes(const WAVEFORMATEX& f) { return f.wBitsPerSample / 8; }

std::int16_t DecodeOne(const Device& d, const char* p) {
  if (d.codec.decode) return d.codec.decode(static_cast<std::uint8_t>(*p));
  // Unsigned 8-bit samples are centred on 128: 0 becomes -32768, 128 becomes 0 and 255 becomes
  // 32512.
  if (d.format.wBitsPerSample == 8) return static_cast<std::int16_t>((static_cast<unsigned char>(*p) - 128) * 256);
  std::int16_t v;
  // Copied rather than read through a cast pointer, since the caller's buffer need not be aligned
  // for 16-bit access.
  std::memcpy(&v, p, 2);
  return v;
}

// The inverse of DecodeOne. In 8 bits, 32767 becomes 255 and -32768 becomes 0; the division rounds
// towards zero, so values from -255 to 255 all land on 128.
void EncodeOne(const Device& d, std::int16_t v, char* p) {
  if (d.codec.encode) {
    *p = static_cast<char>(d.codec.encode(v));
  } else if (d.format.wBitsPerSample == 8) {
    *p = static_cast<char>(v / 256 + 128);
  } else {
    std::memcpy(p, &v, 2);
  }
}

// Writes `count` frames of the front header to the sink, scaled by the volume.
void Play(State& s, Device& d, const char* bytes, std::uint64_t count) {
  // Coded samples go out decoded, as 16 bits. This must agree with the bits Open gave to the sink
  // or stream.
  const int channels = d.format.nChannels, sinkBits = d.codec.decode ? 16 : d.format.wBitsPerSample;
  std::vector<char> out(count * channels * (sinkBits / 8));
  const wave::Levels& l = s.levels;
  const bool mute = l.masterMute || l.waveMute;
  // Both levels are fractions of 0xFFFF, so their product is divided once by 0xFFFF: two halves of
  // 0x8000 give 0x4000. The largest product, 0xFFFF times 0xFFFF, still fits in 32 unsigned bits.
  const unsigned left = mute ? 0 : (l.wave & 0xFFFF) * (l.master & 0xFFFF) / 0xFFFF;
  const unsigned right = mute ? 0 : (l.wave >> 16) * (l.master >> 16) / 0xFFFF;
  char* o = out.data();
  for (std::uint64_t f = 0; f < count; ++f) {
    for (int c = 0; c < channels; ++c) {
      std::int16_t v = DecodeOne(d, bytes + (f * channels + c) * SampleBytes(d.format));
      // A mono stream follows the left level.
      const unsigned scale = c == 0 ? left : right;
      // Full level skips the arithmetic and leaves the sample untouched. Otherwise 10000 at 0x8000
      // becomes 5000, and even -32768 times the largest scale fits in an int.
      if (scale != 0xFFFF) v = static_cast<std::int16_t>(v * static_cast<int>(scale) / 0xFFFF);
      if (sinkBits == 8) {
        *o++ = static_cast<char>(v / 256 + 128);
      } else {
        std::memcpy(o, &v, 2);
        o += 2;
      }
    }
  }
  if (d.stream) {
    d.stream->Write(out.data(), out.size());
  } else {
    d.sink.Append(out.data(), out.size());
  }
}

// Just records the event, because the caller holds the lock; Dispatch delivers it later.
void Notify(const Device& d, HANDLE handle, UINT message, DWORD_PTR param, std::vector<Event>& events) {
  if (d.callbackType != CALLBACK_NULL) events.push_back({d.callbackType, d.callback, d.instance, handle, message, param});
}

// Must run with State::lock released: a callback function may call waveOutWrite or another
// function here that takes the same non-recursive mutex. Windows and threads get the handle in
// wParam and the header in lParam, while an event object is just signalled and carries neither.
void Dispatch(const std::vector<Event>& events) {
  for (const Event& e : events) {
    switch (e.type) {
      case CALLBACK_FUNCTION:
        reinterpret_cast<WAVECALLBACK>(e.callback)(e.handle, e.message, e.instance, e.param, 0);
        break;
      case CALLBACK_WINDOW:
        PostMessageW(reinterpret_cast<HWND>(e.callback), e.message, reinterpret_cast<WPARAM>(e.handle),
                     static_cast<LPARAM>(e.param));
        break;
      case CALLBACK_THREAD:
        PostThreadMessageW(static_cast<DWORD>(e.callback), e.message, reinterpret_cast<WPARAM>(e.handle),
                           static_cast<LPARAM>(e.param));
        break;
      case CALLBACK_EVENT:
        SetEvent(reinterpret_cast<HANDLE>(e.callback));
        break;
    }
  }
}

// The queue must not be empty. WHDR_PREPARED stays set, so the caller can queue the header again
// without preparing it. The offset is cleared for the header that now comes to the front.
void Finish(Device& d, HANDLE handle, std::vector<Event>& events) {
  WAVEHDR* h = d.queue.front();
  d.queue.pop_front();
  d.offset = 0;
  h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
  Notify(d, handle, d.output ? WOM_DONE : WIM_DATA, reinterpret_cast<DWORD_PTR>(h), events);
}

// Moves the device to `now`: plays or records the frames due.
void Advance(Device& d, HANDLE handle, ULONGLONG now, std::vector<Event>& events, State& s) {
  if (!d.running) return;
  // Measured from the start of the run rather than from the last call, so rounding does not add up
  // over many small steps: 25 ms at 44100 Hz is 1102 frames, and 50 ms is 2205, not 2204. A clock
  // at or before runStart leaves just runBase, which PlayAtOnce relies on.
  const std::uint64_t due = d.runBase + (now > d.runStart ? (now - d.runStart) * d.format.nSamplesPerSec / 1000 : 0);
  const std::size_t block = d.format.nBlockAlign;
  while (d.frames < due && !d.queue.empty()) {
    WAVEHDR* h = d.queue.front();
    if (d.output) {
      const std::uint64_t left = (h->dwBufferLength - d.offset) / block;
      // Stops at the end of the header or at the frames due, whichever comes first. With 24 frames
      // left and 100 due, this pass plays 24 and the next header supplies the other 76.
      const std::uint64_t n = std::min(left, due - d.frames);
      Play(s, d, h->lpData + d.offset, n);
      d.offset += n * block;
      d.frames += n;
      // Less than one whole frame left counts as finished. A header shorter than a frame also ends
      // here, after playing nothing, so the loop cannot stall on it.
      if (h->dwBufferLength - d.offset < block) {
        // A header repeats when it carries both loop flags itself. A dwLoops of 3 gives three
        // passes; 0 and 1 both give one.
        if (d.loopsLeft > 1 && (h->dwFlags & WHDR_BEGINLOOP) && (h->dwFlags & WHDR_ENDLOOP)) {
          --d.loopsLeft;
          d.offset = 0;
          continue;
        }
        Finish(d, handle, events);
        // loopsLeft belongs to the front header, so it is loaded when a header gets there; Queue
        // does the same for one that enters an empty queue.
        if (!d.queue.empty()) d.loopsLeft = d.queue.front()->dwLoops;
      }
    } else {
      // For input, dwBytesRecorded doubles as the write position in the buffer, which is why Queue
      // sets it to zero.
      const std::uint64_t room = (h->dwBufferLength - h->dwBytesRecorded) / block;
      const std::uint64_t n = std::min(room, due - d.frames);
      const int channels = d.format.nChannels;
      // A sound server's input arrives as 16-bit samples; what it fails to give is silence.
      std::vector<std::int16_t> live;
      if (d.stream) {
        live.assign(n * channels, 0);
        if (!d.stream->Read(reinterpret_cast<char*>(live.data()), live.size() * 2)) std::fill(live.begin(), live.end(), 0);
      }
      for (std::uint64_t f = 0; f < n; ++f)
        for (int c = 0; c < channels; ++c) {
          // The file is read at the device's position, so recording begins at its start again
          // after a reset, and frames lost for want of a buffer are skipped in the file too. Past
          // its end comes silence.
          const std::uint64_t at = (d.frames + f) * channels + c;
          const std::int16_t v = d.stream ? live[f * channels + c] : at < d.source.size() ? d.source[at] : 0;
          EncodeOne(d, v, h->lpData + h->dwBytesRecorded + (f * channels + c) * SampleBytes(d.format));
        }
      h->dwBytesRecorded += static_cast<DWORD>(n * block);
      d.frames += n;
      if (h->dwBufferLength - h->dwBytesRecorded < block) Finish(d, handle, events);
    }
  }
  // The loop stops short of the due frames when the queue has run dry.
  if (d.frames < due) {
    if (d.output) {
      // Starved: the position waits for the next buffer.
      d.runBase = d.frames;
      d.runStart = now;
    } else {
      // No buffer to record into: the frames are lost.
      d.frames = due;
    }
  }
}

// Entry for the clock listener and the pump thread. It takes the lock itself, so it must not be
// called with the lock held. One clock reading serves all devices, which keeps them in step with
// each other.
void AdvanceAll() {
  State& s = S();
  std::vector<Event> events;
  {
    std::lock_guard g(s.lock);
    const ULONGLONG now = TickClockNow();
    for (auto& [id, d] : s.devices) Advance(*d, reinterpret_cast<HANDLE>(id), now, events, s);
  }
  Dispatch(events);
}

// Starts the clock listener and the pump thread once.
void StartPump(State& s) {
  // Called with the lock held, which makes the test and the set one step; later opens return here.
  if (s.pumping) return;
  s.pumping = true;
  AddTickClockListener([] { AdvanceAll(); });
  std::thread([] {
    State& st = S();
    for (;;) {
      {
        std::unique_lock g(st.lock);
        // Sleeps while no device is open, so an idle process does not poll. Open wakes it after
        // adding a device.
        st.wake.wait(g, [&] { return !st.devices.empty(); });
      }
      AdvanceAll();
      // Slept without the lock, so other calls can get in between steps. At 44100 Hz one step is
      // about 441 frames.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }).detach();
}

// An unknown tag yields a null decode, which ServesLocked takes as a format it cannot serve.
Codec CodecFor(State& s, WORD tag) {
  const auto it = s.codecs.find(tag);
  return it == s.codecs.end() ? Codec{} : it->second;
}

// The caller holds the lock, since the codec table is consulted. Accepted are one or two channels
// at 8000 to 48000 Hz, in 8-bit or 16-bit PCM or a registered codec.
bool ServesLocked(State& s, const WAVEFORMATEX& f) {
  if (f.nChannels < 1 || f.nChannels > 2 || f.nSamplesPerSec < 8000 || f.nSamplesPerSec > 48000) return false;
  const bool pcm = f.wFormatTag == WAVE_FORMAT_PCM && (f.wBitsPerSample == 8 || f.wBitsPerSample == 16);
  const bool coded = f.wFormatTag != WAVE_FORMAT_PCM && f.wBitsPerSample == 8 && CodecFor(s, f.wFormatTag).decode;
  // The block size must match exactly, 4 for 16-bit stereo, because Advance divides by it and
  // steps through the caller's buffers with it.
  return (pcm || coded) && f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8;
}

// The source file's samples in the device's layout (channels mixed or copied, frames taken at
// the nearest time); empty when it is missing or unreadable.
std::vector<std::int16_t> LoadSource(State& s, const WAVEFORMATEX& to) {
  std::string bytes;
  win32::ReadWholeFile(s.source.empty() ? SystemRoot() / "sound" / "wavein.wav" : s.source, bytes);
  const auto image = wave::ParseImage(bytes);
  // Holding the file to the devices' own formats also keeps the block size and rate used as
  // divisors below from being zero.
  if (!image || !ServesLocked(s, image->format)) return {};
  // A bare Device that is never opened; it just carries the format and codec DecodeOne needs.
  Device from;
  from.format = image->format;
  from.codec = image->format.wFormatTag == WAVE_FORMAT_PCM ? Codec{} : CodecFor(s, image->format.wFormatTag);
  const std::size_t block = image->format.nBlockAlign, frames = image->data.size() / block;
  const std::uint64_t outFrames = frames * to.nSamplesPerSec / image->format.nSamplesPerSec;
  std::vector<std::int16_t> out;
  out.reserve(outFrames * to.nChannels);
  for (std::uint64_t f = 0; f < outFrames; ++f) {
    // Rounds down: going from 8000 to 44100 Hz, output frame 10 takes source frame 1. Because
    // outFrames is rounded down as well, the index stays below the number of source frames.
    const std::size_t src = static_cast<std::size_t>(f * image->format.nSamplesPerSec / to.nSamplesPerSec);
    const char* p = image->data.data() + src * block;
    const std::int16_t l = DecodeOne(from, p);
    // The second channel starts half a block in. A mono source uses its sample for both sides, so
    // the average below gives it back unchanged.
    const std::int16_t r = image->format.nChannels == 2 ? DecodeOne(from, p + block / 2) : l;
    if (to.nChannels == 1) {
      out.push_back(static_cast<std::int16_t>((l + r) / 2));
    } else {
      out.push_back(l);
      out.push_back(r);
    }
  }
  return out;
}

// Opens either direction. The device is built completely before it enters the table, so a failure
// on the way simply drops it and leaves the caller's handle unwritten. The open notification is
// dispatched last, when the handle is stored and the lock is free, so the callback can already use
// the device.
template <typename H>
MMRESULT Open(bool output, H* handle, UINT deviceId, LPCWAVEFORMATEX format, DWORD_PTR callback, DWORD_PTR instance,
              DWORD flags) {
  State& s = S();
  if (!format) return MMSYSERR_INVALPARAM;
  if (deviceId != WAVE_MAPPER && deviceId != 0) return MMSYSERR_BADDEVICEID;
  const DWORD type = flags & CALLBACK_TYPEMASK;
  if (type != CALLBACK_NULL && type != CALLBACK_WINDOW && type != CALLBACK_THREAD && type != CALLBACK_FUNCTION &&
      type != CALLBACK_EVENT)
    return MMSYSERR_INVALFLAG;
  std::vector<Event> events;
  {
    std::lock_guard g(s.lock);
    if (!ServesLocked(s, *format)) return WAVERR_BADFORMAT;
    // A query ends before the handle is checked, because such a call may pass none, and before a
    // file or stream is opened.
    if (flags & WAVE_FORMAT_QUERY) return MMSYSERR_NOERROR;
    if (!handle) return MMSYSERR_INVALPARAM;
    auto d = std::make_unique<Device>();
    d->output = output;
    d->format = *format;
    // Recomputed because ServesLocked does not look at the caller's value.
    d->format.nAvgBytesPerSec = format->nSamplesPerSec * format->nBlockAlign;
    d->codec = format->wFormatTag == WAVE_FORMAT_PCM ? Codec{} : CodecFor(s, format->wFormatTag);
    d->callbackType = type;
    d->callback = callback;
    d->instance = instance;
    d->runStart = TickClockNow();
    // Coded output is decoded to 16 bits before it is written, and Advance reads a server's input
    // as 16-bit samples whatever format the caller asked for. PCM output keeps its own size.
    const int bits = d->codec.decode || !output ? 16 : format->wBitsPerSample;
    // This takes the back end's lock while the device lock is held. Nothing in the back end takes
    // the device lock, so the order stays one way.
    if (sound::ProcessBackend() != sound::Backend::Files) {
      // A server that refuses the stream leaves the device without a driver.
      d->stream = sound::OpenStream(output, bits, format->nChannels, format->nSamplesPerSec);
      if (!d->stream) return MMSYSERR_NODRIVER;
    } else if (output) {
      if (!d->sink.Open(WaveSinkFile(0), bits, format->nChannels, format->nSamplesPerSec)) return MMSYSERR_NOMEM;
    } else {
      d->source = LoadSource(s, d->format);
    }
    // Output runs from the moment it is opened; input waits for waveInStart.
    d->running = output;
    const std::uintptr_t id = s.next++;
    *handle = reinterpret_cast<H>(id);
    Notify(*d, reinterpret_cast<HANDLE>(id), output ? WOM_OPEN : WIM_OPEN, 0, events);
    s.devices[id] = std::move(d);
    StartPump(s);
    s.wake.notify_all();
  }
  Dispatch(events);
  return MMSYSERR_NOERROR;
}

// Advancing first finishes the buffers whose time has passed, so they do not hold up the close.
// Headers still queued refuse it, and the caller has to wait or reset.
MMRESULT Close(bool output, HANDLE handle) {
  State& s = S();
  std::vector<Event> events;
  MMRESULT rc = MMSYSERR_NOERROR;
  {
    std::lock_guard g(s.lock);
    Device* d = Find(s, handle, output);
    if (!d) return MMSYSERR_INVALHANDLE;
    Advance(*d, handle, TickClockNow(), events, s);
    if (!d->queue.empty()) {
      rc = WAVERR_STILLPLAYING;
    } else {
      // Recorded before the erase, which destroys the device the event is copied from.
      Notify(*d, handle, output ? WOM_CLOSE : WIM_CLOSE, 0, events);
      s.devices.erase(reinterpret_cast<std::uintptr_t>(handle));
    }
  }
  Dispatch(events);
  return rc;
}

// Checks the header and changes its flag; the device itself is left alone. Queue insists on the
// flag set here.
MMRESULT Prepare(bool output, HANDLE handle, LPWAVEHDR h, UINT size, bool prepare) {
  State& s = S();
  std::lock_guard g(s.lock);
  if (!Find(s, handle, output)) return MMSYSERR_INVALHANDLE;
  if (!h || size < sizeof(WAVEHDR) || !h->lpData) return MMSYSERR_INVALPARAM;
  if (prepare) {
    h->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
  }
  // The device still holds a pointer to the header, so it cannot be released yet.
  if (h->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  h->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT Queue(bool output, HANDLE handle, LPWAVEHDR h, UINT size) {
  State& s = S();
  std::vector<Event> events;
  {
    std::lock_guard g(s.lock);
    Device* d = Find(s, handle, output);
    if (!d) return MMSYSERR_INVALHANDLE;
    if (!h || size < sizeof(WAVEHDR) || !h->lpData) return MMSYSERR_INVALPARAM;
    if (!(h->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    if (h->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    // Bring the device up to now first, so a starved device starts the new buffer from now.
    Advance(*d, handle, TickClockNow(), events, s);
    // Done is cleared in the same step that marks the header queued, so a caller polling the flags
    // does not take an earlier pass for this one.
    h->dwFlags = (h->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    if (!output) h->dwBytesRecorded = 0;
    // Just a header that goes straight to the front sets the count; for one behind others Advance
    // does it later.
    if (d->queue.empty()) d->loopsLeft = h->dwLoops;
    d->queue.push_back(h);
  }
  Dispatch(events);
  return MMSYSERR_NOERROR;
}

// Pause or stop (running false), restart or start (true).
MMRESULT Run(bool output, HANDLE handle, bool run) {
  State& s = S();
  std::vector<Event> events;
  {
    std::lock_guard g(s.lock);
    Device* d = Find(s, handle, output);
    if (!d) return MMSYSERR_INVALHANDLE;
    const ULONGLONG now = TickClockNow();
    // Settles the time up to now under the old state, so a pause still plays what was due and a
    // restart does not count the pause.
    Advance(*d, handle, now, events, s);
    // Starting a device that already runs keeps its time base. One paused at frame 4410 and
    // restarted at tick 5000 continues from frame 4410, counting from tick 5000.
    if (run && !d->running) {
      d->runStart = now;
      d->runBase = d->frames;
    }
    d->running = run;
    // A stopped recording hands back the buffer it was filling.
    if (!output && !run && !d->queue.empty() && d->queue.front()->dwBytesRecorded > 0) Finish(*d, handle, events);
  }
  Dispatch(events);
  return MMSYSERR_NOERROR;
}

// Hands back all queued headers as done, played or not, and sets the position to zero. Output
// keeps its paused or running state, while input stops and needs waveInStart again.
MMRESULT Reset(bool output, HANDLE handle) {
  State& s = S();
  std::vector<Event> events;
  {
    std::lock_guard g(s.lock);
    Device* d = Find(s, handle, output);
    if (!d) return MMSYSERR_INVALHANDLE;
    const ULONGLONG now = TickClockNow();
    Advance(*d, handle, now, events, s);
    while (!d->queue.empty()) Finish(*d, handle, events);
    d->frames = d->runBase = 0;
    d->runStart = now;
    if (!output) d->running = false;
  }
  Dispatch(events);
  return MMSYSERR_NOERROR;
}

MMRESULT Position(bool output, HANDLE handle, LPMMTIME time, UINT size) {
  State& s = S();
  std::vector<Event> events;
  {
    std::lock_guard g(s.lock);
    Device* d = Find(s, handle, output);
    if (!d) return MMSYSERR_INVALHANDLE;
    if (!time || size < sizeof(MMTIME)) return MMSYSERR_INVALPARAM;
    // Asking for the position also moves the device, so the answer is current even between steps
    // of the pump, and buffers may finish during the call.
    Advance(*d, handle, TickClockNow(), events, s);
    switch (time->wType) {
      case TIME_MS:
        // Multiplied in 64 bits before the division: 22050 frames at 44100 Hz give 500 ms.
        time->u.ms = static_cast<DWORD>(d->frames * 1000 / d->format.nSamplesPerSec);
        break;
      case TIME_SAMPLES:
        time->u.sample = static_cast<DWORD>(d->frames);
        break;
      default:
        // Other formats are answered in bytes, as the type then says.
        time->wType = TIME_BYTES;
        time->u.cb = static_cast<DWORD>(d->frames * d->format.nBlockAlign);
    }
  }
  Dispatch(events);
  return MMSYSERR_NOERROR;
}

}  // namespace

// Replaces an earlier codec for the same tag. Devices already open keep the copy they took in
// Open.
void RegisterWaveCodec(WORD formatTag, WaveDecodeSample decode, WaveEncodeSample encode) {
  State& s = S();
  std::lock_guard g(s.lock);
  s.codecs[formatTag] = Codec{decode, encode};
}

std::filesystem::path WaveSinkFile(UINT deviceId) {
  return SystemRoot() / "sound" / ("waveout" + std::to_string(deviceId) + ".wav");
}

void ResetSoundBackend() { sound::ResetBackend(); }

// Applies to inputs opened from now on, since Open loads the samples into the device. An empty
// path goes back to the default file under the system root.
void SetWaveSourceFile(const std::filesystem::path& path) {
  State& s = S();
  std::lock_guard g(s.lock);
  s.source = path;
}

namespace wave {
// Takes the lock for outside callers; code that already holds it must use ServesLocked, as the
// mutex is not recursive.
bool Serves(const WAVEFORMATEX& format) {
  State& s = S();
  std::lock_guard g(s.lock);
  return ServesLocked(s, format);
}

Levels GetLevels() {
  State& s = S();
  std::lock_guard g(s.lock);
  return s.levels;
}

// The levels are replaced as a whole and apply to frames played after this; what was already
// written stays as it was.
void SetLevels(const Levels& levels) {
  State& s = S();
  std::lock_guard g(s.lock);
  s.levels = levels;
}

// Leaves the clock alone and moves the device's base instead, so that the frames are due without
// time passing. Their notifications go out before it returns.
void PlayAtOnce(HWAVEOUT handle) {
  State& s = S();
  std::vector<Event> events;
  {
    std::lock_guard g(s.lock);
    Device* d = Find(s, handle, true);
    if (!d) return;
    std::uint64_t total = 0;
    // Counts headers in full, even when the front one is partly played. The surplus does no harm,
    // because Advance sets the base back to the real position once the queue is empty.
    for (const WAVEHDR* h : d->queue) total += h->dwBufferLength / d->format.nBlockAlign;
    const ULONGLONG now = TickClockNow();
    // Advance does nothing on a paused device, so this also restarts it.
    d->running = true;
    d->runStart = now;
    // At position 200 with headers of 1000 and 500 frames queued, 1700 frames become due at once.
    d->runBase = d->frames + total;
    Advance(*d, handle, now, events, s);
  }
  Dispatch(events);
}
}  // namespace wave

}  // namespace win32

// One device of each kind, matching the id 0 that Open and DeviceCaps accept beside WAVE_MAPPER.
UINT waveOutGetNumDevs() { return 1; }
UINT waveInGetNumDevs() { return 1; }

namespace win32 {
namespace {

// The capabilities both kinds of device share: one device (or the mapper), both sample sizes,
// mono and stereo at the usual rates.
template <typename Caps>
MMRESULT DeviceCaps(UINT_PTR deviceId, Caps* caps, UINT size, std::u16string_view name) {
  if (deviceId != 0 && deviceId != WAVE_MAPPER) return MMSYSERR_BADDEVICEID;
  if (!caps || size < sizeof(Caps)) return MMSYSERR_INVALPARAM;
  *caps = Caps{};
  // The structure was cleared first, which ends the name with a zero. A name must be shorter than
  // szPname, as its length is not checked here.
  std::copy(name.begin(), name.end(), caps->szPname);
  caps->vDriverVersion = 0x0100;
  caps->dwFormats = 0x000FFFFF;  // 11.025 to 96 kHz, 8 and 16 bits, mono and stereo
  caps->wChannels = 2;
  return MMSYSERR_NOERROR;
}

}  // namespace
}  // namespace win32

MMRESULT waveOutGetDevCapsW(UINT_PTR deviceId, WAVEOUTCAPSW* caps, UINT size) {
  const MMRESULT rc = win32::DeviceCaps(deviceId, caps, size, u"Veldra file sink");
  // Set just after success, because on failure caps may be null or too small to write to.
  if (rc == MMSYSERR_NOERROR) caps->dwSupport = WAVECAPS_VOLUME | WAVECAPS_LRVOLUME | WAVECAPS_SAMPLEACCURATE;
  return rc;
}

MMRESULT waveInGetDevCapsW(UINT_PTR deviceId, WAVEINCAPSW* caps, UINT size) {
  return win32::DeviceCaps(deviceId, caps, size, u"Veldra file source");
}

// The exported functions differ in the direction they pass, and Find uses it to turn away handles
// of the other kind.
MMRESULT waveOutOpen(LPHWAVEOUT handle, UINT deviceId, LPCWAVEFORMATEX format, DWORD_PTR callback,
                     DWORD_PTR instance, DWORD flags) {
  return win32::Open(true, handle, deviceId, format, callback, instance, flags);
}
MMRESULT waveOutClose(HWAVEOUT handle) { return win32::Close(true, handle); }
MMRESULT waveOutPrepareHeader(HWAVEOUT handle, LPWAVEHDR header, UINT size) {
  return win32::Prepare(true, handle, header, size, true);
}
MMRESULT waveOutUnprepareHeader(HWAVEOUT handle, LPWAVEHDR header, UINT size) {
  return win32::Prepare(true, handle, header, size, false);
}
MMRESULT waveOutWrite(HWAVEOUT handle, LPWAVEHDR header, UINT size) { return win32::Queue(true, handle, header, size); }
MMRESULT waveOutPause(HWAVEOUT handle) { return win32::Run(true, handle, false); }
MMRESULT waveOutRestart(HWAVEOUT handle) { return win32::Run(true, handle, true); }
MMRESULT waveOutReset(HWAVEOUT handle) { return win32::Reset(true, handle); }
MMRESULT waveOutGetPosition(HWAVEOUT handle, LPMMTIME time, UINT size) {
  return win32::Position(true, handle, time, size);
}

MMRESULT waveOutGetVolume(HWAVEOUT handle, LPDWORD volume) {
  win32::State& s = win32::S();
  std::lock_guard g(s.lock);
  // A null handle means the device itself. There is one wave volume for all open outputs, so a
  // valid handle is checked but gives the same answer.
  if (handle && !win32::Find(s, handle, true)) return MMSYSERR_INVALHANDLE;
  if (!volume) return MMSYSERR_INVALPARAM;
  *volume = s.levels.wave;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutSetVolume(HWAVEOUT handle, DWORD volume) {
  win32::State& s = win32::S();
  std::lock_guard g(s.lock);
  if (handle && !win32::Find(s, handle, true)) return MMSYSERR_INVALHANDLE;
  // The low word is left and the high word right. The change reaches all open outputs and the
  // levels the mixer reads.
  s.levels.wave = volume;
  return MMSYSERR_NOERROR;
}

MMRESULT waveInOpen(LPHWAVEIN handle, UINT deviceId, LPCWAVEFORMATEX format, DWORD_PTR callback,
                    DWORD_PTR instance, DWORD flags) {
  return win32::Open(false, handle, deviceId, format, callback, instance, flags);
}
MMRESULT waveInClose(HWAVEIN handle) { return win32::Close(false, handle); }
MMRESULT waveInPrepareHeader(HWAVEIN handle, LPWAVEHDR header, UINT size) {
  return win32::Prepare(false, handle, header, size, true);
}
MMRESULT waveInUnprepareHeader(HWAVEIN handle, LPWAVEHDR header, UINT size) {
  return win32::Prepare(false, handle, header, size, false);
}
// Buffers may be added before waveInStart; they stay queued and empty until recording begins.
MMRESULT waveInAddBuffer(HWAVEIN handle, LPWAVEHDR header, UINT size) { return win32::Queue(false, handle, header, size); }
MMRESULT waveInStart(HWAVEIN handle) { return win32::Run(false, handle, true); }
// Returns at most the partly filled buffer. Empty ones stay queued for the next start, and
// waveInClose reports WAVERR_STILLPLAYING until waveInReset hands them back.
MMRESULT waveInStop(HWAVEIN handle) { return win32::Run(false, handle, false); }
MMRESULT waveInReset(HWAVEIN handle) { return win32::Reset(false, handle); }
MMRESULT waveInGetPosition(HWAVEIN handle, LPMMTIME time, UINT size) {
  return win32::Position(false, handle, time, size);
}
