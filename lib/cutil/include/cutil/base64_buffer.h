// Base64 through text buffers: one coder per call with the chosen alphabet (0 standard, 1 URL-
// safe, 2 IMAP) and "=" or another pad character.
#pragma once

#include <cstddef>

#include "cutil/text_buffer.h"

void Base64EncodeToBuffer(int alphabet, const void* bytes, std::size_t count, TextBuffer& out,
                          bool lineBreaks, char pad);

// Decodes the buffer's text into dest; when the result is longer than destSize, returns 0 and
// copies nothing; otherwise copies the bytes and returns their number.
std::size_t Base64DecodeToBuffer(int alphabet, const TextBuffer& in, void* dest,
                                 std::size_t destSize);
