// The image lists behind the presence indexes (client_presence/presence_choices.h): the state
// images, the user and group images of the selection dialogs, the check boxes of the privilege
// list and lists of combined images; and the chooser control that offers presence choices with
// their state images.
#pragma once

#include <string>
#include <vector>

#include "afxcmn.h"
#include "client_presence/presence_choices.h"

namespace presence_ui {

// Which bitmap variant a list is made from: as the screen reports, or as given (tests).
enum class DisplayColours { Screen, Palette, TrueColour };
// True when the display has a colour table (256 colours or fewer).
bool DisplayHasPalette(DisplayColours colours = DisplayColours::Screen);

// The ten 16 x 16 state images in keyword order (GetStateImageIndex), magenta transparent.
BOOL CreateStateImageList(CImageList& list, DisplayColours colours = DisplayColours::Screen);
// The user images (0 group in trees, 2 group, 4 contact, 5 user, 6 blocked group).
BOOL CreateUserImageList(CImageList& list, DisplayColours colours = DisplayColours::Screen);
// The four 16 x 15 check boxes of the privilege list: empty, ticked, grey tick, grey empty.
BOOL CreatePrivilegeImageList(CImageList& list);

// Every combination of one image of each list side by side (first at the left, all at the top),
// as wide as the three together and as high as the second list's images: combination (i, j, k)
// is image (i * secondCount + j) * thirdCount + k of `out`.
BOOL CombineImageLists(CImageList& first, int firstCount, CImageList& second, int secondCount, CImageList& third,
                       int thirdCount, CImageList& out, DisplayColours colours = DisplayColours::Screen);

// A drop-down list of presence choices (profiles, busy settings): each entry shows its caption,
// with the state image of its value when an image list is set. Values travel with the entries.
class PresenceChooser : public CComboBoxEx {
 public:
  // Replaces the entries; `images` (may be null; kept by the caller) gives the state images.
  void Fill(const PresenceChoices& choices, CImageList* images);
  // Selects the entry with this value; false (and no selection) when there is none.
  bool SelectValue(const std::string& value);
  // The selected entry's value, empty without a selection.
  std::string SelectedValue() const;
  const std::vector<std::string>& Values() const { return m_values; }

 private:
  std::vector<std::string> m_values;
};

}  // namespace presence_ui
