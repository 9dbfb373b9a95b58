// The typed variable block that accompanies ACD monitor reports: a chain of little-endian records
// (magic 0x12345678, present flag, next-record offset, variable number 1..40, type 1..6, quality,
// payload). `CVarData` keeps the last value of each of the 40 variables.
//
// Every read is bounded by the block: payloads must fit, texts must end inside the block, record
// and list offsets must move forward. Access to the slots takes the store's lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace agentpanel {

inline constexpr std::uint32_t kVarDataMagic = 0x12345678;
inline constexpr int kVarDataSlots = 40;

enum VarType : std::uint8_t {
  kVarNumber = 1,
  kVarTwoValues = 2,
  kVarText = 3,
  kVarList = 4,
  kVarPair = 5,
  kVarThreeValues = 6,
};

struct VarListElement {
  std::uint8_t tag = 0;
  std::string text;
  bool operator==(const VarListElement&) const = default;
};

struct VarSlot {
  std::uint8_t type = 0;  // 0: never received
  std::uint8_t quality = 0;
  std::array<std::int32_t, 3> values{};
  std::string text;
  std::vector<VarListElement> list;  // in reverse block order
};

class CVarData {
 public:
  using LogSink = std::function<void(const std::string&)>;

  explicit CVarData(LogSink log = {});

  // Stores the records of a block; an empty block succeeds. On failure the slots already stored
  // stay.
  bool Parse(const std::uint8_t* block, std::size_t length);

  // Typed reads of variable 1..40; none when the slot holds another type.
  std::optional<std::int32_t> GetNumber(int var) const;
  std::optional<std::string> GetText(int var) const;
  std::optional<std::vector<VarListElement>> GetList(int var) const;
  // Type 5: both values; the panel shows the second.
  std::optional<std::pair<std::int32_t, std::int32_t>> GetPair(int var) const;
  VarSlot Slot(int var) const;

  void Clear();

 private:
  void Log(const std::string& text) const;
  // Reads one record's payload at offset; false when it does not fit. end: just past the bytes read.
  bool ReadPayload(const std::uint8_t* block, std::size_t length, std::size_t offset,
                   VarSlot& slot, std::size_t& end) const;
  bool ReadList(const std::uint8_t* block, std::size_t length, std::size_t offset,
                std::vector<VarListElement>& out, std::size_t& end) const;

  LogSink log_;
  mutable std::mutex lock_;
  std::array<VarSlot, kVarDataSlots> slots_{};
};

// The VARVIEW list for a variable set (1..5) and a list of variable numbers ended by 0:
// "&NAME" per number. None for an unknown set, a number outside the set, or 40 or more numbers.
std::optional<std::string> CreateVarStr(int set, const int* numbers,
                                        const CVarData::LogSink& log = {});

// The name and type (0 when the set gives none) of variable `number` in a set; none when absent.
std::optional<std::pair<std::string, int>> VarSetEntry(int set, int number);

}  // namespace agentpanel
