// Tracing of contour lines through the cells of a terrain mesh, their draw
// pass and their DXF and nxyz writers.
#include "SW_ContourLines.h"

#include <cfloat>
#include <cmath>
#include <memory>
#include <ostream>

#include "SW_Mesh.h"
#include "TQ_Message.h"
#include "TQ_Text2d.h"
#include "TQ_agl.h"
#include "TQ_agl_enums.h"

namespace {

// A cell with a corner value that is no number (no data) has no contour
// line through it: the lines end at it as at the mesh's boundary.
bool hasData(const SW_Mesh& mesh, const float* values, int cell) {
  const IA4& c = mesh._lcv.data[cell];
  const int k = c[3] < 0 ? 3 : 4;
  for (int j = 0; j < k; j++)
    if (!std::isfinite(values[c[j]])) return false;
  return true;
}

// A level equal to a vertex's value puts the crossings of the faces that
// meet there on the vertex itself: the line passes the point once, and a
// side of no length is no side to a reader of the files.
void dropRepeatedPoints(TQ_List<TQ_Vec>& points) {
  int kept = 0;
  for (int i = 0; i < points.count; i++) {
    const TQ_Vec& p = points.data[i];
    if (kept > 0 && p.x == points.data[kept - 1].x && p.y == points.data[kept - 1].y) continue;
    points.data[kept++] = p;
  }
  points.count = kept;
}

// A line that covers no ground: one point, or a ring that encloses
// nothing (a level a rounding below a peak puts every crossing on it).
bool coversNothing(const SW_ContourLine& line) {
  const TQ_List<TQ_Vec>& p = line._points.points;
  if (p.count < 2) return true;
  if (!line._closed) return false;
  double area2 = 0;
  const TQ_Vec& o = p.data[0];
  for (int i = 1; i + 1 < p.count; i++)
    area2 += (p.data[i].x - o.x) * (p.data[i + 1].y - o.y) -
             (p.data[i + 1].x - o.x) * (p.data[i].y - o.y);
  return area2 == 0;
}

}  // namespace

SW_ContourLine::SW_ContourLine(const SW_Mesh& mesh, const float* values, float level,
                               int startCell, int startFace, TQ_List<int>& visited)
    : _level(level),
      _labelled(0),
      _labelDistance(100.0f),
      _font(TQ_Text2d::FontPointer("TIMES_ROMAN_10")),
      _closed(0) {
  const int numCells = mesh._lcv.count;
  // Each crossing of a face is entered once from one side, so a consistent
  // mesh never needs more steps than four per cell.
  const long long maxSteps = 4LL * numCells + 1;
  long long steps = 0;
  int cell = startCell;
  int entry = startFace;
  while (true) {
    int exit = -1;
    if (!mesh.AppendContourLine(cell, entry, values, level, exit, _points.points)) break;
    visited.Append(cell);
    const int next = mesh._lcc.data[cell][exit];
    if (next < 0 || !hasData(mesh, values, next)) break;
    if (next == startCell) {
      _closed = 1;
      // The closing crossing is the start crossing computed from the other
      // side; make it the same point so the line ends where it began.
      _points.points.data[_points.points.count - 1] = _points.points.data[0];
      break;
    }
    if (++steps > maxSteps) {
      TQ_MSG("WARNING: contour line at " << level << " stopped after " << steps
                                         << " cells (inconsistent neighbour table)");
      break;
    }
    const IA4& n = mesh._lcc.data[next];
    entry = -1;
    for (int f = 3; f >= 0; f--)
      if (n[f] == cell) {
        entry = f;
        break;
      }
    if (entry < 0) break;
    cell = next;
  }
  dropRepeatedPoints(_points.points);
  _points.header.SetKeyValue("iso", LevelText().c_str(), '=', ';');
}

void SW_ContourLine::Update() const {
  const int n = _points.points.count;
  aglBegin(GL_LINE_STRIP);
  for (int k = 0; k < n; k++) {
    const TQ_Vec& p = _points.points.data[k];
    aglVertex3f(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z));
  }
  aglEnd();
  if (!_labelled) return;
  const TQ_String text = LevelText();
  aglDisable(GL_DEPTH_TEST);
  int last = 0;
  const TQ_Vec& first = _points.points.data[0];
  for (int k = 1; k < n; k++) {
    const TQ_Vec& p = _points.points.data[k];
    if ((p - _points.points.data[last]).Length() > _labelDistance &&
        (p - first).Length() > _labelDistance) {
      TQ_Text2d::Text3d(_font, p, text.c_str());
      last = k;
    }
  }
  aglEnable(GL_DEPTH_TEST);
}

void SW_ContourLine::WriteToDxf(std::ostream& out, const TQ_String& layerPrefix) const {
  _points.WriteToDxf(layerPrefix + "_" + LevelText(), out, 9, _closed);
}

void SW_ContourLine::WriteToNxyz(std::ostream& out) const { _points.WriteToNxyz(out, 9); }

// ---- the set ----

SW_ContourLines::SW_ContourLines(const SW_Mesh& mesh, const float* values,
                                 const TQ_List<double>& levels) {
  const int numCells = mesh._lcv.count;
  const int numLevels = levels.count;
  if (numCells == 0 || numLevels == 0) return;

  // Candidate cells per level, in one pass over the cells: a level is
  // searched only among the cells that span it.
  TQ_List<TQ_List<int>> candidates(numLevels);
  candidates.count = numLevels;
  for (int l = 0; l < numLevels; l++) candidates.data[l].Redimension(20);
  // Levels are ascending in every caller's list, but no order is assumed:
  // a binary search needs one, so test each level against each cell's range
  // only when the list is not sorted.
  bool sorted = true;
  for (int l = 1; l < numLevels; l++)
    if (!(levels.data[l - 1] <= levels.data[l])) sorted = false;
  TQ_List<char> data(numCells);
  data.count = numCells;
  for (int c = 0; c < numCells; c++) {
    data.data[c] = hasData(mesh, values, c);
    if (!data.data[c]) continue;
    const IA4& cell = mesh._lcv.data[c];
    const int k = cell[3] < 0 ? 3 : 4;
    float lo = values[cell[0]], hi = lo;
    for (int j = 1; j < k; j++) {
      const float v = values[cell[j]];
      if (v < lo) lo = v;
      if (v > hi) hi = v;
    }
    int l = 0;
    if (sorted) {  // first level >= lo
      int a = 0, b = numLevels;
      while (a < b) {
        const int m = (a + b) / 2;
        if (levels.data[m] < lo) a = m + 1; else b = m;
      }
      l = a;
    }
    for (; l < numLevels; l++) {
      const double level = levels.data[l];
      if (lo <= level && level <= hi) candidates.data[l].Append(c);
      else if (sorted && level > hi) break;
    }
  }

  TQ_List<char> crossed(numCells);
  crossed.count = numCells;
  TQ_List<int> visited(64);
  for (int l = 0; l < numLevels; l++) {
    const float level = static_cast<float>(levels.data[l]);
    const TQ_List<int>& cand = candidates.data[l];
    // Only candidates can be crossed, so clearing them clears every flag.
    for (int i = 0; i < cand.count; i++) crossed.data[cand.data[i]] = 0;
    auto trace = [&](int c, int f) {
      visited.count = 0;
      std::unique_ptr<SW_ContourLine> line(new SW_ContourLine(mesh, values, level, c, f, visited));
      if (!coversNothing(*line)) {
        _lines.Append(line.get());
        line.release();
      }
      for (int i = 0; i < visited.count; i++) crossed.data[visited.data[i]] = 1;
    };
    // Open lines start at the boundary of the mesh or of its no-data cells.
    auto outside = [&](int c, int f) {
      const int n = mesh._lcc.data[c][f];
      return n < 0 || !data.data[n];
    };
    for (int i = 0; i < cand.count; i++) {
      const int c = cand.data[i];
      for (int f = 3; f >= 0; f--)
        if (mesh._lcv.data[c][f] >= 0 && outside(c, f) &&
            mesh.HasContourLineEntranceFace(c, f, values, level))
          trace(c, f);
    }
    for (int i = 0; i < cand.count; i++) {  // closed lines
      const int c = cand.data[i];
      if (crossed.data[c]) continue;
      for (int f = 3; f >= 0; f--)
        if (mesh._lcv.data[c][f] >= 0 && !outside(c, f) &&
            mesh.HasContourLineEntranceFace(c, f, values, level))
          trace(c, f);
    }
  }
}

SW_ContourLines::~SW_ContourLines() {
  for (int i = 0; i < _lines.count; i++) delete _lines.data[i];
}

void SW_ContourLines::WriteToDxf(std::ostream& out, const TQ_String& layerPrefix) const {
  out << "  0\nSECTION\n  2\nENTITIES\n";
  for (int i = 0; i < _lines.count; i++) _lines.data[i]->WriteToDxf(out, layerPrefix);
  out << "  0\nENDSEC\n  0\nEOF\n";
}

void SW_ContourLines::WriteToNxyz(std::ostream& out) const {
  for (int i = 0; i < _lines.count; i++) _lines.data[i]->WriteToNxyz(out);
}
