// Corners, topology tables and crossing tests of TQ_Box. The crossing tests
// are the strict segment-triangle tests of TQ_Vec applied per face or edge.
#include "TQ_Box.h"

const int TQ_Box::VoE[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

const int TQ_Box::VoF[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4},
                               {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};

TQ_Box::TQ_Box(const TQ_Vec& min, const TQ_Vec& max) {
  for (int i = 0; i < 8; i++) {
    corners[i] = TQ_Vec((i & 1) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 4) ? max.z : min.z);
  }
}

bool TQ_Box::Contains(const TQ_Vec& v) const { return v.ContainedIn(corners[0], corners[7]); }

bool TQ_Box::IntersectsLine(const TQ_Vec& p, const TQ_Vec& q) const {
  for (const auto& f : VoF) {
    if (TQ_Vec::Intersection(p, q, corners[f[0]], corners[f[1]], corners[f[2]], corners[f[3]]))
      return true;
  }
  return false;
}

bool TQ_Box::IntersectsTriangle(const TQ_Vec& a, const TQ_Vec& b, const TQ_Vec& c) const {
  for (const auto& e : VoE) {
    if (TQ_Vec::Intersection(corners[e[0]], corners[e[1]], a, b, c)) return true;
  }
  return false;
}
