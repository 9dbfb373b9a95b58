#include "agentpanel/panel_texts.h"

#include "win32/codepage.h"
#include "win32/resources.h"

namespace agentpanel {

std::string AgentText(int id) {
  // LoadStringW with a zero length hands out the text in place (read-only, not terminated).
  const char16_t* text = nullptr;
  const int n = LoadStringW(nullptr, static_cast<UINT>(id), reinterpret_cast<LPWSTR>(&text), 0);
  if (n <= 0 || !text) return {};
  return win32::WideToMultiByte(std::u16string_view(text, static_cast<std::size_t>(n)), CP_THREAD_ACP);
}

std::string AgentTextPiece(int id, std::size_t index, char separator) {
  const std::string text = AgentText(id);
  std::size_t from = 0;
  for (std::size_t i = 0; i < index; ++i) {
    from = text.find(separator, from);
    if (from == std::string::npos) return {};
    ++from;
  }
  return text.substr(from, text.find(separator, from) - from);
}

}  // namespace agentpanel
