// The scalar field's exports: the ESRI ASCII grid, the contour lines (cached
// against the values they were traced from) as nxyz or DXF, and the values
// along a polyline.
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "SW_FieldSupport.h"
#include "SW_Polyline.h"
#include "SW_ScalarField.h"
#include "TQ_Colorbar.h"
#include "TQ_Message.h"
#include "TQ_NumberText.h"

namespace {

// More grid points than this are refused rather than written for hours.
constexpr double kMaxRasterPoints = 1e9;

TQ_String g(double v, int digits) {
  char buf[kFormatGBuffer + 1];
  buf[tq_FormatG(buf, v, digits)] = 0;
  return buf;
}

}  // namespace

// ---- raster ----

void SW_ScalarField::ExportFieldRasterAscii(const TQ_String& fileName) {
  if (!sw_field::MayExport(*this, noResults) || !ValuesFitMesh()) return;
  // Values on points without cells (a particle field) cover no ground: a
  // grid of them would be all no-data.
  if (mesh->NumCells() == 0) {
    _execStatus = IdAbs() + ": no raster: its mesh " + mesh->IdAbs() +
                  " has no cells (values on scattered points, such as particles, cover no ground)";
    TQ_MSG("ERROR: " << _execStatus.c_str());
    return;
  }
  const double cs = ExportRasterSize;
  if (!(cs > 0) || !std::isfinite(cs)) {
    _execStatus = IdAbs() + ": ExportRasterSize must be a positive number";
    TQ_MSG("ERROR: " << _execStatus.c_str());
    return;
  }
  double xll = ExportRasterLL[0], yll = ExportRasterLL[1];
  double ncols = ExportRasterNumColumns, nrows = ExportRasterNumRows;
  if (ExportRasterAutoRange) {
    if (mesh->NumVertices() == 0) {
      _execStatus = IdAbs() + ": the mesh has no vertices";
      TQ_MSG("ERROR: " << _execStatus.c_str());
      return;
    }
    // The box in double: map coordinates keep their metres.
    double lo[2] = {mesh->_x[0].x, mesh->_x[0].y}, hi[2] = {lo[0], lo[1]};
    for (int i = 1; i < mesh->NumVertices(); i++) {
      const TQ_Vec& p = mesh->_x[i];
      lo[0] = std::fmin(lo[0], p.x), hi[0] = std::fmax(hi[0], p.x);
      lo[1] = std::fmin(lo[1], p.y), hi[1] = std::fmax(hi[1], p.y);
    }
    xll = std::ceil(lo[0] / cs) * cs;
    yll = std::floor(lo[1] / cs) * cs;
    ncols = std::trunc((hi[0] - xll) / cs);
    nrows = std::trunc((hi[1] - yll) / cs);
    // A Cartesian grid terrain has a lattice of its own: the export starts
    // on its first vertex and counts points, not gaps, so that at the
    // terrain's cell size it overlays the terrain cell for cell, east
    // column and north row included.
    const SW_Mesh& m = *mesh;
    if (m._cartesian && m._nx > 0 && m._ny > 0 &&
        static_cast<int64_t>(m._nx) * m._ny == m.NumCells() && m.Dx > 0 &&
        std::isfinite(m.Xll.x) && std::isfinite(m.Xll.y)) {
      const double tolerance = 1e-9;
      xll = m.Xll.x;
      yll = m.Xll.y;
      // A cell size past the terrain's extent stays refused as larger than the mesh.
      const double gapsX = std::floor(m._nx * m.Dx / cs + tolerance);
      const double gapsY = std::floor(m._ny * m.Dx / cs + tolerance);
      ncols = gapsX > 0 ? gapsX + 1 : 0;
      nrows = gapsY > 0 ? gapsY + 1 : 0;
    }
  }
  // A corner that is no number puts every point nowhere: a header "nan"
  // and a grid of no-data is no raster.
  if (!std::isfinite(xll) || !std::isfinite(yll)) {
    _execStatus = IdAbs() + ": ExportRasterLL " + g(xll, 10) + " " + g(yll, 10) +
                  " is no corner: the lower-left point must be two finite numbers";
    TQ_MSG("ERROR: " << _execStatus.c_str());
    return;
  }
  // A grid without a point is a header no reader takes for a grid.
  if (!(ncols >= 1 && nrows >= 1)) {
    _execStatus = IdAbs() + ": a raster of " + TQ_String(ncols) + " x " + TQ_String(nrows) +
                  " points holds no value: " +
                  (ExportRasterAutoRange
                       ? "ExportRasterSize " + TQ_String(cs) + " is larger than the mesh"
                       : TQ_String("ExportRasterNumColumns and ExportRasterNumRows must be 1 or more"));
    TQ_MSG("ERROR: " << _execStatus.c_str());
    return;
  }
  if (!(ncols < INT_MAX && nrows < INT_MAX) ||
      (ncols > 0 && nrows > 0 && ncols * nrows > kMaxRasterPoints)) {
    _execStatus = IdAbs() + ": a raster of " + TQ_String(ncols) + " x " + TQ_String(nrows) +
                  " points is too large";
    TQ_MSG("ERROR: " << _execStatus.c_str());
    return;
  }
  const int failures = _conversionFailures;
  Convert();
  if (sw_field::ConversionFailed(*this, failures, _conversionFailures, fileName)) {
    Reconvert();
    return;
  }
  sw_field::ExportFile file(*this, fileName, "cannot open file ", "!");
  if (!file.get()) {
    Reconvert();
    return;
  }
  TQ_MSG("writing field raster data to " << fileName.c_str());
  if (ExportRasterAutoRange) {
    ExportRasterLL[0] = xll, ExportRasterLL[1] = yll;
    ExportRasterNumColumns = static_cast<int>(ncols);
    ExportRasterNumRows = static_cast<int>(nrows);
  }
  const int nc = static_cast<int>(ncols), nr = static_cast<int>(nrows);
  file.Write(std::string("ncols         ") + TQ_String(nc).c_str() + "\n" +
             "nrows         " + TQ_String(nr).c_str() + "\n" +
             "xllcenter     " + g(xll, 10).c_str() + "\n" +
             "yllcenter     " + g(yll, 10).c_str() + "\n" +
             "cellsize      " + g(cs, 10).c_str() + "\n" + "NODATA_value  -9999\n");
  std::string row;
  // Each point's walk starts at the cell of its neighbour in the row: on an
  // irregular mesh that is a step or two instead of a search from afar. A
  // walk that leaves the mesh (a bay of a concave outline) searches anew.
  int near = -1;
  for (int r = nr - 1; r >= 0; r--) {
    row.clear();
    for (int c = 0; c < nc; c++) {
      const TQ_Vec2 p(xll + c * cs, yll + r * cs);
      int cell = near >= 0 ? mesh->CellContainingPoint(p, near) : -1;
      if (cell < 0) cell = mesh->CellContainingPoint(p, -1);
      if (cell >= 0) near = cell;
      float v = 0;
      if (cell >= 0 && perVertex) {
        double w[4];
        mesh->GetWeights(cell, p, w);
        v = mesh->InterpolatedScalar(cell, w, values.data);
      } else if (cell >= 0) {
        v = values[cell];
      }
      // Only a number reaches the file: no cell, or no finite value, is no data.
      if (cell >= 0 && std::isfinite(v)) {
        char text[kFormatGBuffer];
        row.append(text, static_cast<size_t>(tq_FormatG(text, v, 6)));
      } else {
        row += "-9999";
      }
      row += ' ';
    }
    row += '\n';
    file.Write(row);
  }
  Reconvert();
  if (file.Close()) return;
  TQ_MSG("file " << fileName.c_str() << " written");
}

// ---- contour lines ----

void SW_ScalarField::UpdateContourLines() {
  if (!mesh) return;
  HoldValues();
  if (!perVertex || values.count != mesh->NumVertices() || mesh->_lcc.count != mesh->NumCells()) {
    contourLines.reset();
    _contourValues.clear();
    return;
  }
  const TQ_Colorbar* c = Colorbar();
  if (!c) return;
  const int n = c->NumSteps();
  std::vector<double> levels;
  // Levels that are no numbers give no line, and a level twice (a range
  // from Min to the same Max) would give every line twice.
  if (n >= 0 && n <= SW_Mesh::kMaxContourLevels)
    for (int i = 0; i <= n; i++) {
      const double level = c->Step(i);
      if (std::isfinite(level) && (levels.empty() || level != levels.back()))
        levels.push_back(level);
    }
  const TQ_String unit = c->Unit(), shortName = sw_field::AttributeShort(c);
  const size_t bytes = sizeof(float) * static_cast<size_t>(values.count);
  if (contourLines && _contourValues.size() == static_cast<size_t>(values.count) &&
      (bytes == 0 || std::memcmp(_contourValues.data(), values.data, bytes) == 0) &&
      _contourLevels == levels && _contourUnit == unit && _contourShort == shortName)
    return;
  TQ_List<double> list(static_cast<int>(levels.size()) + 1);
  for (double l : levels) list.Append(l);
  contourLines = std::make_unique<SW_ContourLines>(*mesh, values.data, list);
  for (int i = 0; i < contourLines->NumLines(); i++) {
    TQ_String& header = contourLines->_lines[i]->_points.header;
    header.SetKeyValue("unit", unit.c_str(), '=', ';');
    header.SetKeyValue("res", shortName.c_str(), '=', ';');
  }
  _contourValues.assign(values.data, values.data + values.count);
  _contourLevels = levels;
  _contourUnit = unit;
  _contourShort = shortName;
}

void SW_ScalarField::ExportContourLines(const TQ_String& fileName) {
  if (!sw_field::MayExport(*this, noResults) || !ValuesFitMesh()) return;
  if (!perVertex) {
    _execStatus = IdAbs() + ": contour lines need one value per vertex";
    TQ_MSG("ERROR: " << _execStatus.c_str());
    return;
  }
  const int failures = _conversionFailures;
  Convert();
  if (sw_field::ConversionFailed(*this, failures, _conversionFailures, fileName)) {
    Reconvert();
    return;
  }
  UpdateColorBar();
  // A step count the levels cannot follow would give a drawing without a
  // line, written as if it were the field's.
  const TQ_Colorbar* bar = Colorbar();
  const int steps = bar ? bar->NumSteps() : 0;
  if (steps < 0 || steps > SW_Mesh::kMaxContourLevels) {
    Reconvert();
    _execStatus = IdAbs() + ": the colour bar's " + TQ_String(steps) +
                  " steps give no contour levels (Segments must be 0 to " +
                  TQ_String(SW_Mesh::kMaxContourLevels) + ")";
    TQ_MSG("ERROR: " << _execStatus.c_str());
    return;
  }
  for (int i = 0; i <= steps; i++) {
    const double level = bar ? bar->Step(i) : 0;
    if (std::isfinite(level)) continue;
    Reconvert();
    _execStatus = IdAbs() + ": the colour bar's range from " + bar->Get("Min") + " to " +
                  bar->Get("Max") + " gives contour levels that are not finite numbers";
    TQ_MSG("ERROR: " << _execStatus.c_str());
    return;
  }
  UpdateContourLines();
  Reconvert();
  if (!contourLines) {
    _execStatus = IdAbs() + ": no contour lines (the mesh has no neighbour table)";
    TQ_MSG("ERROR: " << _execStatus.c_str());
    return;
  }
  sw_field::ExportFile file(*this, fileName, "cannot open file ", "!");
  if (!file.get()) return;
  TQ_MSG("writing contour lines to " << fileName.c_str());
  std::ostringstream text;
  if (SW_Mesh::ContourFileExtension(fileName) == "nxyz") {
    contourLines->WriteToNxyz(text);
  } else {
    const TQ_Colorbar* c = Colorbar();
    TQ_String unit = c ? c->Unit() : TQ_String("");
    unit.Replace("m/s", "ms-1");
    TQ_String layer = TQ_String("DFA_") + sw_field::AttributeShort(c) + "_" + unit;
    layer.ReplaceAll('/', '_');
    layer.ReplaceWhitespace('_');
    contourLines->WriteToDxf(text, layer);
  }
  file.Write(text.str());
  if (file.Close()) return;
  TQ_MSG("file " << fileName.c_str() << " written");
}

// ---- values along a polyline ----

TQ_String SW_ScalarField::PolylinesList() const { return sw_field::PolylinesList(*this); }

const char* SW_ScalarField::ExportValuesAlongPolylineVis() const {
  return sw_field::ProfileVis(*this, SelectedPolyline, mesh, perVertex);
}

void SW_ScalarField::ExportValuesAlongPolyline(const TQ_String& fileName) {
  if (!sw_field::MayExport(*this, noResults) || !ValuesFitMesh()) return;
  const SW_Polyline* line = sw_field::SelectedPolylineOf(*this, SelectedPolyline);
  if (!sw_field::ProfileReady(*this, line, perVertex)) return;
  const int failures = _conversionFailures;
  const std::string text = sw_field::ProfileText(
      *this, *line, 1, [&](const TQ_Vec2& p, double* v) { v[0] = ValueAtPoint(p); },
      [&](const SW_MeshEdgeIntersection& x, double* v) {
        const float diff = values[x.b] - values[x.a];  // single precision, then double
        v[0] = values[x.a] + x.t * diff;
      });
  if (sw_field::ConversionFailed(*this, failures, _conversionFailures, fileName)) return;
  sw_field::ExportFile file(*this, fileName, "cannot open file ", "!");
  if (!file.get()) return;
  TQ_MSG("INFO:writing values along polyline to file " << fileName.c_str());
  const TQ_Colorbar* c = Colorbar();
  const TQ_String attribute = c ? c->Attribute() : TQ_String(""), unit = c ? c->Unit() : TQ_String("");
  file.Write(std::string("#x\ty\tz\t") + attribute.c_str() + "\n#m\tm\tm\t" + unit.c_str() + "\n");
  file.Write(text);
  file.Close();
}

TQ_String SW_ScalarField::ShortExportFilename() const {
  const TQ_Colorbar* c = Colorbar();
  if (!c) return "";
  TQ_String name = c->Label();
  const TQ_String shortName = sw_field::AttributeShort(c);
  if (shortName != "") name.Replace(c->Attribute().c_str(), shortName.c_str());
  name.Replace(" at ", "");
  name.ReplaceNonAlNum('_');
  while (name.ReplaceAll("__", "_") > 0) {
  }
  return name;
}
