// The colour bar's model: class start-up and ids, the colour ramps and colour
// tables, the unit and attribute taken from the label, the steps of the
// scale, and the per-unit memory of the user's ranges and steps.
#include "TQ_Colorbar.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "TQ_TextReader.h"

int TQ_Colorbar::_greyscale = 0;
float TQ_Colorbar::_minColorToBackgroundFadingRange = 0;
TQ_String TQ_Colorbar::_colorTable = "none";
TQ_List<float> TQ_Colorbar::_tableColors;

namespace {

using O = TQ_Colorbar;

using R = TQ_IdRow<O>;

const char* visRange(const O& o) { return o._autoscale ? "r" : "w"; }

const R kRows[] = {
    R::Int<&O::_autoscale, &O::Autoscale>("Autoscale"),
    R::Vis("MinMaxVis", visRange),
    R::Get<&O::Attribute>("Attribute"),
    R::Text<&O::_attributeShort>("AttributeShort"),
    R::Double<&O::_min, &O::Min>("Min"),
    R::Double<&O::_max, &O::Max>("Max"),
    R::Get<&O::Unit>("Unit"),
    R::Int<&O::_segments>("Segments"),
    R::Vis("ArbitraryStepsVis", visRange),
    R::Int<&O::_arbitrarySteps, &O::ArbitrarySteps>("ArbitrarySteps"),
    R::Vis("StepValuesVis",
           [](const O& o) { return o._autoscale        ? "r"
                                   : o._arbitrarySteps ? "w"
                                                       : "r"; }),
    R::Text<&O::_stepValues, &O::StepValues>("StepValues"),
    R::Int<&O::_displayLabels>("DisplayLabels"),
    R::Int<&O::_displayInterLabels>("DisplayInterLabels"),
    R::Int<&O::_numSignificantDigits>("NumSignificantDigits"),
    R::Text<&O::_font>("Font"),
    R::Get<&TQ_Text2d::GetFontList>("TQ_Text2d::GetFontList"),
    R::Floats<&O::_size>("Size"),
    R::Text<&O::_horizontalAlignment>("HorizontalAlignment"),
    R::Text<&O::_verticalAlignment>("VerticalAlignment"),
    R::Get("HorizontalAlignmentOpts",
           [](const O&) { return TQ_String("left%TQ_SEP%center%TQ_SEP%right"); }),
    R::Get("VerticalAlignmentOpts", [](const O&) { return TQ_String("top%TQ_SEP%bottom"); }),
    R::Get<&O::Label>("Label"),
    R::Float<&O::_minColorToBackgroundFadingRange>("MinColorToBackgroundFadingRange"),
    R::Int<&O::_transparent>("Transparent"),
    R::Int<&O::_discreteColors>("DiscreteColors"),
    R::Int<&O::_greyscale>("Greyscale"),
    R::Vis("GreyscaleVis", [](const O&) { return O::_colorTable == "none" ? "w" : "-"; }),
    R::Vis("ColorTableVis", [](const O& o) { return o._discreteColors ? "w" : "-"; }),
    R::Get<&O::ColorTableOptions>("ColorTableOptions"),
    R::Text<&O::_colorTable, &O::ColorTable>("ColorTable"),
};

// Index of the last ':' at or before from, or -1.
int colonBefore(const char* s, int from) {
  for (int i = from; i >= 0; i--)
    if (s[i] == ':') return i;
  return -1;
}

TQ_String piece(const char* s, int begin, int end) { return TQ_String(s + begin, s + end); }

float clamp01(float c) {
  if (!(c >= 0)) return 0;  // also not a number
  return c > 1 ? 1 : c;
}

}  // namespace

TQ_DEFINE_CLASS_WITH_ROWS(TQ_Colorbar, kRows)

TQ_Colorbar::TQ_Colorbar(const TQ_String& id, TQ_Object* parent) : TQ_VisObj2d(id, parent) {
  TQ_CLASS_START_UP();
  _autoscale = 1;
  _min = 0;
  _max = 1;
  _segments = 10;
  _arbitrarySteps = 0;
  _polygonsFilled = 1;
  _autoColored = 1;
  _displayLabels = 1;
  _displayInterLabels = 0;
  _numSignificantDigits = 5;
  _font = "HELVETICA_12";
  _headerLabel = new TQ_Text2d(_id + "_header", nullptr);
  _minLabel = new TQ_Text2d(_id + "_min_label", nullptr);
  _maxLabel = new TQ_Text2d(_id + "_max_label", nullptr);
  _headerLabel->_text = "";
  _minLabel->_text = TQ_String(_min);
  _maxLabel->_text = TQ_String(_max);
  _size[0] = 0.3f;
  _size[1] = 0.02f;
  _horizontalAlignment = "right";
  _verticalAlignment = "bottom";
  _position[0] = _position[1] = 0;
  _transparent = 0;
  _discreteColors = 0;
  _colorTextureKey = 0;
  _colorTexturePixels = nullptr;
  _colorTextureHandle = 0;
  _colorTextureScale = 1;
  ExecInitializationCommands(_initializationCommands);
}

TQ_Colorbar::~TQ_Colorbar() {
  ClearTexture();
  // ClearTexture keeps the texel buffer while no texture name exists; the
  // bar owns it all the same.
  std::free(_colorTexturePixels);
  delete _headerLabel;
  delete _minLabel;
  delete _maxLabel;
}

// ---- colour rule ----

float TQ_Colorbar::ChapeauFunc(float x) {
  if (x < 0 || x > 1) return 0;
  if (x < 0.25f) return 4 * x;
  if (x < 0.75f) return 1;
  return 1 - 4 * (x - 0.75f);
}

void TQ_Colorbar::GetValueColor(float x, float& r, float& g, float& b) {
  if (x < 0) x = 0;
  if (x > 1) x = 1;
  if (_greyscale) {
    r = g = b = 0.95f - 0.95f * x;
  } else {
    r = ChapeauFunc(x - 0.5f);
    g = ChapeauFunc(x);
    b = ChapeauFunc(x + 0.5f);
  }
  const float f = _minColorToBackgroundFadingRange;
  if (x < f) {
    const float w = (f - x) / f;
    float* c[3] = {&r, &g, &b};
    for (int i = 0; i < 3; i++)
      *c[i] = static_cast<float>(static_cast<double>(*c[i]) * (1 - w) +
                                 static_cast<double>(w) * _viewerBgCol[i]);
  }
}

void TQ_Colorbar::GetTableColor(int i, float& r, float& g, float& b) {
  const int n = _tableColors.count;
  if (n <= 2) {
    r = g = b = 0.5f;
    return;
  }
  const int j = i < 0 ? 0 : i % (n / 3);
  r = _tableColors[3 * j];
  g = _tableColors[3 * j + 1];
  b = _tableColors[3 * j + 2];
}

TQ_String TQ_Colorbar::ColorTableOptions() {
  TQ_String out = "none%TQ_SEP%";
  const TQ_List<TQ_String> files = AttributesFilesList("rgb", nullptr);
  for (int i = 0; i < files.count; i++) {
    const char* s = files[i].c_str();
    const char* slash = std::strrchr(s, '/');
    TQ_String name = slash ? slash + 1 : s;
    const char* dot = std::strrchr(name.c_str(), '.');
    if (dot) name = TQ_String(name.c_str(), dot);
    out.Append(name + "%TQ_SEP%");
  }
  return out;
}

void TQ_Colorbar::ColorTable(const TQ_String& name) {
  if (name == "none") {
    _colorTable = "none";
    _tableColors.count = 0;
    return;
  }
  // A table that cannot be had is a failed command: the table in use stays.
  const TQ_String path = AttributeFile(name.c_str(), "rgb", nullptr);
  TQ_TextReader in(path);
  if (!in.IsOpen()) {
    _execStatus = TQ_CannotOpenText("cannot open color table file ", path, in.OpenError());
    TQ_MSG("W: " << _execStatus);
    return;
  }
  // Whole lines: a line that does not start with three numbers is no colour.
  TQ_List<float> colors;
  std::string line;
  while (in.ReadLine(line)) {
    float c[3];
    if (std::sscanf(line.c_str(), " %f %f %f", &c[0], &c[1], &c[2]) != 3) continue;
    for (float v : c) colors.Append(clamp01(v));
  }
  if (colors.count == 0) {
    TQ_MSG("W: no rgb-colors could be read from " << path << "!");
    _execStatus = "no rgb-colors could be read from " + path;
    return;
  }
  _colorTable = name;
  _tableColors = colors;
  _colorTextureKey = 0;
}

// ---- label ----

TQ_String TQ_Colorbar::Label() const { return _headerLabel->_text; }

TQ_String TQ_Colorbar::Unit() const {
  const TQ_String label = Label();
  const char* s = label.c_str();
  const char* open = std::strchr(s, '[');
  const char* close = std::strchr(s, ']');
  if (open && close && close > open) return TQ_String(open + 1, close);
  const char* last = std::strrchr(s, ':');
  if (!last) return "";
  const int p = static_cast<int>(last - s);
  if (std::strncmp(last, ":vec.", 5) == 0) {
    // Without an earlier ':' the unit runs from the start of the label.
    const int q = colonBefore(s, p - 1);
    return piece(s, q + 1, p);
  }
  const char* blank = std::strchr(last + 1, ' ');
  return blank ? TQ_String(last + 1, blank) : TQ_String(last + 1);
}

TQ_String TQ_Colorbar::Attribute() const {
  const TQ_String label = Label();
  const char* s = label.c_str();
  const char* blank = std::strchr(s, ' ');
  const char* bracket = std::strstr(s, " [");
  if (blank && bracket && bracket > blank) return TQ_String(blank + 1, bracket);
  const char* last = std::strrchr(s, ':');
  if (!last) return "";
  int p = static_cast<int>(last - s);
  if (std::strncmp(last, ":vec.", 5) == 0) {
    p = colonBefore(s, p - 1);
    if (p < 0) return "";  // no ':' before ":vec.": no attribute name
  }
  if (p == 0) return "";
  const int q = colonBefore(s, p - 1);
  return piece(s, q + 1, p);
}

// ---- range and steps ----

// The remembered range and steps of the unit are taken over when the user
// switches to them, not by a draw pass: drawing changes no setting that
// contours and classes are made from.
void TQ_Colorbar::Autoscale(const TQ_String& value) {
  _autoscale = ValueToInt(value);
  if (_autoscale != 0) return;
  _lastUnit = Unit();
  GetUnitScaling(_lastUnit, _min, _max);
}

void TQ_Colorbar::ArbitrarySteps(const TQ_String& value) {
  _arbitrarySteps = ValueToInt(value);
  if (_arbitrarySteps == 0) return;
  _lastUnit = Unit();
  GetUnitSteps(_lastUnit, _stepValues);
}

void TQ_Colorbar::Min(const TQ_String& value) {
  _min = value.ToDouble();
  if (_autoscale == 0) SetUnitScaling(Unit(), _min, _max);
}

void TQ_Colorbar::Max(const TQ_String& value) {
  _max = value.ToDouble();
  if (_autoscale == 0) SetUnitScaling(Unit(), _min, _max);
}

void TQ_Colorbar::StepValues(const TQ_String& value) {
  _stepValues = value;
  if (_arbitrarySteps) SetUnitSteps(Unit(), _stepValues);
}

// The equal steps of the scale: as many as the colour table has colours,
// else Segments. The bar is drawn with the steps the results are made
// with, and "Segments" keeps what the user set.
int TQ_Colorbar::SegmentCount() const {
  if (!(_colorTable == "none")) return _tableColors.count / 3;
  return _segments;
}

int TQ_Colorbar::NumSteps() const {
  if (!_arbitrarySteps) return SegmentCount();
  TQ_List<TQ_String> pieces;
  _stepValues.Split(" ", pieces);
  _stepList.count = 0;
  _stepList.Append(_min);
  for (int i = 0; i < pieces.count; i++) {
    double v;
    if (std::sscanf(pieces[i].c_str(), "%lf", &v) == 1 && v > _min && v < _max) _stepList.Append(v);
  }
  _stepList.Append(_max);
  return _stepList.count - 1;
}

double TQ_Colorbar::Step(int i) const {
  if (!_arbitrarySteps) {
    // No segments at all: every step is the start of the scale.
    const int segments = SegmentCount();
    if (segments == 0) return _min;
    return _min + (_max - _min) * i / segments;
  }
  if (i < 0 || i >= _stepList.count) return i < 0 ? _min : _max;
  return _stepList[i];
}

// ---- per-unit memory ----

int TQ_Colorbar::GetUnitScaling(const TQ_String& unit, double& min, double& max) {
  if (unit.Length() == 0) return 0;
  const TQ_String key = "scaling." + unit;
  if (const char* v = ClassVariable(_classVariables, key))
    return std::sscanf(v, "%lf %lf", &min, &max) == 2 ? 1 : 0;
  SetUnitScaling(unit, min, max);
  return 0;
}

void TQ_Colorbar::SetUnitScaling(const TQ_String& unit, double min, double max) {
  if (unit.Length() == 0) return;
  ClassVariable(_classVariables, "scaling." + unit, TQ_String(min) + " " + TQ_String(max));
}

int TQ_Colorbar::GetUnitSteps(const TQ_String& unit, TQ_String& steps) {
  if (unit.Length() == 0) return 0;
  if (const char* v = ClassVariable(_classVariables, "steps." + unit)) {
    steps = v;
    return 1;
  }
  SetUnitSteps(unit, steps);
  return 0;
}

void TQ_Colorbar::SetUnitSteps(const TQ_String& unit, const TQ_String& steps) {
  if (unit.Length() == 0) return;
  ClassVariable(_classVariables, "steps." + unit, steps);
}
