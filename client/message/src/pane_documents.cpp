/*
 * Loads a text file byte by byte, without conversion, into the plain text document and supplies
 * the default factories for the wave and text documents.
 */
#include "message/pane_documents.h"

#include <fstream>
#include <iterator>

#include "wave/wave_doc.h"
#include "win32/path_map.h"
#include "win32/utf.h"

namespace message {

BOOL CPlainTextDoc::OnOpenDocument(LPCWSTR lpszPathName) {
  DeleteContents();
  const std::u16string_view given = lpszPathName ? lpszPathName : u"";
  std::string native;
  // A path that cannot be mapped is tried as it stands, in UTF-8. Null counts as an empty path.
  if (given.empty() || !win32::MapPath(given, native)) native = win32::Utf16ToUtf8(given);
  std::ifstream in(native, std::ios::binary);
  if (!in) return FALSE;
  text_.assign(std::istreambuf_iterator<char>(in), {});
  SetPathName(lpszPathName, FALSE);
  SetModifiedFlag(FALSE);
  return TRUE;
}

PaneTemplates PaneTemplates::Default() {
  return {[]() -> CDocument* { return new CWaveDoc; }, []() -> CDocument* { return new CPlainTextDoc; }};
}

}  // namespace message
