// Point rasters ("xllcenter" form) written by the mesh container tests.
#pragma once

#include <sstream>
#include <string>

// An n x n raster of spacing ds with its south-west point at (x0, y0); the
// height of column c and row r (r = 0 the south row) is z(c, r).
template <class Z>
std::string PointRaster(int n, double x0, double y0, double ds, Z z) {
  std::ostringstream s;
  s.precision(17);
  s << "ncols " << n << "\nnrows " << n << "\nxllcenter " << x0 << "\nyllcenter " << y0
    << "\ncellsize " << ds << "\nNODATA_value -9999\n";
  for (int r = n - 1; r >= 0; r--)
    for (int c = 0; c < n; c++) s << z(c, r) << (c == n - 1 ? "\n" : " ");
  return s.str();
}
