// SW_VectorField: one 3D vector per vertex, or per cell, of a terrain mesh,
// drawn as arrows coloured by length, with its colour bar (component 0) and
// an optional "magnitude" child. Like the scalar field it stores raw vectors
// and converts them only for the length of a draw pass or query.
#pragma once

#include <functional>

#include "SW_Mesh.h"
#include "TQ_List.h"
#include "TQ_String.h"
#include "TQ_Vec.h"
#include "TQ_Vec2.h"
#include "TQ_VisObj3d.h"

class TQ_Colorbar;
class TQ_Stream;
class SW_ScalarField;

class SW_VectorField : public TQ_VisObj3d {
  TQ_CLASS_WITH_ROWS(SW_VectorField, TQ_VisObj3d)

 public:
  static constexpr const char* kRecordTag = "SW_VectorField:v0";
  static float _minDisplayedValue;  // shorter vectors are not drawn

  double VectorScaling;           // "VectorScaling": arrow length per unit
  double ResamplingGridSize;      // "ResamplingGridSize": > 0 averages on a grid, m
  TQ_String SelectedPolyline;     // "SelectedPolyline"
  mutable TQ_List<TQ_Vec> values;  // mutable: const queries convert and restore
  mutable TQ_List<TQ_Vec> backup;  // raw vectors while converted; else empty
  const SW_Mesh* mesh;            // not owned
  int perVertex;                  // 1: per vertex, 0: per cell
  // Why the values are no results to export; "" when they are.
  TQ_String noResults;
  // The object whose items the values are (a particle set), or null: the
  // field cannot then be deleted or detached.
  const TQ_Object* _valuesHeldBy = nullptr;
  // An owner that makes the values only when something reads them sets
  // this; every reader of the values here calls HoldValues first. 1 when
  // the values are there (or no owner makes them), 0 when the owner could
  // not make them (its message and status say why).
  std::function<int()> _valuesOnDemand;
  int HoldValues() const { return !_valuesOnDemand || _valuesOnDemand(); }
  // Frees the values and keeps the mesh: the field holds none until its
  // owner makes them again.
  void ReleaseValues();

  SW_VectorField(const TQ_String& id, TQ_Object* parent);
  // A magnitude child found on disc ("magnitude", a ScalarField).
  TQ_Object* CreateComponent(const TQ_String& id, const TQ_String& type) override;
  ~SW_VectorField() override;
  int RefusesDeletion(const TQ_String& action) const override;

  void Update() override;
  int BoundingBox(float* min, float* max) const override;

  void SetMesh(const SW_Mesh* m);
  void SetLabel(const TQ_String& label);
  TQ_String Label() const;
  TQ_Colorbar* Colorbar() const;
  int ExpectedCount() const;
  int ValuesFitMesh() const;

  // Length statistics; "0" when there is nothing to count.
  TQ_String Min() const;
  TQ_String Max() const;
  TQ_String Average() const;  // mean length of the non-zero vectors
  void RemoveValue(int index);
  TQ_Vec ValueAtPoint(const TQ_Vec2& p) const;

  // One arrow centred on p along v.
  static void DrawVector(const TQ_Vec& p, const TQ_Vec& v, const TQ_Vec& up, float scale);

  int Convert() const;
  int Reconvert() const;
  // Conversions whose script function failed, as for the scalar field.
  mutable int _conversionFailures = 0;
  void ConvertTopo();

  void CreateMagnitudeField(const TQ_String& unused);
  void RemoveMagnitudeField(const TQ_String& unused);
  SW_ScalarField* MagnitudeField() const;
  // Makes the magnitude child m (and its label) what the vectors give now;
  // nothing when they give none. Done where the child is read.
  void RefreshMagnitude(SW_ScalarField* m) const;
  // A derived child (the gradient of a scalar field) brings itself up to
  // date with its parent before it answers or acts.
  void RefreshIfDerived() const;

  // ---- exports (SW_VectorField_export.cpp) ----
  // The vectors at the selected polyline's ends and its mesh-edge crossings.
  void ExportValuesAlongPolyline(const TQ_String& fileName);
  TQ_String PolylinesList() const;
  const char* ExportValuesAlongPolylineVis() const;
  // "x y z vx vy vz" of every vector at least 0.001 long (single precision).
  void ExportValues(const TQ_String& fileName);

  int SaveDataTo(TQ_Stream& s) const;
  int LoadDataFrom(TQ_Stream& s);

 private:
  // Nesting depth of Convert: only the outermost pair converts and restores,
  // so a query inside a draw pass never takes converted values for raw ones.
  mutable int _convertDepth = 0;
  mutable int _convertResult = 0;
  void drawArrows() const;
  TQ_String lengthExtreme(bool longest) const;
};
