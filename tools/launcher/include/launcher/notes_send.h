// Request code 6: the fax file in a new document of the user's Notes mail database, opened in
// the Notes client through a link file. The helpers find the Notes installation and its files.
#pragma once

#include <functional>
#include <string>

#include "launcher/record.h"
#include "win32/types.h"

namespace launcher {

// The thread entry of request code 6. Requests run one at a time; the process's current
// directory is never changed and "nnotes.dll" is loaded by its absolute path.
void SendByNotes(const LauncherRecord& record);
// Called on a request's thread when it finds another request running and is about to wait for
// it (an empty function: nothing is called). Lets a caller see that requests did overlap.
void SetNotesWaitObserver(std::function<void()> observer);

// The Notes program directory (lotus.ini of the Windows directory, `LotusDir`, Notes' own
// registration); a missing directory shows a message box.
BOOL _GetNotesBinaryPath(std::string& out);
// The full path of an existing notes.ini; FALSE when none is found.
BOOL _GetNotesIni(std::string& out);
// Whether "~notes.lck" exists in the data directory (`dataDir` from notes.ini when it exists,
// else `NotesDataPath` of the machine settings).
BOOL _IsNotesRunning(const std::string& dataDir);

// `DefaultDir` of the fax monitor's settings when it exists and is writable.
BOOL GetSpoolDirectory(LPSTR out, DWORD size);
// The user's `NotesSendForm`, else the machine's, else "Memo".
BOOL GetNotesSendForm(std::string& out);
// The first entry of "NAMES" in section "Notes" of the ini file ("names.nsf" when absent).
std::string GetFirstAddressBook(const std::string& notesIni);
// The note id of "Location" (its second field, hexadecimal); 0 when missing or unusable.
DWORD GetLocationNoteId(const std::string& notesIni);

// TRUE for "\" and a path that (one trailing backslash removed) names an existing directory.
BOOL DirectoryExists(const std::string& path);
// Creates and deletes the file "KORVANE$.~$~" in the directory.
BOOL IsDirectoryWritable(const std::string& path);
// Exists and is not a directory.
BOOL FileExists(const std::string& path);

}  // namespace launcher
