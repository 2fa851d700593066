// Helpers of the graph tests: a curve's points as text, a viewer's curves,
// the ramp colour as text, and the vertices of the last drawn primitive.
#pragma once

#include <string>
#include <vector>

#include "TQ_Colorbar.h"
#include "TQ_Graph2d.h"
#include "TQ_Graph2dViewer.h"
#include "agl_recorder.h"
#include "vis_test_support.h"

namespace graph_test {

using vis_test::S;

inline std::string points(const TQ_Graph2d& g) {
  std::string s;
  for (int i = 0; i < g._points.count; i++)
    s += (i ? " " : "") + std::string("(") + S(TQ_String(g._points[i].x)) + "," +
         S(TQ_String(g._points[i].y)) + ")";
  return s;
}

inline TQ_Graph2d* curve(TQ_Graph2dViewer& v, int i) {
  return dynamic_cast<TQ_Graph2d*>(v._components[i]);
}

inline std::string colorOf(float x) {
  float c[3];
  TQ_Colorbar::GetValueColor(x, c[0], c[1], c[2]);
  return S(TQ_String(c[0]) + " " + TQ_String(c[1]) + " " + TQ_String(c[2]));
}

// The vertices of the last primitive of the given kind.
inline std::vector<std::string> lastPrimitive(const agl_test::Recorder& rec,
                                              const std::string& begin) {
  const std::vector<std::string>& calls = rec.Calls();
  std::vector<std::string> out;
  int at = -1;
  for (int i = 0; i < static_cast<int>(calls.size()); i++)
    if (calls[i] == begin) at = i;
  if (at < 0) return out;
  for (int i = at + 1; i < static_cast<int>(calls.size()) && calls[i] != "End()"; i++)
    if (calls[i].rfind("Vertex", 0) == 0) out.push_back(calls[i]);
  return out;
}

}  // namespace graph_test
