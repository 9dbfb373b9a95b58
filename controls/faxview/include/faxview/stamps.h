// Rubber stamps: named text annotations with placeholders for the date and time, their own font,
// colour and an optional bitmap. Each stamp is stored under "Stamp\Stamp<n>" (n from 0 to 9) of
// the per-user application key; an empty store gets the four default stamps.
#pragma once

#include "afxwin.h"
#include "win32/wingdi.h"

inline constexpr int kMaxStamps = 10;
inline constexpr WCHAR kStampRootKey[] = u"Stamp";

// String ids of the default stamps and of the duplicate-name message.
inline constexpr UINT IDS_STAMP_NAME_APPROVED = 13097, IDS_STAMP_NAME_RECEIVED = 13098,
                      IDS_STAMP_NAME_DRAFT = 13099, IDS_STAMP_NAME_REJECTED = 13130,
                      IDS_STAMP_TEXT_DRAFT = 13101, IDS_STAMP_TEXT_REJECTED = 13102,
                      IDS_STAMP_TEXT_RECEIVED = 13103, IDS_STAMP_TEXT_APPROVED = 13104,
                      IDS_STAMP_NAME_EXISTS = 13113;

struct StampData {
  CString strKey;       // "Stamp\Stamp<n>"; empty for a stamp not yet stored
  CString strName;      // name: at most 32 characters
  CString strDisplay;   // displaystring: the text with %DATE and %TIME, at most 256 characters
  CString strBitmap;    // bitmap: path of a bitmap shown with the stamp; may be empty
  LOGFONTA lfFont{};    // font: 60 bytes
  COLORREF crText = 0;  // textcolor

  // Reads the stamp's key (full access); false when it cannot be opened. Missing values are
  // written back with their defaults.
  bool Load();
  // Creates the key and writes the five values; nothing for a stamp without a key.
  void Save() const;
  // The text with every "%DATE" replaced by today's short date and every "%TIME" by the time
  // without seconds, in the thread's locale.
  CString Expand() const;
};

// "Stamp\Stamp<n>".
CString StampKeyName(int n);
// Face "Arial", height -14, weight 400.
LOGFONTA DefaultStampLogFont();
// A stamp with empty texts, the default font and colour 0.
StampData NewStamp();

// Creates the four default stamps when no stamp of the store loads.
void EnsureDefaultStamps();
// Every stamp that loads, in the order of n.
void LoadStamps(CArray<StampData, const StampData&>& stamps);
// Deletes the stamp's key with everything below it.
void DeleteStamp(const StampData& stamp);
// The first n whose key does not load; -1 when all ten exist.
int FirstFreeStampSlot();
