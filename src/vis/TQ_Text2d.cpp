// Overlay labels and connectors: class start-up, ids, the label layout and
// draw pass, the connector's line, and the font helpers.
#include "TQ_Text2d.h"

#include <cstdlib>
#include <cstring>

#include "TQ_agl.h"

TQ_DEFINE_CLASS_STATICS(TQ_Text2d)
TQ_DEFINE_CLASS_STATICS(TQ_Connector2d)

namespace {

struct FontRow {
  const char* name;
  float height;  // pixels
};
const FontRow kFonts[] = {
    {"8_BY_13", 13},      {"9_BY_15", 15},      {"TIMES_ROMAN_10", 10}, {"TIMES_ROMAN_24", 24},
    {"HELVETICA_10", 10}, {"HELVETICA_12", 12}, {"HELVETICA_18", 18},
};

// The colour both overlay classes draw in: the inverse of the background when
// auto-coloured, else the object's colour; the alpha is the opacity as its
// "%g" text reads. Answers the alpha.
float setOverlayColor(const TQ_VisibleObject& o) {
  const float alpha = static_cast<float>(std::strtod(TQ_String(o._opacity).c_str(), nullptr));
  float c[3] = {o._color[0], o._color[1], o._color[2]};
  if (o._autoColored) TQ_VisibleObject::InverseColor(TQ_Object::_viewerBgCol, c);
  aglColor4f(c[0], c[1], c[2], alpha);
  return alpha;
}

void quad(float x0, float y0, float x1, float y1) {
  aglBegin(GL_QUADS);
  aglVertex2f(x0, y0);
  aglVertex2f(x1, y0);
  aglVertex2f(x1, y1);
  aglVertex2f(x0, y1);
  aglEnd();
}

using T = TQ_Text2d;

const TQ_GetId<T> kTextGetIds[] = {
    {"Text", [](const T& o) { return o._text; }},
    {"Font", [](const T& o) { return o._font; }},
    {"GetFontList", [](const T&) { return T::GetFontList(); }},
    {"HorizontalAlignment", [](const T& o) { return o._horizontalAlignment; }},
    {"HorizontalAlignmentOpts",
     [](const T&) { return TQ_String("left%TQ_SEP%center%TQ_SEP%right"); }},
    {"VerticalAlignment", [](const T& o) { return o._verticalAlignment; }},
    {"VerticalAlignmentOpts",
     [](const T&) { return TQ_String("bottom%TQ_SEP%center%TQ_SEP%top"); }},
    {"Frame", [](const T& o) { return TQ_String(o._frame); }},
    {"MinSize", [](const T& o) { return TQ_String(o._minSize, 2); }},
    {"Xll", [](const T& o) { return TQ_String(o._xll, 2); }},
    {"Xor", [](const T& o) { return TQ_String(o._xor, 2); }},
};

const TQ_SetId<T> kTextSetIds[] = {
    {"Text", [](T& o, const TQ_String& v) { o._text = v; }},
    {"Font", [](T& o, const TQ_String& v) { o._font = v; }},
    {"HorizontalAlignment", [](T& o, const TQ_String& v) { o._horizontalAlignment = v; }},
    {"VerticalAlignment", [](T& o, const TQ_String& v) { o._verticalAlignment = v; }},
    {"Frame", [](T& o, const TQ_String& v) { o._frame = T::ValueToInt(v); }},
    {"MinSize", [](T& o, const TQ_String& v) { v.f2(o._minSize); }},
};

using C = TQ_Connector2d;

const TQ_GetId<C> kConnGetIds[] = {
    {"Pt1", [](const C& o) { return TQ_String(o._pt1, 2); }},
    {"Pt2", [](const C& o) { return TQ_String(o._pt2, 2); }},
    {"Dir1", [](const C& o) { return TQ_String(o._dir1); }},
    {"Dir2", [](const C& o) { return TQ_String(o._dir2); }},
    {"Len", [](const C& o) { return TQ_String(o._len); }},
};

const TQ_SetId<C> kConnSetIds[] = {
    {"Pt1", [](C& o, const TQ_String& v) { v.f2(o._pt1); }},
    {"Pt2", [](C& o, const TQ_String& v) { v.f2(o._pt2); }},
    {"Dir1", [](C& o, const TQ_String& v) { o._dir1 = C::ValueToInt(v); }},
    {"Dir2", [](C& o, const TQ_String& v) { o._dir2 = C::ValueToInt(v); }},
    {"Len", [](C& o, const TQ_String& v) { o._len = std::strtod(v.c_str(), nullptr); }},
};

}  // namespace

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
  for (const char* p = text; p && *p; ++p) aglutBitmapCharacter(font, *p);
}

void TQ_Text2d::Text3d(const void* font, const TQ_Vec& position, const char* text) {
  aglRasterPos3f(static_cast<float>(position.x), static_cast<float>(position.y),
                 static_cast<float>(position.z));
  for (const char* p = text; p && *p; ++p) aglutBitmapCharacter(font, *p);
}

// ---- labels ----

TQ_Text2d::TQ_Text2d(const TQ_String& id, TQ_Object* parent) : TQ_VisObj2d(id, parent) {
  _xll[0] = _xll[1] = _xor[0] = _xor[1] = 0;
  ClassStartUp(ClassStatics(), TQ_VisObj2d::_attributes);
  TQ_ASSERT(_attributes);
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

TQ_String TQ_Text2d::Get(const TQ_String& id) const {
  TQ_String answer;
  if (orx_sci_Get(_orx_sci_namespace, id, answer)) return answer;
  if (GetOwnId(*this, kTextGetIds, id, answer)) return answer;
  return TQ_VisObj2d::Get(id);
}

int TQ_Text2d::Set(const TQ_String& id, const TQ_String& value) {
  if (orx_sci_Set(_orx_sci_namespace, id, value)) return 1;
  if (SetOwnId(*this, kTextSetIds, id, value)) return 1;
  return TQ_VisObj2d::Set(id, value);
}

void TQ_Text2d::Update() {
  if (!_active || !_visibility) return;
  TQ_VisObj2d::Update();

  TQ_List<TQ_String> lines;
  _text.Split('\n', lines);
  if (lines.count == 0) lines.Append("");
  const int n = lines.count;

  const void* font = FontPointer(_font);
  const bool center = _horizontalAlignment == "center", right = _horizontalAlignment == "right";
  const bool vcenter = _verticalAlignment == "center", top = _verticalAlignment == "top";

  // Pixels first, then window units.
  float fh = FontHeight(_font);
  float cw = Length(font, "X");
  float H = static_cast<float>(n) * fh;
  TQ_List<float> w(n);
  float W = 0;
  for (int i = 0; i < n; i++) {
    w.Append(Length(font, lines[i]));
    if (w[i] > W) W = w[i];
  }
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
  quad(xll[0], xll[1], xor_[0], xor_[1]);
  aglDisable(GL_DEPTH_TEST);

  setOverlayColor(*this);
  if (_frame == 1) {
    aglPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    quad(xll[0], xll[1], xor_[0], xor_[1]);
  }
  for (int i = 0; i < n; i++) {
    const float y = static_cast<float>(n - 1 - i) * fh + oy;
    const float x = center ? ox + (W - w[i]) / 2 : right ? ox + (W - w[i]) : ox;
    Text2d(font, x, y, lines[i].c_str());
  }
  aglEnable(GL_DEPTH_TEST);

  _xll[0] = xll[0] + _position[0];
  _xll[1] = xll[1] + _position[1];
  _xor[0] = xor_[0] + _position[0];
  _xor[1] = xor_[1] + _position[1];
}

// ---- connectors ----

TQ_Connector2d::TQ_Connector2d(const TQ_String& id, TQ_Object* parent) : TQ_VisObj2d(id, parent) {
  ClassStartUp(ClassStatics(), TQ_VisObj2d::_attributes);
  TQ_ASSERT(_attributes);
  _autoColored = 1;
  _dir1 = 0;
  _dir2 = 1;
  // The start point's height has no other natural value than its x.
  _pt1[0] = 0.4;
  _pt1[1] = 0.4;
  _pt2[0] = _pt2[1] = 0.6;
  _len = 0.01;
  ExecInitializationCommands(_initializationCommands);
}

TQ_Connector2d::~TQ_Connector2d() = default;

TQ_String TQ_Connector2d::Get(const TQ_String& id) const {
  TQ_String answer;
  if (orx_sci_Get(_orx_sci_namespace, id, answer)) return answer;
  if (GetOwnId(*this, kConnGetIds, id, answer)) return answer;
  return TQ_VisObj2d::Get(id);
}

int TQ_Connector2d::Set(const TQ_String& id, const TQ_String& value) {
  if (orx_sci_Set(_orx_sci_namespace, id, value)) return 1;
  if (SetOwnId(*this, kConnSetIds, id, value)) return 1;
  return TQ_VisObj2d::Set(id, value);
}

void TQ_Connector2d::Update() {
  if (!_active || !_visibility) return;
  TQ_VisObj2d::Update();
  setOverlayColor(*this);

  const double x1 = _pt1[0], y1 = _pt1[1], x2 = _pt2[0], y2 = _pt2[1], L = _len;
  const double ym = (y1 + y2) / 2, xm = (x1 + x2) / 2;
  double p[6][2];
  int n = 0;
  auto add = [&](double x, double y) {
    p[n][0] = x;
    p[n][1] = y;
    n++;
  };
  add(x1, y1);
  if (_dir1 == 0 && _dir2 == 0) {
    const double m = x1 + L > x2 + L ? x1 + L : x2 + L;
    add(m, y1);
    add(m, y2);
  } else if (_dir1 == 0) {
    if (2 * L > x2 - x1) {
      add(x1 + L, y1);
      add(x1 + L, ym);
      add(x2 - L, ym);
      add(x2 - L, y2);
    } else {
      add(xm, y1);
      add(xm, y2);
    }
  } else if (_dir2 == 1) {
    const double m = x1 - L < x2 - L ? x1 - L : x2 - L;
    add(m, y1);
    add(m, y2);
  } else {
    if (2 * L > x1 - x2) {
      add(x1 - L, y1);
      add(x1 - L, ym);
      add(x2 + L, ym);
      add(x2 + L, y2);
    } else {
      add(xm, y1);
      add(xm, y2);
    }
  }
  add(x2, y2);

  aglDisable(GL_DEPTH_TEST);
  aglBegin(GL_LINE_STRIP);
  for (int i = 0; i < n; i++) aglVertex2f(static_cast<float>(p[i][0]), static_cast<float>(p[i][1]));
  aglEnd();
  aglEnable(GL_DEPTH_TEST);
}
