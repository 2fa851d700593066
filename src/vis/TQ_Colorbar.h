// TQ_Colorbar: maps data values to colours and shows the scale as a bar with
// labels in the overlay. It holds the value range (set by its owner while
// Autoscale is on, else by the user and remembered per physical unit), the
// steps of the scale (equal segments or arbitrary values), the colour rule (a
// blue-cyan-green-yellow-red ramp, a grey ramp, or a colour table file with
// the extension rgb, fading into the background at the low end) and three
// owned labels: the header (whose text is the bar's label) and the minimum
// and maximum labels.
//
// Sources: TQ_Colorbar.cpp (construction, ids, colour rule and tables, label
// parsing, steps, per-unit memory), TQ_Colorbar_draw.cpp (vertex colours, the
// 1D colour texture, the draw pass with its layout).
#pragma once

#include "TQ_Text2d.h"
#include "TQ_VisObj2d.h"

class TQ_Colorbar : public TQ_VisObj2d {
  TQ_CLASS_WITH_ROWS(TQ_Colorbar, TQ_VisObj2d)

 public:
  int _arbitrarySteps;                 // "ArbitrarySteps": steps from _stepValues
  TQ_String _stepValues;               // "StepValues": blank-separated step values
  int _displayInterLabels;             // "DisplayInterLabels"
  int _numSignificantDigits;           // "NumSignificantDigits" of the label numbers
  int _transparent;                    // "Transparent": no colours set, no bar drawn
  int _autoscale;                      // "Autoscale": the owner sets the range
  double _min;                         // "Min"
  double _max;                         // "Max"
  TQ_String _lastUnit;                 // unit whose remembered range and steps were taken over
  int _segments;                       // "Segments": equal steps
  mutable TQ_List<double> _stepList;   // arbitrary steps as NumSteps last built them
  int _displayLabels;                  // "DisplayLabels"
  TQ_String _font;                     // "Font" of all labels
  float _size[2];                      // "Size": length and width of the bar, window units
  TQ_String _horizontalAlignment;      // "HorizontalAlignment": left, right, else horizontal bar
  TQ_String _verticalAlignment;        // "VerticalAlignment": bottom, else top
  TQ_String _attributeShort;           // "AttributeShort": short name of the attribute, "" none
  TQ_Text2d* _headerLabel;             // owned, no parent; its text is the bar's label
  TQ_Text2d* _minLabel;                // owned, no parent
  TQ_Text2d* _maxLabel;                // owned, no parent
  int _discreteColors;                 // "DiscreteColors": draw with the colour texture
  int _colorTextureKey;                // inputs of the last texture; 0 none made yet
  unsigned char* _colorTexturePixels;  // W texels of r g b a bytes (malloc)
  unsigned int _colorTextureHandle;    // texture name; 0 none
  float _colorTextureScale;            // texture coordinate where the scale ends

  // Shared by all colour bars.
  static int _greyscale;                          // "Greyscale"
  static float _minColorToBackgroundFadingRange;  // normalised values below it fade out
  static TQ_String _colorTable;                   // loaded table name; "none" the ramp
  static TQ_List<float> _tableColors;             // r g b triples in 0..1

  TQ_Colorbar(const TQ_String& id, TQ_Object* parent);
  ~TQ_Colorbar() override;

  // The draw pass: keeps the range valid, takes over the remembered range
  // and steps when the unit changes, lays out and draws labels and bar.
  void Update() override;

  TQ_String Label() const;
  TQ_String Unit() const;
  TQ_String Attribute() const;

  void Autoscale(const TQ_String& value);
  void Min(const TQ_String& value);
  void Max(const TQ_String& value);
  void StepValues(const TQ_String& value);
  void ArbitrarySteps(const TQ_String& value);

  // Number of steps; Step(0) .. Step(NumSteps()) are the scale's values.
  int NumSteps() const;
  double Step(int i) const;
  int SegmentCount() const;

  // Loads <name>.rgb from the attribute directories for all colour bars;
  // "none" goes back to the ramp.
  void ColorTable(const TQ_String& name);

  // Colour (or texture coordinate) of a data value for the next vertex.
  void SetColor(float value, float alpha) const;
  // Bracket colour-mapped drawing; BeginColor makes the texture when needed.
  void BeginColor() const;
  void EndColor() const;
  void UpdateTexture();
  void ClearTexture();

  // Hat function of the ramp: 0 outside 0..1, 4x up to 0.25, 1 up to 0.75.
  static float ChapeauFunc(float x);
  // Colour of a normalised value (clamped into 0..1), with fading.
  static void GetValueColor(float x, float& r, float& g, float& b);
  // Colour i of the loaded table (cycling); 0.5 grey without a table.
  static void GetTableColor(int i, float& r, float& g, float& b);
  // "none" and the colour tables found, each followed by "%TQ_SEP%".
  static TQ_String ColorTableOptions();

  // The user's range and steps per unit, kept as class variables
  // "scaling.<unit>" and "steps.<unit>". An empty unit is never remembered.
  static int GetUnitScaling(const TQ_String& unit, double& min, double& max);
  static void SetUnitScaling(const TQ_String& unit, double min, double max);
  static int GetUnitSteps(const TQ_String& unit, TQ_String& steps);
  static void SetUnitSteps(const TQ_String& unit, const TQ_String& steps);
};
