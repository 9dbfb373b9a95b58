// Fuzz target: dialog templates (DIALOG and DIALOGEX layouts) as a caller or resource hands them
// to the dialog manager.
#include <cstddef>
#include <cstdint>
#include <string>

#include "dialog_template.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  win32::user::DialogTemplate t;
  std::string error;
  if (win32::user::ParseDialogTemplate(data, size, &t, &error)) {
    // Creation data must lie inside the input.
    for (const auto& it : t.items)
      if (it.creationData && (it.creationData < data || it.creationData + 2 > data + size)) __builtin_trap();
  }
  return 0;
}
