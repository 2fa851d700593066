// Merging geo-referenced texture tiles: every tile is a PPM image with a
// world file; all must share the first tile's pixel vectors and raster. The
// tiles are copied pixel for pixel into one canvas grown to their union, which
// is written as a PPM image with its own world file and becomes the object's
// texture. Tiles and world files come from outside, so every size is checked
// in 64 bits against a cap before anything is allocated, and every failure is
// a status.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <string>

#include "TQ_OutputFile.h"
#include "TQ_TextReader.h"
#include "TQ_VisibleObject.h"
#include "TQ_agl.h"

namespace {

// Largest canvas in bytes: what the PPM reader and writer can hold.
constexpr std::int64_t kMaxCanvasBytes = INT_MAX;

struct Vec2 {
  double x, y;
};

double dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
double length(Vec2 a) { return std::sqrt(dot(a, a)); }
double distance(Vec2 a, Vec2 b) { return length({a.x - b.x, a.y - b.y}); }

TQ_String pair(double a, double b) {
  const double v[2] = {a, b};
  return TQ_String(v, 2);
}

// An image buffer from the PPM reader (malloc'd), freed on every path.
struct Image {
  unsigned char* data = nullptr;
  int width = 0, height = 0, bits = 0;
  Image() = default;
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  ~Image() { std::free(data); }
  void take(Image& other) {
    std::free(data);
    data = other.data;
    width = other.width;
    height = other.height;
    bits = other.bits;
    other.data = nullptr;
  }
};

// World file: A D B E C F.
struct WorldFile {
  double v[6] = {0, 0, 0, 0, 0, 0};
  Vec2 pixelX() const { return {v[0], v[1]}; }
  Vec2 pixelY() const { return {v[2], v[3]}; }
  Vec2 origin() const { return {v[4], v[5]}; }
};

TQ_String worldFileName(const TQ_String& image, const TQ_String& ext) {
  const char* worldExt = "xxw";
  if (ext == "jpg")
    worldExt = "jgw";
  else if (ext == "JPG")
    worldExt = "JGW";
  else if (ext == "ppm")
    worldExt = "pmw";
  std::string name = image.c_str();
  if (ext.Length() > 0) name.resize(name.size() - static_cast<size_t>(ext.Length()) - 1);
  name += ".";
  name += worldExt;
  return name.c_str();
}

// Numbers missing from the file count as 0; false when it cannot be opened.
bool readWorldFile(const TQ_String& name, WorldFile& world) {
  return readNumbersFile(name, world.v, 6) >= 0;
}

// Distance of an offset from the nearest whole number of pixels. A plain
// remainder would refuse offsets just below a multiple (0.3 by pixels of 0.1
// leaves 0.0999...), which are as much on the raster as those just above.
double offRaster(double offset, double pixelSize) {
  const double r = std::fabs(std::fmod(offset, pixelSize));
  return std::min(r, pixelSize - r);
}

bool usable(const WorldFile& w) {
  for (double x : w.v)
    if (!std::isfinite(x)) return false;
  return length(w.pixelX()) > 0 && length(w.pixelY()) > 0;
}

// Number of pixels a raster extent spans, or -1 when it is not a sane size.
std::int64_t pixelCount(double extent, double pixelSize) {
  const double n = extent / pixelSize + 0.5;
  if (!(n >= 1) || n > static_cast<double>(kMaxCanvasBytes)) return -1;
  return static_cast<std::int64_t>(n);
}

// Offset in pixels of a raster coordinate from the canvas corner.
int pixelOffset(double delta, double pixelSize) {
  const double n = delta / pixelSize + 0.5;
  if (!(n > INT_MIN) || !(n < INT_MAX)) return n > 0 ? INT_MAX : INT_MIN;
  return static_cast<int>(n);
}

// Copies src (rows bottom first) into dst with its bottom-left pixel at
// (col, row); whatever falls outside dst is dropped.
void blit(Image& dst, const Image& src, int col, int row, int p) {
  const std::int64_t c0 = std::max<std::int64_t>(0, col);
  const std::int64_t c1 = std::min<std::int64_t>(dst.width, std::int64_t{col} + src.width);
  if (c0 >= c1) return;
  for (std::int64_t r = 0; r < src.height; r++) {
    const std::int64_t dr = row + r;
    if (dr < 0 || dr >= dst.height) continue;
    std::memcpy(dst.data + (dr * dst.width + c0) * p, src.data + (r * src.width + (c0 - col)) * p,
                static_cast<size_t>((c1 - c0) * p));
  }
}

}  // namespace

void TQ_VisibleObject::TextureTilesLoad(const TQ_String& out) {
  TQ_List<TQ_String> tiles;
  _textureTiles.Split("%TQ_SEP%", tiles);
  if (tiles.count == 0) {
    _execStatus = "no texture tiles to merge";
    return;
  }

  // Pass 1: every world file is read and checked before any image.
  TQ_List<WorldFile> worlds;
  for (int i = 0; i < tiles.count; i++) {
    const TQ_String name = worldFileName(tiles.data[i], textureFileExtension(tiles.data[i]));
    WorldFile w;
    if (TQ_ReadError(name) != 0 || !readWorldFile(name, w)) {
      _execStatus = TQ_CannotOpenText("cannot open world file ", name);
      return;
    }
    if (!usable(w)) {
      _execStatus = "invalid geo-referencing in '" + name + "'";
      return;
    }
    worlds.Append(w);
    if (i == 0) continue;
    const WorldFile& ref = worlds.data[0];
    if (distance(w.pixelX(), ref.pixelX()) > 1e-6) {
      _execStatus = "inconsistent geo-referencing in '" + name + "', pixel-x-vector " +
                    pair(w.v[0], w.v[1]) + " does not match " + pair(ref.v[0], ref.v[1]);
      return;
    }
    if (distance(w.pixelY(), ref.pixelY()) > 1e-6) {
      _execStatus = "inconsistent geo-referencing in '" + name + "', pixel-y-vector " +
                    pair(w.v[2], w.v[3]) + " does not match " + pair(ref.v[2], ref.v[3]);
      return;
    }
    const Vec2 d = {w.v[4] - ref.v[4], w.v[5] - ref.v[5]};
    const double lx = length(ref.pixelX()), ly = length(ref.pixelY());
    const Vec2 ux = {ref.v[0] / lx, ref.v[1] / lx}, uy = {ref.v[2] / ly, ref.v[3] / ly};
    if (offRaster(dot(d, ux), lx) > 0.001 || offRaster(dot(d, uy), ly) > 0.001) {
      _execStatus = "inconsistent pixel raster in '" + name + "', position " +
                    pair(w.v[4], w.v[5]) + " not consistent with " + pair(ref.v[4], ref.v[5]);
      return;
    }
  }

  // The reference raster of the first tile.
  const WorldFile& ref = worlds.data[0];
  const Vec2 X = ref.pixelX(), Y = ref.pixelY();
  const double lx = length(X), ly = length(Y);
  const Vec2 ux = {X.x / lx, X.y / lx}, up = {-Y.x / ly, -Y.y / ly};

  // Pass 2: the images, into a canvas that grows to their union.
  Image canvas;
  double uc = 0, vc = 0;
  for (int i = 0; i < tiles.count; i++) {
    const TQ_String& name = tiles.data[i];
    TQ_MSG("loading texture file " << name << "...");
    Image tile;
    int code = 1;
    if (textureFileExtension(name) == "ppm")
      code = aglReadPpmFile(name.c_str(), &tile.width, &tile.height, &tile.bits, &tile.data);
    if (code != 0) {
      _execStatus = "loading texture from file " + name + " failed - deactivating texturing!";
      return;
    }
    TQ_MSG("loaded texture from file " << name << ", size is " << tile.width << "x" << tile.height
                                       << "x" << tile.bits);
    if (tile.bits > 8) {
      _execStatus = "textures with color depth > 8 bits are not supported";
      return;
    }
    const Vec2 o = worlds.data[i].origin();
    const Vec2 corner = {o.x + tile.height * Y.x, o.y + tile.height * Y.y};
    const double u = dot(corner, ux), v = dot(corner, up);
    if (i == 0) {
      canvas.take(tile);
      uc = u;
      vc = v;
      TQ_MSG("setting total image size to " << canvas.width << " x " << canvas.height);
      continue;
    }
    if (tile.bits != canvas.bits) {
      _execStatus = "color depths inconsistent";
      return;
    }
    const int p = (3 * canvas.bits) / 8;
    const double uMin = std::min(u, uc), vMin = std::min(v, vc);
    const double uMax = std::max(u + tile.width * lx, uc + canvas.width * lx);
    const double vMax = std::max(v + tile.height * ly, vc + canvas.height * ly);
    const std::int64_t w2 = pixelCount(uMax - uMin, lx), h2 = pixelCount(vMax - vMin, ly);
    if (w2 < 0 || h2 < 0 || w2 * h2 > kMaxCanvasBytes / p) {
      const double w = std::floor((uMax - uMin) / lx + 0.5), h = std::floor((vMax - vMin) / ly + 0.5);
      std::ostringstream text;
      text << std::fixed << std::setprecision(0) << "merged image too large: " << w << " x " << h << " pixels take " << w * h * p
           << " bytes, the limit is " << kMaxCanvasBytes << " bytes";
      _execStatus = text.str().c_str();
      return;
    }
    if (w2 != canvas.width || h2 != canvas.height) {
      TQ_MSG("re-setting total image size to " << w2 << " x " << h2);
      Image grown;
      grown.width = static_cast<int>(w2);
      grown.height = static_cast<int>(h2);
      grown.bits = canvas.bits;
      const size_t bytes = static_cast<size_t>(w2 * h2 * p);
      grown.data = static_cast<unsigned char*>(std::malloc(bytes));
      if (!grown.data) {
        _execStatus = "not enough memory for the merged image";
        return;
      }
      std::memset(grown.data, 255, bytes);
      blit(grown, canvas, pixelOffset(uc - uMin, lx), pixelOffset(vc - vMin, ly), p);
      canvas.take(grown);
    }
    TQ_MSG("inserting image " << i + 1);
    blit(canvas, tile, pixelOffset(u - uMin, lx), pixelOffset(v - vMin, ly), p);
    uc = uMin;
    vc = vMin;
  }

  // Output: the merged image and its world file. The world file is written
  // first beside its target and put in place only after the image: an image
  // that cannot be written leaves both as they were, and a world file that
  // cannot be written fails the merge like the image.
  _jpgQuality = std::max(0, std::min(100, _jpgQuality));
  const TQ_String ext = textureFileExtension(out);
  if (!(ext == "ppm")) {
    std::free(canvas.data);
    canvas.data = nullptr;
    _execStatus = "could not write image file '" + out + "'";
    return;
  }
  const TQ_String worldName = worldFileName(out, ext);
  TQ_OutputFile world(worldName);
  FILE* f = world.get();
  if (!f) {
    std::free(canvas.data);
    canvas.data = nullptr;
    _execStatus = "could not write world file '" + worldName + "'";
    TQ_MSG("ERROR: cannot open world file '" << worldName << "'");
    return;
  }
  const double x = uc * ux.x + vc * up.x - canvas.height * Y.x;
  const double y = uc * ux.y + vc * up.y - canvas.height * Y.y;
  for (double value : {X.x, X.y, Y.x, Y.y, x, y}) std::fprintf(f, "%.14g\n", value);
  TQ_MSG("writing image file '" << out << "'");
  const int written =
      aglWritePpmFile(out.c_str(), canvas.width, canvas.height, canvas.bits, canvas.data);
  std::free(canvas.data);
  canvas.data = nullptr;
  if (written != 0) {
    world.Abandon();
    _execStatus = "could not write image file '" + out + "'";
    return;
  }
  if (world.Commit() != 0) {
    _execStatus = "could not write world file '" + worldName + "'";
    TQ_MSG("ERROR: cannot write world file '" << worldName << "': the image '" << out
                                              << "' is new, its world file is not");
    return;
  }
  TQ_MSG("geo-referencing saved to world-file '" << worldName << "'");
  _textureTiles = "";
  TextureFileName(out);
}
