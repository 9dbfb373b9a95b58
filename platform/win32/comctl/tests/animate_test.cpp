/*
 * Builds tiny AVI clips in memory and uses them to check the AVI header reader and the animation
 * control. The byte helpers assemble a clip from nested chunks, and the header test damages copies
 * of it in different ways. The control tests load clips from registered resources or from a file.
 * They then move a manual clock one frame at a time, so the frame numbers they expect are exact
 * and do not depend on real time.
 */
#include "win32/animate.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "avi_header.h"
#include "control_host.h"
#include "testing/scoped_root.h"
#include "win32/module.h"
#include "win32/resources.h"
#include "win32/tickclock.h"

namespace {

using ctltest::Event;
using ctltest::Events;
using ctltest::HostTest;

void Put32(std::vector<unsigned char>& b, std::uint32_t v) {
  // Lowest byte first, the byte order of RIFF files.
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
std::vector<unsigned char> Chunk(const char* tag, const std::vector<unsigned char>& body) {
  std::vector<unsigned char> b(tag, tag + 4);
  Put32(b, static_cast<std::uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  // Chunks are padded to an even length, but the size field does not count the padding: the
  // one-byte JUNK body takes 10 bytes in all and states a size of 1.
  if (body.size() % 2) b.push_back(0);
  return b;
}
std::vector<unsigned char> Cat(std::initializer_list<std::vector<unsigned char>> parts) {
  std::vector<unsigned char> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
std::vector<unsigned char> Tag(const char* t) { return {t, t + 4}; }

// A clip of `frames` frames of 80 x 50 at 10 frames a second (its main header cut to avihSize).
std::vector<unsigned char> Clip(std::uint32_t frames, std::size_t avihSize = 56) {
  std::vector<unsigned char> avih;
  for (std::uint32_t v : {100000u, 0u, 0u, 0x10u, frames, 0u, 1u, 0u, 80u, 50u, 0u, 0u, 0u, 0u}) Put32(avih, v);
  // The chunk's size follows the cut, so a short header is still a well-formed chunk and fails
  // only for lacking fields.
  avih.resize(avihSize);
  const auto hdrl = Chunk("LIST", Cat({Tag("hdrl"), Chunk("avih", avih)}));
  // The odd-sized JUNK chunk ahead of the header list makes the reader skip a chunk it does not
  // need, padding included.
  return Chunk("RIFF", Cat({Tag("AVI "), Chunk("JUNK", {'x'}), hdrl, Chunk("LIST", Cat({Tag("movi")}))}));
}

TEST(AviHeader, ReadsTheMainHeaderAndRefusesBrokenClips) {
  const auto good = Clip(8);
  auto overflowing = good;
  // The JUNK chunk's size (bytes 16..19) runs past the file.
  overflowing[16] = 0xF0;
  // The size becomes 0xFFFFFFF0, large enough that adding it to an offset in 32 bits would wrap
  // round.
  overflowing[17] = overflowing[18] = overflowing[19] = 0xFF;
  auto notAvi = good;
  // Bytes 8 to 11 hold the form type, after the RIFF tag and its size.
  notAvi[8] = 'W';
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    bool ok;
  } cases[] = {
      {"a clip", good, true},
      {"cut short", std::vector<unsigned char>(good.begin(), good.begin() + 40), false},
      {"a main header too small", Clip(8, 20), false},
      {"a chunk past the end", overflowing, false},
      {"another RIFF form", notAvi, false},
      {"nothing", {}, false},
  };
  for (const Case& c : cases) {
    win32::comctl::AviHeader h;
    EXPECT_EQ(win32::comctl::ReadAviHeader(c.bytes.data(), c.bytes.size(), &h), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(h.totalFrames, 8u);
      EXPECT_EQ(h.microSecPerFrame, 100000u);
      EXPECT_EQ(h.width, 80u);
      EXPECT_EQ(h.height, 50u);
    }
  }
}

class AnimateTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // The clips stay registered for the rest of the run: clearing the program's resources
    // afterwards would also take those compiled into the test program.
    static const std::vector<unsigned char> kClip = Clip(8), kBroken = Clip(8, 20);
    clip_ = kClip;
    broken_ = kBroken;
    const win32::ResourceEntry entries[] = {
        {u"AVI", MakeIntResourceW(7190), 0x0409, kClip.data(), static_cast<DWORD>(kClip.size())},
        {u"AVI", MakeIntResourceW(7191), 0x0409, kBroken.data(), static_cast<DWORD>(kBroken.size())},
    };
    win32::RegisterResources(GetModuleHandleW(nullptr), entries, 2);
    clock_ = std::make_unique<win32::ManualTickClock>();
  }
  void TearDown() override {
    // The host is taken down while the manual clock still exists; the clock goes last.
    HostTest::TearDown();
    clock_.reset();
  }
  // One frame of the clip lasts 100 ms. Pumping after each advance lets the control handle every
  // frame in turn instead of one long jump.
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      clock_->Advance(100);
      win32::PumpUntilIdle();
    }
  }
  // Answers -1 when the control has no state to give, which no real frame number equals.
  static int Frame(HWND a) {
    win32::AnimationState s{};
    return win32::GetAnimationState(a, &s) ? s.currentFrame : -1;
  }
  std::vector<unsigned char> clip_, broken_;
  std::unique_ptr<win32::ManualTickClock> clock_;
};

TEST_F(AnimateTest, OpensAResourceAndPlaysItAsState) {
  HWND a = Child(ANIMATE_CLASSW, 0, {10, 10, 20, 20}, 800);
  EXPECT_FALSE(SendMessageW(a, ACM_OPENW, 0, reinterpret_cast<LPARAM>(MakeIntResourceW(9999))));
  EXPECT_FALSE(SendMessageW(a, ACM_OPENW, 0, reinterpret_cast<LPARAM>(MakeIntResourceW(7191))));
  ASSERT_TRUE(SendMessageW(a, ACM_OPENW, 0, reinterpret_cast<LPARAM>(MakeIntResourceW(7190))));
  win32::AnimationState s{};
  ASSERT_TRUE(win32::GetAnimationState(a, &s));
  EXPECT_EQ(s.frames, 8u);
  RECT r;
  GetClientRect(a, &r);
  EXPECT_EQ(r.right, 80) << "the control takes the clip's size";
  EXPECT_EQ(r.bottom, 50);

  EXPECT_FALSE(Animate_Play(a, 3, 9, 1)) << "past the last frame";
  // An end of -1 means the last frame. From frame 2, three frames lead to 5; three more would pass
  // the end, so the clip stops at 7.
  ASSERT_TRUE(Animate_Play(a, 2, -1, 1));
  EXPECT_TRUE(SendMessageW(a, ACM_ISPLAYING, 0, 0));
  Frames(3);
  EXPECT_EQ(Frame(a), 5);
  Frames(3);
  EXPECT_EQ(Frame(a), 7);
  EXPECT_FALSE(SendMessageW(a, ACM_ISPLAYING, 0, 0));
  EXPECT_EQ(Events(), (std::vector<Event>{{WM_COMMAND, ACN_START, 0, a}, {WM_COMMAND, ACN_STOP, 0, a}}));

  // For ever, until stopped; a seek shows one frame without playing.
  Events().clear();
  Animate_Play(a, 0, 7, -1);
  // 20 frames from 0 in a loop of 8 make two full rounds and end on frame 4.
  Frames(20);
  EXPECT_EQ(Frame(a), 4);
  EXPECT_TRUE(Animate_Stop(a));
  Frames(3);
  EXPECT_EQ(Frame(a), 4);
  Animate_Play(a, 6, 6, 1);
  EXPECT_EQ(Frame(a), 6);
  EXPECT_FALSE(SendMessageW(a, ACM_ISPLAYING, 0, 0));
  // The seek to frame 6 adds no notifications; these two come from the endless run and its stop.
  EXPECT_EQ(Codes(), (std::vector<int>{ACN_START, ACN_STOP}));

  EXPECT_TRUE(Animate_Close(a));
  EXPECT_FALSE(win32::GetAnimationState(a, &s));
  EXPECT_FALSE(Animate_Play(a, 0, 1, 1));
}

TEST_F(AnimateTest, AutoplayCentreAndFiles) {
  testing_support::ScopedRoot root;
  const auto path = root.path() / "clip.avi";
  // The temporary stream is closed at the end of this statement, so the whole clip is on disk
  // before the control opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(clip_.data()),
                                              static_cast<std::streamsize>(clip_.size()));
  HWND a = Child(ANIMATE_CLASSW, ACS_AUTOPLAY | ACS_CENTER, {10, 10, 210, 110}, 801);
  const std::u16string name = path.u16string();
  ASSERT_TRUE(Animate_Open(a, name.c_str()));
  EXPECT_TRUE(SendMessageW(a, ACM_ISPLAYING, 0, 0));
  RECT r;
  GetClientRect(a, &r);
  EXPECT_EQ(r.right, 200) << "a centred clip leaves the control's size";
  Frames(10);
  // Autoplay repeats the clip: 10 frames in a loop of 8 end on frame 2.
  EXPECT_EQ(Frame(a), 2);
  const std::u16string missing = (root.path() / "none.avi").u16string();
  // A failed open also ends the clip that was playing.
  EXPECT_FALSE(Animate_Open(a, missing.c_str()));
  EXPECT_FALSE(SendMessageW(a, ACM_ISPLAYING, 0, 0));
}

}  // namespace
