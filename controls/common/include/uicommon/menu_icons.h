// The menu kit's icon set: the pictures shown beside menu commands. The set cuts them from a strip
// bitmap of 16-pixel cells and keeps three images per cell in one image list: the normal picture
// (3 x column), its disabled form (3 x column + 1) and its shadow (3 x column + 2), all masked with
// light grey. Derived sets answer which picture a command shows.
#pragma once

#include "afxcmn.h"
#include "afxwin.h"

// The transparent colour of menu and toolbar pictures.
inline constexpr COLORREF kPictureMaskColour = RGB(0xC0, 0xC0, 0xC0);

// Turns the picture selected into `dc` (width x height) into its disabled form: the colour of
// pixel (0, 0) is the background and stays; every other white pixel becomes light grey (the mask
// colour, so transparent) and every other pixel the button-shadow colour.
void MakeDisabledPicture(CDC& dc, int width, int height);

class CNewMenuIcons {
 public:
  static constexpr int kCell = 16;

  virtual ~CNewMenuIcons() = default;

  // Fills the image list from the strip bitmap resource: one normal, disabled and shadow image per
  // 16-pixel column. FALSE when the bitmap cannot be loaded or is not 16 pixels high.
  BOOL LoadStrip(UINT bitmapId);
  // The same from a strip bitmap the caller keeps.
  BOOL LoadStrip(CBitmap& strip);
  // The index of the command's picture in the image list (3 x its column); -1: none. This set
  // knows no commands; derived sets answer for theirs.
  virtual int ImageIndex(UINT command) const;
  CImageList& Images() { return m_images; }

 private:
  CImageList m_images;
};
