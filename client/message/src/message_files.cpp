/*
 * Builds file names for message content: unique temporary names and the name proposed for saving a
 * message. GetBestFilename takes base and extension from an original path, or makes both from an
 * extension, and leaves the uniqueness to MakeUniqueTempName. MakeSaveAsName prefers the subject
 * of the record and falls back to the local path or a generated name. Both send only the base
 * through CleanFileNamePart and keep the folder out of it.
 */
#include "message/message_files.h"

#include <cstdio>

#include "afx.h"
#include "directory/journal_format.h"
#include "trace.h"
#include "uicommon/temp_files.h"

namespace message {

namespace {

void Log(const char* format, const std::string& a, const std::string& b = {},
         const std::string& c = {}, const std::string& d = {}) {
  char line[1024];
  // Longer text is cut at 1023 characters. A format with fewer than four places ignores the
  // remaining arguments.
  std::snprintf(line, sizeof line, format, a.c_str(), b.c_str(), c.c_str(), d.c_str());
  Trace().dbg(3, "%s", line);
}

std::string AfterLastSeparator(const std::string& path) {
  std::size_t cut = path.rfind('\\');
  if (cut == std::string::npos) cut = path.rfind('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool EndsInSeparator(const std::string& folder) {
  return !folder.empty() && (folder.back() == '\\' || folder.back() == '/');
}

}  // namespace

std::string GetBestFilename(const std::string& originalPath, const std::string& folder,
                            const std::string& extension, const std::string& defaultExtension) {
  Log("GetBestFilename - Original file name <%s> Output file name <%s> Path <%s> Extension <%s>",
      originalPath, "", folder, extension);
  std::string base, ext;
  if (!originalPath.empty()) {
    const std::string name = AfterLastSeparator(originalPath);
    Log("GetBestFilename - Get original file name from original path <%s>", name);
    // Only the last dot splits the name: report.v2.doc gives the base report.v2 and the extension
    // doc.
    const std::size_t dot = name.rfind('.');
    base = dot == std::string::npos ? name : name.substr(0, dot);
    ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  } else {
    ext = extension.empty() ? defaultExtension : extension;
    // Without an original name the extension serves as the base too, so pmf gives pmf.pmf, which
    // is cut to pmf below.
    base = ext + "." + ext;
    Log("GetBestFilename - Append extension <%s>", ext);
  }
  // An extension given by the caller overrides the one found in the original name.
  if (!extension.empty()) ext = extension;
  std::string dir = folder.empty() ? std::string(CStringA(GetTempDirectory()).GetString()) : folder;
  if (!dir.empty() && !EndsInSeparator(dir)) dir += '\\';
  Log("GetBestFilename - Merge path <%s> and file <%s>", dir, base);
  base = CleanFileNamePart(base);
  // The prefix always has exactly three characters: report becomes rep, and ab becomes ab_.
  base = base.size() >= 3 ? base.substr(0, 3) : base + std::string(3 - base.size(), '_');
  const CString made = MakeUniqueTempName(CString(dir.c_str()), CString(base.c_str()),
                                          CString(ext.c_str()));
  const std::string name = CStringA(made).GetString();
  if (name.empty()) {
    Trace().dbg(3, "GetBestFilename - Failed to create the temp file name");
    return {};
  }
  Log("GetBestFilename - Generate a random local file name <%s>", name);
  return name;
}

std::string CleanFileNamePart(const std::string& name) {
  std::string out = name;
  for (char& c : out) {
    // Where char is signed, bytes from 0x80 up would compare as below 0x20 and be replaced; the
    // unsigned copy keeps them.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '"' || c == '/' || c == ':' || c == '<' || c == '>' ||
        c == '?' || c == '\\' || c == '~')
      c = '_';
  }
  return out;
}

std::string MakeSaveAsName(const directory::JRNREC* record, const std::string& localPath,
                           const std::string& folder, const std::string& defaultExtension) {
  std::string base;
  if (record) {
    base = record->subject().substr(0, 80);
    if (base.empty()) base = directory::FormatJournalField(0, *record).text;
  } else {
    std::string path = localPath.substr(0, 260);
    if (path.empty()) {
      path = GetBestFilename({}, folder, {}, defaultExtension);
      if (!path.empty()) std::remove(path.c_str());  // only the name is wanted
    }
    base = AfterLastSeparator(path);
    const std::size_t dot = base.rfind('.');
    // Only a short ending counts as an extension, with at most four characters behind the dot:
    // photo.jpeg becomes photo, while notes.backup stays whole.
    if (dot != std::string::npos && base.size() - dot <= 5) base.erase(dot);
  }
  // Cleaned before the folder is put in front, as cleaning would also replace the separators and
  // the drive colon.
  base = CleanFileNamePart(base);
  if (folder.empty()) return base + "." + defaultExtension;
  return folder + (EndsInSeparator(folder) ? "" : "\\") + base + "." + defaultExtension;
}

}  // namespace message
