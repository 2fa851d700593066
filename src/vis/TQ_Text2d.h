// TQ_Text2d: overlay text labels, and the bitmap-font helpers other classes
// use for their labels: the font list, font heights and text widths.
//
// A label's draw pass lays out its box from the font metrics and stores the
// box corners in Xll and Xor (window coordinates), also when nothing is drawn.
#pragma once

#include "TQ_Vec.h"
#include "TQ_VisObj2d.h"

class TQ_Text2d : public TQ_VisObj2d {
  TQ_CLASS_WITH_ROWS(TQ_Text2d, TQ_VisObj2d)

 public:
  int _frame;                      // "Frame": non-zero widens the box, 1 also draws the frame
  double _minSize[2];              // "MinSize": least box width and height, window units
  TQ_String _text;                 // "Text": lines separated by newlines
  TQ_String _font;                 // "Font"
  TQ_String _horizontalAlignment;  // "HorizontalAlignment": left, center, right
  TQ_String _verticalAlignment;    // "VerticalAlignment": bottom, center, top
  double _xll[2];                  // "Xll": lower-left box corner after the last draw pass
  double _xor[2];                  // "Xor": upper-right box corner after the last draw pass

  TQ_Text2d(const TQ_String& id, TQ_Object* parent);
  ~TQ_Text2d() override;

  void Update() override;

  // The seven font names, each followed by "%TQ_SEP%".
  static TQ_String GetFontList();
  // Pixel height of a font name (exact match); 10 for an unknown name.
  static float FontHeight(const TQ_String& name);
  // The drawing table's font handle; no font data exists here, so null.
  static const void* FontPointer(const TQ_String& name);
  // Pixel width of text in font (0 for a null font).
  static float Length(const void* font, const TQ_String& text);
  static void Text2d(const void* font, float x, float y, const char* text);
  static void Text3d(const void* font, const TQ_Vec& position, const char* text);
};
