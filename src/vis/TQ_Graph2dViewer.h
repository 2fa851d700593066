// TQ_Graph2dViewer: a container of TQ_Graph2d curves that draws a plot box
// with a raster in the overlay window and imports text files of numeric
// columns, one curve per column after the x column.
#pragma once

#include "TQ_Container.h"

class TQ_Graph2dViewer : public TQ_Container {
  TQ_CLASS_WITH_ROWS(TQ_Graph2dViewer, TQ_Container)

 public:
  int _numRasterLines;  // "NumRasterLines": raster cells per side of the box
  double _x0[2];        // "X0": lower-left corner of the plot box, window units
  double _size[2];      // "Size": width and height of the plot box

  TQ_Graph2dViewer(const TQ_String& id, TQ_Object* parent);
  ~TQ_Graph2dViewer() override;

  // The box, its raster and the stacked captions, then the curves.
  void Update() override;
  // Makes curves ("Graph2d").
  std::span<const TQ_ComponentType> ComponentTypes() const override;

  // Makes one curve per column after the first of a text file of numbers
  // (optional lines of column names and units first).
  void Import(const TQ_String& file);
};
