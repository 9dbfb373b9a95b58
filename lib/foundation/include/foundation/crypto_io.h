// Base64 in OpenSSL's line form (LF after every 64 characters and after the last line), whole-
// stream reads, Base64 stream copies and the envelope text "L1;L2;<b64 block1><b64 block2><b64
// payload>" that carries two byte blocks and a payload.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace Cryptography::IO {

// Both answer true; an empty input leaves the output as it was. Text that is not Base64 gives
// a short or empty result.
bool EncodeBase64(const std::vector<unsigned char>& bytes, std::string& text);
bool DecodeBase64(const std::string& text, std::vector<unsigned char>& bytes);

// Bytes from the stream's position to its end (0 when the stream cannot report positions).
std::int32_t RemainingLength(std::istream& in);
// The rest of the stream; Exception code 1 when the stream had more than it reported.
std::string ReadString(std::istream& in);
std::vector<char> ReadChars(std::istream& in);
std::vector<unsigned char> ReadBytes(std::istream& in);

// Failures set the output's fail state.
std::ostream& DecodeBase64Stream(std::istream& in, std::ostream& out);
std::ostream& EncodeBase64Stream(std::istream& in, std::ostream& out);

std::ostream& WriteEnvelope(const std::vector<unsigned char>& first,
                            const std::vector<unsigned char>& second, std::istream& payload,
                            std::ostream& out);
// Reads text written by WriteEnvelope, with LF or CR LF line breaks. A malformed or truncated
// text sets the input's fail state; the blocks are then untouched or partly filled.
std::istream& ReadEnvelope(std::istream& in, std::vector<unsigned char>& first,
                           std::vector<unsigned char>& second, std::ostream& payload);

}  // namespace Cryptography::IO
