// The creator of embedded-control items in dialog templates.
#include "win32/dlgitemhook.h"

#include <atomic>

namespace win32 {

namespace {
std::atomic<DialogItemCreator>& DialogItemCreatorSlot() {
  static std::atomic<DialogItemCreator> slot{nullptr};
  return slot;
}
}  // namespace

DialogItemCreator SetDialogItemCreator(DialogItemCreator creator) {
  return DialogItemCreatorSlot().exchange(creator);
}

DialogItemCreator GetDialogItemCreator() { return DialogItemCreatorSlot().load(); }

}  // namespace win32
