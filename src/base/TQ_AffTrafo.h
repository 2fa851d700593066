// TQ_AffTrafo: an affine frame (origin and axes) between global and local
// coordinates, as a plain record that its users fill and read.
#pragma once

#include "TQ_Mat3x3.h"
#include "TQ_Vec.h"

struct TQ_AffTrafo {
  TQ_Vec origin;
  // Row i is the global direction of local axis i: global = origin + sum of
  // local[i] * row i.
  TQ_Mat3x3 localToGlobal;
  // Row i gives local coordinate i as its dot product with (global - origin).
  TQ_Mat3x3 globalToLocal;
};
