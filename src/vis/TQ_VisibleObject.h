// TQ_VisibleObject: the base class of everything that can be drawn. It carries
// the drawing state all drawable objects share (visibility, colour, sizes,
// smoothing, fill mode, lighting, blending, polygon offsets, a texture with
// its coordinate planes and geo-referencing) and a bounding-box text, and its
// Update sets that state through the drawing table before a derived class
// draws its own geometry.
//
// Sources: TQ_VisibleObject.cpp (construction, ids, draw pass, colours, box
// text), TQ_VisibleObject_texture.cpp (the texture operations),
// TQ_VisibleObject_tiles.cpp (merging geo-referenced texture tiles).
#pragma once

#include "TQ_Object.h"

class TQ_VisibleObject : public TQ_Object {
  TQ_CLASS_WITH_ROWS(TQ_VisibleObject, TQ_Object)

 public:
  int _visibility;                  // "Visibility": 0 skips the draw pass, children included
  int _autoColored;                 // "AutoColored": inverse of the background instead of _color
  float _color[3];                  // "Color": r g b in 0..1
  float _pointSize;                 // "PointSize", pixels
  float _lineWidth;                 // "LineWidth", pixels
  int _antialiasPoints;             // "AntialiasPoints"
  int _antialiasLines;              // "AntialiasLines"
  int _polygonsFilled;              // "PolygonsFilled": 0 outlines
  int _shaded;                      // "Shaded": lighting
  int _blending;                    // "Blending": _opacity is then the alpha
  float _opacity;                   // "Opacity"
  unsigned int _textureHandle;      // texture name in the drawing table; 0 none
  int _textured;                    // "Textured"
  TQ_String _textureFileName;       // "TextureFileName"
  float _textureParametersS[4];     // "TextureParametersS": s = a x + b y + c z + d
  float _textureParametersT[4];     // "TextureParametersT"
  int _textureRepeat;               // "TextureRepeat": 0 clamps
  int _jpgQuality;                  // "JpgQuality"
  TQ_String _textureTiles;          // "TextureTiles": list text of tile files
  double _texturePosX0[2];          // "TexturePosX0": control points, object coordinates
  double _texturePosX1[2];          // "TexturePosX1"
  double _texturePosX2[2];          // "TexturePosX2"
  double _textureWorldPosX0[2];     // "TextureWorldPosX0": where they are to lie
  double _textureWorldPosX1[2];     // "TextureWorldPosX1"
  double _textureWorldPosX2[2];     // "TextureWorldPosX2"
  int _textureMaxSize;              // "TextureMaxSize", pixels
  int _polygonOffsetFill;           // "PolygonOffsetFill"
  int _polygonOffsetLine;           // "PolygonOffsetLine"
  double _polygonOffsetFactors[2];  // "PolygonOffsetFactors": factor, units
  TQ_String _boundingBox;           // "BoundingBox": text of the last box computation

  // Shared by all visible objects; "EnabledDisplayLists" of any of them.
  static int _enabledDisplayLists;

  TQ_VisibleObject(const TQ_String& id, TQ_Object* parent);
  ~TQ_VisibleObject() override;

  // Copies the drawing attributes (this level only: the tree and identity
  // stay). The copy has no texture loaded, so each object owns its own.
  TQ_VisibleObject& operator=(const TQ_VisibleObject& other);

  // The draw pass: the object's tree pass, then its drawing state.
  void Update() override;

  // Fills min and max (world coordinates) and answers 1, or answers 0 when
  // the object has no box; this class has none.
  virtual int BoundingBox(float* min, float* max) const;
  // Recomputes the "BoundingBox" text from the virtual BoundingBox; the
  // argument is not used. An object without a box keeps its text.
  void BoundingBox(const TQ_String& unused);

  // Restore the drawing colour (alpha unchanged) after a derived class drew
  // in other colours: flag non-zero the inverse of _color; else the inverse
  // of the background when auto-coloured, or _color.
  void ResetColor(int inverse) const;
  // The black-or-white inverse of rgb as the drawing colour.
  void SetInverseColor(const float* rgb) const;
  // Black or white against c: each channel 1 - int(c * 1.999).
  static void InverseColor(const float* c, float* out);

  TQ_String VisOpacity() const;

  // Texture operations.
  // Loads _textureFileName into the drawing table; 0 when it was handed over.
  int LoadTexture();
  // Stores the name, releases a loaded texture; a non-empty name turns
  // texturing on.
  void TextureFileName(const TQ_String& name);
  // Stores the wrap mode and releases a loaded texture, so that the next
  // draw pass loads it with the new mode.
  void TextureRepeat(const TQ_String& value);
  // Writes the two planes to the texture-parameter file beside the texture.
  void SaveTexPar(const TQ_String& unused);
  // Planes that map the box's x and y ranges to 0..1; no box, no change.
  void TextureFit(const TQ_String& unused);
  // Moves the planes so that the texture point at each control point comes
  // to lie at its world point.
  void ApplyTextureReference(const TQ_String& unused);
  // Adds one tile file to _textureTiles unless it is listed already.
  void TextureTileAdd(const TQ_String& name);
  // Merges the listed geo-referenced tiles into the image out (and its world
  // file) and makes it the texture; failures are left in _execStatus.
  void TextureTilesLoad(const TQ_String& out);

 protected:
  // Releases a loaded texture (handle back to 0).
  void releaseTexture();
  // The text after the last '.' of name when no '/' follows it, else "".
  static TQ_String textureFileExtension(const TQ_String& name);
};

// Reads up to n numbers, separated by any white space, from the start of a
// small text file (texture parameters, world files). The count read, or -1
// when the file cannot be opened.
int readNumbersFile(const TQ_String& name, double* v, int n);

// Halves an image in place (bytes per pixel (3 bits) / 8): each new pixel is
// the rounded mean of a 2 x 2 block; an odd last column or row is dropped.
void HalfSize(unsigned char*& pixels, int& width, int& height, int bits);
