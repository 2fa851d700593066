// Contour lines of one per-vertex float value over a terrain mesh: one traced
// line per SW_ContourLine, every line of every level in one SW_ContourLines.
// The mesh owns the set of its heights, a scalar field its own. The writers
// produce a DXF drawing (one 3D polyline per line, layer "<prefix>_<level>")
// or nxyz blocks (header "iso=<level>", count, points).
#pragma once

#include <iosfwd>

#include "TQ_List.h"
#include "TQ_Polyline.h"
#include "TQ_String.h"

class SW_Mesh;

class SW_ContourLine {
 public:
  float _level;
  TQ_Polyline _points;   // in tracing order; header "iso=<level>;"
  int _labelled;         // the owner's draw pass sets it before each draw
  float _labelDistance;  // minimum distance between two labels
  const void* _font;
  int _closed;           // 1: the line came back to its start cell (last point = first)

  // Traces one line of values at level from the start cell, entered through
  // startFace, and appends every cell it passes to visited. The walk stops
  // at the boundary, at its start cell, at a cell without exit, or after
  // every cell has been passed four times (inconsistent neighbour tables).
  SW_ContourLine(const SW_Mesh& mesh, const float* values, float level, int startCell,
                 int startFace, TQ_List<int>& visited);

  // The line strip and, when labelled, the level at points more than the
  // label distance from the last label and from point 0.
  void Update() const;
  // One POLYLINE entity on the layer prefix + "_" + level ("%g"), flags 9
  // for a closed line and 8 for an open one, 9 significant digits.
  void WriteToDxf(std::ostream& out, const TQ_String& layerPrefix) const;
  void WriteToNxyz(std::ostream& out) const;
  // The level as the layer and "iso" texts show it ("%g").
  TQ_String LevelText() const { return TQ_String(static_cast<double>(_level), "%g"); }
};

class SW_ContourLines {
 public:
  TQ_List<SW_ContourLine*> _lines;  // owned; level by level, open lines before closed ones

  // Traces every line of every level; the mesh needs its neighbour table.
  SW_ContourLines(const SW_Mesh& mesh, const float* values, const TQ_List<double>& levels);
  ~SW_ContourLines();
  SW_ContourLines(const SW_ContourLines&) = delete;
  SW_ContourLines& operator=(const SW_ContourLines&) = delete;

  int NumLines() const { return _lines.count; }
  // A whole DXF body: ENTITIES section, every line, ENDSEC and EOF.
  void WriteToDxf(std::ostream& out, const TQ_String& layerPrefix) const;
  // Every line's nxyz block, nothing before or after.
  void WriteToNxyz(std::ostream& out) const;
};
