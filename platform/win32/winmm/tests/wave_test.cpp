/*
 * Plays, records and mixes through the wave, PlaySound and mixer calls, and compares the outcome
 * with sample counts worked out by hand. Time passes when a test advances the manual clock, so a
 * buffer of known length ends at a known moment. Output is read back from WaveSinkFile(0) through
 * sox, and recording takes its samples from the file given to SetWaveSourceFile. Pcm fills in the
 * formats, and Calls gathers what a device reports. At the usual 8000 Hz, 16-bit mono, one
 * millisecond is 8 samples or 16 bytes, which is the key to the numbers below.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "testing/root_fixture.h"
#include "testing/run_command.h"
#include "sox_judge.h"
#include "win32/input.h"
#include "win32/mixer.h"
#include "win32/mmsystem.h"
#include "win32/msgbox.h"
#include "win32/registry.h"
#include "win32/scoped_hkey.h"
#include "win32/tickclock.h"

namespace {

using sound_tests::SoxRaw;
using sound_tests::SoxSeconds;
using testing_support::RunCommand;

// The block size and byte rate are derived from the other fields, so even the formats meant to be
// refused agree with themselves: 8000 Hz, 16 bits, mono gives blocks of 2 bytes and 16000 bytes
// per second.
WAVEFORMATEX Pcm(DWORD rate, WORD bits, WORD channels) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = bits;
  f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  return f;
}

// Messages a function callback received, with the header they name.
struct Calls {
  // Kept in order of arrival, open and close messages included, so the first buffer's message
  // stands at index 1.
  std::vector<std::pair<UINT, WAVEHDR*>> messages;
  // Static, because the device takes a plain function pointer. The object comes back through the
  // instance value passed at open, so it has to outlive the device.
  static void Callback(HANDLE, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
    reinterpret_cast<Calls*>(instance)->messages.emplace_back(message, reinterpret_cast<WAVEHDR*>(param1));
  }
  DWORD_PTR fn() const { return reinterpret_cast<DWORD_PTR>(&Calls::Callback); }
  DWORD_PTR self() { return reinterpret_cast<DWORD_PTR>(this); }
  int Count(UINT message) const {
    int n = 0;
    for (const auto& m : messages) n += m.first == message;
    return n;
  }
};

class Wave : public testing_support::RootTest {
 protected:
  // gtest builds a new fixture object for each test, so no test inherits the time another one
  // reached.
  win32::ManualTickClock clock_;
};

// Three seconds in six buffers played on the virtual clock: the position follows the clock, the
// buffers come back in order as they end, and the sink holds exactly the samples played.
TEST_F(Wave, PlaysOnTheVirtualClockIntoTheSinkFile) {
  const WAVEFORMATEX f = Pcm(8000, 16, 1);
  // Three seconds at 8000 samples each. The buffers below point straight into this vector, so it
  // must stay unresized until the last one is done.
  std::vector<std::int16_t> samples(3 * 8000);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>(8000 * std::sin(i * 2 * M_PI * 440 / 8000));
  Calls calls;
  HWAVEOUT out = nullptr;
  ASSERT_EQ(waveOutOpen(&out, WAVE_MAPPER, &f, calls.fn(), calls.self(), CALLBACK_FUNCTION), MMSYSERR_NOERROR);
  WAVEHDR headers[6] = {};
  for (int i = 0; i < 6; ++i) {
    // The step is in samples, the length below in bytes: 4000 samples are 8000 bytes, half a
    // second per buffer.
    headers[i].lpData = reinterpret_cast<LPSTR>(samples.data() + i * 4000);
    headers[i].dwBufferLength = 8000;
    ASSERT_EQ(waveOutPrepareHeader(out, &headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(out, &headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_TRUE(headers[i].dwFlags & WHDR_INQUEUE);
  }
  // Ends exactly at the edge of the third buffer: 1500 ms are 12000 samples, so three buffers are
  // done and three still queued.
  clock_.Advance(1500);
  MMTIME t{TIME_MS, {}};
  ASSERT_EQ(waveOutGetPosition(out, &t, sizeof t), MMSYSERR_NOERROR);
  EXPECT_EQ(t.u.ms, 1500u);
  t.wType = TIME_SAMPLES;
  waveOutGetPosition(out, &t, sizeof t);
  EXPECT_EQ(t.u.sample, 12000u);
  EXPECT_EQ(calls.Count(WOM_DONE), 3);
  // A close with buffers queued is refused and leaves the device playing, as the remaining three
  // messages below show.
  EXPECT_EQ(waveOutClose(out), WAVERR_STILLPLAYING);
  // More than the 1500 ms left, so the last buffer is past its end. The seven messages are the
  // open and six finished buffers.
  clock_.Advance(2000);
  ASSERT_EQ(calls.messages.size(), 7u);
  EXPECT_EQ(calls.messages[0].first, WOM_OPEN);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(calls.messages[i + 1], std::make_pair(WOM_DONE, &headers[i])) << i;
    // Masking both flags checks two things at once: the buffer is marked done and has left the
    // queue.
    EXPECT_EQ(headers[i].dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
    EXPECT_EQ(waveOutUnprepareHeader(out, &headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  ASSERT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
  EXPECT_EQ(calls.messages.back().first, WOM_CLOSE);

  const auto sink = win32::WaveSinkFile(0);
  EXPECT_DOUBLE_EQ(SoxSeconds(sink), 3.0);
  EXPECT_EQ(SoxRaw(sink), std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 2));
}

// Four processes play into the sink file at once, each opening it before any writes: every
// sample of each reaches the file, and its header gives the whole length (sox agrees).
TEST_F(Wave, ProcessesPlayingAtOnceLoseNothingInTheSinkFile) {
  constexpr int kProcesses = 4;
  // Two pipes form a gate: a child reports on the first that its device is open, then blocks on
  // the second until the parent lets all of them go.
  int opened[2], go[2];
  ASSERT_EQ(pipe(opened), 0);
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = fork();
    // After the fork a child has its own copy of the clock, so its Advance moves no other
    // process's time. It leaves through _exit, which skips the fixture's teardown and the flushing
    // of stdio buffers copied from the parent. The codes 2 to 5 tell which step failed.
    if (child == 0) {
      const WAVEFORMATEX f = Pcm(8000, 16, 1);
      // Each process plays a constant of its own, 1000 to 4000, so a sample in the shared file
      // names the process it came from.
      std::vector<std::int16_t> samples(8000, static_cast<std::int16_t>(1000 * (p + 1)));
      HWAVEOUT out = nullptr;
      if (waveOutOpen(&out, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) _exit(2);
      char c = 1;
      if (write(opened[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) _exit(3);
      WAVEHDR h{};
      h.lpData = reinterpret_cast<LPSTR>(samples.data());
      h.dwBufferLength = static_cast<DWORD>(samples.size() * 2);
      if (waveOutPrepareHeader(out, &h, sizeof h) != MMSYSERR_NOERROR || waveOutWrite(out, &h, sizeof h) != MMSYSERR_NOERROR)
        _exit(4);
      // The 16000 bytes last exactly one second, so the buffer is finished when the device is
      // closed.
      clock_.Advance(1000);
      waveOutUnprepareHeader(out, &h, sizeof h);
      _exit(waveOutClose(out) == MMSYSERR_NOERROR ? 0 : 5);
    }
    ASSERT_GT(child, 0);
    children.push_back(child);
  }
  char c;
  // One byte per child has to arrive before the gate opens. Without this wait an early child could
  // finish writing before a later one opens the file, and the overlap would go untested.
  for (int p = 0; p < kProcesses; ++p) ASSERT_EQ(read(opened[0], &c, 1), 1);
  // One byte for each child, since a child's read consumes one.
  ASSERT_EQ(write(go[1], std::string(kProcesses, 'g').data(), kProcesses), kProcesses);
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code and counts as -1, which fails the comparison.
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
  }
  for (int fd : {opened[0], opened[1], go[0], go[1]}) close(fd);
  const auto sink = win32::WaveSinkFile(0);
  // Four times one second. The length comes from the header, while the byte count below comes from
  // the decoded samples.
  EXPECT_DOUBLE_EQ(SoxSeconds(sink), 4.0);
  const std::string played = SoxRaw(sink);
  ASSERT_EQ(played.size(), 4u * 16000);
  // Every sample of each process is there.
  std::map<int, int> counts;
  // Counting by value leaves the order of the processes open, as it depends on scheduling. A lost
  // or torn sample would change a count or add a fifth value.
  for (std::size_t at = 0; at < played.size(); at += 2) {
    std::int16_t v;
    std::memcpy(&v, played.data() + at, 2);
    ++counts[v];
  }
  EXPECT_EQ(counts, (std::map<int, int>{{1000, 8000}, {2000, 8000}, {3000, 8000}, {4000, 8000}}));
}

// Pause holds the position, restart goes on from it, a starved device waits for the next buffer,
// reset hands every buffer back and starts the position from 0; the volume scales what is played.
TEST_F(Wave, PauseRestartStarveResetAndVolume) {
  const WAVEFORMATEX f = Pcm(8000, 16, 1);
  std::vector<std::int16_t> samples(8000, 1000);
  HWAVEOUT out = nullptr;
  ASSERT_EQ(waveOutOpen(&out, 0, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  // The low word is the left channel and the high word the right; 0x8000 is about half of the full
  // 0xFFFF.
  ASSERT_EQ(waveOutSetVolume(out, 0x80008000u), MMSYSERR_NOERROR);
  DWORD volume = 0;
  ASSERT_EQ(waveOutGetVolume(out, &volume), MMSYSERR_NOERROR);
  EXPECT_EQ(volume, 0x80008000u);
  WAVEHDR h{};
  h.lpData = reinterpret_cast<LPSTR>(samples.data());
  h.dwBufferLength = 4000;  // 0.25 s
  waveOutPrepareHeader(out, &h, sizeof h);
  waveOutWrite(out, &h, sizeof h);
  MMTIME t{TIME_MS, {}};
  clock_.Advance(100);
  ASSERT_EQ(waveOutPause(out), MMSYSERR_NOERROR);
  // A full second goes by in pause, far more than the buffer has left, so a position that still
  // ran would show clearly.
  clock_.Advance(1000);
  waveOutGetPosition(out, &t, sizeof t);
  EXPECT_EQ(t.u.ms, 100u);
  ASSERT_EQ(waveOutRestart(out), MMSYSERR_NOERROR);
  // The 150 ms left run out early in this second. The position stops at 250 ms because it counts
  // what was played and not the time gone by.
  clock_.Advance(1000);  // the buffer ends at 250 ms; then the device starves
  waveOutGetPosition(out, &t, sizeof t);
  EXPECT_EQ(t.u.ms, 250u);
  EXPECT_TRUE(h.dwFlags & WHDR_DONE);
  WAVEHDR second{};
  second.lpData = reinterpret_cast<LPSTR>(samples.data());
  second.dwBufferLength = 16000;
  waveOutPrepareHeader(out, &second, sizeof second);
  waveOutWrite(out, &second, sizeof second);
  // The second buffer starts when it is written, not back when the device ran dry: 250 ms of it
  // bring the position to 500.
  clock_.Advance(250);
  waveOutGetPosition(out, &t, sizeof t);
  EXPECT_EQ(t.u.ms, 500u);
  t.wType = 0x40;  // a format the device does not keep: answered in bytes
  waveOutGetPosition(out, &t, sizeof t);
  EXPECT_EQ(t.wType, TIME_BYTES);
  // 500 ms at 16 bytes each.
  EXPECT_EQ(t.u.cb, 8000u);
  // 750 ms of the second buffer are still unplayed here. Reset marks it done all the same, and the
  // file check below shows that those samples are dropped.
  ASSERT_EQ(waveOutReset(out), MMSYSERR_NOERROR);
  EXPECT_EQ(second.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
  t.wType = TIME_MS;
  waveOutGetPosition(out, &t, sizeof t);
  EXPECT_EQ(t.u.ms, 0u);
  ASSERT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
  // Goes through a null handle because out is already closed. A level left at half could scale
  // what a later test in the same process plays.
  waveOutSetVolume(nullptr, 0xFFFFFFFFu);

  const std::string played = SoxRaw(win32::WaveSinkFile(0));
  ASSERT_EQ(played.size(), 4000u + 4000u);  // the first buffer and 250 ms of the second
  std::int16_t first;
  std::memcpy(&first, played.data(), 2);
  // 1000 * 32768 / 65535 is 500 in integer arithmetic.
  EXPECT_EQ(first, 1000 * 0x8000 / 0xFFFF);
}

// The documented refusals, one table.
TEST_F(Wave, RefusalsAsDocumented) {
  const WAVEFORMATEX good = Pcm(8000, 16, 1);
  // Each entry breaks one rule: 24 bits, three channels, a rate below 8000, and last a sound
  // layout whose tag is changed below.
  WAVEFORMATEX bad[] = {Pcm(8000, 24, 1), Pcm(8000, 16, 3), Pcm(4000, 16, 1), Pcm(8000, 16, 1)};
  bad[3].wFormatTag = 0x55;  // no codec registered for it
  HWAVEOUT out = nullptr;
  for (const auto& f : bad) EXPECT_EQ(waveOutOpen(&out, 0, &f, 0, 0, 0), WAVERR_BADFORMAT);
  // A query asks about the format without opening anything, which is why it can do without a place
  // for the handle.
  EXPECT_EQ(waveOutOpen(nullptr, WAVE_MAPPER, &good, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutOpen(nullptr, WAVE_MAPPER, &bad[0], 0, 0, WAVE_FORMAT_QUERY), WAVERR_BADFORMAT);
  EXPECT_EQ(waveOutOpen(&out, 5, &good, 0, 0, 0), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(waveOutOpen(&out, 0, &good, 0, 0, 0x00070000), MMSYSERR_INVALFLAG);
  EXPECT_EQ(waveOutOpen(&out, 0, nullptr, 0, 0, 0), MMSYSERR_INVALPARAM);
  WAVEOUTCAPSW caps{};
  EXPECT_EQ(waveOutGetDevCapsW(3, &caps, sizeof caps), MMSYSERR_BADDEVICEID);
  ASSERT_EQ(waveOutGetDevCapsW(0, &caps, sizeof caps), MMSYSERR_NOERROR);
  EXPECT_TRUE(caps.dwSupport & WAVECAPS_VOLUME);

  ASSERT_EQ(waveOutOpen(&out, 0, &good, 0, 0, 0), MMSYSERR_NOERROR);
  char data[800] = {};
  WAVEHDR h{};
  h.lpData = data;
  h.dwBufferLength = sizeof data;
  // The steps from here follow one header through its states: unprepared, prepared, queued, handed
  // back. Their order matters, as a refusal belongs to the state the header is in at that moment.
  EXPECT_EQ(waveOutWrite(out, &h, sizeof h), WAVERR_UNPREPARED);
  waveOutPrepareHeader(out, &h, sizeof h);
  // A header size one byte short is refused without queuing the buffer, or the next write could
  // not succeed.
  EXPECT_EQ(waveOutWrite(out, &h, sizeof h - 1), MMSYSERR_INVALPARAM);
  ASSERT_EQ(waveOutWrite(out, &h, sizeof h), MMSYSERR_NOERROR);
  // The clock stands still in this test, so the 50 ms buffer remains queued until the reset.
  EXPECT_EQ(waveOutWrite(out, &h, sizeof h), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveOutUnprepareHeader(out, &h, sizeof h), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveOutClose(out), WAVERR_STILLPLAYING);
  waveOutReset(out);
  EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
  // The closed handle's value is used again on purpose: it must be recognised as stale, and below
  // also as no recording handle.
  EXPECT_EQ(waveOutWrite(out, &h, sizeof h), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutClose(out), MMSYSERR_INVALHANDLE);
  HWAVEIN in = nullptr;
  EXPECT_EQ(waveInStart(reinterpret_cast<HWAVEIN>(out)), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveInOpen(&in, 0, &bad[1], 0, 0, 0), WAVERR_BADFORMAT);
}

// Recording from a prepared file (made by sox): full buffers return with the file's samples in
// order; a stop hands back the partly filled buffer with its length.
TEST_F(Wave, RecordsThePreparedFile) {
  const auto source = root() / "speech.wav";
  // A tone sweeping from 300 to 900 Hz changes all the time, so pieces recorded out of order or
  // from the wrong place would not match.
  ASSERT_EQ(RunCommand("sox -n -r 8000 -b 16 -c 1 '" + source.string() + "' synth 2.5 sine 300-900").first, 0)
      << "sox (Debian package sox) is needed";
  win32::SetWaveSourceFile(source);
  const std::string expected = SoxRaw(source);
  // 2.5 seconds at 16000 bytes each, the same as the five buffers of 8000 bytes hold together.
  ASSERT_EQ(expected.size(), 40000u);

  const WAVEFORMATEX f = Pcm(8000, 16, 1);
  Calls calls;
  HWAVEIN in = nullptr;
  ASSERT_EQ(waveInOpen(&in, 0, &f, calls.fn(), calls.self(), CALLBACK_FUNCTION), MMSYSERR_NOERROR);
  std::vector<std::vector<char>> buffers(5, std::vector<char>(8000));
  WAVEHDR headers[5] = {};
  for (int i = 0; i < 5; ++i) {
    headers[i].lpData = buffers[i].data();
    headers[i].dwBufferLength = 8000;
    waveInPrepareHeader(in, &headers[i], sizeof(WAVEHDR));
    ASSERT_EQ(waveInAddBuffer(in, &headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  // The buffers are queued, but the idle second must not use up the source either: the comparison
  // below starts at the file's first sample.
  clock_.Advance(1000);  // not started: nothing is recorded
  EXPECT_EQ(calls.Count(WIM_DATA), 0);
  ASSERT_EQ(waveInStart(in), MMSYSERR_NOERROR);
  clock_.Advance(2000);
  ASSERT_EQ(calls.Count(WIM_DATA), 4);
  std::string recorded;
  for (int i = 0; i < 4; ++i) {
    // Index 0 holds the open message, so buffer i is found at i + 1.
    EXPECT_EQ(calls.messages[i + 1].second, &headers[i]);
    EXPECT_EQ(headers[i].dwBytesRecorded, 8000u);
    recorded.append(buffers[i].data(), headers[i].dwBytesRecorded);
  }
  EXPECT_EQ(recorded, expected.substr(0, 32000));
  // Half of the fifth buffer: 250 ms are 4000 bytes, following the 32000 already returned.
  clock_.Advance(250);
  ASSERT_EQ(waveInStop(in), MMSYSERR_NOERROR);
  ASSERT_EQ(calls.Count(WIM_DATA), 5);
  EXPECT_EQ(headers[4].dwBytesRecorded, 4000u);
  EXPECT_EQ(std::string(buffers[4].data(), 4000), expected.substr(32000, 4000));
  MMTIME t{TIME_MS, {}};
  waveInGetPosition(in, &t, sizeof t);
  // Stopping keeps the position, in contrast to a reset: 2000 ms and 250 ms of recording, without
  // the second before the start.
  EXPECT_EQ(t.u.ms, 2250u);
  EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
}

// A telephony format plays through its registered codec; the sink holds the decoded samples.
TEST_F(Wave, CodecFormatsPlayThroughTheirCodec) {
  WAVEFORMATEX f = Pcm(8000, 8, 1);
  f.wFormatTag = 0x7E;
  HWAVEOUT out = nullptr;
  // Must come before the registration: the same format is refused here and accepted right after
  // it.
  ASSERT_EQ(waveOutOpen(&out, 0, &f, 0, 0, 0), WAVERR_BADFORMAT);
  // A toy codec, a factor of ten each way, makes decoded samples easy to tell from raw codes: 1 to
  // 4 become 10 to 40.
  win32::RegisterWaveCodec(
      0x7E, [](std::uint8_t c) { return static_cast<std::int16_t>(c * 10); },
      [](std::int16_t s) { return static_cast<std::uint8_t>(s / 10); });
  ASSERT_EQ(waveOutOpen(&out, 0, &f, 0, 0, 0), MMSYSERR_NOERROR);
  char codes[4] = {1, 2, 3, 4};
  WAVEHDR h{};
  h.lpData = codes;
  h.dwBufferLength = 4;
  waveOutPrepareHeader(out, &h, sizeof h);
  waveOutWrite(out, &h, sizeof h);
  // Four codes last half a millisecond, so a single tick finishes the buffer and lets the close
  // succeed.
  clock_.Advance(1);
  ASSERT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
  const std::string played = SoxRaw(win32::WaveSinkFile(0));
  // Four 8-bit codes have become four 16-bit samples, so the file holds 8 bytes.
  ASSERT_EQ(played.size(), 8u);
  std::int16_t v[4];
  std::memcpy(v, played.data(), 8);
  EXPECT_EQ(std::vector<std::int16_t>(v, v + 4), (std::vector<std::int16_t>{10, 20, 30, 40}));
}

// Sound events: an alias of the registry's event table plays its file; a missing one falls back
// to the default sound unless told not to; a looping sound plays on until purged.
TEST_F(Wave, PlaySoundEventsAndLoops) {
  const auto beep = root() / "drive_c" / "beep.wav";
  const auto fallback = root() / "drive_c" / "default.wav";
  std::filesystem::create_directories(beep.parent_path());
  ASSERT_EQ(RunCommand("sox -n -r 8000 -b 16 -c 1 '" + beep.string() + "' synth 0.2 sine 800").first, 0);
  ASSERT_EQ(RunCommand("sox -n -r 8000 -b 16 -c 1 '" + fallback.string() + "' synth 0.1 sine 400").first, 0);
  // The two sounds differ in length, 0.2 and 0.1 seconds, so the growth of the sink file tells
  // which of them was played.
  for (const auto& [event, file] : {std::pair{u"MailBeep", u"C:\\beep.wav"}, std::pair{u".Default", u"C:\\default.wav"}}) {
    win32::ScopedHKey k;
    const std::u16string key = u"AppEvents\\Schemes\\Apps\\.Default\\" + std::u16string(event) + u"\\.Current";
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, k.receive(), nullptr),
              ERROR_SUCCESS);
    const std::u16string value(file);
    // An event's file is the unnamed value of its .Current key. The size is in bytes and counts
    // the terminating null.
    RegSetValueExW(k.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * 2));
  }
  const auto sink = win32::WaveSinkFile(0);
  // A synchronous play has put its whole sound in the file by the time it returns, with no Advance
  // from the test.
  ASSERT_TRUE(PlaySoundW(u"MailBeep", nullptr, SND_ALIAS | SND_SYNC));
  EXPECT_DOUBLE_EQ(SoxSeconds(sink), 0.2);
  EXPECT_FALSE(PlaySoundW(u"NoSuchEvent", nullptr, SND_ALIAS | SND_NODEFAULT));
  // SND_SYNC is 0, so this call is synchronous as well. It reports false for the missing event
  // although the default sound adds its 0.1 seconds.
  EXPECT_FALSE(PlaySoundW(u"NoSuchEvent", nullptr, SND_ALIAS));  // the default sound plays instead
  EXPECT_DOUBLE_EQ(SoxSeconds(sink), 0.3);
  EXPECT_TRUE(sndPlaySoundW(u"C:\\beep.wav", SND_SYNC));
  EXPECT_DOUBLE_EQ(SoxSeconds(sink), 0.5);

  ASSERT_TRUE(PlaySoundW(u"MailBeep", nullptr, SND_ALIAS | SND_ASYNC | SND_LOOP));
  // SND_NOSTOP gives way to the sound already playing, so the loop goes on undisturbed.
  EXPECT_FALSE(PlaySoundW(u"MailBeep", nullptr, SND_ALIAS | SND_ASYNC | SND_NOSTOP));
  clock_.Advance(1000);
  // The loop adds a full second, five rounds of 0.2 seconds, to the 0.5 there before.
  EXPECT_DOUBLE_EQ(SoxSeconds(sink), 1.5);
  ASSERT_TRUE(PlaySoundW(nullptr, nullptr, SND_PURGE));
  clock_.Advance(1000);
  EXPECT_DOUBLE_EQ(SoxSeconds(sink), 1.5);

  const auto played = win32::TakePlayedSounds();
  // Six requests, refused ones included; the purge names no sound and leaves no entry. Taking the
  // list empties it, so the beeps further down are counted from zero.
  ASSERT_EQ(played.size(), 6u);
  EXPECT_EQ(played[0].sound, u"MailBeep");
  EXPECT_TRUE(played[0].played);
  EXPECT_FALSE(played[1].played);
  EXPECT_EQ(played[3].sound, u"C:\\beep.wav");
  EXPECT_FALSE(played[5].played);  // SND_NOSTOP while the loop played
  EXPECT_TRUE(win32::TakePlayedSounds().empty());

  // A beep plays the event of its kind; a kind without a sound of its own the default beep.
  win32::ScopedHKey k;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"AppEvents\\Schemes\\Apps\\.Default\\SystemExclamation\\.Current", 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, k.receive(), nullptr),
            ERROR_SUCCESS);
  const std::u16string beepFile = u"C:\\beep.wav";
  RegSetValueExW(k.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(beepFile.c_str()),
                 static_cast<DWORD>((beepFile.size() + 1) * 2));
  k.reset();
  // Drops beeps noted earlier, so that the list compared below holds just the two that follow.
  win32::TakeBeeps();
  ASSERT_TRUE(MessageBeep(MB_ICONEXCLAMATION));
  // MessageBeep returns before its sound has ended; a second is ample for either file.
  clock_.Advance(1000);
  EXPECT_DOUBLE_EQ(SoxSeconds(sink), 1.7);
  ASSERT_TRUE(MessageBeep(MB_ICONQUESTION));
  clock_.Advance(1000);
  // 0.1 seconds more, not 0.2: the question beep has no event key here and takes the default
  // sound.
  EXPECT_DOUBLE_EQ(SoxSeconds(sink), 1.8);
  EXPECT_EQ(win32::TakeBeeps(), (std::vector<UINT>{MB_ICONEXCLAMATION, MB_ICONQUESTION}));
  const auto beeps = win32::TakePlayedSounds();
  ASSERT_EQ(beeps.size(), 2u);
  EXPECT_EQ(beeps[0].sound, u"SystemExclamation");
  EXPECT_TRUE(beeps[0].played);
  EXPECT_EQ(beeps[1].sound, u"SystemQuestion");
  EXPECT_FALSE(beeps[1].played);  // no sound of its own: the default one played
}

// The mixer: the speakers and wave lines with their volume and mute controls; the master and wave
// volumes both scale what is played, a mute silences it, and the wave volume is waveOutGetVolume's.
TEST_F(Wave, MixerLinesControlsAndLevels) {
  ASSERT_EQ(mixerGetNumDevs(), 1u);
  HMIXER mixer = nullptr;
  ASSERT_EQ(mixerOpen(&mixer, 0, 0, 0, 0), MMSYSERR_NOERROR);
  const auto obj = reinterpret_cast<HMIXEROBJ>(mixer);
  MIXERLINEW line{};
  line.cbStruct = sizeof line;
  line.dwComponentType = MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT;
  ASSERT_EQ(mixerGetLineInfoW(obj, &line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_COMPONENTTYPE), MMSYSERR_NOERROR);
  // The volume and the mute control, both looked up by type below.
  EXPECT_EQ(line.cControls, 2u);
  const DWORD waveLine = line.dwLineID;
  line.dwComponentType = 0x2001;
  EXPECT_EQ(mixerGetLineInfoW(obj, &line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_COMPONENTTYPE), MIXERR_INVALLINE);
  line.dwDestination = 0;
  // A null object without an object flag means mixer number 0, so lines can be queried without an
  // open handle.
  ASSERT_EQ(mixerGetLineInfoW(nullptr, &line, MIXER_GETLINEINFOF_DESTINATION), MMSYSERR_NOERROR);
  EXPECT_EQ(line.dwComponentType, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS);
  const DWORD speakers = line.dwLineID;

  // The control of a type on a line, by the documented one-by-type query.
  const auto control = [&](DWORD lineId, DWORD type) {
    // cControls and cbmxctrl describe the array at pamxctrl, here the single structure c, which
    // the call fills in.
    MIXERCONTROLW c{};
    MIXERLINECONTROLSW q{};
    q.cbStruct = sizeof q;
    q.dwLineID = lineId;
    q.dwControlType = type;
    q.cControls = 1;
    q.cbmxctrl = sizeof c;
    q.pamxctrl = &c;
    EXPECT_EQ(mixerGetLineControlsW(obj, &q, MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ONEBYTYPE), MMSYSERR_NOERROR);
    return c;
  };
  const MIXERCONTROLW masterVolume = control(speakers, MIXERCONTROL_CONTROLTYPE_VOLUME);
  const MIXERCONTROLW waveVolume = control(waveLine, MIXERCONTROL_CONTROLTYPE_VOLUME);
  const MIXERCONTROLW waveMute = control(waveLine, MIXERCONTROL_CONTROLTYPE_MUTE);
  EXPECT_EQ(masterVolume.Bounds.u.dwMaximum, 0xFFFFu);

  const auto set = [&](const MIXERCONTROLW& c, DWORD value) {
    MIXERCONTROLDETAILS_UNSIGNED v{value};
    MIXERCONTROLDETAILS d{};
    d.cbStruct = sizeof d;
    d.dwControlID = c.dwControlID;
    // One channel value stands for all channels of the line, which is why both halves of the wave
    // volume read 0x8000 below.
    d.cChannels = 1;
    d.cbDetails = sizeof v;
    d.paDetails = &v;
    return mixerSetControlDetails(obj, &d, MIXER_OBJECTF_HMIXER | MIXER_SETCONTROLDETAILSF_VALUE);
  };
  ASSERT_EQ(set(masterVolume, 0x8000), MMSYSERR_NOERROR);
  ASSERT_EQ(set(waveVolume, 0x8000), MMSYSERR_NOERROR);
  // One above the maximum. The refused value leaves the level as it was, as the following read
  // confirms.
  EXPECT_EQ(set(waveVolume, 0x10000), MIXERR_INVALVALUE);
  DWORD volume = 0;
  waveOutGetVolume(nullptr, &volume);
  EXPECT_EQ(volume, 0x80008000u);

  const WAVEFORMATEX f = Pcm(8000, 16, 1);
  std::vector<std::int16_t> samples(800, 20000);
  HWAVEOUT out = nullptr;
  ASSERT_EQ(waveOutOpen(&out, 0, &f, 0, 0, 0), MMSYSERR_NOERROR);
  WAVEHDR h{};
  h.lpData = reinterpret_cast<LPSTR>(samples.data());
  h.dwBufferLength = 1600;
  waveOutPrepareHeader(out, &h, sizeof h);
  waveOutWrite(out, &h, sizeof h);
  // Two halvings multiply: 20000 * 0.5 * 0.5 is about 5000. The 800 samples last 100 ms, so 400 of
  // them are played here.
  clock_.Advance(50);  // half the buffer at a quarter of the level
  // Muting in the middle of a buffer shows that levels apply as samples are played and not once
  // when the buffer is written.
  ASSERT_EQ(set(waveMute, 1), MMSYSERR_NOERROR);
  clock_.Advance(50);  // the rest muted
  waveOutClose(out);
  set(waveMute, 0);
  set(masterVolume, 0xFFFF);
  set(waveVolume, 0xFFFF);
  EXPECT_EQ(mixerClose(mixer), MMSYSERR_NOERROR);

  const std::string played = SoxRaw(win32::WaveSinkFile(0));
  // Muted samples are still written, as zeros, so the file keeps its full 1600 bytes.
  ASSERT_EQ(played.size(), 1600u);
  std::int16_t first, last;
  std::memcpy(&first, played.data(), 2);
  // Offset 1598 is the last of the 800 two-byte samples.
  std::memcpy(&last, played.data() + 1598, 2);
  // The tolerance leaves room for rounding, as 0x8000 of 0xFFFF is slightly more than half.
  // Silence has to be exact.
  EXPECT_NEAR(first, 5000, 2);
  EXPECT_EQ(last, 0);
}

}  // namespace
