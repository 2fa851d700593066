// The 3D object base: class start-up, ids, the local-system matrix, the 3D
// draw pass with its rotated copies, and the widening of bounding boxes.
#include "TQ_VisObj3d.h"

#include <cmath>
#include <cstdlib>

#include "TQ_agl.h"

namespace {

using O = TQ_VisObj3d;

using R = TQ_IdRow<O>;

// The BoundingBox command names the base class's text version, which in turn calls the virtual box
// method, so the stored text describes a derived class's box. RotatedCopiesAxisVis follows the
// count: "w" for any non-zero number of copies, "r" for zero.
const R kRows[] = {
    R::Doubles<&O::_position>("Position"),
    R::Doubles<&O::_localX>("LocalX"),
    R::Doubles<&O::_localY>("LocalY"),
    R::Double<&O::_scale>("Scale"),
    R::Int<&O::_numberOfRotatedCopies>("NumberOfRotatedCopies"),
    R::Vis("RotatedCopiesAxisVis", [](const O& o) { return o._numberOfRotatedCopies ? "w" : "r"; }),
    R::Doubles<&O::_rotatedCopiesAxisPoint>("RotatedCopiesAxisPoint"),
    R::Doubles<&O::_rotatedCopiesAxisDir>("RotatedCopiesAxisDir"),
    R::Text<&O::_cloneTrafos>("CloneTrafos"),
    R::Command("BoundingBox", [](O& o, const TQ_String& v) { o.TQ_VisibleObject::BoundingBox(v); }),
};

void set3(double* v, double x, double y, double z) {
  v[0] = x;
  v[1] = y;
  v[2] = z;
}

void crossf(const float* a, const float* b, float* out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

void unitf(const float* v, float* out) {
  const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  for (int i = 0; i < 3; i++) out[i] = v[i] / len;
}

double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The unit axis direction d and the axis point nearest the origin q.
void copiesAxis(const TQ_VisObj3d& o, double* d, double* q) {
  const double* dir = o._rotatedCopiesAxisDir;
  const double len = std::sqrt(dot(dir, dir));
  for (int i = 0; i < 3; i++) d[i] = dir[i] / len;
  const double* a = o._rotatedCopiesAxisPoint;
  // Taking away the part of a that lies along d leaves the wanted point. Axis point (1, 2, 5) and
  // direction (0, 0, 2) give d = (0, 0, 1), da = 5 and q = (1, 2, 0).
  const double da = dot(d, a);
  for (int i = 0; i < 3; i++) q[i] = a[i] - d[i] * da;
}

}  // namespace

TQ_DEFINE_CLASS_WITH_ROWS(TQ_VisObj3d, kRows)

TQ_VisObj3d::TQ_VisObj3d(const TQ_String& id, TQ_Object* parent) : TQ_VisibleObject(id, parent) {
  TQ_CLASS_START_UP();
  set3(_position, 0, 0, 0);
  set3(_localX, 1, 0, 0);
  set3(_localY, 0, 1, 0);
  _scale = 1;
  _numberOfRotatedCopies = 0;
  set3(_rotatedCopiesAxisPoint, 0, 0, 0);
  set3(_rotatedCopiesAxisDir, 0, 0, 1);
  _copyIndex = 0;
  ExecInitializationCommands(_initializationCommands);
}

TQ_VisObj3d::~TQ_VisObj3d() = default;

// Works as two factors. A vertex first has _position subtracted, then is projected on three unit
// axes and scaled: with default axes, Position (1, 2, 3) and Scale 2, the vertex (2, 2, 3) becomes
// (1, 0, 0), then (2, 0, 0). _localX and _localY must be non-zero and not parallel, since the axis
// lengths are divisors.
void TQ_VisObj3d::ApplySysMatrix() {
  const float x[3] = {static_cast<float>(_localX[0]), static_cast<float>(_localX[1]),
                      static_cast<float>(_localX[2])};
  const float y[3] = {static_cast<float>(_localY[0]), static_cast<float>(_localY[1]),
                      static_cast<float>(_localY[2])};
  float z[3], y1[3];
  crossf(x, y, z);
  // Crossing back makes y square to x even when _localY is not: LocalX (1, 0, 0) and LocalY (1, 1,
  // 0) give z = (0, 0, 1) and y1 = (0, 1, 0).
  crossf(z, x, y1);
  float ex[3], ey[3], ez[3];
  unitf(x, ex);
  unitf(y1, ey);
  unitf(z, ez);
  auto scaled = [this](float c) { return static_cast<float>(static_cast<double>(c) * _scale); };

  // The fourth row stays that of the current matrix.
  float a[16];
  aglGetFloatv(GL_MODELVIEW_MATRIX, a);
  for (int c = 0; c < 3; c++) {
    a[4 * c + 0] = scaled(ex[c]);
    a[4 * c + 1] = scaled(ey[c]);
    a[4 * c + 2] = scaled(ez[c]);
  }
  // Clears the translation read in with the current matrix, which would otherwise be applied a
  // second time.
  a[12] = a[13] = a[14] = 0;
  aglMultMatrixf(a);

  float b[16];
  aglGetFloatv(GL_MODELVIEW_MATRIX, b);
  for (int c = 0; c < 3; c++)
    for (int r = 0; r < 3; r++) b[4 * c + r] = r == c ? 1.0f : 0.0f;
  for (int r = 0; r < 3; r++) b[12 + r] = static_cast<float>(-_position[r]);
  aglMultMatrixf(b);
}

void TQ_VisObj3d::Update() {
  TQ_VisibleObject::Update();
  if (_copyIndex) return;  // a copy or clone pass: the caller set the matrix
  aglMatrixMode(GL_PROJECTION);
  // Pop then push returns to the saved matrix and keeps it saved. Both stacks therefore need a
  // level pushed beforehand, and their depth does not change.
  aglPopMatrix();
  aglPushMatrix();
  aglMatrixMode(GL_MODELVIEW);
  aglPopMatrix();
  aglPushMatrix();
  aglEnable(GL_DEPTH_TEST);
  if (_numberOfRotatedCopies != 0)
    drawRotatedCopies();
  else if (_cloneTrafos.Length() > 0)
    drawClones();
  ApplySysMatrix();
}

void TQ_VisObj3d::drawRotatedCopies() {
  double d[3], q[3];
  copiesAxis(*this, d, q);
  const int n = _numberOfRotatedCopies;
  // Copy 0 is the object's own geometry, which follows after Update, so the loop starts at 1. With
  // n = 4 the copies stand at 90, 180 and 270 degrees.
  for (int k = 1; k < n; k++) {
    _copyIndex = k;
    aglPushMatrix();
    // The matrix multiplied last acts first on a vertex: local system, shift by -q, rotation,
    // shift back by q.
    aglTranslatef(static_cast<float>(q[0]), static_cast<float>(q[1]), static_cast<float>(q[2]));
    aglRotatef(static_cast<float>(k * 360.0 / n), static_cast<float>(d[0]),
               static_cast<float>(d[1]), static_cast<float>(d[2]));
    aglTranslatef(static_cast<float>(-q[0]), static_cast<float>(-q[1]), static_cast<float>(-q[2]));
    ApplySysMatrix();
    // The call is virtual, so an override draws the copy's geometry. The non-zero _copyIndex makes
    // this class's Update return early, which stops it from resetting the matrices or starting the
    // copies again.
    Update();
    aglPopMatrix();
  }
  _copyIndex = 0;
}

void TQ_VisObj3d::UpdateBoundingBox(float* min, float* max) const {
  if (_numberOfRotatedCopies > 1) {
    double d[3], q[3];
    copiesAxis(*this, d, q);
    const double* a = _rotatedCopiesAxisPoint;
    double c[3], ca[3], foot[3];
    for (int i = 0; i < 3; i++) {
      c[i] = ((static_cast<double>(min[i]) + max[i]) / 2 - _position[i]) * _scale;
      ca[i] = c[i] - a[i];
    }
    // Drops the centre onto the axis. Rotation about the axis leaves this foot where it is, so the
    // widened box is centred there.
    const double t = dot(ca, d);
    for (int i = 0; i < 3; i++) foot[i] = a[i] + d[i] * t;
    double lo = 0, hi = 0;
    for (int i = 0; i < 3; i++) {
      lo += (min[i] - foot[i]) * (min[i] - foot[i]);
      hi += (max[i] - foot[i]) * (max[i] - foot[i]);
    }
    const double r = std::sqrt(lo > hi ? lo : hi);
    for (int i = 0; i < 3; i++) {
      min[i] = static_cast<float>(foot[i] - r);
      max[i] = static_cast<float>(foot[i] + r);
    }
  } else if (_cloneTrafos.Length() > 0) {
    cloneBoundingBox(min, max);
  }
}
