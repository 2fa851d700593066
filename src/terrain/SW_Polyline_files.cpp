// The line object's files: single-line import and export by extension, its
// data block, and the legacy readers (a bare count-and-pairs body, one block
// of an annotation file).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <istream>
#include <sstream>
#include <string>

#include "SW_Polyline.h"
#include "TQ_OutputFile.h"
#include "TQ_Stream.h"
#include "TQ_System.h"
#include "TQ_TextReader.h"

namespace {

const char kTag[] = "SW_Polyline:v0";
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

}  // namespace

bool SW_ReadTextLine(std::istream& in, std::string& line) {
  line.clear();
  int c = in.get();
  if (c == std::char_traits<char>::eof()) return false;
  while (c != std::char_traits<char>::eof() && c != '\n' && c != '\r') {
    line += static_cast<char>(c);
    c = in.get();
  }
  if (c == '\r' && in.peek() == '\n') in.get();
  // A last line without an end leaves the stream at its end, not failed.
  if (in.eof()) in.clear(std::ios::eofbit);
  return true;
}

TQ_String SW_Polyline::Extension(const TQ_String& path) {
  const char* p = path.c_str();
  const char* dot = std::strrchr(p, '.');
  const char* slash = std::strrchr(p, '/');
  if (!dot || (slash && slash > dot)) return "";
  return dot + 1;
}

TQ_String SW_Polyline::Stem(const TQ_String& path) {
  const char* p = path.c_str();
  const char* slash = std::strrchr(p, '/');
  std::string name = slash ? slash + 1 : p;
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  return name.c_str();
}

void SW_Polyline::Import(const TQ_String& file) {
  if (!TQ_System::FileExists(file.c_str())) {
    _execStatus = "file '" + file + "' does not exist!";
    return;
  }
  const TQ_String ext = Extension(file);
  // Read into a scratch record, so that a failed read leaves the line whole.
  TQ_Polyline read;
  int ok = 0;
  if (ext == "xy") {
    ok = read.ReadXy(file) == 0;
  } else if (ext == "xyz") {
    ok = read.ReadXyz(file) == 0;
  } else if (ext == "nxyz") {
    std::ifstream in(file.c_str(), std::ios::binary);
    ok = in && read.ReadFromNxyz(in);
  } else if (ext == "dxf" || ext == "DXF") {
    std::ifstream in(file.c_str(), std::ios::binary);
    TQ_String layer;
    ok = in && read.ReadFromDxf(in, layer);
  } else {
    _execStatus = "cannot import '" + file + "': unknown extension '" + ext + "'";
    return;
  }
  if (!ok) {
    _execStatus = "error occurred during import from '" + file + "'";
    return;
  }
  SW_SkipPointsNotFinite(read, file, 1);
  _polyline.points = read.points;
  _polyline.header.Append(read.header);
  if (ext == "xy" && _baseMeshName.Length() > 0) ProjectOnto(_baseMeshName);
  const TQ_String name = _polyline.HeaderValue("name");
  if (name.Length() > 0) Set("Id", name);
  UpdateBoundingBox();
}

void SW_Polyline::Export(const TQ_String& file) {
  const TQ_String ext = Extension(file);
  int failed = 0;
  if (ext == "xy") {
    failed = _polyline.WriteXy(file);
  } else if (ext == "xyz") {
    failed = _polyline.WriteXyz(file);
  } else if (ext == "nxyz" || ext == "dxf" || ext == "DXF") {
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

int SW_ReadLineFile(const TQ_String& file, const char* cannotOpen, TQ_List<TQ_Polyline>& lines,
                    TQ_List<TQ_String>& names) {
  const TQ_String failed = "error occurred during import from '" + file + "'";
  TQ_TextReader reader(file);
  if (!reader.IsOpen()) {
    TQ_Object::_execStatus = TQ_String(cannotOpen) + file;
    return 1;
  }
  // The whole text first: a broken block is found before anything is taken
  // over, and its line is counted in the text.
  std::string text, line;
  while (reader.ReadLine(line)) {
    text += line;
    text += '\n';
  }
  if (reader.Failed()) {
    TQ_Object::_execStatus = failed + ": the file cannot be read";
    return 1;
  }
  const bool dxf = SW_Polyline::Extension(file) != "nxyz";
  std::istringstream in(text);
  TQ_List<TQ_Polyline> read;
  TQ_List<TQ_String> layers;
  TQ_Polyline scratch;
  TQ_String layer;
  TQ_Polyline::ReadStop stop;
  while (dxf ? scratch.ReadFromDxf(in, layer, &stop) : scratch.ReadFromNxyz(in, &stop)) {
    read.Append(scratch);
    layers.Append(layer);
    scratch = TQ_Polyline();
  }
  if (stop.cause.Length() > 0) {
    const auto at = static_cast<std::string::size_type>(std::max(stop.at, 0LL));
    const auto end = text.begin() + static_cast<std::ptrdiff_t>(std::min(at, text.size()));
    const int lineNumber = 1 + static_cast<int>(std::count(text.begin(), end, '\n'));
    TQ_Object::_execStatus = failed + ": line " + TQ_String(lineNumber) + ": " + stop.cause;
    return 1;
  }
  int found = 0;
  for (int k = 0; k < read.count; k++)
    if (!dxf || read[k].points.count > 0) found++;
  if (found == 0) {
    TQ_Object::_execStatus = failed + ": the file holds no polyline";
    return 1;
  }
  for (int k = 0; k < read.count; k++) {
    SW_SkipPointsNotFinite(read[k], file, k + 1);
    if (dxf && read[k].points.count == 0) continue;
    lines.Append(read[k]);
    names.Append(layers[k]);
  }
  return 0;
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
  // A count the file cannot hold, or a short body, leaves the vertices as they were.
  s >> _polyline.points;
  if (s.status) return ioFailure(*this, __FILE__, __LINE__);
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

int SW_Polyline::ReadFromAnoFile(std::istream& in) {
  std::string line;
  SW_ReadTextLine(in, line);
  if (line.size() > 2) Id(line.c_str());
  if (!SW_ReadTextLine(in, line)) return 0;
  int count = 0;
  char colour[64] = "";
  // A longer colour word is cut to 63 characters; no listed name is that long.
  if (std::sscanf(line.c_str(), " %d %63s", &count, colour) != 2) return 0;
  Set("AutoColored", "0");
  const AnoColor* found = nullptr;
  for (const AnoColor& c : kAnoColors)
    if (std::strcmp(c.name, colour) == 0) found = &c;
  if (found)
    Set("Color", found->rgb);
  else
    Set("AutoColored", "1");
  for (int i = 0; i < count && in.good(); i++) {
    if (!SW_ReadTextLine(in, line)) break;
    double x = 0, y = 0;
    if (std::sscanf(line.c_str(), " %lf %lf", &x, &y) == 2)
      _polyline.points.Append(TQ_Vec(x, y, 0));
  }
  UpdateBoundingBox();
  return count;
}
