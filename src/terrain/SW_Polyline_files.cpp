// The line object's files: single-line import and export by extension, its
// data block, and the legacy readers (a bare count-and-pairs body, one block
// of an annotation file).
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <istream>
#include <new>
#include <sstream>
#include <cctype>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "SW_Mesh_files.h"
#include "SW_Polyline.h"
#include "TQ_FifoWait.h"
#include "TQ_Message.h"
#include "TQ_OutputFile.h"
#include "TQ_Stream.h"
#include "TQ_System.h"
#include "TQ_TextReader.h"

namespace {

const char kTag[] = "SW_Polyline:v0";

struct Closer {
  std::FILE* f;
  ~Closer() {
    if (f) std::fclose(f);
  }
};

const char kPolygonTag[] = "SW_Polygon:v0";

int ioFailure(const SW_Polyline& o, const char* file, int line) {
  TQ_Object::_execStatus = o.IdAbs() + ": IO error at " + tq_location(file, line).c_str();
  return 1;
}

struct AnoColor {
  const char* name;
  const char* rgb;
};
const AnoColor kAnoColors[] = {
    {"lblue", "0.5 0.5 1"}, {"blue", "0 0 1"}, {"red", "1 0 0"},     {"green", "0 1 0"},
    {"yello", "1 1 0"},     {"cyan", "0 1 1"}, {"magenta", "1 0 1"},
};

// The points and header of one line file by its extension: the first block
// of an nxyz file, the first entity with points of a DXF file (a drawing's
// HEADER and TABLES sections end like an empty entity). False when it
// cannot be read.
// The text is read from path: the file itself or the copy of a FIFO's.
// With rest, the lines after the first are appended to it (none from xy
// and xyz files, which hold one line).
bool readOne(const TQ_String& file, const TQ_String& path, const TQ_String& ext, TQ_Polyline& read,
             std::vector<TQ_Polyline>* rest = nullptr) {
  if (ext == "xy" || ext == "xyz") {
    TQ_Polyline::ReadStop stop;
    const int failed = ext == "xy" ? read.ReadXy(path, &stop) : read.ReadXyz(path, &stop);
    if (failed && stop.cause.Length() > 0)
      TQ_Object::_execStatus = "error occurred during import from '" + file + "': " + stop.cause;
    return failed == 0;
  }
  std::string text;
  if (const int failed = TQ_Polyline::ReadWholeText(path, text)) {
    if (failed == 2) throw std::bad_alloc();
    return false;
  }
  TQ_Polyline::DxfContent content;
  if (ext != "nxyz" &&
      !SW_PrepareDxf(file, text, false, "error occurred during import from '" + file + "'", &content))
    return false;
  std::istringstream in(std::move(text));
  if (ext == "nxyz") {
    if (read.ReadFromNxyz(in) == 0) return false;
    for (TQ_Polyline next; rest && next.ReadFromNxyz(in) != 0; next = TQ_Polyline())
      if (next.points.count > 0) rest->push_back(std::move(next));
    return true;
  }
  TQ_String layer;
  TQ_Polyline::ReadStop stop;
  size_t nextArcs = 0;
  while (read.ReadFromDxf(in, layer, &stop) != 0) {
    // The arcs of the entities before belong to them.
    int drawn = SW_ArcsAsChords(read, content, nextArcs);
    if (read.points.count == 0) continue;
    for (TQ_Polyline next; rest && next.ReadFromDxf(in, layer, &stop) != 0; next = TQ_Polyline()) {
      drawn += SW_ArcsAsChords(next, content, nextArcs);
      if (next.points.count > 0) rest->push_back(std::move(next));
    }
    // A broken entity after the first is a failed read, as one before it.
    if (rest && stop.cause.Length() > 0) {
      TQ_Object::_execStatus = "error occurred during import from '" + file + "': " + stop.cause;
      return false;
    }
    if (drawn > 0)
      TQ_MSG("INFO: " << file << ": " << drawn
                      << " arc segments (bulges) drawn as chords of at most 5 degrees");
    return true;
  }
  // The end of the drawing without a line is no polyline; a broken entity
  // is a failed read.
  return stop.cause.Length() == 0;
}

// Chains the pieces into first: each next piece is one whose start or end
// lies within join of the chain's start or end in plan (turned round as
// needed), the meeting point taken once. False, with first as it was, when
// some piece meets no end of the chain.
bool joinPieces(TQ_Polyline& first, std::vector<TQ_Polyline>& rest, double join) {
  std::deque<TQ_Vec> chain(first.points.data, first.points.data + first.points.count);
  std::vector<char> used(rest.size(), 0);
  auto near = [join](const TQ_Vec& a, const TQ_Vec& b) {
    return std::hypot(a.x - b.x, a.y - b.y) <= join;
  };
  for (size_t joined = 0; joined < rest.size(); joined++) {
    bool found = false;
    for (size_t k = 0; k < rest.size() && !found; k++) {
      if (used[k]) continue;
      const TQ_List<TQ_Vec>& q = rest[k].points;
      const TQ_Vec &qa = q.data[0], &qb = q.data[q.count - 1];
      if (near(chain.back(), qa)) {
        for (int i = 1; i < q.count; i++) chain.push_back(q.data[i]);
      } else if (near(chain.back(), qb)) {
        for (int i = q.count - 2; i >= 0; i--) chain.push_back(q.data[i]);
      } else if (near(chain.front(), qb)) {
        for (int i = q.count - 2; i >= 0; i--) chain.push_front(q.data[i]);
      } else if (near(chain.front(), qa)) {
        for (int i = 1; i < q.count; i++) chain.push_front(q.data[i]);
      } else {
        continue;
      }
      used[k] = 1;
      found = true;
    }
    if (!found) return false;
  }
  first.points.count = 0;
  first.points.Redimension(static_cast<int>(chain.size()));
  for (const TQ_Vec& v : chain) first.points.Append(v);
  return true;
}

}  // namespace

TQ_String SW_Polyline::Extension(const TQ_String& path) {
  const char* p = path.c_str();
  const char* dot = std::strrchr(p, '.');
  const char* slash = std::strrchr(p, '/');
  if (!dot || (slash && slash > dot)) return "";
  // Files named on other systems come as ".DXF" or ".Dxf" alike.
  std::string ext = dot + 1;
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return TQ_String(ext.c_str());
}

TQ_String SW_Polyline::Stem(const TQ_String& path) {
  const char* p = path.c_str();
  const char* slash = std::strrchr(p, '/');
  std::string name = slash ? slash + 1 : p;
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  return name.c_str();
}

void SW_Polyline::Import(const TQ_String& file) { ImportJoined(file, -1); }

void SW_Polyline::ImportJoined(const TQ_String& file, double join) {
  if (const int err = TQ_ReadError(file)) {
    _execStatus = TQ_CannotOpenText("cannot open file ", file, err);
    return;
  }
  const TQ_String ext = Extension(file);
  if (ext != "xy" && ext != "xyz" && ext != "nxyz" && ext != "dxf") {
    _execStatus = "cannot import '" + file + "': unknown extension '" + ext + "'";
    return;
  }
  // A FIFO is read from the copy of what its writer wrote; Ctrl-C ends the wait.
  std::FILE* copy = nullptr;
  if (!sw_OpenInput(file, copy)) return;
  const Closer closer{copy};
  // Read into a scratch record, so that a failed read leaves the line whole.
  TQ_Polyline read;
  try {
    const TQ_String before = _execStatus;
    _execStatus = "";
    std::vector<TQ_Polyline> rest;
    if (!readOne(file, copy ? tq_FifoCopyPath(copy) : file, ext, read,
                 join >= 0 ? &rest : nullptr)) {
      // A broken drawing has said why.
      if (_execStatus.Length() == 0) _execStatus = "error occurred during import from '" + file + "'";
      return;
    }
    _execStatus = before;
    SW_SkipPointsNotFinite(read, file, 1);
    if (read.points.count == 0) {
      _execStatus = "error occurred during import from '" + file + "': the file holds no polyline";
      return;
    }
    for (size_t k = 0; k < rest.size(); k++) SW_SkipPointsNotFinite(rest[k], file, 1);
    std::erase_if(rest, [](const TQ_Polyline& q) { return q.points.count == 0; });
    if (!rest.empty() && !joinPieces(read, rest, join)) {
      _execStatus = "error occurred during import from '" + file + "': it holds " +
                    TQ_String(static_cast<int>(rest.size()) + 1) +
                    " lines whose ends do not meet in one line (within " + TQ_String(join, "%g") +
                    " m); a line container's Import makes one line of each, which \"Polyline\" "
                    "copies into a wall";
      return;
    }
    TQ_String header = _polyline.header;
    header.Append(read.header);
    // The rename goes first: one that is refused leaves the line as it was.
    const TQ_String name = TQ_Polyline::HeaderValue(header, "name");
    if (name.Length() > 0) {
      const TQ_String beforeRename = _execStatus;
      _execStatus = "";
      Set("Id", SW_IdLengthCut(file, 0, name.c_str()).c_str());
      if (_execStatus.Length() > 0) return;
      _execStatus = beforeRename;
    }
    SW_TakeOver(_polyline, read);
    _polyline.header = header;
    // A line drawn closed goes back to its start, as one the container
    // imports: a ring dam had a gap between its last vertex and its first.
    if (_polyline.closed && !_closed) SW_CloseLine(_polyline.points);
  } catch (const std::bad_alloc&) {
    _execStatus = "error occurred during import from '" + file + "': not enough memory for its points";
    return;
  }
  if (ext == "xy" && _baseMeshName.Length() > 0) ProjectOnto(_baseMeshName);
  UpdateBoundingBox();
}

void SW_Polyline::Export(const TQ_String& file) {
  const TQ_String ext = Extension(file);
  if (ext != "xy" && ext != "xyz" && ext != "nxyz" && ext != "dxf") {
    _execStatus = "cannot export '" + file + "': unknown extension '" + ext + "'";
    return;
  }
  const SW_OutputWait wait(file);
  if (!wait.Ok()) return;
  StampHeader();
  int failed = 0;
  if (ext == "xy") {
    failed = _polyline.WriteXy(file);
  } else if (ext == "xyz") {
    failed = _polyline.WriteXyz(file);
  } else if (ext == "nxyz" || ext == "dxf") {
    std::ostringstream out;
    if (ext == "nxyz") {
      failed = _polyline.WriteToNxyz(out, 9);
    } else {
      out << "  0\nSECTION\n  2\nENTITIES\n";
      // A polygon is written closed, so that readers draw its last side.
      failed = _polyline.WriteToDxf(_id, out, 9, _closed);
      out << "  0\nENDSEC\n  0\nEOF\n";
    }
    failed |= SW_WriteWholeFile(file, out.str());
  } else {
    _execStatus = "cannot export '" + file + "': unknown extension '" + ext + "'";
    return;
  }
  if (failed) _execStatus = "error occurred during export to '" + file + "'";
}

double SW_PlanArea(const TQ_List<TQ_Vec>& v) {
  const int n = v.count;
  if (n < 3) return 0;
  double sum = 0;
  for (int i = 1; i + 1 < n; i++)
    sum += (v[i + 1].x - v[0].x) * (v[i].y - v[0].y) - (v[i + 1].y - v[0].y) * (v[i].x - v[0].x);
  return 0.5 * sum;
}

int SW_SkipPointsNotFinite(TQ_Polyline& line, const TQ_String& file, int n) {
  int kept = 0;
  for (int k = 0; k < line.points.count; k++) {
    const TQ_Vec& q = line.points.data[k];
    if (std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z)) {
      line.points.data[kept++] = q;
      continue;
    }
    TQ_MSG("WARNING: " << file << ": point " << k + 1 << " of polyline " << n
                       << " is not finite: skipped");
  }
  const int skipped = line.points.count - kept;
  line.points.count = kept;
  return skipped;
}

bool SW_PointsFinite(const TQ_List<TQ_Vec>& points) {
  for (int k = 0; k < points.count; k++) {
    const TQ_Vec& q = points.data[k];
    if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z)) return false;
  }
  return true;
}

void SW_CloseLine(TQ_List<TQ_Vec>& v) {
  if (v.count >= 3 && (v[0].x != v[v.count - 1].x || v[0].y != v[v.count - 1].y)) v.Append(v[0]);
}

void SW_TakeOver(TQ_Polyline& to, TQ_Polyline& from) {
  std::swap(to.points.capacity, from.points.capacity);
  std::swap(to.points.count, from.points.count);
  std::swap(to.points.data, from.points.data);
  from.points.count = 0;
  to.header = from.header;
  to.closed = from.closed;
}

namespace {

// The polylines of a line file's text, each with its layer; a cause and the
// text's offset where reading stopped on a broken block or entity.
struct LinesRead {
  std::deque<TQ_Polyline> lines;  // a deque: growing never copies the points
  std::deque<TQ_String> layers;
  TQ_Polyline::ReadStop stop;
  int lineNumber = 0;  // of the broken block
};

void readLines(std::string&& text, bool dxf, LinesRead& read) {
  // The stream takes the text over: the file is held once.
  std::istringstream in(std::move(text));
  TQ_Polyline scratch;
  TQ_String layer;
  while (dxf ? scratch.ReadFromDxf(in, layer, &read.stop) : scratch.ReadFromNxyz(in, &read.stop)) {
    read.lines.emplace_back();
    SW_TakeOver(read.lines.back(), scratch);
    read.layers.push_back(layer);
    scratch.header = "";
  }
  if (read.stop.cause.Length() == 0) return;
  const std::string_view all = in.view();
  const auto at = static_cast<std::string_view::size_type>(std::max(read.stop.at, 0LL));
  const std::string_view before = all.substr(0, std::min(at, all.size()));
  read.lineNumber = 1 + static_cast<int>(std::count(before.begin(), before.end(), '\n'));
}

// The whole text of the file with its line ends made '\n': a broken block
// is found before anything is taken over, and its line is counted in the text.
bool readText(TQ_TextReader& reader, const TQ_String& file, std::string& text) {
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    text.reserve(static_cast<size_t>(st.st_size) + 1);
  std::string line;
  while (reader.ReadLine(line)) {
    text += line;
    text += '\n';
  }
  return !reader.Failed();
}

}  // namespace

namespace {
constexpr const char* kHatchHint =
    "HATCH is a fill: export the outlines as lines (LWPOLYLINE), e.g. ogr2ogr -nlt "
    "MULTILINESTRING";
// Whether the drawing last readied held fills, for the refusal of a
// drawing that gives no line (the macro thread reads one file at a time).
bool hatchSkipped = false;
TQ_String noPolyline() {
  return hatchSkipped ? TQ_String("the file holds no polyline (") + kHatchHint + ")"
                      : TQ_String("the file holds no polyline");
}
// A layer as the drawing names it: an area reader that chains attribute
// entries puts a blank before it.
TQ_String layerText(const TQ_String& layer) {
  const char* s = layer.c_str();
  while (*s == ' ') s++;
  return s;
}
// A polygon with holes, drawn as rings on one layer, comes in as one area
// per ring: the holes would count as ground. Said once, with the count.
void warnRingsInRings(const TQ_String& file, const LinesRead& read) {
  struct Ring {
    size_t line;
    int number;  // among the polylines with points, from 1
    double x0, y0, x1, y1;
  };
  std::vector<Ring> rings;
  int number = 0;
  for (size_t k = 0; k < read.lines.size(); k++) {
    const TQ_List<TQ_Vec>& p = read.lines[k].points;
    if (p.count > 0) number++;
    if (p.count < 3) continue;
    Ring r{k, number, p[0].x, p[0].y, p[0].x, p[0].y};
    for (int i = 1; i < p.count; i++) {
      r.x0 = std::min(r.x0, p[i].x), r.y0 = std::min(r.y0, p[i].y);
      r.x1 = std::max(r.x1, p[i].x), r.y1 = std::max(r.y1, p[i].y);
    }
    rings.push_back(r);
  }
  // Crossing-number rule: strictly inside for a point off the outline.
  const auto inside = [](const TQ_List<TQ_Vec>& o, const TQ_Vec& q) {
    bool in = false;
    for (int i = 0, j = o.count - 1; i < o.count; j = i++)
      if ((o[i].y > q.y) != (o[j].y > q.y) &&
          q.x < (o[j].x - o[i].x) * (q.y - o[i].y) / (o[j].y - o[i].y) + o[i].x)
        in = !in;
    return in;
  };
  if (rings.size() > 5000) return;  // a contour drawing, not areas
  int nested = 0;
  TQ_String first;
  for (const Ring& a : rings)
    for (const Ring& b : rings) {
      if (a.line == b.line || read.layers[a.line] != read.layers[b.line]) continue;
      if (a.x0 < b.x0 || a.y0 < b.y0 || a.x1 > b.x1 || a.y1 > b.y1) continue;
      const TQ_List<TQ_Vec>& pa = read.lines[a.line].points;
      bool all = true;
      for (int i = 0; i < pa.count && all; i++) all = inside(read.lines[b.line].points, pa[i]);
      if (!all) continue;
      if (nested++ == 0)
        first = "polyline " + TQ_String(a.number) + " lies inside polyline " +
                TQ_String(b.number) + " on layer '" + layerText(read.layers[a.line]) + "'";
      break;
    }
  if (nested > 0)
    TQ_MSG("WARNING: " << file << ": " << nested << " rings inside other rings of their layer ("
                       << first << "): holes are not read as holes, each ring is an outline "
                                   "of its own");
}

}  // namespace

int SW_ArcsAsChords(TQ_Polyline& line, const TQ_Polyline::DxfContent& content, size_t& next) {
  TQ_List<TQ_Vec>& p = line.points;
  if (p.count == 0 || next >= content.arcs.size()) return 0;
  const TQ_Polyline::DxfContent::Arcs& a = content.arcs[next];
  if (a.vertices.size() != static_cast<size_t>(p.count) || a.vertices[0].first != p[0].x ||
      a.vertices[0].second != p[0].y)
    return 0;
  next++;
  constexpr double kStep = 3.141592653589793 / 36;  // 5 degrees
  TQ_List<TQ_Vec> out(p.count);
  int drawn = 0;
  const int n = p.count;
  for (int i = 0; i < n; i++) {
    out.Append(p[i]);
    const bool last = i + 1 == n;
    if (last && !a.closed) break;
    const TQ_Vec& from = p[i];
    const TQ_Vec& to = p[last ? 0 : i + 1];
    const double b = a.bulges[static_cast<size_t>(i)];
    const double cx = to.x - from.x, cy = to.y - from.y, c = std::hypot(cx, cy);
    if (b == 0 || !(c > 0)) continue;
    // The arc from one vertex to the next: included angle 4 atan(bulge),
    // counter-clockwise for a positive bulge; its centre on the chord's
    // normal (signed radius).
    const double theta = 4 * std::atan(b);
    const double r = c / (2 * std::sin(theta / 2));
    const double mx = 0.5 * (from.x + to.x), my = 0.5 * (from.y + to.y);
    const double ox = mx - cy / c * r * std::cos(theta / 2);
    const double oy = my + cx / c * r * std::cos(theta / 2);
    const double a0 = std::atan2(from.y - oy, from.x - ox), radius = std::hypot(from.x - ox, from.y - oy);
    const int steps = std::max(2, static_cast<int>(std::ceil(std::fabs(theta) / kStep)));
    for (int k = 1; k < steps; k++) {
      const double t = static_cast<double>(k) / steps, angle = a0 + theta * t;
      out.Append(TQ_Vec(ox + radius * std::cos(angle), oy + radius * std::sin(angle),
                        from.z + t * (to.z - from.z)));
    }
    // (The closing edge of a closed outline returns to its first vertex by itself.)
    drawn++;
  }
  p = out;
  return drawn;
}

TQ_String SW_DxfUnitText(const TQ_Polyline::DxfContent& content) {
  if (content.unitTakenAsMetres)
    return "the drawing says " + content.unitName + " ($INSUNITS " + TQ_String(content.unitCode) +
           "), the unit GIS writers such as ogr2ogr put in every drawing: coordinates read as "
           "metres, unscaled";
  char scale[40];
  std::snprintf(scale, sizeof scale, "%.10g", content.unitScale);
  return "drawn in " + content.unitName + " ($INSUNITS " + TQ_String(content.unitCode) +
         "): coordinates scaled by " + scale + " to metres";
}

bool SW_PrepareDxf(const TQ_String& file, std::string& text, bool points, const TQ_String& failed,
                   TQ_Polyline::DxfContent* found) {
  const TQ_Polyline::DxfContent content = TQ_Polyline::PrepareDxfText(text, points);
  hatchSkipped = false;
  if (content.broken.Length() > 0) {
    TQ_Object::_execStatus =
        failed + ": line " + TQ_String(content.brokenLine) + ": " + content.broken;
    return false;
  }
  if (content.unitScale != 1.0) TQ_MSG("INFO: " << file << ": " << SW_DxfUnitText(content));
  if (content.unitTakenAsMetres) TQ_MSG("WARNING: " << file << ": " << SW_DxfUnitText(content));
  if (!content.skipped.empty()) {
    bool& hatch = hatchSkipped;
    hatch = false;
    for (const auto& [type, count] : content.skipped) hatch |= type == "HATCH";
    TQ_MSG("WARNING: " << file << ": not read: " << content.SkippedText()
                       << (hatch ? TQ_String(" (") + kHatchHint + ")" : TQ_String()));
  }
  if (found) {
    *found = content;
    return true;
  }
  if (content.bulges > 0)
    TQ_MSG("WARNING: " << file << ": " << content.bulges
                       << " arc segments (bulges) read as straight lines between their ends: "
                          "an outline with arcs encloses another area; export arcs as short segments");
  return true;
}

int SW_ReadLineFile(const TQ_String& file, const char* cannotOpen, TQ_List<TQ_Polyline>& lines,
                    TQ_List<TQ_String>& names, bool skipNotFinite, bool closeRings) {
  const TQ_String failed = "error occurred during import from '" + file + "'";
  // A FIFO is read from the copy of what its writer wrote; Ctrl-C ends the wait.
  std::FILE* copy = nullptr;
  if (!sw_OpenInput(file, copy)) return 1;
  const Closer closer{copy};
  TQ_TextReader reader(copy ? tq_FifoCopyPath(copy) : file);
  if (!reader.IsOpen()) {
    TQ_Object::_execStatus = TQ_CannotOpenText(cannotOpen, file, reader.OpenError());
    return 1;
  }
  const int oldLines = lines.count, oldNames = names.count;
  const bool dxf = SW_Polyline::Extension(file) != "nxyz";
  try {
    LinesRead read;
    TQ_Polyline::DxfContent content;
    {
      std::string text;
      if (!readText(reader, file, text)) {
        TQ_Object::_execStatus = failed + ": the file cannot be read";
        return 1;
      }
      if (dxf && !SW_PrepareDxf(file, text, false, failed, &content)) return 1;
      readLines(std::move(text), dxf, read);
    }
    // Arcs become chords; bulges the reader cannot place (those of POLYLINE
    // vertices) are counted.
    if (dxf && content.bulges > 0) {
      size_t next = 0;
      int drawn = 0;
      for (TQ_Polyline& l : read.lines) drawn += SW_ArcsAsChords(l, content, next);
      if (drawn > 0)
        TQ_MSG("INFO: " << file << ": " << drawn
                        << " arc segments (bulges) drawn as chords of at most 5 degrees");
      if (content.bulges > drawn)
        TQ_MSG("WARNING: " << file << ": " << content.bulges - drawn
                           << " arc segments (bulges) read as straight lines between their ends: "
                              "an outline with arcs encloses another area; export arcs as short segments");
    }
    if (read.stop.cause.Length() > 0) {
      TQ_Object::_execStatus =
          failed + ": line " + TQ_String(read.lineNumber) + ": " + read.stop.cause;
      return 1;
    }
    // A polyline whose points are all left out is no polyline either.
    int kept = 0;
    for (size_t k = 0; k < read.lines.size(); k++) {
      if (skipNotFinite) SW_SkipPointsNotFinite(read.lines[k], file, static_cast<int>(k) + 1);
      if (read.lines[k].points.count > 0) kept++;
    }
    if (kept == 0) {
      TQ_Object::_execStatus =
          failed + ": " + (dxf ? noPolyline() : TQ_String("the file holds no polyline"));
      return 1;
    }
    if (dxf) warnRingsInRings(file, read);
    lines.Redimension(oldLines + kept);
    names.Redimension(oldNames + kept);
    for (size_t k = 0; k < read.lines.size(); k++) {
      if (read.lines[k].points.count == 0) continue;
      TQ_Polyline& line = lines[lines.count++];
      SW_TakeOver(line, read.lines[k]);
      if (closeRings && line.closed) SW_CloseLine(line.points);
      names[names.count++] = read.layers[k];
    }
    return 0;
  } catch (const std::bad_alloc&) {
    lines.count = oldLines;
    names.count = oldNames;
    TQ_Object::_execStatus = failed + ": not enough memory for its polylines";
    return 1;
  }
}

int SW_WriteWholeFile(const TQ_String& path, const std::string& text) {
  TQ_OutputFile out(path);
  if (!out.get()) return 1;
  if (std::fwrite(text.data(), 1, text.size(), out.get()) != text.size()) return 1;
  return out.Commit() == 0 ? 0 : 1;
}

int SW_WriteBlockTag(TQ_Stream& s, const char* tag) {
  const int length = static_cast<int>(std::strlen(tag));
  int failed = (s << length).status;
  for (int i = 0; i < length; i++) failed |= (s << tag[i]).status;
  return failed;
}

std::string SW_ReadBlockTag(TQ_Stream& s) {
  int length = 0;
  std::string tag;
  if ((s >> length).status || length <= 0 || length > 32) return tag;
  for (int i = 0; i < length; i++) {
    char c = 0;
    if ((s >> c).status) return "";
    tag += c;
  }
  return tag;
}

int SW_Polyline::SaveData(TQ_Stream& s) const {
  const int failed = SW_WriteBlockTag(s, kTag);
  s << _polyline.points;
  if (failed || s.status) return ioFailure(*this, __FILE__, __LINE__);
  return 0;
}

int SW_Polyline::LoadData(TQ_Stream& s) {
  const std::string tag = SW_ReadBlockTag(s);
  if (tag != kTag && tag != kPolygonTag) return ioFailure(*this, __FILE__, __LINE__);
  if (tag == kPolygonTag) TQ_StreamReadOlderForm(s);
  // A count the file cannot hold, or a short body, leaves the vertices as they were.
  TQ_List<TQ_Vec> points;
  s >> points;
  if (s.status || !SW_PointsFinite(points)) return ioFailure(*this, __FILE__, __LINE__);
  _polyline.points = points;
  UpdateBoundingBox();
  return 0;
}

int SW_Polyline::ReadFromKOVIR99Ascii(std::istream& in) {
  _polyline.points.count = 0;
  long n = 0;
  if (!(in >> n)) return 1;
  // The count only bounds the loop: the list grows as points arrive.
  for (long i = 0; i < n; i++) {
    TQ_Vec p(0, 0, 0);
    double x = 0, y = 0;
    const bool gotX = static_cast<bool>(in >> x);
    if (gotX) p.x = x;
    const bool gotY = gotX && static_cast<bool>(in >> y);
    if (gotY) p.y = y;
    _polyline.points.Append(p);
    if (!gotY) return 1;
  }
  UpdateBoundingBox();
  return 0;
}

bool SW_ParseAnoHeader(const std::string& line, long long& count, std::string& word) {
  const char* s = line.c_str();
  char* end = nullptr;
  const long long v = std::strtoll(s, &end, 10);
  if (end == s) return false;
  char w[64] = "";
  // A longer word is cut to 63 characters; no listed colour is that long.
  if (std::sscanf(end, " %63s", w) != 1) return false;
  count = v;
  word = w;
  return true;
}

std::string SW_AnoCountRefused(long long count) {
  if (count < 0) return "point count " + std::to_string(count) + " below 0";
  if (count > INT_MAX) return "point count " + std::to_string(count) + " beyond any block";
  return "";
}

std::string SW_IdLengthCut(const TQ_String& file, int line, const std::string& name) {
  const size_t most = TQ_Object::kMaxIdLength;
  if (name.size() <= most) return name;
  TQ_MSG("WARNING: " << file << (line > 0 ? ":" + TQ_String(line) : TQ_String()) << ": a name of "
                     << name.size() << " characters is cut to its first " << most);
  return name.substr(0, most);
}

int SW_ReadAnoFile(const TQ_String& file, std::vector<SW_AnoBlock>& blocks) {
  const TQ_String failed = "error occurred during import from '" + file + "'";
  std::FILE* copy = nullptr;
  if (!sw_OpenInput(file, copy)) return 1;
  const Closer closer{copy};
  TQ_TextReader in(copy ? tq_FifoCopyPath(copy) : file);
  if (!in.IsOpen()) {
    TQ_Object::_execStatus = TQ_CannotOpenText("cannot open file ", file, in.OpenError());
    return 1;
  }
  const auto where = [&]() { return file + ":" + TQ_String(in.LineNumber()); };
  const auto blank = [](const std::string& s) {
    return s.find_first_not_of(" \t\f\v") == std::string::npos;
  };
  std::string line;
  // Blank lines between blocks are empty lines, not names.
  const auto nextNotBlank = [&]() {
    while (in.ReadLine(line))
      if (!blank(line)) return true;
    return false;
  };
  while (nextNotBlank()) {
    SW_AnoBlock block;
    block.nameLine = in.LineNumber();
    if (line.size() > 2) block.name = SW_IdLengthCut(file, in.LineNumber(), line);
    if (!in.ReadLine(line) || !SW_ParseAnoHeader(line, block.count, block.colour)) {
      block.headerLine = in.LineNumber();
      blocks.push_back(std::move(block));
      continue;
    }
    block.headerOk = true;
    block.headerLine = in.LineNumber();
    if (const std::string why = SW_AnoCountRefused(block.count); !why.empty()) {
      TQ_Object::_execStatus = failed + ": line " + TQ_String(in.LineNumber()) + ": " + why.c_str();
      return 1;
    }
    for (long long i = 0; i < block.count; i++) {
      const bool read = in.ReadLine(line);
      if (!read || blank(line)) {
        TQ_MSG("WARNING: " << (read ? where() : file + ":" + TQ_String(in.LineNumber() + 1))
                           << ": the block of line " << block.nameLine << " ends after " << i
                           << " of its " << block.count << " point lines");
        break;
      }
      std::string_view text(line), token;
      double xy[2];
      int n = 0;
      while (n < 2 && TQ_NextToken(text, token) && TQ_ParseNumber(token, xy[n])) n++;
      if (n < 2) {
        TQ_MSG("WARNING: " << where() << ": the point line '" << line.substr(0, 80)
                           << "' does not read: skipped");
        continue;
      }
      block.line.points.Append(TQ_Vec(xy[0], xy[1], 0));
    }
    blocks.push_back(std::move(block));
  }
  if (in.Failed()) {
    TQ_Object::_execStatus = failed + ": the file cannot be read";
    return 1;
  }
  return 0;
}

void SW_Polyline::TakeAnoBlock(SW_AnoBlock& block) {
  Set("AutoColored", "0");
  const AnoColor* found = nullptr;
  for (const AnoColor& c : kAnoColors)
    if (block.colour == c.name) found = &c;
  if (found)
    Set("Color", found->rgb);
  else
    Set("AutoColored", "1");
  SW_TakeOver(_polyline, block.line);
  _polyline.header = "";
  UpdateBoundingBox();
}
