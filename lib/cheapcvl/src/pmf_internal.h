// Shared by the container and its property table: bounded reading of records and links.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "cheapcvl/cvl_stream.h"
#include "cheapcvl/pmf.h"

namespace pmf_detail {

// Reads records of one container with every position checked: inside the file, after the
// header, not seen before in the same walk, and belonging to one set only (a record reached from
// two sets would be extracted once per set).
class Walker {
 public:
  explicit Walker(PMF_HANDLE& handle);

  // The header's first link (-1 for an empty container); 11 for a short header.
  int FirstLink(std::int32_t& link);
  // Reads and validates the record at `position`; 94 when the seek fails, 11 when the record is
  // out of the file, already in `seen` or invalid.
  int Read(std::int32_t position, PMF_RECORD& record, std::unordered_set<std::int32_t>& seen);
  // The first records of every set, following set links; every set is walked once, so that a
  // record linked from two sets gives 11.
  int SetHeads(std::vector<PMF_RECORD>& heads);
  // The records of the set starting with `head`, following next links (a cycle, or a record
  // that another set of this walker holds, gives 11).
  int SetRecords(const PMF_RECORD& head, std::vector<PMF_RECORD>& records);

  CVL_STREAM& stream() { return stream_; }
  std::int64_t fileSize() const { return fileSize_; }

 private:
  PMF_HANDLE& handle_;
  CVL_STREAM stream_;
  std::int64_t fileSize_ = 0;
  std::unordered_map<std::int32_t, std::int32_t> owner_;  // record position -> its set's head
};

// Writes a 32-bit link value at `position`; 94 for a failed seek, 13 for a short write.
int WriteLink(CVL_STREAM& stream, std::int64_t position, std::int32_t value);
// Writes the record at its own position (texts converted to OEM when the handle says so).
int WriteRecordAt(CVL_STREAM& stream, const PMF_HANDLE& handle, const PMF_RECORD& record);

}  // namespace pmf_detail
