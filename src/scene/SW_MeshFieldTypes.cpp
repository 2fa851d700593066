// The makers of the terrain mesh's derived field children. The mesh sits
// below the field classes, so it finds these through its table of types,
// which the program fills at start-up.
#include "SW_ScalarField.h"
#include "SW_VectorField.h"

namespace {

// Both are made without a parent, like every field the mesh adopts.
TQ_Object* makeCurvature(const TQ_String& id, TQ_Object* parent) {
  auto* m = dynamic_cast<SW_Mesh*>(parent);
  if (!m) return nullptr;
  auto* f = new SW_ScalarField(id, nullptr);
  f->perVertex = 0;
  f->SetMesh(m);
  f->SetLabel(m->Id() + " curvature [1/m]");
  m->CurvatureValues(f->values);
  return f;
}

TQ_Object* makeNormals(const TQ_String& id, TQ_Object* parent) {
  auto* m = dynamic_cast<SW_Mesh*>(parent);
  if (!m) return nullptr;
  auto* f = new SW_VectorField(id, nullptr);
  f->perVertex = 1;
  f->SetMesh(m);
  f->SetLabel(m->Id() + " normals");
  m->UnitVertexNormals(f->values);
  return f;
}

const TQ_ComponentType kMeshFieldTypes[] = {{"curvature", makeCurvature},
                                            {"normals", makeNormals}};

}  // namespace

void sw_InstallMeshFieldTypes() { SW_Mesh::_derivedFieldTypes = kMeshFieldTypes; }
