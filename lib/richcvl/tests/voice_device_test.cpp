#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "richcvl/voice_device.h"
#include "testing/root_fixture.h"
#include "testing/run_command.h"
#include "win32/mmsystem.h"
#include "win32/tickclock.h"

namespace {

using testing_support::RunCommand;

class VoiceDevice : public testing_support::RootTest {};

std::string Tool(const std::string& command) {
  const auto [rc, out] = RunCommand(command + " 2>/dev/null");
  EXPECT_EQ(rc, 0) << command << " failed (Debian package sox)";
  return out;
}

// A 3-second mu-law voice file (made by sox) played on the virtual clock: soxi measures the sink
// as 3 s, its samples equal sox's own decoding of the file, and the position at 1.5 s of virtual
// time is 1500 ms.
TEST_F(VoiceDevice, MuLawPlaysAsSoxDecodesIt) {
  const auto source = root() / "voice.wav";
  Tool("sox -n -r 8000 -e mu-law -c 1 '" + source.string() + "' synth 3 sine 200-1800");
  const std::string codes = Tool("sox '" + source.string() + "' -t raw -e mu-law -");
  const std::string decoded = Tool("sox '" + source.string() + "' -t raw -e signed -b 16 -");
  ASSERT_EQ(codes.size(), 24000u);

  cvl_RegisterWaveCodecs();
  win32::ManualTickClock clock;
  WAVEFORMATEX f{WAVE_FORMAT_MULAW, 1, 8000, 8000, 1, 8, 0};
  HWAVEOUT out = nullptr;
  ASSERT_EQ(waveOutOpen(&out, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  WAVEHDR h{};
  h.lpData = const_cast<char*>(codes.data());
  h.dwBufferLength = static_cast<DWORD>(codes.size());
  waveOutPrepareHeader(out, &h, sizeof h);
  waveOutWrite(out, &h, sizeof h);
  clock.Advance(1500);
  MMTIME t{TIME_MS, {}};
  waveOutGetPosition(out, &t, sizeof t);
  EXPECT_EQ(t.u.ms, 1500u);
  clock.Advance(1500);
  EXPECT_TRUE(h.dwFlags & WHDR_DONE);
  ASSERT_EQ(waveOutClose(out), MMSYSERR_NOERROR);

  const auto sink = win32::WaveSinkFile(0).string();
  EXPECT_EQ(std::stod(Tool("soxi -D '" + sink + "'")), 3.0);
  const std::string played = Tool("sox '" + sink + "' -t raw -e signed -b 16 -");
  ASSERT_EQ(played.size(), decoded.size());
  // G.711 decoding is a table: both readers give the same values, to the tables' rounding.
  int worst = 0;
  for (std::size_t i = 0; i < played.size(); i += 2) {
    std::int16_t a, b;
    std::memcpy(&a, played.data() + i, 2);
    std::memcpy(&b, decoded.data() + i, 2);
    worst = std::max(worst, std::abs(a - b));
  }
  EXPECT_LE(worst, 8);
}

}  // namespace
