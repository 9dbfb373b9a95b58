// The small helpers the session's source files share.
#pragma once

#include <string>

#include "client_session/connection.h"

namespace session_detail {
// The session's trace level (the client's debug lines).
inline constexpr int kSessionTrace = 64;
// The ids and texts of the session's messages.
inline constexpr char kTextError[] = "Error";                                            // 11002
inline constexpr char kTextNoFaxStationery[] = "<No Fax Stationery>";                    // 13096
inline constexpr char kTextOutboundNotCreated[] = "Failed to create outbound directory.";  // 9036
inline constexpr char kTextOutboundReadOnly[] = "The outbound directory is write-protected.";  // 9037
inline constexpr char kTextTempNotCreated[] = "Temporary folder '%s' could not be created.";  // 9109
inline constexpr char kTextTempReadOnly[] = "Cannot write to temporary folder '%s'.";         // 9110
inline constexpr char kTextNoAlias[] =
    "No user alias could be created in the server database.\nThe telephony history windows and your "
    "private contacts will not be displayed.";  // 9003
inline constexpr char kTextDeputyReroute[] = "Your incoming mail will be rerouted to your deputy '%s'.";  // 540

// The main frame's window (null without a main frame); usable from any thread.
HWND MainWindow();
// A message box over the main frame.
void SessionMessage(const std::string& text, const char* title, unsigned type);
// The native form of a path ("" when it cannot be mapped): the directory code's file helpers
// take native paths.
std::string NativePath(const std::string& path);
// Whether the folder exists and a new file can be created in it.
bool FolderIsWritable(const std::string& folder);
}  // namespace session_detail
