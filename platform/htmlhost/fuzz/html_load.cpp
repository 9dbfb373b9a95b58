// HTML bytes from outside: they load, serialise, and what was written loads again into the same
// serialisation; a few edits on the loaded body do not crash.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "htmlhost/editor.h"
#include "win32/input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  htmlhost::HtmlDocument doc;
  doc.Load(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string once = doc.Html();
  htmlhost::HtmlDocument again;
  again.Load(once);
  if (again.Html() != once) std::abort();
  htmlhost::HtmlEditor ed(doc);
  ed.SetDesignMode(true);
  ed.KeyDown(VK_DOWN);
  ed.KeyDown(VK_RIGHT, true);
  ed.KeyDown(VK_DOWN, true);
  ed.ExecCommand(htmlhost::IDM_BOLD);
  ed.KeyDown(VK_RETURN);
  ed.ExecCommand(htmlhost::IDM_UNORDERLIST);
  ed.KeyDown(VK_BACK);
  ed.ExecCommand(htmlhost::IDM_UNDO);
  (void)doc.Html();
  return 0;
}
