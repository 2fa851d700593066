// The holders of plain pointers to a mesh: objects that are not below the
// mesh in the tree but keep pointing at it, told when the mesh goes.
#include "SW_Mesh.h"

void SW_Mesh::AddHolder(void* holder, ReleaseFn release) const {
  _holders.mesh = this;
  for (int i = 0; i < _holders.entries.count; i++)
    if (_holders.entries[i].holder == holder) {
      _holders.entries[i].release = release;
      return;
    }
  _holders.entries.Append({holder, release});
}

void SW_Mesh::RemoveHolder(void* holder) const {
  TQ_List<Holders::Entry>& e = _holders.entries;
  for (int i = 0; i < e.count; i++)
    if (e[i].holder == holder) {
      e[i] = e[e.count - 1];
      e.count--;
      return;
    }
}

SW_Mesh::Holders::~Holders() {
  // Each entry leaves the list before its release runs, so a release that
  // asks to be removed finds nothing left to remove.
  while (entries.count > 0) {
    const Entry last = entries[entries.count - 1];
    entries.count--;
    last.release(last.holder, mesh);
  }
}
