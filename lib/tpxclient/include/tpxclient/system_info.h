// The Windows version text of the machine (sent with every login for the server's inventory)
// and the tests that decide whether kernel objects take the "Global\" name space.
#pragma once

#include <string>

std::string GetOSVersionText();
// Windows NT 5.0 or later with the Terminal Server suite.
bool IsTerminalServer();
// False on Windows 9x or when the version cannot be read; true on NT 5.0 and later; on NT 4 and
// earlier only with the "Terminal Server" product suite.
bool UseGlobalNamespace();
// True when HKLM "System\CurrentControlSet\Control\ProductOptions" value "ProductSuite" lists
// exactly this name.
bool HasProductSuite(const char* name);
