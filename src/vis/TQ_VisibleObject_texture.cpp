// Texture operations of visible objects: the texture name and wrap mode,
// which release a loaded texture so that the next draw pass loads it anew;
// loading a PPM image into the drawing table (halved until it fits); the
// texture-parameter file; fitting the coordinate planes to the box or to
// three control points; and the list of tiles to merge.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "TQ_FifoWait.h"
#include "TQ_OutputFile.h"
#include "TQ_VisibleObject.h"
#include "TQ_agl.h"

namespace {

constexpr unsigned int kUnpackAlignment = 0x0CF5;
constexpr unsigned int kTexture2d = 0x0DE1;
constexpr unsigned int kWrapS = 0x2802;
constexpr unsigned int kWrapT = 0x2803;
constexpr int kRepeat = 0x2901;
constexpr int kClamp = 0x2900;
constexpr unsigned int kMagFilter = 0x2800;
constexpr unsigned int kMinFilter = 0x2801;
constexpr int kLinearMipmapNearest = 0x2701;
constexpr unsigned int kRgb = 0x1907;
constexpr unsigned int kUnsignedByte = 0x1401;

TQ_String texParFileName(const TQ_String& textureFileName) {
  TQ_String name = textureFileName;
  name.RemoveExtension();
  name.AppendExtension("texpar");
  return name;
}

// Eight numbers, or nothing: a short or unreadable file leaves the planes.
bool readTexPar(const TQ_String& name, float* s, float* t) {
  double v[8];
  if (readNumbersFile(name, v, 8) != 8) return false;
  for (int i = 0; i < 4; i++) {
    s[i] = static_cast<float>(v[i]);
    t[i] = static_cast<float>(v[4 + i]);
  }
  return true;
}

// The plane (a', b', 0, d') that gives each world point the texture
// coordinate its control point has under the old plane.
void referencePlane(float* plane, const double* const px[3], const double* const wx[3]) {
  double f[3];
  for (int i = 0; i < 3; i++)
    f[i] = plane[0] * px[i][0] + plane[1] * px[i][1] + static_cast<double>(plane[3]);
  const double x0 = wx[0][0], y0 = wx[0][1], x1 = wx[1][0], y1 = wx[1][1];
  const double x2 = wx[2][0], y2 = wx[2][1];
  const double m0 = x1 * y2 - x2 * y1, m1 = x2 * y0 - x0 * y2, m2 = x0 * y1 - x1 * y0;
  const double det = m0 + m1 + m2;
  const double a = (f[0] * (y1 - y2) + f[1] * (y2 - y0) + f[2] * (y0 - y1)) / det;
  const double b = (f[0] * (x2 - x1) + f[1] * (x0 - x2) + f[2] * (x1 - x0)) / det;
  const double d = (f[0] * m0 + f[1] * m1 + f[2] * m2) / det;
  plane[0] = static_cast<float>(a);
  plane[1] = static_cast<float>(b);
  plane[2] = 0;
  plane[3] = static_cast<float>(d);
}

// Why three control points and their world points give no reference, or ""
// when they do: each three must be finite and span a triangle (collinear or
// repeated points do not; the sine of the angle at the first point is the
// measure, so that the size and place of the points do not matter).
TQ_String referenceRefusal(const double* const px[3], const double* const wx[3]) {
  for (const auto* points : {px, wx}) {
    const char* what = points == px ? "texture positions" : "world positions";
    for (int i = 0; i < 3; i++)
      if (!std::isfinite(points[i][0]) || !std::isfinite(points[i][1]))
        return TQ_String("the ") + what + " are not all finite numbers";
    const double ax = points[1][0] - points[0][0], ay = points[1][1] - points[0][1];
    const double bx = points[2][0] - points[0][0], by = points[2][1] - points[0][1];
    const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    const double cx = points[2][0] - points[1][0], cy = points[2][1] - points[1][1];
    if (la == 0 || lb == 0 || std::hypot(cx, cy) == 0)
      return TQ_String("two of the three ") + what + " are the same point";
    if (!(std::fabs(ax * by - ay * bx) > 1e-9 * la * lb))
      return TQ_String("the three ") + what + " lie on one line";
  }
  return "";
}

}  // namespace

int readNumbersFile(const TQ_String& name, double* v, int n) {
  FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) return -1;
  std::string text;
  char buf[4096];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
  std::fclose(f);
  const char* at = text.c_str();
  int k = 0;
  for (; k < n; k++) {
    char* end = nullptr;
    const double x = std::strtod(at, &end);
    if (end == at) break;
    v[k] = x;
    at = end;
  }
  return k;
}

TQ_String TQ_VisibleObject::textureFileExtension(const TQ_String& name) {
  const char* s = name.c_str();
  const char* dot = std::strrchr(s, '.');
  if (!dot || std::strchr(dot, '/')) return "";
  return dot + 1;
}

void HalfSize(unsigned char*& pixels, int& width, int& height, int bits) {
  const int p = (3 * bits) / 8;
  const int oldWidth = width, oldHeight = height;
  width = oldWidth / 2;
  height = oldHeight / 2;
  if (oldHeight < 2 || !pixels) return;
  const size_t ow = static_cast<size_t>(oldWidth), nw = static_cast<size_t>(width);
  for (size_t i = 0; i < static_cast<size_t>(height); i++) {
    for (size_t j = 0; j < nw; j++) {
      const unsigned char* a = pixels + ((2 * i) * ow + 2 * j) * p;
      const unsigned char* b = pixels + ((2 * i + 1) * ow + 2 * j) * p;
      unsigned char* out = pixels + (i * nw + j) * p;
      for (int k = 0; k < p; k++) {
        const int sum = a[k] + a[p + k] + b[k] + b[p + k];
        out[k] = static_cast<unsigned char>(static_cast<int>(sum * 0.25 + 0.5));
      }
    }
  }
}

void TQ_VisibleObject::releaseTexture() {
  if (_textureHandle == 0) return;
  aglDeleteTextures(1, &_textureHandle);
  _textureHandle = 0;
}

void TQ_VisibleObject::TextureFileName(const TQ_String& name) {
  _textureFileName = name;
  releaseTexture();
  if (name.Length() > 0) _textured = 1;
}

void TQ_VisibleObject::TextureRepeat(const TQ_String& value) {
  _textureRepeat = ValueToInt(value);
  releaseTexture();
}

int TQ_VisibleObject::LoadTexture() {
  const TQ_String name = _textureFileName;
  TQ_MSG("loading texture file " << name << "...");
  int width = 0, height = 0, bits = 0;
  unsigned char* data = nullptr;
  int code = 1;
  if (textureFileExtension(name) == "ppm") {
    // A FIFO is read once its writer has written it all; Ctrl-C ends the wait.
    std::FILE* copy = nullptr;
    const TQ_FifoWait wait = tq_SpoolFifo(name, copy);
    if (wait == TQ_FifoWait::kInterrupted)
      TQ_MSG("interrupted while waiting for a writer on the FIFO '" << name << "'");
    else if (wait != TQ_FifoWait::kFailed)
      code = aglReadPpmFile(copy ? tq_FifoCopyPath(copy).c_str() : name.c_str(), &width, &height,
                            &bits, &data);
    if (copy) std::fclose(copy);
  }
  if (code != 0) {
    std::free(data);
    TQ_MSG("loading texture from file " << name << " failed - deactivating texturing!");
    _textured = 0;
    return code;
  }
  TQ_MSG("loaded texture from file " << name << ", size is " << width << "x" << height << "x"
                                     << bits);
  if (bits > 8) {
    _execStatus = "textures with color depth > 8 bits are not supported";
    std::free(data);
    _textureFileName = "";
    return 1;
  }
  // A side cannot shrink below 1 pixel, so a limit the image cannot meet (0
  // or negative) ends the halving there instead of looping.
  while ((_textureMaxSize < width || _textureMaxSize < height) && width >= 2 && height >= 2) {
    HalfSize(data, width, height, bits);
    TQ_MSG("scaling texture size down to " << width << "x" << height);
  }
  if (_textureHandle != 0) aglDeleteTextures(1, &_textureHandle);
  aglPixelStorei(kUnpackAlignment, 1);
  aglGenTextures(1, &_textureHandle);
  aglBindTexture(kTexture2d, _textureHandle);
  const int wrap = _textureRepeat ? kRepeat : kClamp;
  aglTexParameteri(kTexture2d, kWrapS, wrap);
  aglTexParameteri(kTexture2d, kWrapT, wrap);
  aglTexParameteri(kTexture2d, kMagFilter, kLinearMipmapNearest);
  aglTexParameteri(kTexture2d, kMinFilter, kLinearMipmapNearest);
  const int result = agluBuild2DMipmaps(kTexture2d, static_cast<int>(kRgb), width, height, kRgb,
                                        kUnsignedByte, data);
  std::free(data);
  if (result != 0) {
    const unsigned char* err = agluErrorString(static_cast<unsigned int>(result));
    TQ_MSG("WARNING: could not apply texture due to OpenGL-error "
           << (err ? reinterpret_cast<const char*>(err) : "")
           << "! Please try to reduce texture image size!");
    _textureFileName = "";
    return 1;
  }
  (void)readTexPar(texParFileName(name), _textureParametersS, _textureParametersT);
  _textured = 1;
  _color[0] = _color[1] = _color[2] = 1;
  return 0;
}

void TQ_VisibleObject::SaveTexPar(const TQ_String& /*unused*/) {
  // The parameters are kept beside a texture: without one they would go to
  // a file no texture reads.
  if (_textureFileName.Length() == 0) {
    _execStatus = "SaveTexPar: " + _id + " has no texture file to save the parameters beside";
    TQ_MSG("ERROR: " << _execStatus);
    return;
  }
  const TQ_String name = texParFileName(_textureFileName);
  // Written beside the file and put in its place when whole.
  TQ_OutputFile out(name);
  FILE* f = out.get();
  if (!f) {
    TQ_MSG("ERROR: cannot open " << name);
    _execStatus = "cannot open " + name;
    return;
  }
  for (const float* plane : {_textureParametersS, _textureParametersT})
    std::fprintf(f, "%.14g %.14g %.14g %.14g\n", static_cast<double>(plane[0]),
                 static_cast<double>(plane[1]), static_cast<double>(plane[2]),
                 static_cast<double>(plane[3]));
  if (out.Commit() != 0) {
    _execStatus = "cannot write " + name;
    TQ_MSG("ERROR: " << _execStatus);
    return;
  }
  TQ_MSG("INFO: texture parameter saved to " << name);
}

void TQ_VisibleObject::TextureFit(const TQ_String& /*unused*/) {
  float min[3], max[3];
  if (!BoundingBox(min, max)) {
    _execStatus = "TextureFit: " + _id + " has no extent to fit the texture to";
    TQ_MSG("ERROR: " << _execStatus);
    return;
  }
  const double sx = 1.0 / static_cast<double>(max[0] - min[0]);
  const double sy = 1.0 / static_cast<double>(max[1] - min[1]);
  const float s[4] = {static_cast<float>(sx), 0, 0, static_cast<float>(-min[0] * sx)};
  const float t[4] = {0, static_cast<float>(sy), 0, static_cast<float>(-min[1] * sy)};
  // An object without width or depth in plan (a point, a straight line along
  // an axis) gives no plane: the planes stay as they are.
  for (int i = 0; i < 4; i++)
    if (!std::isfinite(s[i]) || !std::isfinite(t[i])) {
      _execStatus = "TextureFit: " + _id +
                    " spans no area in plan (x or y extent 0); the texture planes are left as "
                    "they are";
      TQ_MSG("ERROR: " << _execStatus);
      return;
    }
  for (int i = 0; i < 4; i++) {
    _textureParametersS[i] = s[i];
    _textureParametersT[i] = t[i];
  }
}

void TQ_VisibleObject::ApplyTextureReference(const TQ_String& /*unused*/) {
  const double* const px[3] = {_texturePosX0, _texturePosX1, _texturePosX2};
  const double* const wx[3] = {_textureWorldPosX0, _textureWorldPosX1, _textureWorldPosX2};
  // Three points that span no triangle give no plane (the solution divides
  // by zero, or by rounding noise): the planes stay as they are.
  const TQ_String why = referenceRefusal(px, wx);
  if (why.Length() > 0) {
    _execStatus = "ApplyTextureReference: " + why + "; the texture planes are left as they are";
    TQ_MSG("ERROR: " << _execStatus);
    return;
  }
  float s[4], t[4];
  std::copy(_textureParametersS, _textureParametersS + 4, s);
  std::copy(_textureParametersT, _textureParametersT + 4, t);
  referencePlane(s, px, wx);
  referencePlane(t, px, wx);
  for (int i = 0; i < 4; i++)
    if (!std::isfinite(s[i]) || !std::isfinite(t[i])) {
      _execStatus = "ApplyTextureReference: the reference gives texture planes that are not "
                    "finite numbers; the texture planes are left as they are";
      TQ_MSG("ERROR: " << _execStatus);
      return;
    }
  std::copy(s, s + 4, _textureParametersS);
  std::copy(t, t + 4, _textureParametersT);
}

void TQ_VisibleObject::TextureTileAdd(const TQ_String& name) {
  TQ_List<TQ_String> tiles;
  _textureTiles.Split("%TQ_SEP%", tiles);
  bool found = false;
  for (int i = 0; i < tiles.count && !found; i++) found = tiles.data[i] == name;
  if (!found) tiles.Append(name);
  _textureTiles = TQ_String(tiles, "%TQ_SEP%");
}
