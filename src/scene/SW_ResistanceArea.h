// SW_ResistanceArea: an area of obstacles that brake a passing avalanche
// (type "ResistanceArea"): a polygon with the obstacles' height, width,
// spacing and resistance coefficient, for the dense flow and, with the "Psa"
// members, for a powder-snow layer. The solver reads the members directly.
#pragma once

#include "SW_Polygon.h"

class SW_AreaFileReader;

class SW_ResistanceArea : public SW_Polygon {
  TQ_CLASS_WITH_ROWS(SW_ResistanceArea, SW_Polygon)

 public:
  double Height;                    // "Height", m
  double Width;                     // "Width", m
  double Spacing;                   // "Spacing", m between neighbouring obstacles
  double ResistanceCoefficient;     // "ResistanceCoefficient"
  double PsaWidth;                  // "PsaWidth", m
  double PsaSpacing;                // "PsaSpacing", m
  double PsaResistanceCoefficient;  // "PsaResistanceCoefficient"

  SW_ResistanceArea(const TQ_String& id, TQ_Object* parent);
  ~SW_ResistanceArea() override;

  // Copies the outline and annotations of the polyline or polygon at path.
  void Polygon(const TQ_String& path);
  // One block of a resistance-area file: 0, or 1 (area unchanged) at the
  // end or when the block does not read (the reader then names the problem).
  int ReadFromResFile(SW_AreaFileReader& in);
  // Fingerprint of the outline and the four dense-flow members.
  double CheckSum() const;
};
