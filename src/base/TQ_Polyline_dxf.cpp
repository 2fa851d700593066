// DXF polylines: the writer of one 3D POLYLINE entity, the line scanner that
// reads POLYLINE and LWPOLYLINE entities back, and the loader of whole DXF
// files. The scanner reacts to single lines rather than pairing group codes
// with values; it reads what the usual writers produce, with or without
// carriage returns before the line ends.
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
  // repeats its first (a closed contour) is closed; the repeated vertex is
  // written all the same, so reading the file back gives the same points.
  const int n = points.count;
  bool isClosed = asClosed != 0;
  if (n >= 3) {
    const TQ_Vec& a = points.data[0];
    const TQ_Vec& b = points.data[n - 1];
    if (a.x == b.x && a.y == b.y && a.z == b.z) isClosed = true;
  }
  out << "  0\nPOLYLINE\n  8\n" << layer.c_str() << '\n';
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
    out << "  0\nVERTEX\n  8\n" << layer.c_str() << "\n 70\n32\n";
    out << " 10\n" << p.x << "\n 20\n" << p.y << "\n 30\n" << p.z << '\n';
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
