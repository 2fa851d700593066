// The vector field's exports: the vectors along a polyline and the plain
// point list of every vector that is long enough to show.
#include <charconv>
#include <cmath>
#include <cstdio>

#include "SW_FieldSupport.h"
#include "SW_Polyline.h"
#include "SW_VectorField.h"
#include "TQ_Colorbar.h"
#include "TQ_Message.h"

TQ_String SW_VectorField::PolylinesList() const { return sw_field::PolylinesList(*this); }

const char* SW_VectorField::ExportValuesAlongPolylineVis() const {
  return sw_field::ProfileVis(*this, SelectedPolyline, mesh, perVertex);
}

// Builds the whole text in memory first and creates the ExportFile only after the conversion
// check, so a failed conversion returns before this method gets to the output file.
void SW_VectorField::ExportValuesAlongPolyline(const TQ_String& fileName) {
  if (!sw_field::MayExport(*this, noResults) || !ValuesFitMesh()) return;
  const SW_Polyline* line = sw_field::SelectedPolylineOf(*this, SelectedPolyline);
  if (!sw_field::ProfileReady(*this, line, perVertex)) return;
  const auto put = [](const TQ_Vec& u, double* v) { v[0] = u.x, v[1] = u.y, v[2] = u.z; };
  // The counter is cumulative, so its value before the work is kept and compared afterwards: only
  // failures during this export stop it.
  const int failures = _conversionFailures;
  const std::string text = sw_field::ProfileText(
      *this, *line, 3, [&](const TQ_Vec2& p, double* v) { put(ValueAtPoint(p), v); },
      [&](const SW_MeshEdgeIntersection& x, double* v) {
        // Linear between the two ends of the crossed mesh edge: with x.t = 0.25, components 2 and
        // 6 give 3.
        const TQ_Vec& a = values[x.a];
        put(a + (values[x.b] - a) * x.t, v);
      });
  if (sw_field::ConversionFailed(*this, failures, _conversionFailures, fileName)) return;
  sw_field::ExportFile file(*this, fileName, "WARNING:cannot open output file ", "");
  if (!file.get()) return;
  TQ_MSG("writing values along polyline to file '" << fileName.c_str() << "'");
  const TQ_Colorbar* c = Colorbar();
  // Without a colour bar both strings stay empty and the columns are headed "_x", "_y" and "_z".
  const std::string a = c ? c->Attribute().c_str() : "", u = c ? c->Unit().c_str() : "";
  file.Write("#x\ty\tz\t" + a + "_x\t" + a + "_y\t" + a + "_z\n#m\tm\tm\t" + u + "\t" + u + "\t" +
             u + "\n");
  file.Write(text);
  if (file.Close()) return;
  TQ_MSG("values along polyline written to file '" << fileName.c_str() << "'");
}

void SW_VectorField::ExportValues(const TQ_String& fileName) {
  if (!sw_field::MayExport(*this, noResults) || !ValuesFitMesh()) return;
  // The single-precision 0.001 of the draw pass, widened.
  const double threshold = static_cast<double>(0.001f);
  const int failures = _conversionFailures;
  // Converts the values in place, so every path from here must reach Reconvert; the loop therefore
  // skips entries with continue and never returns.
  Convert();
  std::string line;
  char buf[160];
  for (int i = 0; i < values.count; i++) {
    const TQ_Vec& v = values[i];
    const double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // The negated comparison also drops NaN. The widened threshold is about 0.00100000005, so a
    // length of exactly 0.001 in double precision is skipped.
    if (!(length >= threshold) || !std::isfinite(length)) continue;  // short, or no number
    // The value index doubles as vertex or cell index, which relies on one value per vertex or
    // cell.
    const TQ_Vec p = perVertex ? mesh->_x[i] : mesh->CellCenter(i);
    // Positions in full, as the point export writes them: six digits lost
    // the metres of map coordinates.
    for (const double c : {p.x, p.y, p.z}) {
      // Without a format argument to_chars writes the shortest text that reads back as the same
      // double; it adds no terminating null, hence the append by length.
      const auto r = std::to_chars(buf, buf + sizeof buf, c);
      line.append(buf, static_cast<size_t>(r.ptr - buf));
      line += ' ';
    }
    // Components keep six significant digits: 1234.5678 becomes 1234.57.
    std::snprintf(buf, sizeof buf, "%g %g %g\n", v.x, v.y, v.z);
    line += buf;
  }
  Reconvert();
  if (sw_field::ConversionFailed(*this, failures, _conversionFailures, fileName)) return;
  sw_field::ExportFile file(*this, fileName, "WARNING:cannot open output file ", "");
  if (!file.get()) return;
  TQ_MSG("writing values to file '" << fileName.c_str() << "'");
  file.Write(line);
  if (file.Close()) return;
  TQ_MSG("values written to file '" << fileName.c_str() << "'");
}
