/*
 * Builds the login and transaction requests a client sends to a server and reads the answers to
 * them. Each builder generates a message with one tagged object, finds that object's record inside
 * it and writes fields at fixed offsets. The readers find the object by the same tag in the
 * received bytes and copy the values out.
 */
#include "client_requests.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "tpxclient/smi_keys.h"
#include "tpxclient/wire.h"

namespace e2e_client {
namespace {

constexpr std::uint32_t kLoginSize = 132;
constexpr std::uint16_t kAnswerSuccess = 1;
constexpr std::size_t kNameSize = 64;
// Byte offsets in the transaction record. The names sit back to back: sender 8 + 64 = 72, where
// the recipient starts. The query ends at 1036 + 512 = 1548, so kTransactionSize must be at least
// that.
constexpr std::size_t kTransactionStatus = 4, kTransactionSender = 8, kTransactionRecipient = 72;
constexpr std::size_t kTransactionQuery = 1036, kTransactionQuerySize = 512;

}  // namespace

void PutText(std::uint8_t* field, std::size_t size, const std::string& text) {
  // Cuts long text to leave one byte spare, so a 64-byte field takes at most 63. The size must not
  // be 0, as size - 1 would wrap and nothing would be cut.
  tpx::wire::PutFieldText(field, size, std::string_view(text).substr(0, size - 1));
}

SmiMessagePtr LoginRequest(const std::string& self, const std::string& system,
                           const std::string& user, const std::string& password) {
  std::string upper = password;
  // Upper-casing before hashing makes "abc" and "ABC" give the same hash. The unsigned char cast
  // matters because toupper is undefined for negative values other than EOF.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  SmiMessagePtr login(SMI_GenHeader(self.c_str(), system.c_str(), 0, SMI_LOGIN, SMI_REQUEST, 0,
                                    SMI_OBJTAG_LOGIN, kLoginSize));
  std::uint8_t* record = SMI_GetObjectData(login.get(), SMI_MAX_SIZE, SMI_OBJTAG_LOGIN);
  if (!record) return nullptr;
  PutText(record, kNameSize, user);
  tpx::wire::PutU32(record + kNameSize, SMI_NameHashOem(upper.c_str()));
  return login;
}

// An empty result can mean an unreadable header, a refusal or no login object; callers can't tell
// which.
std::string ConfirmedUser(const std::vector<std::uint8_t>& answer) {
  SmiHeader head;
  // The answer status is 1 when the server accepted the login; any other value is a refusal.
  if (!SmiHeader::Read(answer.data(), answer.size(), head) || head.status != kAnswerSuccess) return {};
  const std::uint8_t* confirmed = SMI_GetObjectData(answer.data(), answer.size(), SMI_OBJTAG_LOGIN);
  return confirmed ? tpx::wire::GetFieldText(confirmed, kNameSize) : std::string();
}

void FillTransaction(std::uint8_t* record, const std::string& self, const std::string& system,
                     const std::string& query) {
  PutText(record + kTransactionSender, kNameSize, self);
  PutText(record + kTransactionRecipient, kNameSize, system);
  PutText(record + kTransactionQuery, kTransactionQuerySize, query);
}

SmiMessagePtr TransactionRequest(const std::string& self, const std::string& system,
                                 const std::string& query) {
  SmiMessagePtr call(SMI_GenHeader(self.c_str(), system.c_str(), 0, SMI_TRANSACTION, SMI_REQUEST,
                                   0, SMI_OBJTAG_TRANSACTION, kTransactionSize));
  std::uint8_t* record = SMI_GetObjectData(call.get(), SMI_MAX_SIZE, SMI_OBJTAG_TRANSACTION);
  if (!record) return nullptr;
  FillTransaction(record, self, system, query);
  return call;
}

// On false, status and text keep their old values. The status comes from the record, and the
// header's own status is not checked.
bool TransactionReply(const std::vector<std::uint8_t>& answer, std::uint32_t& status,
                      std::string& text) {
  const std::uint8_t* reply = SMI_GetObjectData(answer.data(), answer.size(), SMI_OBJTAG_TRANSACTION);
  if (!reply) return false;
  status = tpx::wire::GetU32(reply + kTransactionStatus);
  text = tpx::wire::GetFieldText(reply + kTransactionQuery, kTransactionQuerySize);
  return true;
}

}  // namespace e2e_client
