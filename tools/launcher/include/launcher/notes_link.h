// The Notes link file (NDL) that opens a new document of the mail database in the Notes client.
#pragma once

#include <cstdint>
#include <string>

namespace launcher {

// A Notes date-time as two 32-bit words, the form of replica ids and of the halves of a
// universal id.
struct NotesTimeDate {
  std::uint32_t words[2] = {0, 0};
};
struct NotesUniversalId {
  NotesTimeDate file, note;
};

// "%08X:%08X", the second word first.
std::string FormatReplicaId(const NotesTimeDate& id);
// "OF%08X:%08X-ON%08X:%08X": the file part's second and first word, then the note part's.
std::string FormatUniversalId(const NotesUniversalId& id);

// The link file's text for the new document in the view "($All)"; `server` is empty for a local
// database.
std::string NotesLinkText(const std::string& userName, const NotesTimeDate& replica,
                          const NotesUniversalId& view, const NotesUniversalId& note, const std::string& server);

// The link file's name for a mail database: its base name without extension, blanks made "-",
// with the extension "ndl".
std::string NotesLinkFileName(const std::string& mailFile);

}  // namespace launcher
