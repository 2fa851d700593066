// The overlay object base: class start-up, its one id ("Position") and the
// overlay draw pass with its projection of the unit square.
#include "TQ_VisObj2d.h"

#include <cmath>

#include "TQ_agl.h"

TQ_DEFINE_CLASS_STATICS(TQ_VisObj2d)

float TQ_VisObj2d::_projectionBaseMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

namespace {

using O = TQ_VisObj2d;

const TQ_GetId<O> kGetIds[] = {
    {"Position", [](const O& o) { return TQ_String(o._position, 2); }},
};

const TQ_SetId<O> kSetIds[] = {
    {"Position", [](O& o, const TQ_String& v) { v.f2(o._position); }},
};

// A negative coordinate counts from the opposite edge. Adding whole numbers
// one by one would never end for magnitudes where +1 no longer changes a
// float; x - floor(x) gives the same result and always ends.
float wrapIntoWindow(float x) {
  if (!(x < 0)) return x;
  return x - std::floor(x);
}

}  // namespace

TQ_VisObj2d::TQ_VisObj2d(const TQ_String& id, TQ_Object* parent) : TQ_VisibleObject(id, parent) {
  ClassStartUp(ClassStatics(), TQ_VisibleObject::_attributes);
  TQ_ASSERT(_attributes);
  _position[0] = _position[1] = 0;
  ExecInitializationCommands(_initializationCommands);
}

TQ_VisObj2d::~TQ_VisObj2d() = default;

TQ_String TQ_VisObj2d::Get(const TQ_String& id) const {
  TQ_String answer;
  if (orx_sci_Get(_orx_sci_namespace, id, answer)) return answer;
  if (GetOwnId(*this, kGetIds, id, answer)) return answer;
  return TQ_VisibleObject::Get(id);
}

int TQ_VisObj2d::Set(const TQ_String& id, const TQ_String& value) {
  if (orx_sci_Set(_orx_sci_namespace, id, value)) return 1;
  if (SetOwnId(*this, kSetIds, id, value)) return 1;
  return TQ_VisibleObject::Set(id, value);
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
