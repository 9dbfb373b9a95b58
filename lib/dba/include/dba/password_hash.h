// The protected text of a password that the login and the directory keep in place of the
// password itself: a digest of owner and password in Base64.
#pragma once

#include <string>

// SHA-256 over owner followed by password, Base64 without padding (43 characters). With
// `append_timestamp` "," and the current UTC time stamp follow. False, with an empty text, when
// owner and password are both empty.
bool DBA_HashPassword(const char* owner, const char* password, std::string& text,
                      bool append_timestamp);
