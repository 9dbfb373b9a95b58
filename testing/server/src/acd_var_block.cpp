/*
 * Builds a block of variable records with the low byte first, one record for each call of Number,
 * Text, List or Pair. These pack their value and pass it to Record, which puts a 12-byte header
 * before it. Record also chains the records: last_ holds the start of the previous one, whose next
 * field is filled in when its successor is added.
 */
#include "testing_server/acd_var_block.h"

namespace testing_server {

namespace {

void VarBlockPut(std::string& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void VarBlockSet16(std::string& out, std::size_t at, std::uint32_t v) {
  out[at] = static_cast<char>(v & 0xFF);
  out[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

}  // namespace

void AcdVarBlock::Record(int var, int type, const std::string& payload) {
  const std::size_t at = bytes_.size();
  // The next field lies 6 bytes into a header. If a Number opens an empty block it takes 12 + 4 =
  // 16 bytes, so its next field becomes 16; the last record keeps 0.
  if (last_ != std::string::npos) VarBlockSet16(bytes_, last_ + 6, static_cast<std::uint32_t>(at));
  VarBlockPut(bytes_, 0x12345678, 4);
  VarBlockPut(bytes_, 1, 2);  // present
  VarBlockPut(bytes_, 0, 2);  // next: none yet
  VarBlockPut(bytes_, static_cast<std::uint32_t>(var), 2);
  VarBlockPut(bytes_, static_cast<std::uint32_t>(type), 1);
  VarBlockPut(bytes_, 0, 1);  // quality
  bytes_ += payload;
  last_ = at;
}

AcdVarBlock& AcdVarBlock::Number(int var, std::int32_t value) {
  std::string p;
  VarBlockPut(p, static_cast<std::uint32_t>(value), 4);
  Record(var, 1, p);
  return *this;
}

AcdVarBlock& AcdVarBlock::Text(int var, const std::string& value) {
  Record(var, 3, value + '\0');
  return *this;
}

AcdVarBlock& AcdVarBlock::List(int var, const std::vector<std::string>& items) {
  std::string p;
  if (items.empty()) VarBlockPut(p, 0, 4);  // one element marked absent: the empty list
  // The reader reverses the block order: write the last element first.
  for (std::size_t k = items.size(); k-- > 0;) {
    const std::string& text = items[k];
    // Distance to the following element: "ab" takes 4 + 2 + 1 = 7 bytes. The element written last
    // has 0.
    VarBlockPut(p, k == 0 ? 0 : static_cast<std::uint32_t>(4 + text.size() + 1), 2);
    VarBlockPut(p, 1, 1);  // present
    VarBlockPut(p, 0, 1);  // tag
    p += text + '\0';
  }
  Record(var, 4, p);
  return *this;
}

AcdVarBlock& AcdVarBlock::Pair(int var, std::int32_t first, std::int32_t second) {
  std::string p;
  VarBlockPut(p, static_cast<std::uint32_t>(first), 4);
  VarBlockPut(p, static_cast<std::uint32_t>(second), 4);
  Record(var, 5, p);
  return *this;
}

}  // namespace testing_server
