// The drawing table: every picture the system draws goes through these global
// function pointers, shaped like the immediate-mode GL 1.x interface (agl* for
// gl*, aglu* for the two glu* functions) plus three entries of our own. Each
// pointer starts at a do-nothing function of the same name with "nogl", so
// drawing passes run without a picture until a back end installs its own
// functions. Around the table: a mirror transform, a tessellated sphere,
// bitmap-font text, and the binary PPM ("P6") image reader and writer.
#pragma once

#include "TQ_agl_enums.h"

// ---------------------------------------------------------------------------
// The table. GL types map to plain ones: enumerations, bit fields and names
// are unsigned int; sizes and integer parameters int; GLboolean unsigned char.
// Nothing writes the table during a drawing pass; an installer runs first.

// Entries of our own (drawing buffers and image output of a back end).
extern void (*aglFreeBuffers)();
extern int (*aglAllocBuffers)(int width, int height);  // 0 done, 1 failed
extern int (*aglWriteImageFile)(const char* path);     // 0 done, 1 failed

extern void (*aglClearColor)(float red, float green, float blue, float alpha);
extern void (*aglClear)(unsigned int mask);
extern void (*aglViewport)(int x, int y, int width, int height);
extern void (*aglMatrixMode)(unsigned int mode);
extern void (*aglPushMatrix)();
extern void (*aglPopMatrix)();
extern void (*aglLoadIdentity)();
extern void (*aglMultMatrixf)(const float* m);
extern void (*aglOrtho)(double left, double right, double bottom, double top, double zNear,
                        double zFar);
extern void (*aglTranslatef)(float x, float y, float z);
extern void (*aglRotatef)(float angle, float x, float y, float z);
extern void (*aglScalef)(float x, float y, float z);
extern void (*aglGetIntegerv)(unsigned int pname, int* params);
extern void (*aglGetFloatv)(unsigned int pname, float* params);
extern void (*aglPixelStorei)(unsigned int pname, int param);
extern void (*aglLightfv)(unsigned int light, unsigned int pname, const float* params);
extern void (*aglBlendFunc)(unsigned int sfactor, unsigned int dfactor);
extern void (*aglEnable)(unsigned int cap);
extern void (*aglDisable)(unsigned int cap);
extern void (*aglDepthMask)(unsigned char flag);
extern void (*aglPolygonMode)(unsigned int face, unsigned int mode);
extern void (*aglLineWidth)(float width);
extern void (*aglPointSize)(float size);
extern void (*aglBegin)(unsigned int mode);
extern void (*aglEnd)();
extern void (*aglColor3f)(float red, float green, float blue);
extern void (*aglColor4f)(float red, float green, float blue, float alpha);
extern void (*aglNormal3f)(float nx, float ny, float nz);
extern void (*aglFrontFace)(unsigned int mode);
extern void (*aglVertex2f)(float x, float y);
extern void (*aglVertex3f)(float x, float y, float z);
extern void (*aglRasterPos2f)(float x, float y);
extern void (*aglRasterPos3f)(float x, float y, float z);
extern void (*aglBitmap)(int width, int height, float xorig, float yorig, float xmove, float ymove,
                         const unsigned char* bitmap);
extern void (*aglPushName)(unsigned int name);
extern void (*aglPopName)();
extern void (*aglPolygonOffset)(float factor, float units);
extern void (*aglDeleteTextures)(int n, const unsigned int* textures);
extern void (*aglGenTextures)(int n, unsigned int* textures);
extern void (*aglBindTexture)(unsigned int target, unsigned int texture);
extern void (*aglTexParameteri)(unsigned int target, unsigned int pname, int param);
extern int (*agluBuild2DMipmaps)(unsigned int target, int internalFormat, int width, int height,
                                 unsigned int format, unsigned int type, const void* data);
extern void (*aglTexGeni)(unsigned int coord, unsigned int pname, int param);
extern void (*aglTexGenfv)(unsigned int coord, unsigned int pname, const float* params);
extern void (*aglTexEnvf)(unsigned int target, unsigned int pname, float param);
extern void (*aglTexCoord1f)(float s);
extern void (*aglTexImage1D)(unsigned int target, int level, int internalFormat, int width,
                             int border, unsigned int format, unsigned int type,
                             const void* pixels);
extern const unsigned char* (*agluErrorString)(unsigned int error);
extern unsigned int (*aglGenLists)(int range);
extern void (*aglDeleteLists)(unsigned int list, int range);
extern void (*aglNewList)(unsigned int list, unsigned int mode);
extern void (*aglCallList)(unsigned int list);
extern void (*aglEndList)();

// ---------------------------------------------------------------------------
// The do-nothing functions the table starts with. Those with a result answer
// "failed" or "nothing": aglAllocBuffers, aglWriteImageFile and
// agluBuild2DMipmaps 1, aglGenLists 0, agluErrorString null. Those with output
// arrays leave them defined, so a caller never reads garbage: aglGenTextures
// writes n zero names (no texture), aglGetFloatv and aglGetIntegerv answer the
// identity for the two matrix queries and zeros for the other queries of
// known size (viewport, pixel unpacking), and write nothing for a query whose
// size they do not know.

void noglFreeBuffers();
int noglAllocBuffers(int width, int height);
int noglWriteImageFile(const char* path);
void noglClearColor(float, float, float, float);
void noglClear(unsigned int);
void noglViewport(int, int, int, int);
void noglMatrixMode(unsigned int);
void noglPushMatrix();
void noglPopMatrix();
void noglLoadIdentity();
void noglMultMatrixf(const float*);
void noglOrtho(double, double, double, double, double, double);
void noglTranslatef(float, float, float);
void noglRotatef(float, float, float, float);
void noglScalef(float, float, float);
void noglGetIntegerv(unsigned int pname, int* params);
void noglGetFloatv(unsigned int pname, float* params);
void noglPixelStorei(unsigned int, int);
void noglLightfv(unsigned int, unsigned int, const float*);
void noglBlendFunc(unsigned int, unsigned int);
void noglEnable(unsigned int);
void noglDisable(unsigned int);
void noglDepthMask(unsigned char);
void noglPolygonMode(unsigned int, unsigned int);
void noglLineWidth(float);
void noglPointSize(float);
void noglBegin(unsigned int);
void noglEnd();
void noglColor3f(float, float, float);
void noglColor4f(float, float, float, float);
void noglNormal3f(float, float, float);
void noglFrontFace(unsigned int);
void noglVertex2f(float, float);
void noglVertex3f(float, float, float);
void noglRasterPos2f(float, float);
void noglRasterPos3f(float, float, float);
void noglBitmap(int, int, float, float, float, float, const unsigned char*);
void noglPushName(unsigned int);
void noglPopName();
void noglPolygonOffset(float, float);
void noglDeleteTextures(int, const unsigned int*);
void noglGenTextures(int n, unsigned int* textures);
void noglBindTexture(unsigned int, unsigned int);
void noglTexParameteri(unsigned int, unsigned int, int);
int nogluBuild2DMipmaps(unsigned int, int, int, int, unsigned int, unsigned int, const void*);
void noglTexGeni(unsigned int, unsigned int, int);
void noglTexGenfv(unsigned int, unsigned int, const float*);
void noglTexEnvf(unsigned int, unsigned int, float);
void noglTexCoord1f(float);
void noglTexImage1D(unsigned int, int, int, int, int, unsigned int, unsigned int, const void*);
const unsigned char* nogluErrorString(unsigned int);
unsigned int noglGenLists(int);
void noglDeleteLists(unsigned int, int);
void noglNewList(unsigned int, unsigned int);
void noglCallList(unsigned int);
void noglEndList();

// ---------------------------------------------------------------------------
// Drawing helpers built on the table.

// Multiplies the current matrix by the reflection in the plane through the
// origin with normal (nx, ny, nz). A zero (or not finite) normal names no
// plane: the matrix is left unchanged.
void aglMirrorf(float nx, float ny, float nz);

// Emits a sphere of quads about the origin; its rings are evenly spaced in z.
void aglutSolidSphere(double radius, int slices, int stacks);

// A bitmap font as the three text functions read it. The fonts are opaque
// handles (const void*) to their callers; a null handle is a font without
// glyphs: nothing is drawn and every width is 0.
struct TQ_aglBitmapGlyph {
  int width;    // of the bitmap, pixels
  int height;   // of the bitmap, pixels
  float xorig;  // origin offset of the bitmap, pixels
  float yorig;
  float advance;                // horizontal move after the glyph, pixels
  const unsigned char* bitmap;  // rows of bits, byte aligned
};
struct TQ_aglBitmapFont {
  const char* name;                        // not read by the text functions
  int count;                               // number of glyph slots
  int first;                               // character code of slot 0
  const TQ_aglBitmapGlyph* const* glyphs;  // count slots; null: no glyph
};

// Draws one character at the current raster position; a code outside the
// font or without a glyph draws nothing. The code is compared unchanged, so a
// negative one (a signed char above 127) lies outside any font starting at 0.
void aglutBitmapCharacter(const void* font, int c);

// The advance of one character truncated to int; 0 outside the font.
int aglutBitmapWidth(const void* font, int c);

// The summed advance of a text read as unsigned bytes, truncated to int after
// every character; characters without a glyph count 0. An empty (or null)
// text answers 0 without reading the font.
int aglutBitmapLength(const void* font, const char* text);

// ---------------------------------------------------------------------------
// Binary PPM images. In memory an image is width x height pixels of RGB
// samples, 8 bits (3 bytes per pixel) or 16 bits (6 bytes per pixel, each
// sample most significant byte first), rows stored bottom row first (buffer
// row 0 is the file's last row). Buffers come from malloc; the caller frees.

// Reads a "P6" file. Header lines beginning with '#' are skipped before each
// of the three header lines (magic, "width height", maximum sample value);
// a maximum of 256 or more means 16 bits. Width and height are stored as they
// are read, also when a later step fails; *data is null unless the result is
// 0, so freeing it is always safe. Results:
//   0 image read
//   1 the file cannot be opened
//   2 the first header line does not begin with "P6"
//   3 no line with width and height, or a size that is not positive
//   4 no maximum-value line, or an image too large to hold (the buffer would
//     exceed INT_MAX bytes, so callers may index it with int)
//   5 the file ends (or cannot be read) before all pixel rows
[[nodiscard]] int aglReadPpmFile(const char* path, int* width, int* height, int* bits,
                                 unsigned char** data);

// Writes a "P6" file the reader reads back unchanged: maximum 255 for bits up
// to 8, else 65535, rows top row first. Results:
//   0 written
//   1 the file cannot be opened (nothing written)
//   2 writing failed (what the path named before is left as it was)
//   3 bits above 16, a size that is not positive or too large, or no data
//     (checked before the file is opened)
[[nodiscard]] int aglWritePpmFile(const char* path, int width, int height, int bits,
                                  const unsigned char* data);
