// Resistance areas: class start-up, ids, copying an outline, the checksum.
#include "SW_ResistanceArea.h"

#include "SW_Outline.h"

namespace {

using O = SW_ResistanceArea;
using R = TQ_IdRow<O>;

// Ties each text id to the member or method that serves it, so the numbers set by id are the same
// ones CheckSum multiplies, while "Polygon" runs a command that copies another object's outline
// into this area.
const R kRows[] = {
    R::Double<&O::Height>("Height"),
    R::Double<&O::Width>("Width"),
    R::Double<&O::Spacing>("Spacing"),
    R::Double<&O::PsaWidth>("PsaWidth"),
    R::Double<&O::PsaSpacing>("PsaSpacing"),
    R::Double<&O::PsaResistanceCoefficient>("PsaResistanceCoefficient"),
    R::Double<&O::ResistanceCoefficient>("ResistanceCoefficient"),
    R::Command<&O::Polygon>("Polygon"),
};

}  // namespace

TQ_DEFINE_CLASS_WITH_ROWS(SW_ResistanceArea, kRows)

SW_ResistanceArea::SW_ResistanceArea(const TQ_String& id, TQ_Object* parent)
    : SW_Polygon(id, parent) {
  TQ_CLASS_START_UP();
  Height = 1;
  Width = 1;
  Spacing = 1;
  ResistanceCoefficient = 1;
  PsaWidth = 1;
  PsaSpacing = 1;
  PsaResistanceCoefficient = 0;
  _color[0] = 0;
  _color[1] = 1;
  _color[2] = 0;
  _lineWidth = 2;
  // Runs after the defaults above; run earlier, any member these commands set would be overwritten
  // by its default.
  ExecInitializationCommands(_initializationCommands);
}

SW_ResistanceArea::~SW_ResistanceArea() = default;

void SW_ResistanceArea::Polygon(const TQ_String& path) { SW_CopyOutline(*this, path); }

double SW_ResistanceArea::CheckSum() const {
  // With all four factors at their default of 1 this equals the outline's own checksum; Height 2
  // and Spacing 3 make it six times that. The Psa members do not change it.
  return SW_Polyline::CheckSum() * Height * Width * Spacing * ResistanceCoefficient;
}
