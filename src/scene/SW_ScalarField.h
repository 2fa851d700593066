// SW_ScalarField: one float per vertex, or per cell, of a terrain mesh, with
// its colour bar (component 0), an optional "gradient" child and the
// settings of its exports. The stored values are always the raw ones: every
// draw pass, point query and area query converts them through the class
// script (or smooths them) and restores them before it returns.
//
// Sources: SW_ScalarField.cpp (construction, ids, statistics, queries, draw
// pass), SW_ScalarField_convert.cpp (conversion, topology change, gradient),
// SW_FieldRecord.cpp (the binary records of both field classes),
// SW_ScalarField_export.cpp (raster, contour lines, values along a polyline).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "SW_ContourLines.h"
#include "SW_Mesh.h"
#include "TQ_List.h"
#include "TQ_String.h"
#include "TQ_Vec2.h"
#include "TQ_VisObj3d.h"

class TQ_Colorbar;
class TQ_Stream;
class SW_VectorField;

class SW_ScalarField : public TQ_VisObj3d {
  TQ_CLASS_WITH_ROWS(SW_ScalarField, TQ_VisObj3d)

 public:
  static constexpr const char* kRecordTag = "SW_ScalarField:v0";

  int DisplayColorMapped;            // "DisplayColorMapped"
  int DisplayContourLines;           // "DisplayContourLines"
  int ContourLinesColored;           // "ContourLinesColored"
  int ContourLinesLabelled;          // "ContourLinesLabelled"
  double ContourLinesLabelDistance;  // "ContourLinesLabelDistance", m
  double ExportRasterSize;           // "ExportRasterSize", m
  int ExportRasterAutoRange;         // "ExportRasterAutoRange"
  double ExportRasterLL[2];          // "ExportRasterLL"
  int ExportRasterNumColumns;        // "ExportRasterNumColumns"
  int ExportRasterNumRows;           // "ExportRasterNumRows"
  TQ_String SelectedPolyline;        // "SelectedPolyline": path of a polyline
  TQ_String valueAtPointText;        // answer of the last "ValueAtPoint" command
  double AreaValueLimit;             // "AreaValueLimit"
  double MinDisplayedValue;          // "MinDisplayedValue"
  // Mutable: const queries convert and restore them within the call.
  mutable TQ_List<float> values;     // one per vertex (perVertex) or per cell of mesh
  mutable TQ_List<float> backup;     // raw values while converted; else empty
  const SW_Mesh* mesh;               // not owned
  int perVertex;                     // 1: per vertex, 0: per cell
  // Why the values are no results to export (a simulation whose stored
  // results are gone); "" when they are. Exports refuse while it is set.
  TQ_String noResults;
  std::unique_ptr<SW_ContourLines> contourLines;  // of the converted values; null: none yet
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

  SW_ScalarField(const TQ_String& id, TQ_Object* parent);
  // A gradient child found on disc ("gradient", a VectorField).
  TQ_Object* CreateComponent(const TQ_String& id, const TQ_String& type) override;
  ~SW_ScalarField() override;
  int RefusesDeletion(const TQ_String& action) const override;

  void Update() override;
  int BoundingBox(float* min, float* max) const override;

  // Attaches to m (null detaches and empties the values). A changed count
  // zeroes the values; an equal count keeps them.
  void SetMesh(const SW_Mesh* m);
  void SetLabel(const TQ_String& label);
  TQ_String Label() const;
  // The colour bar: component 0, or null when something removed it.
  TQ_Colorbar* Colorbar() const;

  // Number of values the mesh asks for (0 without a mesh).
  int ExpectedCount() const;
  // 1 when there is a mesh and the values fit it; else 0 with _execStatus
  // saying why. Queries and conversions refuse a field that does not fit.
  int ValuesFitMesh() const;

  // Statistics of the raw values; "0" when there is nothing to count.
  TQ_String Min() const;
  TQ_String Max() const;
  TQ_String Average() const;  // mean of the strictly positive values
  void UpdateColorBar();
  // Moves the last value into index; order is not kept.
  void RemoveValue(int index);

  // The converted value at a 2D point; 0 outside the mesh or without one.
  double ValueAtPoint(const TQ_Vec2& p) const;
  // The "ValueAtPoint" command: "x y" in, valueAtPointText out.
  void ValueAtPointCommand(const TQ_String& text);
  // Projected area of the cells whose converted value exceeds AreaValueLimit.
  TQ_String AreaAboveLimit() const;

  // ---- conversion ----
  // Converts values in place through the class script's conversion function
  // (or smooths a per-vertex field "$smooth" times), keeping the raw values
  // in backup. 1 when the script named a conversion function, else 0.
  int Convert() const;
  // Restores the raw values; 1 when there were any to restore.
  int Reconvert() const;
  // Conversions whose script function failed (the interpreter reported it;
  // the values after the failure stay raw). An export compares it before
  // and after its conversions and writes nothing when it grew.
  mutable int _conversionFailures = 0;
  // Per-vertex to per-cell or back, by averaging.
  void ConvertTopo();

  // ---- gradient child ----
  void CreateGradientField(const TQ_String& unused);
  void RemoveGradientField(const TQ_String& unused);
  SW_VectorField* GradientField() const;
  // Least-squares surface gradient of the current values into g.
  void ComputeGradient(SW_VectorField* g) const;
  // Makes the gradient child g (and its label) what the values give now;
  // nothing when they give none. Done where the child is read, so no draw
  // pass has to run first; unchanged values, mesh and settings are not
  // computed again.
  void RefreshGradient(SW_VectorField* g) const;
  // A derived child (the magnitude of a vector field) brings itself up to
  // date with its parent before it answers or acts.
  void RefreshIfDerived() const;

  // ---- exports ----
  // Each checks that the values fit the mesh first; a file that cannot be
  // written leaves a message and _execStatus, and no partial file.
  // An ESRI ASCII grid sampled every ExportRasterSize (extent from the mesh
  // when ExportRasterAutoRange is set, stored back into the settings).
  void ExportFieldRasterAscii(const TQ_String& fileName);
  // Traces the lines of the current values at the colour bar's levels
  // unless the lines there were traced from exactly these values, levels,
  // unit and short name. A per-cell field has none.
  void UpdateContourLines();
  // nxyz for the extension "nxyz", else DXF on layers DFA_<short>_<unit>_<level>.
  void ExportContourLines(const TQ_String& fileName);
  // The values at the selected polyline's ends and at its mesh-edge crossings.
  void ExportValuesAlongPolyline(const TQ_String& fileName);
  TQ_String PolylinesList() const;
  const char* ExportValuesAlongPolylineVis() const;
  // The label with its short attribute name, as a file-name-safe text.
  TQ_String ShortExportFilename() const;

  // ---- record ----
  // One "SW_ScalarField:v0" record; 0 on success, 1 with _execStatus set.
  int SaveDataTo(TQ_Stream& s) const;
  int LoadDataFrom(TQ_Stream& s);

 private:
  // Nesting depth of Convert: only the outermost pair converts and restores,
  // so a query inside a draw pass never takes converted values for raw ones.
  // What the gradient child was last computed from.
  mutable const SW_VectorField* _gradientOf = nullptr;
  mutable const SW_Mesh* _gradientMesh = nullptr;
  mutable int _gradientPerVertex = -1;
  mutable long _gradientStamp = -1;
  mutable std::vector<float> _gradientValues;
  mutable int _convertDepth = 0;
  mutable int _convertResult = 0;
  void smooth(int passes) const;
  // Far more passes than any mesh needs to flatten a field.
  static constexpr long kMaxSmoothPasses = 1000;
  // The "$smooth" text last told to be over the bound: a profile's point
  // queries each convert, and would repeat the warning at every point.
  mutable TQ_String _smoothBoundTold;
  void drawContourLines();
  TQ_String valueExtreme(bool largest) const;
  // What the contour lines were traced from: any change, also two values
  // swapped, traces them again.
  std::vector<float> _contourValues;
  std::vector<double> _contourLevels;
  TQ_String _contourUnit, _contourShort;
};

// Gives SW_Mesh the makers of its "curvature" and "normals" children
// (SW_MeshFieldTypes.cpp); the program calls it once at start-up.
void sw_InstallMeshFieldTypes();
