// The terrain mesh's draw pass. Nothing is drawn in this build, but the pass
// keeps what other code relies on: contour lines rebuilt after a step
// change, vertex normals and neighbour table built when missing, the coarse
// display copy, the settings handed to the contour lines and the "$"
// variables it reads and sets.
#include <cmath>
#include <cstdio>
#include <ctime>

#include "SW_Mesh.h"
#include "TQ_Message.h"
#include "TQ_Text2d.h"
#include "TQ_agl.h"
#include "TQ_agl_enums.h"

namespace {

// Degrees to radians: the inclination and break-line angles below are given in degrees, while
// std::cos takes radians.
constexpr double kDegree = 3.14159265358979323846 / 180.0;

inline void vertex(const TQ_Vec& p) {
  aglVertex3f(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z));
}

inline void normal(const TQ_Vec& n) {
  aglNormal3f(static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z));
}

// A zero vector has no direction, so it becomes straight up instead of being divided by zero. A
// cell without area is therefore coloured as level ground.
inline TQ_Vec unit(const TQ_Vec& v) {
  const double l = v.Length();
  return l > 0 ? v / l : TQ_Vec(0, 0, 1);
}

// Red where the normal's inclination lies between the two bounds (its unit
// z between the cosines), else the mesh colour.
void inclColor(const SW_Mesh& m, const TQ_Vec& n, double low, double high) {
  // A unit normal's z is the cosine of its inclination, so the colour test needs no arccosine.
  const double z = unit(n).z;
  if (z >= low && z <= high)
    aglColor3f(1, 0, 0);
  else
    aglColor3f(m._color[0], m._color[1], m._color[2]);
}

void drawCells(const SW_Mesh& m, double low, double high) {
  for (int c = 0; c < m._lcv.count; c++) {
    const IA4& cell = m._lcv.data[c];
    // A negative fourth corner marks a triangle; reading it as a vertex index would run outside
    // the vertex list.
    const int k = cell[3] < 0 ? 3 : 4;
    const TQ_Vec cn = m.CellNormal(c);
    if (m.ShadeIncl && !m.SmoothShading) inclColor(m, cn, low, high);
    aglBegin(GL_POLYGON);
    for (int j = 0; j < k; j++) {
      // Stored normals are used only when there is one for each vertex; otherwise the cell's own
      // normal gives flat shading. The inclination colour follows the same split: set once per
      // cell when flat, and before each vertex when smooth.
      const TQ_Vec& n = m.SmoothShading && m._vertexNormals.count == m._x.count
                            ? m._vertexNormals.data[cell[j]]
                            : cn;
      if (m.ShadeIncl && m.SmoothShading) inclColor(m, n, low, high);
      normal(n);
      vertex(m._x.data[cell[j]]);
    }
    aglEnd();
  }
}

void drawPointsAndLabels(const SW_Mesh& m, bool labels) {
  aglBegin(GL_POINTS);
  for (int i = 0; i < m._x.count; i++) vertex(m._x.data[i]);
  aglEnd();
  if (!labels) return;
  // Labels count from 1, so vertex index 0 is shown as "1".
  const void* font = TQ_Text2d::FontPointer("8_BY_13");
  for (int i = 0; i < m._x.count; i++)
    TQ_Text2d::Text3d(font, m._x.data[i], TQ_String(i + 1).c_str());
}

}  // namespace

void SW_Mesh::Update() {
  if (!_active || !_visibility) return;
  // Read before the base class Update runs, so that the contour and display list checks both
  // compare with the previous pass even if that call renews the stamp.
  const long drawn = _updateTime;  // stamp the previous pass left
  if (!_contourLines || ExecTime("ContourLinesMinorStep") > drawn ||
      ExecTime("ContourLinesMajorStep") > drawn) {
    // A refused step was reported when it was used; the pass does not
    // repeat that report on every frame.
    if (ContourLinesMinorStep > 0 && std::isfinite(ContourLinesMinorStep))
      (void)ComputeContourLines();
  }
  TQ_VisObj3d::Update();
  const std::clock_t start = std::clock();
  long divisor = 1;
  auto frameMessage = [&]() {
    if (VariableValue("$glarr") == "") return;
    // With a million clock ticks per second, 20000 ticks report 50 frames per second. A replayed
    // list has raised divisor to 2, so the same ticks then report 25.
    const double ticks = static_cast<double>(std::clock() - start) * divisor;
    // No division by a zero time: a frame faster than the clock's tick
    // counts as one tick.
    TQ_MSG("frames_per_sec:" << 1000000.0 / (ticks > 0 ? ticks : 1.0));
  };

  if (_displayList && _enabledDisplayLists) {
    // An unchanged mesh is replayed from its list and the pass ends here. A change since the last
    // pass drops the list, and it is recorded anew below.
    if (ModificationTime() > drawn) {
      aglDeleteLists(_displayList, 1);
      _displayList = 0;
    } else {
      aglCallList(_displayList);
      divisor++;
      frameMessage();
      return;
    }
  } else if (!_enabledDisplayLists) {
    _displayList = 0;
  }
  // A zero from aglGenLists means no list could be had: the pass then draws directly. Once
  // recording has begun, each way out must call aglEndList.
  const bool recording = _enabledDisplayLists && (_displayList = aglGenLists(1)) != 0;
  if (recording) aglNewList(_displayList, GL_COMPILE);

  if (_x.count == 0) {
    if (recording) aglEndList();
    return;
  }
  if (_lcv.count == 0 || DisplayNodeLabels) drawPointsAndLabels(*this, DisplayNodeLabels != 0);
  if (_lcv.count > 0) {
    // The cosine falls as the angle grows, so the bounds change places: InclMin 30 and InclMax 45
    // give low 0.707 and high 0.866.
    const double low = std::cos(InclMax * kDegree), high = std::cos(InclMin * kDegree);
    if (_vertexNormals.count != _x.count) ComputeVertexNormals();
    if (DisplayFaces) {
      if (DrawCoarsened) {
        // The coarse copy is reused while it is set. A Dx of 2 gives it a spacing of 6, so one
        // coarse square spans nine fine ones.
        if (!_coarseMesh) {
          _coarseMesh = std::make_unique<SW_Mesh>("coarse", this);
          _coarseMesh->BaseMesh = IdAbs();
          _coarseMesh->Dx = 3 * Dx;
          _coarseMesh->Set("CoverWithCartesianGrid", "");
        }
        if (_coarseMesh->_vertexNormals.count != _coarseMesh->_x.count)
          _coarseMesh->ComputeVertexNormals();
        drawCells(*_coarseMesh, low, high);
      } else {
        drawCells(*this, low, high);
      }
    }
    // Both passes below index _lcc by cell, so it must have an entry for each cell first.
    if (DisplayConnectivity || BreakLinesAngle > 0.1) {
      if (_lcc.count != _lcv.count) ComputeConnectivity();
    }
    if (DisplayConnectivity) {
      aglBegin(GL_LINES);
      for (int c = 0; c < _lcv.count; c++) {
        const TQ_Vec a = CellCenter(c);
        for (int f = 0; f < 4; f++) {
          const int m = _lcc.data[c][f];
          if (m < 0) continue;
          vertex(a);
          // Each cell draws only its half of the link, up to the midpoint between the centres; the
          // neighbour's turn adds the other half.
          vertex((a + CellCenter(m)) * 0.5);
        }
      }
      aglEnd();
    }
    if (BreakLinesAngle > 0.1) {
      const double limit = std::cos(BreakLinesAngle * kDegree);
      aglBegin(GL_LINES);
      for (int c = 0; c < _lcv.count; c++) {
        const IA4& cell = _lcv.data[c];
        const int k = cell[3] < 0 ? 3 : 4;
        for (int f = 0; f < k; f++) {
          const int m = _lcc.data[c][f];
          // A smaller cosine means a sharper bend. With BreakLinesAngle 30 the limit is 0.866:
          // normals 40 degrees apart give 0.766 and the edge is drawn, while 20 degrees gives
          // 0.940 and it is skipped. Border edges have no neighbour to compare with.
          if (m < 0 || unit(CellNormal(c)).Dot(unit(CellNormal(m))) >= limit) continue;
          vertex(_x.data[cell[f]]);
          vertex(_x.data[cell[(f + 1) % k]]);
        }
      }
      aglEnd();
    }
  }

  if (_contourLines && DisplayContourLines) {
    if (VariableValue("$cont_lines_inv_bg_col") == "0") {
      TQ_String colour = VariableValue("$cont_lines_col");
      if (colour == "") {
        colour = "0 0 0";
        // The default black is stored in the variable, so later reads find a colour there.
        Set("$cont_lines_col", colour);
      }
      float rgb[3];
      if (std::sscanf(colour.c_str(), " %f %f %f", &rgb[0], &rgb[1], &rgb[2]) == 3)
        aglColor3f(rgb[0], rgb[1], rgb[2]);
      else
        SetInverseColor(_viewerBgCol);
    } else {
      SetInverseColor(_viewerBgCol);
    }
    const void* font = TQ_Text2d::FontPointer(ContourLinesLabelsFont);
    for (int i = 0; i < _contourLines->_lines.count; i++) {
      SW_ContourLine& line = *_contourLines->_lines.data[i];
      line._labelDistance = static_cast<float>(ContourLinesLabelDistance);
      line._font = font;
      // With steps of 10 and 2, level 20 leaves remainder 0 and is major; level 22 leaves 2, above
      // the tolerance of 0.2, and is minor. Only major lines can carry labels.
      const bool major =
          std::fabs(std::fmod(line._level, ContourLinesMajorStep)) < 0.1 * ContourLinesMinorStep;
      aglLineWidth(static_cast<float>(major ? ContourLinesMajorWidth : ContourLinesMinorWidth));
      line._labelled = major ? ContourLinesLabelled : 0;
      line.Update();
    }
  }

  float lo[3], hi[3];
  if (DrawGrid && GridSize > 0 && BoundingBox(lo, hi)) {
    // The start is rounded down to a multiple of GridSize, so lines fall on round coordinates: a
    // lower bound of 1234 with size 100 starts at 1200. The lines lie at the top of the bounding
    // box.
    const double x0 = std::floor(lo[0] / GridSize) * GridSize;
    const double y0 = std::floor(lo[1] / GridSize) * GridSize;
    // A grid of more lines than a screen has pixels draws nothing useful.
    if ((hi[0] - x0) / GridSize < 10000 && (hi[1] - y0) / GridSize < 10000) {
      aglBegin(GL_LINES);
      for (double x = x0; x <= hi[0]; x += GridSize) {
        aglVertex3f(static_cast<float>(x), lo[1], hi[2]);
        aglVertex3f(static_cast<float>(x), hi[1], hi[2]);
      }
      for (double y = y0; y <= hi[1]; y += GridSize) {
        aglVertex3f(lo[0], static_cast<float>(y), hi[2]);
        aglVertex3f(hi[0], static_cast<float>(y), hi[2]);
      }
      aglEnd();
      const void* font = TQ_Text2d::FontPointer("TIMES_ROMAN_10");
      auto label = [&](double x, double y) {
        // Fifteen significant digits keep large map coordinates from being shortened in the label.
        const TQ_String text = TQ_String(x, "%.15g") + ", " + TQ_String(y, "%.15g");
        TQ_Text2d::Text3d(font, TQ_Vec(x, y, hi[2]), text.c_str());
      };
      label(x0, y0);
      label(hi[0], hi[1]);
    }
  }
  if (recording) aglEndList();
  frameMessage();
}
