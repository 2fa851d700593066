// The software rasteriser: a small immediate-mode renderer shaped like the
// drawing table (one sogl* function per agl* entry it can serve) that draws
// points, lines and triangles into three colour planes and a 16-bit depth
// buffer held in memory. Its matrix stacks are also used on their own, for
// bounding boxes, without any buffers. All state is global: one rasteriser
// per process, used from the main thread only.
//
// Fatal checks (a wrong matrix mode, a push onto a full stack, a pop from an
// empty one, a rotation about a zero axis) print "src/TQ_sogl:<line>: <check>
// failed!" on standard output and end the process with status 1; callers that
// must not end the process check their input first.
#pragma once

#include "TQ_agl_enums.h"

// Depth of each of the two matrix stacks (projection and modelview).
constexpr int soglMatStackSize = 32;

// ---------------------------------------------------------------------------
// Buffers. Pixel (x, y) lives at index x + y*width, row 0 at the bottom.

// Frees the old buffers and allocates width x height colour planes and depth
// buffer; then loads the identity into the top matrix of both stacks and
// selects the modelview stack. Answers 0, or 1 when a size is not positive or
// above 2^26, the buffers would exceed INT_MAX pixels or an allocation fails;
// then no buffer is left and the size is 0 x 0. The buffers are not cleared.
int soglAllocBuffers(int width, int height);
void soglFreeBuffers();

// Hands out the size and the three colour planes (null before a successful
// soglAllocBuffers). Any output pointer may be null.
void soglGetWidthHeightBuf(int* width, int* height, unsigned char** r, unsigned char** g,
                           unsigned char** b);
int soglPixelIndex(int x, int y);

void soglClearColor(float red, float green, float blue, float alpha);
void soglClear(unsigned int mask);  // the mask is ignored: colour and depth are cleared
void soglViewport(int x, int y, int width, int height);

// ---------------------------------------------------------------------------
// Matrices, column-major, multiplied on the right; angles in degrees.

void soglMatrixMode(unsigned int mode);
void soglPushMatrix();
void soglPopMatrix();
void soglLoadIdentity();
void soglMultMatrixf(const float* m);
// Unlike GL, the depth row is +2/(f-n): larger eye z lies in front.
void soglOrtho(double left, double right, double bottom, double top, double zNear, double zFar);
void soglTranslatef(float x, float y, float z);
void soglScalef(float x, float y, float z);
void soglRotatef(float angle, float x, float y, float z);
// Reflection in the plane through the origin with normal (x, y, z); a zero
// or not finite normal leaves the matrix unchanged.
void soglMirrorf(float x, float y, float z);
// GL_MODELVIEW_MATRIX and GL_PROJECTION_MATRIX copy the top matrix into
// params[16]; other queries write nothing.
void soglGetFloatv(unsigned int pname, float* params);
// Answers as the table's do-nothing entry does (zeros for the queries of
// known size), so a caller never reads an unset array.
void soglGetIntegerv(unsigned int pname, int* params);

// ---------------------------------------------------------------------------
// State.

void soglEnable(unsigned int cap);
void soglDisable(unsigned int cap);
void soglDepthMask(unsigned char flag);
void soglPolygonMode(unsigned int face, unsigned int mode);
void soglPolygonOffset(float factor, float units);
void soglFrontFace(unsigned int mode);
void soglLineWidth(float width);
void soglPointSize(float size);
void soglColor3f(float red, float green, float blue);
void soglColor4f(float red, float green, float blue, float alpha);
void soglNormal3f(float nx, float ny, float nz);
void soglLightfv(unsigned int light, unsigned int pname, const float* params);

// ---------------------------------------------------------------------------
// Raster position, bitmaps and the pixel write all drawing ends in.

void soglRasterPos3f(float x, float y, float z);
void soglRasterPos2f(float x, float y);
void soglBitmap(int width, int height, float xorig, float yorig, float xmove, float ymove,
                const unsigned char* bitmap);
// Writes one pixel through the depth offset, depth test and blending; pixels
// outside the buffers (or without buffers) and depths outside 0..65534 after
// the offset are dropped.
void soglPixel(int x, int y, int depth, unsigned char r, unsigned char g, unsigned char b,
               float alpha);

// ---------------------------------------------------------------------------
// Entries without an effect here (textures, display lists, pixel storage).

void soglPixelStorei(unsigned int pname, int param);
void soglDeleteTextures(int n, const unsigned int* textures);
void soglGenTextures(int n, unsigned int* textures);  // n zero names: no texture
void soglBindTexture(unsigned int target, unsigned int texture);
void soglTexParameteri(unsigned int target, unsigned int pname, int param);
void soglTexGeni(unsigned int coord, unsigned int pname, int param);
void soglTexGenfv(unsigned int coord, unsigned int pname, const float* params);
void soglTexEnvf(unsigned int target, unsigned int pname, float param);
unsigned int soglGenLists(int range);  // 0: no lists
void soglDeleteLists(unsigned int list, int range);
void soglNewList(unsigned int list, unsigned int mode);
void soglCallList(unsigned int list);
void soglEndList();
int sogluBuild2DMipmaps(unsigned int target, int internalFormat, int width, int height,
                        unsigned int format, unsigned int type, const void* data);  // 1
// "error code <code>" in a buffer that the next call overwrites.
const unsigned char* sogluErrorString(unsigned int error);

// ---------------------------------------------------------------------------
// Primitives: GL_POINTS, GL_LINES, GL_LINE_STRIP, GL_TRIANGLES, GL_QUADS and
// GL_POLYGON are drawn; other modes, and vertices outside soglBegin/soglEnd,
// draw nothing.

void soglBegin(unsigned int mode);
void soglEnd();
void soglVertex3f(float x, float y, float z);
void soglVertex2f(float x, float y);

// Points 48 entries of the drawing table at the rasteriser; the buffer and
// image entries, blending, 1D textures and the name stack keep their targets.
void TQ_SetSoglContext();
