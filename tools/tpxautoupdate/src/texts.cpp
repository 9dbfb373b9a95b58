// The update client's texts.
#include "tpxautoupdate/texts.h"

#include <map>

namespace tpxautoupdate {

// Looks up the client's display texts by exact, case-sensitive key in a table that is built on the
// first call. An unknown key comes back unchanged, so a mistyped "btnOpen.Text" would show up on
// screen as that very string instead of raising an error. The result is a copy, which callers
// convert to UTF-16 before handing it to the window functions.
std::string Text(const std::string& key) {
  static const std::map<std::string, std::string> kTexts = {
      {"MainTitle.Text", "Client Updates"},
      {"MsgNoUpdateServer.Text",
       "No update server is known. Please configure the service provider's servers in the connection settings."},
      {"btnClose.Text", "Close"},
      {"lblMessage1.NoAdmin.Text", "Updates can only be installed by an administrator."},
      {"lblMessage2.NoAdmin.Text", "Please ask your administrator to install them."},
      {"RestartComputer.Text", "The computer must be restarted to complete the installation."},
      {"btnRestart.Text", "Restart"},
      {"UpdatesAreInstalled.Text", "The updates are being installed"},
      {"InstallationCompleted.Text", "The installation is complete"},
      {"WantClose.Text", "Do you want to close the update client? No updates are looked for until it starts again."},
      {"lblTitle.Text", "There are new updates available"},
      {"btnInstall.Text", "Install"},
      {"lblMessage1.Text", "Please choose below the updates you would like to install."},
      {"lblMessage2.Text", "It is recomended to install all updates."},
  };
  const auto it = kTexts.find(key);
  return it == kTexts.end() ? key : it->second;
}

}  // namespace tpxautoupdate
