// Built on its own (outside the unity batches): the message-text header and the resource header
// of the window layer both declare the language identifiers.
#include "system_text.h"

#include "win32/formatmessage.h"
#include "win32/utf.h"

namespace client {

std::u16string SystemErrorText(std::uint32_t code) {
  const char* text = win32::SystemMessageText(code);
  if (!text) return {};
  std::u16string wide = win32::Utf8ToUtf16(text);
  if (wide.size() > 1024) wide.resize(1024);
  return wide;
}

}  // namespace client
