// The journal walk request: one entry at a time, in the order of the journal's index by
// recipient, inbox state, folder and message id.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "client_mailbox/box_reader.h"
#include "dba/directory.h"
#include "dba/text_conversion.h"
#include "directory/journal_record.h"
#include "directory/session.h"
#include "tpxclient/wire.h"

namespace mailbox {
namespace {

constexpr std::uint16_t kWalkIndex = 33;
constexpr std::size_t kWalkHead = 20;
constexpr std::size_t kWalkAddress = 64;
constexpr std::size_t kWalkKey = kWalkAddress + 2 + 2 + 4 + 4;  // address, state twice, folder, id
constexpr std::size_t kWalkMatch = kWalkAddress + 2 + 2;         // the walk stays in its address and state
constexpr std::size_t kEntryInboxState = 1358;
constexpr std::size_t kEntryFolder = 1616;
constexpr std::size_t kEntryRecipient = 228;

}  // namespace

std::vector<unsigned char> JournalNextEntryRequest(const std::string& userAddress, int walkKind, std::uint32_t folder,
                                                   std::uint32_t mid, std::uint16_t box) {
  (void)box;  // the walk's index holds every entry of the user, whatever the box
  if (userAddress.empty() || userAddress.size() >= kWalkAddress || walkKind < 0 || walkKind > 0xFFFF) return {};
  std::vector<unsigned char> request(kWalkHead + kWalkKey);
  const auto put16 = [&](std::size_t at, std::uint16_t v) {
    request[at] = static_cast<unsigned char>(v);
    request[at + 1] = static_cast<unsigned char>(v >> 8);
  };
  const auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) request[at + i] = static_cast<unsigned char>(v >> (8 * i));
  };
  put16(0, 0x1011);
  put16(2, 1);  // journal database
  put16(4, kWalkIndex);
  put16(6, static_cast<std::uint16_t>(kWalkKey));
  put16(8, static_cast<std::uint16_t>(directory::kEntrySize));
  put16(10, 0);  // no mask: deleted entries are walked too
  put16(12, 1);  // one entry
  put16(14, static_cast<std::uint16_t>(kWalkMatch));
  put16(16, 0x92);  // after the key, prefix match, answer in memory
  put16(18, 1);  // ascending
  std::memcpy(request.data() + kWalkHead, userAddress.data(), userAddress.size());
  put16(kWalkHead + kWalkAddress, static_cast<std::uint16_t>(walkKind));
  put16(kWalkHead + kWalkAddress + 2, static_cast<std::uint16_t>(walkKind));
  put32(kWalkHead + kWalkAddress + 4, folder);
  put32(kWalkHead + kWalkAddress + 8, mid);
  return request;
}

bool JournalNextEntry(const std::string& userAddress, int walkKind, std::uint32_t folder, std::uint32_t mid,
                      directory::JRNREC& entry, std::uint16_t box) {
  const std::vector<unsigned char> request = JournalNextEntryRequest(userAddress, walkKind, folder, mid, box);
  if (request.empty()) return false;
  unsigned char answer[directory::kEntrySize] = {};
  std::uint32_t length = 0;
  if (!DBA_Read(request.data(), request.size(), answer, sizeof answer, &length) || length != directory::kEntrySize)
    return false;
  // Only an entry of the walk that lies after the key: an answer outside it ends the walk, so a
  // peer that answers the same entry again cannot keep a caller walking for ever.
  const std::uint32_t nextFolder = tpx::wire::GetU32(answer + kEntryFolder), nextMid = tpx::wire::GetU32(answer);
  const bool ours = strnlen(reinterpret_cast<const char*>(answer + kEntryRecipient), kWalkAddress) ==
                        userAddress.size() &&
                    std::memcmp(answer + kEntryRecipient, userAddress.data(), userAddress.size()) == 0 &&
                    (answer[kEntryInboxState] | answer[kEntryInboxState + 1] << 8) == walkKind;
  if (!ours || nextFolder < folder || (nextFolder == folder && nextMid <= mid)) return false;
  ::JournalRecordOemToAnsi(answer);
  if (const std::optional<TIME_ZONE_INFORMATION> zone = CurrentJournalDateZone()) JournalDatesToLocal(answer, *zone);
  entry.set_kind(directory::kKindJournal);
  std::memcpy(entry.entry(), answer, directory::kEntrySize);
  return true;
}

}  // namespace mailbox
