// Run-length coding stream buffers (PackBits as used by TIFF) over another standard stream.
// cobuf codes what is written into it and passes the packets on; cibuf reads packets and hands
// out the decoded bytes. costream / cistream own such a buffer with an inline 4096-byte area.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <streambuf>
#include <vector>

namespace gen::ipc {

inline constexpr int kCodingPlain = 0;
inline constexpr int kCodingPackBits = 1;
inline constexpr std::size_t kCodingAreaSize = 4096;

// Codes the packet at the start of block[0, size). Returns the bytes consumed (0 when nothing can
// be produced yet) and appends the packet to out. Runs are ≥3 equal bytes (≤128), literals ≤128;
// a tail that may still grow is left alone unless final.
std::size_t PackBitsEncodeBlock(const std::uint8_t* block, std::size_t size, bool final,
                                std::vector<std::uint8_t>& out);

// Whole-buffer helpers (the stream buffers below produce exactly the same bytes).
std::vector<std::uint8_t> PackBitsEncode(const std::uint8_t* data, std::size_t size);
// False when the input ends inside a packet.
bool PackBitsDecode(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out);

class cobuf : public std::streambuf {
 public:
  cobuf(std::ostream& target, int mode) : target_(target), mode_(mode) {}
  ~cobuf() override;
  cobuf(const cobuf&) = delete;
  cobuf& operator=(const cobuf&) = delete;

 protected:
  int_type overflow(int_type c) override;
  std::streambuf* setbuf(char_type* s, std::streamsize n) override;
  int sync() override;

 private:
  bool Flush(bool final);

  std::ostream& target_;
  int mode_;
  std::vector<std::uint8_t> packet_;
};

class cibuf : public std::streambuf {
 public:
  cibuf(std::istream& source, int mode) : source_(source), mode_(mode) {}
  cibuf(const cibuf&) = delete;
  cibuf& operator=(const cibuf&) = delete;

 protected:
  std::streamsize showmanyc() override;
  int_type underflow() override;
  std::streamsize xsgetn(char_type* s, std::streamsize n) override;
  std::streambuf* setbuf(char_type* s, std::streamsize n) override;

 private:
  std::istream& source_;
  int mode_;
  char_type* area_ = nullptr;
  std::size_t area_size_ = 0;
};

class costream : public std::ostream {
 public:
  costream(std::ostream& target, int mode);
  ~costream() override;

 private:
  std::array<char, kCodingAreaSize> area_{};
  cobuf buf_;
};

class cistream : public std::istream {
 public:
  cistream(std::istream& source, int mode);

 private:
  std::array<char, kCodingAreaSize> area_{};
  cibuf buf_;
};

}  // namespace gen::ipc
