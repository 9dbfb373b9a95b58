// Table-driven G3/G4 coding: rows are scanned for colour changes 64 bits at a time, codes are
// written through a 64-bit accumulator and read through a 64-bit bit reader with 13-bit (run
// lengths) and 7-bit (two-dimensional modes) lookup tables.
#include "richcvl/g3_codec.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#include "cheapcvl/cvl_status.h"
#include "cheapcvl/file_names.h"

namespace {

// Converts one-bit fax pages to and from Group 3 and Group 4 data, by whole page or by single row.
// Both directions go through run lists: the columns where the colour changes, starting from white,
// closed by four entries equal to the width. Encoding scans a row into such a list and writes its
// codes; decoding builds the list from the codes and paints it onto a white row. Two-dimensional
// rows also need the previous row's list, which is swapped in as the reference after each row. The
// code tables are built once and shared by all threads, while the start/stop calls merely keep a
// count under a mutex.
struct G3Code {
  std::uint16_t code;
  std::uint8_t length;
};

// ITU-T T.4 code words.
constexpr G3Code kG3WhiteTerm[64] = {
    {0x35, 8}, {0x07, 6}, {0x07, 4}, {0x08, 4}, {0x0B, 4}, {0x0C, 4}, {0x0E, 4}, {0x0F, 4},
    {0x13, 5}, {0x14, 5}, {0x07, 5}, {0x08, 5}, {0x08, 6}, {0x03, 6}, {0x34, 6}, {0x35, 6},
    {0x2A, 6}, {0x2B, 6}, {0x27, 7}, {0x0C, 7}, {0x08, 7}, {0x17, 7}, {0x03, 7}, {0x04, 7},
    {0x28, 7}, {0x2B, 7}, {0x13, 7}, {0x24, 7}, {0x18, 7}, {0x02, 8}, {0x03, 8}, {0x1A, 8},
    {0x1B, 8}, {0x12, 8}, {0x13, 8}, {0x14, 8}, {0x15, 8}, {0x16, 8}, {0x17, 8}, {0x28, 8},
    {0x29, 8}, {0x2A, 8}, {0x2B, 8}, {0x2C, 8}, {0x2D, 8}, {0x04, 8}, {0x05, 8}, {0x0A, 8},
    {0x0B, 8}, {0x52, 8}, {0x53, 8}, {0x54, 8}, {0x55, 8}, {0x24, 8}, {0x25, 8}, {0x58, 8},
    {0x59, 8}, {0x5A, 8}, {0x5B, 8}, {0x4A, 8}, {0x4B, 8}, {0x32, 8}, {0x33, 8}, {0x34, 8}};
// Make-up codes 64 .. 1728.
constexpr G3Code kG3WhiteMakeup[27] = {
    {0x1B, 5},  {0x12, 5},  {0x17, 6},  {0x37, 7},  {0x36, 8},  {0x37, 8},  {0x64, 8},
    {0x65, 8},  {0x68, 8},  {0x67, 8},  {0xCC, 9},  {0xCD, 9},  {0xD2, 9},  {0xD3, 9},
    {0xD4, 9},  {0xD5, 9},  {0xD6, 9},  {0xD7, 9},  {0xD8, 9},  {0xD9, 9},  {0xDA, 9},
    {0xDB, 9},  {0x98, 9},  {0x99, 9},  {0x9A, 9},  {0x18, 6},  {0x9B, 9}};
// Indexed by run length, with the code right-aligned in its length: a black run of 2 is 0x03 in 2
// bits, written 11.
constexpr G3Code kG3BlackTerm[64] = {
    {0x37, 10}, {0x02, 3},  {0x03, 2},  {0x02, 2},  {0x03, 3},  {0x03, 4},  {0x02, 4},
    {0x03, 5},  {0x05, 6},  {0x04, 6},  {0x04, 7},  {0x05, 7},  {0x07, 7},  {0x04, 8},
    {0x07, 8},  {0x18, 9},  {0x17, 10}, {0x18, 10}, {0x08, 10}, {0x67, 11}, {0x68, 11},
    {0x6C, 11}, {0x37, 11}, {0x28, 11}, {0x17, 11}, {0x18, 11}, {0xCA, 12}, {0xCB, 12},
    {0xCC, 12}, {0xCD, 12}, {0x68, 12}, {0x69, 12}, {0x6A, 12}, {0x6B, 12}, {0xD2, 12},
    {0xD3, 12}, {0xD4, 12}, {0xD5, 12}, {0xD6, 12}, {0xD7, 12}, {0x6C, 12}, {0x6D, 12},
    {0xDA, 12}, {0xDB, 12}, {0x54, 12}, {0x55, 12}, {0x56, 12}, {0x57, 12}, {0x64, 12},
    {0x65, 12}, {0x52, 12}, {0x53, 12}, {0x24, 12}, {0x37, 12}, {0x38, 12}, {0x27, 12},
    {0x28, 12}, {0x58, 12}, {0x59, 12}, {0x2B, 12}, {0x2C, 12}, {0x5A, 12}, {0x66, 12},
    {0x67, 12}};
// Entry i stands for a run of (i + 1) * 64.
constexpr G3Code kG3BlackMakeup[27] = {
    {0x0F, 10}, {0xC8, 12}, {0xC9, 12}, {0x5B, 12}, {0x33, 12}, {0x34, 12}, {0x35, 12},
    {0x6C, 13}, {0x6D, 13}, {0x4A, 13}, {0x4B, 13}, {0x4C, 13}, {0x4D, 13}, {0x72, 13},
    {0x73, 13}, {0x74, 13}, {0x75, 13}, {0x76, 13}, {0x77, 13}, {0x52, 13}, {0x53, 13},
    {0x54, 13}, {0x55, 13}, {0x5A, 13}, {0x5B, 13}, {0x64, 13}, {0x65, 13}};
// Extended make-up codes 1792 .. 2560, shared by both colours.
constexpr G3Code kG3ExtendedMakeup[13] = {
    {0x08, 11}, {0x0C, 11}, {0x0D, 11}, {0x12, 12}, {0x13, 12}, {0x14, 12}, {0x15, 12},
    {0x16, 12}, {0x17, 12}, {0x1C, 12}, {0x1D, 12}, {0x1E, 12}, {0x1F, 12}};

// kG3ModeZeros marks seven zero bits, which may open an EOL and need a longer look before they
// count as an error.
enum G3Mode : std::uint8_t {
  kG3ModeInvalid, kG3ModePass, kG3ModeHorizontal, kG3ModeVertical, kG3ModeZeros, kG3ModeExtension
};
// kG3KindZeros keeps a possible EOL or fill apart from a code that is simply invalid.
enum G3Kind : std::uint8_t { kG3KindInvalid, kG3KindTerm, kG3KindMakeup, kG3KindZeros };

// Result of looking up the next 13 bits: the run they start with and how many of those bits belong
// to its code.
struct G3DecodeEntry {
  std::uint16_t run;
  std::uint8_t length;
  std::uint8_t kind;
};
struct G3ModeEntry {
  std::uint8_t mode;
  std::uint8_t length;
  std::int8_t offset;  // vertical offset a1 - b1
};

// The longest run codes, the black make-ups from 448 up, have 13 bits, so one lookup settles any
// code.
constexpr int kG3LookupBits = 13;

struct G3Tables {
  // Encoder: [colour][run 0..63] and [colour][run / 64, 1..40]; colour 0 white, 1 black.
  G3Code term[2][64];
  G3Code makeup[2][41];
  std::array<G3DecodeEntry, 1 << kG3LookupBits> decode[2];
  std::array<G3ModeEntry, 128> modes;
};

// Fills the entries whose leading bits equal the code, whatever follows it. The white run of 2 is
// 0111, so shift is 9 and entries 0x0E00 to 0x0FFF all say run 2, length 4.
void G3FillDecode(std::array<G3DecodeEntry, 1 << kG3LookupBits>& table, G3Code c, int run,
                  G3Kind kind) {
  const unsigned shift = kG3LookupBits - c.length;
  for (unsigned i = unsigned(c.code) << shift; i < unsigned(c.code + 1) << shift; ++i)
    table[i] = {static_cast<std::uint16_t>(run), c.length, kind};
}

G3Tables* G3BuildTables() {
  auto* t = new G3Tables{};
  for (int colour = 0; colour < 2; ++colour) {
    const G3Code* term = colour == 0 ? kG3WhiteTerm : kG3BlackTerm;
    const G3Code* makeup = colour == 0 ? kG3WhiteMakeup : kG3BlackMakeup;
    auto& dec = t->decode[colour];
    dec.fill({0, 0, kG3KindInvalid});
    for (int i = 0; i < 64; ++i) {
      t->term[colour][i] = term[i];
      G3FillDecode(dec, term[i], i, kG3KindTerm);
    }
    // Make-ups are indexed by run / 64, and runs below 64 take none, so slot 0 is a placeholder.
    t->makeup[colour][0] = {0, 0};
    for (int i = 0; i < 27; ++i) {
      t->makeup[colour][i + 1] = makeup[i];
      G3FillDecode(dec, makeup[i], (i + 1) * 64, kG3KindMakeup);
    }
    for (int i = 0; i < 13; ++i) {
      // Slot 28 is 1792 / 64, which continues directly after the 27 ordinary make-ups and ends at
      // slot 40 for 2560.
      t->makeup[colour][i + 28] = kG3ExtendedMakeup[i];
      G3FillDecode(dec, kG3ExtendedMakeup[i], 1792 + i * 64, kG3KindMakeup);
    }
    // Eight or more leading zeros: an EOL, fill bits, or nothing valid.
    for (unsigned i = 0; i < (1u << (kG3LookupBits - 8)); ++i)
      if (dec[i].kind == kG3KindInvalid) dec[i].kind = kG3KindZeros;
  }
  // Code, length, mode and a1 - b1. The vertical codes must match kVertical in G3PutRow2D, or
  // pages written here would not read back.
  struct {
    unsigned code, length;
    G3Mode mode;
    int offset;
  } const modes[] = {{1, 1, kG3ModeVertical, 0},   {3, 3, kG3ModeVertical, 1},
                     {2, 3, kG3ModeVertical, -1},  {3, 6, kG3ModeVertical, 2},
                     {2, 6, kG3ModeVertical, -2},  {3, 7, kG3ModeVertical, 3},
                     {2, 7, kG3ModeVertical, -3},  {1, 4, kG3ModePass, 0},
                     {1, 3, kG3ModeHorizontal, 0}, {1, 7, kG3ModeExtension, 0},
                     {0, 7, kG3ModeZeros, 0}};
  t->modes.fill({kG3ModeInvalid, 0, 0});
  for (const auto& m : modes) {
    const unsigned shift = 7 - m.length;
    for (unsigned i = m.code << shift; i < (m.code + 1) << shift; ++i)
      t->modes[i] = {static_cast<std::uint8_t>(m.mode), static_cast<std::uint8_t>(m.length),
                     static_cast<std::int8_t>(m.offset)};
  }
  return t;
}

// Built once, on first use by any thread, and kept for the life of the process.
const G3Tables& G3GetTables() {
  // call_once makes other threads wait until the first has finished building, so none can see a
  // half-filled table.
  static std::once_flag once;
  static const G3Tables* tables = nullptr;
  std::call_once(once, [] { tables = G3BuildTables(); });
  return *tables;
}

// The first byte in memory becomes the top byte on a little-endian host, so the leftmost pixel or
// earliest code bit is bit 63. memcpy allows any alignment; 8 bytes must be readable.
inline std::uint64_t G3LoadBe64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

// ---- bit writer -------------------------------------------------------------------------------

class G3BitWriter {
 public:
  // Holds a reference to the output and empties it, so the vector must outlive the writer.
  explicit G3BitWriter(std::vector<std::uint8_t>& out) : out_(out) { out_.clear(); }
  // Room for `bytes` more bytes of codes.
  void Reserve(std::size_t bytes) {
    // Put does no bounds check of its own, so room must be reserved before codes are written. The
    // 16 extra bytes cover the 4-byte flushes and Finish.
    if (out_.size() < pos_ + bytes + 16) out_.resize(std::max(out_.size() * 2, pos_ + bytes + 16));
  }
  // Pending bits sit at the top of acc_ and number fewer than 32 between calls, so a code of up to
  // 32 bits fits. The code must have no bits set above its length, or it would corrupt the bits
  // before it.
  void Put(std::uint32_t code, int length) {
    acc_ |= static_cast<std::uint64_t>(code) << (64 - bits_ - length);
    bits_ += length;
    if (bits_ >= 32) {
      const std::uint32_t w = static_cast<std::uint32_t>(acc_ >> 32);
      std::uint8_t* p = out_.data() + pos_;
      p[0] = static_cast<std::uint8_t>(w >> 24);
      p[1] = static_cast<std::uint8_t>(w >> 16);
      p[2] = static_cast<std::uint8_t>(w >> 8);
      p[3] = static_cast<std::uint8_t>(w);
      pos_ += 4;
      acc_ <<= 32;
      bits_ -= 32;
    }
  }
  void PutZeros(int count) {
    // Works in chunks of 24 to stay inside Put's limit; a count of 0 writes nothing, which avoids
    // a shift by 64 on an empty accumulator.
    while (count > 24) {
      Put(0, 24);
      count -= 24;
    }
    if (count > 0) Put(0, count);
  }
  std::size_t BitCount() const { return pos_ * 8 + static_cast<std::size_t>(bits_); }
  // Writes out the last partial byte (zero filled) and trims the output to the data.
  void Finish() {
    // With 11 bits pending this writes two bytes and leaves bits_ at -5, hence the reset after the
    // loop.
    while (bits_ > 0) {
      out_[pos_++] = static_cast<std::uint8_t>(acc_ >> 56);
      acc_ <<= 8;
      bits_ -= 8;
    }
    bits_ = 0;
    out_.resize(pos_);
  }

 private:
  std::vector<std::uint8_t>& out_;
  std::size_t pos_ = 0;
  std::uint64_t acc_ = 0;
  int bits_ = 0;
};

// Emits one run: extended make-ups of 2560 while needed, a make-up code, then the terminating code.
template <class Writer>
inline void G3PutRun(Writer& w, const G3Tables& t, int colour, int run) {
  // 2623 is 2560 + 63, the longest run one make-up and one terminating code can express. A run of
  // 5200 becomes 2560, 2560, 64 and 16.
  while (run > 2623) {
    w.Put(t.makeup[colour][40].code, t.makeup[colour][40].length);
    run -= 2560;
  }
  if (run >= 64) {
    const G3Code& m = t.makeup[colour][run >> 6];
    w.Put(m.code, m.length);
    run &= 63;
  }
  // The terminating code is written even for a remainder of 0, since the reader goes on adding
  // make-ups until it meets one.
  w.Put(t.term[colour][run].code, t.term[colour][run].length);
}

// Zero fill and an EOL whose 1 bit ends a unit of `align` bits, with at least 11 zeros before it.
template <class Writer>
inline void G3PutAlignedEol(Writer& w, unsigned align) {
  // Starting from bit 4 with align 16, end is 16 and exactly 11 zeros go before the 1. From bit 5
  // only 10 would fit, so end moves on to 32.
  const std::size_t p = w.BitCount();
  const std::size_t end = (p + 12 + align - 1) / align * align;
  w.PutZeros(static_cast<int>(end - 1 - p));
  w.Put(1, 1);
}

// Codes alternate from white, so a row starting with black first gets a white run of 0. The loop
// ends at the first change equal to the width, which the list must therefore contain.
inline void G3PutRow1D(G3BitWriter& w, const G3Tables& t, const FaxRunList& runs, int width) {
  int a0 = 0;
  int colour = 0;
  for (std::size_t i = 0;; ++i) {
    const int a1 = std::min(runs[i], width);
    G3PutRun(w, t, colour, a1 - a0);
    a0 = a1;
    colour ^= 1;
    if (a0 >= width) break;
  }
}

// Two-dimensional (T.6) coding of a row against its reference row. Both lists carry at least
// four width entries at their end.
template <class Writer>
void G3PutRow2D(Writer& w, const G3Tables& t, const FaxRunList& cur, const FaxRunList& ref,
                int width) {
  // a0 starts just left of the row, so a reference change at column 0 still counts as lying to its
  // right.
  int a0 = -1;
  std::size_t i = 0;   // changes of the coding row passed so far; its parity is a0's colour
  std::size_t jb = 0;  // first reference change right of a0
  for (;;) {
    const int a1 = cur[i];
    while (ref[jb] <= a0 && ref[jb] < width) ++jb;
    // b1 must be a change towards the colour opposite to a0's. Even entries turn black and odd
    // ones white in both lists, so the parities of j and i have to agree. At worst j + 1 is two
    // past the first width entry, which is why the lists are closed with several.
    std::size_t j = jb;
    if ((j & 1) != (i & 1)) ++j;
    const int b1 = ref[j];
    const int b2 = ref[j + 1];
    if (b2 < a1) {
      w.Put(1, 4);  // pass
      // i stays as it is, because the colour does not change under the passed reference run.
      a0 = b2;
    } else if (a1 - b1 <= 3 && b1 - a1 <= 3) {
      static constexpr G3Code kVertical[7] = {{0x02, 7}, {0x02, 6}, {0x02, 3}, {0x01, 1},
                                             {0x03, 3}, {0x03, 6}, {0x03, 7}};
      // Indexed by a1 - b1 from -3 to 3; a change directly under its reference takes the one-bit
      // code in the middle.
      const G3Code& v = kVertical[a1 - b1 + 3];
      w.Put(v.code, v.length);
      a0 = a1;
      ++i;
    } else {
      const int a2 = cur[i + 1];
      const int colour = static_cast<int>(i & 1);
      w.Put(1, 3);  // horizontal
      // The first run of a row counts from column 0, not from the -1 that a0 starts with.
      G3PutRun(w, t, colour, a1 - std::max(a0, 0));
      G3PutRun(w, t, colour ^ 1, a2 - a1);
      a0 = a2;
      // Two runs were coded, so the parity and with it the colour are the same as before.
      i += 2;
    }
    if (a0 >= width) break;
  }
}

// ---- bit reader -------------------------------------------------------------------------------

class G3BitReader {
 public:
  // The data is not copied and must stay in place while the reader is used.
  G3BitReader(const std::uint8_t* data, std::size_t length) : p_(data), len_(length) { Refill(); }
  void Refill() {
    // After a refill at least 56 bits are held unless the data has run out, enough for any lookup
    // or 24-bit peek made here.
    if (bits_ > 56) return;
    if (pos_ + 8 <= len_) {
      // The load also brings in part of a byte that is not counted yet. With 13 bits held, 6 bytes
      // are counted (61 bits) and 3 more bits sit below them; the next refill ORs the same bits
      // into the same places, so they do no harm.
      acc_ |= G3LoadBe64(p_ + pos_) >> bits_;
      const int take = (63 - bits_) >> 3;
      pos_ += static_cast<std::size_t>(take);
      bits_ += take * 8;
    } else {
      while (bits_ <= 56 && pos_ < len_) {
        acc_ |= static_cast<std::uint64_t>(p_[pos_++]) << (56 - bits_);
        bits_ += 8;
      }
    }
  }
  // n must be 1 to 32. Beyond the end of the data the missing bits read as zeros, so callers test
  // NearEnd or Overrun before they trust a match.
  std::uint32_t Peek(int n) const { return static_cast<std::uint32_t>(acc_ >> (64 - n)); }
  void Skip(int n) {
    // Skipping more than is held empties the reader and leaves a lasting mark that Overrun
    // reports.
    if (n > bits_) {
      overrun_ = true;
      acc_ = 0;
      bits_ = 0;
      return;
    }
    // The byte-wise refill near the end can hold a full 64 bits, and shifting a 64-bit value by 64
    // is undefined.
    acc_ = n == 64 ? 0 : acc_ << n;
    bits_ -= n;
  }
  bool AtEnd() const { return bits_ == 0 && pos_ >= len_; }
  // The data has ended with fewer than `need` bits left.
  bool NearEnd(int need) const { return pos_ >= len_ && bits_ < need; }
  // Skips to the next byte boundary of the data.
  void AlignToByte() { Skip(bits_ & 7); }
  // Nothing but zero fill remains.
  bool OnlyZerosLeft() const {
    // Bits already loaded are tested first, then the bytes not yet loaded. Data used up to the
    // last bit also counts as only zeros.
    if (acc_ != 0) return false;
    for (std::size_t k = pos_; k < len_; ++k)
      if (p_[k] != 0) return false;
    return true;
  }
  bool Overrun() const { return overrun_; }
  // Skips zero bits; false when the data ends before a 1 bit.
  bool SkipZeros() {
    for (;;) {
      Refill();
      if (bits_ == 0) return false;
      if (acc_ != 0) {
        const int z = __builtin_clzll(acc_);
        // The 1 bit found may lie in the loaded but uncounted part. In that case the counted zeros
        // are dropped and the refill brings the bit in properly.
        if (z < bits_) {
          Skip(z);
          return true;
        }
      }
      Skip(bits_);
    }
  }

 private:
  const std::uint8_t* p_;
  std::size_t len_;
  std::size_t pos_ = 0;
  std::uint64_t acc_ = 0;
  int bits_ = 0;
  bool overrun_ = false;
};

// kG3RowEofb means an EOL code stood where a two-dimensional row should begin; kG3RowEol means it
// came after part of a row. kG3RowEnded leaves the run list without its closing entries.
enum G3RowResult { kG3RowDone, kG3RowEol, kG3RowEofb, kG3RowBadCode, kG3RowEnded };

// Appends a change, cancelling it against an equal previous one (a run of length 0).
inline void G3PushChange(FaxRunList& runs, int pos) {
  // Removing the pair keeps the index parity equal to the colour. When a run of 0 follows a change
  // at 5, the second 5 takes the first one away and the earlier colour carries on.
  if (!runs.empty() && runs.back() == pos)
    runs.pop_back();
  else
    runs.push_back(pos);
}

// Four entries let the search for b1 and b2 in the next row read past the last change without a
// bounds check.
inline void G3CloseRuns(FaxRunList& runs, int width) {
  for (int k = 0; k < 4; ++k) runs.push_back(width);
}

// One run length of the colour (make-ups and terminating code); -1 EOL or fill ahead, -2 bad code.
inline int G3ReadRun(G3BitReader& br, const G3Tables& t, int colour) {
  int run = 0;
  for (;;) {
    br.Refill();
    const G3DecodeEntry e = t.decode[colour][br.Peek(kG3LookupBits)];
    if (e.kind == kG3KindTerm) {
      br.Skip(e.length);
      return run + e.run;
    }
    if (e.kind == kG3KindMakeup) {
      br.Skip(e.length);
      run += e.run;
      // Bounds the sum, since make-up codes can follow one another without limit in damaged data.
      if (run > CVL_FAX_MAX_WIDTH) return -2;
      continue;
    }
    // Near the end a failed lookup may come merely from the zeros that stand in for missing bits,
    // so this returns -3 for ended data rather than calling the code bad.
    if (br.NearEnd(e.kind == kG3KindZeros ? 12 : kG3LookupBits)) return -3;
    if (e.kind == kG3KindZeros && br.Peek(11) == 0) return -1;
    return -2;
  }
}

// The number of changes held has the same parity as colour, because an empty run removes one entry
// instead of adding one.
G3RowResult G3ReadRow1D(G3BitReader& br, const G3Tables& t, int width, FaxRunList& runs) {
  runs.clear();
  int a0 = 0;
  int colour = 0;
  while (a0 < width) {
    const int run = G3ReadRun(br, t, colour);
    if (br.Overrun() || run == -3) return kG3RowEnded;
    if (run == -1) {
      if (colour == 1) G3PushChange(runs, a0);  // a short row ends white
      G3CloseRuns(runs, width);
      return kG3RowEol;
    }
    if (run < 0) {
      G3CloseRuns(runs, width);
      return kG3RowBadCode;
    }
    // Runs reaching past the right edge are cut at the width, which also ends the row.
    a0 = std::min(a0 + run, width);
    G3PushChange(runs, a0);
    colour ^= 1;
  }
  G3CloseRuns(runs, width);
  return kG3RowDone;
}

G3RowResult G3ReadRow2D(G3BitReader& br, const G3Tables& t, int width, const FaxRunList& ref,
                        FaxRunList& runs) {
  runs.clear();
  int a0 = -1;
  std::size_t jb = 0;
  while (a0 < width) {
    br.Refill();
    const G3ModeEntry m = t.modes[br.Peek(7)];
    // The parity of the change count is the current colour: even is white, odd is black.
    const std::size_t i = runs.size();
    // Asks for only as many bits as the mode found really uses, so a one-bit code at the very end
    // of the data is still accepted.
    if (br.NearEnd(m.mode == kG3ModeZeros ? 12 : (m.length ? m.length : 7))) return kG3RowEnded;
    if (m.mode == kG3ModeZeros) {
      if (br.Peek(12) == 1) {
        // EOL: in G4 data the first half of EOFB, in G3 data the start of the next row.
        if (a0 < 0 && runs.empty()) return kG3RowEofb;
        // An odd count means a black run is open. Ending it at a0 leaves the rest of the row
        // white.
        if (i & 1) G3PushChange(runs, std::max(a0, 0));
        G3CloseRuns(runs, width);
        return kG3RowEol;
      }
      G3CloseRuns(runs, width);
      return kG3RowBadCode;
    }
    if (m.mode == kG3ModeInvalid || m.mode == kG3ModeExtension) {
      G3CloseRuns(runs, width);
      return kG3RowBadCode;
    }
    br.Skip(m.length);
    if (m.mode == kG3ModeHorizontal) {
      const int colour = static_cast<int>(i & 1);
      const int r1 = G3ReadRun(br, t, colour);
      // An error in the first run is carried into r2, so no second run is read from a wrong
      // position.
      const int r2 = r1 < 0 ? r1 : G3ReadRun(br, t, colour ^ 1);
      if (br.Overrun() || r1 == -3 || r2 == -3) return kG3RowEnded;
      if (r1 < 0 || r2 < 0) {
        G3CloseRuns(runs, width);
        return kG3RowBadCode;
      }
      const int a1 = std::min(std::max(a0, 0) + r1, width);
      const int a2 = std::min(a1 + r2, width);
      G3PushChange(runs, a1);
      G3PushChange(runs, a2);
      a0 = a2;
      continue;
    }
    if (br.Overrun()) return kG3RowEnded;
    while (ref[jb] <= a0 && ref[jb] < width) ++jb;
    std::size_t j = jb;
    // The same parity rule as in G3PutRow2D; encoder and decoder must choose the same b1.
    if ((j & 1) != (i & 1)) ++j;
    if (m.mode == kG3ModePass) {
      // Moves a0 to b2 without recording a change, so the current colour continues below the
      // reference run.
      a0 = ref[j + 1];
      continue;
    }
    const int a1 = ref[j] + m.offset;
    // A vertical change must stay inside the row and move to the right of a0. This keeps the list
    // ascending, as painting and the next row's reference search expect. At the start of the row,
    // where a0 is -1, column 0 is allowed.
    if (a1 > width || a1 < 0 || (a1 <= a0 && a0 >= 0) || (!runs.empty() && a1 < runs.back())) {
      G3CloseRuns(runs, width);
      return kG3RowBadCode;
    }
    runs.push_back(a1);
    a0 = a1;
  }
  G3CloseRuns(runs, width);
  return kG3RowDone;
}

// Blackens pixels s up to but not including e; an empty range changes nothing.
inline void G3ClearBits(std::uint8_t* row, int s, int e) {
  if (s >= e) return;
  const int sb = s >> 3;
  const int eb = e >> 3;
  if (sb == eb) {
    // For s = 3 and e = 6 the mask is 0x1F & ~0x03 = 0x1C, which covers columns 3 to 5.
    row[sb] &= static_cast<std::uint8_t>(~((0xFFu >> (s & 7)) & ~(0xFFu >> (e & 7))));
    return;
  }
  row[sb] &= static_cast<std::uint8_t>(~(0xFFu >> (s & 7)));
  if (eb - sb > 1) std::memset(row + sb + 1, 0, static_cast<std::size_t>(eb - sb - 1));
  // When e falls on a byte boundary, row[eb] holds no pixel of the run and may lie past the row,
  // so it is left alone.
  if (e & 7) row[eb] &= static_cast<std::uint8_t>(0xFFu >> (e & 7));
}

// Position of the first pixel at or after pos whose colour differs from the current one.
inline int G3FindChange(const std::uint8_t* row, int pos, int width, bool currentWhite) {
  const int nbytes = (width + 7) >> 3;
  // Bytes missing at the end of the row are filled with the current colour, so they cannot look
  // like a change.
  const std::uint8_t pad = currentWhite ? 0xFF : 0x00;
  while (pos < width) {
    const int byte = pos >> 3;
    std::uint64_t w;
    if (byte + 8 <= nbytes) {
      w = G3LoadBe64(row + byte);
    } else {
      std::uint8_t tmp[8];
      for (int k = 0; k < 8; ++k) tmp[k] = byte + k < nbytes ? row[byte + k] : pad;
      w = G3LoadBe64(tmp);
    }
    // White pixels are 1 bits, so inverting while in white makes the first differing pixel the
    // first 1 in either case.
    if (currentWhite) w = ~w;
    // Drops the pixels left of pos. For pos 13 the word covers pixels 8 to 71, and if nothing is
    // found the scan goes on at 72.
    w <<= (pos & 7);
    if (w) return std::min(width, pos + __builtin_clzll(w));
    pos = (byte + 8) << 3;
  }
  return width;
}

std::mutex g3_use_mutex;
int g3_use_count = 0;

// Maps 8, 9 and 13 onto 14, 15 and 21, so callers may use either number; other values pass
// unchanged.
int G3NormaliseFormat(int f) {
  if (f == 8) return 14;
  if (f == 9) return 15;
  if (f == 13) return 21;
  return f;
}

// The coders serve the bitmap format (21) to and from Group 3 (14) and Group 4 (15).
bool G3CoderServes(int fromFormat, int toFormat) {
  const int a = G3NormaliseFormat(fromFormat);
  const int b = G3NormaliseFormat(toFormat);
  return (a == 21 && (b == 14 || b == 15)) || (b == 21 && (a == 14 || a == 15));
}

}  // namespace

// A 16-pixel row with black pixels 4 to 6 gives 4, 7 and then 16 four times. Entries at even
// positions start black runs and those at odd positions end them.
void cvl_RowToRuns(const std::uint8_t* row, int width, FaxRunList& runs) {
  runs.clear();
  int pos = 0;
  bool white = true;
  while (pos < width) {
    const int next = G3FindChange(row, pos, width, white);
    if (next >= width) break;
    runs.push_back(next);
    white = !white;
    pos = next;
  }
  G3CloseRuns(runs, width);
}

void cvl_RunsToRow(const FaxRunList& runs, int width, std::uint8_t* row) {
  // Starts from white in whole 16-bit words, so row needs that many bytes even when the width ends
  // earlier.
  std::memset(row, 0xFF, static_cast<std::size_t>((width + 15) / 16) * 2);
  // Takes the changes in pairs, black start and black end; the first start at the width ends the
  // work.
  for (std::size_t k = 0; k + 1 < runs.size(); k += 2) {
    const int s = std::min(runs[k], width);
    if (s >= width) break;
    G3ClearBits(row, s, std::min(runs[k + 1], width));
  }
}

int cvl_EncodeFaxPage(const FaxPageBitmap& page, unsigned coding, std::vector<std::uint8_t>& out) {
  if (!cvl_IsG3Coding(coding) && !cvl_IsG4Coding(coding)) return CVL_ERR_NO_MATCH;
  // These checks come before the writer is created, so a refused page leaves out as it was.
  if (page.width <= 0 || page.width > CVL_FAX_MAX_WIDTH || page.height < 0 ||
      page.bits.size() < page.Stride() * static_cast<std::size_t>(page.height))
    return CVL_ERR_NOMEM;
  const G3Tables& t = G3GetTables();
  const int width = page.width;
  G3BitWriter w(out);
  FaxRunList cur, ref;
  // The first Group 4 row is coded against an imaginary white row, which has no change before the
  // width.
  ref.assign(4, width);
  // Worst case a little over 13 bits a pixel (alternating pixels in horizontal mode).
  const std::size_t rowBound = static_cast<std::size_t>(width) * 2 + 16;
  const bool g4 = cvl_IsG4Coding(coding);
  if (!g4) {
    // T.4 starts a page with an EOL; readers such as libtiff look for it before the first row.
    w.Reserve(4);
    G3PutAlignedEol(w, 16);
  }
  for (int y = 0; y < page.height; ++y) {
    cvl_RowToRuns(page.Row(y), width, cur);
    w.Reserve(rowBound);
    if (g4) {
      G3PutRow2D(w, t, cur, ref, width);
      // The row just coded becomes the reference, and the old list is reused as storage for the
      // next row.
      cur.swap(ref);
    } else {
      G3PutRow1D(w, t, cur, width);
      G3PutAlignedEol(w, 16);
    }
  }
  w.Reserve(16);
  if (g4) {
    // Two EOL codes without fill or alignment form the EOFB that closes Group 4 data.
    w.Put(1, 12);
    w.Put(1, 12);
  } else {
    w.PutZeros(static_cast<int>((8 - w.BitCount() % 8) % 8));
    // Six EOL codes in a row are the RTC that ends a Group 3 page; at 72 bits they fit the 16
    // bytes reserved above.
    for (int k = 0; k < 6; ++k) w.Put(1, 12);
  }
  w.Finish();
  // Done after Finish, because reversal works on whole bytes and the last partial one has to be
  // written first.
  if (cvl_IsReversedCoding(coding)) cvl_ReverseBitsInPlace(out.data(), out.size());
  return CVL_OK;
}

// A height of 0 means unknown: rows are added until the data ends. With a known height the page
// keeps that many rows, and those not reached stay white. rowsPerStrip matters only for Group 4,
// and the two-dimensional option only for Group 3.
int cvl_DecodeFaxPage(const std::uint8_t* data, std::size_t length, unsigned coding, int width,
                      int height, FaxPageBitmap& page, unsigned options, int rowsPerStrip) {
  if (!cvl_IsG3Coding(coding) && !cvl_IsG4Coding(coding)) return CVL_ERR_NO_MATCH;
  if (width <= 0 || width > CVL_FAX_MAX_WIDTH || height < 0 || height > CVL_FAX_MAX_HEIGHT)
    return CVL_ERR_NO_MATCH;
  std::vector<std::uint8_t> reversed;
  if (cvl_IsReversedCoding(coding)) {
    // Works on a copy, so the caller's data keeps its bit order.
    reversed.assign(data, data + length);
    cvl_ReverseBitsInPlace(reversed.data(), reversed.size());
    data = reversed.data();
  }
  const G3Tables& t = G3GetTables();
  page.width = width;
  page.height = 0;
  const std::size_t stride = page.Stride();
  page.bits.clear();
  if (height > 0) page.bits.assign(stride * static_cast<std::size_t>(height), 0xFF);
  G3BitReader br(data, length);
  FaxRunList cur, ref;
  ref.assign(4, width);
  const bool g4 = cvl_IsG4Coding(coding);
  const bool twoD = !g4 && (options & CVL_DECODE_G3_2D);
  int status = CVL_OK;
  int y = 0;
  for (; height == 0 || y < height; ++y) {
    if (height == 0 && y >= CVL_FAX_MAX_HEIGHT) break;
    G3RowResult r;
    if (g4 && rowsPerStrip > 0 && y > 0 && y % rowsPerStrip == 0) {
      // A new strip: coded on its own, from a byte boundary, against a white reference row.
      br.Refill();
      // The previous strip may close with its own EOFB, which is 0x001001 in 24 bits; it has to go
      // before the byte alignment.
      if (!br.NearEnd(24) && br.Peek(24) == 0x001001) br.Skip(24);
      br.AlignToByte();
      ref.assign(4, width);
    }
    if (g4) {
      if (br.OnlyZerosLeft()) break;
      r = G3ReadRow2D(br, t, width, ref, cur);
      if (r == kG3RowEofb && height > 0 && rowsPerStrip > 0 && y % rowsPerStrip != 0) {
        // EOFB closing a strip before its last row: the rest of the strip's rows stay white.
        br.Skip(24);
        br.AlignToByte();
        ref.assign(4, width);
        // Set to the strip's last row, so the loop's increment lands on the next strip. With 8
        // rows a strip and y = 10 this gives 15, and decoding resumes at 16.
        y = (y / rowsPerStrip + 1) * rowsPerStrip - 1;
        continue;
      }
      if (r == kG3RowEofb && height > 0) {
        // EOFB before the page's last row ends it only when nothing but fill follows; coded rows
        // after it are a damaged page (a premature end of line).
        br.Refill();
        br.Skip(br.NearEnd(24) ? 12 : 24);
        if (!br.OnlyZerosLeft()) status = CVL_ERR_BAD_CODE;
        break;
      }
      // With the height unknown, an EOFB or data running out before any change of a new row is the
      // normal end of the page.
      if (r == kG3RowEofb || (r == kG3RowEnded && y > 0 && cur.empty())) break;
      if (r == kG3RowEnded) {
        status = CVL_ERR_INPUT_ENDED;
        break;
      }
      // Later Group 4 rows are coded relative to this one and nothing marks where the next begins,
      // so decoding stops and the failed row is not drawn.
      if (r == kG3RowBadCode || r == kG3RowEol) {
        status = CVL_ERR_BAD_CODE;
        break;
      }
    } else {
      // Fill bits and EOLs before the row; two or more in a row after the first row are RTC.
      int eols = 0;
      bool rowIs2D = false;
      for (;;) {
        br.Refill();
        // Fewer than 11 zeros ahead means row data starts here; otherwise the zeros and the 1 bit
        // after them are taken as one EOL.
        if (br.AtEnd() || br.Peek(11) != 0) break;
        if (!br.SkipZeros()) break;
        br.Skip(1);
        ++eols;
        if (twoD) {
          br.Refill();
          // In two-dimensional Group 3 data a tag bit follows the EOL: 1 announces a
          // one-dimensional row, 0 one coded against the row before.
          rowIs2D = br.Peek(1) == 0;
          br.Skip(1);
        }
      }
      if (br.AtEnd() || br.Overrun()) break;
      if (eols >= 2 && y > 0 && height == 0) break;  // RTC (with a known height: a strip's end)
      r = rowIs2D ? G3ReadRow2D(br, t, width, ref, cur) : G3ReadRow1D(br, t, width, cur);
      if (r == kG3RowEnded) {
        status = CVL_ERR_INPUT_ENDED;
        break;
      }
      if (r == kG3RowBadCode) {
        // Resynchronise at the next EOL; the row keeps what was decoded.
        for (;;) {
          br.Refill();
          if (br.AtEnd()) break;
          // Stops in front of the EOL without consuming it, because the loop at the start of the
          // next row expects to find it there.
          if (br.Peek(11) == 0) break;
          br.Skip(1);
        }
      }
      if (r == kG3RowEofb) {
        cur.assign(4, width);
      }
    }
    // With an unknown height the buffer grows a row at a time; a known height was allocated in
    // full before the loop.
    if (height == 0) page.bits.resize(stride * static_cast<std::size_t>(y + 1));
    cvl_RunsToRow(cur, width, page.bits.data() + stride * static_cast<std::size_t>(y));
    cur.swap(ref);
  }
  // With no height given, y is the number of rows drawn when the loop ended.
  page.height = height > 0 ? height : y;
  if (height > 0) page.bits.resize(stride * static_cast<std::size_t>(height), 0xFF);
  return status;
}

int FaxCoderStart(int fromFormat, int toFormat) {
  if (!G3CoderServes(fromFormat, toFormat)) return CVL_ERR_NO_MATCH;
  // Builds the tables at start, so the first page does not have to wait for them.
  G3GetTables();
  std::lock_guard<std::mutex> lock(g3_use_mutex);
  ++g3_use_count;
  return CVL_OK;
}

int FaxCoderStop(int fromFormat, int toFormat) {
  if (!G3CoderServes(fromFormat, toFormat)) return CVL_ERR_NO_MATCH;
  std::lock_guard<std::mutex> lock(g3_use_mutex);
  // A surplus stop is traced and still reported as success, and the count does not go below zero.
  // The tables themselves stay in memory whatever the count.
  if (g3_use_count <= 0) {
    g3_use_count = 0;
    cvl_Trace(CVL_TRACE_WARN, 0, "FaxCoderStop: coder tables released more often than started");
    return CVL_OK;
  }
  --g3_use_count;
  return CVL_OK;
}

int FaxCoderUseCount() {
  std::lock_guard<std::mutex> lock(g3_use_mutex);
  return g3_use_count;
}

// Starts a row-by-row job with an all-white reference line. FaxEncodeRuns takes the width from
// this state, so it must be set before the first row.
void FaxRefLineInit(int width, FaxRowCoderState& state) {
  state.width = width;
  state.reference.assign(4, width);
}

void FaxRefLineFree(FaxRowCoderState& state) {
  state.reference.clear();
  state.reference.shrink_to_fit();
}

void FaxLineToRuns(const std::uint8_t* line, FaxRunList& runs, int words, int width) {
  // words counts 16-pixel units of data actually present in line; the row may be wider than that.
  const int dataBits = std::max(0, words) * 16;
  if (dataBits >= width) {
    cvl_RowToRuns(line, width, runs);
    return;
  }
  cvl_RowToRuns(line, dataBits, runs);
  // Removes the four closing entries, which stand at the end of the data rather than at the row
  // width. With 32 data pixels in a width of 64 and black from 28 on, the list becomes 28, then
  // 28, 32, and is closed with 64.
  runs.resize(runs.size() - 4);
  if (runs.size() & 1) runs.push_back(dataBits);  // the row is white after the data
  G3CloseRuns(runs, width);
}

namespace {

// Writes codes into a caller's fixed buffer at a bit count (OR-ing into zeroed bytes).
class G3BufferWriter {
 public:
  // Keeps the caller's pointer and does no bounds check, so the buffer needs room for whatever is
  // put.
  G3BufferWriter(std::uint8_t* buffer, std::size_t bitCount) : buf_(buffer), bits_(bitCount) {}
  void Put(std::uint32_t code, int length) {
    for (int k = length - 1; k >= 0; --k) {
      if ((code >> k) & 1) buf_[bits_ >> 3] |= static_cast<std::uint8_t>(0x80u >> (bits_ & 7));
      ++bits_;
    }
  }
  // Only moves the position; the skipped bits are zeros because the buffer was cleared beforehand.
  void PutZeros(int count) { bits_ += static_cast<std::size_t>(count); }
  std::size_t BitCount() const { return bits_; }

 private:
  std::uint8_t* buf_;
  std::size_t bits_;
};

}  // namespace

// Appends one row at bitCount. Coding 8 writes one-dimensional codes and an EOL ending on a byte
// boundary; coding 9 codes against the reference row in state. Returns 0 when written, and 1 when
// the row does not fit or the width or list is unusable.
int FaxEncodeRuns(const FaxRunList& runs, int coding, FaxRowCoderState& state, std::size_t size,
                  std::uint8_t* buffer, std::size_t& bitCount) {
  if (coding != 8 && coding != 9) return CVL_ERR_NO_MATCH;
  const int width = state.width;
  if (width <= 0 || runs.size() < 4) return 1;
  // The row is coded into a scratch buffer first, so a row that does not fit leaves the
  // caller's buffer untouched.
  std::vector<std::uint8_t> scratch;
  G3BitWriter w(scratch);
  w.Reserve(static_cast<std::size_t>(width) * 2 + 16);
  // The scratch data starts with as many zeros as the last buffer byte already has bits used, so
  // both share the same byte grid. At bitCount 21, lead is 5 and the codes are merged from byte 2
  // on. The EOL alignment then holds for the buffer too.
  const unsigned lead = static_cast<unsigned>(bitCount & 7);
  w.PutZeros(static_cast<int>(lead));
  const G3Tables& t = G3GetTables();
  if (coding == 8) {
    G3PutRow1D(w, t, runs, width);
    G3PutAlignedEol(w, 8);
  } else {
    if (state.reference.size() < 4) state.reference.assign(4, width);
    G3PutRow2D(w, t, runs, state.reference, width);
    state.reference = runs;
  }
  const std::size_t codedBits = w.BitCount() - lead;
  w.Finish();
  if ((bitCount + codedBits + 7) / 8 > size) return 1;
  std::uint8_t* dst = buffer + bitCount / 8;
  // The first byte may carry the end of the previous row, so the codes are ORed in. The buffer
  // must therefore be zero from bitCount onward.
  for (std::size_t k = 0; k < scratch.size(); ++k) dst[k] |= scratch[k];
  bitCount += codedBits;
  return 0;
}

// The bytes 00 10 01 hold two EOL codes, so three rounds give the six of an RTC. It starts at the
// next byte boundary: from bit 21 it fills bytes 3 to 11 and sets bitCount to 96. No size is
// passed, so the caller must have nine bytes free there.
void FaxPutRtc(std::uint8_t* buffer, std::size_t& bitCount) {
  std::size_t byte = (bitCount + 7) / 8;
  for (int k = 0; k < 3; ++k) {
    buffer[byte++] = 0x00;
    buffer[byte++] = 0x10;
    buffer[byte++] = 0x01;
  }
  bitCount = byte * 8;
}

// Follows the last code directly, without alignment, and adds 24 bits. They are ORed in, so the
// bytes ahead must be zero and the caller must have room for them.
void FaxPutEofb(std::uint8_t* buffer, std::size_t& bitCount) {
  G3BufferWriter w(buffer, bitCount);
  w.Put(1, 12);
  w.Put(1, 12);
  bitCount = w.BitCount();
}

void FaxReverseBits(std::uint8_t* buffer, std::size_t count) {
  cvl_ReverseBitsInPlace(buffer, count);
}
