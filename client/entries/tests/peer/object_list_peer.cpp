// The other process of the object list clipboard test: it joins the desktop of its root and
// answers commands given one a line on standard input.
//   put <name>   puts an object list of one local file entry named <name> on the clipboard
//   read         prints "read <count> <source kind> <name>..." of the clipboard's object list
//   quit
#include <cstdio>
#include <iostream>
#include <string>

#include "client_entries/object_list.h"
#include "win32/desktop.h"
#include "win32/window.h"

namespace {

void Say(const std::string& s) {
  std::printf("%s\n", s.c_str());
  std::fflush(stdout);
}

}  // namespace

int main() {
  if (!win32::JoinDesktop()) {
    Say("failed join");
    return 1;
  }
  HWND owner = CreateWindowExW(0, u"STATIC", u"Entries peer", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                               nullptr);
  Say("ready");
  for (std::string line; std::getline(std::cin, line);) {
    if (line.rfind("put ", 0) == 0) {
      CFileObject entry(kKindLocalFile, line.substr(4));
      object_list::Header h;
      h.sourceKind = 3;
      h.mode = object_list::kModeCopy;
      bool ok = OpenClipboard(owner) && EmptyClipboard();
      ok = ok && SetClipboardData(object_list::Format(), object_list::Build(h, {&entry})) != nullptr;
      CloseClipboard();
      Say(ok ? "put" : "failed put");
    } else if (line == "read") {
      bool mustFree = false;
      HGLOBAL block = object_list::GetObjectListData(nullptr, mustFree);
      object_list::ObjectList list;
      if (!block || !object_list::Read(block, list)) {
        Say("read none");
        continue;
      }
      std::string out = "read " + std::to_string(list.entries.size()) + " " + std::to_string(list.header.sourceKind);
      for (const auto& e : list.entries) out += " " + e.name;
      Say(out);
      if (mustFree) GlobalFree(block);
    } else if (line == "quit") {
      break;
    }
  }
  if (owner) DestroyWindow(owner);
  win32::LeaveDesktop();
  return 0;
}
