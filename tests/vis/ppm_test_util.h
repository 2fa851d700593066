// Small PPM and world-file writers and readers for the texture tests: images
// are given as rows top row first, the order of the file.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tq_test_support.h"

namespace ppm_test {

// An 8-bit image whose every pixel is one grey value per channel triple.
struct Grey {
  int width, height;
  std::vector<unsigned char> rgb;  // top row first
  Grey(int w, int h, unsigned char v) : width(w), height(h), rgb(size_t(w) * h * 3, v) {}
  unsigned char* at(int col, int rowFromTop) {
    return &rgb[(size_t(rowFromTop) * width + col) * 3];
  }
};

inline void WritePpm(const std::string& path, const Grey& g) {
  std::string text = "P6\n" + std::to_string(g.width) + " " + std::to_string(g.height) + "\n255\n";
  text.append(reinterpret_cast<const char*>(g.rgb.data()), g.rgb.size());
  tq_test::WriteFile(path, text);
}

// A 16-bit image of w x h, every sample 0x0102.
inline void WritePpm16(const std::string& path, int w, int h) {
  std::string text = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n65535\n";
  for (int i = 0; i < w * h * 3; i++) text += "\x01\x02";
  tq_test::WriteFile(path, text);
}

inline void WriteWorld(const std::string& path, double a, double d, double b, double e, double c,
                       double f) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "%.15g\n%.15g\n%.15g\n%.15g\n%.15g\n%.15g\n", a, d, b, e, c, f);
  tq_test::WriteFile(path, buf);
}

// Reads a P6 file written with maximum 255: size and pixels (top row first).
inline bool ReadPpm(const std::string& path, Grey& g) {
  const std::string text = tq_test::ReadFile(path);
  int w = 0, h = 0, max = 0, used = 0;
  if (std::sscanf(text.c_str(), "P6 %d %d %d%n", &w, &h, &max, &used) != 3 || max != 255)
    return false;
  const size_t start = size_t(used) + 1, bytes = size_t(w) * h * 3;
  if (text.size() < start + bytes) return false;
  g = Grey(w, h, 0);
  for (size_t i = 0; i < bytes; i++) g.rgb[i] = static_cast<unsigned char>(text[start + i]);
  return true;
}

}  // namespace ppm_test
