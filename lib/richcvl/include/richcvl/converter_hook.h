// The conversion entry the mail operations call for conversions they do not make themselves
// (a part into a wanted format, a container's documents into a target). The conversion engine
// implements it; the mail operations only hold a pointer, so they can be built and tested
// without it.
#pragma once

#include <cstdint>
#include <vector>

#include "cheapcvl/pmf.h"

class CvlConverter {
 public:
  virtual ~CvlConverter() = default;
  // Converts the listed files to formats of the target mask and appends the results to
  // `output` (files the caller deletes). `extraInfo` is the caller's record (its first word a
  // magic or the part-formats word) or null; failed conversions add their status to `errors`.
  // 0 or a status number.
  virtual int XConvert(const CVL_FILELIST& input, CVL_FILELIST& output, std::uint32_t targetMask,
                       const char* tmpl, std::uint32_t* extraInfo,
                       std::vector<std::uint16_t>* errors) = 0;
};
