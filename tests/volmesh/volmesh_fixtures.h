// Small surfaces shared by the meshing tests.
#pragma once

#include <cmath>
#include <string>

#include "TQ_TriangulatedSurface.h"

namespace volmesh_test {

// The axis-aligned cube [lo, lo + size]^3 as 12 outward triangles (two per
// face, the face diagonal from the face's first to third corner), linked.
inline void MakeCube(TQ_TriangulatedSurface& s, double size = 1, TQ_Vec lo = TQ_Vec(0, 0, 0),
                     bool link = true) {
  int base = s._vertices.count;
  for (int i = 0; i < 8; i++)
    s.AddVertex(lo + TQ_Vec((i & 1) ? size : 0, (i & 2) ? size : 0, (i & 4) ? size : 0));
  // Quads counter-clockwise seen from outside.
  static const int quads[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4},
                                  {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
  for (const auto& q : quads) {
    s.AddTriangle(base + q[0], base + q[1], base + q[2], 0);
    s.AddTriangle(base + q[0], base + q[2], base + q[3], 0);
  }
  if (link) s.Link();
}

// A UV sphere of radius r about c with outward triangles, linked.
inline void MakeSphere(TQ_TriangulatedSurface& s, double r, TQ_Vec c, int nLat, int nLon) {
  const double pi = 3.14159265358979323846;
  int north = s.AddVertex(c + TQ_Vec(0, 0, r));
  for (int i = 1; i < nLat; i++) {
    double th = pi * i / nLat;
    for (int j = 0; j < nLon; j++) {
      double ph = 2 * pi * j / nLon;
      s.AddVertex(c + TQ_Vec(r * std::sin(th) * std::cos(ph), r * std::sin(th) * std::sin(ph),
                             r * std::cos(th)));
    }
  }
  int south = s.AddVertex(c + TQ_Vec(0, 0, -r));
  auto ring = [&](int i, int j) { return north + 1 + (i - 1) * nLon + (j % nLon); };
  for (int j = 0; j < nLon; j++) s.AddTriangle(north, ring(1, j), ring(1, j + 1), 0);
  for (int i = 1; i < nLat - 1; i++) {
    for (int j = 0; j < nLon; j++) {
      s.AddTriangle(ring(i, j), ring(i + 1, j), ring(i + 1, j + 1), 0);
      s.AddTriangle(ring(i, j), ring(i + 1, j + 1), ring(i, j + 1), 0);
    }
  }
  for (int j = 0; j < nLon; j++) s.AddTriangle(south, ring(nLat - 1, j + 1), ring(nLat - 1, j), 0);
  s.Link();
}

}  // namespace volmesh_test

namespace volmesh_test {

// A torus about the z axis (major radius R, minor radius r), outward, linked.
inline void MakeTorus(TQ_TriangulatedSurface& s, double R, double r, int nU, int nV) {
  const double pi = 3.14159265358979323846;
  int base = s._vertices.count;
  for (int i = 0; i < nU; i++)
    for (int j = 0; j < nV; j++) {
      double u = 2 * pi * i / nU, v = 2 * pi * j / nV;
      s.AddVertex(TQ_Vec((R + r * std::cos(v)) * std::cos(u), (R + r * std::cos(v)) * std::sin(u),
                         r * std::sin(v)));
    }
  auto at = [&](int i, int j) { return base + (i % nU) * nV + (j % nV); };
  for (int i = 0; i < nU; i++)
    for (int j = 0; j < nV; j++) {
      s.AddTriangle(at(i, j), at(i + 1, j), at(i + 1, j + 1), 0);
      s.AddTriangle(at(i, j), at(i + 1, j + 1), at(i, j + 1), 0);
    }
  s.Link();
}

}  // namespace volmesh_test

namespace volmesh_test {

// The value of the last trace line named name in out ("<none>" without one).
inline std::string Traced(const std::string& out, const std::string& name) {
  std::string key = ":" + name + " = '";
  size_t at = out.rfind(key);
  if (at == std::string::npos) return "<none>";
  at += key.size();
  return out.substr(at, out.find('\'', at) - at);
}

}  // namespace volmesh_test
