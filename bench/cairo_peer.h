// The cairo side of the fax display benchmarks: a one-bit page (DIB rows, a set bit white) as
// cairo's one-bit mask format, which cairo's filters then scale in process.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <vector>

struct BenchCairoMask {
  std::vector<unsigned char> bits;
  cairo_surface_t* surface = nullptr;

  // cairo's A1 holds 32-bit native words, the first pixel in the lowest bit on a little-endian
  // machine; a set bit is ink.
  BenchCairoMask(const unsigned char* rows, std::size_t stride, int width, int height) {
    const int maskStride = cairo_format_stride_for_width(CAIRO_FORMAT_A1, width);
    bits.assign(std::size_t(maskStride) * height, 0);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (!(rows[std::size_t(y) * stride + x / 8] & (0x80 >> (x % 8))))
          reinterpret_cast<std::uint32_t*>(&bits[std::size_t(y) * maskStride])[x / 32] |= 1u << (x % 32);
    surface = cairo_image_surface_create_for_data(bits.data(), CAIRO_FORMAT_A1, width, height, maskStride);
  }
  ~BenchCairoMask() { cairo_surface_destroy(surface); }
  BenchCairoMask(const BenchCairoMask&) = delete;
  BenchCairoMask& operator=(const BenchCairoMask&) = delete;
};
