// The drawing table with its do-nothing functions, and the drawing helpers
// built on it: the mirror transform, the sphere and the bitmap-font text.
#include "TQ_agl.h"

#include <cmath>
#include <cstdint>

// ---------------------------------------------------------------------------
// Do-nothing functions.

namespace {

// Number of values a query answers, or 0 when the query is not one we know
// (then we cannot know the size of the caller's array and write nothing).
int querySize(unsigned int pname) {
  switch (pname) {
    case GL_MODELVIEW_MATRIX:
    case GL_PROJECTION_MATRIX:
      return 16;
    case GL_VIEWPORT:
      return 4;
    // The same six settings that aglutBitmapCharacter saves and restores; without a back end its
    // queries therefore yield zeros.
    case GL_UNPACK_SWAP_BYTES:
    case GL_UNPACK_LSB_FIRST:
    case GL_UNPACK_ROW_LENGTH:
    case GL_UNPACK_SKIP_ROWS:
    case GL_UNPACK_SKIP_PIXELS:
    case GL_UNPACK_ALIGNMENT:
      return 1;
    default:
      return 0;
  }
}

// Each query accepted here must have size 16 in querySize, because answerQuery then writes up to
// element 15.
bool isMatrixQuery(unsigned int pname) {
  return pname == GL_MODELVIEW_MATRIX || pname == GL_PROJECTION_MATRIX;
}

// Answers a query without a back end: the identity for a matrix, zeros else.
template <typename T>
void answerQuery(unsigned int pname, T* params) {
  if (!params) return;
  const int n = querySize(pname);
  // An unknown query has n = 0, so neither this loop nor the diagonal below touches the caller's
  // array.
  for (int i = 0; i < n; ++i) params[i] = T(0);
  // Elements 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix, the same in row and column order.
  if (isMatrixQuery(pname))
    for (int i = 0; i < 4; ++i) params[5 * i] = T(1);
}

}  // namespace

void noglFreeBuffers() {}
int noglAllocBuffers(int, int) { return 1; }
int noglWriteImageFile(const char*) { return 1; }
void noglClearColor(float, float, float, float) {}
void noglClear(unsigned int) {}
void noglViewport(int, int, int, int) {}
void noglMatrixMode(unsigned int) {}
void noglPushMatrix() {}
void noglPopMatrix() {}
void noglLoadIdentity() {}
void noglMultMatrixf(const float*) {}
void noglOrtho(double, double, double, double, double, double) {}
void noglTranslatef(float, float, float) {}
void noglRotatef(float, float, float, float) {}
void noglScalef(float, float, float) {}
void noglGetIntegerv(unsigned int pname, int* params) { answerQuery(pname, params); }
void noglGetFloatv(unsigned int pname, float* params) { answerQuery(pname, params); }
void noglPixelStorei(unsigned int, int) {}
void noglLightfv(unsigned int, unsigned int, const float*) {}
void noglBlendFunc(unsigned int, unsigned int) {}
void noglEnable(unsigned int) {}
void noglDisable(unsigned int) {}
void noglDepthMask(unsigned char) {}
void noglPolygonMode(unsigned int, unsigned int) {}
void noglLineWidth(float) {}
void noglPointSize(float) {}
void noglBegin(unsigned int) {}
void noglEnd() {}
void noglColor3f(float, float, float) {}
void noglColor4f(float, float, float, float) {}
void noglNormal3f(float, float, float) {}
void noglFrontFace(unsigned int) {}
void noglVertex2f(float, float) {}
void noglVertex3f(float, float, float) {}
void noglRasterPos2f(float, float) {}
void noglRasterPos3f(float, float, float) {}
void noglBitmap(int, int, float, float, float, float, const unsigned char*) {}
void noglPushName(unsigned int) {}
void noglPopName() {}
void noglPolygonOffset(float, float) {}
void noglDeleteTextures(int, const unsigned int*) {}
void noglGenTextures(int n, unsigned int* textures) {
  if (!textures) return;
  for (int i = 0; i < n; ++i) textures[i] = 0;  // 0 is never a texture name
}
void noglBindTexture(unsigned int, unsigned int) {}
void noglTexParameteri(unsigned int, unsigned int, int) {}
int nogluBuild2DMipmaps(unsigned int, int, int, int, unsigned int, unsigned int, const void*) {
  return 1;
}
void noglTexGeni(unsigned int, unsigned int, int) {}
void noglTexGenfv(unsigned int, unsigned int, const float*) {}
void noglTexEnvf(unsigned int, unsigned int, float) {}
void noglTexCoord1f(float) {}
void noglTexImage1D(unsigned int, int, int, int, int, unsigned int, unsigned int, const void*) {}
const unsigned char* nogluErrorString(unsigned int) { return nullptr; }
unsigned int noglGenLists(int) { return 0; }
void noglDeleteLists(unsigned int, int) {}
void noglNewList(unsigned int, unsigned int) {}
void noglCallList(unsigned int) {}
void noglEndList() {}

// ---------------------------------------------------------------------------
// The table, statically initialised so it is usable before main.

void (*aglFreeBuffers)() = noglFreeBuffers;
// Each entry needs the same signature in three places: the extern declaration in the header, the
// nogl function and the pointer here. A null entry would crash the first drawing pass that calls
// it, since callers such as aglutSolidSphere do not test the pointers.
int (*aglAllocBuffers)(int, int) = noglAllocBuffers;
int (*aglWriteImageFile)(const char*) = noglWriteImageFile;
void (*aglClearColor)(float, float, float, float) = noglClearColor;
void (*aglClear)(unsigned int) = noglClear;
void (*aglViewport)(int, int, int, int) = noglViewport;
void (*aglMatrixMode)(unsigned int) = noglMatrixMode;
void (*aglPushMatrix)() = noglPushMatrix;
void (*aglPopMatrix)() = noglPopMatrix;
void (*aglLoadIdentity)() = noglLoadIdentity;
void (*aglMultMatrixf)(const float*) = noglMultMatrixf;
void (*aglOrtho)(double, double, double, double, double, double) = noglOrtho;
void (*aglTranslatef)(float, float, float) = noglTranslatef;
void (*aglRotatef)(float, float, float, float) = noglRotatef;
void (*aglScalef)(float, float, float) = noglScalef;
void (*aglGetIntegerv)(unsigned int, int*) = noglGetIntegerv;
void (*aglGetFloatv)(unsigned int, float*) = noglGetFloatv;
void (*aglPixelStorei)(unsigned int, int) = noglPixelStorei;
void (*aglLightfv)(unsigned int, unsigned int, const float*) = noglLightfv;
void (*aglBlendFunc)(unsigned int, unsigned int) = noglBlendFunc;
void (*aglEnable)(unsigned int) = noglEnable;
void (*aglDisable)(unsigned int) = noglDisable;
void (*aglDepthMask)(unsigned char) = noglDepthMask;
void (*aglPolygonMode)(unsigned int, unsigned int) = noglPolygonMode;
void (*aglLineWidth)(float) = noglLineWidth;
void (*aglPointSize)(float) = noglPointSize;
void (*aglBegin)(unsigned int) = noglBegin;
void (*aglEnd)() = noglEnd;
void (*aglColor3f)(float, float, float) = noglColor3f;
void (*aglColor4f)(float, float, float, float) = noglColor4f;
void (*aglNormal3f)(float, float, float) = noglNormal3f;
void (*aglFrontFace)(unsigned int) = noglFrontFace;
void (*aglVertex2f)(float, float) = noglVertex2f;
void (*aglVertex3f)(float, float, float) = noglVertex3f;
void (*aglRasterPos2f)(float, float) = noglRasterPos2f;
void (*aglRasterPos3f)(float, float, float) = noglRasterPos3f;
void (*aglBitmap)(int, int, float, float, float, float, const unsigned char*) = noglBitmap;
void (*aglPushName)(unsigned int) = noglPushName;
void (*aglPopName)() = noglPopName;
void (*aglPolygonOffset)(float, float) = noglPolygonOffset;
void (*aglDeleteTextures)(int, const unsigned int*) = noglDeleteTextures;
void (*aglGenTextures)(int, unsigned int*) = noglGenTextures;
void (*aglBindTexture)(unsigned int, unsigned int) = noglBindTexture;
void (*aglTexParameteri)(unsigned int, unsigned int, int) = noglTexParameteri;
int (*agluBuild2DMipmaps)(unsigned int, int, int, int, unsigned int, unsigned int,
                          const void*) = nogluBuild2DMipmaps;
void (*aglTexGeni)(unsigned int, unsigned int, int) = noglTexGeni;
void (*aglTexGenfv)(unsigned int, unsigned int, const float*) = noglTexGenfv;
void (*aglTexEnvf)(unsigned int, unsigned int, float) = noglTexEnvf;
void (*aglTexCoord1f)(float) = noglTexCoord1f;
void (*aglTexImage1D)(unsigned int, int, int, int, int, unsigned int, unsigned int,
                      const void*) = noglTexImage1D;
const unsigned char* (*agluErrorString)(unsigned int) = nogluErrorString;
unsigned int (*aglGenLists)(int) = noglGenLists;
void (*aglDeleteLists)(unsigned int, int) = noglDeleteLists;
void (*aglNewList)(unsigned int, unsigned int) = noglNewList;
void (*aglCallList)(unsigned int) = noglCallList;
void (*aglEndList)() = noglEndList;

// ---------------------------------------------------------------------------
// Mirror and sphere.

void aglMirrorf(float nx, float ny, float nz) {
  const float squared = nx * nx + ny * ny + nz * nz;
  const double length = std::sqrt(static_cast<double>(squared));
  // A zero normal names no plane; its "reflection" would be all NaN and spoil
  // every later transform, so the matrix stays as it is.
  if (!(length > 0.0) || !std::isfinite(length)) return;
  // Dividing by the length lets the caller pass a normal of any usable length: (0, 0, 2) gives u =
  // (0, 0, 1).
  const double u[3] = {nx / length, ny / length, nz / length};
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // Turns the identity into I - 2 u u^T, the reflection that negates the part of a vector along u.
  // Element 4 * j + i is row i, column j in GL's column order. For u = (0, 0, 1) only m[10]
  // changes, from 1 to -1, which flips z. A reflection also reverses the winding of whatever is
  // drawn under it, so front and back faces trade places unless aglFrontFace is switched as well.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      m[4 * j + i] = static_cast<float>(static_cast<double>(m[4 * j + i]) - 2.0 * u[i] * u[j]);
  aglMultMatrixf(m);
}

void aglutSolidSphere(double radius, int slices, int stacks) {
  const float r = static_cast<float>(radius);
  // Begin and end stay outside the size test, so a slice or stack count of zero or less still
  // gives a balanced, empty pair.
  aglBegin(GL_QUADS);
  if (slices > 0 && stacks > 0) {
    // The rings run from z = -r to z = r: radius 1 with 4 stacks gives dz = 0.5 and rings at -1,
    // -0.5, 0, 0.5 and 1.
    const float dz = 2.0f * r / static_cast<float>(stacks);
    const float dphi = 6.2831854f / static_cast<float>(slices);
    // Rim radius of the ring at height z.
    auto ring = [r](float z) {
      // Rounding can put the top ring slightly beyond r, making d negative; answering 0 keeps a
      // NaN out of the vertices and closes the pole. With radius 0 at a pole, two corners of the
      // quad coincide and it is drawn as a triangle.
      const float d = r * r - z * z;
      return d > 0.0f ? std::sqrt(d) : 0.0f;
    };
    // Sine and cosine of angle 0, the left edge of the first slice.
    float sPrev = 0.0f, cPrev = 1.0f;
    for (int i = 0; i < slices; ++i) {
      // The right edge of slice i, at (i + 1) * dphi. With 4 slices the edges lie at quarter
      // turns, and the last one comes back to the start up to float rounding.
      const float phi = static_cast<float>(i) * dphi + dphi;
      const float s = std::sin(phi), c = std::cos(phi);
      for (int j = 0; j < stacks; ++j) {
        // Computed from j instead of by repeated addition, so rounding errors do not pile up over
        // many stacks.
        const float z0 = static_cast<float>(j) * dz - r;
        const float z1 = z0 + dz;
        const float rho0 = ring(z0), rho1 = ring(z1);
        // The normal is the unnormalised position.
        const float corners[4][3] = {{rho0 * cPrev, rho0 * sPrev, z0},
                                     {rho0 * c, rho0 * s, z0},
                                     {rho1 * c, rho1 * s, z1},
                                     {rho1 * cPrev, rho1 * sPrev, z1}};
        // For a positive radius the corners run counterclockwise seen from outside, which GL takes
        // as the front face by default.
        for (const auto& p : corners) {
          aglNormal3f(p[0], p[1], p[2]);
          aglVertex3f(p[0], p[1], p[2]);
        }
      }
      // The next slice reuses these exact values as its left edge, so neighbouring slices share
      // identical vertices and no crack can open between them.
      cPrev = c;
      sPrev = s;
    }
  }
  aglEnd();
}

// ---------------------------------------------------------------------------
// Bitmap-font text.

namespace {

// The glyph of code c, or null when the font (possibly null) has none.
const TQ_aglBitmapGlyph* glyphOf(const void* font, std::int64_t c) {
  // The handle carries no type, so it must really point to a TQ_aglBitmapFont; nothing here can
  // check that.
  const auto* f = static_cast<const TQ_aglBitmapFont*>(font);
  if (!f || !f->glyphs) return nullptr;
  // The end of the range is computed in 64 bits, because first + count could overflow an int. With
  // first = 32 and count = 95 the codes 32 to 126 pass, and a count of 0 lets none through.
  if (c < f->first || c >= static_cast<std::int64_t>(f->first) + f->count) return nullptr;
  // Code 65 in a font with first = 32 reads slot 33. The slot itself may be null, which callers
  // treat like a code outside the font.
  return f->glyphs[c - f->first];
}

// The pixel-unpack settings a bitmap is drawn with, in save/restore order.
constexpr unsigned int kUnpackParams[6] = {GL_UNPACK_SWAP_BYTES,  GL_UNPACK_LSB_FIRST,
                                           GL_UNPACK_ROW_LENGTH,  GL_UNPACK_SKIP_ROWS,
                                           GL_UNPACK_SKIP_PIXELS, GL_UNPACK_ALIGNMENT};

}  // namespace

void aglutBitmapCharacter(const void* font, int c) {
  const TQ_aglBitmapGlyph* g = glyphOf(font, c);
  // Leaves before any unpack setting is touched, so there is nothing to restore.
  if (!g) return;
  // Starts at zero so that the restore passes defined values even if an installed query function
  // leaves a setting unanswered.
  int saved[6] = {0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 6; ++i) aglGetIntegerv(kUnpackParams[i], &saved[i]);
  // Glyph rows are tightly packed bytes.
  for (int i = 0; i < 5; ++i) aglPixelStorei(kUnpackParams[i], 0);
  // Handled apart from the loop because 0 is not a valid alignment. Under GL's default of 4 each
  // row would be taken as padded to four bytes, so a glyph 9 pixels wide, with 2 bytes per row,
  // would be read askew from its second row on.
  aglPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Also moves the raster position right by the advance, so successive calls set characters side
  // by side without the caller repositioning.
  aglBitmap(g->width, g->height, g->xorig, g->yorig, g->advance, 0.0f, g->bitmap);
  // Puts the settings back, since they are global GL state that later image and texture uploads
  // read too.
  for (int i = 0; i < 6; ++i) aglPixelStorei(kUnpackParams[i], saved[i]);
}

int aglutBitmapWidth(const void* font, int c) {
  const TQ_aglBitmapGlyph* g = glyphOf(font, c);
  return g ? static_cast<int>(g->advance) : 0;
}

int aglutBitmapLength(const void* font, const char* text) {
  if (!text || !*text) return 0;
  int length = 0;
  for (const char* p = text; *p; ++p) {
    // Without the cast a byte above 127 would be negative where char is signed, and would miss its
    // glyph: byte 0xE9 has to be looked up as 233.
    const TQ_aglBitmapGlyph* g = glyphOf(font, static_cast<unsigned char>(*p));
    // The cast drops the fraction at each step, not once at the end: three glyphs with advance 6.5
    // give 6, 12 and 18, where the plain sum 19.5 would give 19. For advances that are not
    // negative the result thus equals the sum of the aglutBitmapWidth values, while the raster
    // position moves by the full advances.
    if (g) length = static_cast<int>(static_cast<float>(length) + g->advance);
  }
  return length;
}
