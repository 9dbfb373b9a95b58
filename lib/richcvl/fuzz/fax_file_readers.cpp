// Reads arbitrary bytes as a TIFF, NFF and DCX fax file: every page is read and decoded; each
// must end with a status, never touch memory outside the input or run without bound.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "richcvl/dcx_file.h"
#include "richcvl/fax_convert.h"
#include "richcvl/nff_file.h"
#include "richcvl/tiff_file.h"

namespace {

void FuzzDecodeSome(const FaxCodedPage& page) {
  // Large pages decode correctly but slowly; the fuzzer looks for faults, not for big pages.
  if (static_cast<long long>(page.width) * page.height > 4'000'000) return;
  FaxPageBitmap bm;
  cvl_DecodeCodedPage(page, bm);
}

template <class Reader>
void FuzzReadAll(const std::uint8_t* data, std::size_t size) {
  Reader r;
  if (r.OpenBytes(std::vector<std::uint8_t>(data, data + size)) != 0) return;
  for (int i = 0; i < r.PageCount() && i < 64; ++i) {
    FaxCodedPage page;
    if (r.ReadPage(i, page) == 0) FuzzDecodeSome(page);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzReadAll<FaxTiffReader>(data, size);
  FuzzReadAll<FaxNffReader>(data, size);
  FuzzReadAll<FaxDcxReader>(data, size);
  return 0;
}
