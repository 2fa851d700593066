// The colour bar's drawing side: vertex colours for data values, the 1D
// colour texture used while DiscreteColors is on, and the draw pass that
// lays out the labels and draws the bar as a row of coloured quads.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "TQ_Colorbar.h"
#include "TQ_agl.h"

namespace {

// Passes the value through its printed text and back, so the result carries only the digits that
// TQ_String prints for a float.
float readBack(float v) { return static_cast<float>(std::strtod(TQ_String(v).c_str(), nullptr)); }

// c * x with the product in double, as the layout's constants are applied.
float mul(double c, float x) { return static_cast<float>(c * x); }

// The label number format. Digits outside 0..17 would make an invalid or
// meaningless format; 17 digits already show every double exactly.
TQ_String numberFormat(int digits) {
  if (digits < 0) digits = 0;
  if (digits > 17) digits = 17;
  return "%." + TQ_String(digits, "%d") + "g";
}

// Largest texel count: keeps W and 4 W inside int.
constexpr int kMaxTexels = 1 << 28;

}  // namespace

// Sets the state for the next vertex in one of two ways: a colour when no texture exists, else a
// texture coordinate. The second way reads _stepList as NumSteps last built it, so call this
// between BeginColor and EndColor.
void TQ_Colorbar::SetColor(float value, float alpha) const {
  if (_transparent) return;
  const double range = _max - _min;
  // A range of zero width (before a draw pass widened it) maps every value
  // to the start of the scale.
  const float t = range == 0 ? 0.0f : static_cast<float>((value - _min) / range);
  // Here the colour comes from the ramp or grey rule, even when a colour table is loaded. alpha
  // counts only on this path; the texels carry their own.
  if (_colorTextureHandle == 0) {
    float r, g, b;
    GetValueColor(t, r, g, b);
    aglColor4f(r, g, b, alpha);
    return;
  }
  float s = t;
  const int n = _stepList.count;
  if (_arbitrarySteps && n >= 2) {
    // Each interval of the step list gets an equal share of the texture, however wide it is in
    // data units. With the list 0 2 5 10, value 3 stops at i = 1, lies 1/3 into 2..5 and gives s =
    // (1 + 1/3) / 3 = 0.44. A value equal to a step belongs to the interval below it.
    int i = 0;
    while (i < n - 1 && !(value <= _stepList[i + 1])) i++;
    if (i == n - 1) {
      s = 1;
    } else {
      const double width = _stepList[i + 1] - _stepList[i];
      const double within = width == 0 ? 0 : (value - _stepList[i]) / width;
      s = static_cast<float>((i + within) / (n - 1));
    }
  }
  // Only the first part of the texture holds the scale. With 10 steps in 16 texels the factor is
  // 0.625, so s = 1 reaches texel 10, which repeats the last colour.
  aglTexCoord1f(s * _colorTextureScale);
}

void TQ_Colorbar::ClearTexture() {
  if (_colorTextureHandle == 0) return;
  aglDeleteTextures(1, &_colorTextureHandle);
  _colorTextureHandle = 0;
  std::free(_colorTexturePixels);
  _colorTexturePixels = nullptr;
  _colorTextureKey = 0;
}

// Remakes the texture only when the key built from its inputs differs from the stored one, so
// calling it before each drawing is cheap. With DiscreteColors off it drops the texture, which
// sends SetColor back to plain colours.
void TQ_Colorbar::UpdateTexture() {
  if (!_discreteColors) {
    ClearTexture();
    return;
  }
  float alpha = 1;
  if (_parent && _parent->Get("Blending") == "1")
    alpha = static_cast<float>(std::strtod(_parent->Get("Opacity").c_str(), nullptr));
  // Besides counting, NumSteps refills _stepList when ArbitrarySteps is on; SetColor depends on
  // that list.
  const int d = NumSteps();

  const float sum = alpha + _minColorToBackgroundFadingRange + static_cast<float>(_greyscale);
  // For 10 steps, opacity 1, no fading and no greyscale this is (1 + 30) * 1000 = 31000; the
  // characters of "none" then add 432.
  double k = (static_cast<double>(sum) + 3.0 * d) * 1000;
  // The negated test also catches a value that is not a number.
  if (!(k > -1e15)) k = -1e15;  // keep the conversion defined
  if (k > 1e15) k = 1e15;
  long long key = static_cast<long long>(k);
  // The cast gives the same sum on platforms where plain char is unsigned.
  for (const char* p = _colorTable.c_str(); *p; ++p) key += static_cast<signed char>(*p);
  const int newKey = static_cast<int>(key);  // wraps modulo 2^32
  if (newKey == _colorTextureKey) return;

  ClearTexture();
  _colorTextureKey = newKey;
  // The width is the smallest power of two, from 2 up, that holds all steps: 10 steps give 16.
  int w = 2;
  while (w < d && w < kMaxTexels) w *= 2;
  _colorTextureScale = static_cast<float>(d) / static_cast<float>(w);

  // The old buffer is null after a texture was deleted, but is still there when an earlier call
  // got no texture name; realloc handles both.
  unsigned char* _texPixels =
      static_cast<unsigned char*>(std::realloc(_colorTexturePixels, static_cast<size_t>(4) * w));
  TQ_ASSERT(_texPixels);
  _colorTexturePixels = _texPixels;
  std::memset(_colorTexturePixels, 0, static_cast<size_t>(4) * w);

  // An opacity outside 0..1 gives the nearest possible alpha byte.
  const float a255 = alpha * 255;
  const int a = !(a255 > 0) ? 0 : a255 > 255 ? 255 : static_cast<int>(a255);
  // One step or none has no spacing: all texels show the start of the scale.
  const float u = d > 1 ? static_cast<float>(1.0 / (d - 1)) : 0.0f;
  const int lastStep = d > 0 ? d - 1 : 0;
  for (int j = 0; j < w; j++) {
    float r, g, b;
    if (_colorTable == "none") {
      // With 10 steps u is 1/9, so texel 9 gets x = 1 and the padding texels 10 to 15 are held at
      // that end colour.
      float x = static_cast<float>(j) * u;
      if (x > 1) x = 1;
      GetValueColor(x, r, g, b);
    } else {
      GetTableColor(j < d ? j : lastStep, r, g, b);
    }
    unsigned char* t = _colorTexturePixels + 4 * j;
    t[0] = static_cast<unsigned char>(static_cast<int>(255 * r));
    t[1] = static_cast<unsigned char>(static_cast<int>(255 * g));
    t[2] = static_cast<unsigned char>(static_cast<int>(255 * b));
    t[3] = static_cast<unsigned char>(a);
  }
  // With fading on, the first texel gets alpha 0 whatever the opacity is.
  if (_minColorToBackgroundFadingRange > 0.001f) _colorTexturePixels[3] = 0;

  aglGenTextures(1, &_colorTextureHandle);
  // Without a name SetColor keeps to plain vertex colours.
  if (_colorTextureHandle == 0) return;
  aglBindTexture(GL_TEXTURE_1D, _colorTextureHandle);
  // Clamping gives values below the scale the first texel, and nearest filtering keeps the borders
  // between steps sharp.
  aglTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, GL_CLAMP);
  aglTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  aglTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  aglTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA, w, 0, GL_RGBA, GL_UNSIGNED_BYTE, _colorTexturePixels);
}

void TQ_Colorbar::BeginColor() const {
  // The texture belongs to the bar's drawing state, not to its attributes.
  const_cast<TQ_Colorbar*>(this)->UpdateTexture();
  if (_colorTextureHandle == 0) return;
  aglBindTexture(GL_TEXTURE_1D, _colorTextureHandle);
  aglTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<float>(GL_MODULATE));
  // Generated coordinates would replace the ones SetColor passes.
  aglDisable(GL_TEXTURE_GEN_S);
  aglEnable(GL_TEXTURE_1D);
  // The texture is multiplied by the current colour, so anything but white would tint it.
  aglColor3f(1, 1, 1);
}

void TQ_Colorbar::EndColor() const {
  if (_colorTextureHandle != 0) aglDisable(GL_TEXTURE_1D);
}

// Lays out the labels and the bar in window units from the font height, then draws the labels and
// last the quads. Transparent leaves only the header, and that only with DisplayLabels on.
void TQ_Colorbar::Update() {
  // A range of zero width would divide by zero below. It is widened for the
  // drawing only: a draw pass changes no setting a result is made from.
  double top = _max;
  // The first step helps only near zero: 5 + 1e-30 is still 5 in double, so the second makes it
  // 5.000005.
  if (std::fabs(top - _min) < 1e-30) top = top + 1e-30;
  if (std::fabs(top - _min) < 1e-30) top = top * 1.000001;
  if (!_active || !_visibility) return;

  const TQ_String format = numberFormat(_numSignificantDigits);
  TQ_Text2d* labels[3] = {_headerLabel, _minLabel, _maxLabel};
  for (TQ_Text2d* l : labels) l->_font = _font;
  _minLabel->_text = TQ_String(_min, format.c_str());
  _maxLabel->_text = TQ_String(_max, format.c_str());
  if (_autoscale == 0) {
    const TQ_Object* root = Root();
    // The text was rewritten from _max just above, so prefix and suffix do not pile up from pass
    // to pass.
    _maxLabel->_text = root->VariableValue("$cb_max_prefix") + _maxLabel->_text +
                       root->VariableValue("$cb_max_suffix");
  }

  const float fh = TQ_Text2d::FontHeight(_font) / static_cast<float>(_viewerHeight);
  const float opacity = readBack(_opacity);
  for (TQ_Text2d* l : labels) {
    l->_blending = _blending;
    l->_opacity = opacity;
  }

  const float L = _size[0], B = _size[1];
  float barX, barY;
  if (!(_verticalAlignment == "bottom")) {
    // Three font heights stay free above the bar for the header and maximum label. With fh = 0.02
    // and L = 0.3 the bar runs from 0.64 to 0.94, the maximum label sits at 0.944 and the header
    // at 0.964.
    barY = 1 - 3 * fh - L;
    _headerLabel->_position[1] = 1 - mul(1.8, fh);
    _headerLabel->_verticalAlignment = "bottom";
    _minLabel->_position[1] = barY;
    _minLabel->_verticalAlignment = "top";
    _maxLabel->_position[1] = 1 - mul(2.8, fh);
    _maxLabel->_verticalAlignment = "bottom";
  } else {
    barY = 3 * fh;
    _headerLabel->_position[1] = 2 * fh;
    _headerLabel->_verticalAlignment = "top";
    _minLabel->_position[1] = 3 * fh;
    _minLabel->_verticalAlignment = "top";
    _maxLabel->_position[1] = mul(3.2, fh) + L;
    _maxLabel->_verticalAlignment = "bottom";
  }
  const bool left = _horizontalAlignment == "left", right = _horizontalAlignment == "right";
  const bool vertical = left || right;
  if (vertical) {
    barX = left ? fh : 1 - fh - B;
    for (TQ_Text2d* l : labels) {
      l->_position[0] = left ? fh : 1 - fh;
      l->_horizontalAlignment = left ? "left" : "right";
    }
  } else {
    // A horizontal bar replaces the label heights and alignments set above for a vertical one.
    barX = 0.5f - L / 2;
    _headerLabel->_position[0] = 0.5f;
    _headerLabel->_horizontalAlignment = "center";
    _headerLabel->_verticalAlignment = "bottom";
    _minLabel->_horizontalAlignment = "right";
    _minLabel->_verticalAlignment = "center";
    _minLabel->_position[0] = 0.5f - L / 2 - mul(0.2, fh);
    _maxLabel->_horizontalAlignment = "left";
    _maxLabel->_verticalAlignment = "center";
    _maxLabel->_position[0] = L / 2 + 0.5f + mul(0.2, fh);
    if (!(_verticalAlignment == "bottom")) {
      barY = 1 - 2 * fh - B;
      _headerLabel->_position[1] = 1 - mul(1.7, fh);
      _minLabel->_position[1] = _maxLabel->_position[1] = 1 - 2 * fh - B / 2;
    } else {
      barY = fh;
      _headerLabel->_position[1] = mul(1.3, fh) + B;
      _minLabel->_position[1] = _maxLabel->_position[1] = B / 2 + fh;
    }
  }
  // The quads below start at 0, so their coordinates are relative to this corner.
  _position[0] = barX;
  _position[1] = barY;

  const float k = static_cast<float>(L / (top - _min));
  // Must come before the Step calls below, which read the list that NumSteps builds for arbitrary
  // steps.
  const int n = NumSteps();

  if (_displayLabels) {
    _headerLabel->Update();
    if (_transparent) return;
    _minLabel->Update();
    _maxLabel->Update();
    if (_displayInterLabels) {
      TQ_Text2d label("label", this);
      label._font = _font;
      label._blending = _blending;
      label._opacity = opacity;
      label._verticalAlignment = "center";
      // g is the least distance between labels and l the place of the last one drawn. With fh =
      // 0.02, steps 0.03 apart are all labelled on a vertical bar, while steps 0.015 apart get
      // every second label.
      float g = mul(1.2, fh), l;
      if (vertical) {
        label._position[0] = left ? B + barX + mul(0.4, fh) : barX - mul(0.2, fh);
        label._horizontalAlignment = left ? "left" : "right";
        l = barY - fh;
      } else {
        label._position[1] = barY;
        label._horizontalAlignment = "center";
        label._verticalAlignment = "top";
        l = barX;
      }
      const double s0 = Step(0);
      for (int i = 1; i < n; i++) {
        const float p = static_cast<float>((Step(i) - s0) * k + (vertical ? barY : barX));
        label._position[vertical ? 1 : 0] = p;
        if (p - l > g) {
          label._text = TQ_String(Step(i), format.c_str());
          label.Update();
          l = p;
          // Along a horizontal bar the next label must clear the text just drawn, reckoned as one
          // font height per character.
          if (!vertical) g = fh * static_cast<float>(label._text.Length());
        }
      }
    }
  }

  if (_transparent) return;
  TQ_VisObj2d::Update();
  // Each quad is shortened at both ends by 5% of an equal step, which leaves gaps between steps;
  // the texture needs none. The test on n also avoids a division by zero.
  const float e = _discreteColors || n < 1 ? 0.0f : static_cast<float>(L * 0.05 / n);
  const float alpha = readBack(_opacity);
  // Texture binding and enabling are not allowed between aglBegin and aglEnd, so this comes first.
  BeginColor();
  aglPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  aglBegin(GL_QUADS);
  const double s0 = Step(0);
  for (int i = 0; i < n; i++) {
    const double a = Step(i), b = Step(i + 1);
    const float p0 = static_cast<float>((a - s0) * k + e);
    const float p1 = static_cast<float>((b - s0) * k - e);
    if (vertical) {
      // Colour or coordinate must be set before the vertices it applies to. Plain colours blend
      // along the quad; with 10 steps in 16 texels, quad 3 spans coordinates 3/16 to 4/16, which
      // is texel 3 alone.
      SetColor(static_cast<float>(a), alpha);
      aglVertex2f(0, p0);
      aglVertex2f(B, p0);
      SetColor(static_cast<float>(b), alpha);
      aglVertex2f(B, p1);
      aglVertex2f(0, p1);
    } else {
      SetColor(static_cast<float>(a), alpha);
      aglVertex2f(p0, B);
      aglVertex2f(p0, 0);
      SetColor(static_cast<float>(b), alpha);
      aglVertex2f(p1, 0);
      aglVertex2f(p1, B);
    }
  }
  aglEnd();
  EndColor();
}
