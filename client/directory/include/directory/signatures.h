// The user's signature settings in the per-user settings file (section "SignatureInfo") and the
// one-line form of signature texts there.
#pragma once

#include <array>
#include <string>

namespace directory {

struct SignatureSettings {
  int signature = 0;          // "Signature"
  int signatureReply = 0;     // "SignatureReply"
  int defaultSignature1 = 0;  // "DefaultSignature1"
  int signature3ForSms = 0;   // "Signature3ForSms"
  int signatureForward = 0;   // "SignatureForward"
  std::array<std::string, 4> texts;  // "Sig1" to "Sig4"
};

inline constexpr std::size_t kSignatureTextMax = 9999;

// Each line break (carriage return + line feed, or either alone) becomes backslash + "r"; decoding turns every backslash + "r"
// back into carriage return + line feed.
std::string EncodeSignatureText(const std::string& text);
std::string DecodeSignatureText(const std::string& line);

// The settings of the file; each missing key takes the default's value (Signature3ForSms: 0).
SignatureSettings LoadSignatures(const std::string& usrFile, const SignatureSettings& defaults);
// Writes the five numbers in decimal and the four texts encoded. False, with nothing written, when
// a text passes kSignatureTextMax characters; false when the file cannot be written.
bool SaveSignatures(const std::string& usrFile, const SignatureSettings& settings);

}  // namespace directory
