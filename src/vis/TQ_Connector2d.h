// TQ_Connector2d: an overlay line from one point to another (a label to what
// it names), leaving and reaching its ends horizontally.
#pragma once

#include "TQ_VisObj2d.h"

class TQ_Connector2d : public TQ_VisObj2d {
  TQ_CLASS_WITH_ROWS(TQ_Connector2d, TQ_VisObj2d)

 public:
  double _pt1[2];  // "Pt1": start, window units relative to Position
  double _pt2[2];  // "Pt2": end
  int _dir1;       // "Dir1": 0 leaves Pt1 towards +x, else towards -x
  int _dir2;       // "Dir2": how the line reaches Pt2
  double _len;     // "Len": horizontal stubs at the ends, window units

  TQ_Connector2d(const TQ_String& id, TQ_Object* parent);
  ~TQ_Connector2d() override;

  void Update() override;
};
