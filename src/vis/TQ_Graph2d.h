// TQ_Graph2d: one curve of a small x-y plot in the overlay window, drawn in
// the plot box of its TQ_Graph2dViewer, with its caption label. Its points
// are saved as a binary data block.
#pragma once

#include "TQ_Vec2.h"
#include "TQ_VisObj2d.h"

class TQ_Graph2d : public TQ_VisObj2d {
  TQ_CLASS_WITH_ROWS(TQ_Graph2d, TQ_VisObj2d)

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

  // Draws the curve as a line strip in its viewer's plot box, with its
  // caption; nothing outside a viewer or with fewer than two points.
  void Update() override;
  int SaveData(TQ_Stream& stream) const override;
  int LoadData(TQ_Stream& stream) override;
};
