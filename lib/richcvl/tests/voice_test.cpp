/*
 * Checks the voice conversion, WAV header and voice file handle functions against outside
 * references: Python's audioop for the sample values, and sox and soxi for the files. The file
 * tests generate a tone with sox or assemble a WAV byte by byte, pass it through the code under
 * test, then compare status codes, lengths and raw bytes with numbers worked out from the format.
 * The expected counts hang together: a tone lasts 1.5 s, so at 8000 Hz it is 12000 samples, and
 * changing the tone's length means changing them too. Audio in the A-law and mu-law files written
 * here is expected at byte 58.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cheapcvl/detect_format.h"
#include "cheapcvl/file_names.h"
#include "cheapcvl/format_codes.h"
#include "richcvl/voice_codecs.h"
#include "richcvl/wave_file.h"
#include "mail_voice_test_util.h"
#include "testing/python_tool.h"
#include "win32/byte_order.h"

namespace {

using mail_voice_test::Scratch;

// Python decodes the bytes 0 to 255 in order, so the n-th number on each printed line is the level
// of code n and can be compared with table[n] directly.
TEST(VoiceCodecs, DecodeTablesEqualPythonAudioop) {
  // The warning filter is set before the import because importing audioop can itself raise a
  // deprecation warning.
  const std::string out = testing_support::RunPython(
      "import warnings\nwarnings.simplefilter('ignore')\n"
      "import audioop, struct\n"
      "b = bytes(range(256))\n"
      "print(' '.join(map(str, struct.unpack('<256h', audioop.ulaw2lin(b, 2)))))\n"
      "print(' '.join(map(str, struct.unpack('<256h', audioop.alaw2lin(b, 2)))))\n");
  // Extraction skips the newline between the two printed lines, so both tables are read as one run
  // of 512 numbers. The loop must therefore name the mu-law table first, as the script does.
  std::istringstream in(out);
  for (const std::int16_t* table : {cvl_MuLawDecodeTable(), cvl_ALawDecodeTable()}) {
    for (int i = 0; i < 256; ++i) {
      int value = 0;
      // Stops at the first missing number; going on would compare the remaining codes with zeros.
      ASSERT_TRUE(in >> value);
      EXPECT_EQ(table[i], value) << "code " << i;
    }
  }
}

// Encodes and decodes the same samples here and in Python and counts the levels that differ,
// leaving out negative samples for which the two roundings may legitimately part.
TEST(VoiceCodecs, EncodersLandOnTheNearestLevelLikeAudioop) {
  // Decoded values are compared (codes may differ at segment edges between encoders).
  std::string samples;
  std::vector<std::int16_t> values;
  // The counter is an int because a 16-bit one could never exceed 32767 and the loop would not
  // end. Steps of 97 from -32768 stop at 32707, so the largest sample is added separately below.
  for (int s = -32768; s <= 32767; s += 97) values.push_back(static_cast<std::int16_t>(s));
  values.push_back(32767);
  for (std::int16_t s : values) {
    std::uint8_t le[2];
    // Python gets the samples on stdin as raw two-byte pairs, low byte first.
    win32::PutLe16(le, static_cast<std::uint16_t>(s));
    samples.append(reinterpret_cast<char*>(le), 2);
  }
  const std::string out = testing_support::RunPython(
      "import warnings, sys\nwarnings.simplefilter('ignore')\n"
      "import audioop, struct\n"
      "d = sys.stdin.buffer.read()\n"
      "n = len(d) // 2\n"
      "u = struct.unpack('<%dh' % n, audioop.ulaw2lin(audioop.lin2ulaw(d, 2), 2))\n"
      "a = struct.unpack('<%dh' % n, audioop.alaw2lin(audioop.lin2alaw(d, 2), 2))\n"
      "print(' '.join(map(str, u)))\nprint(' '.join(map(str, a)))\n",
      samples);
  std::istringstream in(out);
  int mismatchesMu = 0, mismatchesA = 0;
  // A number is taken from the stream for each sample, exempt or not, so that the two sequences
  // stay aligned. C++ remainders keep the sign of the dividend: -32671 % 4 is -3, so that sample
  // is exempt, while -32768 % 4 is 0 and is compared.
  for (std::int16_t s : values) {
    int u = 0;
    ASSERT_TRUE(in >> u);
    // audioop drops the two low bits towards minus infinity first; ours keeps them.
    if (cvl_MuLawToLinear(cvl_LinearToMuLaw(s)) != u && !(s < 0 && s % 4 != 0)) ++mismatchesMu;
  }
  for (std::int16_t s : values) {
    int a = 0;
    ASSERT_TRUE(in >> a);
    // A-law divides towards zero before encoding; audioop shifts (towards minus infinity), so
    // negative samples that are not multiples of 8 may land one level apart.
    const int ours = cvl_ALawToLinear(cvl_LinearToALaw(s));
    // For example, -9 divided by 8 towards zero is -1, but shifted right by three bits it is -2,
    // which can select a neighbouring level. Positive samples and negative multiples of 8 round
    // the same way in both and must match exactly.
    if (ours != a && !(s < 0 && s % 8 != 0)) ++mismatchesA;
  }
  EXPECT_EQ(mismatchesMu, 0);
  EXPECT_EQ(mismatchesA, 0);
  // The transcoding tables agree with the linear route.
  for (int c = 0; c < 256; ++c) {
    // The loop counts in an int and narrows here; a std::uint8_t counter would wrap from 255 to 0
    // and never finish.
    const auto code = static_cast<std::uint8_t>(c);
    EXPECT_EQ(cvl_ALawToMuLaw(code), cvl_LinearToMuLaw(cvl_ALawToLinear(code)));
  }
}

// Adds a tone generator to the scratch directory fixture, from which the tests take their paths,
// file reading and writing, and command runs.
class VoiceFiles : public Scratch {
 protected:
  // A sine tone made by sox.
  std::string Tone(const std::string& name, const std::string& format) {
    // A repeated name replaces the earlier file, which the resampling test relies on when it loops
    // over formats. The volume of 0.5 sets the sine's peak to half of full scale, the figure its
    // level check starts from.
    const std::string path = Path(name);
    Run("sox -n " + format + " " + path + " synth 1.5 sine 440 vol 0.5", "sox");
    return path;
  }
};

// Converts one 16-bit tone to four formats and lets soxi judge encoding, rate, channels, sample
// count and width of each result.
TEST_F(VoiceFiles, SoxiAcceptsEveryWaveWeWrite) {
  const std::string source = Tone("src.wav", "-r 8000 -c 1 -b 16 -e signed-integer");
  ASSERT_EQ(cvl_DetectFormat(source.c_str()), CVL_FRM_WAV_16);
  struct Case {
    int code;
    const char* encoding;  // soxi -e
    int bits;
    int bytes;
  };
  // The byte counts cover audio only: 12000 samples take 12000 bytes at 8 bits and 24000 at 16
  // bits.
  const Case cases[] = {
      {CVL_FRM_WAV_A, "A-law", 8, 12000},
      {CVL_FRM_WAV_MU, "u-law", 8, 12000},
      {CVL_FRM_WAV_16, "Signed Integer PCM", 16, 24000},
      {CVL_FRM_WAV, "Unsigned Integer PCM", 8, 12000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    const std::string target = Path("out" + std::to_string(c.code) + ".wav");
    ASSERT_EQ(cvl_WaveToVoice(source.c_str(), CVL_FRM_WAV_16, target.c_str(), c.code), 0);
    EXPECT_EQ(Run("soxi -e " + target, "sox"), std::string(c.encoding) + "\n");
    EXPECT_EQ(Run("soxi -r " + target, "sox"), "8000\n");
    EXPECT_EQ(Run("soxi -c " + target, "sox"), "1\n");
    EXPECT_EQ(Run("soxi -s " + target, "sox"), "12000\n");
    EXPECT_EQ(Run("soxi -b " + target, "sox"), std::to_string(c.bits) + "\n");
    // The linear formats are expected with a 44-byte header and the two laws with 58 bytes, so the
    // 16-bit file is 24044 bytes long and the A-law file 12058.
    EXPECT_EQ(std::filesystem::file_size(target),
              static_cast<std::uintmax_t>(c.bytes + (c.bits == 16 || c.code == CVL_FRM_WAV ? 44 : 58)));
    EXPECT_EQ(cvl_DetectFormat(target.c_str()), c.code);
    // And back through the table route: the laws to 16 bits and each other.
    if (c.code == CVL_FRM_WAV_A || c.code == CVL_FRM_WAV_MU) {
      // Only the law files are expanded back to 16 bits; the sample count must still be 12000,
      // since the rate does not change.
      const std::string back = Path("back" + std::to_string(c.code) + ".wav");
      ASSERT_EQ(cvl_VoiceToWave(target.c_str(), c.code, back.c_str(), CVL_FRM_WAV_16), 0);
      EXPECT_EQ(Run("soxi -e " + back, "sox"), "Signed Integer PCM\n");
      EXPECT_EQ(Run("soxi -s " + back, "sox"), "12000\n");
    }
  }
}

// Covers rate conversion, mixing to one channel and mu-law encoding in one call. The source code
// is CVL_FRM_WAV in each case, for the 16-bit file as well as the 8-bit ones.
TEST_F(VoiceFiles, StereoCdRateBecomesMonoMuLawAt8000) {
  struct Case {
    const char* format;
    double seconds;
  };
  const Case cases[] = {{"-r 44100 -c 2 -b 16 -e signed-integer", 1.5},
                        {"-r 22050 -c 1 -b 8 -e unsigned-integer", 1.5},
                        {"-r 11025 -c 2 -b 8 -e unsigned-integer", 1.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const std::string source = Tone("cd.wav", c.format);
    const std::string target = Path("mu.wav");
    ASSERT_EQ(cvl_WaveToVoice(source.c_str(), CVL_FRM_WAV, target.c_str(), CVL_FRM_WAV_MU), 0);
    const long samples = std::stol(Run("soxi -s " + target, "sox"));
    // The result may be one sample off 12000, because the source length need not divide evenly:
    // 1.5 s at 11025 Hz is 16537.5 samples.
    EXPECT_NEAR(samples, c.seconds * 8000, 1);
    EXPECT_EQ(Run("soxi -e " + target, "sox"), "u-law\n");
    // The tone survives: sox measures about the same level as in the source.
    const std::string stat = Run("sox " + target + " -n stat 2>&1 | grep 'RMS     amplitude'", "sox");
    // sox writes its statistics to stderr, hence the redirection before grep. Without this check
    // an empty result would reach std::stod, which throws when it finds no number.
    ASSERT_FALSE(stat.empty());
    const double rms = std::stod(stat.substr(stat.find(':') + 1));
    // A sine's RMS is its peak divided by the square root of 2, here about 0.354. Lost samples,
    // wrong scaling or channels that cancel out would push the measured level outside the 0.02
    // margin.
    EXPECT_NEAR(rms, 0.5 / std::sqrt(2.0), 0.02);
  }
}

// WAV_Append takes the target, the file to add and a pause in milliseconds placed between them. It
// returns 1 on success and 0 on failure, the reverse of the conversion calls, where 0 is success.
TEST_F(VoiceFiles, AppendAddsSilenceAndSamplesAndFixesTheHeader) {
  const std::string source = Tone("src.wav", "-r 8000 -c 1 -b 16 -e signed-integer");
  const std::string a = Path("a.wav"), b = Path("b.wav");
  ASSERT_EQ(cvl_WaveToVoice(source.c_str(), CVL_FRM_WAV_16, a.c_str(), CVL_FRM_WAV_A), 0);
  ASSERT_EQ(cvl_WaveToVoice(source.c_str(), CVL_FRM_WAV_16, b.c_str(), CVL_FRM_WAV_A), 0);
  const std::string before = Read(a), other = Read(b);
  ASSERT_EQ(WAV_Append(a.c_str(), b.c_str(), 500), 1);
  const std::string after = Read(a);
  // 500 ms at 8000 one-byte samples per second is 4000 bytes of silence, followed by the 12000
  // bytes of the second file; its header is not copied.
  ASSERT_EQ(after.size(), before.size() + 4000 + 12000);
  // The original audio ends at 58 + 12000, so the silence starts there and the appended audio 4000
  // bytes later, at 58 + 16000.
  EXPECT_EQ(after.substr(58 + 12000, 4000), std::string(4000, '\x54'));
  EXPECT_EQ(after.substr(58 + 16000), other.substr(58));
  EXPECT_EQ(Run("soxi -s " + a, "sox"), "28000\n");

  // A 16-bit source is converted into the A-law target; 16-bit targets get zero silence.
  ASSERT_EQ(WAV_Append(a.c_str(), source.c_str(), 0), 1);
  // With a pause of 0 just the 12000 new samples are added to the 28000.
  EXPECT_EQ(Run("soxi -s " + a, "sox"), "40000\n");
  // Appending changes its target in place, so a copy is used; the untouched source still gives the
  // offset where the added bytes begin.
  const std::string w16 = Path("w16.wav");
  std::filesystem::copy_file(source, w16);
  ASSERT_EQ(WAV_Append(w16.c_str(), b.c_str(), 100), 1);
  // 100 ms is 800 samples, so the total is 12000 + 800 + 12000. In a 16-bit target those 800
  // samples are the 1600 zero bytes checked next.
  EXPECT_EQ(Run("soxi -s " + w16, "sox"), "24800\n");
  EXPECT_EQ(Read(w16).substr(Read(source).size(), 1600), std::string(1600, '\0'));

  EXPECT_EQ(WAV_Append(a.c_str(), Path("missing.wav").c_str(), 100), 0);
  EXPECT_EQ(Run("soxi -s " + a, "sox"), "40000\n");  // unchanged and still valid
}

// Takes A-law to the raw format and back. The raw file has no WAV header, just four mark bytes and
// then one byte per sample.
TEST_F(VoiceFiles, RawTelephonyFormatIsBitReversedCodesAfterTheMark) {
  const std::string source = Tone("src.wav", "-r 8000 -c 1 -b 16 -e signed-integer");
  const std::string alaw = Path("a.wav"), raw = Path("v.pcm"), back = Path("b.wav");
  ASSERT_EQ(cvl_WaveToVoice(source.c_str(), CVL_FRM_WAV_16, alaw.c_str(), CVL_FRM_WAV_A), 0);
  ASSERT_EQ(cvl_VoiceToWave(alaw.c_str(), CVL_FRM_WAV_A, raw.c_str(), CVL_FRM_PCM), 0);
  const std::string a = Read(alaw), r = Read(raw);
  ASSERT_EQ(r.size(), 4 + 12000u);
  EXPECT_EQ(r.substr(0, 4), "\x17\x17\x17\x17");
  // Spot-checks 13 positions, 0 to 11964; the whole-file comparison after the way back covers the
  // rest.
  for (std::size_t i = 0; i < 12000; i += 997)
    EXPECT_EQ(static_cast<std::uint8_t>(r[4 + i]),
              cvl_ReverseBits(static_cast<std::uint8_t>(a[58 + i])));
  EXPECT_EQ(cvl_DetectFormat(raw.c_str()), CVL_FRM_PCM);
  ASSERT_EQ(cvl_VoiceToWave(raw.c_str(), CVL_FRM_PCM, back.c_str(), CVL_FRM_WAV_A), 0);
  // The full files are compared, so the rebuilt header has to equal the original one as well as
  // the audio.
  EXPECT_EQ(Read(back), a);
  // Without the mark: 12.
  const std::string bad = Write("bad.pcm", "\x17\x17\x17\x16rest");
  // The fourth byte is 0x16 instead of 0x17, so one wrong mark byte is enough for refusal.
  EXPECT_EQ(cvl_VoiceToWave(bad.c_str(), CVL_FRM_PCM, back.c_str(), CVL_FRM_WAV_A), 12);
}

// The length is passed explicitly because the bytes usually contain zeros: 4 becomes 04 00 00 00,
// which would be cut after its first byte if taken as a C string.
std::string VoiceLe32(std::uint32_t v) {
  std::uint8_t b[4];
  win32::PutLe32(b, v);
  return std::string(reinterpret_cast<char*>(b), 4);
}
std::string VoiceLe16(std::uint16_t v) {
  std::uint8_t b[2];
  win32::PutLe16(b, v);
  return std::string(reinterpret_cast<char*>(b), 2);
}
// The braces build the string from four separate chars, highest byte first, so zero bytes are kept
// here too.
std::string VoiceBe32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}
std::string VoiceBe16(std::uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }

// Builds a complete 24-byte chunk: 8 bytes of name and size, then the 16-byte body. The
// bytes-per-second field is derived from rate and align, so 8000 with align 2 gives 16000, while a
// deliberately wrong align or bits value passes through unchanged.
std::string VoiceFmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                std::uint16_t align, std::uint16_t bits) {
  return "fmt " + VoiceLe32(16) + VoiceLe16(tag) + VoiceLe16(channels) + VoiceLe32(rate) + VoiceLe32(rate * align) +
         VoiceLe16(align) + VoiceLe16(bits);
}

TEST_F(VoiceFiles, HeaderReaderToleratesJunkAndRifxAndBoundsEveryChunk) {
  // A JUNK chunk (holding the word "fmt ") is stepped over; RIFX samples come back byte-swapped.
  const std::string rifx = Write(
      "x.wav", "RIFX" + VoiceBe32(48) + "WAVE" + "JUNK" + VoiceBe32(4) + "fmt " + "fmt " + VoiceBe32(16) + VoiceBe16(1) + VoiceBe16(1) +
                   VoiceBe32(8000) + VoiceBe32(16000) + VoiceBe16(2) + VoiceBe16(16) + "data" + VoiceBe32(4) +
                   std::string("\x12\x34\xfe\xdc", 4));
  {
    std::FILE* f = std::fopen(rifx.c_str(), "rb");
    WAV_FORMAT format;
    std::uint32_t length = 0;
    int detected = 0;
    bool be = false;
    // An expected code of 0 accepts whichever format is found and reports it through the detected
    // pointer; the last argument reports big-endian files.
    EXPECT_EQ(WAV_ReadHeader(f, format, length, 0, &detected, &be), 0);
    EXPECT_TRUE(be);
    EXPECT_EQ(detected, CVL_FRM_WAV_16);
    EXPECT_EQ(length, 4u);
    std::fclose(f);
    // WAV_ReadHeader only flags the byte order, whereas a handle delivers samples ready to use:
    // the file bytes 12 34 must arrive as the value 0x1234.
    VoiceFilePtr v = WAV_Open(rifx.c_str(), "rbS", WAV_OPTIONS{CVL_MSK_WAV_16});
    ASSERT_TRUE(v);
    std::int16_t s[2] = {};
    EXPECT_EQ(WAV_Read(s, 2, 2, *v), 2u);
    EXPECT_EQ(s[0], 0x1234);
    EXPECT_EQ(s[1], static_cast<std::int16_t>(0xfedc));
  }
  struct Case {
    const char* what;
    std::string bytes;
    int expected;  // 0: none, else checked instead of detected
    int status;
    // A positive value is the code to compare, 0 means the code is not compared, and -1 passes a
    // null pointer instead of a place for the result.
    int detected;
  };
  const std::string d = "data" + VoiceLe32(4) + "abcd";
  // Many RIFF sizes here are 4 although more chunks follow, and the accepted cases still expect
  // success, so the reader must not stop at that field. The chunk sizes do count: a format chunk
  // claiming 0x7ffffff0 bytes with 16 present is refused with 35.
  const Case cases[] = {
      {"not RIFF", "RIFZ" + VoiceLe32(4) + "WAVE", 0, 35, 0},
      {"no fmt", "RIFF" + VoiceLe32(4) + "WAVEdata", 0, 35, 0},
      {"short fmt", "RIFF" + VoiceLe32(20) + "WAVEfmt " + VoiceLe32(8) + "12345678", 0, 35, 0},
      {"fmt beyond the file", "RIFF" + VoiceLe32(20) + "WAVEfmt " + VoiceLe32(0x7ffffff0) + std::string(16, '\1'), 0, 35, 0},
      {"stereo A-law", "RIFF" + VoiceLe32(4) + "WAVE" + VoiceFmt(6, 2, 8000, 2, 8) + d, 0, 5, 0},
      {"A-law align", "RIFF" + VoiceLe32(4) + "WAVE" + VoiceFmt(6, 1, 8000, 2, 8) + d, 0, 8, 0},
      {"PCM 12 bits", "RIFF" + VoiceLe32(4) + "WAVE" + VoiceFmt(1, 1, 8000, 2, 12) + d, 0, 16, 0},
      {"ADPCM", "RIFF" + VoiceLe32(4) + "WAVE" + VoiceFmt(2, 1, 8000, 1, 4) + d, 0, 0, CVL_FRM_WAV_C},
      {"mu-law", "RIFF" + VoiceLe32(4) + "WAVE" + VoiceFmt(7, 1, 8000, 1, 8) + d, 0, 0, CVL_FRM_WAV_MU},
      {"expect A got mu", "RIFF" + VoiceLe32(4) + "WAVE" + VoiceFmt(7, 1, 8000, 1, 8) + d, CVL_FRM_WAV_A, 3, -1},
      {"expect 16 got 8", "RIFF" + VoiceLe32(4) + "WAVE" + VoiceFmt(1, 1, 8000, 1, 8) + d, CVL_FRM_WAV_16, 3, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Write("case.wav", c.bytes);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    WAV_FORMAT format;
    std::uint32_t length = 0;
    int detected = 0;
    EXPECT_EQ(WAV_ReadHeader(f, format, length, c.expected, c.detected < 0 ? nullptr : &detected,
                             nullptr),
              c.status);
    if (c.detected > 0) { EXPECT_EQ(detected, c.detected); }
    std::fclose(f);
  }
  // A data chunk claiming more than the file holds is cut to what is there.
  const std::string longData =
      Write("long.wav", "RIFF" + VoiceLe32(4) + "WAVE" + VoiceFmt(6, 1, 8000, 1, 8) + "data" +
                            VoiceLe32(0x7fffffff) + "abcdef");
  std::FILE* f = std::fopen(longData.c_str(), "rb");
  WAV_FORMAT format;
  std::uint32_t length = 0;
  EXPECT_EQ(WAV_ReadHeader(f, format, length, CVL_FRM_WAV_A, nullptr, nullptr), 0);
  // The chunk claims 0x7fffffff bytes but just the six of "abcdef" follow, so 6 is the length a
  // caller may rely on for reading.
  EXPECT_EQ(length, 6u);
  std::fclose(f);
}

// Chunks are walked by their sizes, as sox reads them: "fmt " inside a JUNK chunk and "data" in a
// comment of a LIST chunk before the audio are neither format nor samples.
TEST_F(VoiceFiles, ChunksAreWalkedBySizeAsSoxReadsThem) {
  std::string audio;
  // 4000 two-byte samples make the 8000 bytes announced in the data chunk.
  for (int i = 0; i < 4000; ++i) audio += VoiceLe16(static_cast<std::uint16_t>((i * 37) % 2000));
  // The LIST size of 18 is 4 for "INFO", 4 for "ICMT", 4 for the inner size and 6 for the text.
  // The closing zero is added as a char so that it counts; inside the literal it would be dropped
  // and the later chunks would shift by one byte.
  const std::string body = "WAVE" + ("JUNK" + VoiceLe32(4) + "fmt ") + VoiceFmt(1, 1, 8000, 2, 16) +
                           ("LIST" + VoiceLe32(18) + "INFOICMT" + VoiceLe32(6) + "data!" + '\0') +
                           "data" + VoiceLe32(8000) + audio;
  const std::string path = Write("chunks.wav", "RIFF" + VoiceLe32(static_cast<std::uint32_t>(body.size())) + body);
  EXPECT_EQ(Run("soxi -s " + path, "sox"), "4000\n");
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  WAV_FORMAT format;
  std::uint32_t length = 0;
  EXPECT_EQ(WAV_ReadHeader(f, format, length, CVL_FRM_WAV_16, nullptr, nullptr), 0);
  EXPECT_EQ(length, 8000u);
  std::vector<char> first(2);
  // After a successful header read the stream must stand on the first sample, so the caller can
  // read audio without seeking.
  ASSERT_EQ(std::fread(first.data(), 1, 2, f), 2u);
  EXPECT_EQ(std::string(first.data(), 2), audio.substr(0, 2));
  std::fclose(f);
}

// The whole "fmt " chunk with its extension bytes, and its refusals; opening with one reverse
// flag for reads and writes.
TEST_F(VoiceFiles, FormatWithExtensionAndOpenAs) {
  // The chunk announces 20 bytes but this string supplies 16 of them. Each case using it adds the
  // remaining four: a two-byte extension count and two extension bytes.
  const std::string fmt20 = "fmt " + VoiceLe32(20) + VoiceLe16(6) + VoiceLe16(1) + VoiceLe32(8000) +
                            VoiceLe32(8000) + VoiceLe16(1) + VoiceLe16(8);
  const std::string data = "data" + VoiceLe32(4) + "\x01\x02\x80\xff";
  struct Case {
    const char* what;
    std::string bytes;
    int status;
    std::string extension;
  } cases[] = {
      {"two extension bytes", "RIFF" + VoiceLe32(44) + "WAVE" + fmt20 + VoiceLe16(2) + "\xab\xcd" + data, 0, "\xab\xcd"},
      {"plain 16-byte chunk", "RIFF" + VoiceLe32(36) + "WAVE" + VoiceFmt(1, 1, 8000, 2, 16) + data, 0, ""},
      {"extension past the chunk", "RIFF" + VoiceLe32(44) + "WAVE" + fmt20 + VoiceLe16(5) + "\xab\xcd" + data, 35, ""},
      {"no fmt chunk", "RIFF" + VoiceLe32(16) + "WAVE" + data, 35, ""},
      {"not RIFF", "RIFZ" + VoiceLe32(16) + "WAVE" + data, 35, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Write("ex.wav", c.bytes);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    WAV_FORMAT_EX format;
    std::uint32_t length = 0;
    EXPECT_EQ(WAV_ReadFormatEx(f, format, length), c.status);
    std::fclose(f);
    // A refused header leaves nothing to compare. The stream is closed before this point, so
    // skipping does not leak it.
    if (c.status != 0) continue;
    EXPECT_EQ(std::string(format.extension.begin(), format.extension.end()), c.extension);
    EXPECT_EQ(length, 4u);
  }
  // Reuses the A-law file with extension bytes, which also shows that opening a handle finds the
  // audio behind a longer format chunk.
  const std::string alaw = Write("a.wav", cases[0].bytes);
  std::uint8_t plain[4] = {}, reversed[4] = {};
  VoiceFilePtr v = WAV_OpenAs(alaw.c_str(), "rbS", CVL_MSK_WAV_A, false);
  ASSERT_TRUE(v);
  EXPECT_EQ(WAV_Read(plain, 1, 4, *v), 4u);
  v = WAV_OpenAs(alaw.c_str(), "rbS", CVL_MSK_WAV_A, true);
  ASSERT_TRUE(v);
  EXPECT_EQ(WAV_Read(reversed, 1, 4, *v), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(plain), 4), "\x01\x02\x80\xff");
  // Reversing the bit order turns 0x01 into 0x80, 0x02 into 0x40 and 0x80 into 0x01, while 0xff
  // stays the same.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(reversed), 4), "\x80\x40\x01\xff");
  EXPECT_FALSE(WAV_OpenAs(Path("missing.wav").c_str(), "rbS", CVL_MSK_WAV_A, false));
}

TEST_F(VoiceFiles, ResamplingRefusesRatesAndLayoutsItCannotTake) {
  struct Case {
    int code;
    std::string fmt;
    int status;
  };
  const std::string d = "data" + VoiceLe32(4) + "abcd";
  // The refusals in order: a rate of zero, a rate of 4000, a frame size of 3 where two 8-bit
  // channels need 2, and a mu-law file announced as 16-bit linear. Each has its own status, so
  // callers can tell them apart.
  const Case cases[] = {{CVL_FRM_WAV, VoiceFmt(1, 1, 0, 1, 8), 6},
                        {CVL_FRM_WAV, VoiceFmt(1, 1, 4000, 1, 8), 7},
                        {CVL_FRM_WAV, VoiceFmt(1, 2, 8000, 3, 8), 61},
                        {CVL_FRM_WAV_16, VoiceFmt(7, 1, 8000, 1, 8), 120}};
  for (const Case& c : cases) {
    const std::string path = Write("in.wav", "RIFF" + VoiceLe32(4) + "WAVE" + c.fmt + d);
    EXPECT_EQ(cvl_WaveToVoice(path.c_str(), c.code, Path("out.wav").c_str(), CVL_FRM_WAV_A),
              c.status);
  }
}

// A handle presents the file in the format the caller asked for, whatever is stored on disk. The
// test reads through two conversions, then writes, seeks and truncates.
TEST_F(VoiceFiles, HandlesReadInTheCallersFormatAndWriteValidFiles) {
  const std::string source = Tone("src.wav", "-r 8000 -c 1 -b 16 -e signed-integer");
  const std::string alaw = Path("a.wav");
  ASSERT_EQ(cvl_WaveToVoice(source.c_str(), CVL_FRM_WAV_16, alaw.c_str(), CVL_FRM_WAV_A), 0);

  // Reading A-law as 16-bit: the decoded samples, through a temporary file removed at close.
  VoiceFilePtr in = WAV_Open(alaw.c_str(), "rbS", WAV_OPTIONS{CVL_MSK_WAV_16});
  ASSERT_TRUE(in);
  // The length is in bytes of the requested format: 12000 A-law codes read as 16-bit samples count
  // as 24000.
  EXPECT_EQ(WAV_GetLength(*in), 24000);
  std::vector<std::int16_t> samples(12000);
  EXPECT_EQ(WAV_Read(samples.data(), 2, samples.size(), *in), 12000u);
  const std::string a = Read(alaw);
  for (std::size_t i = 0; i < samples.size(); i += 331)
    EXPECT_EQ(samples[i], cvl_ALawToLinear(static_cast<std::uint8_t>(a[58 + i])));
  // The previous read took all the samples, so one more returns 0, as fread does at the end of a
  // file.
  EXPECT_EQ(WAV_Read(samples.data(), 2, 1, *in), 0u);
  EXPECT_EQ(WAV_Close(in), 0);
  // Counts regular files in the scratch directory after closing; just src.wav and a.wav should be
  // there.
  std::size_t entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir_)) entries += e.is_regular_file();
  EXPECT_EQ(entries, 2u);  // no temporary file left

  // A linear file of another rate is converted as a whole into a temporary file.
  const std::string cd = Tone("cd.wav", "-r 22050 -c 2 -b 8 -e unsigned-integer");
  in = WAV_Open(cd.c_str(), "rbS", WAV_OPTIONS{CVL_MSK_WAV_MU});
  ASSERT_TRUE(in);
  EXPECT_EQ(WAV_GetLength(*in), 12000);
  // Asks for more than is available and must get the 12000 converted bytes. The buffer holds 12000
  // two-byte samples, 24000 bytes, so a request of 20000 fits.
  EXPECT_EQ(WAV_Read(samples.data(), 1, 20000, *in), 12000u);
  EXPECT_EQ(WAV_Close(in), 0);
  entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir_)) entries += e.is_regular_file();
  EXPECT_EQ(entries, 3u);

  // Writing mu-law with the write bit-reverse flag, seeking back and overwriting.
  const std::string mu = Path("m.wav");
  // The last option reverses the bits of each byte on writing, so the 0x01 bytes supplied below
  // are stored as 0x80.
  VoiceFilePtr out = WAV_Open(mu.c_str(), "wb", WAV_OPTIONS{CVL_MSK_WAV_MU, false, true});
  ASSERT_TRUE(out);
  const std::vector<std::uint8_t> ones(800, 0x01);
  EXPECT_EQ(WAV_Write(ones.data(), 1, ones.size(), *out), 800u);
  // Positions count audio bytes without the header: 800 after writing 800 bytes, and the seek to
  // 100 below is measured the same way.
  EXPECT_EQ(WAV_Tell(*out), 800);
  EXPECT_EQ(WAV_Seek(*out, 100, SEEK_SET), 0);
  EXPECT_EQ(WAV_Write(ones.data(), 1, 10, *out), 10u);
  // Overwriting ten bytes in the middle must not shorten the file to the current position, 110.
  EXPECT_EQ(WAV_GetLength(*out), 800);
  // Cuts the audio to 400 bytes. After closing, the header has to agree, which soxi confirms by
  // reporting 400 samples.
  EXPECT_EQ(WAV_SetLength(*out, 400), 0);
  EXPECT_EQ(WAV_Close(out), 0);
  EXPECT_EQ(Run("soxi -s " + mu, "sox"), "400\n");
  EXPECT_EQ(Read(mu).substr(58), std::string(400, '\x80'));

  // A missing file and one without a WAV header both give an empty handle, so callers must test it
  // before use.
  EXPECT_FALSE(WAV_Open(Path("nothing.wav").c_str(), "rbS", WAV_OPTIONS{CVL_MSK_WAV_A}));
  const std::string text = Write("t.wav", "not a voice file at all");
  EXPECT_FALSE(WAV_Open(text.c_str(), "rbS", WAV_OPTIONS{CVL_MSK_WAV_A}));
}

// Converts between buffers in memory, where the size argument holds the capacity on entry and the
// byte count on return.
TEST(VoiceBuffers, ConvertBetweenLawsAndSixteenBits) {
  const std::uint8_t alaw[3] = {0xD5, 0x2A, 0x55};
  std::uint8_t out[8];
  std::uint32_t size = 4;
  // Three codes need 6 bytes as 16-bit samples but 4 are offered, so the call answers 57 and puts
  // the required 6 into size.
  EXPECT_EQ(cvl_ConvertWaveBuffer(CVL_MSK_WAV_A, alaw, 3, CVL_MSK_WAV_16, out, size), 57);
  EXPECT_EQ(size, 6u);
  // The size must be set again before each call, because the previous one overwrote it.
  size = sizeof out;
  EXPECT_EQ(cvl_ConvertWaveBuffer(CVL_MSK_WAV_A, alaw, 3, CVL_MSK_WAV_16, out, size), 0);
  EXPECT_EQ(static_cast<std::int16_t>(win32::GetLe16(out)), 8);
  EXPECT_EQ(static_cast<std::int16_t>(win32::GetLe16(out + 2)), -32256);
  std::uint8_t back[3];
  size = 3;
  EXPECT_EQ(cvl_ConvertWaveBuffer(CVL_MSK_WAV_16, out, 6, CVL_MSK_WAV_A, back, size), 0);
  // Decoded levels encode back to the codes they came from, so the round trip restores all three
  // bytes.
  EXPECT_EQ(std::memcmp(back, alaw, 3), 0);
  size = 3;
  EXPECT_EQ(cvl_ConvertWaveBuffer(CVL_MSK_WAV_A, alaw, 3, CVL_MSK_WAV_MU, back, size), 0);
  EXPECT_EQ(back[0], cvl_ALawToMuLaw(0xD5));
  size = 3;
  // An unsupported pair also returns 0, so the status alone does not prove that anything was
  // converted; a caller has to look at size as well.
  EXPECT_EQ(cvl_ConvertWaveBuffer(CVL_MSK_WAV, alaw, 3, CVL_MSK_WAV_A, back, size), 0);
  EXPECT_EQ(size, 0u);  // no such pair: nothing converted
}

}  // namespace
