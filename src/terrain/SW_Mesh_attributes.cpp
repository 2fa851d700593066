// The terrain mesh's own Get and Set ids: stored attributes, the grid
// generators and the read-only answers (counts, area, resolution, the probe
// point's height and normal).
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "SW_Mesh.h"
#include "TQ_IdRow.h"
#include "TQ_Text2d.h"

namespace {

using M = SW_Mesh;

TQ_String pair(const TQ_Vec2& v) {
  const double d[2] = {v.x, v.y};
  return TQ_String(d, 2);
}

// "x y": a value that is not two numbers is refused and v stays.
bool readPair(const M& o, const char* id, const TQ_String& value, TQ_Vec2& v) {
  const char* why = TQ_NumbersRefusal(value.c_str(), 2, false);
  double d[2] = {v.x, v.y};
  if (!why && std::sscanf(value.c_str(), " %lf %lf", &d[0], &d[1]) != 2) why = "is one number";
  if (why) {
    TQ_Object::_execStatus = o.IdAbs() + ": " + id + " '" + value + "' " + why + ": it is x y";
    TQ_MSG("ERROR: " << TQ_Object::_execStatus);
    return false;
  }
  v = TQ_Vec2(d[0], d[1]);
  return true;
}

// The probe point counts a grid's north and east edges as inside, as it
// does the south and west ones.
TQ_String hActive(const M& m) {
  TQ_Vec p(m.XActive.x, m.XActive.y, 0);
  const int c = m.locateClosed(m.XActive, -1);
  if (c < 0)
    p.z = 0;
  else
    m.ProjectOntoCell(p, c);
  return TQ_String(p.z);
}

TQ_String nActive(const M& m) {
  const int c = m.locateClosed(m.XActive, -1);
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

// Nx and Ny are the sizes the grid commands generate. The cells of a regular
// grid follow from them: once a size contradicts the cells, they are no such
// grid any more and are looked up, exported and saved as an irregular mesh,
// so nothing misplaces a cell and a saved project loads. The saved sizes
// replayed after a load agree with the cells and change nothing.
void setGridSize(M& o, int M::*size, const char* id, const TQ_String& value) {
  // "4294967298" would wrap round to 2.
  if (const char* why = TQ_NumbersRefusal(value.c_str(), 1, true)) {
    TQ_Object::_execStatus =
        o.IdAbs() + ": " + id + " '" + value + "' " + why + "; it stays " + TQ_String(o.*size);
    TQ_MSG("ERROR: " << TQ_Object::_execStatus);
    return;
  }
  const int n = value.ToInt();
  if ((o._cartesian || o._honeyComb) && o._lcv.count > 0 && n != o.*size) {
    TQ_MSG("WARNING: " << id << " of " << o._id << " set to " << n << ": its " << o._nx << " x "
                       << o._ny << " cells are no regular grid of that size; a grid command makes "
                                   "one");
    o._cartesian = 0;
    o._honeyComb = 0;
  }
  o.*size = n;
}

// Texts keep 15 digits: a value read back from its own text is the same.
bool sameToText(double a, double b, double scale) { return std::fabs(a - b) <= 1e-9 * scale; }

// Dx and Xll place the cells of a regular grid for its lookups: a value that
// no longer places them where they are would find wrong cells and heights,
// and the saved block would not load. The cells then stay as they are, as an
// irregular mesh; the values are what the next grid command generates with.
bool movesGrid(const M& o, double before, double after) {
  if (!(o._cartesian || o._honeyComb) || o._lcv.count == 0) return false;
  return !sameToText(after, before, std::fabs(before) + std::fabs(o.Dx));
}

// Whether a corner or spacing places the grid's vertices where they are,
// whatever the value before it: an older block kept these values as floats
// (a quarter metre apart at map coordinates) beside vertices kept in full,
// and the texts saved with it, set again by a load, are the values those
// vertices were made from. The first vertex is the corner; the last of the
// first row, and on a Cartesian grid of the first column, lie whole
// spacings from it.
bool vertexLayout(const M& o) {
  return o._nx > 0 && o._ny > 0 &&
         static_cast<int64_t>(o._nx + 1) * (o._ny + 1) == static_cast<int64_t>(o._x.count);
}

bool cornerPlacesVertices(const M& o, const TQ_Vec2& corner) {
  if (!vertexLayout(o)) return false;
  const TQ_Vec& first = o._x.data[0];
  return sameToText(first.x, corner.x, std::fabs(corner.x) + std::fabs(o.Dx)) &&
         sameToText(first.y, corner.y, std::fabs(corner.y) + std::fabs(o.Dx));
}

bool spacingPlacesVertices(const M& o, double spacing) {
  if (!vertexLayout(o)) return false;
  const TQ_Vec& first = o._x.data[0];
  const TQ_Vec& rowEnd = o._x.data[static_cast<int64_t>(o._nx) * (o._ny + 1)];
  const double x = first.x + o._nx * spacing;
  if (!sameToText(rowEnd.x, x, std::fabs(x) + std::fabs(spacing))) return false;
  if (!o._cartesian) return true;  // honeycomb rows lie _dy apart
  const double y = first.y + o._ny * spacing;
  return sameToText(o._x.data[o._ny].y, y, std::fabs(y) + std::fabs(spacing));
}

void leaveGrid(M& o, const char* id, const TQ_String& value) {
  TQ_MSG("WARNING: " << id << " of " << o._id << " set to " << value << ": its " << o._nx << " x "
                     << o._ny << " cells stay where they are, as an irregular mesh; a grid "
                                 "command makes a grid of the new value");
  o._cartesian = 0;
  o._honeyComb = 0;
}

void setSpacing(M& o, const TQ_String& value) {
  const double d = std::strtod(value.c_str(), nullptr);
  if (movesGrid(o, o.Dx, d) && !spacingPlacesVertices(o, d)) leaveGrid(o, "Dx", value);
  o.Dx = d;
}

void setCorner(M& o, const TQ_String& value) {
  TQ_Vec2 v = o.Xll;
  if (!readPair(o, "Xll", value, v)) return;
  if ((movesGrid(o, o.Xll.x, v.x) || movesGrid(o, o.Xll.y, v.y)) && !cornerPlacesVertices(o, v))
    leaveGrid(o, "Xll", value);
  o.Xll = v;
}

using R = TQ_IdRow<M>;

// A command that replaces, adds or drops vertices: refused while another
// object holds them.
template <void (M::*Fn)(const TQ_String&)>
void unlessHeld(M& o, const TQ_String& v) {
  if (!o.RefusesVertexChange()) (o.*Fn)(v);
}
template <void (M::*Fn)(const TQ_String&)>
constexpr R held(const char* id) {
  return R::Command(id, &unlessHeld<Fn>);
}

const R kRows[] = {
    R::Int<&M::DisplayConnectivity>("DisplayConnectivity"),
    R::Int<&M::DisplayContourLines>("DisplayContourLines"),
    R::Int<&M::DisplayFaces>("DisplayFaces"),
    R::Int<&M::SmoothShading>("SmoothShading"),
    R::Double<&M::ContourLinesMinorStep>("ContourLinesMinorStep"),
    R::Double<&M::ContourLinesMajorStep>("ContourLinesMajorStep"),
    R::Double<&M::ContourLinesMinorWidth>("ContourLinesMinorWidth"),
    R::Double<&M::ContourLinesMajorWidth>("ContourLinesMajorWidth"),
    R::Int<&M::ContourLinesLabelled>("ContourLinesLabelled"),
    R::Double<&M::ContourLinesLabelDistance>("ContourLinesLabelDistance"),
    R::Text<&M::ContourLinesLabelsFont>("ContourLinesLabelsFont"),
    R::Int<&M::DrawGrid>("DrawGrid"),
    R::Double<&M::GridSize>("GridSize"),
    R::Double<&M::BreakLinesAngle>("BreakLinesAngle"),
    R::GetSet("Nx", [](const M& o) { return TQ_String(o._nx); },
              [](M& o, const TQ_String& v) { setGridSize(o, &M::_nx, "Nx", v); }),
    R::GetSet("Ny", [](const M& o) { return TQ_String(o._ny); },
              [](M& o, const TQ_String& v) { setGridSize(o, &M::_ny, "Ny", v); }),
    R::Double<&M::Length>("Length"),
    R::Double<&M::Width>("Width"),
    R::Double<&M::Inclination>("Inclination"),
    held<&M::SetToPlane>("SetToPlane"),
    R::GetSet("Dx", [](const M& o) { return TQ_String(o.Dx); }, &setSpacing),
    R::GetSet("Xll", [](const M& o) { return pair(o.Xll); }, &setCorner),
    R::GetSet("Xor", [](const M& o) { return pair(o.Xor); },
              [](M& o, const TQ_String& v) { (void)readPair(o, "Xor", v, o.Xor); }),
    held<&M::SetToCartesianGrid>("SetToCartesianGrid"),
    held<&M::SetToHoneyCombGrid>("SetToHoneyCombGrid"),
    R::Text<&M::BaseMesh>("BaseMesh"),
    R::Int<&M::SmootherIterations>("SmootherIterations"),
    R::Int<&M::DrawCoarsened>("DrawCoarsened"),
    R::Int<&M::NumNoDataValueInterpolationIterations>("NumNoDataValueInterpolationIterations"),
    R::Int<&M::DisplayNodeLabels>("DisplayNodeLabels"),
    R::Int<&M::ShadeIncl>("ShadeIncl"),
    R::Double<&M::InclMin>("InclMin"),
    R::Double<&M::InclMax>("InclMax"),
    R::GetSet("XActive", [](const M& o) { return pair(o.XActive); },
              [](M& o, const TQ_String& v) { (void)readPair(o, "XActive", v, o.XActive); }),
    // terrain files
    R::Command("Import",
               [](M& o, const TQ_String& v) {
                 if (!o.RefusesVertexChange()) o.Import(v, 0);
               }),
    R::Command<&M::Export>("Export"),
    // break lines
    held<&M::InsertBreakLines>("InsertBreakLines"),
    held<&M::InsertBreakLine>("InsertBreakLine"),
    // Read-only answers.
    R::Get("ContourLinesLabelsFontOptions", [](const M&) { return TQ_Text2d::GetFontList(); }),
    R::Vis("DisplayContourLinesVis", [](const M& o) { return o.DisplayContourLines ? "w" : "-"; }),
    R::Vis("ContourLinesLabelsVis", [](const M& o) { return o.ContourLinesLabelled ? "w" : "r"; }),
    R::Vis("DxVis", [](const M& o) { return o._cartesian ? "r" : "w"; }),
    R::Vis("ShadeInclVis", [](const M& o) { return o.ShadeIncl ? "w" : "-"; }),
    R::Get<&M::MeshNamesList>("MeshNamesList"),
    R::Get("Polylines", [](const M& o) { return o.Root()->ObjectsOfTypeList("Polyline", &o, nullptr); }),
    R::Get("NumVertices", [](const M& o) { return TQ_String(o._x.count); }),
    R::Get("NumCells", [](const M& o) { return TQ_String(o._lcv.count); }),
    R::Get("ProjectedArea", [](const M& o) { return TQ_String(o._normal.z); }),
    R::Get("Resolution",
           [](const M& o) { return TQ_String(std::sqrt(o._normal.z / (o._lcv.count + 1e-30))); }),
    R::Get("RegularGrid", [](const M& o) { return TQ_String(o._cartesian ? "1" : "0"); }),
    R::Get("HActive", hActive),
    R::Get("NActive", nActive),
    // Contours, smoothing, normals, curvature (the value is not used but by the export).
    R::Command("ExportContourLines", [](M& o, const TQ_String& v) { o.ExportContourLines(v); }),
    R::Command("InterpolateNormalsFrom", [](M& o, const TQ_String& v) { o.InterpolateNormalsFrom(v); }),
    R::Command("Smooth", [](M& o, const TQ_String& v) { o.Smooth(v); }),
    R::Command("SmoothVertexNormals", [](M& o, const TQ_String& v) { o.SmoothVertexNormals(v); }),
    R::Command("MinimizeCurvature", [](M& o, const TQ_String& v) { o.MinimizeCurvature(v); }),
    // derived field children
    R::Command<&M::CreateCurvatureField>("CreateCurvatureField"),
    R::Command<&M::RemoveCurvatureField>("RemoveCurvatureField"),
    R::Command<&M::CreateNormalsField>("CreateNormalsField"),
    R::Command<&M::RemoveNormalsField>("RemoveNormalsField"),
    // Covers and projection (the base is BaseMesh; the value is not used).
    held<&M::CoverWithCartesianGrid>("CoverWithCartesianGrid"),
    held<&M::CoverWithHoneyCombGrid>("CoverWithHoneyCombGrid"),
    R::Command("ProjectOnto",
               [](M& o, const TQ_String& v) {
                 if (!o.RefusesVertexChange()) o.ProjectOnto(v);
               }),
};

}  // namespace

TQ_DEFINE_CLASS_WITH_ROWS(SW_Mesh, kRows)
