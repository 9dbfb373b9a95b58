// The update client's texts by resource key (English); an unknown key gives the key itself.
#pragma once

#include <string>

namespace tpxautoupdate {
std::string Text(const std::string& key);
}  // namespace tpxautoupdate
