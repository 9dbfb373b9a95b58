// Sound events: PlaySound plays one sound at a time through output device 0. A synchronous sound
// is played at once (on the file back end no real time passes); an asynchronous one plays as the
// clock moves and, looping, until the next sound or a purge stops it.
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <utility>

#include "wave_device.h"
#include "wave_riff.h"
#include "win32/input.h"
#include "win32/msgbox.h"
#include "win32/path_map.h"
#include "win32/registry.h"
#include "win32/scoped_hkey.h"
#include "win32/utf.h"
#include "win32/read_file.h"

namespace win32::sounds {
namespace {

struct Current {
  HWAVEOUT device = nullptr;
  WAVEHDR header{};
  std::string image;  // the WAVE image the header points into
};

struct SoundState {
  std::mutex lock;
  Current current;
  std::vector<PlayedSound> played;
};

SoundState& Sounds() {
  static SoundState& state = *new SoundState;
  return state;
}

void Stop(Current& c) {
  if (!c.device) return;
  waveOutReset(c.device);
  waveOutUnprepareHeader(c.device, &c.header, sizeof c.header);
  waveOutClose(c.device);
  c = Current{};
}

std::string ReadFile(std::u16string_view path) {
  std::string native;
  if (path.empty() || !MapPath(path, native)) return {};
  return ReadWholeFile(native).value_or(std::string());
}

// The file of a sound event in the registry's event table, "" when none is set.
std::u16string EventFile(std::u16string_view alias) {
  const std::u16string key = u"AppEvents\\Schemes\\Apps\\.Default\\" + std::u16string(alias) + u"\\.Current";
  win32::ScopedHKey k;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, k.receive()) != ERROR_SUCCESS) return {};
  WCHAR value[1024] = {};
  DWORD type = 0, size = sizeof value - sizeof(WCHAR);
  const LSTATUS rc = RegQueryValueExW(k.get(), nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(value), &size);
  k.reset();
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
  return std::u16string(value);
}

// Plays a WAVE image; false when it is no WAVE image the device serves.
bool Play(Current& c, std::string image, DWORD flags) {
  const auto parsed = wave::ParseImage(image);
  if (!parsed || !wave::Serves(parsed->format)) return false;
  WAVEFORMATEX format = parsed->format;
  format.cbSize = 0;
  if (waveOutOpen(&c.device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) {
    c.device = nullptr;
    return false;
  }
  c.image = std::move(image);
  const auto data = wave::ParseImage(c.image)->data;
  c.header = WAVEHDR{};
  c.header.lpData = const_cast<char*>(data.data());
  c.header.dwBufferLength = static_cast<DWORD>(data.size());
  const bool loop = (flags & SND_LOOP) && (flags & SND_ASYNC);
  if (loop) {
    c.header.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    c.header.dwLoops = 0xFFFFFFFF;
  }
  waveOutPrepareHeader(c.device, &c.header, sizeof c.header);
  waveOutWrite(c.device, &c.header, sizeof c.header);
  if (!(flags & SND_ASYNC)) {
    wave::PlayAtOnce(c.device);
    Stop(c);
  }
  return true;
}

// MessageBeep: the sound event of the beep's kind, played without waiting (a kind without a
// sound of its own falls back to the default beep).
void SoundOfBeep(UINT type) {
  const char16_t* event = u".Default";
  switch (type) {
    case MB_ICONHAND: event = u"SystemHand"; break;
    case MB_ICONQUESTION: event = u"SystemQuestion"; break;
    case MB_ICONEXCLAMATION: event = u"SystemExclamation"; break;
    case MB_ICONASTERISK: event = u"SystemAsterisk"; break;
    default: break;
  }
  PlaySoundW(event, nullptr, SND_ALIAS | SND_ASYNC);
}

// Set when the program loads this family.
[[maybe_unused]] const bool kBeepsSound = (SetBeepSound(&SoundOfBeep), true);

}  // namespace
}  // namespace win32::sounds

namespace win32 {

std::vector<PlayedSound> TakePlayedSounds() {
  using namespace sounds;
  SoundState& s = Sounds();
  std::lock_guard g(s.lock);
  return std::exchange(s.played, {});
}

}  // namespace win32

BOOL PlaySoundW(LPCWSTR sound, HMODULE, DWORD flags) {
  using namespace win32;
  using namespace win32::sounds;
  SoundState& s = Sounds();
  std::lock_guard g(s.lock);
  const bool busy = s.current.device && (s.current.header.dwFlags & WHDR_INQUEUE);
  if (!sound || (flags & SND_PURGE)) {
    Stop(s.current);
    return TRUE;
  }
  const std::u16string name = (flags & SND_MEMORY) ? u"<memory>" : std::u16string(sound);
  PlayedSound record{name, flags, false};
  if ((flags & SND_NOSTOP) && busy) {
    s.played.push_back(record);
    return FALSE;
  }
  Stop(s.current);

  std::string image;
  if (flags & SND_MEMORY) {
    // The image's size is in its RIFF header.
    const auto* p = reinterpret_cast<const unsigned char*>(sound);
    if (std::string_view(reinterpret_cast<const char*>(p), 4) == "RIFF") {
      const std::uint32_t size = p[4] | (p[5] << 8) | (p[6] << 16) | (static_cast<std::uint32_t>(p[7]) << 24);
      image.assign(reinterpret_cast<const char*>(p), size + 8u);
    }
  } else if (flags & SND_ALIAS) {
    image = ReadFile(EventFile(name));
  } else if (flags & SND_FILENAME) {
    image = ReadFile(name);
  } else {
    // Neither kind named: an event of that name, else a file.
    const std::u16string file = EventFile(name);
    image = ReadFile(file.empty() ? name : file);
  }
  record.played = Play(s.current, std::move(image), flags);
  if (!record.played && !(flags & SND_NODEFAULT)) Play(s.current, ReadFile(EventFile(u".Default")), flags & ~SND_LOOP);
  s.played.push_back(record);
  return record.played ? TRUE : FALSE;
}

BOOL sndPlaySoundW(LPCWSTR sound, UINT flags) {
  return PlaySoundW(sound, nullptr, flags & (SND_ASYNC | SND_NODEFAULT | SND_MEMORY | SND_LOOP | SND_NOSTOP));
}
