// Helpers shared by the shell's files: ASCII case folding, registry texts and associations,
// and file-name parts.
#pragma once

#include <string>
#include <string_view>

#include "win32/registry.h"
#include "win32/types.h"
#include "win32/windef.h"

namespace win32::shell {

std::u16string AsciiLower(std::u16string_view s);

// The text of a REG_SZ or REG_EXPAND_SZ value (null name: the key's default), expanded for the
// latter; false when the key or value is missing or holds something else.
bool ReadRegistryText(HKEY root, const std::u16string& subKey, const char16_t* name, std::u16string& text);

// The ProgID of an extension (".txt") or the name itself when it is no extension; empty when the
// extension has no association.
std::u16string ProgIdOf(std::u16string_view extensionOrProgId);

// The extension of the last path component, dot included and lower case ("" without one).
std::u16string ExtensionOf(std::u16string_view path);

// The last component of a Windows path (after '\' or '/').
std::u16string_view LastComponent(std::u16string_view path);

// Copies text into a fixed WCHAR field, cut to fit, always terminated.
void CopyField(WCHAR* field, std::size_t capacity, std::u16string_view text);

// The task bar's strip on the screen (without making its window), and a repaint of the window
// when there is one.
RECT TaskbarRect();
void InvalidateTaskbar();

// Each model back to its start (win32::ResetShell).
void ResetExec();
void ResetTray();
void ResetAppBars();
void ResetHelp();

}  // namespace win32::shell
