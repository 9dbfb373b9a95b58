// Reads arbitrary bytes as the directory's request bodies (read, write, delete) and as a result
// file. The first byte picks the reader and, for result files, the number of records the caller
// has room for. No reader may read past the bytes or write past the caller's array, a result file
// never yields more records than asked for, and whatever decodes encodes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dba/correl.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t op = data[0];
  // A copy of exactly the input's size, so that reading one byte too many is caught.
  std::vector<std::uint8_t> bytes(data + 1, data + size);
  const std::uint8_t* p = bytes.empty() ? nullptr : bytes.data();
  switch (op % 4) {
    case 0:
      if (auto q = dba::ReadRequest::Decode(p, bytes.size())) {
        const auto again = q->Encode();
        if (again.size() > bytes.size() || std::memcmp(again.data(), p, again.size()) != 0) std::abort();
      }
      break;
    case 1:
      if (auto w = dba::WriteRequest::Decode(p, bytes.size())) {
        const auto again = w->Encode();
        // The header words other than the key and record lengths are not checked on reading.
        if (std::memcmp(again.data() + 12, p + 12, again.size() - 12) != 0) std::abort();
        dba::CorrelFieldsTerminated(w->record);
      }
      break;
    case 2:
      if (auto d = dba::DeleteRequest::Decode(p, bytes.size())) {
        if (d->ids.size() * 4 + dba::kDeleteRequestHead > bytes.size()) std::abort();
        // Mask and count, then the ids (the reserved word between them is not kept).
        const auto again = d->Encode();
        if (std::memcmp(again.data() + 10, p + 10, 4) != 0 ||
            std::memcmp(again.data() + 16, p + 16, again.size() - 16) != 0)
          std::abort();
      }
      break;
    default: {
      const std::size_t capacity = op / 4 % 8;
      std::vector<T_CORREL> records(capacity);
      std::size_t count = 0;
      dba::ReadResultFile(p, bytes.size(), records.data(), capacity, &count);
      if (count > capacity) std::abort();
      for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t back[dba::kCorrelSize];
        dba::CorrelToBytes(records[i], back);
        const std::size_t at = dba::kResultFileHead + i * (dba::kResultRecordHead + dba::kCorrelSize) +
                               dba::kResultRecordHead;
        if (std::memcmp(back, p + at, dba::kCorrelSize) != 0) std::abort();
      }
      break;
    }
  }
  return 0;
}
