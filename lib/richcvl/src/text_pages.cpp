#include "richcvl/text_pages.h"

#include "cheapcvl/cvl_status.h"

const CvlTextLayout& cvl_TextLayout() {
  static const CvlTextLayout layout;
  return layout;
}
int cvl_TextPageWidth(int) { return 1728; }
int cvl_TextPageHeight(int) { return 2304; }
int cvl_DrawTextPage(HDC, int, unsigned, const char*, std::size_t, std::size_t*, bool* done) {
  if (done) *done = true;
  return CVL_ERR_NOMEM;
}
int cvl_RenderTextFile(const char*, bool, int, std::vector<FaxPageBitmap>&) { return CVL_ERR_NOMEM; }
int cvl_RenderText(std::string, int, std::vector<FaxPageBitmap>&) { return CVL_ERR_NOMEM; }
bool cvl_ReadFieldList(const char*, std::vector<CvlFieldRecord>&) { return false; }
void cvl_PutFieldRecord(const CvlFieldRecord&, std::uint8_t*) {}
int cvl_PaintPageCounts(const char*, const char*, std::string& newPath, CVL_CONVOPTIONS*,
                        std::uint32_t) {
  newPath.clear();
  return 0;
}
int cvl_StampPageHeaders(const char*, const char*, const char*, bool, const char*, int) {
  return CVL_ERR_NO_MATCH;
}
int cvl_PatchTiffsForNotes(CVL_FILELIST&, const char*) { return 0; }
