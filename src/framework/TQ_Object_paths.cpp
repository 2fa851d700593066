// Identity and addressing of objects: ids (cleaned and made unique among
// siblings, project directory moved along), types, absolute and relative
// paths, path lookup (with on-demand loading of components saved on disc),
// and the walks that list, count, sort and copy objects.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "TQ_Object.h"
#include "TQ_PathNames.h"
#include "TQ_System.h"

namespace {

// Number after the last "_" of an id ("area_0012" gives 12), when the text
// from that "_" on reads as "_" and an integer. Ids hold only letters, digits
// and "_", so only digits can follow; clamped far above the suffix range.
bool numberSuffix(const TQ_String& id, long& n) {
  const char* last = std::strrchr(id.c_str(), '_');
  if (!last || !TQ_String::IsDigit(last[1])) return false;
  n = 0;
  for (const char* p = last + 1; TQ_String::IsDigit(*p) && n < 100000000; p++)
    n = 10 * n + (*p - '0');
  return true;
}

// Every object of the tree once, owned and referenced alike.
void eachObject(TQ_Object* o, std::unordered_set<TQ_Object*>& seen,
                const std::function<bool(TQ_Object&)>& visit) {
  if (!seen.insert(o).second || !visit(*o)) return;
  for (int i = 0; i < o->_components.count; i++) eachObject(o->_components[i], seen, visit);
}

bool renamingRefused(TQ_Object& renamed) {
  const TQ_String action = "renaming " + renamed.IdAbs(renamed.Root());
  bool refused = false;
  std::unordered_set<TQ_Object*> seen;
  eachObject(renamed.Root(), seen, [&](TQ_Object& o) {
    refused = refused || o.RefusesRenaming(renamed, action) != 0;
    return !refused;
  });
  return refused;
}

}  // namespace

// The ids of one object's components: the first component of each id, and
// runs of numbered ids known to be taken (base_lo .. base_(hi-1)). Both
// only grow while components are added; any other change rebuilds them.
class TQ_Object::IdIndex {
 public:
  struct Run {
    long lo = 0, hi = 0;
  };
  std::unordered_map<std::string, TQ_Object*> first;
  std::unordered_map<std::string, Run> runs;
  bool stale = true;
  int scopes = 0;
};

namespace {

// > 0 while a component found on disc is made: its id is the name of its
// directory there, which must stay as it is.
int makingFromDisc = 0;

// Whether o's tree loaded or saved the project that o's directory is in:
// an object of it has the files of its own directory. A tree only pointed
// at another save ("ProjectDir") has nothing of that save: its new ids and
// its paths stay in memory.
bool treeHoldsItsProject(const TQ_Object& o) {
  bool holds = false;
  std::unordered_set<TQ_Object*> seen;
  eachObject(const_cast<TQ_Object*>(o.Root()), seen, [&](TQ_Object& x) {
    holds = holds || (x._filesDir.Length() > 0 && x._filesDir == x._projectDir);
    return !holds;
  });
  return holds;
}

// Whether a component of parent named text would share its directory with
// one that is saved there but not loaded (a container's components can be
// unloaded; other objects' fixed children are not), or would find a file in
// its place. A directory without attribute files (stored time steps made
// ready for a simulation) is free.
bool takenOnDisc(const TQ_Object* parent, const TQ_String& text) {
  if (makingFromDisc > 0 || !parent || parent->_projectDir.Length() == 0) return false;
  if (!parent->IsOfType("Container") || parent->Component(text)) return false;
  const TQ_String path = TQ_String::JoinPath(parent->_projectDir, text);
  if (!TQ_System::FileExists(path)) return false;
  if (!treeHoldsItsProject(*parent)) return false;
  if (!TQ_System::IsDirectory(path)) return true;
  const TQ_List<TQ_String> atr = TQ_System::FilesList(path, "atr");
  return atr.count > 0;
}

// text made unique among the components of parent other than self, and
// among the components of the directory of a container: a trailing number
// is counted up to 9999, then "x" is appended. When that is taken too, the
// numbering starts again on it (X_9999x_0001), so that ids stay short
// however many siblings share a name.
TQ_String uniqueAmongSiblings(const TQ_Object* self, const TQ_Object* parent, TQ_String text) {
  if (!parent) return text;
  auto taken = [&](const TQ_String& t) {
    const TQ_Object* other = parent->Component(t);
    return (other && other != self) || takenOnDisc(parent, t);
  };
  TQ_Object::IdIndex* index = parent->_idIndex;
  const auto numbered = [](const TQ_String& base, long n) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "_%04ld", n);
    return base + suffix;
  };
  for (;;) {
    while (taken(text)) {
      long n = 1;
      long k;
      TQ_String base = text;
      if (numberSuffix(text, k)) {
        n = k + 1;
        if (n <= 9999) base = TQ_String(text.c_str(), std::strrchr(text.c_str(), '_'));
      }
      if (n > 9999) break;
      if (!index) {
        text = numbered(base, n);
        continue;
      }
      // The same walk, skipping the run of numbers known to be taken and
      // remembering the ones it finds taken.
      TQ_Object::IdIndex::Run& run = index->runs[base.c_str()];
      const long from = n;
      if (run.lo <= n && n < run.hi) n = run.hi;
      while (n <= 9999 && taken(numbered(base, n))) n++;
      if (run.lo <= from && from <= run.hi) {
        run.hi = std::max(run.hi, n);
      } else {
        run.lo = from;
        run.hi = n;
      }
      text = numbered(base, std::min(n, 9999L));
      if (n > 9999) break;
    }
    if (!taken(text)) return text;
    text.Append("x");
    if (!taken(text)) return text;
    text.Append("_0001");
  }
}

// A typed id the id rule changed is named with what it became, or every
// later line that uses the typed text would find nothing. Ids read back
// from a project are the ones it was saved with: nothing to say.
void announceId(const TQ_String& typed, const TQ_String& id) {
  if (makingFromDisc > 0 || typed.Length() == 0 || typed == id) return;
  TQ_String plain = typed;
  plain.ReplaceNonAlNum('_');
  TQ_String why;
  if (!(plain == typed)) why = "an id holds only letters a-z, A-Z, digits and _";
  const char* sep = why.Length() > 0 ? "; " : "";
  if (plain.Length() > TQ_Object::kMaxIdLength)
    why.Append(TQ_String(sep) + "an id names a directory and has a length limit");
  else if (plain == "root")
    why.Append(TQ_String(sep) + "a path reads that id as the root of the tree");
  else if (!(plain == id) && !(plain == typed))
    why.Append(TQ_String(sep) + plain + " is taken");
  else if (!(plain == id))
    why.Append("that id is taken");
  TQ_MSG("INFO: id '" << typed << "' became " << id << " (" << why << ")");
}

}  // namespace

TQ_Object::ScopedIdIndex::ScopedIdIndex(TQ_Object& parent) : _parent(parent) {
  if (!_parent._idIndex) _parent._idIndex = new IdIndex;
  _parent._idIndex->scopes++;
}

TQ_Object::ScopedIdIndex::~ScopedIdIndex() {
  if (--_parent._idIndex->scopes > 0) return;
  delete _parent._idIndex;
  _parent._idIndex = nullptr;
}

void TQ_Object::IdIndexStale() {
  if (_idIndex) _idIndex->stale = true;
}

TQ_Object* TQ_Object::indexedComponent(const TQ_String& id) const {
  IdIndex& index = *_idIndex;
  if (index.stale) {
    index.first.clear();
    index.runs.clear();
    index.first.reserve(static_cast<size_t>(_components.count) * 2);
    for (int i = 0; i < _components.count; i++)
      index.first.emplace(_components[i]->_id.c_str(), _components[i]);
    index.stale = false;
  }
  const auto found = index.first.find(id.c_str());
  return found == index.first.end() ? nullptr : found->second;
}

void TQ_Object::indexAdded(TQ_Object* c) {
  if (!_idIndex->stale) _idIndex->first.emplace(c->_id.c_str(), c);
}

TQ_Object* TQ_Object::CreateComponentFromDisc(const TQ_String& id, const TQ_String& type) {
  makingFromDisc++;
  TQ_Object* created = CreateComponent(id, type);
  makingFromDisc--;
  return created;
}

void TQ_Object::takeUniqueId() {
  const TQ_Object* other = _parent ? _parent->Component(_id) : nullptr;
  if (!other || other == this) return;
  const TQ_String typed = _id;
  _id = uniqueAmongSiblings(this, _parent, _id);
  announceId(typed, _id);
  _macroFileName = _id + ".macro";
  if (_projectDir.Length() > 0) ProjectDir(TQ_String::JoinPath(_parent->_projectDir, _id));
}

void TQ_Object::Id(const TQ_String& newId) {
  TQ_String oldId = _id;
  TQ_String text = newId;
  text.ReplaceNonAlNum('_');
  if (text.Length() == 0) text = Type() + "_" + TQ_String(_object_counter, "%d");
  // An id names the object's project directory, and a name has a limit.
  if (text.Length() > kMaxIdLength && makingFromDisc == 0) {
    if (oldId.Length() > 0) {
      _execStatus = "cannot rename " + IdAbs() + ": the new id has " + TQ_String(text.Length()) +
                    " characters, more than " + TQ_String(kMaxIdLength) +
                    " (an id names a directory)";
      TQ_MSG("ERROR: " << _execStatus);
      return;
    }
    text = TQ_String(text.c_str(), text.c_str() + kMaxIdLength);
    TQ_MSG("WARNING: an id of " << newId.Length() << " characters is cut to its first "
                                << kMaxIdLength << ": " << text);
  }
  if (oldId.Length() > 0 && !(text == oldId) && takenOnDisc(_parent, text)) {
    _execStatus = "cannot rename " + IdAbs() + " to " + text + ": " +
                  TQ_String::JoinPath(_parent->_projectDir, text) +
                  " holds a component that is not loaded";
    TQ_MSG("ERROR: " << _execStatus);
    return;
  }
  // A path reads these as the root, so no path would reach the object.
  if (_parent && makingFromDisc == 0 && (text == "root" || text == Root()->_id)) {
    if (oldId.Length() > 0) {
      _execStatus = "cannot rename " + IdAbs() + " to " + text +
                    ": a path reads that id as the root of the tree";
      TQ_MSG("ERROR: " << _execStatus);
      return;
    }
    text.Append("_0001");
  }
  text = uniqueAmongSiblings(this, _parent, text);
  if (oldId.Length() > 0 && !(text == oldId) && renamingRefused(*this)) return;
  // A member list saved while it held it names it by its old path on disc,
  // also when it was taken out since.
  TQ_List<TQ_Object*> savedLists;
  if (oldId.Length() > 0 && !(text == oldId) && _projectDir.Length() > 0 &&
      TQ_System::FileExists(_projectDir))
    SavedListsNaming(this, savedLists);
  _id = text;
  announceId(newId, _id);
  if (_parent && oldId.Length() > 0 && !(text == oldId)) _parent->IdIndexStale();
  if (oldId.Length() == 0 || text == oldId) return;
  // The member lists that hold it by its path must be saved again, and
  // paths to it elsewhere follow.
  const auto followed = [&]() {
    ReferencesInto(this, 0, 1);
    std::unordered_set<TQ_Object*> seen;
    eachObject(Root(), seen, [&](TQ_Object& o) {
      o.FollowRenaming(*this, oldId);
      return true;
    });
  };
  if (_projectDir.Length() == 0 || !TQ_System::FileExists(_projectDir)) {
    followed();
    return;
  }
  const char* slash = std::strrchr(_projectDir.c_str(), '/');
  TQ_String dir = slash ? TQ_String(_projectDir.c_str(), slash) : TQ_String();
  TQ_String newDir = TQ_String::JoinPath(dir, _id);
  const long since = CurrentStamp();
  // Files loaded from or saved to the moved directory are in the new one.
  TQ_List<TQ_Object*> moved;
  GetComponentsRec(moved);
  moved.Append(this);
  std::vector<TQ_Object*> filesMoved;
  for (int i = 0; i < moved.count; i++)
    if (moved[i]->_filesDir.Length() > 0 && moved[i]->_filesDir == moved[i]->_projectDir)
      filesMoved.push_back(moved[i]);
  if (TQ_System::RenameFile(_projectDir, newDir) == 0) {
    ProjectDir(newDir);
    for (TQ_Object* o : filesMoved) o->_filesDir = o->_projectDir;
    followed();
    for (int i = 0; i < savedLists.count; i++) savedLists[i]->SetExecTime("ContainedObjectsList");
    // What names it by its old path on disc is written again.
    SaveFollowersOnDisc(since);
    return;
  }
  const int cause = errno;
  _id = oldId;
  _execStatus = "cannot rename " + IdAbs() + " to " + text + ": cannot move " + _projectDir +
                " to " + newDir + " (" + std::strerror(cause) + ")";
  TQ_MSG("ERROR: " << _execStatus);
}

std::vector<std::string> TQ_PathNames(const TQ_String& path) {
  std::vector<std::string> names;
  std::string name;
  for (const char* p = path.c_str();; p++) {
    if (*p && *p != '/') {
      name += *p;
      continue;
    }
    if (!name.empty()) names.push_back(name);
    name.clear();
    if (!*p) return names;
  }
}

void TQ_Object::FollowRenaming(const TQ_Object& renamed, const TQ_String& /*oldId*/) {
  const auto within = [](const TQ_Object* o, const TQ_Object* ancestor) {
    for (; o; o = o->_parent)
      if (o == ancestor) return true;
    return false;
  };
  // A rename above both leaves the relative paths as they were.
  if (within(this, &renamed)) return;
  for (int i = 0; i < _components.count; i++)
    if (_isReference[i] && _components[i]->_parent != this && within(_components[i], &renamed)) {
      SetExecTime("ReferencePath");
      return;
    }
}

TQ_String TQ_Object::PathAfterRenaming(const TQ_String& path, const TQ_Object& renamed,
                                       const TQ_String& oldId) const {
  // Only the relative paths that IdAbs writes; absolute and pointer texts
  // are left.
  if (path.Length() == 0 || path.c_str()[0] == '/' || path.Pointer()) return path;
  const std::vector<std::string> here = TQ_PathNames(IdAbs());
  std::vector<std::string> was = TQ_PathNames(renamed.IdAbs());
  was.back() = oldId.c_str();
  // Where this object stood before, and where the path led from there.
  std::vector<std::string> target = here;
  if (target.size() >= was.size() &&
      std::equal(was.begin(), was.end() - 1, target.begin()) &&
      target[was.size() - 1] == renamed._id.c_str())
    target[was.size() - 1] = oldId.c_str();
  // A path is looked up from here first, then from the root.
  const std::vector<std::string> names = TQ_PathNames(path);
  auto walk = [&](std::vector<std::string> at, size_t first) {
    for (size_t i = first; i < names.size(); i++) {
      if (names[i] == "..") {
        if (at.empty()) return std::vector<std::string>();
        at.pop_back();
      } else if (names[i] != ".") {
        at.push_back(names[i]);
      }
    }
    return at;
  };
  auto through = [&](const std::vector<std::string>& t) {
    return t.size() >= was.size() && std::equal(was.begin(), was.end(), t.begin());
  };
  target = walk(target, 0);
  if (!through(target)) {
    const std::string root = Root()->_id.c_str();
    const bool named = !names.empty() && (names[0] == "root" || names[0] == root);
    target = walk({root}, named ? 1 : 0);
    if (!through(target)) return path;
  }
  target[was.size() - 1] = renamed._id.c_str();
  size_t common = 0;
  while (common < here.size() && common < target.size() && here[common] == target[common])
    common++;
  TQ_String rel;
  for (size_t k = common; k < here.size(); k++) rel.Append("../");
  for (size_t k = common; k < target.size(); k++)
    rel.Append(TQ_String(k > common ? "/" : "") + target[k].c_str());
  return rel;
}

TQ_String TQ_Object::Type() const { return Attributes()->Id(1); }

int TQ_Object::IsOfType(const TQ_String& type) const {
  if (Type() == type) return 1;
  const TQ_Attribute* node = Attributes();
  while (node) {
    if (node->Id(0) == "obj" && node->Id(1) == type) return 1;
    if (node->children.count == 0) return 0;
    node = node->children[node->children.count - 1];
  }
  return 0;
}

void TQ_Object::GetTypesList(TQ_List<TQ_String>& out) const {
  out.Append(Type());
  const TQ_Attribute* node = Attributes();
  // The root is the object's own type, already listed.
  while (node->children.count > 0) {
    node = node->children[node->children.count - 1];
    if (node->Id(0) == "obj") out.Append(node->Id(1));
  }
}

void TQ_Object::GetTypesListRecursive(TQ_List<TQ_String>& out) const {
  TQ_List<TQ_String> own;
  GetTypesList(own);
  for (int i = 0; i < own.count; i++) {
    bool known = false;
    for (int j = 0; j < out.count && !known; j++) known = out[j] == own[i];
    if (!known) out.Append(own[i]);
  }
  for (int i = 0; i < _components.count; i++)
    if (!_isReference[i]) _components[i]->GetTypesListRecursive(out);
}

TQ_String TQ_Object::IdAbs(const TQ_Object* relativeTo) const {
  TQ_String abs = _id;
  for (const TQ_Object* o = _parent; o; o = o->_parent) abs = o->_id + "/" + abs;
  if (!relativeTo) return abs;
  TQ_List<TQ_String> mine;
  TQ_List<TQ_String> theirs;
  abs.Split('/', mine);
  relativeTo->IdAbs().Split('/', theirs);
  int i = 0;
  while (i < mine.count && i < theirs.count && mine[i] == theirs[i]) i++;
  TQ_String rel;
  for (int k = i; k < theirs.count; k++) rel.Append("../");
  for (int k = i; k < mine.count; k++) {
    if (k > i) rel.Append("/");
    rel.Append(mine[k]);
  }
  return rel;
}

void TQ_Object::ProjectDir(const TQ_String& dir) {
  _projectDir = dir;
  for (int i = 0; i < _components.count; i++)
    if (_components[i]->_parent == this && !_isReference[i])
      _components[i]->ProjectDir(TQ_String::JoinPath(dir, _components[i]->_id));
}

TQ_String TQ_Object::IdVis() const { return _parent && _parent->IsOfType("Container") ? "w" : "r"; }

TQ_Object* TQ_Object::ObjectById(const char* path) {
  if (!path || !path[0]) return this;
  TQ_String text(path);
  if (void* p = text.Pointer()) return IsLiveObject(p) ? static_cast<TQ_Object*>(p) : nullptr;
  const char* slash = std::strchr(path, '/');
  TQ_String head = slash ? TQ_String(path, slash) : text;
  const char* rest = slash ? slash + 1 : "";
  if (head.Length() == 0 || head == "root") return Root()->ObjectById(rest);
  if (head == Root()->_id) return Root()->ObjectById(rest);
  if (TQ_Object* c = Component(head)) return c->ObjectById(rest);
  if (head == "..") return _parent ? _parent->ObjectById(rest) : nullptr;
  TQ_String dir = TQ_String::JoinPath(_projectDir, head);
  TQ_List<TQ_String> atr = TQ_System::FilesList(dir, "atr");
  if (atr.count != 1 || !treeHoldsItsProject(*this)) return nullptr;
  TQ_String type = atr[0];
  type.RemoveExtension();
  TQ_Object* created = CreateComponentFromDisc(head, type);
  if (!created) return nullptr;
  AddComponent(created);
  created->LoadProject(dir);
  // Its own load may have taken it away again.
  return IsLiveObject(created) ? created->ObjectById(rest) : nullptr;
}

TQ_Object* TQ_Object::ObjectById(const char* path) const {
  // Lookup may load a missing component, as the non-const form does.
  return const_cast<TQ_Object*>(this)->ObjectById(path);
}

TQ_Object* TQ_Object::FindObject(const TQ_String& path) const {
  if (TQ_Object* o = ObjectById(path.c_str())) return o;
  const TQ_Object* root = Root();
  return root == this ? nullptr : root->ObjectById(path.c_str());
}

TQ_String TQ_Object::LookedUpFrom() const {
  // From the root itself there is one place only.
  if (Root() == this) return "(looked up from the root " + IdAbs() + ")";
  return "(looked up from " + IdAbs() + " and from the root " + Root()->IdAbs() + ")";
}

TQ_Object* TQ_Object::ObjectByIndexPath(unsigned n, const unsigned* indices) {
  if (n == 0) return this;
  if (indices[0] >= static_cast<unsigned>(_components.Size()))
    tq_fatal("ERROR:FATAL:indices[0] < _components.Size() failed!", __FILE__, __LINE__);
  return _components[static_cast<int>(indices[0])]->ObjectByIndexPath(n - 1, indices + 1);
}

// ---- lists and walks ----

TQ_String TQ_Object::GetComponentList() const {
  TQ_String list;
  for (int i = 0; i < _components.count; i++) list.Append(_components[i]->_id + "%TQ_SEP%");
  return list;
}

TQ_String TQ_Object::GetRecursiveComponentList() const {
  TQ_String list;
  for (int i = 0; i < _components.count; i++) {
    if (_isReference[i]) continue;
    list.Append(_components[i]->IdAbs() + "%TQ_SEP%");
    list.Append(_components[i]->GetRecursiveComponentList());
  }
  return list;
}

TQ_String TQ_Object::ObjectsOfTypeList(const TQ_String& type, const TQ_Object* relativeTo,
                                       const char* idPart) const {
  TQ_String list;
  for (int i = 0; i < _components.count; i++) {
    if (_isReference[i]) continue;
    const TQ_Object* c = _components[i];
    if (c->IsOfType(type) && (!idPart || std::strstr(c->_id.c_str(), idPart)))
      list.Append(c->IdAbs(relativeTo) + "%TQ_SEP%");
    list.Append(c->ObjectsOfTypeList(type, relativeTo, idPart));
  }
  return list;
}

void TQ_Object::GetObjectsOfType(const TQ_String& type, TQ_List<TQ_Object*>& out) {
  for (int i = 0; i < _components.count; i++) {
    if (_isReference[i]) continue;
    if (_components[i]->IsOfType(type)) out.Append(_components[i]);
    _components[i]->GetObjectsOfType(type, out);
  }
}

void TQ_Object::GetComponentsRec(TQ_List<TQ_Object*>& out) {
  for (int i = 0; i < _components.count; i++) {
    if (_isReference[i]) continue;
    out.Append(_components[i]);
    _components[i]->GetComponentsRec(out);
  }
}

namespace {

int countObjects(const TQ_Object* o, std::unordered_set<const TQ_Object*>& visited) {
  if (!visited.insert(o).second) return 0;
  int n = 1;
  for (int i = 0; i < o->_components.count; i++) n += countObjects(o->_components[i], visited);
  return n;
}

}  // namespace

int TQ_Object::NumObjects() const {
  // A reference back to an ancestor would otherwise be counted forever.
  std::unordered_set<const TQ_Object*> visited;
  return countObjects(this, visited);
}

void TQ_Object::PrintTree(const TQ_Object* obj, int depth) {
  for (int i = 0; i < obj->_components.count; i++) {
    const TQ_Object* c = obj->_components[i];
    for (int k = 0; k < depth; k++) std::fputs("   ", stdout);
    std::printf("%s\n", c->IdAbs().c_str());
    std::fflush(stdout);
    if (!c->IsOfType("Group")) PrintTree(c, depth + 1);
  }
}

int TQ_Object::CompareIds(const void* a, const void* b) {
  const TQ_Object* x = *static_cast<TQ_Object* const*>(a);
  const TQ_Object* y = *static_cast<TQ_Object* const*>(b);
  return std::strcmp(x->_id.c_str(), y->_id.c_str());
}

void TQ_Object::SortComponentsByIds() {
  // Stable insertion sort over both lists together, so each flag stays with its entry.
  for (int i = 1; i < _components.count; i++) {
    TQ_Object* c = _components[i];
    char flag = _isReference[i];
    int j = i - 1;
    while (j >= 0 && CompareIds(&_components[j], &c) > 0) {
      _components[j + 1] = _components[j];
      _isReference[j + 1] = _isReference[j];
      j--;
    }
    _components[j + 1] = c;
    _isReference[j + 1] = flag;
  }
}

void TQ_Object::AssignAttributesOf(const TQ_Object* other,
                                   const TQ_List<TQ_String>& excludedSetIds) {
  AssignAttributesOf(other, Attributes(), excludedSetIds);
}

void TQ_Object::AssignAttributesOf(const TQ_Object* other, const TQ_Attribute* node,
                                   const TQ_List<TQ_String>& excludedSetIds) {
  if (!node || !other) return;
  if (node->Component("volatile") || node->value == "Id") return;
  const TQ_Attribute* set = node->Component("set");
  if (node->value.Length() > 0 && set) {
    for (int i = 0; i < excludedSetIds.count; i++)
      if (excludedSetIds[i] == set->value) return;
    Set(set->value, other->Get(node->value));
  }
  for (int i = 0; i < node->children.count; i++)
    AssignAttributesOf(other, node->children[i], excludedSetIds);
}
