// The wall-line container: class start-up, its command and the class it makes.
#include "SW_WallLines.h"

#include "SW_WallLine.h"

namespace {

using O = SW_WallLines;
using R = TQ_IdRow<O>;

// The method is a template argument, so a misspelt one fails to compile, while the quoted name is
// plain text the compiler can't check.
const R kRows[] = {
    R::Command<&O::AddWallLine>("AddWallLine"),
};

const TQ_ComponentType kComponentTypes[] = {
    TQ_ComponentType::Of<SW_WallLine>("WallLine"),
};

}  // namespace

TQ_DEFINE_CLASS_WITH_ROWS(SW_WallLines, kRows)

SW_WallLines::SW_WallLines(const TQ_String& id, TQ_Object* parent) : TQ_Container(id, parent) {
  TQ_CLASS_START_UP();
  ExecInitializationCommands(_initializationCommands);
}

SW_WallLines::~SW_WallLines() = default;

// The span views a constant array with static lifetime, so callers may keep it.
std::span<const TQ_ComponentType> SW_WallLines::ComponentTypes() const { return kComponentTypes; }

// The line starts with a null parent and is then handed to AddComponent; the id goes through
// unchecked here.
void SW_WallLines::AddWallLine(const TQ_String& id) { AddComponent(new SW_WallLine(id, nullptr)); }
