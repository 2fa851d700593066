// The terrain mesh's contour lines: the face tests and the stretch of a line
// inside one cell, the level rule of the mesh's own lines and their export
// as DXF or nxyz files.
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <new>
#include <sstream>
#include <string_view>

#include "SW_ContourLines.h"
#include "SW_Mesh.h"
#include "SW_Mesh_files.h"
#include "TQ_Message.h"
#include "TQ_OutputFile.h"

namespace {

inline int cornerCount(const IA4& c) { return c[3] < 0 ? 3 : 4; }

// Clamped to [0, 1]; a 0/0 of a flat face or centre gives 0. Within the
// float resolution of an end it is that end: a level a rounding off a
// vertex's value crosses at the vertex, not a hair beside it, and a line
// around a peak it misses by a rounding is one point.
inline float clamp01(float t) {
  if (!(t > FLT_EPSILON)) return 0.0f;
  return t < 1.0f - FLT_EPSILON ? t : 1.0f;
}

inline TQ_Vec mix(const TQ_Vec& a, const TQ_Vec& b, float t) {
  const double s = t;
  return a * (1.0 - s) + b * s;
}

// Mean of a quad's four corner values, in single precision as the exit
// rule and the centre points both use it.
inline float centreValue(const IA4& c, const float* values) {
  return (values[c[0]] + values[c[1]] + values[c[2]] + values[c[3]]) * 0.25f;
}

}  // namespace

int SW_Mesh::HasContourLineEntranceFace(int cell, int face, const float* values,
                                        float level) const {
  const IA4& c = _lcv.data[cell];
  const int k = cornerCount(c);
  return level < values[c[face]] && !(level < values[c[(face + 1) % k]]) ? 1 : 0;
}

int SW_Mesh::IndexOfContourLineExitFace(int cell, int entry, const float* values,
                                        float level) const {
  const IA4& c = _lcv.data[cell];
  const int k = cornerCount(c);
  int d = 1;
  if (k == 4) d = level < centreValue(c, values) ? 1 : -1;
  for (int i = 1; i < k; i++) {
    const int f = ((entry + i * d) % k + k) % k;
    if (values[c[f]] <= level && level < values[c[(f + 1) % k]]) return f;
  }
  return -1;
}

bool SW_Mesh::AppendContourLine(int cell, int entry, const float* values, float level, int& exit,
                                TQ_List<TQ_Vec>& points) const {
  const IA4& c = _lcv.data[cell];
  const int k = cornerCount(c);
  auto crossing = [&](int f) {
    const int a = c[f], b = c[(f + 1) % k];
    const float t = clamp01((level - values[a]) / (values[b] - values[a]));
    return mix(_x.data[a], _x.data[b], t);
  };
  if (points.count == 0) points.Append(crossing(entry));
  exit = IndexOfContourLineExitFace(cell, entry, values, level);
  if (exit < 0) return false;
  if (k == 4) {
    const float cv = centreValue(c, values);
    TQ_Vec centre;
    for (int j = 0; j < 4; j++) centre += _x.data[c[j]];
    centre = centre * 0.25;
    const bool below = level < cv;
    auto g = [&](int j) { return c[(entry + j) % 4]; };
    int via[3];
    int n = 0;
    const int rel = ((exit - entry) % 4 + 4) % 4;
    if (rel == 2) {
      if (below) { via[n++] = g(1); via[n++] = g(2); }
      else { via[n++] = g(0); via[n++] = g(3); }
    } else if (rel == 1) {
      if (below) { via[n++] = g(1); }
      else { via[n++] = g(0); via[n++] = g(3); via[n++] = g(2); }
    } else {
      if (below) { via[n++] = g(1); via[n++] = g(2); via[n++] = g(3); }
      else { via[n++] = g(0); }
    }
    for (int i = 0; i < n; i++) {
      const float s = clamp01((level - values[via[i]]) / (cv - values[via[i]]));
      points.Append(mix(_x.data[via[i]], centre, s));
    }
  }
  points.Append(crossing(exit));
  return true;
}

int SW_Mesh::ContourLevels(const float* values, int n, double step, TQ_List<double>& levels) {
  levels.count = 0;
  if (!(step > 0) || !std::isfinite(step)) {
    TQ_MSG("ERROR: contour line step " << step << " is not a positive number");
    return 1;
  }
  if (n <= 0) return 0;
  float zmin = values[0], zmax = values[0];
  for (int i = 1; i < n; i++) {
    if (values[i] < zmin) zmin = values[i];
    if (values[i] > zmax) zmax = values[i];
  }
  // Each level is the float of its multiple of the step, as a height read
  // from the same number is: a level through a vertex of that height meets
  // it, not one rounding beside it. A float height over the step can fall a
  // rounding beyond its multiple (1500.3 by 0.1): the floor keeps its level.
  const auto level = [step](double k) { return static_cast<double>(static_cast<float>(k * step)); };
  double kFirst = std::ceil(zmin / step), kLast = std::floor(zmax / step);
  const double count0 = kLast - kFirst;
  if (!std::isfinite(count0)) {
    TQ_MSG("ERROR: contour levels of values from " << zmin << " to " << zmax
                                                   << " are not finite");
    return 1;
  }
  if (level(kFirst - 1) >= zmin) kFirst--;
  if (level(kLast + 1) <= zmax) kLast++;
  const double count = kLast - kFirst + 0.5;
  if (count < 1) {
    levels.Append(level(kFirst));
    return 0;
  }
  if (count > kMaxContourLevels) {
    TQ_MSG("WARNING: " << static_cast<long long>(count) << " contour levels of step " << step
                       << " capped at " << kMaxContourLevels
                       << " evenly spaced levels");
    const double first = kFirst * step, range = kLast * step - first;
    levels.Redimension(kMaxContourLevels + 1);
    for (int j = 0; j <= kMaxContourLevels; j++)
      levels.Append(static_cast<float>(first + j * range / kMaxContourLevels));
    return 0;
  }
  const int num = static_cast<int>(count);
  levels.Redimension(num + 1);
  for (int j = 0; j <= num; j++) levels.Append(level(kFirst + j));
  return 0;
}

int SW_Mesh::ComputeContourLines() {
  _contourLines.reset();
  if (_lcv.count == 0) return 0;
  TQ_List<float> z(_x.count);
  z.count = _x.count;
  for (int i = 0; i < _x.count; i++) z.data[i] = static_cast<float>(_x.data[i].z);
  TQ_List<double> levels;
  if (ContourLevels(z.data, z.count, ContourLinesMinorStep, levels)) {
    _execStatus = IdAbs() + ": contour lines not computed: ContourLinesMinorStep must be a "
                            "positive number";
    return 1;
  }
  TQ_MSG("computing contour lines of " << _id.c_str() << "...");
  if (_lcc.count == 0) ComputeConnectivity();
  _contourLines = std::make_unique<SW_ContourLines>(*this, z.data, levels);
  TQ_MSG("contour lines of " << _id.c_str() << " computed");
  return 0;
}

void SW_Mesh::ExportContourLines(const TQ_String& fileName) {
  // The lines and their text grow with the mesh: running out of memory
  // fails the export, the file as it was.
  std::ostringstream text;
  try {
    // Traced anew: a set left by a draw pass or an earlier export may follow
    // older steps or heights, and an export writes the settings it is given.
    if (ComputeContourLines()) return;
    if (!_contourLines) {
      TQ_MSG("ERROR: " << _id.c_str() << " has no cells: no contour lines for "
                       << fileName.c_str());
      _execStatus = IdAbs() + ": no contour lines to write (the mesh has no cells)";
      return;
    }
    TQ_MSG("writing " << fileName.c_str() << "...");
    if (ContourFileExtension(fileName) == "nxyz") {
      _contourLines->WriteToNxyz(text);
      text << "-1\n";
    } else {
      _contourLines->WriteToDxf(text, "contour");
    }
  } catch (const std::bad_alloc&) {
    TQ_MSG("ERROR: not enough memory to write contour lines to " << fileName.c_str());
    _execStatus = IdAbs() + ": not enough memory to write contour lines to '" + fileName + "'";
    return;
  }
  const SW_OutputWait wait(fileName);
  if (!wait.Ok()) return;
  TQ_OutputFile out(fileName);
  const std::string_view s = text.view();
  const bool written = out.get() && std::fwrite(s.data(), 1, s.size(), out.get()) == s.size();
  const int err = out.get() && !written ? errno : 0;
  if (!written || out.Commit()) {
    TQ_MSG("ERROR: cannot write contour lines to " << fileName.c_str());
    _execStatus = IdAbs() + ": cannot write file '" + fileName + "'" +
                  (err != 0 ? TQ_String(": ") + std::strerror(err) : TQ_String());
    return;
  }
  TQ_MSG(fileName.c_str() << " written");
}

TQ_String SW_Mesh::ContourFileExtension(const TQ_String& name) {
  const char* s = name.c_str();
  const char* dot = std::strrchr(s, '.');
  if (!dot || std::strchr(dot, '/')) return "";
  return TQ_String(dot + 1);
}
