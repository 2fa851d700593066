// DXF polylines: the writer of one 3D POLYLINE entity, the line scanner that
// reads POLYLINE and LWPOLYLINE entities back, and the loader of whole DXF
// files. The scanner reacts to single lines rather than pairing group codes
// with values; it reads what the usual writers produce, with or without
// carriage returns before the line ends.
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <istream>
#include <new>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "TQ_Polyline.h"

int TQ_Polyline::_importXDICT = 0;

namespace {

// A map coordinate in full (the shortest text that reads back the same
// double): nine digits keep only centimetres at y 5,000,000.
void writeFull(std::ostream& out, double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.write(buf, r.ptr - buf);
}

// Reads a whole line and drops one carriage return before its end.
bool readDxfLine(std::istream& in, std::string& line) {
  if (!std::getline(in, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// Whether the line's first three characters are code (a group code line such
// as " 10"; the scanner compares no more than that).
bool beginsWith(const std::string& line, const char* code) {
  return line.size() >= 3 && line.compare(0, 3, code) == 0;
}

bool readDouble(const std::string& line, double& v) {
  return std::sscanf(line.c_str(), " %lf", &v) == 1;
}

bool readCount(const std::string& line, long long& v) {
  const char* s = line.c_str();
  char* end = nullptr;
  long long r = std::strtoll(s, &end, 10);
  if (end == s) return false;
  v = r;
  return true;
}

// An entity type line "SEQEND" or "ENDSEC", blanks around it allowed. Only
// the whole line counts: a layer such as "ENDSEC_A" on a VERTEX must not end
// the entity.
bool isSectionOrSequenceEnd(const std::string& line) {
  size_t b = line.find_first_not_of(" \t");
  if (b == std::string::npos) return false;
  size_t e = line.find_last_not_of(" \t");
  std::string word = line.substr(b, e - b + 1);
  return word == "SEQEND" || word == "ENDSEC";
}

// The characters of cp1252's bytes 0x80 to 0x9F; the five it leaves
// undefined map to themselves, as the usual converters do.
const unsigned short kCp1252High[32] = {
    0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

// A layer name for a drawing whose code page is cp1252: ASCII stays, a
// character cp1252 holds becomes its byte, any other its \U+XXXX escape.
// Text that is no UTF-8 is written as it is.
std::string toCp1252(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += s[i++];
      continue;
    }
    const size_t more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
    if (c < 0xC2 || c > 0xF4 || s.size() - i <= more) return s;
    unsigned long cp = c & (0x3F >> more);
    for (size_t k = 1; k <= more; k++) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) return s;
      cp = (cp << 6) | (b & 0x3F);
    }
    i += 1 + more;
    int byte = cp >= 0xA0 && cp <= 0xFF ? static_cast<int>(cp) : -1;
    for (int k = 0; k < 32 && byte < 0; k++)
      if (kCp1252High[k] == cp && cp >= 0x100) byte = 0x80 + k;
    if (byte >= 0) {
      out += static_cast<char>(byte);
    } else if (cp > 0xFFFF) {
      out += '_';
    } else {
      char e[16];
      std::snprintf(e, sizeof e, "\\U+%04lX", cp);
      out += e;
    }
  }
  return out;
}

void setCoordinate(TQ_Vec& p, int axis, double v) {
  if (axis == 0)
    p.x = v;
  else if (axis == 1)
    p.y = v;
  else
    p.z = v;
}

}  // namespace

int TQ_Polyline::WriteToDxf(const TQ_String& layer, std::ostream& out, int precision,
                            int asClosed) const {
  // Flag 8 is an open 3D polyline, 9 a closed one. A line whose last point
  // repeats its first (a closed contour) is closed. The flag closes it: the
  // repeated vertex would be a side of no length to every reader, and our
  // readers put it back on a line drawn closed.
  int n = points.count;
  bool isClosed = asClosed != 0;
  const bool returns = n >= 2 && points.data[0].x == points.data[n - 1].x &&
                       points.data[0].y == points.data[n - 1].y &&
                       points.data[0].z == points.data[n - 1].z;
  if (returns && n >= 3) isClosed = true;
  if (returns && isClosed) n--;
  const std::string layerText = toCp1252(layer.c_str());
  out << "  0\nPOLYLINE\n  8\n" << layerText << '\n';
  out << " 10\n  0\n 20\n  0\n 30\n  0\n";
  // The open flag goes unpadded: a value line "  8" reads like the layer
  // group code to a line scanner.
  out << " 70\n" << (isClosed ? "  9" : "8") << '\n';
  out << " 66\n  1\n";
  std::streamsize oldPrecision = out.precision(precision);
  std::ios_base::fmtflags oldFlags = out.flags();
  out.unsetf(std::ios_base::floatfield);  // general notation
  for (int i = 0; i < n; i++) {
    const TQ_Vec& p = points.data[i];
    out << "  0\nVERTEX\n  8\n" << layerText << "\n 70\n32\n";
    out << " 10\n";
    writeFull(out, p.x);
    out << "\n 20\n";
    writeFull(out, p.y);
    out << "\n 30\n" << p.z << '\n';
  }
  out.flags(oldFlags);
  out.precision(oldPrecision);
  out << "  0\nSEQEND\n";
  return out.fail() ? 1 : 0;
}

int TQ_Polyline::ReadFromDxf(std::istream& in, TQ_String& name, ReadStop* stop) {
  name = "";
  closed = 0;
  if (stop) *stop = ReadStop();
  if (!in.good()) return 0;

  enum class Lw { None, InEntity, LayerNext, CountNext, Vertices };
  enum Pending { kNone = -1, kX = 0, kY = 1, kZ = 2 };
  Lw lw = Lw::None;
  long long remaining = 0;  // LWPOLYLINE vertices still announced by group 90
  int pending = kNone;      // coordinate the next value line gives
  double elevation = 0.0;   // LWPOLYLINE group 38
  bool inPolyline = false;
  bool layerNext = false;
  bool layerTaken = false;  // a POLYLINE has one layer; a later "  8" is a value
  bool inVertex = false;

  const int start = points.count;
  long long lineAt = -1;    // stream position of the line last read
  long long entityAt = -1;  // of the entity line of the entity being read
  const char* entity = "";  // its type
  // An entity cut short (end of data, too few vertices for its count, a
  // negative count) is a failed read: nothing of it stays.
  auto fail = [&](const std::string& cause = "") {
    points.count = start;
    name = "";
    if (stop && entityAt >= 0) {
      stop->cause =
          cause.empty() ? (std::string(entity) + " entity cut short").c_str() : cause.c_str();
      stop->at = entityAt;
    }
    return 0;
  };
  auto entityPoints = [&]() { return points.count - start; };
  int lwStart = start;      // points before the LWPOLYLINE being read
  long long announced = 0;  // its group 90
  auto shortCount = [&]() {
    return "LWPOLYLINE of " + std::to_string(announced) + " vertices cut short after " +
           std::to_string(points.count - lwStart);
  };

  std::string line;
  for (;;) {
    if (stop) lineAt = static_cast<long long>(in.tellg());
    if (!readDxfLine(in, line)) return fail();

    if (line == "LWPOLYLINE") {
      if (lw == Lw::Vertices && remaining > 0) return fail(shortCount());
      lw = Lw::InEntity;
      entityAt = lineAt;
      entity = "LWPOLYLINE";
      lwStart = points.count;
      announced = 0;
      continue;
    }

    bool toPolylineRules = false;
    switch (lw) {
      case Lw::InEntity:
        if (_importXDICT && line.find("ACAD_XDICTIONARY") != std::string::npos) {
          std::string code, handle;
          if (!readDxfLine(in, code) || !readDxfLine(in, handle)) return fail();
          name = TQ_String("XDICT ") + handle.c_str();
          continue;
        }
        if (beginsWith(line, "  8")) {
          lw = Lw::LayerNext;
          continue;
        }
        if (beginsWith(line, " 90")) {
          lw = Lw::CountNext;
          continue;
        }
        if (beginsWith(line, " 70")) {
          std::string value;
          if (!readDxfLine(in, value)) return fail();
          closed = std::strtol(value.c_str(), nullptr, 10) & 1;
          continue;
        }
        break;
      case Lw::LayerNext:
        if (_importXDICT)
          name = name + " " + line.c_str();
        else
          name = line.c_str();
        lw = Lw::InEntity;
        continue;
      case Lw::CountNext:
        if (readCount(line, remaining)) {
          if (remaining < 0)
            return fail("LWPOLYLINE vertex count " + std::to_string(remaining) + " below 0");
          announced = remaining;
          lw = Lw::Vertices;
          continue;
        }
        break;
      case Lw::Vertices:
        if (pending == kNone && entityPoints() == 0 && beginsWith(line, " 70")) {
          std::string value;
          if (!readDxfLine(in, value)) return fail();
          closed = std::strtol(value.c_str(), nullptr, 10) & 1;
          continue;
        }
        if (remaining != 0 && beginsWith(line, " 10")) {
          TQ_Vec p;
          p.x = 0.0;
          p.y = 0.0;
          p.z = elevation;
          points.Append(p);
          remaining--;
          pending = kX;
          continue;
        }
        if (beginsWith(line, " 20")) {
          pending = kY;
          continue;
        }
        if (beginsWith(line, " 38")) break;  // elevation, below
        if (pending != kNone) {
          double v;
          if (readDouble(line, v) && entityPoints() > 0) setCoordinate(points.Top(), pending, v);
          if (pending == kY && remaining == 0) return 1;
          pending = kNone;
          continue;
        }
        toPolylineRules = true;
        break;
      case Lw::None:
        toPolylineRules = true;
        break;
    }

    if (!toPolylineRules && beginsWith(line, " 38")) {
      // The elevation is the line right after its group code, wherever the
      // group stands in the entity (also before the vertex count).
      std::string value;
      if (!readDxfLine(in, value)) return fail();
      double v;
      if (readDouble(value, v)) elevation = v;
      continue;
    }

    // POLYLINE with VERTEX entities.
    if (line == "POLYLINE") {
      inPolyline = true;
      layerTaken = false;
      if (entityAt < 0) {
        entityAt = lineAt;
        entity = "POLYLINE";
      }
      continue;
    }
    if (inPolyline && !inVertex && pending == kNone) {
      if (line == "  8" && !layerTaken) {
        layerNext = true;
        continue;
      }
      if (layerNext) {
        name = line.c_str();
        layerNext = false;
        layerTaken = true;
        continue;
      }
      if (entityPoints() == 0 && beginsWith(line, " 70")) {
        std::string value;
        if (!readDxfLine(in, value)) return fail();
        closed = std::strtol(value.c_str(), nullptr, 10) & 1;
        continue;
      }
      if (line == "VERTEX") {
        TQ_Vec p;
        p.x = p.y = p.z = 0.0;
        points.Append(p);
        inVertex = true;
        continue;
      }
    } else {
      if (layerNext) {
        name = line.c_str();
        layerNext = false;
        continue;
      }
      if (inPolyline && line == "VERTEX") {
        TQ_Vec p;
        p.x = p.y = p.z = 0.0;
        points.Append(p);
        inVertex = true;
        layerNext = false;
        continue;
      }
      if (inVertex && pending == kNone) {
        if (line == " 10") {
          pending = kX;
          continue;
        }
        if (line == " 20") {
          pending = kY;
          continue;
        }
        if (line == " 30") {
          pending = kZ;
          continue;
        }
      }
    }

    if (isSectionOrSequenceEnd(line)) {
      if (lw == Lw::Vertices && remaining > 0) return fail(shortCount());
      return 1;
    }
    if (inPolyline && inVertex && pending != kNone) {
      double v;
      if (readDouble(line, v) && entityPoints() > 0) setCoordinate(points.Top(), pending, v);
      pending = kNone;
    }
    layerNext = false;
  }
}

namespace {

// A group code line: an integer, blanks around it allowed.
bool groupCode(const std::string& line, int& code) {
  size_t b = line.find_first_not_of(' ');
  if (b == std::string::npos) return false;
  size_t e = line.find_last_not_of(" \t");
  const char* s = line.c_str() + b;
  char* end = nullptr;
  const long v = std::strtol(s, &end, 10);
  if (end == s || end != line.c_str() + e + 1 || v < -32768 || v > 32767) return false;
  code = static_cast<int>(v);
  return true;
}

std::string trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// The drawing's unit ($INSUNITS) as metres per unit; 0 for a unit no
// terrain is drawn in, which is refused by name.
struct DrawingUnit {
  int code;
  const char* name;
  double metres;
};
const DrawingUnit kUnits[] = {
    {1, "inches", 0.0254},
    {2, "feet", 0.3048},
    {3, "miles", 1609.344},
    {4, "millimetres", 0.001},
    {5, "centimetres", 0.01},
    {7, "kilometres", 1000.0},
    {8, "microinches", 0},
    {9, "mils", 0},
    {10, "yards", 0.9144},
    {11, "angstroms", 0},
    {12, "nanometres", 0},
    {13, "micrometres", 0},
    {14, "decimetres", 0.1},
    {15, "decametres", 10.0},
    {16, "hectometres", 100.0},
    {17, "gigametres", 0},
    {18, "astronomical units", 0},
    {19, "light years", 0},
    {20, "parsecs", 0},
    {21, "US survey feet", 1200.0 / 3937.0},
    {22, "US survey inches", 100.0 / 3937.0},
    {23, "US survey yards", 3600.0 / 3937.0},
    {24, "US survey miles", 6336000.0 / 3937.0},
};

std::string numberText(double v) {
  char s[40];
  std::snprintf(s, sizeof s, "%.17g", v);
  return s;
}

// Whether the text is well-formed UTF-8 (ASCII is).
bool isUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t more = 0;
    if (c >= 0xC2 && c < 0xE0)
      more = 1;
    else if (c >= 0xE0 && c < 0xF0)
      more = 2;
    else if (c >= 0xF0 && c < 0xF5)
      more = 3;
    else if (c >= 0x80)
      return false;
    if (s.size() - i <= more) return false;
    for (size_t k = 1; k <= more; k++)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += 1 + more;
  }
  return true;
}

void appendUtf8(std::string& out, unsigned long cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Windows-1252 to UTF-8.
std::string fromCp1252(const std::string& s) {
  std::string out;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    appendUtf8(out, c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : c);
  }
  return out;
}

// The \U+XXXX escapes a drawing uses for characters outside its code page.
std::string decodeUnicodeEscapes(const std::string& s) {
  if (s.find("\\U+") == std::string::npos) return s;
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s.compare(i, 3, "\\U+") == 0 && i + 7 <= s.size()) {
      char* end = nullptr;
      const std::string hex = s.substr(i + 3, 4);
      const unsigned long cp = std::strtoul(hex.c_str(), &end, 16);
      if (end == hex.c_str() + 4 && cp > 0 && (cp < 0xD800 || cp > 0xDFFF)) {
        appendUtf8(out, cp);
        i += 7;
        continue;
      }
    }
    out += s[i++];
  }
  return out;
}

// The arbitrary-axis rule: the object coordinate system of an entity whose
// extrusion (normal) is n.
struct Ocs {
  double ax[3], ay[3], n[3];
  void ToWorld(double x, double y, double z, double w[3]) const {
    for (int k = 0; k < 3; k++) w[k] = x * ax[k] + y * ay[k] + z * n[k];
  }
};

void cross(const double a[3], const double b[3], double c[3]) {
  c[0] = a[1] * b[2] - a[2] * b[1];
  c[1] = a[2] * b[0] - a[0] * b[2];
  c[2] = a[0] * b[1] - a[1] * b[0];
}

bool normalise(double v[3]) {
  const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (!(l > 0) || !std::isfinite(l)) return false;
  for (int k = 0; k < 3; k++) v[k] /= l;
  return true;
}

bool makeOcs(const double normal[3], Ocs& o) {
  for (int k = 0; k < 3; k++) o.n[k] = normal[k];
  if (!normalise(o.n)) return false;
  const double wy[3] = {0, 1, 0}, wz[3] = {0, 0, 1};
  if (std::fabs(o.n[0]) < 1.0 / 64 && std::fabs(o.n[1]) < 1.0 / 64)
    cross(wy, o.n, o.ax);
  else
    cross(wz, o.n, o.ax);
  normalise(o.ax);
  cross(o.n, o.ax, o.ay);
  normalise(o.ay);
  return true;
}

// Brings the drawing to world coordinates in metres and its texts to UTF-8,
// in place: a 2D POLYLINE's vertices and an LWPOLYLINE lie in the entity's
// own plane (extrusion 210/220/230, elevation), so a mirrored line (normal
// -z) comes back at its mirror image and a contour at its height. One
// vertex without a height may gain a 30 group, which adds lines. False
// (content.broken set) for a drawing that cannot be read so.
bool toWorldMetres(std::vector<std::string>& lines, const std::vector<int>& codes,
                   TQ_Polyline::DxfContent& content) {
  const size_t pairs = codes.size();
  const auto value = [&](size_t k) -> std::string& { return lines[2 * k + 1]; };
  const auto refuse = [&](size_t pair, const std::string& why) {
    content.broken = why.c_str();
    content.brokenLine = static_cast<int>(2 * pair + 1);
    return false;
  };
  std::string version, codepage;
  long units = 0;
  size_t unitsPair = 0;
  bool anySection = false;
  for (size_t k = 0; k < pairs; k++) {
    anySection |= codes[k] == 0 && trimmed(value(k)) == "SECTION";
    if (codes[k] != 9 || k + 1 >= pairs) continue;
    const std::string var = trimmed(value(k));
    if (var == "$INSUNITS" && codes[k + 1] == 70) {
      units = std::strtol(value(k + 1).c_str(), nullptr, 10);
      unitsPair = k + 1;
    } else if (var == "$ACADVER" && codes[k + 1] == 1) {
      version = trimmed(value(k + 1));
    } else if (var == "$DWGCODEPAGE" && codes[k + 1] == 3) {
      codepage = trimmed(value(k + 1));
    }
  }

  // Before R2007 a drawing's texts are in its code page; those written in
  // UTF-8 all the same stay as they are.
  if ((version.empty() || version < "AC1021") && (codepage.empty() || codepage == "ANSI_1252")) {
    bool utf8 = true;
    for (size_t k = 0; k < pairs && utf8; k++) utf8 = isUtf8(value(k));
    if (!utf8)
      for (size_t k = 0; k < pairs; k++)
        if (!isUtf8(value(k))) value(k) = fromCp1252(value(k));
  }
  for (size_t k = 0; k < pairs; k++)
    if (codes[k] == 8) value(k) = decodeUnicodeEscapes(value(k));

  double scale = 1.0;
  if (units == 1) {
    // Inches is what GIS writers (GDAL's DXF template, so ogr2ogr and QGIS)
    // and CAD's imperial template put in every drawing, whatever it was
    // drawn in; no terrain is drawn in inches, so its numbers are metres.
    content.unitName = "inches";
    content.unitCode = 1;
    content.unitTakenAsMetres = true;
  } else if (units != 0 && units != 6) {
    const DrawingUnit* unit = nullptr;
    for (const DrawingUnit& u : kUnits)
      if (u.code == units) unit = &u;
    if (!unit || unit->metres == 0)
      return refuse(unitsPair,
                    "the drawing unit ($INSUNITS " + std::to_string(units) + ", " +
                        (unit ? unit->name : "no known unit") +
                        ") is no unit a terrain is drawn in; save the drawing in metres");
    scale = unit->metres;
    content.unitScale = scale;
    content.unitName = unit->name;
    content.unitCode = static_cast<int>(units);
  }

  const auto num = [&](size_t k) { return std::strtod(value(k).c_str(), nullptr); };
  const auto put = [&](size_t k, double v) { value(k) = numberText(v); };
  const auto direction = [](const double n[3]) {
    return "(" + numberText(n[0]) + ", " + numberText(n[1]) + ", " + numberText(n[2]) + ")";
  };
  struct {
    bool active = false, flat = false, plusZ = true, minusZ = false, closed = false;
    double elevation = 0;
    Ocs ocs;
    // In a tilted plane, the vertex before (in the entity's own
    // coordinates) with its bulge, its group 42 and its last group, and the
    // first vertex, for the arcs.
    bool havePrev = false;
    double prev[3] = {0, 0, 0}, first[3] = {0, 0, 0}, prevBulge = 0;
    long prevK42 = -1;
    size_t prevLast = 0;
  } poly;
  // An arc of a line in a tilted plane is drawn in that plane: its chords
  // (at most 5 degrees, as the reader draws arcs in plan) become vertices
  // after the arc's first vertex, whose bulge is spent.
  const auto arcInPlane = [&](const double from[3], const double to[3]) {
    const double cx = to[0] - from[0], cy = to[1] - from[1], c = std::hypot(cx, cy);
    if (poly.prevK42 >= 0) put(static_cast<size_t>(poly.prevK42), 0.0);
    if (!(c > 0)) return;
    const double theta = 4 * std::atan(poly.prevBulge);
    const double r = c / (2 * std::sin(theta / 2));
    if (!std::isfinite(r)) return;  // a bulge too small to bend the chord
    const double ox = 0.5 * (from[0] + to[0]) - cy / c * r * std::cos(theta / 2);
    const double oy = 0.5 * (from[1] + to[1]) + cx / c * r * std::cos(theta / 2);
    const double a0 = std::atan2(from[1] - oy, from[0] - ox);
    const double radius = std::hypot(from[0] - ox, from[1] - oy);
    constexpr double kStep = 3.141592653589793 / 36;
    const int steps = std::max(2, static_cast<int>(std::ceil(std::fabs(theta) / kStep)));
    std::string& after = value(poly.prevLast);
    for (int k = 1; k < steps; k++) {
      const double t = static_cast<double>(k) / steps, angle = a0 + theta * t;
      double w[3];
      poly.ocs.ToWorld(ox + radius * std::cos(angle), oy + radius * std::sin(angle),
                       from[2] + t * (to[2] - from[2]), w);
      after += "\n  0\nVERTEX\n 10\n" + numberText(w[0] * scale) + "\n 20\n" +
               numberText(w[1] * scale) + "\n 30\n" + numberText(w[2] * scale);
    }
  };
  std::string section = anySection ? "" : "ENTITIES";
  size_t i = 0;
  while (i < pairs) {
    if (codes[i] != 0) {
      i++;
      continue;
    }
    size_t end = i + 1;
    while (end < pairs && codes[end] != 0) end++;
    const std::string type = trimmed(value(i));
    const auto find = [&](int code) {
      for (size_t k = i + 1; k < end; k++)
        if (codes[k] == code) return static_cast<long>(k);
      return -1L;
    };
    double n[3] = {0, 0, 1};
    for (size_t k = i + 1; k < end; k++)
      if (codes[k] >= 210 && codes[k] <= 230 && codes[k] % 10 == 0)
        n[(codes[k] - 210) / 10] = num(k);
    const bool plusZ = n[0] == 0 && n[1] == 0 && n[2] > 0;
    const bool minusZ = n[0] == 0 && n[1] == 0 && n[2] < 0;
    if (type == "SECTION") {
      const long k = find(2);
      if (k >= 0) section = trimmed(value(static_cast<size_t>(k)));
    } else if (type == "ENDSEC") {
      section.clear();
    } else if (section != "ENTITIES") {
    } else if (type == "LWPOLYLINE") {
      if (!plusZ && !minusZ)
        return refuse(i, "an LWPOLYLINE whose extrusion direction " + direction(n) +
                             " is neither +z nor -z (its points do not lie in a plane of "
                             "constant height)");
      const double mirror = minusZ ? -1.0 : 1.0;
      if (minusZ || scale != 1.0)
        for (size_t k = i + 1; k < end; k++) {
          if (codes[k] == 10 || codes[k] == 38) put(k, mirror * num(k) * scale);
          if (codes[k] == 20) put(k, num(k) * scale);
          if (codes[k] == 42 && minusZ && num(k) != 0) put(k, -num(k));
        }
    } else if (type == "POLYLINE") {
      const long f = find(70);
      const long flags =
          f >= 0 ? std::strtol(value(static_cast<size_t>(f)).c_str(), nullptr, 10) : 0;
      poly = {};
      poly.active = true;
      poly.flat = (flags & (8 | 16 | 64)) == 0;
      poly.closed = (flags & 1) != 0;
      if (poly.flat) {
        const long e = find(30);
        poly.elevation = e >= 0 ? num(static_cast<size_t>(e)) : 0.0;
        poly.plusZ = plusZ;
        poly.minusZ = minusZ;
        if (!makeOcs(n, poly.ocs))
          return refuse(i,
                        "a POLYLINE whose extrusion direction " + direction(n) + " has no length");
      }
    } else if (type == "VERTEX" && poly.active) {
      const long k10 = find(10), k20 = find(20), k30 = find(30);
      if (poly.flat && k10 >= 0 && k20 >= 0) {
        // The height is the line's elevation; a writer that gives the line
        // none but its vertices a z keeps that.
        const double x = num(static_cast<size_t>(k10)), y = num(static_cast<size_t>(k20));
        const double z =
            poly.elevation != 0 || k30 < 0 ? poly.elevation : num(static_cast<size_t>(k30));
        double w[3] = {x, y, z};
        if (!poly.plusZ) poly.ocs.ToWorld(x, y, z, w);
        if (!poly.plusZ || scale != 1.0) {
          put(static_cast<size_t>(k10), w[0] * scale);
          put(static_cast<size_t>(k20), w[1] * scale);
        }
        if (k30 >= 0)
          put(static_cast<size_t>(k30), w[2] * scale);
        else if (w[2] != 0)
          value(static_cast<size_t>(k20)) += "\n 30\n" + numberText(w[2] * scale);
        const long k42 = find(42);
        if (poly.minusZ && k42 >= 0 && num(static_cast<size_t>(k42)) != 0)
          put(static_cast<size_t>(k42), -num(static_cast<size_t>(k42)));
        if (!poly.plusZ && !poly.minusZ) {
          const double here[3] = {x, y, z};
          if (!poly.havePrev)
            std::copy(here, here + 3, poly.first);
          else if (poly.prevBulge != 0)
            arcInPlane(poly.prev, here);
          std::copy(here, here + 3, poly.prev);
          const double b = k42 >= 0 ? num(static_cast<size_t>(k42)) : 0.0;
          poly.prevBulge = std::isfinite(b) ? b : 0.0;
          poly.prevK42 = k42;
          poly.prevLast = end - 1;
          poly.havePrev = true;
        }
      } else if (!poly.flat && scale != 1.0) {
        for (size_t k = i + 1; k < end; k++)
          if (codes[k] == 10 || codes[k] == 20 || codes[k] == 30) put(k, num(k) * scale);
      }
    } else if (type == "SEQEND") {
      // The last vertex's bulge runs back to the first of a closed line; of
      // an open line it draws nothing, and none stays for the plan reader.
      if (poly.active && poly.havePrev && poly.closed && poly.prevBulge != 0)
        arcInPlane(poly.prev, poly.first);
      else if (poly.active && poly.havePrev && poly.prevK42 >= 0)
        put(static_cast<size_t>(poly.prevK42), 0.0);
      poly.active = false;
    } else if (type == "POINT" && scale != 1.0) {
      for (size_t k = i + 1; k < end; k++)
        if (codes[k] == 10 || codes[k] == 20 || codes[k] == 30) put(k, num(k) * scale);
    }
    i = end;
  }
  return true;
}

}  // namespace

TQ_String TQ_Polyline::DxfContent::SkippedText() const {
  std::string t;
  for (const auto& [type, count] : skipped) {
    if (!t.empty()) t += ", ";
    t += std::to_string(count) + " " + type;
  }
  return t.c_str();
}

TQ_Polyline::DxfContent TQ_Polyline::PrepareDxfText(std::string& text, bool readPoints) {
  DxfContent content;
  if (text.compare(0, 18, "AutoCAD Binary DXF") == 0) {
    content.broken = "a binary DXF file; save the drawing as ASCII DXF";
    content.brokenLine = 1;
    return content;
  }
  std::vector<std::string> lines;
  {
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      lines.emplace_back(text, at, end - at);
      at = end + 1;
    }
  }
  const size_t pairs = lines.size() / 2;
  std::vector<int> codes(pairs);
  for (size_t i = 0; i < pairs; i++)
    if (!groupCode(lines[2 * i], codes[i])) return content;  // not a list of groups: as it was
  content.paired = true;
  for (size_t i = 0; i < pairs; i++) {
    if (codes[i] < 0 || codes[i] > 999) continue;
    char padded[8];
    std::snprintf(padded, sizeof padded, "%3d", codes[i]);
    lines[2 * i] = padded;
  }
  if (!toWorldMetres(lines, codes, content)) return content;
  const auto skip = [&](const std::string& type) {
    for (auto& [t, n] : content.skipped)
      if (t == type) {
        n++;
        return;
      }
    content.skipped.emplace_back(type, 1);
  };
  const auto blank = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; i++) {
      lines[2 * i] = "999";
      lines[2 * i + 1].clear();
    }
  };
  const auto broken = [&](size_t pair, const std::string& why) {
    if (content.broken.Length() > 0) return;
    content.broken = why.c_str();
    content.brokenLine = static_cast<int>(2 * pair + 1);
  };
  // A drawing without sections is all entities.
  bool anySection = false;
  for (size_t i = 0; i < pairs && !anySection; i++)
    anySection = codes[i] == 0 && trimmed(lines[2 * i + 1]) == "SECTION";
  std::string section = anySection ? "" : "ENTITIES";
  enum class Poly { None, Line, Mesh } poly = Poly::None;
  std::optional<DxfContent::Arcs> polyArcs;  // of the POLYLINE being gathered
  bool polyAny = false;                      // whether it has an arc
  size_t i = 0;
  while (i < pairs) {
    if (codes[i] != 0) {
      i++;
      continue;
    }
    size_t end = i + 1;
    while (end < pairs && codes[end] != 0) end++;
    const std::string type = trimmed(lines[2 * i + 1]);
    const auto value = [&](int code, std::string& v) {
      for (size_t k = i + 1; k < end; k++)
        if (codes[k] == code) {
          v = trimmed(lines[2 * k + 1]);
          return true;
        }
      return false;
    };
    const auto count = [&](int code) {
      int n = 0;
      for (size_t k = i + 1; k < end; k++) n += codes[k] == code;
      return n;
    };
    if (section == "ENTITIES" && type == "LWPOLYLINE") {
      DxfContent::Arcs arcs;
      bool any = false;
      for (size_t k = i + 1; k < end; k++) {
        const double v = std::strtod(lines[2 * k + 1].c_str(), nullptr);
        if (codes[k] == 70) arcs.closed = (std::strtol(lines[2 * k + 1].c_str(), nullptr, 10) & 1) != 0;
        if (codes[k] == 10) {
          arcs.vertices.emplace_back(v, 0.0);
          arcs.bulges.push_back(0.0);
        } else if (codes[k] == 20 && !arcs.vertices.empty()) {
          arcs.vertices.back().second = v;
        } else if (codes[k] == 42 && !arcs.bulges.empty() && v != 0 && std::isfinite(v)) {
          arcs.bulges.back() = v;
          content.bulges++;
          any = true;
        }
      }
      if (any) content.arcs.push_back(std::move(arcs));
    } else if (section == "ENTITIES" && type == "VERTEX") {
      double x = 0, y = 0, bulge = 0;
      for (size_t k = i + 1; k < end; k++) {
        const double v = std::strtod(lines[2 * k + 1].c_str(), nullptr);
        if (codes[k] == 10) x = v;
        if (codes[k] == 20) y = v;
        if (codes[k] == 42 && v != 0) {
          content.bulges++;
          if (std::isfinite(v)) bulge = v;
        }
      }
      if (polyArcs) {
        polyArcs->vertices.emplace_back(x, y);
        polyArcs->bulges.push_back(bulge);
        polyAny |= bulge != 0;
      }
    }
    // A POLYLINE's arcs are the bulges of its VERTEX records, gathered up to
    // its SEQEND (a mesh's vertices are no line).
    if (type != "VERTEX" && polyArcs) {
      if (polyAny) content.arcs.push_back(std::move(*polyArcs));
      polyArcs.reset();
    }
    if (section == "ENTITIES" && type == "POLYLINE") {
      std::string f;
      const long pf = value(70, f) ? std::strtol(f.c_str(), nullptr, 10) : 0;
      if ((pf & (16 | 64)) == 0) {
        polyArcs.emplace();
        polyArcs->closed = (pf & 1) != 0;
        polyAny = false;
      }
    }
    std::string flagText;
    const long flags = value(70, flagText) ? std::strtol(flagText.c_str(), nullptr, 10) : 0;
    if (type == "SECTION") {
      std::string name;
      if (value(2, name)) section = name;
    } else if (type == "EOF") {
    } else if (type == "ENDSEC") {
      section.clear();
    } else if (section == "BLOCKS") {
      // A block's lines lie at block-local coordinates: only an INSERT
      // places them, and references are not read.
      if (type != "BLOCK" && type != "ENDBLK") skip(type + " of a block definition");
      blank(i, end);
    } else if (section == "ENTITIES") {
      if (type == "LWPOLYLINE") {
        if (count(10) != count(20)) broken(i, "an LWPOLYLINE vertex without its y (group 20)");
      } else if (type == "POLYLINE") {
        poly = (flags & (16 | 64)) ? Poly::Mesh : Poly::Line;
        if (poly == Poly::Mesh) {
          if (!readPoints) skip((flags & 64) ? "POLYLINE polyface mesh" : "POLYLINE polygon mesh");
          blank(i, end);
        }
      } else if (type == "VERTEX") {
        std::string v;
        if (poly == Poly::Mesh) {
          // Face records (128 without 64) name vertices; they are no points.
          if (readPoints && (flags & 64))
            lines[2 * i + 1] = "POINT";
          else
            blank(i, end);
        } else if ((flags & 128) && !(flags & 64)) {
          blank(i, end);
        } else if (end < pairs && (!value(10, v) || !value(20, v))) {
          // (A drawing that ends in the vertex is cut short: the scanner says so.)
          broken(i, "a VERTEX without its coordinates (groups 10 and 20)");
        }
      } else if (type == "SEQEND") {
        if (poly == Poly::Mesh) blank(i, end);
        poly = Poly::None;
      } else if (type == "POINT") {
        if (!readPoints) {
          skip("POINT");
          blank(i, end);
        }
      } else {
        skip(type);
        blank(i, end);
      }
    }
    i = end;
  }
  std::string out;
  out.reserve(text.size());
  for (const std::string& l : lines) {
    out += l;
    out += '\n';
  }
  text.swap(out);
  return content;
}

int TQ_Polyline::LoadDxfFile(const TQ_String& path, TQ_List<TQ_Polyline>& polylines,
                             TQ_List<TQ_String>& names, DxfContent* content) {
  std::string text;
  if (const int failed = ReadWholeText(path, text)) return failed;
  DxfContent found = PrepareDxfText(text, false);
  const bool broken = found.broken.Length() > 0;
  if (content) *content = std::move(found);
  if (broken) return 3;
  std::istringstream in(std::move(text));
  const int oldLines = polylines.count, oldNames = names.count;
  try {
    TQ_Polyline scratch;
    TQ_String name;
    while (scratch.ReadFromDxf(in, name)) {
      polylines.Append(scratch);
      names.Append(name);
      scratch.points.count = 0;
      scratch.header = "";
    }
  } catch (const std::bad_alloc&) {
    polylines.count = oldLines;
    names.count = oldNames;
    return 2;
  }
  return 0;
}
