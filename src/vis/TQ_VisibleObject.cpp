// The visible object base: class start-up, the drawing attributes as ids, the
// draw pass that hands the drawing state to the drawing table, the colour
// helpers derived classes use while drawing, and the bounding-box text.
#include "TQ_VisibleObject.h"

#include <cstdlib>

#include "TQ_agl.h"

// Holds the drawing attributes of an object and turns them into drawing-table state once per draw
// pass. The constructor sets defaults and then runs the initialization commands; later changes
// come through the id table or by assignment, and mostly just change fields until the next Update
// sends them on. Update runs the tree pass first, then sets colour, blending, smoothing, offsets,
// lighting and texture, so a derived class calls it before drawing. The texture is loaded on
// demand in that pass, and its handle belongs to one object alone. The display-list flag, by
// contrast, is a single value for all objects.
int TQ_VisibleObject::_enabledDisplayLists = 0;

namespace {

using O = TQ_VisibleObject;

using R = TQ_IdRow<O>;

// TextureFileName and TextureRepeat name a method besides the field, because a change to either
// must also release the loaded texture. Reading BoundingBox here answers the stored text and
// computes nothing. VisColor answers "-" while the colour is automatic, when _color is not what
// Update draws with.
const R kRows[] = {
    R::Int<&O::_visibility>("Visibility"),
    R::Int<&O::_autoColored>("AutoColored"),
    R::Vis("VisColor", [](const O& o) { return o._autoColored ? "-" : "w"; }),
    R::Floats<&O::_color>("Color"),
    R::Float<&O::_pointSize>("PointSize"),
    R::Float<&O::_lineWidth>("LineWidth"),
    R::Int<&O::_antialiasPoints>("AntialiasPoints"),
    R::Int<&O::_antialiasLines>("AntialiasLines"),
    R::Int<&O::_polygonsFilled>("PolygonsFilled"),
    R::Int<&O::_shaded>("Shaded"),
    R::Int<&O::_blending>("Blending"),
    R::Float<&O::_opacity>("Opacity"),
    R::Get<&O::VisOpacity>("VisOpacity"),
    R::Int<&O::_textured>("Textured"),
    R::Floats<&O::_textureParametersS>("TextureParametersS"),
    R::Floats<&O::_textureParametersT>("TextureParametersT"),
    R::Text<&O::_textureFileName, &O::TextureFileName>("TextureFileName"),
    R::Int<&O::_textureRepeat, &O::TextureRepeat>("TextureRepeat"),
    R::Doubles<&O::_texturePosX0>("TexturePosX0"),
    R::Doubles<&O::_texturePosX1>("TexturePosX1"),
    R::Doubles<&O::_texturePosX2>("TexturePosX2"),
    R::Doubles<&O::_textureWorldPosX0>("TextureWorldPosX0"),
    R::Doubles<&O::_textureWorldPosX1>("TextureWorldPosX1"),
    R::Doubles<&O::_textureWorldPosX2>("TextureWorldPosX2"),
    R::Int<&O::_textureMaxSize>("TextureMaxSize"),
    R::Text<&O::_textureTiles>("TextureTiles"),
    R::Command<&O::TextureTileAdd>("TextureTileAdd"),
    R::Command<&O::TextureTilesLoad>("TextureTilesLoad"),
    R::Command<&O::TextureFit>("TextureFit"),
    R::Command<&O::SaveTexPar>("SaveTexPar"),
    R::Command<&O::ApplyTextureReference>("ApplyTextureReference"),
    R::Int<&O::_jpgQuality>("JpgQuality"),
    R::Int<&O::_polygonOffsetFill>("PolygonOffsetFill"),
    R::Int<&O::_polygonOffsetLine>("PolygonOffsetLine"),
    R::Doubles<&O::_polygonOffsetFactors>("PolygonOffsetFactors"),
    R::Get("BoundingBox", [](const O& o) { return o._boundingBox; }),
    R::Int<&O::_enabledDisplayLists>("EnabledDisplayLists"),
};

void setPair(double* d, double a, double b) {
  d[0] = a;
  d[1] = b;
}

}  // namespace

TQ_DEFINE_CLASS_WITH_ROWS(TQ_VisibleObject, kRows)

TQ_VisibleObject::TQ_VisibleObject(const TQ_String& id, TQ_Object* parent) : TQ_Object(id, parent) {
  TQ_CLASS_START_UP();
  _visibility = 1;
  _autoColored = 0;
  _color[0] = _color[1] = _color[2] = 0.5f;
  _pointSize = 1;
  _lineWidth = 1;
  _antialiasPoints = 0;
  _antialiasLines = 0;
  _polygonsFilled = 0;
  _shaded = 0;
  _blending = 0;
  _opacity = 0.5f;
  // Must be 0 before the initialization commands run, as setting a texture name or wrap mode there
  // releases whatever the handle names.
  _textureHandle = 0;
  _textured = 0;
  const float s[4] = {1, 0, 0, 0}, t[4] = {0, 1, 0, 0};
  for (int i = 0; i < 4; i++) {
    _textureParametersS[i] = s[i];
    _textureParametersT[i] = t[i];
  }
  _textureRepeat = 0;
  _jpgQuality = 25;
  // Control points and world points start out equal, which describes a mapping that moves nothing.
  // The three points of each set do not lie on one line, so they fix a plane mapping completely.
  setPair(_texturePosX0, 0, 0);
  setPair(_texturePosX1, 0, 1);
  setPair(_texturePosX2, 1, 0);
  setPair(_textureWorldPosX0, 0, 0);
  setPair(_textureWorldPosX1, 0, 1);
  setPair(_textureWorldPosX2, 1, 0);
  _textureMaxSize = 8192;
  _polygonOffsetFill = 0;
  _polygonOffsetLine = 0;
  setPair(_polygonOffsetFactors, 1, 1);
  // Comes after the defaults, which would otherwise overwrite what the commands set.
  ExecInitializationCommands(_initializationCommands);
}

TQ_VisibleObject::~TQ_VisibleObject() { releaseTexture(); }

// The handle is left out on purpose of ownership: two objects with one handle would each release
// it. The old texture goes first, and the next textured draw pass loads the copied file name. The
// self-check keeps an object from dropping its own texture.
TQ_VisibleObject& TQ_VisibleObject::operator=(const TQ_VisibleObject& o) {
  if (this == &o) return *this;
  releaseTexture();
  _visibility = o._visibility;
  _autoColored = o._autoColored;
  for (int i = 0; i < 3; i++) _color[i] = o._color[i];
  _pointSize = o._pointSize;
  _lineWidth = o._lineWidth;
  _antialiasPoints = o._antialiasPoints;
  _antialiasLines = o._antialiasLines;
  _polygonsFilled = o._polygonsFilled;
  _shaded = o._shaded;
  _blending = o._blending;
  _opacity = o._opacity;
  _textured = o._textured;
  _textureFileName = o._textureFileName;
  for (int i = 0; i < 4; i++) {
    _textureParametersS[i] = o._textureParametersS[i];
    _textureParametersT[i] = o._textureParametersT[i];
  }
  _textureRepeat = o._textureRepeat;
  _jpgQuality = o._jpgQuality;
  _textureTiles = o._textureTiles;
  for (int i = 0; i < 2; i++) {
    _texturePosX0[i] = o._texturePosX0[i];
    _texturePosX1[i] = o._texturePosX1[i];
    _texturePosX2[i] = o._texturePosX2[i];
    _textureWorldPosX0[i] = o._textureWorldPosX0[i];
    _textureWorldPosX1[i] = o._textureWorldPosX1[i];
    _textureWorldPosX2[i] = o._textureWorldPosX2[i];
    _polygonOffsetFactors[i] = o._polygonOffsetFactors[i];
  }
  _textureMaxSize = o._textureMaxSize;
  _polygonOffsetFill = o._polygonOffsetFill;
  _polygonOffsetLine = o._polygonOffsetLine;
  _boundingBox = o._boundingBox;
  return *this;
}

TQ_String TQ_VisibleObject::VisOpacity() const { return _blending ? "w" : "-"; }

// The factor just below 2 keeps a full channel at int 1: 1.0 gives 1.999, then 1, then 0. Mid grey
// 0.5 gives 0.9995, then 0, then 1. Each channel is decided by itself, so red (1, 0, 0) turns into
// (0, 1, 1).
void TQ_VisibleObject::InverseColor(const float* c, float* out) {
  for (int i = 0; i < 3; i++) {
    double v = static_cast<double>(c[i]) * 1.999;
    // Channels far outside 0..1 (or not numbers) must still convert to int.
    if (!(v > -1e9)) v = v < 0 ? -1e9 : 0;
    // The limit fits a 32-bit int, also after the subtraction from 1. A value that is not a number
    // has become 0 above and ends as 1.
    if (v > 1e9) v = 1e9;
    out[i] = static_cast<float>(1 - static_cast<int>(v));
  }
}

void TQ_VisibleObject::SetInverseColor(const float* rgb) const {
  float c[3];
  InverseColor(rgb, c);
  aglColor3f(c[0], c[1], c[2]);
}

void TQ_VisibleObject::ResetColor(int inverse) const {
  if (inverse)
    SetInverseColor(_color);
  else if (_autoColored)
    SetInverseColor(_viewerBgCol);
  else
    aglColor3f(_color[0], _color[1], _color[2]);
}

void TQ_VisibleObject::Update() {
  // Returning before the tree pass is what leaves out the children as well.
  if (!_active || !_visibility) return;
  TQ_Object::Update();

  float alpha = 1;
  if (_blending) {
    // Blended surfaces are still depth-tested but write no depth, so they do not hide what is
    // drawn behind them later. With opacity 0.25 a pixel becomes a quarter new colour and three
    // quarters old.
    aglDepthMask(0);
    aglEnable(GL_BLEND);
    aglBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    alpha = _opacity;
  } else {
    // The off case is set explicitly, here and below, because drawing state persists from the
    // object drawn before.
    aglDepthMask(1);
    aglDisable(GL_BLEND);
  }
  float c[3] = {_color[0], _color[1], _color[2]};
  if (_autoColored) InverseColor(_viewerBgCol, c);
  aglColor4f(c[0], c[1], c[2], alpha);

  (_antialiasPoints ? aglEnable : aglDisable)(GL_POINT_SMOOTH);
  (_antialiasLines ? aglEnable : aglDisable)(GL_LINE_SMOOTH);
  aglPointSize(_pointSize);
  aglLineWidth(_lineWidth);
  aglPolygonMode(GL_FRONT_AND_BACK, _polygonsFilled ? GL_FILL : GL_LINE);

  const float factor = static_cast<float>(_polygonOffsetFactors[0]);
  const float units = static_cast<float>(_polygonOffsetFactors[1]);
  if (_polygonOffsetFill) {
    aglEnable(GL_POLYGON_OFFSET_FILL);
    aglPolygonOffset(factor, units);
  } else {
    aglDisable(GL_POLYGON_OFFSET_FILL);
  }
  if (_polygonOffsetLine) {
    aglEnable(GL_POLYGON_OFFSET_LINE);
    aglPolygonOffset(factor, units);
  } else {
    aglDisable(GL_POLYGON_OFFSET_LINE);
  }
  (_shaded ? aglEnable : aglDisable)(GL_LIGHTING);

  if (!_textured) {
    aglDisable(GL_TEXTURE_2D);
    return;
  }
  // The handle, not the result, decides what follows. While it stays 0, each textured pass with a
  // file name tries the load again.
  if (_textureFileName.Length() > 0 && _textureHandle == 0) (void)LoadTexture();
  if (_textureHandle != 0) {
    aglBindTexture(GL_TEXTURE_2D, _textureHandle);
    // Texture coordinates are generated from each vertex before the modelview matrix acts, so the
    // image moves with the object. With the default planes the vertex (0.25, 0.5, z) samples s =
    // 0.25, t = 0.5.
    aglTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    aglTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    aglTexGenfv(GL_S, GL_OBJECT_PLANE, _textureParametersS);
    aglTexGenfv(GL_T, GL_OBJECT_PLANE, _textureParametersT);
  }
  aglTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<float>(GL_MODULATE));
  aglEnable(GL_TEXTURE_GEN_S);
  aglEnable(GL_TEXTURE_GEN_T);
  aglEnable(GL_TEXTURE_2D);
}

int TQ_VisibleObject::BoundingBox(float* /*min*/, float* /*max*/) const { return 0; }

// The two-argument call is virtual and reaches the derived class's box. min and max hold nothing
// until it answers non-zero, so they are read only after that check.
void TQ_VisibleObject::BoundingBox(const TQ_String& /*unused*/) {
  float min[3], max[3];
  if (!BoundingBox(min, max)) return;
  _boundingBox = "min:" + TQ_String(min, 3) + ", max:" + TQ_String(max, 3);
}
