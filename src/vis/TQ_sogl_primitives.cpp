// The rasteriser's immediate-mode primitives: vertices are transformed, lit
// and collected in a three-slot store, assembled into points, lines and
// triangles (quads and polygons as fans), and rasterised through soglPixel.
// Every drawing loop visits only the columns and rows inside the buffers, so
// vertices far outside cost nothing and nothing writes out of bounds.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "TQ_sogl.h"
#include "TQ_sogl_internal.h"

using namespace tq_sogl;

namespace {

struct SoglSlot {
  float pos[3];  // clip coordinates
  float col[3];
  float alpha;
};

int soglPrimMode = -1;    // -1: no primitive open, or one that draws nothing
int soglVertexIndex = 0;  // filled slots; -1 asks for the closing edge of a polygon
SoglSlot soglSlots[3];
int soglTriCount = 0;  // triangles emitted in the current quad or polygon

// [begin, end) of the steps j = 0 .. n-1 whose coordinate start + dir*j lies
// in [0, size).
void visibleSteps(int start, int dir, int n, int size, int* begin, int* end) {
  if (dir > 0) {
    *begin = std::max(0, -start);
    *end = std::min(n, size - start);
  } else {
    *begin = std::max(0, start - size + 1);
    *end = std::min(n, start + 1);
  }
}

void soglPoint(const SoglSlot& s, float size, float alpha) {
  const int px = soglWindowX(s.pos[0]);
  const int py = soglWindowY(s.pos[1]);
  const int depth = soglWindowDepth(s.pos[2]);
  const float h = size / 2;
  const int x0 = soglTrunc(px - h);
  const int x1 = soglTrunc(x0 + size);
  const int y0 = soglTrunc(py - h);
  const int y1 = soglTrunc(y0 + size);
  const unsigned char r = soglColorByte(s.col[0]);
  const unsigned char g = soglColorByte(s.col[1]);
  const unsigned char b = soglColorByte(s.col[2]);
  for (int y = std::max(y0, 0); y < std::min(y1, soglHeight); ++y)
    for (int x = std::max(x0, 0); x < std::min(x1, soglWidth); ++x)
      soglPixel(x, y, depth, r, g, b, alpha);
}

void soglLine(const float* a, const float* b, const float* colA, const float* colB, float width,
              float alphaA, float alphaB) {
  const int xa = soglWindowX(a[0]), ya = soglWindowY(a[1]), za = soglWindowDepth(a[2]);
  const int xb = soglWindowX(b[0]), yb = soglWindowY(b[1]), zb = soglWindowDepth(b[2]);
  const int half = soglTrunc((width + 0.5) * 0.5);
  const int thickness = soglTrunc(width + 0.5);
  float ca[3], dc[3];
  for (int i = 0; i < 3; ++i) {
    ca[i] = soglColorByte(colA[i]);
    dc[i] = float(soglColorByte(colB[i])) - ca[i];
  }
  const int dx = xb - xa, dy = yb - ya;
  const float ddepth = float(zb) - float(za);
  const float dalpha = alphaB - alphaA;
  const bool alongX = std::abs(dx) > std::abs(dy);
  // Steps run along the major axis from a's pixel towards b's, b's excluded;
  // across it the line is thickness pixels wide from centre - half.
  const int major = alongX ? dx : dy;
  const int dir = major < 0 ? -1 : 1;
  const int start = alongX ? xa : ya;
  int jBegin, jEnd;
  visibleSteps(start, dir, std::abs(major), alongX ? soglWidth : soglHeight, &jBegin, &jEnd);
  const int across = alongX ? soglHeight : soglWidth;
  for (int j = jBegin; j < jEnd; ++j) {
    const int i = dir * j;
    const float t = float(i) / float(major);
    const int depth = soglTrunc(za + t * ddepth + 0.5f);
    const unsigned char r = soglLowByte(ca[0] + t * dc[0]);
    const unsigned char g = soglLowByte(ca[1] + t * dc[1]);
    const unsigned char bl = soglLowByte(ca[2] + t * dc[2]);
    const float alpha = alphaA + t * dalpha;
    const int centre = alongX ? soglTrunc(ya + t * dy + 0.5f) : soglTrunc(xa + t * dx + 0.5f);
    const int first = centre - half;
    const int kBegin = std::max(0, -first);
    const int kEnd = std::min(thickness, across - first);
    for (int k = kBegin; k < kEnd; ++k) {
      if (alongX)
        soglPixel(start + i, first + k, depth, r, g, bl, alpha);
      else
        soglPixel(first + k, start + i, depth, r, g, bl, alpha);
    }
  }
}

void soglLineSlots(int from, int to) {
  const SoglSlot& a = soglSlots[from];
  const SoglSlot& b = soglSlots[to];
  soglLine(a.pos, b.pos, a.col, b.col, soglLnWidth, a.alpha, b.alpha);
}

// A triangle corner in pixel units; colours are bytes held as floats.
struct Corner {
  int x, y, depth;
  float col[3];
  float alpha;
};

// The value of an edge at parameter t, as the fill interpolates it.
struct EdgePoint {
  int y, depth;
  float col[3];
  float alpha;
};

EdgePoint along(const Corner& p, const Corner& q, float t) {
  EdgePoint e;
  e.y = soglTrunc(p.y + t * float(q.y - p.y));
  e.depth = soglTrunc(p.depth + t * float(q.depth - p.depth));
  for (int i = 0; i < 3; ++i) e.col[i] = float(soglTrunc(p.col[i] + t * (q.col[i] - p.col[i])));
  e.alpha = p.alpha + t * (q.alpha - p.alpha);
  return e;
}

void fillColumn(int x, const EdgePoint& lo, const EdgePoint& hi) {
  if (lo.y >= hi.y) return;
  const int n = hi.y - lo.y;
  const int kBegin = std::max(0, -lo.y);
  const int kEnd = std::min(n, soglHeight - lo.y);
  for (int k = kBegin; k < kEnd; ++k) {
    const float s = float(k) / float(n);
    const int depth = soglTrunc(lo.depth + s * float(hi.depth - lo.depth));
    unsigned char c[3];
    for (int i = 0; i < 3; ++i) c[i] = soglLowByte(lo.col[i] + s * (hi.col[i] - lo.col[i]));
    soglPixel(x, lo.y + k, depth, c[0], c[1], c[2], lo.alpha + s * (hi.alpha - lo.alpha));
  }
}

// Filled column by column between the long edge (smallest to largest x) and
// the two short edges through the third corner.
void soglTriangle(const SoglSlot* slots) {
  int ia = 0, ib = 0;
  for (int i = 1; i < 3; ++i) {
    if (slots[i].pos[0] < slots[ia].pos[0]) ia = i;
    if (slots[i].pos[0] > slots[ib].pos[0]) ib = i;
  }
  if (ia == ib) return;  // all three x equal
  const int ic = 3 - ia - ib;
  Corner v[3];
  const int order[3] = {ia, ib, ic};
  for (int k = 0; k < 3; ++k) {
    const SoglSlot& s = slots[order[k]];
    v[k].x = soglTrunc(soglWindowX(s.pos[0]) - 0.5);
    v[k].y = soglTrunc(soglWindowY(s.pos[1]) + 0.5);
    v[k].depth = soglWindowDepth(s.pos[2]);
    for (int i = 0; i < 3; ++i) v[k].col[i] = soglColorByte(s.col[i]);
    v[k].alpha = s.alpha;
  }
  const Corner& A = v[0];
  const Corner& B = v[1];
  const Corner& C = v[2];
  if (B.x < 0 || A.x > soglWidth) return;
  if (A.y < 0 && B.y < 0 && C.y < 0) return;
  if (A.y > soglHeight && B.y > soglHeight && C.y > soglHeight) return;
  if (A.x == B.x) return;
  const int64_t side = int64_t(C.y - A.y) * (B.x - A.x) - int64_t(C.x - A.x) * (B.y - A.y);
  if (side == 0) return;
  const bool longIsLower = side > 0;  // C above the long edge
  const float spanL = float(B.x - A.x);
  if (C.x > A.x) {
    const float spanS = float(C.x - A.x);
    for (int x = std::max(A.x, 0); x < std::min(C.x, soglWidth); ++x) {
      const EdgePoint l = along(A, B, float(x - A.x) / spanL);
      const EdgePoint s = along(A, C, float(x - A.x) / spanS);
      fillColumn(x, longIsLower ? l : s, longIsLower ? s : l);
    }
  }
  if (B.x > C.x) {
    const float spanS = float(B.x - C.x);
    for (int x = std::max(C.x, 0); x < std::min(B.x, soglWidth); ++x) {
      const EdgePoint l = along(A, B, float(x - A.x) / spanL);
      const EdgePoint s = along(C, B, float(x - C.x) / spanS);
      fillColumn(x, longIsLower ? l : s, longIsLower ? s : l);
    }
  }
}

unsigned int soglComputePgMode(const SoglSlot& a, const SoglSlot& b, const SoglSlot& c) {
  if (soglPgModeFront == soglPgModeBack) return soglPgModeFront;
  const float w =
      (c.pos[1] - a.pos[1]) * (b.pos[0] - a.pos[0]) - (c.pos[0] - a.pos[0]) * (b.pos[1] - a.pos[1]);
  return w < 0 ? soglPgModeFront : soglPgModeBack;
}

void soglComputePgOffset(const SoglSlot& a, const SoglSlot& b, const SoglSlot& c) {
  soglOffset = 0;
  const int on = soglPgMode == GL_POINT  ? soglPgOffsetPoint
                 : soglPgMode == GL_LINE ? soglPgOffsetLine
                                         : soglPgOffsetFill;
  if (!on) return;
  double u[3], v[3];
  for (int i = 0; i < 3; ++i) {
    u[i] = double(b.pos[i]) - a.pos[i];
    v[i] = double(c.pos[i]) - a.pos[i];
  }
  const double nz = std::fabs(u[0] * v[1] - u[1] * v[0]) + 1e-7;
  const double sx = std::fabs(u[1] * v[2] - v[1] * u[2]) / nz;
  const double sy = std::fabs(u[2] * v[0] - v[2] * u[0]) / nz;
  soglOffset = soglTrunc((std::max(sx, sy) * soglPgOffsetFactor + soglPgOffsetUnits) * 100);
}

// Slots 0, 1, 2 hold a triangle of the open primitive; draws it by the
// polygon mode of its facing.
void emitTriangle() {
  const SoglSlot* s = soglSlots;
  soglPgMode = soglComputePgMode(s[0], s[1], s[2]);
  soglComputePgOffset(s[0], s[1], s[2]);
  const bool fan = soglPrimMode == int(GL_QUADS) || soglPrimMode == int(GL_POLYGON);
  const bool first = soglTriCount == 0;
  if (soglPgMode == GL_POINT) {
    // Later triangles of a fan share slots 0 and 1 with earlier ones.
    if (!fan || first) {
      soglPoint(s[0], soglPtSize, s[0].alpha);
      soglPoint(s[1], soglPtSize, s[1].alpha);
    }
    soglPoint(s[2], soglPtSize, s[2].alpha);
  } else if (soglPgMode == GL_LINE) {
    // Only the outline: inner fan edges are not drawn.
    if (!fan || first) soglLineSlots(0, 1);
    soglLineSlots(1, 2);
    if (!fan || (soglPrimMode == int(GL_QUADS) && !first)) soglLineSlots(2, 0);
  } else {
    soglTriangle(s);
  }
  soglOffset = 0;
}

// The slot's colour by the light: the cosine between light and normal plus
// an ambient 0.2, at most 1; faces drawn filled on one side only are dark
// from the other.
void lightSlot(SoglSlot& slot, const double eye[4]) {
  double l[3] = {soglLightPosition[0], soglLightPosition[1], soglLightPosition[2]};
  if (soglLightPosition[3] > 0.5)
    for (int i = 0; i < 3; ++i) l[i] -= eye[i];
  const double len = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
  if (len > 0 && std::isfinite(len))
    for (double& c : l) c /= len;
  const double d = l[0] * soglCurNormal[0] + l[1] * soglCurNormal[1] + l[2] * soglCurNormal[2];
  double factor;
  const bool faces = soglPrimMode == int(GL_TRIANGLES) || soglPrimMode == int(GL_QUADS) ||
                     soglPrimMode == int(GL_POLYGON);
  if (faces) {
    const bool frontFill = soglPgModeFront == GL_FILL;
    const bool backFill = soglPgModeBack == GL_FILL;
    const double f = (frontFill == backFill) ? std::fabs(d) : frontFill ? d : -d;
    factor = f < 0 ? 0.2 : std::min(1.0, f + 0.2);
  } else {
    factor = std::min(1.0, std::fabs(d) + 0.2);
  }
  for (float& c : slot.col) c = static_cast<float>(c * factor);
}

void moveSlot(int from, int to) { soglSlots[to] = soglSlots[from]; }

}  // namespace

void soglBegin(unsigned int mode) {
  soglVertexIndex = 0;
  switch (mode) {
    case GL_POINTS:
    case GL_LINES:
    case GL_LINE_STRIP:
    case GL_TRIANGLES:
    case GL_QUADS:
    case GL_POLYGON:
      soglPrimMode = int(mode);
      break;
    default:
      soglPrimMode = -1;
  }
}

void soglVertex3f(float x, float y, float z) {
  if (soglVertexIndex == -1) {
    soglLineSlots(1, 0);
    return;
  }
  // Outside a primitive that draws, a vertex has nowhere to go.
  if (soglPrimMode < 0 || soglVertexIndex < 0 || soglVertexIndex > 2) return;
  if (soglVertexIndex == 0) soglTriCount = 0;
  double eye[4];
  float clip[4];
  soglTransform(x, y, z, eye, clip);
  SoglSlot& slot = soglSlots[soglVertexIndex];
  for (int i = 0; i < 3; ++i) {
    slot.pos[i] = clip[i];
    slot.col[i] = soglCurCol[i];
  }
  slot.alpha = soglCurAlfa;
  if (soglLighting) lightSlot(slot, eye);
  soglVertexIndex++;

  switch (unsigned(soglPrimMode)) {
    case GL_POINTS:
      soglPoint(soglSlots[0], soglPtSize, soglSlots[0].alpha);
      soglVertexIndex = 0;
      break;
    case GL_LINES:
      if (soglVertexIndex == 2) {
        soglLineSlots(0, 1);
        soglVertexIndex = 0;
      }
      break;
    case GL_LINE_STRIP:
      if (soglVertexIndex == 2) {
        soglLineSlots(0, 1);
        moveSlot(1, 0);
        soglVertexIndex = 1;
      }
      break;
    case GL_TRIANGLES:
      if (soglVertexIndex == 3) {
        emitTriangle();
        soglVertexIndex = 0;
      }
      break;
    case GL_QUADS:
    case GL_POLYGON:
      if (soglVertexIndex == 3) {
        emitTriangle();
        moveSlot(2, 1);
        soglVertexIndex = 2;
        soglTriCount++;
        if (soglPrimMode == int(GL_QUADS) && soglTriCount == 2) {
          soglTriCount = 0;
          soglVertexIndex = 0;
        }
      }
      break;
    default:
      break;
  }
}

void soglVertex2f(float x, float y) { soglVertex3f(x, y, 0); }

void soglEnd() {
  // The closing edge of an outlined polygon; with fewer than two vertices
  // slot 1 holds nothing of this polygon.
  if (soglPrimMode == int(GL_POLYGON) && soglPgMode == GL_LINE && soglVertexIndex >= 2) {
    soglVertexIndex = -1;
    soglVertex3f(0, 0, 0);
  }
  soglPrimMode = -1;
  soglVertexIndex = 0;
}
