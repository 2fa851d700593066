// Terrain import: the choice of reader by file extension, the ESRI ASCII
// grid reader (with 2 x 2 halvings) and the loader of raster tiles. Grids of
// many millions of values are common, so values are parsed with from_chars
// straight into a vertex list sized once; every count in a header is checked
// against what the file can hold before anything is allocated, and a file
// that fails leaves the mesh as it was.
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "SW_Mesh.h"
#include "SW_Mesh_files.h"
#include "TQ_Message.h"
#include "TQ_System.h"
#include "TQ_TextReader.h"

namespace {

// Beyond this a grid is no terrain this program can hold (cells are
// indexed by int, and four lists of 16-24 bytes per vertex follow).
constexpr int64_t kMaxRasterVertices = 200000000;
constexpr size_t kReadBuffer = 1 << 20;

std::string lower(std::string_view w) {
  std::string s(w);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Reads keyword-value pairs up to "nodata_value", or up to the first number
// where a keyword is expected (files without a no-data value). A header
// that lacks a size, the cell size or a coordinate, or whose numbers make
// no grid, is invalid.
bool readGridHeader(SW_FileWords& words, SW_GridHeader& h) {
  h = SW_GridHeader();
  bool seen[5] = {false, false, false, false, false};  // ncols nrows x y cellsize
  std::string_view w;
  while (words.Next(w)) {
    double number;
    if (TQ_ParseNumber(w, number)) {
      words.Unread(w);
      break;
    }
    const std::string key = lower(w);
    std::string_view v;
    if (!words.Next(v)) return false;
    if (key == "ncols" || key == "nrows") {
      long long n;
      if (!TQ_ParseNumber(v, n)) return false;
      (key == "ncols" ? h.ncols : h.nrows) = n;
      seen[key == "ncols" ? 0 : 1] = true;
      continue;
    }
    double d;
    if (!TQ_ParseNumber(v, d)) return false;
    if (key == "xllcorner" || key == "xllcenter") {
      h.xll = d;
      seen[2] = true;
      h.corner |= key == "xllcorner";
    } else if (key == "yllcorner" || key == "yllcenter") {
      h.yll = d;
      seen[3] = true;
      h.corner |= key == "yllcorner";
    } else if (key == "cellsize") {
      h.cellsize = d;
      seen[4] = true;
    } else if (key == "nodata_value") {
      h.nodata = d;
      h.hasNodata = true;
      break;
    } else {
      return false;
    }
  }
  for (bool s : seen)
    if (!s) return false;
  return h.ncols >= 2 && h.nrows >= 2 && h.ncols <= kMaxRasterVertices &&
         h.nrows <= kMaxRasterVertices && std::isfinite(h.xll) && std::isfinite(h.yll) &&
         std::isfinite(h.cellsize) && h.cellsize > 0;
}

// Size of an open file in bytes, -1 when unknown.
int64_t fileSize(std::FILE* f) {
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return st.st_size;
}

std::FILE* openForReading(const TQ_String& file) {
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (f) std::setvbuf(f, nullptr, _IOFBF, kReadBuffer);
  return f;
}

void fail(const TQ_String& text) { sw_ReadFailed(text); }

bool isGridExtension(const TQ_String& ext) {
  static const char* const kExt[] = {"e00", "E00", "asc", "ASC", "txt", "TXT"};
  for (const char* e : kExt)
    if (ext == e) return true;
  return false;
}

}  // namespace

void sw_ReadFailed(const TQ_String& text) {
  TQ_Object::_execStatus = text;
  TQ_MSG(text);
}

// The text after the last "." when it stands after the last "/"; else "".
TQ_String sw_FileExtension(const TQ_String& file) {
  const char* s = file.c_str();
  const char* dot = std::strrchr(s, '.');
  const char* slash = std::strrchr(s, '/');
  if (!dot || (slash && dot < slash)) return "";
  return TQ_String(dot + 1);
}

bool sw_IsGridExtension(const TQ_String& ext) { return isGridExtension(ext); }

void SW_Mesh::Import(const TQ_String& file, int reduction) {
  const TQ_String ext = sw_FileExtension(file);
  if (isGridExtension(ext)) {
    LoadE00(file, reduction);
  } else if (!importPointsOrLines(file, ext)) {
    fail(TQ_String("cannot import '") + file + "': no terrain reader for the extension '" + ext + "'");
    return;
  }
  // A reader that failed left the mesh as it was: no companion joins it.
  if (_execStatus.Length() > 0) return;
  if (!_cartesian && _lcv.count > 0) {
    // An irregular mesh gets the grid of equal mean cell area over its
    // bounding box, in double so that map coordinates keep their metres.
    TQ_Vec lo = _x.data[0], hi = _x.data[0];
    for (int i = 1; i < _x.count; i++) {
      lo.x = std::min(lo.x, _x.data[i].x);
      lo.y = std::min(lo.y, _x.data[i].y);
      hi.x = std::max(hi.x, _x.data[i].x);
      hi.y = std::max(hi.y, _x.data[i].y);
    }
    double s = 0;
    for (int c = 0; c < _lcv.count; c++) s += CellNormal(c).z;
    Xll = TQ_Vec2(lo.x, lo.y);
    Xor = TQ_Vec2(hi.x, hi.y);
    Dx = std::sqrt(std::fabs(s) / (_lcv.count + 0.001));
    if (Dx > 0) {
      _nx = static_cast<int>(std::min((hi.x - lo.x) / Dx + 1, double(INT_MAX / 2)));
      _ny = static_cast<int>(std::min((hi.y - lo.y) / Dx + 1, double(INT_MAX / 2)));
    }
  }
  TQ_String base = file;
  base.RemoveExtension();
  importAnnotations(base + ".ano");
  if (TQ_System::FileExists(base + ".jpg"))
    _textureFileName = base + ".jpg";
  else if (TQ_System::FileExists(base + ".ppm"))
    _textureFileName = base + ".ppm";
}

void SW_Mesh::LoadE00(const TQ_String& file, int reduction) {
  std::FILE* f = openForReading(file);
  if (!f) {
    fail(TQ_String("cannot open file '") + file + "'!");
    return;
  }
  TQ_MSG("reading file '" << file << "'...");
  const int64_t size = fileSize(f);
  LoadE00(f, size < 0 ? INT64_MAX : size, reduction);
  std::fclose(f);
}

int SW_Mesh::LoadE00(std::FILE* file, int64_t size, int reduction) {
  SW_FileWords words(file);
  SW_GridHeader h;
  if (!readGridHeader(words, h)) {
    fail("unkown input syntax!");
    return 1;
  }
  // Every value takes a digit and a separator but the last.
  if (h.ncols > kMaxRasterVertices / h.nrows || h.ncols * h.nrows > (size + 1) / 2) {
    fail(TQ_String("grid of ") + TQ_String(std::to_string(h.ncols).c_str()) + " x " +
         TQ_String(std::to_string(h.nrows).c_str()) + " values does not fit the file");
    return 1;
  }
  if (h.corner) {
    h.xll += h.cellsize / 2;
    h.yll += h.cellsize / 2;
  }
  int ncols = static_cast<int>(h.ncols), nrows = static_cast<int>(h.nrows);
  const int total = ncols * nrows;
  TQ_List<TQ_Vec> x(total);
  x.count = total;
  TQ_MSG("reading " << total << " z-values...");
  int read = 0, nodataCount = 0;
  std::string_view w;
  double xll = h.xll, yll = h.yll, ds = h.cellsize;
  // Values arrive row by row but vertices lie column by column: a block of
  // rows is gathered and then written out column by column, so that each
  // write continues the last instead of jumping a whole column ahead.
  const int blockRows = std::max(1, std::min(nrows, (1 << 18) / ncols));
  std::vector<double> block(static_cast<size_t>(blockRows) * ncols);
  int top = nrows - 1;  // row of the block's first line
  int filled = 0;       // values in the block
  auto flush = [&] {
    const int rows = (filled + ncols - 1) / ncols;
    for (int col = 0; col < ncols; col++) {
      TQ_Vec* v = x.data + top + static_cast<int64_t>(col) * nrows;
      for (int r = 0; r < rows && r * ncols + col < filled; r++)
        v[-r] = TQ_Vec(xll + col * ds, yll + (top - r) * ds, block[r * ncols + col]);
    }
    top -= rows;
    filled = 0;
  };
  for (; read < total && words.Next(w); read++) {
    double z;
    if (!TQ_ParseNumber(w, z)) break;
    nodataCount += h.hasNodata && z == h.nodata;
    block[filled++] = z;
    if (filled == blockRows * ncols) flush();
  }
  if (filled > 0) flush();
  if (read < total) {
    fail(TQ_String("wrong number of z-values (") + TQ_String(read) + " instead of expected " +
         TQ_String(total) + ") in file!");
    return 1;
  }
  TQ_MSG("correct number of z-values read");
  TQ_MSG(nodataCount << " NODATA values read");
  if (h.hasNodata && nodataCount == total) {
    fail("no height in the grid: every value is NODATA");
    return 1;
  }
  for (int pass = 0; pass < reduction; pass++) {
    const int nc = ncols / 2, nr = nrows / 2;
    if (nc < 2 || nr < 2) {
      TQ_MSG("resolution not reduced further: " << ncols << " x " << nrows << " values left");
      break;
    }
    TQ_MSG("reducing resolution...");
    // New vertex (k, l) lands at l + k nr, never behind an old one still to be read.
    for (int k = 0; k < nc; k++) {
      for (int l = 0; l < nr; l++) {
        const TQ_Vec& a = x.data[2 * l + 2 * k * nrows];
        const TQ_Vec& b = x.data[2 * l + (2 * k + 1) * nrows];
        const TQ_Vec& c = x.data[2 * l + 1 + 2 * k * nrows];
        const TQ_Vec& d = x.data[2 * l + 1 + (2 * k + 1) * nrows];
        TQ_Vec m((a.x + b.x + c.x + d.x) / 4, (a.y + b.y + c.y + d.y) / 4,
                 (a.z + b.z + c.z + d.z) / 4);
        if (h.hasNodata && (a.z == h.nodata || b.z == h.nodata || c.z == h.nodata || d.z == h.nodata))
          m.z = h.nodata;
        x.data[l + k * nr] = m;
      }
    }
    xll += ds / 2;
    yll += ds / 2;
    ds *= 2;
    ncols = nc;
    nrows = nr;
    x.count = ncols * nrows;
  }
  Clear();
  sw_SwapLists(_x, x);
  _nx = ncols - 1;
  _ny = nrows - 1;
  Dx = ds;
  Xll = TQ_Vec2(xll, yll);
  Xor = TQ_Vec2(xll + _nx * ds, yll + _ny * ds);
  finishRasterGrid(h.nodata, h.hasNodata);
  return 0;
}

void SW_Mesh::finishRasterGrid(double nodata, bool hasNodata) {
  _honeyComb = 0;
  fillGridCells();
  _cartesian = 1;
  cellsChanged();
  if (hasNodata) {
    if (NumNoDataValueInterpolationIterations != 0)
      InterpolateNoDataValuesMultigrid(nodata);
    else
      RemoveNoDataAreas(nodata);
  }
  ComputeConnectivity();
  ComputeVertexNormals();
  TQ_MSG(_lcv.count << " cells generated");
}

int SW_Mesh::GetGridParameters(const TQ_String& file, TQ_Vec2& ll, TQ_Vec2& ur, double& ds) {
  std::FILE* f = openForReading(file);
  if (!f) return 0;
  SW_GridHeader h;
  bool ok;
  {
    SW_FileWords words(f);
    ok = readGridHeader(words, h);
  }
  std::fclose(f);
  if (!ok) return 0;
  ll = TQ_Vec2(h.xll, h.yll);
  ur = TQ_Vec2(h.xll + (h.ncols - 1) * h.cellsize, h.yll + (h.nrows - 1) * h.cellsize);
  ds = h.cellsize;
  return 1;
}

void SW_Mesh::LoadTiles(const TQ_String& list) {
  TQ_List<TQ_String> names;
  list.Split("%TQ_SEP%", names);
  bool any = false;
  double ds = 0, xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  for (int i = 0; i < names.count; i++) {
    if (names.data[i].Length() == 0) continue;
    std::FILE* f = openForReading(names.data[i]);
    if (!f) continue;
    TQ_MSG("reading header of tile '" << names.data[i]);
    SW_GridHeader h;
    bool ok;
    {
      SW_FileWords words(f);
      ok = readGridHeader(words, h);
    }
    std::fclose(f);
    if (!ok) continue;
    if (h.corner) {
      h.xll += h.cellsize / 2;
      h.yll += h.cellsize / 2;
    }
    const double x1 = h.xll + (h.ncols - 1) * h.cellsize, y1 = h.yll + (h.nrows - 1) * h.cellsize;
    if (!any) {
      any = true;
      ds = h.cellsize;
      xmin = h.xll, ymin = h.yll, xmax = x1, ymax = y1;
    } else {
      xmin = std::min(xmin, h.xll), ymin = std::min(ymin, h.yll);
      xmax = std::max(xmax, x1), ymax = std::max(ymax, y1);
    }
  }
  if (!any) {
    fail("no readable tile in the list");
    return;
  }
  const double nxd = (xmax - xmin) / ds + 0.5, nyd = (ymax - ymin) / ds + 0.5;
  if (!(nxd < kMaxRasterVertices && nyd < kMaxRasterVertices &&
        (static_cast<int64_t>(nxd) + 1) * (static_cast<int64_t>(nyd) + 1) <= kMaxRasterVertices &&
        nxd >= 1 && nyd >= 1)) {
    fail(TQ_String("the tiles span no grid of 2 to ") + TQ_String(static_cast<int>(kMaxRasterVertices)) +
         " vertices");
    return;
  }
  const int nx = static_cast<int>(nxd), ny = static_cast<int>(nyd);
  TQ_MSG("total number of columns: " << nx + 1 << ", rows: " << ny + 1 << ", cell size:" << ds);
  const int n = (nx + 1) * (ny + 1);
  TQ_List<TQ_Vec> x(n);
  x.count = n;
  for (int ix = 0; ix <= nx; ix++)
    for (int iy = 0; iy <= ny; iy++)
      x.data[iy + ix * (ny + 1)] = TQ_Vec(xmin + ix * ds, ymin + iy * ds, kSW_TilesNoData);
  double zmin = 1e30, zmax = -1e30;
  for (int i = 0; i < names.count; i++) {
    if (names.data[i].Length() == 0) continue;
    std::FILE* f = openForReading(names.data[i]);
    if (!f) continue;
    SW_FileWords words(f);
    SW_GridHeader h;
    if (!readGridHeader(words, h)) {
      std::fclose(f);
      continue;
    }
    if (h.corner) {
      h.xll += h.cellsize / 2;
      h.yll += h.cellsize / 2;
    }
    TQ_MSG("reading data of tile '" << names.data[i]);
    const int64_t total = h.ncols * std::min<int64_t>(h.nrows, kMaxRasterVertices);
    std::string_view w;
    int64_t c = 0, r = h.nrows - 1;
    for (int64_t k = 0; k < total && words.Next(w); k++) {
      double v;
      if (!TQ_ParseNumber(w, v)) break;
      if (!(h.hasNodata && v == h.nodata)) {
        const double fx = (h.xll + c * h.cellsize - xmin) / ds + 0.5;
        const double fy = (h.yll + r * h.cellsize - ymin) / ds + 0.5;
        if (fx >= 0 && fy >= 0 && fx < nx + 1 && fy < ny + 1) {
          zmin = std::min(zmin, v);
          zmax = std::max(zmax, v);
          x.data[static_cast<int>(fy) + static_cast<int>(fx) * (ny + 1)].z = v;
        }
      }
      if (++c == h.ncols) {
        c = 0;
        r--;
      }
    }
    std::fclose(f);
  }
  TQ_MSG("min. height " << zmin << ", max. height " << zmax);
  if (zmin > zmax) {
    fail("no height in any tile");
    return;
  }
  Clear();
  sw_SwapLists(_x, x);
  _nx = nx;
  _ny = ny;
  Dx = ds;
  Xll = TQ_Vec2(xmin, ymin);
  Xor = TQ_Vec2(xmax, ymax);
  finishRasterGrid(kSW_TilesNoData, true);
}
