// Area files: the block reader, the rel and res blocks of the two area
// classes, and the ESRI attribute dictionaries of DXF drawings.
#include "SW_AreaFiles.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string_view>
#include <vector>

#include "SW_InitialCondition.h"
#include "SW_ResistanceArea.h"
#include "TQ_Polyline.h"

namespace {

bool isBlank(std::string_view s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

std::string_view trimmed(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  const size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// The leading fields of a header line that read as numbers, at most max.
int scanNumbers(const std::string& line, double* values, int max) {
  std::string_view text(line), token;
  int n = 0;
  while (n < max && TQ_NextToken(text, token) && TQ_ParseNumber(token, values[n])) n++;
  return n;
}

// The integer at the start of token (a sign and at least one digit); what
// follows the digits is not read. False when it holds no such integer or
// one out of range.
bool leadingInteger(std::string_view token, int& value) {
  size_t end = token.empty() || token[0] == '-' || token[0] == '+' ? 1 : 0;
  end = std::min(end, token.size());
  const size_t digits = end;
  while (end < token.size() && token[end] >= '0' && token[end] <= '9') end++;
  if (end == digits) return false;
  const size_t from = token[0] == '+' ? 1 : 0;
  return TQ_ParseNumber(token.substr(from, end - from), value);
}

}  // namespace

// ---- the block reader ----

bool SW_AreaFileReader::NextHeaderLine(std::string& line) {
  _problem.clear();
  std::string candidate = std::move(_rest);
  _rest.clear();
  while (isBlank(candidate)) {
    if (!_in.ReadLine(candidate)) {
      if (_in.Failed()) _problem = "read error";
      return false;
    }
  }
  line = std::move(candidate);
  return true;
}

bool SW_AreaFileReader::NextToken(std::string& token) {
  for (;;) {
    std::string_view text(_rest), field;
    if (TQ_NextToken(text, field, " \t\f\v")) {
      token.assign(field);
      _rest.assign(text);
      return true;
    }
    if (!_in.ReadLine(_rest)) {
      _rest.clear();
      return false;
    }
  }
}

bool SW_ReadAreaOutline(SW_AreaFileReader& in, TQ_Polyline& outline) {
  std::string token;
  long long count = 0;
  if (!in.NextToken(token) || !TQ_ParseNumber(token, count) || count < 0) {
    in.Fail("the outline has no valid point count");
    return false;
  }
  // The count only bounds the loop; the list grows as points arrive, so a
  // huge count costs nothing before the points are there.
  for (long long i = 0; i < count; i++) {
    double xy[2];
    for (double& v : xy) {
      if (!in.NextToken(token) || !TQ_ParseNumber(token, v) || !std::isfinite(v)) {
        in.Fail("the outline promises " + std::to_string(count) + " points, point " +
                std::to_string(i + 1) + " does not read");
        return false;
      }
    }
    outline.points.Append(TQ_Vec(xy[0], xy[1], 0));
  }
  return true;
}

// ---- the blocks of the two area classes ----

namespace {

// What a header with a comma most likely holds.
std::string commaHint(const std::string& line) {
  return line.find(',') != std::string::npos
             ? " (a decimal comma? numbers are written with a decimal point)"
             : "";
}

}  // namespace

int SW_InitialCondition::ReadFromRelFile(SW_AreaFileReader& in) {
  std::string line;
  if (!in.NextHeaderLine(line)) return 1;
  double v[2];
  if (scanNumbers(line, v, 2) < 2) {
    in.Fail("'" + line + "': a release-area header needs depth and density" + commaHint(line));
    return 1;
  }
  // As the resistance blocks: a header that cannot mean snow is refused,
  // not carried into the mass.
  if (!std::isfinite(v[0]) || v[0] < 0 || !std::isfinite(v[1]) || v[1] < 0) {
    in.Fail("'" + line + "': the release " +
            (!std::isfinite(v[0]) || v[0] < 0 ? "depth" : "density") +
            " is not a finite number of 0 or more");
    return 1;
  }
  TQ_Polyline outline;
  if (!SW_ReadAreaOutline(in, outline)) return 1;
  // Only a whole block changes the area.
  Depth = v[0];
  Density = v[1];
  Clear();
  _polyline = outline;
  UpdateBoundingBox();
  return 0;
}

int SW_ResistanceArea::ReadFromResFile(SW_AreaFileReader& in) {
  std::string line;
  if (!in.NextHeaderLine(line)) return 1;
  double v[5];
  const int n = scanNumbers(line, v, 4);
  if (n < 4) {
    in.Fail("'" + line + "': a resistance-area header needs height, width, coefficient and density" +
            commaHint(line));
    return 1;
  }
  if (!(v[3] >= 1e-10)) {
    in.Fail("the obstacle density is not positive");
    return 1;
  }
  // An optional layer flag follows; 0 puts the obstacles on the powder-snow
  // layer only. It is read as an integer read stops at the first character
  // that is not a digit: files write it "0", "0.0" or "0.000000" alike.
  std::string_view text(line), token;
  for (int i = 0; i < 4; i++) TQ_NextToken(text, token);
  int flag = 1;
  const bool hasFlag = TQ_NextToken(text, token) && leadingInteger(token, flag);
  TQ_Polyline outline;
  if (!SW_ReadAreaOutline(in, outline)) return 1;
  Height = v[0];
  Width = v[1];
  ResistanceCoefficient = v[2];
  Spacing = 1 / std::sqrt(v[3]);
  if (hasFlag && flag == 0) {
    PsaWidth = Width;
    PsaResistanceCoefficient = ResistanceCoefficient;
    PsaSpacing = Spacing;
    ResistanceCoefficient = 0;
  }
  Clear();
  _polyline = outline;
  UpdateBoundingBox();
  return 0;
}

// ---- DXF attribute dictionaries ----

namespace {

// The objects of a DXF drawing that the attribute chain passes through.
struct DxfObjects {
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> dictionaries;
  std::map<std::string, std::string> xrecords;  // handle -> last value
};

// Reads the drawing as group-code / value pairs; only DICTIONARY entries
// (3 name, then 350/360 handle) and XRECORD values are kept.
bool readDxfObjects(const TQ_String& path, DxfObjects& objects) {
  TQ_TextReader in(path);
  if (!in.IsOpen()) return false;
  std::string codeLine, value, type, handle, entry;
  while (in.ReadLine(codeLine) && in.ReadLine(value)) {
    int code = 0;
    if (!TQ_ParseNumber(trimmed(codeLine), code)) return true;  // not a DXF pair any more
    const std::string v(trimmed(value));
    if (code == 0) {
      type = v;
      handle.clear();
      entry.clear();
      continue;
    }
    if (type == "DICTIONARY") {
      if (code == 5) handle = v;
      else if (code == 3) entry = v;
      else if ((code == 350 || code == 360) && !entry.empty() && !handle.empty()) {
        objects.dictionaries[handle].emplace_back(entry, v);
        entry.clear();
      }
    } else if (type == "XRECORD") {
      if (code == 5) handle = v;
      else if (code != 100 && code != 102 && code != 330 && code != 280 && !handle.empty())
        objects.xrecords[handle] = v;
    }
  }
  return true;
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

TQ_String LabelFromDxfDict(const TQ_String& path, const TQ_String& name, double& depth) {
  const std::string full(name.c_str());
  const size_t at = full.find("_XDICT_");
  if (at == std::string::npos) return name;
  const size_t from = at + 7;
  const size_t end = full.find('_', from);
  if (end == std::string::npos) return name;
  const std::string handle = full.substr(from, end - from);

  DxfObjects objects;
  if (!readDxfObjects(path, objects)) return name;
  const auto xdict = objects.dictionaries.find(handle);
  if (xdict == objects.dictionaries.end()) return name;
  std::string attributesHandle;
  for (const auto& [key, h] : xdict->second)
    if (key == "ESRI_Attributes") attributesHandle = h;
  const auto attributes = objects.dictionaries.find(attributesHandle);
  if (attributes == objects.dictionaries.end()) return name;

  TQ_String label = name;
  for (const auto& [key, h] : attributes->second) {
    std::string lower = key;
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const auto record = objects.xrecords.find(h);
    if (record == objects.xrecords.end()) continue;
    if (startsWith(lower, "d0")) {
      double d = 0;
      if (TQ_ParseNumber(trimmed(record->second), d)) depth = d;
    } else if (startsWith(lower, "name") || startsWith(lower, "layer")) {
      if (!record->second.empty()) label = record->second.c_str();
    }
  }
  return label;
}

void remove_trailing_nr(char* line) {
  for (char* p = line; *p; p++)
    if (*p == '\r' || *p == '\n') *p = 0;
}
