// The label container: creating text labels and re-creating saved ones.
#include "SW_Labels.h"

#include "TQ_IdRow.h"
#include "TQ_Text2d.h"

namespace {

using C = SW_Labels;
using R = TQ_IdRow<C>;

const R kRows[] = {
    R::Command("Create", [](C& o, const TQ_String& v) { o.Create(v); }),
};

const TQ_ComponentType kComponentTypes[] = {TQ_ComponentType::Of<TQ_Text2d>("Text2d")};

}  // namespace

TQ_DEFINE_CLASS_WITH_ROWS(SW_Labels, kRows)

SW_Labels::SW_Labels(const TQ_String& id, TQ_Object* parent) : TQ_Container(id, parent) {
  TQ_CLASS_START_UP();
  ExecInitializationCommands(_initializationCommands);
}

SW_Labels::~SW_Labels() = default;

std::span<const TQ_ComponentType> SW_Labels::ComponentTypes() const { return kComponentTypes; }

TQ_Text2d* SW_Labels::Create(const TQ_String& id) {
  // Constructed with its parent, so the id rule sees the other labels.
  auto* label = new TQ_Text2d(id, this);
  AddComponent(label);
  return label;
}
