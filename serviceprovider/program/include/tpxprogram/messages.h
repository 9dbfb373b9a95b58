// The service provider's user messages (English string table) and how they are shown: there is no
// screen, so a message box becomes one block of text on standard error and a trace line.
#pragma once

#include <string>

namespace tpxprog {

enum MessageId : int {
  kMsgAlreadyInstalled = 1000,
  kMsgInstallCreatingRegistry = 1003,
  kMsgInstallCreatingDatabase = 1004,
  kMsgInstallServers = 1005,
  kMsgInstallBrowsing = 1006,
  kMsgInstallFinished = 1007,
  kMsgInstallFailed = 1008,
  kMsgInstallNoPrivileges = 1009,
  kMsgTerminalServer = 1010,
  kMsgTerminalServerContinue = 1011,
  kMsgIpNoAddress = 1015,
  kMsgIpRejected = 1016,
  kMsgServiceCannotRemove = 1020,
  kMsgRemoveRunning = 1021,
  kMsgRemoved = 1022,
  kMsgNotInstalled = 1023,
  kMsgRemoveDenied = 1024,
  kMsgStartService = 1040,
  kMsgAlreadyStarted = 1041,
  kMsgNotProperlyInstalled = 1042,
  kMsgDatabaseFailed = 1043,
  kMsgComponentMissing = 1044,
  kMsgServiceCannotStop = 1060,
  kMsgNotRunning = 1061,
  kMsgStopDenied = 1062,
  kMsgUsage = 1080,
  kMsgSetupTitle = 1100,
  kMsgDatabaseTitle = 1101,
  kMsgDatabaseRepair = 1102,
};

// The text of a message id; empty for an unknown id.
std::string MessageText(int id);

// The text with its insertion point "$0" replaced; throws std::runtime_error("missing insertion
// point") when the text has none.
std::string InsertIntoMessage(const std::string& text, const std::string& insert);

// Shows a message: the title "Tpx - Service Provider" and the text on standard error, and the
// text as an information line of the trace log.
void ShowMessage(const std::string& text);
inline void ShowMessage(int id) { ShowMessage(MessageText(id)); }

}  // namespace tpxprog
