// The variable block that accompanies the ACD peer's monitor texts, written as the server's ACD
// writes it: a chain of little-endian records (magic 0x12345678, present flag, offset of the next
// record from the block start, variable number, type, quality, payload). Lists are written so
// that a reader that reverses them gets the elements in the order they were added.
//
//   AcdVarBlock b;
//   b.Number(19, 3).Pair(25, 0, 42).List(16, {"7,1,201,202,0,3"});
//   acd.PushText("ALICE", "MONAGENTSTATUS ...", b.Bytes());
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_server {

class AcdVarBlock {
 public:
  AcdVarBlock& Number(int var, std::int32_t value);                  // type 1
  AcdVarBlock& Text(int var, const std::string& value);              // type 3
  AcdVarBlock& List(int var, const std::vector<std::string>& items);  // type 4
  AcdVarBlock& Pair(int var, std::int32_t first, std::int32_t second);  // type 5
  const std::string& Bytes() const { return bytes_; }

 private:
  void Record(int var, int type, const std::string& payload);

  std::string bytes_;
  std::size_t last_ = std::string::npos;  // offset of the last record
};

}  // namespace testing_server
