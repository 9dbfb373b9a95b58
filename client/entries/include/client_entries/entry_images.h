// The image lists the lists and the folder tree draw their entries from, shared by the whole
// process: small (16 x 16) and large (24 x 16) entry images, and composite presence images
// (49 x 16: a presence state, a phone marker and a presence activity side by side). The strips
// come in true colour and in 16 colours, chosen by the screen's colour count; both hold the same
// number of images.
#pragma once

#include <cstdint>

class CImageList;
class ClientUserPresence;

namespace entry_images {

inline constexpr int kSmallEntries = 0;
inline constexpr int kLargeEntries = 1;
inline constexpr int kPresenceComposites = 2;

inline constexpr int kPresenceStates = 10;
inline constexpr int kPhoneMarkers = 5;
inline constexpr int kPresenceActivities = 10;
inline constexpr int kEntryImages = 66;       // the small strip
inline constexpr int kLargeEntryImages = 16;  // the large strip

// Bitmap resources (client/entries/res/entries.rc), true colour then 16 colours.
inline constexpr int kBitmapSmall = 7254, kBitmapSmallLow = 7255;
inline constexpr int kBitmapLarge = 7268, kBitmapLargeLow = 7257;
inline constexpr int kBitmapStates = 17147, kBitmapStatesLow = 17149;
inline constexpr int kBitmapMarkers = 17170, kBitmapMarkersLow = 17171;
inline constexpr int kBitmapActivities = 17148, kBitmapActivitiesLow = 17150;

// The colour count the strips are chosen by, as GetDeviceCaps(NUMCOLORS) gives it (-1: more than
// 256). 0, the default, asks the screen each time a list is filled.
void SetScreenColourCount(int colours);

// The process-wide lists, filled on first use.
CImageList& SmallEntryImages();
CImageList& LargeEntryImages();
CImageList& PresenceImages();

}  // namespace entry_images

// Fills `list` with the strip of `type` (0 small, 1 large, 2 composite presence) cut cx pixels
// wide; nothing when the list already holds an image list or for another type.
void InitEntryImageList(CImageList& list, int cx, int type);
// Fills `list` with every combination of state, marker and activity: (s, m, a) at s x 50 + m x 10 + a.
void BuildPresenceImageList(CImageList& list);
// The composite index of a user: state and activity from the presence object (state 2 without
// one), the phone marker when it is at most 4 (a larger one, such as -1, adds nothing).
int GetPresenceImageIndex(const ClientUserPresence* presence, unsigned marker);
int CompositePresenceIndex(int state, unsigned marker, int activity);
