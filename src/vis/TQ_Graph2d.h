// Small x-y plots in the overlay window: TQ_Graph2dViewer is a container that
// draws a plot box with a raster and imports text files of numeric columns,
// one curve per column after the x column; TQ_Graph2d is one such curve with
// its caption label. A curve's points are saved as a binary data block.
#pragma once

#include "TQ_Container.h"
#include "TQ_Vec2.h"
#include "TQ_VisObj2d.h"

class TQ_Graph2d : public TQ_VisObj2d {
  TQ_CLASS(TQ_Graph2d, TQ_VisObj2d)

 public:
  int _xAuto;                // "XAuto": non-zero takes the x range from the points
  int _yAuto;                // "YAuto"
  TQ_List<TQ_Vec2> _points;  // data units, in file order
  double _xmin, _ymin;       // "Xmin", "Ymin": lower corner of the plotted range
  double _xmax, _ymax;       // "Xmax", "Ymax"
  TQ_String _sourceName;     // base name of the imported file
  TQ_String _xLabel;         // label of the x column
  TQ_String _yLabel;         // label of this curve's column

  TQ_Graph2d(const TQ_String& id, TQ_Object* parent);
  ~TQ_Graph2d() override;

  TQ_String Get(const TQ_String& id) const override;
  int Set(const TQ_String& id, const TQ_String& value) override;
  // Draws the curve as a line strip in its viewer's plot box, with its
  // caption; nothing outside a viewer or with fewer than two points.
  void Update() override;
  int SaveData(TQ_Stream& stream) const override;
  int LoadData(TQ_Stream& stream) override;
};

class TQ_Graph2dViewer : public TQ_Container {
  TQ_CLASS(TQ_Graph2dViewer, TQ_Container)

 public:
  int _numRasterLines;  // "NumRasterLines": raster cells per side of the box
  double _x0[2];        // "X0": lower-left corner of the plot box, window units
  double _size[2];      // "Size": width and height of the plot box

  TQ_Graph2dViewer(const TQ_String& id, TQ_Object* parent);
  ~TQ_Graph2dViewer() override;

  TQ_String Get(const TQ_String& id) const override;
  int Set(const TQ_String& id, const TQ_String& value) override;
  // The box, its raster and the stacked captions, then the curves.
  void Update() override;
  TQ_Object* CreateComponent(const TQ_String& id, const TQ_String& type) override;

  // Makes one curve per column after the first of a text file of numbers
  // (optional lines of column names and units first).
  void Import(const TQ_String& file);
};
