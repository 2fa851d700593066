// The polygons container: class start-up, ids and the class it makes; the
// loaders are shared with the polylines container.
#include "SW_Polygons.h"

#include "SW_Polygon.h"

namespace {

using O = SW_Polygons;
using R = TQ_IdRow<O>;

const R kRows[] = {
    R::Command("Create", [](O& o, const TQ_String& v) { o.Create(v); }),
    R::Command("Import", [](O& o, const TQ_String& v) { o.Import(v); }),
    R::Command("ProjectOnto", [](O& o, const TQ_String& v) { o.ProjectOnto(v); }),
    R::Get("MeshNamesList", [](const O& o) { return o.MeshNamesList(); }),
    R::GetSet(
        "BaseMeshName", [](const O& o) { return o._baseMeshName; },
        [](O& o, const TQ_String& v) { o._baseMeshName = v; }),  // restores a saved project
};

const TQ_ComponentType kComponentTypes[] = {
    TQ_ComponentType::Of<SW_Polygon>("Polygon"),
};

}  // namespace

TQ_DEFINE_CLASS_WITH_ROWS(SW_Polygons, kRows)

SW_Polygons::SW_Polygons(const TQ_String& id, TQ_Object* parent) : SW_LineContainer(id, parent) {
  TQ_CLASS_START_UP();
  ExecInitializationCommands(_initializationCommands);
}

SW_Polygons::~SW_Polygons() = default;

std::span<const TQ_ComponentType> SW_Polygons::ComponentTypes() const { return kComponentTypes; }

SW_Polyline* SW_Polygons::NewLine(const TQ_String& id) { return new SW_Polygon(id, this); }
