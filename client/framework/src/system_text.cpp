// Built on its own (outside the unity batches): the message-text header and the resource header
// of the window layer both declare the language identifiers.
#include "system_text.h"

#include "win32/formatmessage.h"

namespace client {

std::u16string SystemErrorText(std::uint32_t code) {
  WCHAR text[1024] = {};
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                 1024, nullptr);
  return std::u16string(text, n);
}

}  // namespace client
