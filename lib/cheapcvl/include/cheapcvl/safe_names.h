// Names that arrive from outside (original names in received containers, MIME file names,
// uuencode "begin" lines) before they are used on disk. Every such name goes through here: only
// its base name is kept, control characters are removed, and names that would leave the target
// folder or name a device ("", ".", "..", "CON", "COM1.txt", ...) are refused or defused.
#pragma once

#include <string>

// The outside name reduced to a safe base name: the text after the last "/", "\" or ":", without
// control characters, without trailing blanks and dots, at most 200 bytes (the extension kept),
// and with a "_" before a device name. False (out emptied) when nothing usable remains.
bool cvl_SafeFileName(const char* outsideName, std::string& out);

// Joins a folder and an outside name made safe as above; false when the name is unusable or the
// result would not fit `maxLength` characters. The result always lies directly inside the folder.
bool cvl_SafePathInFolder(const std::string& folder, const char* outsideName, std::string& out,
                          std::size_t maxLength = 255);
