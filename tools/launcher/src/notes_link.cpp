/*
 * Builds the text and the file name of a Notes link from ids, a user name and a server that the
 * caller supplies; it reads and writes no files itself.
 */
#include "launcher/notes_link.h"

#include <cstdio>

namespace launcher {

// The second word is printed first: words {0x1, 0xAB} give "000000AB:00000001".
std::string FormatReplicaId(const NotesTimeDate& id) {
  char text[32];
  std::snprintf(text, sizeof text, "%08X:%08X", id.words[1], id.words[0]);
  return text;
}

std::string FormatUniversalId(const NotesUniversalId& id) {
  char text[48];
  std::snprintf(text, sizeof text, "OF%08X:%08X-ON%08X:%08X", id.file.words[1], id.file.words[0], id.note.words[1],
                id.note.words[0]);
  return text;
}

std::string NotesLinkText(const std::string& userName, const NotesTimeDate& replica,
                          const NotesUniversalId& view, const NotesUniversalId& note, const std::string& server) {
  return userName + " - ($All)\n<NDL>\n<REPLICA " + FormatReplicaId(replica) + ">\n<VIEW " + FormatUniversalId(view) +
         ">\n<NOTE " + FormatUniversalId(note) + ">\n<HINT>" + server + "</HINT>\n<REM>" + userName +
         "</REM>\n</NDL>\n";
}

// Drops the folder or drive and the last extension, then turns blanks into hyphens: "mail\fax
// box.nsf" becomes "fax box" and then "fax-box.ndl".
std::string NotesLinkFileName(const std::string& mailFile) {
  std::string base = mailFile.substr(mailFile.find_last_of("\\/:") == std::string::npos
                                         ? 0
                                         : mailFile.find_last_of("\\/:") + 1);
  if (const auto dot = base.find_last_of('.'); dot != std::string::npos) base.erase(dot);
  for (char& c : base)
    if (c == ' ') c = '-';
  return base + ".ndl";
}

}  // namespace launcher
