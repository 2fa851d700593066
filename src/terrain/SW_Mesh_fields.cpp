// The mesh's derived field children ("curvature" per cell, "normals" per
// vertex) and the one-cell draw the per-cell fields use. The field classes
// belong to the scene library above this one, so the children are made
// through the makers it installs in _derivedFieldTypes.
#include <cmath>

#include "SW_Mesh.h"
#include "TQ_Message.h"
#include "TQ_agl.h"
#include "TQ_agl_enums.h"

std::span<const TQ_ComponentType> SW_Mesh::_derivedFieldTypes;

namespace {

// The old child goes only once the new one exists, so a failure keeps it.
void replaceChild(SW_Mesh& m, const char* id) {
  TQ_Object* field = TQ_CreateComponent(SW_Mesh::_derivedFieldTypes, id, id, &m);
  if (!field) {
    SW_Mesh::_execStatus = m.IdAbs() + ": this program has no " + id + " field";
    TQ_MSG("ERROR: " << SW_Mesh::_execStatus.c_str());
    return;
  }
  // One in use stays.
  if (m.Component(id) && !m.DeleteComponent(id)) {
    delete field;
    return;
  }
  m.AddComponent(field);
}

}  // namespace

void SW_Mesh::CreateCurvatureField(const TQ_String&) { replaceChild(*this, "curvature"); }
void SW_Mesh::CreateNormalsField(const TQ_String&) { replaceChild(*this, "normals"); }
void SW_Mesh::RemoveCurvatureField(const TQ_String&) { DeleteComponent("curvature"); }
void SW_Mesh::RemoveNormalsField(const TQ_String&) { DeleteComponent("normals"); }

void SW_Mesh::DrawCell(int cell, float offset) const {
  if (cell < 0 || cell >= _lcv.count) return;
  const IA4& c = _lcv.data[cell];
  const TQ_Vec a = CellNormal(cell);
  const double l = a.Length();
  const TQ_Vec n = l > 0 ? a / l : TQ_Vec(0, 0, 1);
  aglBegin(GL_POLYGON);
  aglNormal3f(static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z));
  for (int j = 0; j < 4 && c[j] >= 0; j++) {
    const TQ_Vec& x = _x.data[c[j]];
    aglVertex3f(static_cast<float>(x.x) + offset * static_cast<float>(n.x),
                static_cast<float>(x.y) + offset * static_cast<float>(n.y),
                static_cast<float>(x.z) + offset * static_cast<float>(n.z));
  }
  aglEnd();
}
