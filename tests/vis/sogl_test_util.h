// A fixture for rasteriser tests: a 64 x 64 buffer cleared to black, a
// projection that maps vertex (x, y) straight to window (x, y) and clip z to
// eye z, every state switch at a known value, and the drawing table saved
// before and restored after each test (tests install the rasteriser in it).
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "TQ_agl.h"
#include "TQ_sogl.h"
#include "agl_saved_table.h"

namespace sogl_test {

constexpr int kSize = 64;

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

using PixelSet = std::set<std::pair<int, int>>;

class SoglTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(soglAllocBuffers(kSize, kSize), 0);
    soglEnd();  // no primitive left open by an earlier test
    soglMatrixMode(GL_PROJECTION);
    soglLoadIdentity();
    soglOrtho(0, kSize, 0, kSize, -1, 1);
    soglMatrixMode(GL_MODELVIEW);
    soglLoadIdentity();
    for (unsigned int cap : {GL_LIGHTING, GL_BLEND, GL_POLYGON_OFFSET_POINT, GL_POLYGON_OFFSET_LINE,
                             GL_POLYGON_OFFSET_FILL})
      soglDisable(cap);
    soglEnable(GL_DEPTH_TEST);
    soglDepthMask(1);
    soglPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    soglPolygonOffset(0, 0);
    soglFrontFace(GL_CCW);
    soglPointSize(1);
    soglLineWidth(1);
    soglColor4f(1, 1, 1, 1);
    soglNormal3f(0, 0, 1);
    const float light[4] = {0, 0, 1, 0};
    soglLightfv(GL_LIGHT0, GL_POSITION, light);
    soglClearColor(0, 0, 0, 0);
    soglClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }

  void TearDown() override {
    saved_.Restore();
    soglFreeBuffers();
  }

  static Rgb At(int x, int y) {
    unsigned char *r, *g, *b;
    int w, h;
    soglGetWidthHeightBuf(&w, &h, &r, &g, &b);
    const int i = soglPixelIndex(x, y);
    return {r[i], g[i], b[i]};
  }

  // Pixels that are not black.
  static PixelSet Lit() {
    PixelSet out;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        if (!(At(x, y) == Rgb{0, 0, 0})) out.insert({x, y});
    return out;
  }

  static void Clear() { soglClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); }

 private:
  agl_test::SavedTable saved_;
};

}  // namespace sogl_test
