// The source-line container: class start-up, its command and the class it
// makes.
#include "SW_SourceLines.h"

#include "SW_SourceLine.h"

namespace {

using O = SW_SourceLines;
using R = TQ_IdRow<O>;

const R kRows[] = {
    R::Command<&O::AddSourceLine>("AddSourceLine"),
};

const TQ_ComponentType kComponentTypes[] = {
    TQ_ComponentType::Of<SW_SourceLine>("SourceLine"),
};

}  // namespace

TQ_DEFINE_CLASS_WITH_ROWS(SW_SourceLines, kRows)

SW_SourceLines::SW_SourceLines(const TQ_String& id, TQ_Object* parent)
    : TQ_Container(id, parent) {
  TQ_CLASS_START_UP();
  ExecInitializationCommands(_initializationCommands);
}

SW_SourceLines::~SW_SourceLines() = default;

std::span<const TQ_ComponentType> SW_SourceLines::ComponentTypes() const {
  // The span only views the file's constant array, which lives as long as the program, so it stays
  // valid after the return.
  return kComponentTypes;
}

void SW_SourceLines::AddSourceLine(const TQ_String& id) {
  // The line's constructor has set its defaults and run its initialization commands, with a null
  // parent, before the container receives it.
  AddComponent(new SW_SourceLine(id, nullptr));
}

void SW_SourceLines::ProjectOnto(const SW_Mesh* mesh) {
  // Components of another class are skipped. A null mesh still empties each line's cells and
  // fractions and zeroes its _massNotAdded.
  for (int i = 0; i < _components.count; i++)
    if (auto* line = dynamic_cast<SW_SourceLine*>(_components[i])) line->ProjectOnto(mesh);
}
