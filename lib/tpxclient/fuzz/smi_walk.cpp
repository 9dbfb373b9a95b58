// Walks arbitrary bytes as an SMI message, a send record and address and scrambled texts.
// Every accessor must stay inside the given bytes (AddressSanitizer reports any other read).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tpxclient/address.h"
#include "tpxclient/smi.h"
#include "tpxclient/smi_keys.h"
#include "tpxclient/sp_records.h"
#include "tpxclient/tsend.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size copy, so that any read past the end is caught.
  std::vector<std::uint8_t> message(data, data + size);
  const std::uint8_t* m = message.data();
  const std::size_t walked = SMI_Size(m, size);
  if (walked > size) __builtin_trap();
  for (int i = -1; i < 300; ++i) SMI_GetObject(m, size, i);
  for (std::uint32_t tag = 0; tag < 64; ++tag) {
    std::uint32_t length = 0;
    const std::uint8_t* d = SMI_GetObjectData(m, size, tag, &length);
    if (d != nullptr && (d < m || d + length > m + size)) __builtin_trap();
  }
  std::uint8_t* copy = nullptr;
  if (SMI_Copy(&copy, m, size)) std::free(copy);

  if (size >= t_send::kSize) {
    t_send record;
    std::memcpy(record.bytes.data(), m, t_send::kSize);
    TSendCheckSemantics(record);
    TSendRepair(record);
  }

  const std::string text(reinterpret_cast<const char*>(data), size);
  char system[ADDRESS_SIZE], klass[ADDRESS_SIZE], user[ADDRESS_SIZE];
  Adress_Parse(text.c_str(), system, klass, user);
  qel_address::is_valid(text);
  char out[64];
  SMI_UnscrambleText(text.c_str(), out, sizeof out);

  // The same bytes as pipe frames and handshake records.
  namespace sp = tpx::sp;
  sp::AcceptRequest request;
  sp::AcceptRequest::Read(m, size, request);
  sp::StartupRequest startup;
  sp::ReadStartupFrame(m, size, startup);
  sp::AttachRequest attach;
  sp::ReadAttachFrame(m, size, attach);
  std::vector<std::uint8_t> body;
  sp::ReadSendFrame(m, size, body);
  sp::ReadReceivedFrame(m, size, body);
  sp::ControlRequest control;
  sp::ReadControlFrame(m, size, control);
  sp::ControlReply reply;
  sp::ReadControlAnswer(m, size, reply);
  sp::ServerEntry entry;
  sp::ReadServerEnumAnswer(m, size, entry);
  sp::DbSyncRecord db;
  sp::DbSyncRecord::Read(m, size, db);
  return 0;
}
