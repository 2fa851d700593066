// State and conversions the rasteriser's source files share; not for callers
// outside the rasteriser. The conversions keep every number that becomes a
// pixel coordinate, depth or byte inside a range where the integer arithmetic
// of the drawing loops cannot overflow, whatever the matrices and vertices.
#pragma once

#include <cstdint>

#include "TQ_sogl.h"

namespace tq_sogl {

// Buffers (all four allocated or all null) and their size.
extern int soglWidth;
extern int soglHeight;
extern unsigned char* soglBufR;
extern unsigned char* soglBufG;
extern unsigned char* soglBufB;
extern uint16_t* soglBufZ;

// Stack 0 projection, stack 1 modelview; the top of each is soglMatIndex.
extern double soglMat[2][soglMatStackSize][16];
extern int soglMatIndex[2];
extern int soglMatMode;

extern float soglCurCol[3];
extern float soglCurAlfa;
extern float soglCurNormal[4];      // eye space
extern float soglLightPosition[4];  // eye space; w > 0.5: positional

extern int soglLighting;
extern int soglDepthTest;
extern int soglDepthWrite;
extern int soglBlend;

extern unsigned int soglPgModeFront;
extern unsigned int soglPgModeBack;
extern unsigned int soglPgMode;  // the mode of the triangle in hand
extern int soglPgOffsetPoint;
extern int soglPgOffsetLine;
extern int soglPgOffsetFill;
extern float soglPgOffsetFactor;
extern float soglPgOffsetUnits;
extern int soglOffset;  // depth offset of the triangle in hand, else 0

extern float soglPtSize;
extern float soglLnWidth;

// Pixel coordinates and depths are held within +-soglCoordLimit: far beyond
// any buffer, small enough that sums and products of two stay in 64 bits and
// sums of a few in int.
constexpr int soglCoordLimit = 1 << 26;

// Truncation toward zero into +-soglCoordLimit; NaN gives -soglCoordLimit
// (off the buffer).
int soglTrunc(double v);

// The low 8 bits of the truncated value (NaN gives 0).
unsigned char soglLowByte(double v);

// A colour channel as a byte: the low 8 bits of int(255*c).
inline unsigned char soglColorByte(float c) { return soglLowByte(255.0 * c); }

// Window mapping of a clip coordinate, truncated.
int soglWindowX(double c);
int soglWindowY(double c);
int soglWindowDepth(double c);

// (x, y, z, 1) through the modelview top (sums in double) into eye, then
// through the projection top (sums in single precision) into clip.
void soglTransform(float x, float y, float z, double eye[4], float clip[4]);

}  // namespace tq_sogl
