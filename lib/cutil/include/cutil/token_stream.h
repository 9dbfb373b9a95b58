// Token-level reading and writing of the text form of directory and correlation records: which
// texts are written bare and which quoted, how quotes are escaped (doubled), and how tokens,
// single characters and brace blocks are read back. Failures set the stream's fail bit and the
// end of input its end-of-file bit; nothing throws.
#pragma once

#include <istream>
#include <ostream>
#include <string>

namespace TokenStream {

// An identifier: a letter or '_' first, then letters, digits, '@' or '_' (ASCII only).
bool IsIdentifier(const std::string& text);

// With quote set, an identifier is written bare and any other text (the empty one included) in
// double quotes with each double quote doubled; without it the text is written as it is.
std::ostream& WriteQuoted(std::ostream& out, const std::string& text, bool quote);
std::ostream& WriteText(std::ostream& out, const std::string& text);

// Reads one quoted token, or the longest run of letters, digits, '@' and '_'. Fails (text
// unchanged, the stopping character not consumed) when neither is there.
std::istream& ReadQuoted(std::istream& in, std::string& text);
// The same, but an unquoted token runs to the next blank, whatever its characters.
std::istream& ReadWord(std::istream& in, std::string& text);

// The next non-blank character is c: consumed and true; otherwise it is put back and false.
bool TryChar(std::istream& in, char c);
// As TryChar, and sets the fail bit when the character is not there.
bool ExpectChar(std::istream& in, char c);
// The next non-blank character without consuming it; 0 at the end or after a failure.
char PeekChar(std::istream& in);
// Appends the non-blank characters up to (not including) the next one in the terminator set.
std::istream& ReadUntil(std::istream& in, std::string& text, const std::string& terminators);
// A decimal number: 0 false, 1 true, anything else sets the fail bit.
std::istream& ReadBool(std::istream& in, bool& value);
// Skips the rest of a brace block whose opening brace has been read (quoted texts may hold
// braces).
std::istream& SkipBlock(std::istream& in);

}  // namespace TokenStream
