// TQ_VisObj2d: the base of objects drawn in the flat overlay over the 3D view
// (colour bars, labels, connectors, graphs). The overlay window spans 0..1 in
// x and y; the draw pass sets a projection of that square and moves the
// origin to the object's Position, so derived classes draw relative to it.
#pragma once

#include "TQ_VisibleObject.h"

class TQ_VisObj2d : public TQ_VisibleObject {
  TQ_CLASS_WITH_ROWS(TQ_VisObj2d, TQ_VisibleObject)

 public:
  float
      _position[2];  // "Position": overlay origin, window units; negative counts from the far edge

  // Column-major; multiplied into every overlay projection. Identity.
  static float _projectionBaseMatrix[16];

  TQ_VisObj2d(const TQ_String& id, TQ_Object* parent);
  ~TQ_VisObj2d() override;

  // The overlay draw pass: the visible-object pass, the projection, the
  // translation to Position (wrapping a negative component into the window).
  void Update() override;

  // The colour overlay objects draw in: the inverse of the background when
  // auto-coloured, else the object's colour; the alpha is the opacity as its
  // "%g" text reads.
  void SetOverlayColor() const;

  // A quad in the current polygon mode.
  static void DrawQuad(float x0, float y0, float x1, float y1);

  static void Set2dProjection();
  static void SetProjectionBaseMatrix(const float* m);
};
