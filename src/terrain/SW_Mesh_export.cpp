// Mesh export: the vertices as an "xyz" point file, or the terrain sampled
// on its grid as an ESRI ASCII grid. Output goes through one large buffer,
// never a flush per line; points are written in full precision so that map
// coordinates survive.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>

#include <unistd.h>

#include "SW_Mesh.h"
#include "SW_Mesh_files.h"
#include "SW_MeshCellSquares.h"
#include "TQ_Message.h"
#include "TQ_NumberText.h"
#include "TQ_OutputFile.h"

namespace {

// Points of the largest grid an export writes.
constexpr double kMaxExportVertices = 400000000;

// A growing text buffer written out in large pieces.
class OutBuffer {
 public:
  explicit OutBuffer(std::FILE* f) : f_(f) { buf_.reserve(kChunk + 256); }
  ~OutBuffer() { Flush(); }
  void Put(const char* s, size_t n) {
    buf_.append(s, n);
    if (buf_.size() >= kChunk) Flush();
  }
  void Put(const char* s) { Put(s, std::strlen(s)); }
  void Put(char c) { Put(&c, 1); }
  // Shortest text that reads back the same double.
  void Full(double v) {
    char t[32];
    const auto r = std::to_chars(t, t + sizeof t, v);
    Put(t, static_cast<size_t>(r.ptr - t));
  }
  // printf %g with the given significant digits (the stream default style).
  void G(double v, int digits) {
    char t[kFormatGBuffer];
    Put(t, static_cast<size_t>(tq_FormatG(t, v, digits)));
  }
  void Flush() {
    if (!buf_.empty()) ok_ &= std::fwrite(buf_.data(), 1, buf_.size(), f_) == buf_.size();
    buf_.clear();
  }
  bool Ok() const { return ok_; }

 private:
  static constexpr size_t kChunk = 1 << 20;
  std::FILE* f_;
  std::string buf_;
  bool ok_ = true;
};

}  // namespace

void SW_Mesh::Export(const TQ_String& file) {
  const TQ_String ext = sw_FileExtension(file);
  const bool xyz = ext == "xyz";
  if (!xyz && !sw_IsGridExtension(ext)) {
    _execStatus = TQ_String("cannot export to '") + file + "': no writer for the extension '" +
                  ext + "'";
    TQ_MSG(_execStatus);
    return;
  }
  // A file of no point, or a grid of nothing but no-data, is no terrain.
  if (xyz ? _x.count == 0 : _lcv.count == 0) {
    _execStatus = TQ_String("cannot export '") + _id + "' to '" + file + "': the mesh has no " +
                  (xyz ? "vertices" : "cells");
    TQ_MSG(_execStatus);
    return;
  }
  int nx = _nx, ny = _ny;
  if (!xyz) {
    // Counted in double: a tiny cell size over map extents passes any int.
    const double fx = _cartesian ? nx : std::floor((Xor.x - Xll.x) / Dx + 1);
    const double fy = _cartesian ? ny : std::floor((Xor.y - Xll.y) / Dx + 1);
    if (!(Dx > 0) || !(fx >= 0 && fy >= 0)) {
      _execStatus = TQ_String("cannot export '") + _id + "' as a grid: it has no grid parameters";
      TQ_MSG(_execStatus);
      return;
    }
    if (!((fx + 1) * (fy + 1) <= kMaxExportVertices)) {
      std::ostringstream text;
      text << "cannot export '" << _id.c_str() << "' as a grid: cell size " << Dx << " gives "
           << std::fixed << std::setprecision(0) << fx + 1 << " x " << fy + 1
           << " points, more than the " << kMaxExportVertices << " a grid may hold";
      _execStatus = text.str().c_str();
      TQ_MSG(_execStatus);
      return;
    }
    if (!_cartesian) {
      nx = static_cast<int>(fx);
      ny = static_cast<int>(fy);
      // A honeycomb grid's own sizes give its cells: they must stay.
      if (!_honeyComb) _nx = nx, _ny = ny;
    }
  }
  // A FIFO takes the grid once its reader is there; Ctrl-C ends the wait.
  int hold = -1;
  if (!sw_AwaitOutput(file, hold)) return;
  TQ_OutputFile outFile(file);
  if (hold >= 0) ::close(hold);
  std::FILE* f = outFile.get();
  if (!f) {
    _execStatus = TQ_String("cannot open file '") + file + "'";
    TQ_MSG(_execStatus);
    return;
  }
  TQ_MSG("writing '" << file << "'...");
  bool ok;
  {
    OutBuffer out(f);
    if (xyz) {
      for (int i = 0; i < _x.count; i++) {
        const TQ_Vec& p = _x.data[i];
        out.Full(p.x);
        out.Put(' ');
        out.Full(p.y);
        out.Put(' ');
        out.Full(p.z);
        out.Put('\n');
      }
    } else {
      const int ncols = nx + 1, nrows = ny + 1;
      char line[64];
      std::snprintf(line, sizeof line, "ncols         %d\nnrows         %d\n", ncols, nrows);
      out.Put(line);
      out.Put("xllcenter     ");
      out.G(Xll.x, 10);
      out.Put("\nyllcenter     ");
      out.G(Xll.y, 10);
      out.Put("\ncellsize      ");
      out.G(Dx, 10);
      out.Put("\nNODATA_value  -9999\n");
      // A Cartesian mesh gives every node its own vertex, the north row and
      // east column included (a cell lookup counts those edges as outside).
      const bool direct = _cartesian && !_honeyComb && _x.count == ncols * nrows;
      // Each node's walk starts at its neighbour's cell, a step or two away.
      int near = -1;
      std::unique_ptr<SW_MeshCellSquares> squares;
      for (int iy = ny; iy >= 0; iy--) {
        for (int ix = 0; ix <= nx; ix++) {
          if (direct) {
            out.G(_x.data[iy + ix * nrows].z, 8);
          } else {
            const TQ_Vec2 p(Xll.x + ix * Dx, Xll.y + iy * Dx);
            int c = near >= 0 ? CellContainingPoint(p, near) : -1;
            if (c < 0 && gridLayout() != 0) {
              c = CellContainingPoint(p, -1);
            } else if (c < 0) {
              if (!squares) squares = std::make_unique<SW_MeshCellSquares>(*this);
              c = squares->Usable() ? squares->Find(p) : CellContainingPoint(p, -1);
            }
            if (c >= 0) near = c;
            if (c < 0) {
              out.Put("-9999");
            } else {
              double w[4];
              GetWeights(c, p, w);
              out.G(InterpolatedVector(c, w, _x).z, 8);
            }
          }
          out.Put(' ');
        }
        out.Put('\n');
      }
    }
    out.Flush();
    ok = out.Ok();
  }
  // A write that failed (a full disc, the file-size limit) gives its reason
  // here; a commit that fails has told its own.
  const int err = ok ? 0 : errno;
  if (!ok || outFile.Commit()) {
    _execStatus = TQ_String("cannot write file '") + file + "'" +
                  (err != 0 ? TQ_String(": ") + std::strerror(err) : TQ_String());
    TQ_MSG(_execStatus);
    return;
  }
  TQ_MSG("exported to '" << file << "'");
}
