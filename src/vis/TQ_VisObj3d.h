// TQ_VisObj3d: the base of every object drawn in 3D world coordinates. It
// adds a local system (Position, LocalX, LocalY, Scale) under which the
// object's own geometry is drawn, rotated copies about an axis, and clones: a
// small transformation language in CloneTrafos ("cp", "trans", "rot",
// "mirror", "scale" lines) that draws transformed instances instead of the
// object itself. UpdateBoundingBox widens a derived class's box so that it
// covers the copies or clones; it runs the clone language on the software
// rasteriser's matrix stack.
//
// Sources: TQ_VisObj3d.cpp (construction, ids, local system, draw pass,
// rotated copies), TQ_VisObj3d_clones.cpp (the clone language).
#pragma once

#include "TQ_VisibleObject.h"

class TQ_VisObj3d : public TQ_VisibleObject {
  TQ_CLASS_WITH_ROWS(TQ_VisObj3d, TQ_VisibleObject)

 public:
  double _position[3];                // "Position": origin of the local system, world
  double _localX[3];                  // "LocalX": local x direction, any length
  double _localY[3];                  // "LocalY": fixes the local y axis with LocalX
  double _scale;                      // "Scale"
  int _numberOfRotatedCopies;         // "NumberOfRotatedCopies": n > 1 draws n instances
  double _rotatedCopiesAxisPoint[3];  // "RotatedCopiesAxisPoint"
  double _rotatedCopiesAxisDir[3];    // "RotatedCopiesAxisDir", any non-zero length
  TQ_String _cloneTrafos;             // "CloneTrafos": clone program, one statement per line
  int _copyIndex;                     // non-zero while a copy or clone is drawn

  TQ_VisObj3d(const TQ_String& id, TQ_Object* parent);
  ~TQ_VisObj3d() override;

  // The 3D draw pass: drawing state, base matrices, rotated copies or
  // clones, then the local system for the derived class's own geometry.
  void Update() override;

  // Multiplies the current drawing matrix by the local-system matrix.
  void ApplySysMatrix();
  // Widens [min, max] (the box of the object's own vertices) to cover the
  // rotated copies or the clones. A clone program the rasteriser's matrix
  // stack cannot run (too many lines along one branch, a rotation axis of
  // length 1e-6 or less) is refused: _execStatus says why and the box stays
  // as passed in.
  void UpdateBoundingBox(float* min, float* max) const;

 private:
  void drawRotatedCopies();
  void drawClones();
  void cloneBoundingBox(float* min, float* max) const;
};

// The clone language. Matrix operations multiply the current matrix on the
// right.
struct process_clones_context_t {
  void (*leaf)(int parity, void* data);  // once per clone reached; parity 1: mirrored
  void* data;
  void (*push)();
  void (*pop)();
  void (*rotate)(float angle, float x, float y, float z);  // degrees
  void (*translate)(float x, float y, float z);
  void (*mirror)(float x, float y, float z);  // plane through the origin, normal (x, y, z)
  void (*scale)(float x, float y, float z);
};

// Regroups a clone program (each unindexed line heads a group, "<k>:" lines
// join the group above) and reverses the order of the groups; every line of
// the result ends with a newline.
TQ_String reordered_trafos(const TQ_String& text);

// Runs a reordered clone program from copy index copyIndex and mirror parity
// parity: one push per line along each branch, leaf at the end. The walk
// keeps its own stack, so long programs cannot exhaust the call stack.
void process_clones(TQ_String text, const process_clones_context_t* ctx, int copyIndex, int parity);

// Lines of a reordered clone program reached along the deepest branch (a
// line that matches no statement, or "cp" with a count below 1, ends every
// branch), and whether a reached "rot" line has an axis of length 1e-6 or
// less (or not a number).
void clone_program_limits(const TQ_String& text, int* depth, int* badAxis);
