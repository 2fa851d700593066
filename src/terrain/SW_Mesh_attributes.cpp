// The terrain mesh's own Get and Set ids: stored attributes, the grid
// generators and the read-only answers (counts, area, resolution, the probe
// point's height and normal).
#include <cmath>
#include <cstdlib>

#include "SW_Mesh.h"
#include "TQ_Text2d.h"

namespace {

using M = SW_Mesh;

// Interim id tables until the mesh's attributes move to rows.
template <class T>
struct TQ_GetId {
  const char* id;
  TQ_String (*get)(const T&);
};
template <class T>
struct TQ_SetId {
  const char* id;
  void (*set)(T&, const TQ_String&);
};

TQ_String pair(const TQ_Vec2& v) {
  const double d[2] = {v.x, v.y};
  return TQ_String(d, 2);
}

// " %lf %lf": components not read stay as they were (with a warning).
void readPair(const TQ_String& value, TQ_Vec2& v) {
  double d[2] = {v.x, v.y};
  value.f2(d);
  v = TQ_Vec2(d[0], d[1]);
}

double toReal(const TQ_String& v) { return std::strtod(v.c_str(), nullptr); }

TQ_String hActive(const M& m) {
  TQ_Vec p(m.XActive.x, m.XActive.y, 0);
  if (m.Project(p, -1) < 0) p.z = 0;
  return TQ_String(p.z);
}

TQ_String nActive(const M& m) {
  const int c = m.CellContainingPoint(m.XActive, -1);
  double n[3] = {0, 0, 1};
  if (c >= 0) {
    const TQ_Vec a = m.CellNormal(c);
    const double l = a.Length();
    if (l > 0) {
      n[0] = a.x / l;
      n[1] = a.y / l;
      n[2] = a.z / l;
    }
  }
  return TQ_String(n, 3);
}

const TQ_GetId<M> kGetIds[] = {
    {"DisplayConnectivity", [](const M& o) { return TQ_String(o.DisplayConnectivity); }},
    {"DisplayContourLines", [](const M& o) { return TQ_String(o.DisplayContourLines); }},
    {"DisplayFaces", [](const M& o) { return TQ_String(o.DisplayFaces); }},
    {"SmoothShading", [](const M& o) { return TQ_String(o.SmoothShading); }},
    {"ContourLinesLabelled", [](const M& o) { return TQ_String(o.ContourLinesLabelled); }},
    {"DrawGrid", [](const M& o) { return TQ_String(o.DrawGrid); }},
    {"SmootherIterations", [](const M& o) { return TQ_String(o.SmootherIterations); }},
    {"DrawCoarsened", [](const M& o) { return TQ_String(o.DrawCoarsened); }},
    {"NumNoDataValueInterpolationIterations",
     [](const M& o) { return TQ_String(o.NumNoDataValueInterpolationIterations); }},
    {"DisplayNodeLabels", [](const M& o) { return TQ_String(o.DisplayNodeLabels); }},
    {"ShadeIncl", [](const M& o) { return TQ_String(o.ShadeIncl); }},
    {"Nx", [](const M& o) { return TQ_String(o._nx); }},
    {"Ny", [](const M& o) { return TQ_String(o._ny); }},
    {"ContourLinesMinorStep", [](const M& o) { return TQ_String(o.ContourLinesMinorStep); }},
    {"ContourLinesMajorStep", [](const M& o) { return TQ_String(o.ContourLinesMajorStep); }},
    {"ContourLinesMinorWidth", [](const M& o) { return TQ_String(o.ContourLinesMinorWidth); }},
    {"ContourLinesMajorWidth", [](const M& o) { return TQ_String(o.ContourLinesMajorWidth); }},
    {"ContourLinesLabelDistance",
     [](const M& o) { return TQ_String(o.ContourLinesLabelDistance); }},
    {"GridSize", [](const M& o) { return TQ_String(o.GridSize); }},
    {"BreakLinesAngle", [](const M& o) { return TQ_String(o.BreakLinesAngle); }},
    {"Length", [](const M& o) { return TQ_String(o.Length); }},
    {"Width", [](const M& o) { return TQ_String(o.Width); }},
    {"Inclination", [](const M& o) { return TQ_String(o.Inclination); }},
    {"InclMin", [](const M& o) { return TQ_String(o.InclMin); }},
    {"InclMax", [](const M& o) { return TQ_String(o.InclMax); }},
    {"Dx", [](const M& o) { return TQ_String(o.Dx); }},
    {"Xll", [](const M& o) { return pair(o.Xll); }},
    {"Xor", [](const M& o) { return pair(o.Xor); }},
    {"XActive", [](const M& o) { return pair(o.XActive); }},
    {"ContourLinesLabelsFont", [](const M& o) { return o.ContourLinesLabelsFont; }},
    {"BaseMesh", [](const M& o) { return o.BaseMesh; }},
    {"ContourLinesLabelsFontOptions", [](const M&) { return TQ_Text2d::GetFontList(); }},
    {"DisplayContourLinesVis",
     [](const M& o) { return TQ_String(o.DisplayContourLines ? "w" : "-"); }},
    {"ContourLinesLabelsVis",
     [](const M& o) { return TQ_String(o.ContourLinesLabelled ? "w" : "r"); }},
    {"DxVis", [](const M& o) { return TQ_String(o._cartesian ? "r" : "w"); }},
    {"ShadeInclVis", [](const M& o) { return TQ_String(o.ShadeIncl ? "w" : "-"); }},
    {"MeshNamesList", [](const M& o) { return o.MeshNamesList(); }},
    {"Polylines", [](const M& o) { return o.Root()->ObjectsOfTypeList("Polyline", &o, nullptr); }},
    {"NumVertices", [](const M& o) { return TQ_String(o._x.count); }},
    {"NumCells", [](const M& o) { return TQ_String(o._lcv.count); }},
    {"ProjectedArea", [](const M& o) { return TQ_String(o._normal.z); }},
    {"Resolution",
     [](const M& o) { return TQ_String(std::sqrt(o._normal.z / (o._lcv.count + 1e-30))); }},
    {"RegularGrid", [](const M& o) { return TQ_String(o._cartesian ? "1" : "0"); }},
    {"HActive", hActive},
    {"NActive", nActive},
};

const TQ_SetId<M> kSetIds[] = {
    {"DisplayConnectivity", [](M& o, const TQ_String& v) { o.DisplayConnectivity = M::ValueToInt(v); }},
    {"DisplayContourLines", [](M& o, const TQ_String& v) { o.DisplayContourLines = M::ValueToInt(v); }},
    {"DisplayFaces", [](M& o, const TQ_String& v) { o.DisplayFaces = M::ValueToInt(v); }},
    {"SmoothShading", [](M& o, const TQ_String& v) { o.SmoothShading = M::ValueToInt(v); }},
    {"ContourLinesMinorStep", [](M& o, const TQ_String& v) { o.ContourLinesMinorStep = toReal(v); }},
    {"ContourLinesMajorStep", [](M& o, const TQ_String& v) { o.ContourLinesMajorStep = toReal(v); }},
    {"ContourLinesMinorWidth", [](M& o, const TQ_String& v) { o.ContourLinesMinorWidth = toReal(v); }},
    {"ContourLinesMajorWidth", [](M& o, const TQ_String& v) { o.ContourLinesMajorWidth = toReal(v); }},
    {"ContourLinesLabelled", [](M& o, const TQ_String& v) { o.ContourLinesLabelled = M::ValueToInt(v); }},
    {"ContourLinesLabelDistance",
     [](M& o, const TQ_String& v) { o.ContourLinesLabelDistance = toReal(v); }},
    {"ContourLinesLabelsFont", [](M& o, const TQ_String& v) { o.ContourLinesLabelsFont = v; }},
    {"DrawGrid", [](M& o, const TQ_String& v) { o.DrawGrid = M::ValueToInt(v); }},
    {"GridSize", [](M& o, const TQ_String& v) { o.GridSize = toReal(v); }},
    {"BreakLinesAngle", [](M& o, const TQ_String& v) { o.BreakLinesAngle = toReal(v); }},
    {"Nx", [](M& o, const TQ_String& v) { o._nx = M::ValueToInt(v); }},
    {"Ny", [](M& o, const TQ_String& v) { o._ny = M::ValueToInt(v); }},
    {"Length", [](M& o, const TQ_String& v) { o.Length = toReal(v); }},
    {"Width", [](M& o, const TQ_String& v) { o.Width = toReal(v); }},
    {"Inclination", [](M& o, const TQ_String& v) { o.Inclination = toReal(v); }},
    {"SetToPlane", [](M& o, const TQ_String& v) { o.SetToPlane(v); }},
    {"Dx", [](M& o, const TQ_String& v) { o.Dx = toReal(v); }},
    {"Xll", [](M& o, const TQ_String& v) { readPair(v, o.Xll); }},
    {"Xor", [](M& o, const TQ_String& v) { readPair(v, o.Xor); }},
    {"SetToCartesianGrid", [](M& o, const TQ_String& v) { o.SetToCartesianGrid(v); }},
    {"SetToHoneyCombGrid", [](M& o, const TQ_String& v) { o.SetToHoneyCombGrid(v); }},
    {"BaseMesh", [](M& o, const TQ_String& v) { o.BaseMesh = v; }},
    {"SmootherIterations", [](M& o, const TQ_String& v) { o.SmootherIterations = M::ValueToInt(v); }},
    {"DrawCoarsened", [](M& o, const TQ_String& v) { o.DrawCoarsened = M::ValueToInt(v); }},
    {"NumNoDataValueInterpolationIterations",
     [](M& o, const TQ_String& v) { o.NumNoDataValueInterpolationIterations = M::ValueToInt(v); }},
    {"DisplayNodeLabels", [](M& o, const TQ_String& v) { o.DisplayNodeLabels = M::ValueToInt(v); }},
    {"ShadeIncl", [](M& o, const TQ_String& v) { o.ShadeIncl = M::ValueToInt(v); }},
    {"InclMin", [](M& o, const TQ_String& v) { o.InclMin = toReal(v); }},
    {"InclMax", [](M& o, const TQ_String& v) { o.InclMax = toReal(v); }},
    {"XActive", [](M& o, const TQ_String& v) { readPair(v, o.XActive); }},
    // contours, smoothing, normals, curvature
    {"ExportContourLines", [](M& o, const TQ_String& v) { o.ExportContourLines(v); }},
    {"InterpolateNormalsFrom", [](M& o, const TQ_String& v) { o.InterpolateNormalsFrom(v); }},
    {"Smooth", [](M& o, const TQ_String& v) { o.Smooth(v); }},
    {"SmoothVertexNormals", [](M& o, const TQ_String& v) { o.SmoothVertexNormals(v); }},
    {"MinimizeCurvature", [](M& o, const TQ_String& v) { o.MinimizeCurvature(v); }},
};

}  // namespace

TQ_String SW_Mesh::Get(const TQ_String& id) const {
  TQ_String answer;
  if (orx_sci_Get(_orx_sci_namespace, id, answer)) return answer;
  for (const auto& row : kGetIds)
    if (id == row.id) {
      _execStatus = "";
      return row.get(*this);
    }
  return TQ_VisObj3d::Get(id);
}

int SW_Mesh::Set(const TQ_String& id, const TQ_String& value) {
  if (orx_sci_Set(_orx_sci_namespace, id, value)) return 1;
  for (const auto& row : kSetIds)
    if (id == row.id) {
      _execStatus = "";
      row.set(*this, value);
      SetExecTime(id);
      return 1;
    }
  return TQ_VisObj3d::Set(id, value);
}
