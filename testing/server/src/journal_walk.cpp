// The journal walk over the server's journal records: the order of the journal's index by
// recipient, inbox state, folder and mid.
#include <algorithm>
#include <cstring>
#include <optional>
#include <tuple>

#include "server_impl.h"
#include "tpxclient/wire.h"

namespace testing_server {
namespace {

namespace walkwire = tpx::wire;

constexpr std::size_t kWalkRequestHead = 20;
// With the head this makes 96 bytes, the least a request may have.
constexpr std::size_t kWalkKeyLength = 76;  // recipient 64, inbox state twice, folder, mid
constexpr std::size_t kWalkRecipient = 228;
constexpr std::size_t kWalkInboxState = 1358;
constexpr std::size_t kWalkFolder = 1616;

}  // namespace

void JournalWalkRead(const Exchange& ex, Message& answer) {
  const Object* object = ex.request.Find(SMI_OBJTAG_DBAREAD);
  // The length is tested before the key length is read at offset 6, so a short object is not read
  // past its end.
  if (!object || object->is_file() || object->data.size() < kWalkRequestHead + kWalkKeyLength ||
      walkwire::GetU16(reinterpret_cast<const std::uint8_t*>(object->data.data()) + 6) != kWalkKeyLength) {
    answer.header.status = 2;
    ex.Send(std::move(answer));
    return;
  }
  const auto* p = reinterpret_cast<const std::uint8_t*>(object->data.data());
  const std::uint16_t flags = walkwire::GetU16(p + 16);
  const std::uint8_t* key = p + kWalkRequestHead;
  // Within the key the recipient fills bytes 0 to 63, the state is at 64, the folder at 68 and the
  // mid at 72.
  const std::uint16_t state = walkwire::GetU16(key + 64);
  const auto start = std::make_tuple(walkwire::GetU32(key + 68), walkwire::GetU32(key + 72));
  const bool after = (flags & 0x80) != 0;
  std::optional<t_send> next;
  // One pass that keeps the smallest match, so the records may come in any order.
  for (const t_send& r : ex.server.JournalRecords()) {
    if (std::memcmp(r.field(kWalkRecipient), key, 64) != 0 || r.u16(kWalkInboxState) != state) continue;
    const auto at = std::make_tuple(r.u32(kWalkFolder), r.mid());
    // From folder 5, mid 10, the flag skips that very record and the next candidate is (5, 11);
    // without it (5, 10) itself matches.
    if (after ? at <= start : at < start) continue;
    if (!next || at < std::make_tuple(next->u32(kWalkFolder), next->mid())) next = r;
  }
  // When nothing is left, the answer carries an empty object and keeps its status, unlike the
  // status 2 of a malformed request.
  answer.objects.push_back(Object::Data(
      SMI_OBJTAG_DBAREAD,
      next ? std::string(reinterpret_cast<const char*>(next->bytes.data()), next->bytes.size()) : std::string()));
  ex.Send(std::move(answer));
}

}  // namespace testing_server
