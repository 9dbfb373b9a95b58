// Code-page conversion of the text fields of a send record, and the OEM form of the name key;
// both need the character tables of the foundation.
#include <cstring>
#include <string>

#include "foundation/char_table.h"
#include "tpxclient/smi_keys.h"
#include "tpxclient/tsend.h"
#include "tpxclient/wire.h"

namespace off = tsend_offset;

namespace {

struct Field {
  std::size_t offset, size;
};

// In this order; status text, filename and the second file name are never converted.
constexpr Field kConverted[] = {
    {off::kOwnerOriginator, 64}, {off::kOriginator, 64},     {off::kOrgOriginator, 64},
    {off::kOwnerRecipient, 64},  {off::kRecipient, 64},      {off::kOrgRecipient, 64},
    {off::kTransOriginator, 64}, {off::kTransRecipient, 64}, {off::kText1204, 64},
    {off::kText1268, 64},        {off::kKostenstelle, 64},   {off::kAttachment, 256},
    {off::kSubject, 80},
};

template <typename Convert>
void ConvertFields(t_send& record, Convert convert) {
  const bool container = record.attachment_kind() == TS_ATTACHMENT_PMF;
  for (const Field& f : kConverted) {
    if (f.offset == off::kAttachment && !container) continue;
    std::uint8_t* field = record.field(f.offset);
    // Only the text itself: bytes after its terminator stay as they are.
    const std::size_t n = tpx::wire::FieldTextLength(field, f.size);
    char source[256];
    std::memcpy(source, field, n);
    convert(source, reinterpret_cast<char*>(field), n);
  }
}

}  // namespace

void TSendAnsiToOem(t_send& record) {
  ConvertFields(record, [](const char* s, char* d, std::size_t n) {
    CharTable::AnsiToOemBytes(s, d, n);
  });
}

void TSendOemToAnsi(t_send& record) {
  ConvertFields(record, [](const char* s, char* d, std::size_t n) {
    CharTable::OemToAnsiBytes(s, d, n);
  });
}

std::uint32_t SMI_NameHashOem(const char* text) {
  if (text == nullptr) return SMI_NameHash(nullptr);
  std::string oem(std::strlen(text), '\0');
  CharTable::AnsiToOemBytes(text, oem.data(), oem.size());
  return SMI_NameHash(oem.c_str());
}
