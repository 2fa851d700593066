// Loading an object and its subtree from its project directory (creating
// the components found there, checking each attribute file before it is
// replayed), and loading and unloading single components.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "TQ_CommitRecord.h"
#include "TQ_Container.h"
#include "TQ_LoadReplay.h"
#include "TQ_Object.h"
#include "TQ_ObjectFiles.h"
#include "TQ_Stream.h"
#include "TQ_System.h"
#include "TQ_TextReader.h"

using namespace tq_objectfiles;

namespace {

// Whether the subtree of node names id as an attribute that saving writes:
// settable, not volatile, not the id.
bool savedSetting(const TQ_Attribute* node, const TQ_String& id) {
  if (!node || node->Component("volatile") || node->value == "Id") return false;
  const TQ_Attribute* set = node->Component("set");
  if (node->value.Length() > 0 && set && set->value == id) return true;
  for (int i = 0; i < node->children.count; i++)
    if (savedSetting(node->children[i], id)) return true;
  return false;
}

// The id of a set line of an attribute file that is a command rather than a
// setting; "" for a setting (and for lines the replay reports itself). A
// load replays settings only: a command there could load, save or delete
// what the load is walking.
TQ_String commandOfAttributeLine(TQ_Object& o, const std::string& line) {
  if (line.rfind("set(", 0) != 0) return "";
  TQ_String verb, path, attr, value;
  if (o.ParseCommandString(line.c_str(), verb, path, attr, value) != 0) return "";
  // "$" variables are saved as settings.
  if (TQ_Object::IsVariableName(attr) || attr == "SetVariableValue") return "";
  const TQ_Object* target = path.Length() == 0 ? &o : o.ObjectById(path.c_str());
  if (!target || savedSetting(target->Attributes(), attr)) return "";
  return attr;
}

// The replays under way, innermost last, each with the work waiting for
// its end.
struct Replay {
  const TQ_Object* object;
  std::vector<std::pair<std::string, std::function<void()>>> work;
};
std::vector<Replay>& replays() {
  static std::vector<Replay> r;
  return r;
}

}  // namespace

bool tq_load::Replaying(const TQ_Object* o) {
  for (const Replay& r : replays())
    if (r.object == o) return true;
  return false;
}

void tq_load::AfterReplay(const TQ_Object* o, const char* key, std::function<void()> work) {
  for (auto r = replays().rbegin(); r != replays().rend(); ++r) {
    if (r->object != o) continue;
    for (auto& w : r->work)
      if (w.first == key) {
        w.second = std::move(work);
        return;
      }
    r->work.emplace_back(key, std::move(work));
    return;
  }
}

void TQ_Object::Load(const TQ_String& dirArg) {
  const TQ_String dir = dirArg;
  // As a project load: the data read replaces what a run or loop works with
  // (a mesh's cells, an area's outline, the particles).
  if (RefusedWhileHeld(this, "load")) return;
  TQ_MSG("loading '" << _id << "' from " << dir);
  ProjectDir(dir);
  // Its files are these now: saving it back unchanged writes nothing over
  // them, whether they loaded or not.
  _filesDir = dir;
  _dataNotLoaded = "";
  forgetFilesSeen(this);
  const TQ_String atr = attributeFileIn(dir, savedType(*this));
  const TQ_String dat = dataFileOf(atr);
  // The attribute file is checked before anything is read: a damaged project
  // leaves the object as it was, not half loaded.
  const TQ_String why = unreadableAttributeFile(atr);
  if (why.Length() > 0) {
    _execStatus = "cannot load " + IdAbs() + " from file " + atr + ": " + why;
    // It holds other settings than the file there: a save must not put them
    // in the file's place.
    std::error_code ec;
    if (std::filesystem::symlink_status(atr.c_str(), ec).type() !=
        std::filesystem::file_type::not_found)
      noteAttributesNotLoaded(*this, atr);
    return;
  }
  // Opened now, and only as a regular file: one put in its place after the
  // check (a pipe) would hold the replay waiting for a writer.
  TQ_TextReader attributes(atr, TQ_TextReader::kRegularOnly);
  if (!attributes.IsOpen()) {
    _execStatus = "cannot load " + IdAbs() + " from file " + atr + ": " +
                  (attributes.OpenError() == TQ_kNotRegularFile ? "not a file" : "cannot open it");
    noteAttributesNotLoaded(*this, atr);
    return;
  }
  // A data file that is not there leaves the object without its data (a
  // mesh without cells): that is named and fails the load, but the
  // attributes still come back.
  TQ_String failure;
  // The data file as read, and its bytes' digest taken as they passed.
  FileSeen datRead;
  unsigned long long datDigest = 0;
  bool datDigested = false;
  bool readOlderForm = false;
  // Opened once, without waiting, and read only as the regular file the
  // open found: a pipe in its place, or put there after a look, would hold
  // the load (and a batch line's run lock) until some writer came; a
  // directory holds no data.
  TQ_Stream in("", "rb");
  int datNotRegular = 0;
  in.file = TQ_System::OpenRegularFile(dat, &datNotRegular);
  const int datOpenError = errno;
  if (!in.file && !datNotRegular && datOpenError == ENOENT) {
    failure = "cannot load data for " + IdAbs() + " from file " + dat + ": no such file";
  } else if (datNotRegular) {
    _execStatus = "cannot load data for " + IdAbs() + " from file " + dat + ": not a file";
    return;
  } else if (!in.file) {
    _execStatus = "cannot load data for " + IdAbs() + " from file " + dat + ": cannot open it";
    return;
  } else {
    in.status = 0;
    const TQ_StreamDigest passed(in);
    if (LoadData(in) != 0) {
      // Until its data is replaced, no save writes what is left over the
      // file: it may be repaired, or loaded by a build that reads it.
      unsigned long long digest = 0;
      if (dataDigest(*this, digest)) {
        _dataNotLoaded = dat;
        _dataNotLoadedDigest = digest;
      }
      _execStatus = "cannot load data for " + IdAbs() + " from file " + dat;
      return;
    }
    // A data file holds one block: bytes after it mean the counts that
    // were read are not the ones that were written.
    const long long rest = tq_stream_detail::remainingBytes(in.file);
    if (rest > 0) {
      _execStatus = "cannot load data for " + IdAbs() + " from file " + dat + ": " +
                    std::to_string(rest).c_str() + " bytes after the end of its data";
      return;
    }
    datRead = fileSeenOf(fileno(static_cast<FILE*>(in.file)));
    if (passed.OlderForm()) {
      // What a later save compares with is the data read, not its form: the
      // block it would be written as now.
      readOlderForm = true;
      datDigested = dataDigest(*this, datDigest);
    } else {
      datDigest = passed.Value();
      datDigested = passed.Whole() && rest == 0;
    }
  }
  in.Close();
  // Unlike a macro, the replay goes on past a line that fails (a mesh the
  // project lacks), so that one missing part does not take the object's
  // other attributes with it; the first failure is the load's.
  // What is read now is what a later save compares the files on disc with.
  if (datDigested)
    noteFilesSeen(*this, dir, atr, dat, datRead, datDigest);
  else
    noteFilesSeen(*this, dir, atr, dat);
  if (readOlderForm) noteDataReadInOlderForm(*this, datDigest);
  std::string line;
  // Popped however the replay ends; its work runs only after a whole one.
  struct Replaying {
    explicit Replaying(const TQ_Object* o) { replays().push_back({o, {}}); }
    ~Replaying() { replays().pop_back(); }
    std::vector<std::pair<std::string, std::function<void()>>> take() {
      return std::move(replays().back().work);
    }
  } replaying(this);
  while (attributes.ReadLine(line)) {
    if (line.rfind("set(", 0) != 0 && line.rfind("get(", 0) != 0) continue;
    if (Signal()) return;
    const TQ_String command = commandOfAttributeLine(*this, line);
    if (command.Length() > 0) {
      TQ_MSG("ERROR: " << attributes.Where() << ": '" << command
                       << "' is a command, not a setting: loading does not run it");
      if (failure.Length() == 0)
        failure = "cannot load " + IdAbs() + " from file " + atr + ": line " +
                  TQ_String(attributes.LineNumber()) + " runs the command '" + command + "'";
      continue;
    }
    ExecCommand(line.c_str(), 1);
    // A line may delete the object that loads: nothing of it may be touched.
    if (!IsLiveObject(this)) return;
    if (_execStatus == "interrupted") return;
    if (_execStatus.Length() == 0) continue;
    TQ_MSG("error '" << _execStatus << "' when executing macro command '" << line << "'!");
    if (failure.Length() == 0)
      failure = "cannot load " + IdAbs() + " from file " + atr + ": " + _execStatus;
    _execStatus = "";
  }
  for (auto& [key, work] : replaying.take()) {
    work();
    if (!IsLiveObject(this)) return;
    if (_execStatus.Length() > 0 && failure.Length() == 0)
      failure = "cannot load " + IdAbs() + " from file " + atr + ": " + _execStatus;
    _execStatus = "";
  }
  // A grid's corner and spacing are settings too: the replay sets them from
  // their text, which an older block's floats need not match. What a later
  // save compares with is the data as the load leaves it.
  if (readOlderForm && dataDigest(*this, datDigest)) noteDataReadInOlderForm(*this, datDigest);
  _execStatus = failure;
  if (failure.Length() == 0) SetExecTime("Load");
}

namespace {

// Keeps the failure a step of a project load left in the status, which the
// next object's replay would clear, and names it at once. True when the load
// was interrupted.
bool noteFailure(TQ_List<TQ_String>& failures) {
  if (TQ_Object::_execStatus == "interrupted") return true;
  if (TQ_Object::_execStatus.Length() > 0) {
    TQ_MSG("ERROR: " << TQ_Object::_execStatus);
    failures.Append(TQ_Object::_execStatus);
    TQ_Object::_execStatus = "";
  }
  return false;
}

// Whether o holds what the user made or loaded: a member of a container,
// or an object with such below it. The containers and parts that objects
// make for themselves hold nothing until then.
bool holdsContent(const TQ_Object& o) {
  // What a class's default lines made belongs to every tree of the class.
  if (o._parent && o._parent->IsOfType("Container") && o.TQ_Object::ExecTime("ClassDefaults") == 0)
    return true;
  for (int i = 0; i < o._components.count; i++)
    if (!o._isReference[i] && o._components[i]->_parent == &o && holdsContent(*o._components[i]))
      return true;
  return false;
}

// A component in memory that the project on disc lacks. Empty, it is a
// part that an older project did not have yet and keeps its defaults; with
// content, it comes from another project or from before the load, and a
// later save would merge it into this one: named, and the load fails.
void noteMissingComponent(const TQ_Object& c, const TQ_String& sub, TQ_List<TQ_String>& failures) {
  if (!holdsContent(c)) {
    TQ_MSG("INFO: " << sub << " is not in the project: " << c.IdAbs() << " keeps its defaults");
    return;
  }
  const TQ_String why = c.IdAbs() + " is not in the project (no " + sub +
                        "): it keeps what it held before the load";
  TQ_MSG("ERROR: " << why);
  failures.Append(why);
}

// A directory with several attribute files (a backup copy beside the
// object's own) does not tell which object it holds: it is not loaded, and
// the load fails naming it.
void noteUndecidableComponent(const TQ_String& dir, const TQ_List<TQ_String>& atr,
                              TQ_List<TQ_String>& failures) {
  TQ_String names;
  for (int i = 0; i < atr.count; i++) names.Append((i > 0 ? ", " : "") + atr[i]);
  TQ_Object::_execStatus = "cannot load " + dir + ": it holds " + TQ_String(atr.count) +
                           " attribute files (" + names +
                           "), so which object it holds is not known";
  noteFailure(failures);
}

// The owned components of o, as they are before a load changes the list.
TQ_List<TQ_Object*> ownedComponents(const TQ_Object& o) {
  TQ_List<TQ_Object*> owned;
  for (int i = 0; i < o._components.count; i++)
    if (!o._isReference[i] && o._components[i]->_parent == &o) owned.Append(o._components[i]);
  return owned;
}

// Whether c is (still) an owned component of o.
bool ownsComponent(const TQ_Object& o, const TQ_Object* c) {
  for (int i = 0; i < o._components.count; i++)
    if (o._components[i] == c) return !o._isReference[i] && c->_parent == &o;
  return false;
}

// Components first (those in memory, then those found on disc), then the
// object's own files. True when the load was interrupted.
bool loadProjectWalk(TQ_Object& o, const TQ_String& d, TQ_List<TQ_String>& failures) {
  // The directory is this tree's from here on: paths that the replay of
  // an object loaded earlier follows into o find o's saved components, and
  // what a load deletes below it takes its directory here with it.
  o._filesDir = d;
  const TQ_List<TQ_Object*> owned = ownedComponents(o);
  for (int i = 0; i < owned.count; i++) {
    // What a load before it deleted is passed over; a deleted o ends here.
    if (!TQ_Object::IsLiveObject(&o)) return false;
    TQ_Object* c = owned[i];
    if (!ownsComponent(o, c)) continue;
    const TQ_String sub = TQ_String::JoinPath(d, c->_id);
    // A project saved before this program had the child holds no directory
    // for it: the child keeps its defaults rather than failing the load.
    if (TQ_System::IsDirectory(d) && !TQ_System::FileExists(sub)) {
      noteMissingComponent(*c, sub, failures);
      continue;
    }
    if (loadProjectWalk(*c, sub, failures)) return true;
  }
  if (!o._suppressCreatingComponents) {
    TQ_List<TQ_String> names = TQ_System::FilesList(d, "");
    for (int i = 0; i < names.count; i++) {
      const TQ_String& n = names[i];
      if (std::strchr(n.c_str(), '.') || o.Component(n)) continue;
      TQ_String sub = TQ_String::JoinPath(d, n);
      TQ_List<TQ_String> atr = TQ_System::FilesList(sub, "atr");
      if (atr.count > 1) {
        noteUndecidableComponent(sub, atr, failures);
        continue;
      }
      if (atr.count == 0) {
        // Nothing of the project is made of it; an object made later under
        // its name is refused its files rather than taking them as its own.
        if (TQ_System::FilesList(sub, "").count > 0) {
          notePassedOver(sub);
          TQ_MSG("WARNING: " << sub
                             << " holds no attribute file: it is passed over, and nothing "
                                "in it is loaded");
        }
        continue;
      }
      TQ_String type = atr[0];
      type.RemoveExtension();
      TQ_Object* created = o.CreateComponentFromDisc(n, type);
      // A parent that cannot make it says so in the status, or passes it
      // over on purpose (fields a mesh derives again).
      if (!created) {
        if (noteFailure(failures)) return true;
        continue;
      }
      o.AddComponent(created);
      if (loadProjectWalk(*created, sub, failures)) return true;
      if (!TQ_Object::IsLiveObject(&o)) return false;
    }
  }
  if (!TQ_Object::IsLiveObject(&o)) return false;
  // The replay and finish of o derive its parts, loaded before it, from
  // what was read (a simulation binds its fields to the mesh it names):
  // that is still the load, no change made here, so that a later save
  // keeps what another process saved of them meanwhile.
  std::vector<TQ_Object*> asRead;
  ownedBelow(o, asRead);
  std::erase_if(asRead, [](TQ_Object* c) { return !unchangedSinceSavedOrRead(*c); });
  const int failed = failures.count;
  o.Load(d);
  if (!TQ_Object::IsLiveObject(&o)) return false;
  if (noteFailure(failures)) return true;
  // An object whose own file did not load whole holds other settings than
  // its stored files were made with: its finish would judge them by those
  // (a simulation would set its finished run's steps aside as made on
  // another mesh). They stay as they are for a load that reads the file.
  if (failures.count == failed) o.LoadFinalize();
  if (noteFailure(failures)) return true;
  if (failures.count == failed)
    for (TQ_Object* c : asRead)
      if (TQ_Object::IsLiveObject(c) && !unchangedSinceSavedOrRead(*c)) c->SetExecTime("Load");
  return false;
}

}  // namespace

void TQ_Object::LoadProject(const TQ_String& dir) {
  TQ_List<TQ_String> failures;
  _execStatus = "";
  // A load replaces the data of what it loads into (a mesh's cells, an
  // area's outline) under a run or loop that works with them.
  if (RefusedWhileHeld(this, "load")) return;
  // A save killed among its renames is finished before anything is read.
  // A component loaded from within its project's folder (a batch line's
  // simulation, a mesh it names) looks at its own folders and at the saves
  // above it that may name its files, not at every other path's: a job
  // array of many lines would read the whole tree once a line.
  const TQ_String own = dir.Length() > 0 ? dir : _projectDir;
  const std::vector<TQ_String> above = tq_commit::FoldersAbove(own, Root()->_projectDir);
  if (above.empty())
    tq_commit::FinishUnfinished({own, Root()->_projectDir}, true);
  else
    tq_commit::FinishUnfinished({own}, true, above);
  // A directory that is not there is refused whole, before anything is
  // read or pointed at it.
  const TQ_String from = dir.Length() > 0 ? dir : _projectDir;
  struct stat st = {};
  const bool found = ::stat(from.Length() > 0 ? from.c_str() : ".", &st) == 0;
  if (!found || !S_ISDIR(st.st_mode)) {
    const TQ_String why = found ? "not a directory" : std::strerror(errno);
    _execStatus = "cannot load " + IdAbs() + " from '" + from + "': " + why;
    TQ_MSG("ERROR: " << _execStatus);
    return;
  }
  if (loadProjectWalk(*this, from, failures)) {
    _execStatus = "interrupted";
    return;
  }
  // Every damaged file was named as it was met; the status keeps the first.
  if (failures.count == 1) _execStatus = failures[0];
  if (failures.count > 1)
    _execStatus = failures[0] + " (and " + TQ_String(failures.count - 1, "%d") + " more)";
}

void TQ_Object::LoadComponent(const TQ_String& nameArg) {
  const TQ_String name = nameArg;
  const TQ_String dir = TQ_String::JoinPath(_projectDir, name);
  TQ_Object* target = Component(name);
  if (!target) {
    TQ_List<TQ_String> atr = TQ_System::FilesList(dir, "atr");
    if (atr.count > 1) {
      TQ_List<TQ_String> failures;
      noteUndecidableComponent(dir, atr, failures);
      _execStatus = failures[0];
      return;
    }
    if (atr.count == 1) {
      TQ_String type = atr[0];
      type.RemoveExtension();
      target = CreateComponentFromDisc(name, type);
      if (target) AddComponent(target);
    }
    if (!target) {
      _execStatus = "cannot load " + dir + ": it holds no object that " + IdAbs() + " can make";
      return;
    }
  }
  // The new object itself, even when the id rule had to change its name.
  if (target) target->LoadProject(dir);
}

void TQ_Object::UnloadComponent(const TQ_String& nameArg) {
  TQ_String name = nameArg;  // may be the id of the object deleted below
  TQ_MSG("unloading " << name << "...");
  if (!Component(name)) {
    // Saved here and not loaded: it is unloaded already.
    if (name.Length() > 0 && !std::strchr(name.c_str(), '/') && !std::strchr(name.c_str(), '.') &&
        _projectDir.Length() > 0 && TQ_System::IsDirectory(TQ_String::JoinPath(_projectDir, name)))
      return;
    // A name that matches nothing fails: the unload did not happen.
    name = EntryIdNamed(name, kAnyEntry, "unload");
    if (name.Length() == 0) return;
  }
  for (int i = 0; i < _components.count; i++) {
    TQ_Object* c = _components[i];
    if (!(c->_id == name)) continue;
    const bool owned = !_isReference[i] && c->_parent == this;
    if (owned && RefusedWhileScriptRuns(c, "unload")) return;
    if (owned && _removalRefused && _removalRefused(*c, "unload")) return;
    if (owned && RefusedFixedPart(c, "unload")) return;
    removeEntry(i);
    // A reference is only dropped here: its owner deletes it.
    if (!owned) return;
    // It stays on disc, and so do the member lists that name it.
    ReferencesInto(c, 1, 0);
    delete c;
    return;
  }
}

TQ_String TQ_Object::UnloadedComponentsList() const {
  if (_projectDir.Length() == 0) return "";
  TQ_String list;
  TQ_List<TQ_String> names = TQ_System::FilesList(_projectDir, "");
  for (int i = 0; i < names.count; i++)
    if (!std::strchr(names[i].c_str(), '.') && !Component(names[i]))
      list.Append(names[i] + "%TQ_SEP%");
  return list;
}

void TQ_Container::UnloadAllContainers(const TQ_String& /*unused*/) {
  TQ_MSG("unloading container " << IdAbs() << "...");
  // Each through the command, which a container may refuse for an entry;
  // the next one's command clears the status, so the first refusal is kept.
  TQ_String refused;
  for (int i = _components.count - 1; i >= 0; i--) {
    // Unloading one may drop later entries (references to it).
    if (i >= _components.count) continue;
    Set("UnloadComponent", TQ_String(_components[i]->_id));
    if (refused.Length() == 0) refused = _execStatus;
  }
  _execStatus = refused;
}
