#include "richcvl/text_fax.h"

#include "cheapcvl/cvl_status.h"

int cvl_TextToFax(const char*, const char*, int, int, int, const FaxLogoRequest*) {
  return CVL_ERR_FONT_GROUP;
}
int CVL_SetTextToFaxLayout(const char*, int, bool, int, int, int, int, bool) { return 34; }
void cvl_SetTextToFaxDataDir(const char*) {}
std::string cvl_GetTextToFaxDataDir() { return {}; }
int cvl_CheckTextToFaxFiles(CVL_FILELIST&) { return CVL_ERR_FILES_MISSING; }
int cvl_LoadTelexFont() { return CVL_ERR_FONT_GROUP; }
int cvl_LoadOemFonts() { return CVL_ERR_FONT_GROUP; }
int cvl_LoadAnsiFonts() { return CVL_ERR_FONT_GROUP; }
int cvl_LoadLargeFonts() { return CVL_ERR_FONT_GROUP; }
void cvl_ReleaseTelexFont() {}
void cvl_ReleaseOemFonts() {}
void cvl_ReleaseAnsiFonts() {}
void cvl_ReleaseLargeFonts() {}
int cvl_TextFaxFontUseCount(const char*) { return -1; }
void CVL_SetTempPath(const char*, const char*) {}
bool cvl_GetTempFileName(char* buffer) {
  if (buffer) buffer[0] = 0;
  return false;
}
