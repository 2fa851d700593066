// The project directory of an object: its attribute file of command lines,
// its data file, loading an object and its subtree from disc (creating the
// components found there), and removing the directory of a deleted object.
#include <cstdio>
#include <cstring>

#include "TQ_Object.h"
#include "TQ_System.h"

namespace {

TQ_String joinDir(const TQ_String& dir, const TQ_String& name) {
  TQ_String path = dir;
  path.AppendName(name, '/');
  return path;
}

// The last name of a path, ignoring trailing "/".
TQ_String lastName(const TQ_String& path) {
  int end = path.Length();
  while (end > 0 && path.c_str()[end - 1] == '/') end--;
  int begin = end;
  while (begin > 0 && path.c_str()[begin - 1] != '/') begin--;
  return TQ_String(path.c_str() + begin, path.c_str() + end);
}

}  // namespace

void TQ_Object::RemoveFromDisc() {
  if (_projectDir.Length() == 0 || !TQ_System::FileExists(_projectDir)) return;
  // Only a directory named after the object is its own: one that was set to
  // somewhere else (a parent's directory, "/", the home directory) is left.
  if (!(lastName(_projectDir) == _id)) return;
  TQ_System::RemoveFileRecursively(_projectDir);
}

void TQ_Object::SaveAttributes(const TQ_String& file) const {
  const TQ_String name = file.Length() > 0 ? file : _macroFileName;
  FILE* out = std::fopen(name.c_str(), "w");
  if (!out) {
    _execStatus = "cannot open file " + name + " for saving attributes!";
    return;
  }
  SaveAttributes(this, Attributes(), out);
  std::fclose(out);
}

void TQ_Object::SaveAttributes(const TQ_Object* relativeTo, const TQ_Attribute* node,
                               FILE* out) const {
  if (!node) return;
  if (node->Component("volatile") || node->value == "Id") return;
  const TQ_Attribute* set = node->Component("set");
  if (node->value.Length() > 0 && set) {
    std::fprintf(out, "%s\n",
                 CommandString(IdAbs(relativeTo), set->value, Get(node->value)).c_str());
    std::fflush(out);
  }
  for (int i = 0; i < node->children.count; i++) SaveAttributes(relativeTo, node->children[i], out);
}

void TQ_Object::Load(const TQ_String& dir) {
  TQ_MSG("loading '" << _id << "' from " << dir);
  ProjectDir(dir);
  TQ_String attributeFile = joinDir(dir, Type());
  attributeFile.AppendExtension("atr");
  TQ_String dataFile = attributeFile;
  dataFile.RemoveExtension();
  dataFile.AppendExtension("dat");
  {
    TQ_Stream in(dataFile, "rb");
    if (in.file && LoadData(in) != 0) {
      _execStatus = "cannot load data for " + IdAbs() + " from file " + dataFile;
      return;
    }
  }
  ExecMacro(attributeFile, 1);
  if (IsLiveObject(this) && _execStatus.Length() == 0) SetExecTime("Load");
}

void TQ_Object::LoadProject(const TQ_String& dir) {
  const TQ_String d = dir.Length() > 0 ? dir : _projectDir;
  for (int i = 0; i < _components.count; i++) {
    if (_isReference[i] || _components[i]->_parent != this) continue;
    _components[i]->LoadProject(joinDir(d, _components[i]->_id));
    if (_execStatus == "interrupted") return;
  }
  if (!_suppressCreatingComponents) {
    TQ_List<TQ_String> names = TQ_System::FilesList(d, "");
    for (int i = 0; i < names.count; i++) {
      const TQ_String& n = names[i];
      if (std::strchr(n.c_str(), '.') || Component(n)) continue;
      TQ_String sub = joinDir(d, n);
      TQ_List<TQ_String> atr = TQ_System::FilesList(sub, "atr");
      if (atr.count != 1) continue;
      TQ_String type = atr[0];
      type.RemoveExtension();
      TQ_Object* created = CreateComponent(n, type);
      if (!created) continue;
      AddComponent(created);
      created->LoadProject(sub);
      if (_execStatus == "interrupted") return;
    }
  }
  Load(d);
  LoadFinalize();
}
