// The conversion options record that a caller may pass with a conversion (magic 2378): logo paths
// for the first and the other pages, and whether the total page count is painted into them.
#pragma once

#include <cstdint>

inline constexpr std::int32_t CVL_CONVOPTIONS_MAGIC = 2378;

struct CVL_CONVOPTIONS {
  std::int32_t magic = CVL_CONVOPTIONS_MAGIC;
  std::int32_t currentPage = 0;       // written by the page-count painting (from 1)
  std::uint32_t extraInfo = 0;        // stored by the PMF writer with each record
  const char* firstPageLogo = nullptr;
  const char* otherPagesLogo = nullptr;
  const void* reserved1 = nullptr;    // not read by the library
  const void* reserved2 = nullptr;
  std::uint8_t coverPage = 0;         // set while a logo cover page is converted
  std::uint8_t paintFirstPage = 0;
  std::uint8_t paintOtherPages = 0;
};
