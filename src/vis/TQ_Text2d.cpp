// Overlay labels: class start-up, ids, the label layout and draw pass, and
// the font helpers.
#include "TQ_Text2d.h"

#include <cstdlib>
#include <cstring>

#include "TQ_agl.h"

namespace {

struct FontRow {
  const char* name;
  float height;  // pixels
};
// GetFontList offers the names in this order, and FontHeight looks up the heights that label
// layout and caption stacking use.
const FontRow kFonts[] = {
    {"8_BY_13", 13},      {"9_BY_15", 15},      {"TIMES_ROMAN_10", 10}, {"TIMES_ROMAN_24", 24},
    {"HELVETICA_10", 10}, {"HELVETICA_12", 12}, {"HELVETICA_18", 18},
};

using T = TQ_Text2d;
using R = TQ_IdRow<T>;

// Xll and Xor are read-only because Update computes them.
const R kRows[] = {
    R::Text<&T::_text>("Text"),
    R::Text<&T::_font>("Font"),
    R::Get<&T::GetFontList>("GetFontList"),
    R::Text<&T::_horizontalAlignment>("HorizontalAlignment"),
    R::Get("HorizontalAlignmentOpts",
           [](const T&) { return TQ_String("left%TQ_SEP%center%TQ_SEP%right"); }),
    R::Text<&T::_verticalAlignment>("VerticalAlignment"),
    R::Get("VerticalAlignmentOpts",
           [](const T&) { return TQ_String("bottom%TQ_SEP%center%TQ_SEP%top"); }),
    R::Int<&T::_frame>("Frame"),
    R::Doubles<&T::_minSize>("MinSize"),
    R::ReadOnly(R::Doubles<&T::_xll>("Xll")),
    R::ReadOnly(R::Doubles<&T::_xor>("Xor")),
};

}  // namespace

TQ_DEFINE_CLASS_WITH_ROWS(TQ_Text2d, kRows)

// ---- fonts ----

TQ_String TQ_Text2d::GetFontList() {
  TQ_String list;
  for (const FontRow& f : kFonts) list.Append(TQ_String(f.name) + "%TQ_SEP%");
  return list;
}

float TQ_Text2d::FontHeight(const TQ_String& name) {
  for (const FontRow& f : kFonts)
    if (name == f.name) return f.height;
  return 10;
}

const void* TQ_Text2d::FontPointer(const TQ_String& /*name*/) { return nullptr; }

float TQ_Text2d::Length(const void* font, const TQ_String& text) {
  const TQ_String copy(text);
  return static_cast<float>(aglutBitmapLength(font, copy.c_str()));
}

void TQ_Text2d::Text2d(const void* font, float x, float y, const char* text) {
  aglRasterPos2f(x, y);
  // Each character advances the raster position, so one start position serves the whole string. A
  // null text draws nothing but still moves the raster position.
  for (const char* p = text; p && *p; ++p) aglutBitmapCharacter(font, *p);
}

// As Text2d, but the start has a z and goes through whatever matrices are current.
void TQ_Text2d::Text3d(const void* font, const TQ_Vec& position, const char* text) {
  aglRasterPos3f(static_cast<float>(position.x), static_cast<float>(position.y),
                 static_cast<float>(position.z));
  for (const char* p = text; p && *p; ++p) aglutBitmapCharacter(font, *p);
}

// ---- labels ----

TQ_Text2d::TQ_Text2d(const TQ_String& id, TQ_Object* parent) : TQ_VisObj2d(id, parent) {
  // Gives the corners a defined value until the first draw pass stores real ones.
  _xll[0] = _xll[1] = _xor[0] = _xor[1] = 0;
  TQ_CLASS_START_UP();
  _autoColored = 1;
  _text = _id;
  _font = "9_BY_15";
  _horizontalAlignment = "left";
  _verticalAlignment = "bottom";
  _frame = 0;
  _minSize[0] = _minSize[1] = 0;
  ExecInitializationCommands(_initializationCommands);
}

TQ_Text2d::~TQ_Text2d() = default;

// Measures the lines, builds the box around the Position origin, paints its background, then the
// frame and text. A hidden or inactive label returns first and keeps the corners of its last pass.
void TQ_Text2d::Update() {
  if (!_active || !_visibility) return;
  TQ_VisObj2d::Update();

  TQ_List<TQ_String> lines;
  _text.Split('\n', lines);
  // An empty text still counts as one line, so the box keeps a height.
  if (lines.count == 0) lines.Append("");
  const int n = lines.count;

  const void* font = FontPointer(_font);
  const bool center = _horizontalAlignment == "center", right = _horizontalAlignment == "right";
  const bool vcenter = _verticalAlignment == "center", top = _verticalAlignment == "top";

  // Pixels first, then window units.
  float fh = FontHeight(_font);
  // The width of one character; half of it pads the box sideways.
  float cw = Length(font, "X");
  float H = static_cast<float>(n) * fh;
  TQ_List<float> w(n);
  float W = 0;
  for (int i = 0; i < n; i++) {
    w.Append(Length(font, lines[i]));
    if (w[i] > W) W = w[i];
  }
  // Offsets of the text block from Position. A block 60 pixels wide starts at -30 when centred, at
  // -60 when right-aligned and at 0 otherwise.
  float ox = center ? -W / 2 : right ? -W : 0.0f;
  float oy = vcenter ? -H / 2 : top ? -H : 0.0f;
  const float vw = static_cast<float>(_viewerWidth), vh = static_cast<float>(_viewerHeight);
  ox /= vw;
  W /= vw;
  cw /= vw;
  for (int i = 0; i < n; i++) w[i] /= vw;
  oy /= vh;
  fh /= vh;
  H /= vh;

  // The bottom edge is lowered by the margin in both cases, while the top is raised with a frame
  // and lowered without one. For H = 0.05 and oy = 0 the box runs from -0.01 to 0.06 framed and to
  // 0.04 unframed.
  const float margin = static_cast<float>(0.2 * H);
  float xll[2] = {ox - cw / 2, oy - margin};
  float xor_[2];
  if (_frame) {
    xor_[0] = ox + W + cw / 2;
    xor_[1] = oy + H + margin;
  } else {
    xor_[0] = ox + W;
    xor_[1] = oy + H - margin;
  }
  const float minW = static_cast<float>(_minSize[0]), minH = static_cast<float>(_minSize[1]);
  // The least size is compared with the text, not the padded box, and the difference goes to the
  // side away from the anchor. A minimum of 0.3 for a text of 0.1 adds 0.2 on the right when
  // left-aligned, or 0.1 on each side when centred.
  if (minW > W) {
    const float d = minW - W;
    if (center) {
      xll[0] -= d / 2;
      xor_[0] += d / 2;
    } else if (right) {
      xll[0] -= d;
    } else {
      xor_[0] += d;
    }
  }
  if (minH > H) {
    const float d = minH - H;
    if (vcenter) {
      xll[1] -= d / 2;
      xor_[1] += d / 2;
    } else if (top) {
      xll[1] -= d;
    } else {
      xor_[1] += d;
    }
  }

  const float alpha = static_cast<float>(std::strtod(TQ_String(_opacity).c_str(), nullptr));
  aglPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  aglColor4f(_viewerBgCol[0], _viewerBgCol[1], _viewerBgCol[2], alpha);
  // Drawn while the depth test from TQ_VisObj2d::Update is still on. Frame and text share this
  // quad's depth and could lose the comparison against it, so the test goes off before them.
  DrawQuad(xll[0], xll[1], xor_[0], xor_[1]);
  aglDisable(GL_DEPTH_TEST);

  SetOverlayColor();
  if (_frame == 1) {
    aglPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    DrawQuad(xll[0], xll[1], xor_[0], xor_[1]);
  }
  for (int i = 0; i < n; i++) {
    // Window y grows upwards, so the first line gets the highest place: with three lines it starts
    // two font heights above oy.
    const float y = static_cast<float>(n - 1 - i) * fh + oy;
    // Shorter lines are shifted within the widest one, by half the difference when centred and by
    // all of it when right-aligned.
    const float x = center ? ox + (W - w[i]) / 2 : right ? ox + (W - w[i]) : ox;
    Text2d(font, x, y, lines[i].c_str());
  }
  aglEnable(GL_DEPTH_TEST);

  // The layout is relative to Position; adding it gives window coordinates. The base pass has
  // wrapped it by now, so a Position of -0.25 counts as 0.75.
  _xll[0] = xll[0] + _position[0];
  _xll[1] = xll[1] + _position[1];
  _xor[0] = xor_[0] + _position[0];
  _xor[1] = xor_[1] + _position[1];
}
