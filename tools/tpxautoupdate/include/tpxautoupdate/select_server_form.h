// The update server choice "Client Updates - Configuration": an editable list of the servers the
// provider knows (at most 64 characters; typing takes letters, digits and '_' in capitals) with
// OK and Cancel.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "win32/winuser.h"

namespace tpxautoupdate {

// What a typed character becomes in the server box: capitals, digits, '_' and backspace pass
// (lower case turned upper), everything else is dropped.
std::optional<char16_t> FilterServerChar(char16_t c);

class SelectServerForm {
 public:
  SelectServerForm();
  ~SelectServerForm();
  SelectServerForm(const SelectServerForm&) = delete;
  SelectServerForm& operator=(const SelectServerForm&) = delete;

  void AddServer(const std::string& name);
  // Makes the window (hidden until shown) with the first server selected.
  bool Create(HWND owner);
  HWND hwnd() const { return hwnd_; }
  HWND ServerBox() const;
  // Shows the form and runs until OK (true) or Cancel / close (false).
  bool ShowModal(HWND owner);
  std::string SelectedServer() const;

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  std::vector<std::string> servers_;
  HWND hwnd_ = nullptr;
  int result_ = -1;  // -1 while open, IDOK or IDCANCEL
};

}  // namespace tpxautoupdate
