/*
 * Loads and saves a user's signature settings in the SignatureInfo section of a profile file.
 * Numbers travel through a table of key names and struct fields, texts through keys numbered from
 * 1. Since a profile entry is a single line, EncodeSignatureText writes line breaks as a
 * two-character mark on saving and DecodeSignatureText turns the mark back on loading.
 */
#include "directory/signatures.h"

#include <vector>

#include "win32/inifile.h"

namespace directory {

namespace {

constexpr const char* kSignatureSection = "SignatureInfo";

struct SignatureNumberKey {
  const char* name;
  int SignatureSettings::*field;
};
// Loading and saving both walk this table, so a number added here is read and written without
// further code.
constexpr SignatureNumberKey kSignatureNumberKeys[] = {
    {"Signature", &SignatureSettings::signature},
    {"SignatureReply", &SignatureSettings::signatureReply},
    {"DefaultSignature1", &SignatureSettings::defaultSignature1},
    {"Signature3ForSms", &SignatureSettings::signature3ForSms},
    {"SignatureForward", &SignatureSettings::signatureForward},
};

std::string SignatureTextKey(std::size_t i) { return "Sig" + std::to_string(i + 1); }

std::string ReplaceSignatureBreaks(const std::string& text, const std::string& from, const std::string& to) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, from.size(), from) == 0) {
      out += to;
      i += from.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace

// A lone carriage return or line feed is a line break too: written as it is, it would end the
// settings line and leave the rest of the text as a line of its own.
std::string EncodeSignatureText(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      // Skips the line feed of a CR LF pair, so that the pair gives one mark and not two.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\\r";
    } else {
      out += text[i];
    }
  }
  return out;
}
// Each mark becomes CR LF, so a lone line feed that was saved comes back as CR LF.
std::string DecodeSignatureText(const std::string& line) { return ReplaceSignatureBreaks(line, "\\r", "\r\n"); }

SignatureSettings LoadSignatures(const std::string& usrFile, const SignatureSettings& defaults) {
  SignatureSettings out;
  for (const SignatureNumberKey& k : kSignatureNumberKeys) {
    // This one setting ignores the caller's defaults and starts at 0 when the file lacks it.
    const int fallback = k.field == &SignatureSettings::signature3ForSms ? 0 : defaults.*k.field;
    out.*k.field = static_cast<int>(GetPrivateProfileIntA(kSignatureSection, k.name, fallback, usrFile.c_str()));
  }
  std::vector<char> buffer(kSignatureTextMax + 1);
  for (std::size_t i = 0; i < out.texts.size(); ++i) {
    // The default is encoded because it takes the same way through the decoding below as a stored
    // text.
    const std::string fallback = EncodeSignatureText(defaults.texts[i]);
    const DWORD n = GetPrivateProfileStringA(kSignatureSection, SignatureTextKey(i).c_str(), fallback.c_str(), buffer.data(),
                                             static_cast<DWORD>(buffer.size()), usrFile.c_str());
    out.texts[i] = DecodeSignatureText(std::string(buffer.data(), n));
  }
  return out;
}

bool SaveSignatures(const std::string& usrFile, const SignatureSettings& settings) {
  // All texts are checked before the first write, so a refused save leaves the file as it was. The
  // encoded length counts: a lone line feed takes two characters.
  for (const std::string& text : settings.texts)
    if (EncodeSignatureText(text).size() > kSignatureTextMax) return false;
  bool ok = true;
  // &= does not short-circuit, so after a failed write the remaining keys are still written and
  // only the result turns false.
  for (const SignatureNumberKey& k : kSignatureNumberKeys)
    ok &= WritePrivateProfileStringA(kSignatureSection, k.name, std::to_string(settings.*k.field).c_str(),
                                     usrFile.c_str()) != FALSE;
  for (std::size_t i = 0; i < settings.texts.size(); ++i)
    ok &= WritePrivateProfileStringA(kSignatureSection, SignatureTextKey(i).c_str(),
                                     EncodeSignatureText(settings.texts[i]).c_str(), usrFile.c_str()) != FALSE;
  return ok;
}

}  // namespace directory
