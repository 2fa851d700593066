// The overlay object base: class start-up, its one id ("Position") and the
// overlay draw pass with its projection of the unit square.
#include "TQ_VisObj2d.h"

#include <cmath>

#include "TQ_agl.h"

float TQ_VisObj2d::_projectionBaseMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

namespace {

using O = TQ_VisObj2d;

using R = TQ_IdRow<O>;

const R kRows[] = {
    R::Floats<&O::_position>("Position"),
};

// A negative coordinate counts from the opposite edge. Adding whole numbers
// one by one would never end for magnitudes where +1 no longer changes a
// float; x - floor(x) gives the same result and always ends.
float wrapIntoWindow(float x) {
  if (!(x < 0)) return x;
  return x - std::floor(x);
}

}  // namespace

TQ_DEFINE_CLASS_WITH_ROWS(TQ_VisObj2d, kRows)

TQ_VisObj2d::TQ_VisObj2d(const TQ_String& id, TQ_Object* parent) : TQ_VisibleObject(id, parent) {
  TQ_CLASS_START_UP();
  _position[0] = _position[1] = 0;
  ExecInitializationCommands(_initializationCommands);
}

TQ_VisObj2d::~TQ_VisObj2d() = default;

void TQ_VisObj2d::SetOverlayColor() const {
  const float alpha = static_cast<float>(TQ_String(_opacity).ToDouble());
  float c[3] = {_color[0], _color[1], _color[2]};
  if (_autoColored) InverseColor(_viewerBgCol, c);
  aglColor4f(c[0], c[1], c[2], alpha);
}

void TQ_VisObj2d::DrawQuad(float x0, float y0, float x1, float y1) {
  aglBegin(GL_QUADS);
  aglVertex2f(x0, y0);
  aglVertex2f(x1, y0);
  aglVertex2f(x1, y1);
  aglVertex2f(x0, y1);
  aglEnd();
}

void TQ_VisObj2d::SetProjectionBaseMatrix(const float* m) {
  for (int i = 0; i < 16; i++) _projectionBaseMatrix[i] = m[i];
}

void TQ_VisObj2d::Set2dProjection() {
  // Pop and push again: back to the projection saved one level below, and
  // still saved for the next object.
  aglMatrixMode(GL_PROJECTION);
  aglPopMatrix();
  aglPushMatrix();
  aglLoadIdentity();
  aglMultMatrixf(_projectionBaseMatrix);
  aglOrtho(0, 1, 0, 1, -1, 1);
}

void TQ_VisObj2d::Update() {
  if (!_active || !_visibility) return;
  TQ_VisibleObject::Update();
  Set2dProjection();
  aglMatrixMode(GL_MODELVIEW);
  aglPopMatrix();
  aglPushMatrix();
  aglLoadIdentity();
  _position[0] = wrapIntoWindow(_position[0]);
  _position[1] = wrapIntoWindow(_position[1]);
  aglTranslatef(_position[0], _position[1], 0.999f);
  aglEnable(GL_DEPTH_TEST);
}
