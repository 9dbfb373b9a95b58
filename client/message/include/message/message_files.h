// File names of a message: the temporary files of a send (GetBestFilename) and the name offered
// when a message is saved to a file.
#pragma once

#include <string>

#include "directory/journal_record.h"

namespace message {

// Builds "<folder><first 3 letters of the base name, padded with '_'><8 random characters>.<ext>"
// and creates the file (the reservation). The base name and extension come from the original
// path when given, else from the extension, else from defaultExtension; a given extension always
// replaces the one found. folder empty: the user's temporary folder. "" when no unique name could
// be made.
std::string GetBestFilename(const std::string& originalPath, const std::string& folder,
                            const std::string& extension, const std::string& defaultExtension);

// Replaces the characters a file name may not hold (double quote, slash, colon, less-than,
// greater-than, question mark, backslash, tilde, and every control character) by "_".
std::string CleanFileNamePart(const std::string& name);

// The save-as name: the base (the record's subject, at most 80 characters, or field 0 for display
// when the subject is empty; without a record, the local path's file name without an extension of
// at most 5 characters), cleaned, then "<folder><base>.<ext>" with a separator added to a folder
// that does not end in one, or "<base>.<ext>" without a folder.
std::string MakeSaveAsName(const directory::JRNREC* record, const std::string& localPath,
                           const std::string& folder, const std::string& defaultExtension);

}  // namespace message
