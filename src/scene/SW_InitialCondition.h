// SW_InitialCondition: a release or entrainment area (type "ReleaseArea"): a
// polygon with the depth, density and specific enthalpy of its snow. The
// depth is the constant "Depth", or comes point by point from a release-depth
// mesh (its heights are depths) or from a formula file of the release_depth
// folder, chosen by "RelDepFuncName".
//
// Sources: SW_InitialCondition.cpp (construction, ids, depth, mass),
// SW_InitialCondition_reldep.cpp (choosing and loading the depth source).
#pragma once

#include <cstdint>

#include "SW_Mesh.h"
#include "SW_Polygon.h"

class SW_AreaFileReader;

class SW_InitialCondition : public SW_Polygon {
  TQ_CLASS_WITH_ROWS(SW_InitialCondition, SW_Polygon)

 public:
  static constexpr const char* kReleaseDHMPrefix = "from_ReleaseDHM_";

  double Depth;               // "Depth", m: constant depth; the mean depth after UpdateMass
  double Density;             // "Density", kg/m3
  double Enthalpy;            // "Enthalpy", J/kg, specific
  TQ_String RelDepFuncName;   // "const", kReleaseDHMPrefix + mesh id, or a formula name
  void* _relDepFuncNamespace;  // owned namespace of the loaded formula file; null none
  void* _relDepFuncDepth;      // function handles of that namespace; null when absent
  // Of the formula file's bytes as they were loaded: what a run calls is
  // what was read then, whatever the file holds since.
  unsigned long long _relDepFuncDigest = 0;
  void* _relDepFuncInit;
  void* _relDepFuncGetPar;
  void* _relDepFuncSetPar;
  SW_Mesh* _releaseDHM;  // release-depth mesh; not owned, checked before each use

  SW_InitialCondition(const TQ_String& id, TQ_Object* parent);
  ~SW_InitialCondition() override;

  // Release depth at a point with the unit terrain normal there. Single
  // threaded: it may run the formula and shares one search start per
  // process. 0 outside the release-depth mesh, and 0 (with _execStatus set)
  // when the formula fails.
  double DepthAt(const TQ_Vec& position, const TQ_Vec& normal) const;
  // The count of points where the formula failed since the last call.
  int TakeDepthFailures() const {
    const int n = _depthFailures;
    _depthFailures = 0;
    return n;
  }
  // Mass from the area as "%.15g" text, rounded to float, times depth and
  // density.
  TQ_String Mass() const;
  // The true area a run on the area's mesh measures now: its part on the
  // mesh; the last measured one without a mesh.
  double TrueAreaNow() const;
  double CosMeanInclinationNow() const override;
  // The mesh the area is measured on: the mesh of the first simulation that
  // uses it, else its base mesh, else the workspace's first terrain; null
  // when that has no cells.
  const SW_Mesh* MeasuringMesh() const;
  // That mass from a true area, depth and density.
  static double MassOf(double trueArea, double depth, double density);
  // The area measured on a mesh (the covered cells' mean cosine, the mean
  // depth over them for a depth source, else Depth); returns the true area,
  // signed like ProjectedAreaValue. noData, when given, gets the cell
  // centres next to no-data of a release-depth mesh.
  double MeasureOn(const SW_Mesh* mesh, double& cosMean, double& depth, int* noData) const;
  // Refreshes the true area, the mean depth of a depth source over the base
  // mesh's cells inside, and the annotations name, d0 and rho.
  void UpdateMass(const TQ_String& unused);
  // The same measured on the given mesh, whatever the area was projected onto.
  void UpdateMass(const SW_Mesh* mesh);
  // Copies the outline and annotations of the polyline or polygon at path.
  void Polygon(const TQ_String& path);
  // The attribute lines with the depth source last: the source computes the
  // mean depth over the base mesh, so it must replay after the outline's
  // mesh binding, which the base classes write after this class's own.
  using SW_Polygon::SaveAttributes;
  void SaveAttributes(const TQ_String& file) const override;
  // A renamed release-depth mesh stays the depth source, by its new id.
  void FollowRenaming(const TQ_Object& renamed, const TQ_String& oldId) override;
  // One block of a release-area file: 0, or 1 (area unchanged) at the end
  // or when the block does not read (the reader then names the problem).
  int ReadFromRelFile(SW_AreaFileReader& in);

  // ---- depth source ----
  // Selects and loads the depth source; falls back to "const" when it is
  // unusable. Ends with UpdateMass.
  void SelectRelDepFunc(const TQ_String& value);
  TQ_String RelDepFuncNameOpts() const;
  // The formula's parameter text; "" without a "getpar" function.
  TQ_String RelDepFuncPar() const;
  void RelDepFuncPar(const TQ_String& value);
  // Marks masses as being computed for its lifetime: while one is, an area
  // that the computation holds refuses a change of its snow (depth source,
  // depth, density, enthalpy, outline), and so does an area whose formula
  // runs, with _execStatus and _refusedInUse.
  class MassesComputed {
   public:
    MassesComputed() { _massesComputed++; }
    ~MassesComputed() { _massesComputed--; }
    MassesComputed(const MassesComputed&) = delete;
    MassesComputed& operator=(const MassesComputed&) = delete;
  };

  // The release-depth mesh while it still lives under its name; a mesh
  // deleted since it was chosen gives null.
  const SW_Mesh* ReleaseDHM() const;
  // Projects p onto a release-depth mesh as SW_Mesh::Project does (the
  // cell, or -1 outside), p.z the depth. A corner whose height is not finite
  // is no-data: the cell's other corners give the depth, and noData counts
  // the point; with no finite corner p.z is NaN.
  static int ProjectDepth(const SW_Mesh& raster, TQ_Vec& p, int start, int& noData);

 private:
  static int _massesComputed;  // MassesComputed scopes alive
  // 1 (refused) when id may not change now; see MassesComputed.
  int refusesSnowChange(const TQ_String& id);
  // Leaves the formula mode: destroys its namespace, clears every handle.
  void dropFormula();
  // Loads a formula file; 1 when it failed after the area had left its
  // previous mode (it is then constant), else 0.
  int loadFormula(const TQ_String& name);
  // Runs "depth"; 1 (with _execStatus set) when the run failed.
  int callDepth(void* const* args, uint64_t* bits) const;
  // Adds the depth over the ground the area covers on mesh, taken at each
  // cell's piece of it and weighted by its true area, to sum and its
  // weight to total.
  void depthOnGround(const SW_Mesh& mesh, double& sum, double& total) const;
  // Failed runs of "depth" since the last TakeDepthFailures.
  mutable int _depthFailures = 0;
  // Calls "init", "getpar" or "setpar" with the area current.
  void callWithArea(void* function, char* text, int capacity) const;
  // Writes the id, depth and density into the annotation header.
  void StampHeader() const override;
};
