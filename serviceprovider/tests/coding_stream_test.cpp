/*
 * Checks the PackBits coding of the coding streams from several sides: fixed examples, malformed
 * input, seeded random data, and libtiff as an outside judge. The helpers push bytes through a
 * costream into a string and read them back through a cistream, so most tests compare whole
 * buffers. Packed stream output is also held against the one-shot PackBitsEncode, which must give
 * the same packets however the writes were cut. The libtiff tests need the tiffcp tool and Python,
 * and exchange files in a temporary directory.
 */
#include "serviceprovider/coding_stream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Writes data through a coding stream in pieces of the given size, then destroys the stream.
std::string EncodeByStream(const Bytes& data, std::size_t piece, int mode = gen::ipc::kCodingPackBits) {
  // The inner block ends cs before out is read: bytes still held back for an unfinished packet
  // reach out only when the stream is flushed or destroyed. piece must be at least 1, or the loop
  // never advances.
  std::ostringstream out;
  {
    gen::ipc::costream cs(out, mode);
    for (std::size_t pos = 0; pos < data.size(); pos += piece) {
      cs.write(reinterpret_cast<const char*>(data.data() + pos),
               static_cast<std::streamsize>(std::min(piece, data.size() - pos)));
    }
  }
  return out.str();
}

// Asks for want bytes and keeps the gcount() that really came. Callers ask for more than they
// expect, so surplus decoded bytes would show up as a mismatch.
Bytes DecodeByStream(const std::string& coded, std::size_t want, int mode = gen::ipc::kCodingPackBits) {
  std::istringstream in(coded);
  gen::ipc::cistream cs(in, mode);
  Bytes out(want);
  cs.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(want));
  out.resize(static_cast<std::size_t>(cs.gcount()));
  return out;
}

// Lets packets be written with signed control bytes: -127 is stored as 0x81.
Bytes Packets(std::initializer_list<int> values) {
  Bytes b;
  for (int v : values) b.push_back(static_cast<std::uint8_t>(v));
  return b;
}

// Mixes runs of one value with stretches of mixed bytes, each 1 to 300 long, so that many pass the
// 128-byte packet limit. The last stretch may overshoot and is cut to size.
Bytes RandomRuns(std::mt19937& rng, std::size_t size) {
  Bytes data;
  std::uniform_int_distribution<int> len(1, 300), byte(0, 3), kind(0, 2);
  while (data.size() < size) {
    const int n = len(rng);
    if (kind(rng) == 0) {
      data.insert(data.end(), static_cast<std::size_t>(n), static_cast<std::uint8_t>(byte(rng)));
    } else {
      for (int i = 0; i < n; ++i) data.push_back(static_cast<std::uint8_t>(rng() & (byte(rng) ? 0xFF : 1)));
    }
  }
  data.resize(size);
  return data;
}

TEST(PackBits, EncoderExamples) {
  struct Case {
    const char* name;
    Bytes input;
    Bytes coded;
  };
  // A control byte n >= 0 precedes n + 1 literal bytes; a negative n repeats the next byte 1 - n
  // times. So 200 equal bytes become -127 (128 times) and -71 (72 times). A run of two after
  // literals stays in the literal packet, while a run of three gets its own.
  const std::vector<Case> cases = {
      {"200 equal bytes", Bytes(200, 0x41), Packets({-127, 0x41, -71, 0x41})},
      {"literal then run", Packets({1, 2, 3, 3, 3}), Packets({1, 1, 2, -2, 3})},
      {"two equal at the end", Packets({7, 9, 9}), Packets({2, 7, 9, 9})},
      {"two equal only", Packets({9, 9}), Packets({1, 9, 9})},
      {"single byte", Packets({5}), Packets({0, 5})},
      {"empty", Bytes{}, Bytes{}},
      {"run of 128 then 1", Bytes(129, 0), Packets({-127, 0, 0, 0})},
      {"run of 3 inside literals", Packets({1, 4, 4, 4, 2}), Packets({0, 1, -2, 4, 0, 2})},
  };
  for (const auto& c : cases) {
    // The same packets must come out whether the input arrives byte by byte, in threes or in one
    // write.
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
      EXPECT_EQ(EncodeByStream(c.input, piece), Str(c.coded)) << c.name << ", pieces of " << piece;
    }
    EXPECT_EQ(gen::ipc::PackBitsEncode(c.input.data(), c.input.size()), c.coded) << c.name;
  }
  // Literals never exceed 128 bytes and -128 is never emitted.
  Bytes ramp(300);
  // Neighbours differ by 7, so there are no runs: 300 bytes make literal packets of 128, 128 and
  // 44, plus three control bytes, 303 in all. The controls sit at 0, 129 and 258, the last being
  // 44 - 1 = 43.
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::uint8_t>(i * 7);
  const Bytes coded = gen::ipc::PackBitsEncode(ramp.data(), ramp.size());
  ASSERT_EQ(coded.size(), 303u);
  EXPECT_EQ(coded[0], 127);
  EXPECT_EQ(coded[129], 127);
  EXPECT_EQ(coded[258], 43);
}

TEST(PackBits, UnfinishedTailWaitsForTheFinalFlush) {
  std::ostringstream out;
  gen::ipc::costream cs(out, gen::ipc::kCodingPackBits);
  const Bytes head = Packets({1, 2, 3, 3, 3, 3});
  cs.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
  // Forcing the area out (more than 4096 bytes) must not cut the pending run.
  Bytes more(5000, 3);
  cs.write(reinterpret_cast<const char*>(more.data()), static_cast<std::streamsize>(more.size()));
  const std::string before = out.str();
  EXPECT_LT(before.size(), 2 + 3 + 2u * (5004 / 128 + 1));
  EXPECT_EQ(before.substr(0, 3), Str(Packets({1, 1, 2})));
  // The run is 4 + 5000 = 5004 bytes long, that is 39 full packets and 12 bytes over. Before the
  // flush only full packets may appear; a shorter one would mean that the run was cut.
  for (std::size_t i = 3; i < before.size(); i += 2) EXPECT_EQ(Str(Packets({-127, 3})), before.substr(i, 2));
  cs.flush();
  Bytes all = head;
  all.insert(all.end(), more.begin(), more.end());
  EXPECT_EQ(out.str(), Str(gen::ipc::PackBitsEncode(all.data(), all.size())));
}

TEST(PackBits, DecoderHandlesStandardAndBrokenInput) {
  // -128 is a no-op; a literal cut short hands out what came, then end of file.
  EXPECT_EQ(DecodeByStream(Str(Packets({-128, 2, 1, 2, 3, -1, 9})), 100), Packets({1, 2, 3, 9, 9}));
  // The control 4 promises five literals but only two follow; below, -3 has no byte to repeat and
  // so yields nothing.
  EXPECT_EQ(DecodeByStream(Str(Packets({0, 5, 4, 1, 2})), 100), Packets({5, 1, 2}));
  EXPECT_EQ(DecodeByStream(Str(Packets({0, 5, -3})), 100), Packets({5}));
  Bytes out;
  // Unlike the stream, the one-shot decoder reports a truncated packet by returning false.
  EXPECT_FALSE(gen::ipc::PackBitsDecode(Packets({4, 1}).data(), 2, out));
  EXPECT_FALSE(gen::ipc::PackBitsDecode(Packets({-4}).data(), 1, out));

  std::istringstream in("x");
  gen::ipc::cibuf unbuffered(in, gen::ipc::kCodingPackBits);
  // Called on the buffer itself, because an istream would catch the exception and only set badbit.
  EXPECT_THROW(unbuffered.sgetc(), std::invalid_argument);
}

TEST(PackBits, RandomRoundTripThroughStreams) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 40; ++round) {
    const Bytes data = RandomRuns(rng, rng() % 20000);
    // The 1 + keeps the piece size above zero.
    const std::size_t piece = 1 + rng() % 5000;
    for (int mode : {gen::ipc::kCodingPlain, gen::ipc::kCodingPackBits}) {
      const std::string coded = EncodeByStream(data, piece, mode);
      if (mode == gen::ipc::kCodingPackBits) {
        EXPECT_EQ(coded, Str(gen::ipc::PackBitsEncode(data.data(), data.size())));
        for (std::size_t i = 0; i < coded.size();) {  // walk the packets: no -128 control byte
          const auto k = static_cast<std::int8_t>(coded[i]);
          ASSERT_NE(k, -128);
          // A run packet takes 2 bytes; a literal packet takes its control byte plus k + 1 bytes.
          i += k < 0 ? 2 : static_cast<std::size_t>(k) + 2;
        }
      } else {
        EXPECT_EQ(coded, Str(data));
      }
      EXPECT_EQ(DecodeByStream(coded, data.size() + 10, mode), data) << "round " << round;
    }
  }
}

// libtiff judges both directions: our packets as a PackBits strip, and its packets decoded by us.
class PackBitsTiff : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v tiffcp >/dev/null 2>&1") != 0)
      GTEST_FAIL() << "tiffcp is missing: install the Debian package libtiff-tools";
    // Process id and test name keep tests running side by side out of each other's files.
    dir_ = std::filesystem::temp_directory_path() /
           ("packbits_tiff_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string P(const char* name) const { return (dir_ / name).string(); }
  static void Save(const std::string& path, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // next command reads it.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string Load(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  static void Run(const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }

  std::string Script() const { return std::string(VELDRA_SOURCE_DIR) + "/serviceprovider/tests/tiff_strip.py"; }

  std::filesystem::path dir_;
};

TEST_F(PackBitsTiff, LibtiffDecodesOurOutputAndWeDecodeIts) {
  std::mt19937 rng(99);
  std::vector<Bytes> inputs = {Bytes(200, 0x41), Packets({1, 2, 3, 3, 3}), RandomRuns(rng, 70000)};
  Bytes noise(5000);
  for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
  inputs.push_back(noise);
  for (const Bytes& data : inputs) {
    const std::string width = std::to_string(data.size());
    // Ours → libtiff.
    Save(P("coded.bin"), EncodeByStream(data, 777));
    // 32773 is TIFF's compression code for PackBits; the 1 used further down means uncompressed.
    Run("/usr/bin/python3 " + Script() + " wrap " + P("coded.bin") + " " + width + " 32773 " + P("ours.tif"));
    Run("tiffcp -c none " + P("ours.tif") + " " + P("plain.tif"));
    Run("/usr/bin/python3 " + Script() + " strips " + P("plain.tif") + " " + P("plain.bin"));
    EXPECT_EQ(Load(P("plain.bin")), Str(data)) << "libtiff decoding of our packets, size " << width;
    // libtiff → ours.
    Save(P("raw.bin"), Str(data));
    Run("/usr/bin/python3 " + Script() + " wrap " + P("raw.bin") + " " + width + " 1 " + P("raw.tif"));
    // Here libtiff does the packing. Only the decoded data is compared, since another encoder may
    // split the same bytes into different packets.
    Run("tiffcp -c packbits " + P("raw.tif") + " " + P("theirs.tif"));
    Run("/usr/bin/python3 " + Script() + " strips " + P("theirs.tif") + " " + P("theirs.bin"));
    EXPECT_EQ(DecodeByStream(Load(P("theirs.bin")), data.size() + 10), data) << "size " << width;
  }
}

}  // namespace
