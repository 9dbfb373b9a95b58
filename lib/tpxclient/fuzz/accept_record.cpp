// Reads arbitrary bytes as the handshake records of the front door: the accept request a client
// writes into the provider's mailslot (the 8-byte old form and the 12-byte form, anything longer
// read as the latter) and the provider's 12-byte reply. Whatever is read must be written back to
// the same fields.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tpxclient/sp_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace rec = tpx::sp;
  const std::vector<std::uint8_t> bytes(data, data + size);  // exact size: overreads are caught

  rec::AcceptRequest request;
  const bool read = rec::AcceptRequest::Read(bytes.data(), bytes.size(), request);
  if (read != (size >= rec::AcceptRequest::kOldMinimum)) __builtin_trap();
  if (read) {
    if (request.version > rec::kProtocolVersion) __builtin_trap();
    if (size < rec::AcceptRequest::kSize && request.version != 0) __builtin_trap();
    const auto written = request.Write();
    rec::AcceptRequest again;
    if (!rec::AcceptRequest::Read(written.data(), written.size(), again) ||
        again.process_id != request.process_id || again.reply_pipe != request.reply_pipe ||
        again.version != request.version)
      __builtin_trap();
  }

  rec::AcceptReply reply;
  if (rec::AcceptReply::Read(bytes.data(), bytes.size(), reply)) {
    const auto written = reply.Write();
    if (!std::equal(written.begin(), written.end(), bytes.begin())) __builtin_trap();
  } else if (size >= rec::AcceptReply::kSize) {
    __builtin_trap();
  }
  return 0;
}
