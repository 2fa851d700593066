// The software rasteriser's state, buffers, matrix stacks, state setters,
// raster position with bitmaps, and the pixel write that all drawing ends in.
// The primitives that feed the pixel write live in TQ_sogl_primitives.cpp.
#include "TQ_sogl.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "TQ_agl.h"
#include "TQ_sogl_internal.h"

using std::fabs;

namespace tq_sogl {

// Width, height and the four buffers change together: either all four buffers exist and hold
// soglWidth * soglHeight entries each, or all are null. That is why soglClear and soglPixel test
// only soglBufR before touching the others. Row 0 is the bottom row, since clip y -1 maps to 0.
int soglWidth = 400;
int soglHeight = 400;
unsigned char* soglBufR = nullptr;
unsigned char* soglBufG = nullptr;
unsigned char* soglBufB = nullptr;
uint16_t* soglBufZ = nullptr;

// The first index is the stack, 0 for projection and 1 for modelview, the same numbers soglMatMode
// takes. Each matrix is column-major, so row r of column c sits at 4 * c + r.
double soglMat[2][soglMatStackSize][16];  // zero until an identity is loaded
int soglMatIndex[2] = {0, 0};
int soglMatMode = 1;

float soglCurCol[3] = {0, 0, 0};
float soglCurAlfa = 1;
float soglCurNormal[4] = {0, 0, 1, 0};
float soglLightPosition[4] = {0, 0, 1, 0};

int soglLighting = 0;
int soglDepthTest = 1;
int soglDepthWrite = 1;
int soglBlend = 0;

unsigned int soglPgModeFront = GL_FILL;
unsigned int soglPgModeBack = GL_FILL;
unsigned int soglPgMode = GL_FILL;
int soglPgOffsetPoint = 0;
int soglPgOffsetLine = 0;
int soglPgOffsetFill = 0;
float soglPgOffsetFactor = 0;
float soglPgOffsetUnits = 0;
// soglPixel subtracts this from the depth of each pixel. As the greater depth wins, a positive
// value pushes pixels back and a negative one brings them forward.
int soglOffset = 0;

float soglPtSize = 1;
float soglLnWidth = 1;

// Converting a double outside the int range is undefined, so the value is clamped before the cast.
// Results stay within plus or minus soglCoordLimit, and the cast drops the fraction towards zero.
int soglTrunc(double v) {
  if (!(v > -soglCoordLimit)) return -soglCoordLimit;  // also NaN
  if (v > soglCoordLimit) return soglCoordLimit;
  return static_cast<int>(v);
}

// Keeps the low eight bits instead of clamping to 0..255, so 256 gives 0 and -1 gives 255. NaN and
// huge values are dealt with first because casting them to int64_t would be undefined.
unsigned char soglLowByte(double v) {
  constexpr double kLimit = 4.0e18;  // inside int64; the low bits are noise there anyway
  if (std::isnan(v)) return 0;
  if (v > kLimit) v = kLimit;
  if (v < -kLimit) v = -kLimit;
  return static_cast<unsigned char>(static_cast<int64_t>(v));
}

// Maps clip -1..1 onto the whole buffer. With a width of 400, -1 gives 0, 0 gives 200 and 1 gives
// 400, one past the last column, which soglPixel drops.
int soglWindowX(double c) { return soglTrunc((c * 0.5 + 0.5) * soglWidth); }
int soglWindowY(double c) { return soglTrunc((c * 0.5 + 0.5) * soglHeight); }
int soglWindowDepth(double c) { return soglTrunc((c * 0.5 + 0.5) * 65535); }

// Applies the modelview matrix first and the projection second. The eye position stays in double
// while the clip sums are rounded to float. No division by clip[3] takes place here.
void soglTransform(float x, float y, float z, double eye[4], float clip[4]) {
  const double* mv = soglMat[1][soglMatIndex[1]];
  const double* pr = soglMat[0][soglMatIndex[0]];
  const double v[4] = {x, y, z, 1};
  for (int r = 0; r < 4; ++r) {
    double s = 0;
    for (int c = 0; c < 4; ++c) s += mv[4 * c + r] * v[c];
    eye[r] = s;
  }
  for (int r = 0; r < 4; ++r) {
    float s = 0;
    for (int c = 0; c < 4; ++c) s += static_cast<float>(pr[4 * c + r] * eye[c]);
    clip[r] = s;
  }
}

}  // namespace tq_sogl

using namespace tq_sogl;

namespace {

unsigned char clearR = 0, clearG = 0, clearB = 0;
int reverseNormals = 0;
int soglRasterPos[3] = {0, 0, 0};  // pixel x, pixel y, depth
char errorText[64];

// The rasteriser's fatal checks report without the message hook and end the
// process with status 1 (not abort), as its callers expect.
[[noreturn]] void soglFail(int line, const char* check) {
  std::printf("%s:%d: %s failed!", "src/TQ_sogl", line, check);
  std::fflush(stdout);
  std::exit(1);
}

// Active in every build, unlike assert. The do/while form makes the macro a single statement, so
// it can stand in an unbraced if.
#define SOGL_CHECK(cond)                    \
  do {                                      \
    if (!(cond)) soglFail(__LINE__, #cond); \
  } while (0)

double* soglTop() { return soglMat[soglMatMode][soglMatIndex[soglMatMode]]; }

void loadIdentity(double* m) {
  for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0 : 0.0;
}

// current := current * a, both column-major.
void multTop(const double a[16]) {
  double* m = soglTop();
  // The product is built in a separate array because every column of the result reads all of m;
  // writing in place would feed new values into later columns. Since a stands on the right, the
  // matrix multiplied last acts on a vertex first.
  double out[16];
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += m[4 * k + r] * a[4 * c + k];
      out[4 * c + r] = s;
    }
  std::memcpy(m, out, sizeof out);
}

void multTop(const float a[16]) {
  double d[16];
  for (int i = 0; i < 16; ++i) d[i] = a[i];
  multTop(d);
}

// The x y z of m * (v, w) for a column-major m.
void transformDir(const double* m, const double v[4], double out[4]) {
  for (int r = 0; r < 4; ++r) {
    double s = 0;
    for (int c = 0; c < 4; ++c) s += m[4 * c + r] * v[c];
    out[r] = s;
  }
}

void freeAll() {
  std::free(soglBufR);
  std::free(soglBufG);
  std::free(soglBufB);
  std::free(soglBufZ);
  // Nulling the pointers makes a second call harmless and turns soglClear and soglPixel into
  // no-ops until new buffers exist.
  soglBufR = soglBufG = soglBufB = nullptr;
  soglBufZ = nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Buffers.

int soglAllocBuffers(int width, int height) {
  // The old buffers go before the new size is checked, so a refused size or a failed allocation
  // leaves no buffers and a size of 0 x 0, not the previous image.
  freeAll();
  soglWidth = 0;
  soglHeight = 0;
  // Pixel coordinates are held within soglCoordLimit, so no side may exceed it.
  if (width < 1 || height < 1 || width > soglCoordLimit || height > soglCoordLimit) return 1;
  const int64_t n = int64_t(width) * height;
  // The pixel count must fit an int because soglPixelIndex returns one. For example, 46341 x 46341
  // is 2147488281 pixels, above the int maximum of 2147483647.
  if (n > std::numeric_limits<int>::max()) return 1;
  const size_t count = static_cast<size_t>(n);
  // The memory comes uninitialised, so soglClear has to run before the first drawing; otherwise
  // the depth test compares against arbitrary values.
  soglBufR = static_cast<unsigned char*>(std::malloc(count));
  soglBufG = static_cast<unsigned char*>(std::malloc(count));
  soglBufB = static_cast<unsigned char*>(std::malloc(count));
  soglBufZ = static_cast<uint16_t*>(std::malloc(count * sizeof(uint16_t)));
  if (!soglBufR || !soglBufG || !soglBufB || !soglBufZ) {
    freeAll();
    return 1;
  }
  soglWidth = width;
  soglHeight = height;
  // Only the current top of each stack becomes the identity. The stack depths and the matrices
  // below the tops are kept.
  loadIdentity(soglMat[0][soglMatIndex[0]]);
  loadIdentity(soglMat[1][soglMatIndex[1]]);
  soglMatMode = 1;
  return 0;
}

void soglFreeBuffers() {
  freeAll();
  soglWidth = 0;
  soglHeight = 0;
}

// The caller gets the live buffers, not copies, and must not free them. The pointers become stale
// at the next soglAllocBuffers or soglFreeBuffers. Null arguments are skipped.
void soglGetWidthHeightBuf(int* width, int* height, unsigned char** r, unsigned char** g,
                           unsigned char** b) {
  if (width) *width = soglWidth;
  if (height) *height = soglHeight;
  if (r) *r = soglBufR;
  if (g) *g = soglBufG;
  if (b) *b = soglBufB;
}

// Does no bounds check: x and y must lie inside the buffer. With a width of 400, pixel (3, 2) has
// index 803.
int soglPixelIndex(int x, int y) { return static_cast<int>(int64_t(x) + int64_t(y) * soglWidth); }

void soglClearColor(float red, float green, float blue, float) {
  clearR = soglColorByte(red);
  clearG = soglColorByte(green);
  clearB = soglColorByte(blue);
}

// The mask is ignored, so colour and depth are cleared together whatever the caller asks for.
void soglClear(unsigned int) {
  if (!soglBufR) return;
  const size_t n = size_t(soglWidth) * size_t(soglHeight);
  std::memset(soglBufR, clearR, n);
  std::memset(soglBufG, clearG, n);
  std::memset(soglBufB, clearB, n);
  // Zero is the farthest depth, because soglPixel keeps the greater value; clearing to 0 lets the
  // first pixel at any accepted depth through.
  std::memset(soglBufZ, 0, n * sizeof(uint16_t));
}

void soglViewport(int, int, int, int) {}

// ---------------------------------------------------------------------------
// Matrices.

void soglMatrixMode(unsigned int mode) {
  if (mode == GL_PROJECTION) {
    soglMatMode = 0;
  } else if (mode == GL_MODELVIEW) {
    soglMatMode = 1;
  } else {
    // A negated string literal is false, so this check fails whenever it is reached, and the text
    // becomes the message.
    SOGL_CHECK(!"invalid matrix mode!");
  }
}

void soglPushMatrix() {
  // Checked before the copy: a full stack never writes past its end.
  soglMatIndex[soglMatMode]++;
  // Valid indexes run from 0 to soglMatStackSize - 1. A failed check ends the process, so the
  // index already raised is not used again.
  SOGL_CHECK(soglMatIndex[soglMatMode] < soglMatStackSize);
  std::memcpy(soglMat[soglMatMode][soglMatIndex[soglMatMode]],
              soglMat[soglMatMode][soglMatIndex[soglMatMode] - 1], sizeof(double) * 16);
}

void soglPopMatrix() {
  // The matrix below becomes current again without any copying. Popping the last entry makes the
  // index -1, which ends the process.
  soglMatIndex[soglMatMode]--;
  SOGL_CHECK(soglMatIndex[soglMatMode] >= 0);
}

void soglLoadIdentity() { loadIdentity(soglTop()); }

void soglMultMatrixf(const float* m) {
  if (m) multTop(m);
}

// Each pair of limits must differ, since their differences are divisors.
void soglOrtho(double left, double right, double bottom, double top, double zNear, double zFar) {
  float a[16] = {};
  a[0] = static_cast<float>(2 / (right - left));
  a[5] = static_cast<float>(2 / (top - bottom));
  // Positive here, where glOrtho has a minus sign, so a larger eye z gives a larger depth and wins
  // the depth test. With zNear 0 and zFar 10, z 0 maps to clip -1 and depth 0, and z 5 to clip 0
  // and depth 32767.
  a[10] = static_cast<float>(2 / (zFar - zNear));
  a[12] = static_cast<float>(-(right + left) / (right - left));
  a[13] = static_cast<float>(-(top + bottom) / (top - bottom));
  a[14] = static_cast<float>(-(zFar + zNear) / (zFar - zNear));
  a[15] = 1;
  multTop(a);
}

void soglTranslatef(float x, float y, float z) {
  float a[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
  multTop(a);
}

void soglScalef(float x, float y, float z) {
  float a[16] = {x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1};
  multTop(a);
}

// The angle is in degrees and the axis may have any length above 1.0e-6; a shorter one ends the
// process. The array lists the matrix column by column. Turning by 90 about z makes the first
// column about (0, 1, 0), so the x axis moves onto the y axis.
void soglRotatef(float angle, float x, float y, float z) {
  const double div = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
  SOGL_CHECK(fabs(div) > 1.0e-6);
  const float ux = static_cast<float>(x / div);
  const float uy = static_cast<float>(y / div);
  const float uz = static_cast<float>(z / div);
  const double rad = angle * 3.1415927 / 180;
  const float c = static_cast<float>(std::cos(rad));
  const float s = static_cast<float>(std::sin(rad));
  const float t = 1 - c;
  const float a[16] = {ux * ux * t + c,
                       uy * ux * t + uz * s,
                       ux * uz * t - uy * s,
                       0,
                       ux * uy * t - uz * s,
                       uy * uy * t + c,
                       uy * uz * t + ux * s,
                       0,
                       ux * uz * t + uy * s,
                       uy * uz * t - ux * s,
                       uz * uz * t + c,
                       0,
                       0,
                       0,
                       0,
                       1};
  multTop(a);
}

void soglMirrorf(float x, float y, float z) {
  const double len = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
  if (!(len > 0) || !std::isfinite(len)) return;  // no plane: nothing to reflect in
  // The matrix is I - 2 * n * nT, a reflection in the plane through the current origin with unit
  // normal n. For the input (0, 0, 2), n is (0, 0, 1) and only a[10] changes sign, to -1.
  const double n[3] = {x / len, y / len, z / len};
  double a[16] = {};
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) a[4 * c + r] = (r == c ? 1.0 : 0.0) - 2 * n[r] * n[c];
  a[15] = 1;
  multTop(a);
}

// The caller provides room for 16 floats, filled column by column. For other names params is left
// untouched.
void soglGetFloatv(unsigned int pname, float* params) {
  if (!params) return;
  int stack;
  if (pname == GL_MODELVIEW_MATRIX) {
    stack = 1;
  } else if (pname == GL_PROJECTION_MATRIX) {
    stack = 0;
  } else {
    return;
  }
  const double* m = soglMat[stack][soglMatIndex[stack]];
  for (int i = 0; i < 16; ++i) params[i] = static_cast<float>(m[i]);
}

void soglGetIntegerv(unsigned int pname, int* params) { noglGetIntegerv(pname, params); }

// ---------------------------------------------------------------------------
// State.

static int* capabilityFlag(unsigned int cap) {
  switch (cap) {
    case GL_LIGHTING:
      return &soglLighting;
    case GL_DEPTH_TEST:
      return &soglDepthTest;
    case GL_BLEND:
      return &soglBlend;
    case GL_POLYGON_OFFSET_POINT:
      return &soglPgOffsetPoint;
    case GL_POLYGON_OFFSET_LINE:
      return &soglPgOffsetLine;
    case GL_POLYGON_OFFSET_FILL:
      return &soglPgOffsetFill;
    default:
      return nullptr;
  }
}

void soglEnable(unsigned int cap) {
  if (int* flag = capabilityFlag(cap)) *flag = 1;
}

void soglDisable(unsigned int cap) {
  if (int* flag = capabilityFlag(cap)) *flag = 0;
}

// Only the value 1 turns depth writing on; any other value, nonzero ones included, turns it off.
void soglDepthMask(unsigned char flag) { soglDepthWrite = (flag == 1); }

void soglPolygonMode(unsigned int face, unsigned int mode) {
  if (mode != GL_POINT && mode != GL_LINE && mode != GL_FILL) return;
  if (face == GL_FRONT) {
    soglPgModeFront = mode;
  } else if (face == GL_BACK) {
    soglPgModeBack = mode;
  } else if (face == GL_FRONT_AND_BACK) {
    // The shared soglPgMode changes only when both faces are set in one call; setting the front
    // and the back separately leaves it as it was.
    soglPgModeFront = soglPgModeBack = soglPgMode = mode;
  }
}

void soglPolygonOffset(float factor, float units) {
  soglPgOffsetFactor = factor;
  soglPgOffsetUnits = units;
}

// Takes effect on normals given after this call, because soglNormal3f applies the sign when it
// stores the normal.
void soglFrontFace(unsigned int mode) { reverseNormals = (mode == GL_CW); }
void soglLineWidth(float width) { soglLnWidth = width; }
void soglPointSize(float size) { soglPtSize = size; }

// The values are stored unclamped, and the alpha of an earlier soglColor4f stays in force, whereas
// glColor3f would reset it to 1.
void soglColor3f(float red, float green, float blue) {
  soglCurCol[0] = red;
  soglCurCol[1] = green;
  soglCurCol[2] = blue;
}

void soglColor4f(float red, float green, float blue, float alpha) {
  soglColor3f(red, green, blue);
  soglCurAlfa = alpha;
}

// The normal is turned by the modelview matrix current at this call, so that matrix has to be set
// first. Normalising removes a uniform scale: (0, 0, 1) under a scale of 2 becomes (0, 0, 2) and
// is stored as (0, 0, 1).
void soglNormal3f(float nx, float ny, float nz) {
  const double s = reverseNormals ? -1.0 : 1.0;
  const double v[4] = {s * nx, s * ny, s * nz, 0};
  double n[4];
  transformDir(soglMat[1][soglMatIndex[1]], v, n);
  const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  // A zero normal stays zero (unlit) rather than becoming NaN.
  const double inv = (len > 0 && std::isfinite(len)) ? 1 / len : 1.0;
  for (int i = 0; i < 3; ++i) soglCurNormal[i] = static_cast<float>(n[i] * inv);
  soglCurNormal[3] = static_cast<float>(n[3]);
}

void soglLightfv(unsigned int, unsigned int pname, const float* params) {
  if (pname != GL_POSITION || !params) return;
  const double v[4] = {params[0], params[1], params[2], params[3]};
  double p[4];
  // The position is fixed in eye coordinates here, so later modelview changes do not move the
  // light. The light number is ignored, which leaves one position for all lights.
  transformDir(soglMat[1][soglMatIndex[1]], v, p);
  for (int i = 0; i < 4; ++i) soglLightPosition[i] = static_cast<float>(p[i]);
}

// ---------------------------------------------------------------------------
// Raster position and bitmaps.

void soglRasterPos3f(float x, float y, float z) {
  double eye[4];
  float clip[4];
  soglTransform(x, y, z, eye, clip);
  // Clip coordinates are used without dividing by w, which suits projections that keep w at 1, as
  // soglOrtho does. A position outside the buffer is kept, and soglBitmap clips against it.
  soglRasterPos[0] = soglWindowX(clip[0]);
  soglRasterPos[1] = soglWindowY(clip[1]);
  soglRasterPos[2] = soglWindowDepth(clip[2]);
}

void soglRasterPos2f(float x, float y) { soglRasterPos3f(x, y, 0); }

void soglBitmap(int width, int height, float xorig, float yorig, float xmove, float ymove,
                const unsigned char* bitmap) {
  const float rx = static_cast<float>(soglRasterPos[0]);
  const float ry = static_cast<float>(soglRasterPos[1]);
  if (width > 0 && height > 0 && bitmap) {
    // Rows are padded to whole bytes and no further: 8 pixels take 1 byte, 9 take 2.
    const size_t rowBytes = size_t((width - 1) / 8 + 1);
    const int x0 = soglTrunc(rx - xorig);
    const int y0 = soglTrunc(ry - yorig);
    const unsigned char r = soglColorByte(soglCurCol[0]);
    const unsigned char g = soglColorByte(soglCurCol[1]);
    const unsigned char b = soglColorByte(soglCurCol[2]);
    // Only the rows and columns that land in the buffer are visited.
    const int kBegin = y0 < 0 ? -y0 : 0;
    const int kEnd = std::min(height, soglHeight - y0);
    // With x0 at -3 and a width of 8, columns 3 to 7 are drawn. If the bitmap lies wholly outside,
    // begin is not below end and the loop does not run.
    const int iBegin = x0 < 0 ? -x0 : 0;
    const int iEnd = std::min(width, soglWidth - x0);
    for (int k = kBegin; k < kEnd; ++k) {
      const unsigned char* row = bitmap + size_t(k) * rowBytes;
      // The highest bit is the leftmost pixel: column 10 is tested in byte 1 with mask 0x20. Row 0
      // of the bitmap is the lowest, since k is added to y0.
      for (int i = iBegin; i < iEnd; ++i)
        if (row[i >> 3] & (0x80 >> (i & 7)))
          soglPixel(x0 + i, y0 + k, soglRasterPos[2], r, g, b, soglCurAlfa);
    }
  }
  // The position advances even when nothing was drawn, so a null or empty bitmap serves as a pure
  // move. The fraction is dropped on each call: from 10, two moves of 7.6 lead to 17 and then 24.
  // The depth stays.
  soglRasterPos[0] = soglTrunc(rx + xmove);
  soglRasterPos[1] = soglTrunc(ry + ymove);
}

// ---------------------------------------------------------------------------
// The pixel write.

void soglPixel(int x, int y, int depth, unsigned char r, unsigned char g, unsigned char b,
               float alpha) {
  if (!soglBufR) return;
  // As unsigned, a negative coordinate becomes a huge number, so one comparison per axis covers
  // both ends.
  if (unsigned(x) >= unsigned(soglWidth) || unsigned(y) >= unsigned(soglHeight)) return;
  // Widened to 64 bits so that the subtraction cannot overflow.
  const int64_t d = int64_t(depth) - soglOffset;
  if (d < 0 || d > 65534) return;
  const size_t i = size_t(x) + size_t(y) * size_t(soglWidth);
  // Only a strictly greater stored depth hides the pixel, so at equal depth the later drawing
  // replaces the earlier.
  if (soglDepthTest && soglBufZ[i] > d) return;
  if (soglBlend) {
    // At alpha 0.25, a red of 200 over a stored 100 gives 50 + 75 = 125. An alpha outside 0..1 can
    // push the sum out of the byte range, and soglLowByte then wraps it.
    const float keep = 1 - alpha;
    soglBufR[i] = soglLowByte(r * alpha + soglBufR[i] * keep);
    soglBufG[i] = soglLowByte(g * alpha + soglBufG[i] * keep);
    soglBufB[i] = soglLowByte(b * alpha + soglBufB[i] * keep);
  } else {
    soglBufR[i] = r;
    soglBufG[i] = g;
    soglBufB[i] = b;
  }
  // Depth is stored only while the depth test is on as well, as in OpenGL. The range check above
  // guarantees that d fits 16 bits.
  if (soglDepthTest && soglDepthWrite) soglBufZ[i] = static_cast<uint16_t>(d);
}

// ---------------------------------------------------------------------------
// Entries without an effect here.

void soglPixelStorei(unsigned int, int) {}
void soglDeleteTextures(int, const unsigned int*) {}
void soglGenTextures(int n, unsigned int* textures) { noglGenTextures(n, textures); }
void soglBindTexture(unsigned int, unsigned int) {}
void soglTexParameteri(unsigned int, unsigned int, int) {}
void soglTexGeni(unsigned int, unsigned int, int) {}
void soglTexGenfv(unsigned int, unsigned int, const float*) {}
void soglTexEnvf(unsigned int, unsigned int, float) {}
// In OpenGL 0 is not a valid list name, so callers can tell that no list was made and must draw
// directly.
unsigned int soglGenLists(int) { return 0; }
void soglDeleteLists(unsigned int, int) {}
void soglNewList(unsigned int, unsigned int) {}
void soglCallList(unsigned int) {}
void soglEndList() {}

int sogluBuild2DMipmaps(unsigned int, int, int, int, unsigned int, unsigned int, const void*) {
  // Nonzero is an error in GLU terms: no texture is built here, and the caller gets to know it.
  return 1;
}

const unsigned char* sogluErrorString(unsigned int error) {
  // The text lives in one static buffer, so the returned pointer shows the newest message after
  // the next call.
  std::snprintf(errorText, sizeof errorText, "error code %d", static_cast<int>(error));
  return reinterpret_cast<const unsigned char*>(errorText);
}
