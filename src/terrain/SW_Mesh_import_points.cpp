// Terrain files that are no rasters: scattered points of xyz files and of
// the POINT entities of DXF drawings, triangulated in the plane, and tbp
// files that bring their own triangles. Every reader reads the whole file
// into lists of its own first, so a file that cannot be read, or a triangle
// file that is malformed, leaves the mesh as it was; counts and vertex
// numbers of triangle files are checked before anything is allocated, and
// running out of memory fails the read.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "SW_ContourLines.h"
#include "SW_Mesh.h"
#include "SW_Mesh_files.h"
#include "TQ_FifoWait.h"
#include "SW_Polyline.h"
#include "SW_PolylineSet.h"
#include "TQ_Message.h"
#include "TQ_Polyline.h"
#include "TQ_System.h"
#include "TQ_TextReader.h"
#include "TQ_Triangulation2_predicates.h"

namespace {

// Beyond this no list of the mesh could be indexed by int.
constexpr int64_t kMaxItems = 200000000;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool finitePoint(const double p[3]) {
  return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

// The points of a point file as they are read: points that are not finite
// are skipped (the first is named with its line, the rest counted), and a
// file of more points than a mesh can hold fails.
class PointReader {
 public:
  // A FIFO is read from the copy of what its writer wrote.
  PointReader(const TQ_String& file, const char* kind)
      : copy_(fifoCopy(file)), reader(copy_ ? tq_FifoCopyPath(copy_) : opened_ ? file : TQ_String()),
        x(1024), file_(file), kind_(kind) {}
  ~PointReader() {
    if (copy_) std::fclose(copy_);
  }
  PointReader(const PointReader&) = delete;
  PointReader& operator=(const PointReader&) = delete;
  // false (with the status set) when there are too many points.
  bool Add(const double p[3]) {
    if (!finitePoint(p)) {
      if (skipped_++ == 0)
        TQ_MSG("WARNING: " << reader.Where() << ": a point that is not finite is skipped");
      return true;
    }
    if (x.count >= kMaxItems) {
      sw_ReadFailed(TQ_String("too many points in ") + kind_ + "file " + file_);
      return false;
    }
    try {
      x.Append(TQ_Vec(p[0], p[1], p[2]));
    } catch (const std::bad_alloc&) {
      OutOfMemory();
      return false;
    }
    return true;
  }
  // The reason the file could not be opened; nothing when the wait on a
  // FIFO has said why already.
  void OpenFailed(const char* what) {
    if (opened_) sw_ReadFailed(TQ_CannotOpenText(what, file_, reader.OpenError()));
  }
  void OutOfMemory() {
    sw_ReadFailed(TQ_String("not enough memory for the points of ") + kind_ + "file " + file_);
  }
  // false (with the status set) when reading stopped on an error.
  bool Finish() {
    if (reader.Failed()) {
      sw_ReadFailed(TQ_String("cannot read ") + kind_ + "file " + file_);
      return false;
    }
    if (skipped_ > 1)
      TQ_MSG("WARNING: " << skipped_ << " points that are not finite skipped in " << file_);
    return true;
  }


 private:
  std::FILE* fifoCopy(const TQ_String& file) {
    std::FILE* copy = nullptr;
    opened_ = sw_OpenInput(file, copy);
    return copy;
  }
  bool opened_ = false;
  std::FILE* copy_;

 public:
  TQ_TextReader reader;
  TQ_List<TQ_Vec> x;

 private:
  TQ_String file_;
  const char* kind_;
  int skipped_ = 0;
};

int64_t fileSize(std::FILE* f) {
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return st.st_size;
}

}  // namespace

bool sw_NumberUnderflows(std::string_view number) {
  size_t i = 0;
  const size_t n = number.size();
  if (i < n && (number[i] == '+' || number[i] == '-')) i++;
  // The power of ten of the first significant digit.
  long long magnitude = 0;
  long long integerDigits = 0;
  for (; i < n && number[i] >= '0' && number[i] <= '9'; i++)
    if (integerDigits > 0 || number[i] != '0') integerDigits++;
  if (integerDigits > 0) {
    magnitude = integerDigits - 1;
  } else if (i < n && number[i] == '.') {
    long long zeros = 0;
    for (i++; i < n && number[i] == '0'; i++) zeros++;
    magnitude = -(zeros + 1);
  }
  while (i < n && ((number[i] >= '0' && number[i] <= '9') || number[i] == '.')) i++;
  if (i < n && (number[i] == 'e' || number[i] == 'E')) {
    i++;
    bool negative = false;
    if (i < n && (number[i] == '+' || number[i] == '-')) negative = number[i++] == '-';
    // An exponent beyond any digit count decides alone: stop adding there.
    constexpr long long kLarge = 1LL << 50;
    long long exponent = 0;
    for (; i < n && number[i] >= '0' && number[i] <= '9' && exponent < kLarge; i++)
      exponent = 10 * exponent + (number[i] - '0');
    magnitude += negative ? -exponent : exponent;
  }
  return magnitude < 0;
}

int sw_LeadingNumbers(std::string_view text, double* out, int n) {
  size_t i = 0;
  for (int k = 0; k < n; k++) {
    while (i < text.size() && isBlank(text[i])) i++;
    size_t start = i;
    if (i < text.size() && text[i] == '+') {
      start++;
      // "+-1" is no number for " %lf" either.
      if (start < text.size() && text[start] == '-') return k;
    }
    double v;
    const auto r = std::from_chars(text.data() + start, text.data() + text.size(), v);
    if (r.ec == std::errc::result_out_of_range) {
      // As strtod: a number too small gives 0, too large an infinity.
      const std::string_view number(text.data() + start, static_cast<size_t>(r.ptr - text.data()) - start);
      const bool negative = !number.empty() && number[0] == '-';
      if (sw_NumberUnderflows(number))
        v = negative ? -0.0 : 0.0;
      else
        v = negative ? -HUGE_VAL : HUGE_VAL;
    } else if (r.ec != std::errc()) {
      return k;
    }
    out[k] = v;
    i = static_cast<size_t>(r.ptr - text.data());
  }
  return n;
}

bool sw_ReplaceByCells(SW_Mesh& m, TQ_List<TQ_Vec>& x, TQ_List<IA4>& cells, bool normals) {
  // The old mesh stays aside until the new one is complete.
  TQ_List<TQ_Vec> oldX, oldNormals;
  TQ_List<IA4> oldCells, oldNeighbours;
  TQ_List<int> oldSegments;
  const auto swapOld = [&] {
    sw_SwapLists(m._x, oldX);
    sw_SwapLists(m._lcv, oldCells);
    sw_SwapLists(m._lcc, oldNeighbours);
    sw_SwapLists(m._vertexNormals, oldNormals);
    sw_SwapLists(m._segments, oldSegments);
  };
  std::unique_ptr<SW_ContourLines> oldContours = std::move(m._contourLines);
  const int cartesian = m._cartesian, honeyComb = m._honeyComb;
  const TQ_Vec normal = m._normal;
  swapOld();
  m.Clear();
  sw_SwapLists(m._x, x);
  sw_SwapLists(m._lcv, cells);
  try {
    m.ComputeConnectivity();
    if (normals) m.ComputeVertexNormals();
  } catch (const std::bad_alloc&) {
    sw_SwapLists(m._x, x);
    sw_SwapLists(m._lcv, cells);
    m.Clear();
    swapOld();
    m._contourLines = std::move(oldContours);
    m._cartesian = cartesian;
    m._honeyComb = honeyComb;
    m._normal = normal;
    m._lvv.count = 0;  // rebuilt on demand
    return false;
  }
  return true;
}

void SW_Mesh::takePoints(TQ_List<TQ_Vec>& points, const TQ_String& file) {
  TQ_MSG("read " << points.count << " points from " << file);
  TQ_List<IA4> cells;
  if (planeCells(points, cells, file)) return;
  // The list read grew by doubling: the mesh keeps what it holds.
  try {
    points.Redimension(points.count);
  } catch (const std::bad_alloc&) {
  }
  if (!sw_ReplaceByCells(*this, points, cells, false))
    sw_ReadFailed("not enough memory for the mesh of " + file + "; the mesh is unchanged");
}

namespace {

// Whether a line writes its numbers with decimal commas ("601250,5
// 191000,3 5200,7"): read with the comma as a separator it would give
// other coordinates. Commas between numbers ("100,200,50", "100, 200, 50")
// are separators.
bool decimalCommas(const std::string& line) {
  std::string t;
  for (size_t i = 0; i < line.size(); i++) {
    if (line[i] == ',' )
      while (i + 1 < line.size() && (line[i + 1] == ' ' || line[i + 1] == '\t')) i++;
    t.push_back(line[i]);
  }
  int tokens = 0, withComma = 0;
  size_t i = 0;
  while (tokens < 3) {
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == ';' || t[i] == '\r')) i++;
    if (i >= t.size()) break;
    size_t e = i;
    while (e < t.size() && t[e] != ' ' && t[e] != '\t' && t[e] != ';' && t[e] != '\r') e++;
    std::string w = t.substr(i, e - i);
    const int comma = tq_DecimalCommaToPoint(w);
    if (comma < 0) return false;
    withComma += comma;
    double v;
    if (sw_LeadingNumbers(w, &v, 1) != 1) return false;
    tokens++;
    i = e;
  }
  return tokens == 3 && withComma > 0;
}

}  // namespace

void SW_Mesh::LoadXyz(const TQ_String& file) {
  PointReader in(file, "");
  if (!in.reader.IsOpen()) {
    in.OpenFailed("cannot open file ");
    return;
  }
  TQ_MSG("reading xyz file " << file << "...");
  int semicolonLine = 0;  // the first line of numbers separated by ';'
  try {
    std::string line, clean;
    while (in.reader.ReadLine(line)) {
      if (decimalCommas(line)) {
        sw_ReadFailed("cannot read xyz file " + file + ": line " +
                      TQ_String(in.reader.LineNumber()) + " writes its numbers with decimal commas ('" +
                      TQ_String(line.substr(0, 60).c_str()) +
                      "'): write them with decimal points; the mesh is unchanged");
        return;
      }
      clean.clear();
      for (char c : line)
        if (c != '\0') clean.push_back(c == ',' ? ' ' : c);
      double p[3];
      if (sw_LeadingNumbers(clean, p, 3) == 3) {
        if (!in.Add(p)) return;
      } else if (semicolonLine == 0 && line.find(';') != std::string::npos) {
        for (char& c : clean)
          if (c == ';') c = ' ';
        if (sw_LeadingNumbers(clean, p, 3) == 3) semicolonLine = in.reader.LineNumber();
      }
    }
  } catch (const std::bad_alloc&) {
    // A line longer than the memory holds.
    in.OutOfMemory();
    return;
  }
  if (!in.Finish()) return;
  // A file without a single point is no terrain: the mesh stays.
  if (in.x.count == 0) {
    sw_ReadFailed("no point in file " + file +
                  (semicolonLine > 0 ? ": line " + TQ_String(semicolonLine) +
                                           " separates its numbers with ';': separate them with "
                                           "blanks or commas"
                                     : TQ_String()));
    return;
  }
  takePoints(in.x, file);
}

namespace {

// The POINT entities of a DXF drawing; false (status set) when the file
// cannot be read.
bool readDxfPoints(const TQ_String& file, TQ_List<TQ_Vec>& x) {
  PointReader in(file, "dxf ");
  if (!in.reader.IsOpen()) {
    in.OpenFailed("cannot open dxf file ");
    return false;
  }
  TQ_MSG("reading points from " << file);
  try {
    std::string text, line;
    while (in.reader.ReadLine(line)) {
      text += line;
      text += '\n';
    }
    if (in.reader.Failed()) return in.Finish();
    const TQ_Polyline::DxfContent content = TQ_Polyline::PrepareDxfText(text, true);
    if (content.broken.Length() > 0) {
      sw_ReadFailed("cannot read dxf file " + file + ": line " + TQ_String(content.brokenLine) +
                    ": " + content.broken + "; the mesh is unchanged");
      return false;
    }
    if (content.unitScale != 1.0) TQ_MSG("INFO: " << file << ": " << SW_DxfUnitText(content));
    if (content.unitTakenAsMetres) TQ_MSG("WARNING: " << file << ": " << SW_DxfUnitText(content));
    if (!content.skipped.empty())
      TQ_MSG("WARNING: " << file << ": not read: " << content.SkippedText());
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      lines.emplace_back(text, at, end - at);
      at = end + 1;
    }
    if (content.paired) {
      // Group by group: a POINT is complete at the next entity; one without
      // a height (a 2D point) lies at 0, one without x or y is no point.
      int noPlace = 0;
      bool open = false, has[3] = {false, false, false};
      double p[3] = {0, 0, 0};
      const auto close = [&]() {
        if (!open) return true;
        open = false;
        if (!has[0] || !has[1]) {
          noPlace++;
          return true;
        }
        if (!has[2]) p[2] = 0;
        return in.Add(p);
      };
      for (size_t i = 0; i + 1 < lines.size(); i += 2) {
        const std::string& code = lines[i];
        const std::string& value = lines[i + 1];
        if (code == "  0") {
          if (!close()) return false;
          open = value == "POINT";
          has[0] = has[1] = has[2] = false;
          continue;
        }
        if (!open) continue;
        const int coordinate = code == " 10" ? 0 : code == " 20" ? 1 : code == " 30" ? 2 : -1;
        if (coordinate >= 0) has[coordinate] = sw_LeadingNumbers(value, &p[coordinate], 1) == 1;
      }
      if (!close()) return false;
      if (noPlace > 0)
        TQ_MSG("WARNING: " << file << ": " << noPlace
                           << " POINT entities without their x or y are not read");
    } else {
      bool open = false;
      double p[3] = {0, 0, 0};  // x and y carry over from one point to the next
      for (size_t i = 0; i < lines.size(); i++) {
        if (lines[i] == "POINT") {
          open = true;
          continue;
        }
        if (!open) continue;
        const std::string& l = lines[i];
        const int coordinate = l == " 10" ? 0 : l == " 20" ? 1 : l == " 30" ? 2 : -1;
        if (coordinate < 0) continue;
        if (i + 1 >= lines.size() || sw_LeadingNumbers(lines[++i], &p[coordinate], 1) < 1) {
          open = false;
          continue;
        }
        if (coordinate != 2) continue;
        open = false;
        if (!in.Add(p)) return false;
      }
    }
  } catch (const std::bad_alloc&) {
    in.OutOfMemory();
    return false;
  }
  if (!in.Finish()) return false;
  sw_SwapLists(x, in.x);
  return true;
}

}  // namespace

void SW_Mesh::LoadDxfPoints(const TQ_String& file) {
  TQ_List<TQ_Vec> x;
  if (readDxfPoints(file, x)) takePoints(x, file);
}

void SW_Mesh::LoadTbp(const TQ_String& file) {
  std::FILE* f = nullptr;
  if (!sw_OpenInput(file, f)) return;
  int err = 0;
  if (!f) {
    err = TQ_ReadError(file);
    if (err == 0) f = std::fopen(file.c_str(), "rb");
    if (!f && err == 0) err = errno;
  }
  if (!f) {
    sw_ReadFailed(TQ_CannotOpenText("cannot open file ", file, err));
    return;
  }
  TQ_MSG("reading tbp file " << file << "...");
  (void)LoadTbp(f, fileSize(f), file);
  std::fclose(f);
}

int SW_Mesh::LoadTbp(std::FILE* file, int64_t size, const TQ_String& name) {
  SW_FileWords words(file);
  auto malformed = [&](const char* what) {
    sw_ReadFailed("malformed tbp file " + name + " at line " + TQ_String(words.LineNumber()) + ": " +
                  what);
    return 1;
  };
  std::string_view w;
  // A number too small for the doubles is 0, as strtod reads it.
  auto number = [&](double& v) {
    return words.Next(w) && (TQ_ParseNumber(w, v) || (sw_ParseHeight(w, v) && v == 0));
  };
  auto count = [&](long long& v) { return words.Next(w) && TQ_ParseNumber(w, v); };

  // The lists grow with what is read: a count the file backs with a few
  // bytes per item would otherwise claim four times the file's size at once.
  constexpr long long kFirstCapacity = 1 << 16;
  TQ_List<TQ_Vec> x;
  TQ_List<IA4> cells;
  std::vector<int> lineOf;  // of each cell kept, for the refusal
  long long discarded = 0;
  double area = 0;  // twice the plane area of the cells
  try {
    double box[6];
    for (double& b : box)
      if (!number(b)) return malformed("the bounding box needs six numbers");
    TQ_MSG("xMin:" << box[0] << " " << box[1] << " " << box[2]);
    TQ_MSG("xMax:" << box[3] << " " << box[4] << " " << box[5]);

    // A vertex takes three numbers and a triangle four, each at least a
    // digit and a separator; a stream of unknown size is held to what it
    // yields.
    long long nV;
    if (!count(nV)) return malformed("no vertex count");
    if (nV < 0 || nV > kMaxItems || (size >= 0 && nV * 6 > size + 1))
      return malformed("vertex count out of range");
    x.Redimension(static_cast<int>(std::min(nV, kFirstCapacity)));
    TQ_MSG(nV << " vertices...");
    for (long long i = 0; i < nV; i++) {
      double p[3];
      if (!number(p[0]) || !number(p[1]) || !number(p[2])) return malformed("a vertex needs three numbers");
      if (!finitePoint(p)) return malformed("a vertex that is not finite");
      x.Append(TQ_Vec(p[0], p[1], p[2]));
    }

    long long nT;
    if (!count(nT)) return malformed("no triangle count");
    if (nT < 0 || nT > kMaxItems || (size >= 0 && nT * 8 > size + 1))
      return malformed("triangle count out of range");
    cells.Redimension(static_cast<int>(std::min(nT, kFirstCapacity)));
    TQ_MSG(nT << " triangles...");
    for (long long t = 0; t < nT; t++) {
      long long v[3];
      double patch;
      if (!count(v[0]) || !count(v[1]) || !count(v[2]) || !number(patch))
        return malformed("a triangle needs three vertex numbers and a fourth number");
      for (long long& k : v)
        if (k < 1 || k > nV) return malformed("a vertex number outside 1 .. the vertex count");
      const TQ_Vec &a = x.data[v[0] - 1], &b = x.data[v[1] - 1], &c = x.data[v[2] - 1];
      if (orient2Sign(TQ_Vec2(a.x, a.y), TQ_Vec2(b.x, b.y), TQ_Vec2(c.x, c.y)) > 0) {
        cells.Append(IA4{{static_cast<int>(v[0] - 1), static_cast<int>(v[1] - 1),
                          static_cast<int>(v[2] - 1), -1}});
        lineOf.push_back(words.LineNumber());
        area += (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
      } else {
        discarded++;
      }
    }
    // Words after the last triangle: the counts are too small for what the
    // file holds (or another file is appended), and the rest is not read.
    if (words.Next(w))
      TQ_MSG("WARNING: tbp file " << name << " goes on after its " << nT
                                   << " triangles: line " << words.LineNumber()
                                   << " and what follows are left out");
    // Finite vertices far apart can still make an area beyond the doubles.
    if (!std::isfinite(area)) return malformed("triangles whose area is beyond the numbers");
    // A file of only clockwise or flat triangles (another tool's winding)
    // is no terrain: refused, not taken as an empty mesh.
    if (cells.count == 0) {
      sw_ReadFailed("cannot read tbp file " + name + ": " +
                    (nT == 0 ? TQ_String("it holds no triangle")
                             : "none of its " + TQ_String(std::to_string(nT).c_str()) +
                                   " triangles has its corners counter-clockwise seen from "
                                   "above with an area") +
                    ", so it gives no cell; the mesh is unchanged");
      return 1;
    }
    // Triangles given twice or lying over each other count their ground
    // twice, and the saved mesh would not load.
    int other = -1;
    std::string why;
    const int bad = sw_CellFault(x, cells, other, why);
    if (bad >= 0) {
      sw_ReadFailed("malformed tbp file " + name + " at line " + TQ_String(lineOf[bad]) +
                    ": the triangle " + why.c_str() +
                    (other >= 0 ? " the triangle of line " + TQ_String(lineOf[other]) : TQ_String()) +
                    "; the mesh is unchanged");
      return 1;
    }
  } catch (const std::bad_alloc&) {
    sw_ReadFailed("not enough memory for the tbp file " + name);
    return 1;
  }

  TQ_MSG("reading tbp file " << name << " done");
  if (discarded > 0) TQ_MSG(discarded << " cells discarded because of zero or negative area!");
  if (!sw_ReplaceByCells(*this, x, cells, true)) {
    sw_ReadFailed("not enough memory for the tbp file " + name);
    return 1;
  }
  return 0;
}

namespace {

double cross(const TQ_Vec2& o, const TQ_Vec2& a, const TQ_Vec2& b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// The convex hull, counter-clockwise, without points on its sides.
std::vector<TQ_Vec2> convexHull(std::vector<TQ_Vec2> p) {
  std::sort(p.begin(), p.end(), [](const TQ_Vec2& a, const TQ_Vec2& b) {
    return a.x != b.x ? a.x < b.x : a.y < b.y;
  });
  p.erase(std::unique(p.begin(), p.end(),
                      [](const TQ_Vec2& a, const TQ_Vec2& b) { return a.x == b.x && a.y == b.y; }),
          p.end());
  if (p.size() < 3) return p;
  std::vector<TQ_Vec2> h(2 * p.size());
  size_t k = 0;
  for (size_t i = 0; i < p.size(); i++) {
    while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0) k--;
    h[k++] = p[i];
  }
  for (size_t i = p.size() - 1, t = k + 1; i-- > 0;) {
    while (k >= t && cross(h[k - 2], h[k - 1], p[i]) <= 0) k--;
    h[k++] = p[i];
  }
  h.resize(k - 1);
  return h;
}

double hullArea(const std::vector<TQ_Vec2>& h) {
  double a = 0;
  for (size_t i = 0; i < h.size(); i++) {
    const TQ_Vec2 &p = h[i], &q = h[(i + 1) % h.size()];
    a += p.x * q.y - q.x * p.y;
  }
  return 0.5 * a;
}

// The plan distance of q from the convex polygon h (counter-clockwise); 0
// inside or on it, up to tolerance.
double distanceOutside(const std::vector<TQ_Vec2>& h, const TQ_Vec2& q, double tolerance) {
  bool outside = false;
  for (size_t i = 0; i < h.size() && !outside; i++) {
    const TQ_Vec2 &a = h[i], &b = h[(i + 1) % h.size()];
    outside = cross(a, b, q) < -tolerance * std::hypot(b.x - a.x, b.y - a.y);
  }
  if (!outside) return 0;
  double best = INFINITY;
  for (size_t i = 0; i < h.size(); i++) {
    const TQ_Vec2 &a = h[i], &b = h[(i + 1) % h.size()];
    const double ex = b.x - a.x, ey = b.y - a.y, l2 = ex * ex + ey * ey;
    const double t = l2 > 0 ? std::clamp(((q.x - a.x) * ex + (q.y - a.y) * ey) / l2, 0.0, 1.0) : 0;
    best = std::min(best, std::hypot(a.x + t * ex - q.x, a.y + t * ey - q.y));
  }
  return best;
}

}  // namespace

TQ_String SW_Mesh::linesPastPoints(const TQ_List<TQ_Vec>& points,
                                   const TQ_List<TQ_Polyline>& polylines) {
  std::vector<TQ_Vec2> own;
  for (int i = 0; i < points.count; i++) {
    const TQ_Vec& p = points.data[i];
    if (std::isfinite(p.x) && std::isfinite(p.y)) own.emplace_back(p.x, p.y);
  }
  const std::vector<TQ_Vec2> hull = convexHull(own);
  // Points that make no ground of their own are widened by nothing: the
  // lines are the terrain.
  const double area = hull.size() >= 3 ? hullArea(hull) : 0;
  if (!(area > 0)) return "";
  double scale = 0;
  for (const TQ_Vec2& p : hull) scale = std::max({scale, std::fabs(p.x), std::fabs(p.y)});
  const double tolerance = 1e-9 * scale;
  std::vector<TQ_Vec2> all = hull;
  int outside = 0, lines = 0, first = -1;
  double farthest = 0;
  for (int l = 0; l < polylines.count; l++) {
    bool past = false;
    for (int k = 0; k < polylines.data[l].points.count; k++) {
      const TQ_Vec& q = polylines.data[l].points.data[k];
      if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z)) continue;
      const double d = distanceOutside(hull, TQ_Vec2(q.x, q.y), tolerance);
      if (!(d > 0)) continue;
      outside++;
      past = true;
      farthest = std::max(farthest, d);
      all.emplace_back(q.x, q.y);
    }
    if (past && lines++ == 0) first = l;
  }
  if (outside == 0) return "";
  const double more = hullArea(convexHull(all)) - area;
  std::ostringstream text;
  text << std::setprecision(6) << outside << (outside == 1 ? " point" : " points") << " of "
       << lines << (lines == 1 ? " break line" : " break lines") << " (polyline " << first + 1
       << " first) " << (outside == 1 ? "lies" : "lie") << " outside the drawing's points, up to "
       << farthest << " m beyond them: the terrain is widened to them by " << more
       << " m2 of ground that only the lines and the outermost points shape";
  return text.str().c_str();
}

namespace {

// The polylines of a drawing for its terrain: 0, or 1 (no file), 2 (no
// memory), 3 (a broken drawing or an entity cut short: content says where).
int dxfLines(const TQ_String& file, TQ_List<TQ_Polyline>& polylines,
             TQ_Polyline::DxfContent& content) {
  std::string text;
  if (const int failed = TQ_Polyline::ReadWholeText(file, text)) return failed == 2 ? 2 : 1;
  content = TQ_Polyline::PrepareDxfText(text, false);
  if (content.broken.Length() > 0) return 3;
  std::istringstream in(std::move(text));
  try {
    TQ_Polyline scratch;
    TQ_String name;
    TQ_Polyline::ReadStop stop;
    while (scratch.ReadFromDxf(in, name, &stop)) {
      // Every section's end closes a read: only one with points is a line.
      if (scratch.points.count > 0) polylines.Append(scratch);
      scratch.points.count = 0;
      scratch.header = "";
    }
    if (stop.cause.Length() > 0) {
      const std::string_view all = in.view();
      const size_t at = std::min(static_cast<size_t>(std::max(stop.at, 0LL)), all.size());
      content.broken = stop.cause;
      content.brokenLine = 1 + static_cast<int>(std::count(all.begin(), all.begin() + at, '\n'));
      return 3;
    }
    // Arcs of the drawing's lines become chords, as for its lines alone.
    size_t next = 0;
    int drawn = 0;
    for (int i = 0; i < polylines.count; i++) drawn += SW_ArcsAsChords(polylines[i], content, next);
    // A contour drawn closed keeps its last side as a break line.
    for (int i = 0; i < polylines.count; i++)
      if (polylines[i].closed) SW_CloseLine(polylines[i].points);
    if (drawn > 0)
      TQ_MSG("INFO: " << file << ": " << drawn
                      << " arc segments (bulges) drawn as chords of at most 5 degrees");
  } catch (const std::bad_alloc&) {
    return 2;
  }
  return 0;
}

}  // namespace

bool SW_Mesh::importPointsOrLines(const TQ_String& file, const TQ_String& ext) {
  if (ext == "xyz") {
    LoadXyz(file);
  } else if (ext == "tbp") {
    LoadTbp(file);
  } else if (ext == "nxyz") {
    // Nothing to triangulate: the mesh is not emptied for a file that
    // holds no line.
    TQ_List<TQ_Polyline> polylines;
    if (sw_ReadLinesForMesh(file, polylines)) {
      TQ_List<TQ_Vec> x;
      TQ_List<int> segments;
      takeLines(x, segments, polylines, file);
    }
  } else if (ext == "dxf") {
    // The drawing's points, with its polylines as break lines, triangulated
    // once: the mesh changes only when the whole drawing makes a terrain.
    TQ_List<TQ_Vec> x;
    if (!readDxfPoints(file, x)) return true;
    TQ_MSG("read " << x.count << " points from " << file);
    TQ_List<TQ_Polyline> polylines;
    TQ_List<TQ_String> layers;
    TQ_List<int> segments;
    TQ_Polyline::DxfContent content;
    if (const int failed = dxfLines(file, polylines, content))
      sw_ReadFailed(failed == 2   ? "not enough memory to read " + file + "; the mesh is unchanged"
                    : failed == 3 ? "cannot read dxf file " + file + ": line " +
                                        TQ_String(content.brokenLine) + ": " + content.broken +
                                        "; the mesh is unchanged"
                                  : TQ_CannotOpenText("cannot open dxf file ", file));
    else {
      const TQ_String widened = linesPastPoints(x, polylines);
      takeLines(x, segments, polylines, file);
      if (_execStatus.Length() == 0 && widened.Length() > 0)
        TQ_MSG("WARNING: " << file << ": " << widened);
    }
  } else {
    return false;
  }
  return true;
}

void SW_Mesh::importAnnotations(const TQ_String& file) {
  if (!TQ_System::FileExists(file) || !_parent || !_parent->_parent) return;
  TQ_Object* lines = _parent->_parent->Component("Polylines");
  if (!lines) return;
  const char* s = file.c_str();
  const char* slash = std::strrchr(s, '/');
  TQ_String id(slash ? slash + 1 : s);
  id.RemoveExtension();
  auto* set = new SW_PolylineSet(id, lines);
  lines->AddComponent(set);
  // The terrain is read: a companion that cannot be read is worth a
  // warning, not the failure of the import.
  const TQ_String status = _execStatus;
  set->Import(file);
  if (_execStatus.Length() > 0) {
    TQ_MSG("WARNING: annotation file " << file << ": " << _execStatus);
    // A companion that gave nothing leaves no empty set behind.
    if (set->NumMembers() == 0) (void)lines->DeleteComponent(set->_id);
  }
  _execStatus = status;
  TQ_Object* found = lines->Component(id);
  if (found && found->IsOfType("PolylineSet")) static_cast<SW_PolylineSet*>(found)->ProjectOnto(IdAbs());
}
