// A new run over a run's stored steps: the earlier run stays whole, its
// settings, status, steps and log together, until the new run has taken its
// place. The new run writes its steps (and the log of a process started for
// it) into a stage beside them, which keeps the earlier run's settings and
// status; at its end one commit puts the new run in place. A load after a
// kill finishes that commit, or, when the run never came to it, gives the
// earlier run back. The settings a run was made with, and the inputs it
// read (its areas, lines and terrain), are stored with its steps
// (".run_settings"), so that a start can tell a changed simulation from a
// repeated one.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "SW_FrictionLaw.h"
#include "SW_GroupMembers.h"
#include "SW_InitialCondition.h"
#include "SW_Mesh.h"
#include "SW_Simulation.h"
#include "SW_WallLine.h"
#include "TQ_CommitRecord.h"
#include "TQ_FileText.h"
#include "TQ_Group.h"
#include "TQ_ObjectFiles.h"
#include "TQ_Stream.h"
#include "TQ_Interrupt.h"
#include "TQ_LiveObjects.h"
#include "TQ_Message.h"
#include "TQ_System.h"
#include "TQ_TextReader.h"

const char* const SW_Simulation::kUnplacedRunLog = "rerun.log";
TQ_String SW_Simulation::_stagedLog;
TQ_String SW_Simulation::_stagedLogTarget;
int SW_Simulation::_redoStart = 0;

namespace {

const char* const kRunSettings = ".run_settings";

// Stored steps are files; anything else of that name is no result.
std::vector<TQ_String> storedSteps(const TQ_String& dir) {
  std::vector<TQ_String> out;
  const TQ_List<TQ_String> names = TQ_System::FilesList(dir, "TimeStep");
  for (int i = 0; i < names.count; i++)
    if (!TQ_System::IsDirectory(TQ_String::JoinPath(dir, names[i]))) out.push_back(names[i]);
  return out;
}

// A saved file's text, "" when it cannot be read whole. Only a regular file
// is read, as the project's load reads them: a pipe in an attribute file's
// place would hold a batch line's check, its run lock taken, until a writer
// came; a device such as /dev/zero would never end; a directory would throw.
TQ_String fileText(const TQ_String& path) {
  std::string text;
  if (TQ_ReadFileText(path.c_str(), text) != 0) return "";
  return TQ_String(text.c_str());
}

int writeWhole(const TQ_String& path, const TQ_String& text) {
  const TQ_String temp = path + "." + tq_commit::NewToken() + ".tmp";
  FILE* f = std::fopen(temp.c_str(), "wbe");
  if (!f) return 1;
  const bool written = std::fputs(text.c_str(), f) >= 0;
  if (std::fclose(f) != 0 || !written || TQ_System::RenameFile(temp, path) != 0) {
    TQ_System::RemoveFile(temp);
    return 1;
  }
  return 0;
}

// The attribute of a saved line set("<path>", "<attribute>", ...), "" when
// the line is none.
std::string attributeOfLine(const std::string& line) {
  size_t at = line.find("\", \"");
  if (line.rfind("set(", 0) != 0 || at == std::string::npos) return "";
  at += 4;
  const size_t end = line.find('"', at);
  return end == std::string::npos ? "" : line.substr(at, end - at);
}

// What the run writes or the results hold rather than what it is run with;
// a run, a load of a step or a view changes these.
bool runState(const std::string& attribute, const std::string& line) {
  static const std::set<std::string> kState = {
      "CurrentTime",    "CurrentTimeStep", "PeakKineticEnergy",   "ReleaseMass",
      "SecondaryReleaseMass", "EntrainmentMass", "CurrentMass",   "EntrainableMass",
      "Remark",         "Label",           "AnimationStepIncrement", "AnimationStepDelay",
      "CleanupBehavior", "TimeStepsList",  "Status",              "StatusInfo",
      "AnimationWriteImageFiles", "Active", "SuppressCreatingComponents", "MacroFileName",
      "MacroRepetitions"};
  if (kState.count(attribute)) return true;
  static const char* const kStateVariables[] = {"$endITC",      "$psaRestartFile",
                                                "$animationFiles", "$assigned_views",
                                                "$DepositionError", "$autosave",
                                                "$latest_comp"};
  for (const char* v : kStateVariables)
    if (attribute == v || ((attribute == "SetVariableValue") &&
                           line.find(std::string("\"") + v + "=") != std::string::npos))
      return true;
  return false;
}

const char* const kHeadingStart = "kovir: a new run started ";

// ---- the inputs a run reads outside its own settings ----
//
// Stored after the settings: a mark, then per input object a line
// "# input <role>|<path below the root>" and its lines. Settings stored by
// an older build have no mark; they are compared as settings only, so that
// an upgrade does not run every finished run again.
const char* const kInputsMark = "# the inputs of the run";
const char* const kInputMark = "# input ";
// The lines of an input that hold no attribute but a digest.
const char* const kData = ".data";
// The data file's own digest where it holds an older form of the block
// than a save writes: a save leaves such a file as it is while the block
// is unchanged, and a start from the files takes it as the same data.
const char* const kDataOnDisc = ".data on disc";
// Only a loaded mesh tells these; the saved files are compared by .data.
const char* const kHeights = ".heights";
const char* const kNormals = ".normals";

// The scripts a run reads from the class files by name: an area's depth
// formula (with the area) and the friction law (before the first input).
// Compared only where both stored and now hold them, so that runs stored
// before they were are not run again after an upgrade.
const char* const kFormula = ".formula";
const char* const kLaw = ".friction law";

const char* const kTerrain = "terrain";
const char* const kReleaseRaster = "release depth raster";
const char* const kEntrainmentRaster = "entrainment depth raster";

struct Role {
  const char* group;  // the simulation's group of that id
  const char* name;   // as a note names it
  bool areas;         // release-type areas, whose depth may come from a raster
};
const Role kRoles[] = {{"ReleaseAreas", "release area", true},
                       {"SecondaryReleaseAreas", "secondary release area", true},
                       {"EntrainmentAreas", "entrainment area", true},
                       {"ResistanceAreas", "resistance area", false},
                       {"WallLines", "wall line", false},
                       {"SourceLines", "source line", false}};

// How an area or a line is drawn, which no run reads.
bool viewOnly(const std::string& attribute) {
  static const std::set<std::string> kView = {
      "Visibility",  "AutoColored", "Color",        "PointSize",         "LineWidth",
      "AntialiasPoints", "AntialiasLines", "PolygonsFilled", "Shaded",  "Blending",
      "Opacity",     "PolygonOffsetFill", "PolygonOffsetLine", "PolygonOffsetFactors",
      "Textured",    "JpgQuality",  "SelectedVertex", "DrawResampled",  "VertexLabels",
      "LabelFont",   "SaveVis"};
  return kView.count(attribute) || attribute.rfind("Texture", 0) == 0;
}

std::string valueOfLine(const std::string& line);

// The saved lines of an input object that a run reads.
std::string inputLines(const std::string& attributeText) {
  std::vector<std::string> lines;
  {
    std::istringstream in(attributeText);
    for (std::string line; std::getline(in, line);) {
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      lines.push_back(line);
    }
  }
  // An area whose depth comes from a raster or a formula shows the mean
  // depth of its last mass update, which a load or a run writes.
  bool depthOfFunction = false;
  for (const std::string& line : lines)
    if (attributeOfLine(line) == "RelDepFuncName")
      depthOfFunction = valueOfLine(line) != "const" && !valueOfLine(line).empty();
  std::string out;
  for (const std::string& line : lines) {
    const std::string attribute = attributeOfLine(line);
    if (attribute.empty() || runState(attribute, line) || viewOnly(attribute)) continue;
    if (depthOfFunction && (attribute == "Depth" || attribute == "Annotations")) continue;
    out += line + "\n";
  }
  return out;
}

// The value of a saved line set("<path>", "<attribute>", "<value>") as it
// stands between its quotes.
std::string valueOfLine(const std::string& line) {
  size_t at = line.find("\", \"");
  if (at == std::string::npos) return "";
  at = line.find("\", \"", at + 4);
  const size_t end = line.rfind('"');
  if (at == std::string::npos || end == std::string::npos || end < at + 4) return "";
  return line.substr(at + 4, end - at - 4);
}

std::string hex(unsigned long long v) {
  char text[24];
  std::snprintf(text, sizeof text, "%016llx", v);
  return text;
}

std::string digestLine(const char* name, const std::string& value) {
  return std::string("set(\"\", \"") + name + "\", \"" + value + "\")\n";
}

// The one setting of a terrain that a run reads: the angle between cells
// above which a particle's speed is not carried over, none at 0.1 degrees
// or less (as runs stored before it was stored read it).
std::string breakAngleLine(double degrees) {
  if (!(degrees > 0.1)) return "";
  return std::string("set(\"\", \"BreakLinesAngle\", \"") + TQ_String(degrees, "%.15g").c_str() +
         "\")\n";
}

// The digest of a file and its path, "none" for one that cannot be read.
std::string scriptValue(const TQ_String& path) {
  unsigned long long d = 0;
  return (TQ_Digest::OfRegularFile(path, d) ? hex(d) : std::string("none")) + " " + path.c_str();
}

// The digest and path of the script of that name in the class files'
// sub-folder, found as a load finds it (the user's first). "?" before the
// class-file directories are set: a batch line asks before it starts
// anything; the file the run read is then read where it was. held: the
// digest of the script this process loaded, which is what a run here calls
// though the file was rewritten since.
std::string scriptDigest(const std::string& name, const char* folder,
                         const unsigned long long* held) {
  if (TQ_Object::_attributesDirectory.Length() == 0 &&
      TQ_Object::_userAttributesDirectory.Length() == 0)
    return "?";
  auto in = [&](const TQ_String& dir) {
    TQ_String path = dir;
    path.AppendName(folder, '/');
    path.AppendName(name.c_str(), '/');
    path.AppendExtension("cint");
    return path;
  };
  const TQ_String user = in(TQ_Object::_userAttributesDirectory);
  const TQ_String path = TQ_System::FileExists(user) ? user : in(TQ_Object::_attributesDirectory);
  return held ? hex(*held) + " " + path.c_str() : scriptValue(path);
}

// Whether a script line stored with a run and one made now tell other
// scripts; lines of runs stored before these were tell none.
bool scriptChanged(const std::string* was, const std::string* is) {
  if (!was || !is) return false;
  const std::string before = valueOfLine(*was), now = valueOfLine(*is);
  const size_t blank = before.find(' ');
  if (before == "?" || blank == std::string::npos) return false;
  const std::string seen = now == "?" ? scriptValue(before.substr(blank + 1).c_str()) : now;
  return seen.substr(0, seen.find(' ')) != before.substr(0, blank);
}

// An area's depth formula, which the area names: "" for a constant depth
// or a depth raster.
std::string formulaLine(const std::string& relDepFuncName,
                        const unsigned long long* held = nullptr) {
  const char* prefix = SW_InitialCondition::kReleaseDHMPrefix;
  if (relDepFuncName.empty() || relDepFuncName == "const" ||
      relDepFuncName.rfind(prefix, 0) == 0)
    return "";
  return digestLine(kFormula, scriptDigest(relDepFuncName, "release_depth", held));
}

// The friction law a friction type reads from a rheology script ("" for a
// built-in law); one gone is "none", as the run then takes the inline
// formula.
std::string lawLine(const std::string& frictionType, const unsigned long long* held = nullptr) {
  if (sw_friction::codeOf(frictionType.c_str()) != sw_friction::kUser ||
      frictionType.find('/') != std::string::npos)
    return "";
  return digestLine(kLaw, scriptDigest(frictionType, "rheology", held));
}

// A line of inputs text before its first input, "" when none.
std::string headLine(const std::string& text, const char* attribute) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(kInputMark, 0) == 0) break;
    if (attributeOfLine(line) == attribute) return line;
  }
  return "";
}

// Of the data block o writes now, as its saved data file would hold it.
bool heldDataDigest(const TQ_Object& o, unsigned long long& digest) {
  if (tq_objectfiles::dataDigest(o, digest)) return true;
  // A writer that moves back in its block is digested from what it wrote.
  const int fd = ::memfd_create("kovir-data", MFD_CLOEXEC);
  if (fd < 0) return false;
  const TQ_String name = ("/proc/self/fd/" + std::to_string(fd)).c_str();
  bool made = false;
  {
    TQ_Stream out(name, "wb");
    made = out.file && o.SaveData(out) == 0;
    out.Close();
    made = made && out.status == 0;
  }
  made = made && TQ_Digest::OfRegularFile(name, digest);
  ::close(fd);
  return made;
}

// What a terrain or raster held the last time its digests were made. A
// project load asks each finished simulation whether its inputs changed,
// and hundreds of them share one terrain of a million vertices: its digests
// are made once per change of it. Every change of a mesh is a command on it,
// which stamps it; the counts and a sample of its vertices guard against
// one that was not.
struct MeshDigests {
  long long serial = 0;
  long stamp = 0;
  int vertices = 0, cells = 0, normals = 0;
  unsigned long long sample = 0;
  bool made = false;
  unsigned long long data = 0, heights = 0, normalsPrint = 0;
};

std::unordered_map<const TQ_Object*, MeshDigests>& meshDigests() {
  static std::unordered_map<const TQ_Object*, MeshDigests> held;
  return held;
}

MeshDigests meshKey(const SW_Mesh& m) {
  MeshDigests k;
  k.serial = TQ_LiveSerial(&m);
  k.stamp = m.ModificationTime();
  k.vertices = m._x.count;
  k.cells = m._lcv.count;
  k.normals = m._vertexNormals.count;
  TQ_Digest d;
  const int step = std::max(1, m._x.count / 256);
  for (int i = 0; i < m._x.count; i += step) {
    d.Add(&m._x.data[i], sizeof m._x.data[i]);
    if (i < m._vertexNormals.count) d.Add(&m._vertexNormals.data[i], sizeof m._vertexNormals.data[i]);
  }
  k.sample = d.Value();
  return k;
}

bool sameKey(const MeshDigests& a, const MeshDigests& b) {
  return a.serial != 0 && a.serial == b.serial && a.stamp == b.stamp && a.vertices == b.vertices &&
         a.cells == b.cells && a.normals == b.normals && a.sample == b.sample;
}

// The digests of a mesh: made afresh when stored with a run (fresh), else
// those made before while it is unchanged.
const MeshDigests& digestsOf(const SW_Mesh& m, bool fresh) {
  const MeshDigests key = meshKey(m);
  MeshDigests& held = meshDigests()[&m];
  if (!fresh && sameKey(held, key)) return held;
  held = key;
  held.made = heldDataDigest(m, held.data);
  held.heights = SW_Simulation::TerrainFingerprint(m);
  held.normalsPrint = SW_Simulation::NormalsFingerprint(m);
  return held;
}

// The attribute text o writes now, as its saved attribute file holds it.
std::string heldAttributes(const TQ_Object& o) {
  const int fd = ::memfd_create("kovir-input", MFD_CLOEXEC);
  if (fd < 0) return "";
  const TQ_String name = ("/proc/self/fd/" + std::to_string(fd)).c_str();
  const TQ_String before = TQ_Object::_execStatus;
  TQ_Object::_execStatus = "";
  o.SaveAttributes(name);
  const bool failed = TQ_Object::_execStatus.Length() > 0;
  TQ_Object::_execStatus = before;
  const std::string text = failed ? std::string() : std::string(fileText(name).c_str());
  ::close(fd);
  return text;
}

// The path of o below the root, as the directories below the saved root
// name it.
std::string pathBelowRoot(const TQ_Object& o) {
  const std::string abs = o.IdAbs().c_str();
  const size_t slash = abs.find('/');
  return slash == std::string::npos ? "" : abs.substr(slash + 1);
}

std::vector<std::string> pathParts(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(path);
  while (std::getline(in, part, '/')) parts.push_back(part);
  return parts;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

// The one attribute file of a saved object's directory, or "".
TQ_String savedAttributeFile(const TQ_String& dir) {
  if (!TQ_System::IsDirectory(dir)) return "";
  const TQ_List<TQ_String> atr = TQ_System::FilesList(dir, "atr");
  return atr.count == 1 ? TQ_String::JoinPath(dir, atr[0]) : TQ_String("");
}

// The saved project below root, read as a loaded one looks its objects up.
struct SavedTree {
  TQ_String root;

  TQ_String dirOf(const std::vector<std::string>& parts) const {
    TQ_String dir = root;
    for (const std::string& p : parts) dir = TQ_String::JoinPath(dir, p.c_str());
    return dir;
  }
  bool holds(const std::vector<std::string>& parts) const {
    return !parts.empty() && savedAttributeFile(dirOf(parts)).Length() > 0;
  }
  // path looked up from the object at `from` (parts below the root): down
  // from it and up by "..", else from the root; false when it names
  // nothing saved.
  bool resolve(const std::vector<std::string>& from, const std::string& path,
               std::vector<std::string>& out) const {
    std::vector<std::string> parts = pathParts(path);
    if (parts.empty()) return false;
    auto walk = [&](std::vector<std::string> at, size_t first) {
      for (size_t i = first; i < parts.size(); i++) {
        if (parts[i] == "..") {
          if (at.empty()) return false;
          at.pop_back();
        } else if (!parts[i].empty() && parts[i] != ".") {
          at.push_back(parts[i]);
        }
      }
      if (!holds(at)) return false;
      out = at;
      return true;
    };
    if (parts[0].empty() || parts[0] == "root") return walk({}, 1);
    // The root's own id leads a path from it as "root" does.
    return walk(from, 0) || walk({}, 0) || walk({}, 1);
  }
};

// One input as stored: its key and its lines by attribute, in order.
struct StoredInput {
  std::string key;
  std::vector<std::pair<std::string, std::string>> lines;  // attribute, line
  const std::string* line(const std::string& attribute) const {
    for (const auto& [a, l] : lines)
      if (a == attribute) return &l;
    return nullptr;
  }
};

std::vector<StoredInput> inputsOf(const std::string& text) {
  std::vector<StoredInput> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(kInputMark, 0) == 0) {
      out.push_back({line.substr(std::strlen(kInputMark)), {}});
      continue;
    }
    const std::string attribute = attributeOfLine(line);
    // A run measures its areas and stands its walls on its own terrain,
    // whatever mesh they were projected onto: that mesh's path (renamed
    // with it) is no input. Stored runs may hold it.
    if (attribute == "BaseMeshName") continue;
    if (!out.empty() && !attribute.empty()) out.back().lines.emplace_back(attribute, line);
  }
  return out;
}

// A simulation's settings without the paths of its terrain and depth
// rasters: where the inputs are stored, those are compared by what they
// hold, so that a terrain given another name is the run's terrain still.
// Whether it has a depth raster stays: a raster an area reads its depth
// from is an input as well, and the run releases over the whole raster
// only when the simulation names it.
std::string withoutInputPaths(const std::string& settings) {
  std::istringstream in(settings);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    const std::string attribute = attributeOfLine(line);
    if (attribute == "Mesh") continue;
    if (attribute == "ReleaseDHM" || attribute == "EntrainmentDHM") {
      const std::string path = valueOfLine(line);
      line = "set(\"\", \"" + attribute + "\", \"" +
             (path.empty() || path == "none" ? "none" : "a raster") + "\")";
    }
    out += line + "\n";
  }
  return out;
}

// The settings of stored text, and its inputs after the mark; false when
// it holds none (stored by an older build).
bool splitStored(const std::string& text, std::string& settings, std::string& inputs) {
  const std::string mark = std::string(kInputsMark) + "\n";
  const size_t at = text.rfind(mark.c_str(), std::string::npos);
  if (at == std::string::npos || (at > 0 && text[at - 1] != '\n')) {
    settings = text;
    inputs.clear();
    return false;
  }
  settings = text.substr(0, at);
  inputs = text.substr(at + mark.size());
  return true;
}

// How a note names an input: "release area R1", "the terrain".
std::string inputName(const std::string& key) {
  const size_t bar = key.find('|');
  const std::string role = key.substr(0, bar);
  std::string path = bar == std::string::npos ? "" : key.substr(bar + 1);
  if (!path.empty() && path[0] == '?') path = path.substr(1) + " (not found)";
  const size_t slash = path.rfind('/');
  const std::string id = slash == std::string::npos ? path : path.substr(slash + 1);
  if (role == kTerrain) return "the terrain " + id;
  return role + " " + id;
}

std::string shownValue(const std::string& v);

// What changed of one input between the run (b) and now (a), as a note
// names it. fromDisc: now read from saved files, which tell no heights or
// normals of the terrain but its data file.
std::vector<std::string> changesOf(const StoredInput& b, const StoredInput& a, bool fromDisc) {
  std::vector<std::string> changes;
  const bool terrain = b.key.rfind(std::string(kTerrain) + "|", 0) == 0;
  bool shape = false;
  for (const char* digest : {kHeights, kNormals}) {
    const std::string *was = b.line(digest), *is = a.line(digest);
    // A mesh that holds no normals yet gets them made from its vertices.
    if (fromDisc || !was || !is || *was == *is ||
        (digest == kNormals && (valueOfLine(*was) == hex(0) || valueOfLine(*is) == hex(0))))
      continue;
    shape = true;
    changes.push_back(std::string("the terrain's ") + (digest == kHeights ? "heights" : "normals"));
  }
  const std::string *was = b.line(kData), *is = a.line(kData);
  const std::string* onDisc = b.line(kDataOnDisc);
  if (!shape && was && is && *was != *is &&
      !(fromDisc && onDisc && valueOfLine(*onDisc) == valueOfLine(*is)))
    changes.push_back(terrain ? std::string("the terrain's data") : inputName(b.key) + " data");
  if (scriptChanged(b.line(kFormula), a.line(kFormula)))
    changes.push_back(inputName(b.key) + " depth formula");
  std::vector<std::string> attributes;
  for (const auto& [attribute, line] : b.lines) attributes.push_back(attribute);
  for (const auto& [attribute, line] : a.lines)
    if (!b.line(attribute)) attributes.push_back(attribute);
  // An area's annotations follow its snow: named only when nothing else
  // of it changed.
  std::string annotations;
  for (const std::string& attribute : attributes) {
    if (attribute[0] == '.') continue;
    const std::string *from = b.line(attribute), *to = a.line(attribute);
    if (from && to && *from == *to) continue;
    const std::string change = inputName(b.key) + " " + attribute + " " +
                               (from ? shownValue(valueOfLine(*from)) : std::string("(none)")) +
                               " -> " + (to ? shownValue(valueOfLine(*to)) : std::string("(none)"));
    if (attribute == "Annotations")
      annotations = change;
    else
      changes.push_back(change);
  }
  if (!annotations.empty() && changes.empty()) changes.push_back(annotations);
  return changes;
}

// What changed between the inputs stored and those now, as a note names
// them, "" for none.
std::vector<std::string> inputChanges(const std::string& stored, const std::string& now,
                                      bool fromDisc) {
  const std::vector<StoredInput> before = inputsOf(stored);
  std::vector<StoredInput> after = inputsOf(now);
  // An input only renamed (in the same role, its settings and data as the
  // run read them) is the run's input still: an area shared by every path
  // of a map, given a name, runs none of them again.
  auto roleOf = [](const std::string& key) { return key.substr(0, key.find('|')); };
  auto found = [](const std::string& key) {
    const size_t bar = key.find('|');
    return bar != std::string::npos && key.compare(bar + 1, 1, "?") != 0;
  };
  // An area's annotations name it. They are read as a mass update writes
  // them: a hand-written "d0=1.5; name=R1" keeps its blanks.
  auto unnamed = [](StoredInput in) {
    for (auto& [attribute, line] : in.lines) {
      if (attribute != "Annotations") continue;
      const std::string text = valueOfLine(line);
      std::string kept;
      for (size_t from = 0; from <= text.size();) {
        size_t end = text.find(';', from);
        if (end == std::string::npos) end = text.size();
        const std::string entry = text.substr(from, end - from);
        const size_t key = entry.find_first_not_of(" \t");
        const size_t eq = entry.find('=');
        const bool name = key != std::string::npos && eq != std::string::npos &&
                          entry.compare(key, 4, "name") == 0 &&
                          entry.find_first_not_of(" \t", key + 4) == eq;
        if (!name && !entry.empty()) kept += entry + ";";
        from = end + 1;
      }
      line = std::string("set(\"\", \"Annotations\", \"") + kept + "\")";
    }
    return in;
  };
  // Each input the run read is paired with one now: first by its path as
  // it stands, then one renamed (two areas that swapped names are the run's
  // two areas still), then by its path though it changed.
  std::vector<int> pairOf;
  std::vector<bool> taken, renamed;
  auto pairUp = [&](auto accepts) {
    for (size_t i = 0; i < before.size(); i++) {
      for (size_t j = 0; pairOf[i] < 0 && j < after.size(); j++) {
        if (taken[j] || !accepts(before[i], after[j])) continue;
        pairOf[i] = static_cast<int>(j);
        taken[j] = true;
      }
    }
  };
  auto pairAll = [&] {
    pairOf.assign(before.size(), -1);
    taken.assign(after.size(), false);
    renamed.assign(before.size(), false);
    pairUp([&](const StoredInput& b, const StoredInput& a) {
      return a.key == b.key && changesOf(b, a, fromDisc).empty();
    });
    const std::vector<int> byPath = pairOf;
    pairUp([&](const StoredInput& b, const StoredInput& a) {
      return found(b.key) && found(a.key) && roleOf(a.key) == roleOf(b.key) &&
             changesOf(unnamed(b), unnamed(a), fromDisc).empty();
    });
    for (size_t i = 0; i < before.size(); i++) renamed[i] = pairOf[i] != byPath[i];
    pairUp([](const StoredInput& b, const StoredInput& a) { return a.key == b.key; });
  };
  pairAll();
  // An area names the raster it reads its depth from by the raster's id:
  // one renamed (its data as the run read it) is the run's raster still,
  // and the area names it as the run's area did.
  const std::string prefix = SW_InitialCondition::kReleaseDHMPrefix;
  const std::string rasters = std::string(kReleaseRaster) + "|Project/ReleaseDHMs/";
  bool named = false;
  for (StoredInput& a : after) {
    for (auto& [attribute, line] : a.lines) {
      const std::string value = attribute == "RelDepFuncName" ? valueOfLine(line) : "";
      if (value.rfind(prefix, 0) != 0) continue;
      const std::string key = rasters + value.substr(prefix.size());
      for (size_t i = 0; i < before.size(); i++) {
        if (pairOf[i] < 0 || after[pairOf[i]].key != key || !renamed[i] ||
            before[i].key.rfind(rasters, 0) != 0)
          continue;
        line = "set(\"\", \"RelDepFuncName\", \"" + prefix + before[i].key.substr(rasters.size()) +
               "\")";
        named = true;
      }
    }
  }
  if (named) pairAll();
  std::vector<std::string> changes;
  const std::string lawWas = headLine(stored, kLaw), lawIs = headLine(now, kLaw);
  if (!lawWas.empty() && !lawIs.empty() && scriptChanged(&lawWas, &lawIs))
    changes.push_back("the friction law's script");
  for (size_t i = 0; i < before.size(); i++) {
    const StoredInput& b = before[i];
    if (pairOf[i] < 0) {
      changes.push_back(inputName(b.key) + " no longer used");
      continue;
    }
    const StoredInput& a = after[pairOf[i]];
    const std::vector<std::string> of =
        renamed[i] ? changesOf(unnamed(b), unnamed(a), fromDisc) : changesOf(b, a, fromDisc);
    changes.insert(changes.end(), of.begin(), of.end());
  }
  for (size_t j = 0; j < after.size(); j++)
    if (!taken[j]) changes.push_back(inputName(after[j].key) + " now used");
  // The same inputs in another order: a later area wins where areas overlap.
  if (changes.empty()) {
    bool same = before.size() == after.size();
    for (size_t i = 0; same && i < before.size(); i++) same = pairOf[i] == static_cast<int>(i);
    if (!same) changes.push_back("the order of the areas or lines");
  }
  return changes;
}

// A value as a note shows it: short, and visible when empty.
std::string shownValue(const std::string& v) {
  if (v.empty()) return "\"\"";
  return v.size() > 40 ? v.substr(0, 37) + "..." : v;
}

}  // namespace

TQ_String SW_Simulation::StagedLogHeading() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  char when[64] = "";
  if (gmtime_r(&now, &utc)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", &utc);
  return TQ_String(kHeadingStart) + when +
         "; the stored run stays in place until this run takes it\n";
}

void SW_Simulation::SettleStagedLog() {
  if (_stagedLog.Length() == 0) return;
  const char* slash = std::strrchr(_stagedLogTarget.c_str(), '/');
  const TQ_String dir =
      slash ? TQ_String(_stagedLogTarget.c_str(),
                        slash == _stagedLogTarget.c_str() ? slash + 1 : slash)
            : TQ_String(".");
  std::fflush(stdout);
  std::fflush(stderr);
  tq_commit::DropStage(dir);
  _stagedLog = "";
  _stagedLogTarget = "";
}

TQ_String SW_Simulation::SettingsChangeNote() const {
  if (_projectDir.Length() == 0 || RunFilesOfAnotherProject() || !(Status() == "finished"))
    return "";
  const TQ_String storedPath = TQ_String::JoinPath(_projectDir, kRunSettings);
  if (!TQ_System::FileExists(storedPath)) return "";
  std::string storedSettings, storedInputs;
  const bool withInputs = splitStored(fileText(storedPath).c_str(), storedSettings, storedInputs);
  TQ_String stored = storedSettings.c_str(), now = SettingsText();
  if (now.Length() == 0) return "";
  if (withInputs) {
    stored = withoutInputPaths(stored.c_str()).c_str();
    now = withoutInputPaths(now.c_str()).c_str();
  }
  const std::vector<std::string> inputs =
      withInputs ? inputChanges(storedInputs, RunInputsText().c_str(), false)
                 : std::vector<std::string>();
  if (stored == now && inputs.empty()) return "";
  // Each attribute with its values in the order saved; a variable is one
  // attribute of its own.
  using Values = std::vector<std::pair<std::string, std::string>>;
  auto valuesOf = [this](const TQ_String& text) {
    Values out;
    std::istringstream in(text.c_str());
    std::string line;
    while (std::getline(in, line)) {
      TQ_String verb, obj, attr, value;
      if (line.empty() || ParseCommandString(line.c_str(), verb, obj, attr, value) != 0) continue;
      std::string name = attr.c_str(), v = value.c_str();
      if (name == "SetVariableValue" && v.find('=') != std::string::npos) {
        name = v.substr(0, v.find('='));
        v = v.substr(v.find('=') + 1);
      }
      if (obj.Length() > 0) name = std::string(obj.c_str()) + "/" + name;
      auto it = out.begin();
      while (it != out.end() && it->first != name) ++it;
      if (it == out.end())
        out.emplace_back(name, v);
      else
        it->second += "; " + v;
    }
    return out;
  };
  const Values before = valuesOf(stored), after = valuesOf(now);
  auto find = [](const Values& in, const std::string& name) -> const std::string* {
    for (const auto& [n, v] : in)
      if (n == name) return &v;
    return nullptr;
  };
  std::vector<std::string> changes;
  for (const auto& [name, v] : before) {
    const std::string* other = find(after, name);
    if (!other || *other != v)
      changes.push_back(name + " " + shownValue(v) + " -> " +
                        (other ? shownValue(*other) : std::string("(none)")));
  }
  for (const auto& [name, v] : after)
    if (!find(before, name)) changes.push_back(name + " (none) -> " + shownValue(v));
  changes.insert(changes.end(), inputs.begin(), inputs.end());
  std::string list;
  for (size_t i = 0; i < changes.size() && i < 3; i++) list += (i ? ", " : "") + changes[i];
  if (changes.size() > 3) list += ", ...";
  // A change only held here has not been saved either.
  const char* which = SavedSettingsChangedSinceRun(_projectDir) ? "saved" : "set";
  return TQ_String("the stored steps were made with other settings (") + list.c_str() +
         "); the settings now " + which + " have not been run";
}

TQ_String SW_Simulation::StoredRunNotes() const {
  if (_projectDir.Length() == 0 || RunFilesOfAnotherProject()) return "";
  TQ_String notes;
  const TQ_String changed = SettingsChangeNote();
  if (changed.Length() > 0) notes = changed + "\n";
  const TQ_String log = TQ_String::JoinPath(_projectDir, kUnplacedRunLog);
  if (TQ_System::FileExists(log) && !TQ_System::IsDirectory(log)) {
    TQ_TextReader in(log, TQ_TextReader::kRegularOnly);
    std::string first, when;
    if (in.IsOpen() && in.ReadLine(first) && first.rfind(kHeadingStart, 0) == 0) {
      when = first.substr(std::strlen(kHeadingStart));
      when = when.substr(0, when.find(';'));
    }
    notes.Append(TQ_String("a new run") + (when.empty() ? "" : (" started " + when).c_str()) +
                 " did not replace this run: see " + kUnplacedRunLog + "\n");
  }
  return notes;
}

TQ_String SW_Simulation::StageDirOf(const TQ_String& dir) { return tq_commit::StagePath(dir); }

TQ_String SW_Simulation::SettingsOfText(const TQ_String& attributeText) {
  // Of the particle sizes, the method's own is a setting; the set-up
  // works out the others from it.
  static const char* const kSizes[][2] = {{"direct", "MassPerParticle"},
                                          {"particles per cell", "NumParticlesPerCell"},
                                          {"number of particles", "NumParticles"},
                                          {"delta-depth per particle", "DeltaDepthPerParticle"}};
  std::istringstream in(attributeText.c_str());
  std::string line, out, method;
  std::vector<std::string> lines;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (attributeOfLine(line) == "MassPerParticleDeterminationMethod") method = line;
    lines.push_back(line);
  }
  for (const std::string& l : lines) {
    const std::string attribute = attributeOfLine(l);
    if (l.empty() || runState(attribute, l)) continue;
    bool derived = false;
    for (const auto& size : kSizes)
      derived = derived || (attribute == size[1] &&
                            method.find(std::string("\"") + size[0] + "\")") == std::string::npos);
    if (!derived) out += l + "\n";
  }
  return TQ_String(out.c_str());
}

TQ_String SW_Simulation::SettingsText() const {
  // Written as a save writes them, into memory.
  const int fd = ::memfd_create("kovir-settings", MFD_CLOEXEC);
  if (fd < 0) return "";
  const TQ_String name = ("/proc/self/fd/" + std::to_string(fd)).c_str();
  const TQ_String before = _execStatus;
  _execStatus = "";
  struct Taking {
    int& n;
    explicit Taking(int& count) : n(count) { n++; }
    ~Taking() { n--; }
  };
  {
    Taking taking(_takingSettings);
    SaveAttributes(name);
  }
  const bool failed = _execStatus.Length() > 0;
  _execStatus = before;
  const TQ_String text = failed ? TQ_String("") : fileText(name);
  ::close(fd);
  return SettingsOfText(text);
}

TQ_String SW_Simulation::RunInputsText(int storing) const {
  std::string out = std::string(kInputsMark) + "\n" +
                    lawLine(_frictionType.c_str(), _rheologyRead ? &_rheologyDigest : nullptr);
  std::set<std::string> keys;
  auto add = [&](const char* role, const TQ_Object* o, const std::string& path, bool attributes) {
    const std::string key = std::string(role) + "|" + (o ? pathBelowRoot(*o) : "?" + path);
    if (!keys.insert(key).second) return;
    out += kInputMark + key + "\n";
    if (!o) return;
    if (attributes) out += inputLines(heldAttributes(*o));
    if (const auto* area = dynamic_cast<const SW_InitialCondition*>(o))
      out += formulaLine(area->RelDepFuncName.c_str(),
                         area->_relDepFuncDepth ? &area->_relDepFuncDigest : nullptr);
    unsigned long long held = 0, onDisc = 0;
    const auto* mesh = dynamic_cast<const SW_Mesh*>(o);
    const MeshDigests* digests = mesh ? &digestsOf(*mesh, storing) : nullptr;
    const bool made = digests ? digests->made : heldDataDigest(*o, held);
    if (digests) held = digests->data;
    out += digestLine(kData, made ? hex(held) : "unknown");
    if (storing && made && o->_projectDir.Length() > 0 &&
        tq_objectfiles::unchangedSinceSavedOrRead(*o) &&
        TQ_Digest::OfRegularFile(tq_objectfiles::dataFileOf(tq_objectfiles::attributeFileIn(
                       o->_projectDir, tq_objectfiles::savedType(*o))),
                   onDisc) &&
        onDisc != held)
      out += digestLine(kDataOnDisc, hex(onDisc));
    if (std::strcmp(role, kTerrain) == 0 && digests) {
      out += digestLine(kHeights, hex(digests->heights));
      out += digestLine(kNormals, hex(digests->normalsPrint));
      out += breakAngleLine(mesh->BreakLinesAngle);
    }
  };
  const TQ_Group* groups[] = {_releaseAreas,    _secondaryReleaseAreas, _entrainmentAreas,
                              _resistanceAreas, _wallLines,             _sourceLines};
  std::vector<const TQ_Object*> areas;
  for (size_t r = 0; r < std::size(kRoles); r++) {
    const TQ_Group* g = groups[r];
    if (!g) continue;
    // As the saved group lists them: its references, then what it owns by id.
    std::vector<const TQ_Object*> owned;
    for (int i = 0; i < g->_components.count; i++) {
      const TQ_Object* c = g->_components[i];
      if (!g->_isReference[i]) {
        owned.push_back(c);
        continue;
      }
      add(kRoles[r].name, c, "", true);
      if (kRoles[r].areas) areas.push_back(c);
    }
    std::sort(owned.begin(), owned.end(),
              [](const TQ_Object* a, const TQ_Object* b) { return std::strcmp(a->_id.c_str(), b->_id.c_str()) < 0; });
    for (const TQ_Object* c : owned) {
      add(kRoles[r].name, c, "", true);
      if (kRoles[r].areas) areas.push_back(c);
    }
  }
  add(kTerrain, _mesh, "", false);
  for (const auto& [role, path] : {std::pair<const char*, const TQ_String*>{kReleaseRaster, &ReleaseDHM},
                                   {kEntrainmentRaster, &EntrainmentDHM}})
    if (path->Length() > 0 && !(*path == "none")) add(role, FindObject(*path), path->c_str(), false);
  const char* prefix = SW_InitialCondition::kReleaseDHMPrefix;
  for (const TQ_Object* o : areas) {
    const auto* area = dynamic_cast<const SW_InitialCondition*>(o);
    if (!area || std::strncmp(area->RelDepFuncName.c_str(), prefix, std::strlen(prefix)) != 0) continue;
    const std::string path = std::string("Project/ReleaseDHMs/") + (area->RelDepFuncName.c_str() + std::strlen(prefix));
    add(kReleaseRaster, ObjectById(("root/" + path).c_str()), path, false);
  }
  return TQ_String(out.c_str());
}

TQ_String SW_Simulation::SavedRunInputsText(const TQ_String& dir) {
  // A simulation is saved as <root>/<workspace>/Simulations/<id>.
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(dir.c_str(), ec).lexically_normal();
  if (abs.filename().empty()) abs = abs.parent_path();
  std::vector<std::string> at;
  for (const auto& part : abs) at.push_back(part.string());
  if (ec || at.size() < 4) return "";
  const std::vector<std::string> sim(at.end() - 3, at.end());
  SavedTree tree;
  tree.root = abs.parent_path().parent_path().parent_path().c_str();

  auto valueIn = [](const std::string& text, const char* attribute) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      if (attributeOfLine(line) == attribute) return valueOfLine(line);
    return std::string();
  };
  const std::string simText = fileText(savedAttributeFile(dir)).c_str();
  std::string out = std::string(kInputsMark) + "\n" + lawLine(valueIn(simText, "FrictionType"));
  std::set<std::string> keys;
  auto add = [&](const char* role, const std::vector<std::string>* parts, const std::string& path,
                 bool attributes) {
    const std::string key = std::string(role) + "|" + (parts ? joined(*parts) : "?" + path);
    if (!keys.insert(key).second) return std::string();
    out += kInputMark + key + "\n";
    if (!parts) return std::string();
    const TQ_String atr = savedAttributeFile(tree.dirOf(*parts));
    std::string text;
    // An attribute file that cannot be read (a pipe or a directory in its
    // place) is no input the run read: its data reads as none, so that the
    // line runs again and the load names the file it refuses.
    const bool read = TQ_ReadFileText(atr.c_str(), text) == 0;
    if (!read) text.clear();
    if (attributes) out += inputLines(text) + formulaLine(valueIn(text, "RelDepFuncName"));
    unsigned long long d = 0;
    out += digestLine(kData, read && TQ_Digest::OfRegularFile(tq_objectfiles::dataFileOf(atr), d)
                                 ? hex(d)
                                 : "none");
    return text;
  };
  std::vector<std::string> areaTexts;
  for (const Role& role : kRoles) {
    std::vector<std::string> group = sim;
    group.push_back(role.group);
    const TQ_String groupDir = tree.dirOf(group);
    const std::string list = valueIn(fileText(savedAttributeFile(groupDir)).c_str(), "ContainedObjectsList");
    auto member = [&](const std::vector<std::string>* parts, const std::string& path) {
      const std::string text = add(role.name, parts, path, true);
      if (role.areas) areaTexts.push_back(text);
    };
    const std::string sep = "%TQ_SEP%";
    for (size_t from = 0; from < list.size();) {
      size_t end = list.find(sep, from);
      if (end == std::string::npos) end = list.size();
      const std::string path = list.substr(from, end - from);
      from = end + sep.size();
      if (path.empty()) continue;
      std::vector<std::string> parts;
      member(tree.resolve(group, path, parts) ? &parts : nullptr, path);
    }
    std::vector<std::string> owned;
    for (const auto& e : std::filesystem::directory_iterator(groupDir.c_str(), ec))
      if (e.is_directory(ec) && savedAttributeFile(e.path().c_str()).Length() > 0)
        owned.push_back(e.path().filename().string());
    std::sort(owned.begin(), owned.end());
    for (const std::string& id : owned) {
      std::vector<std::string> parts = group;
      parts.push_back(id);
      member(&parts, "");
    }
  }
  auto looked = [&](const char* role, const std::string& path) {
    std::vector<std::string> parts;
    return add(role, tree.resolve(sim, path, parts) ? &parts : nullptr, path, false);
  };
  const std::string terrain = looked(kTerrain, valueIn(simText, "Mesh"));
  out += breakAngleLine(std::strtod(valueIn(terrain, "BreakLinesAngle").c_str(), nullptr));
  for (const auto& [role, id] : {std::pair<const char*, const char*>{kReleaseRaster, "ReleaseDHM"},
                                 {kEntrainmentRaster, "EntrainmentDHM"}}) {
    const std::string path = valueIn(simText, id);
    if (!path.empty() && path != "none") looked(role, path);
  }
  const std::string prefix = SW_InitialCondition::kReleaseDHMPrefix;
  for (const std::string& text : areaTexts) {
    const std::string name = valueIn(text, "RelDepFuncName");
    if (name.rfind(prefix, 0) == 0) looked(kReleaseRaster, "root/Project/ReleaseDHMs/" + name.substr(prefix.size()));
  }
  return TQ_String(out.c_str());
}

TQ_String SW_Simulation::RunSettingsText() const {
  const TQ_String settings = SettingsText();
  // Settings that cannot be told are stored as none, which no start takes
  // for a run of the settings now.
  if (settings.Length() == 0) return "";
  return settings + RunInputsText(1);
}

int SW_Simulation::SettingsChangedSinceRun() const {
  if (_projectDir.Length() == 0) return 0;
  const TQ_String stored = TQ_String::JoinPath(_projectDir, kRunSettings);
  // A run of an older build stored none: nothing can be told.
  if (!TQ_System::FileExists(stored)) return 0;
  std::string settings, inputs;
  const bool withInputs = splitStored(fileText(stored).c_str(), settings, inputs);
  const std::string now = SettingsText().c_str();
  if (withInputs ? withoutInputPaths(settings) != withoutInputPaths(now) : settings != now) return 1;
  return withInputs && !inputChanges(inputs, RunInputsText().c_str(), false).empty();
}

namespace {

const double kPi = 3.141592653589793;

std::string shortest15(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.15g", v);
  return text;
}

// A flank's slope and its angle in degrees, as the wall line reads and
// writes them.
double slopeOfAngle(double degrees) {
  const double s = std::tan(degrees * kPi / 180);
  return s < 0.01 ? 0.01 : s;
}
double angleOfSlope(double slope) { return std::atan(slope) * 180 / kPi; }

// A crown height and a slope as a save stores them (15 digits, the slope
// as its angle), which is what a reload reads back: the same after any
// number of saves and reloads. A slope goes once through the angle first:
// the tangent read back may lie a few units of the last place off the one
// the angle was written from.
std::string heightText(double h) { return shortest15(h); }
std::string slopeText(double slope) {
  return shortest15(
      angleOfSlope(slopeOfAngle(std::strtod(shortest15(angleOfSlope(slope)).c_str(), nullptr))));
}

// The crown height and flank slope of each of n vertices, as the body
// takes them (entry j of a list repeats modulo its length): "30" and
// "30, 30, 30" make the same wall, and so do a list and a longer one whose
// extra entries no vertex reads.
std::string vertexNumbers(const TQ_List<double>& heights, const TQ_List<double>& slopes, int n) {
  std::string out;
  for (int j = 0; j < n; j++) {
    out += heightText(heights.count > 0 ? heights[j % heights.count] : 0) + " ";
    out += slopeText(slopes.count > 0 ? slopes[j % slopes.count] : 0) + ";";
  }
  return out;
}

// The numbers of a stored list ("68%TQ_SEP%62.8%TQ_SEP%"), angles turned
// into slopes.
TQ_List<double> storedList(const std::string& text, bool angles) {
  TQ_List<double> out;
  const std::string sep = "%TQ_SEP%";
  for (size_t from = 0; from < text.size();) {
    size_t end = text.find(sep, from);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(from, end - from);
    from = end + sep.size();
    if (item.empty()) continue;
    const double v = std::strtod(item.c_str(), nullptr);
    out.Append(angles ? slopeOfAngle(v) : v);
  }
  return out;
}

// Whether the stored step names the walls its particles were stepped with:
// the tags ahead of its particles hold them. A pipe in its place is not
// waited on.
bool stepNamesWalls(const TQ_String& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  std::string head;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    char block[4096];
    ssize_t got = 0;
    while (head.size() < (1u << 20) && (got = ::read(fd, block, sizeof block)) > 0) {
      head.append(block, static_cast<size_t>(got));
      if (head.find("particles") != std::string::npos) break;
    }
  }
  ::close(fd);
  const size_t walls = head.find("walls:");
  return walls != std::string::npos && walls < head.find("particles");
}

// The digest the steps of the earlier form stored: the values in memory,
// bytes and all, and the foot line made of them.
unsigned long long earlierBodyDigest(const SW_WallLine& wall) {
  unsigned long long h = 1469598103934665603ull;
  const auto mix = [&h](const void* data, size_t bytes) {
    const auto* b = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < bytes; i++) h = (h ^ b[i]) * 1099511628211ull;
  };
  const auto mixList = [&mix](const auto& list) {
    mix(&list.count, sizeof list.count);
    if (list.count > 0) mix(list.data, sizeof(*list.data) * static_cast<size_t>(list.count));
  };
  const int n = wall.NumVertices();
  mix(&n, sizeof n);
  for (int i = 0; i < n; i++) {
    const double xy[2] = {wall.Vertex(i).x, wall.Vertex(i).y};
    mix(xy, sizeof xy);
  }
  mixList(wall.Heights);
  mixList(wall.Slopes);
  mixList(wall._nodeFoot);
  mixList(wall._nodeCrown);
  mixList(wall._nodeJoined);
  mixList(wall._nodeKind);
  return h;
}

// The inputs of the run stored in dir, after their mark: false when no run
// stored them.
bool storedRunInputsText(const TQ_String& dir, std::string& inputs) {
  if (dir.Length() == 0) return false;
  const TQ_String stored = TQ_String::JoinPath(dir, kRunSettings);
  std::string settings;
  return TQ_System::FileExists(stored) && splitStored(fileText(stored).c_str(), settings, inputs);
}

std::vector<StoredInput> storedRunInputs(const TQ_String& dir) {
  std::string inputs;
  return storedRunInputsText(dir, inputs) ? inputsOf(inputs) : std::vector<StoredInput>{};
}

// The earlier digest of wall with the heights and slopes stored inputs
// hold, its foot line made of them on mesh as the run's start made it; 0
// when they hold none. The wall is left as it was.
unsigned long long earlierDigestAsStored(SW_WallLine& wall, const SW_Mesh* mesh,
                                         const StoredInput& stored) {
  const std::string *heights = stored.line("Heights"), *slopes = stored.line("Slopes");
  if (!heights || !slopes) return 0;
  const TQ_List<double> storedHeights = storedList(valueOfLine(*heights), false);
  const TQ_List<double> storedSlopes = storedList(valueOfLine(*slopes), true);
  if (storedHeights.count == 0 || storedSlopes.count == 0) return 0;
  const TQ_List<double> heightsNow = wall.Heights, slopesNow = wall.Slopes;
  wall.Heights = storedHeights;
  wall.Slopes = storedSlopes;
  wall.UpdateTangentsAndNormals(mesh);
  const unsigned long long digest = earlierBodyDigest(wall);
  wall.Heights = heightsNow;
  wall.Slopes = slopesNow;
  wall.UpdateTangentsAndNormals(mesh);
  return digest;
}

}  // namespace

unsigned long long SW_Simulation::WallBodyDigest(const SW_WallLine& wall) {
  unsigned long long h = 1469598103934665603ull;
  const auto mix = [&h](const void* data, size_t bytes) {
    const auto* b = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < bytes; i++) h = (h ^ b[i]) * 1099511628211ull;
  };
  const auto mixText = [&mix](const std::string& text) { mix(text.c_str(), text.size() + 1); };
  // The numbers the body is built from, not the foot line built of them:
  // a height read back from a save may differ from the one set in its
  // last place, and with it every foot point. The crown line in plan (the
  // vertices are stored whole; their z is the ground's), the heights and
  // slopes as a save stores them, and the line joined past each end.
  const int n = wall.NumVertices();
  mix(&n, sizeof n);
  for (int i = 0; i < n; i++) {
    const double xy[2] = {wall.Vertex(i).x, wall.Vertex(i).y};
    mix(xy, sizeof xy);
  }
  mixText(vertexNumbers(wall.Heights, wall.Slopes, n));
  for (const auto* chain : {&wall._chainBefore, &wall._chainAfter}) {
    const auto& slopes =
        chain == &wall._chainBefore ? wall._chainBeforeSlopes : wall._chainAfterSlopes;
    mix(&chain->count, sizeof chain->count);
    for (int i = 0; i < chain->count; i++) {
      const double xy[2] = {chain->data[i].x, chain->data[i].y};
      mix(xy, sizeof xy);
      mixText(heightText(chain->data[i].z) + " " +
              (i < slopes.count ? slopeText(slopes.data[i]) : std::string()));
    }
  }
  const char ends[2] = {wall._snapStart, wall._snapEnd};
  mix(ends, sizeof ends);
  return h;
}

void SW_Simulation::ReadStepWalls() {
  _stepWallsOfRun = 0;
  TQ_List<SW_WallLine*> walls;
  SW_GroupMembers(_wallLines, walls);
  if (walls.count == 0) return;
  if (!_stepWalls.empty()) {
    // A step of the earlier digest names the walls by that one.
    for (int k = 0; k < walls.count; k++) {
      SW_WallLine& wall = *walls.data[k];
      const unsigned long long now = WallBodyDigest(wall);
      if (std::find(_stepWalls.begin(), _stepWalls.end(), now) != _stepWalls.end()) continue;
      auto was = std::find(_stepWalls.begin(), _stepWalls.end(), earlierBodyDigest(wall));
      // Made of the lists in memory, that one differs for the same wall
      // spelled otherwise (a slope listed per vertex). If the wall the
      // stored run's inputs hold makes it, the step was made over that
      // wall, and this one is it when its body takes the same numbers.
      if (was == _stepWalls.end() && storedRunWall(wall) == 0) {
        const std::vector<StoredInput> stored = storedRunInputs(_projectDir);
        const std::string key = std::string("wall line|") + pathBelowRoot(wall);
        for (const StoredInput& in : stored)
          if (in.key == key) {
            const unsigned long long asStored = earlierDigestAsStored(wall, _mesh, in);
            if (asStored != 0) was = std::find(_stepWalls.begin(), _stepWalls.end(), asStored);
            break;
          }
      }
      if (was != _stepWalls.end()) *was = now;
    }
    return;
  }
  // A step that names none was stored by an older build, or by a run
  // without walls: the stored run's inputs tell which walls it ran with,
  // unless a step of the run names its walls. That one was made by a run or
  // continuation that records them, whose inputs the stored ones may be: a
  // wall added by a later continuation is not one this step was made with.
  _stepWallsOfRun = 2;
  if (_projectDir.Length() > 0)
    for (const TQ_String& name : storedSteps(_projectDir))
      if (stepNamesWalls(TQ_String::JoinPath(_projectDir, name))) return;
  _stepWallsOfRun = 1;
  for (int k = 0; k < walls.count; k++)
    if (storedRunWall(*walls.data[k]) == 0) _stepWalls.push_back(WallBodyDigest(*walls.data[k]));
}

int SW_Simulation::storedRunWall(const SW_WallLine& wall) const {
  std::string inputs;
  if (!storedRunInputsText(_projectDir, inputs)) return -1;
  const std::string key = std::string("wall line|") + pathBelowRoot(wall);
  const auto keyed = [&key](const std::vector<StoredInput>& all) -> const StoredInput* {
    for (const StoredInput& in : all)
      if (in.key == key) return &in;
    return nullptr;
  };
  const std::vector<StoredInput> before = inputsOf(inputs);
  const std::vector<StoredInput> after = inputsOf(RunInputsText().c_str());
  const StoredInput *was = keyed(before), *is = keyed(after);
  if (!was) return 2;
  if (!is) return 1;
  // Only what shapes the body: the vertices by their data, the heights and
  // slopes by the numbers each vertex takes, however the lists were
  // spelled. Where the wall is shown (its position, axes, scale, copies)
  // and its annotations are no part of it.
  const int n = wall.NumVertices();
  const auto numbers = [n](StoredInput in) {
    std::string heights, slopes;
    for (auto& [attribute, line] : in.lines) {
      if (attribute == "Heights") heights = valueOfLine(line);
      if (attribute == "Slopes") slopes = valueOfLine(line);
    }
    for (auto& [attribute, line] : in.lines) {
      if (attribute == "Heights")
        line = vertexNumbers(storedList(heights, false), storedList(slopes, true), n);
      else if (attribute.rfind('.', 0) != 0)
        line.clear();
    }
    return in;
  };
  return changesOf(numbers(*was), numbers(*is), false).empty() ? 0 : 1;
}

TQ_String SW_Simulation::WallNotSteppedWhy(const SW_WallLine& wall) const {
  const TQ_String step = "the step at " + TQ_String(CurrentTime, "%.6g") + " s";
  if (!_stepWallsOfRun) return "the wall was added or changed since " + step + " was made";
  if (_stepWallsOfRun == 2)
    return step + " names no walls its particles were stepped with (made by an older build, " +
           "or by a run without walls), and the stored run went on over walls since";
  switch (storedRunWall(wall)) {
    case 1:
      return "the wall was changed since the run " + step + " is of";
    case 2:
      return "the wall was added since the run " + step + " is of";
    default:
      return step + " names no walls its particles were stepped with (made by an older " +
             "build, or by a run without walls), nor does a stored run";
  }
}

int SW_Simulation::SavedSettingsChangedSinceRun(const TQ_String& dir) {
  const TQ_String stored = TQ_String::JoinPath(dir, kRunSettings);
  const TQ_List<TQ_String> atr = TQ_System::FilesList(dir, "atr");
  if (!TQ_System::FileExists(stored) || atr.count != 1) return 0;
  std::string settings, inputs;
  const bool withInputs = splitStored(fileText(stored).c_str(), settings, inputs);
  const std::string now = SettingsOfText(fileText(TQ_String::JoinPath(dir, atr[0]))).c_str();
  if (withInputs ? withoutInputPaths(settings) != withoutInputPaths(now) : settings != now) return 1;
  return withInputs && !inputChanges(inputs, SavedRunInputsText(dir).c_str(), true).empty();
}

TQ_String SW_Simulation::StatusWordIn(const TQ_String& dir) {
  TQ_TextReader in(TQ_String::JoinPath(dir, ".simulation_status"), TQ_TextReader::kRegularOnly);
  std::string line;
  while (in.IsOpen() && in.ReadLine(line)) {
    std::string_view rest(line), word;
    if (TQ_NextToken(rest, word, " \t\v\f")) return TQ_String(std::string(word.substr(0, 63)).c_str());
  }
  return "";
}

int SW_Simulation::BeginRun() {
  _stageDir = "";
  if (_projectDir.Length() == 0) return 0;
  RemoveRunLeftovers(1);
  // With no stored run there is none that a new run did not replace.
  if (storedSteps(_projectDir).empty()) {
    TQ_System::RemoveFile(TQ_String::JoinPath(_projectDir, kUnplacedRunLog));
    return 0;
  }
  const int opened = tq_commit::OpenStage(_projectDir);
  if (opened != 0) {
    const TQ_String why = opened == 2 ? TQ_String("another process writes a new run there")
                                      : TQ_String(std::strerror(errno));
    TQ_MSG("ERROR: the run of " << IdAbs() << " cannot begin beside its stored time steps in "
                                << StageDirOf(_projectDir) << ": " << why);
    SetError((IdAbs() + ": the run cannot begin beside its stored time steps: " + why).c_str());
    return 1;
  }
  const TQ_String stage = StageDirOf(_projectDir);
  // The status the stored steps were left with; a start from another
  // process wrote "started" over it and kept it beside.
  TQ_String word = StatusWord();
  const TQ_String kept = StatusFilePath(".simulation_status.before_start");
  if (word == "started" || word == "running") {
    TQ_TextReader in(kept, TQ_TextReader::kRegularOnly);
    std::string line;
    word = "interrupted";
    if (in.IsOpen() && in.ReadLine(line) && line.rfind("finished", 0) == 0) word = "finished";
  }
  const TQ_String status = word + "\n";
  const TQ_String atr = TQ_String(Type()) + ".atr";
  // A stage handed on by the starter keeps the earlier run as it was
  // before the starter saved the new settings.
  if ((!tq_commit::StageKeeps(_projectDir) &&
       tq_commit::KeepInStage(_projectDir, {{atr, nullptr},
                                            {".simulation_status", &status},
                                            {".simulation_info", nullptr},
                                            {kRunSettings, nullptr}}) != 0) ||
      writeWhole(TQ_String::JoinPath(stage, kRunSettings), RunSettingsText()) != 0) {
    const TQ_String why = std::strerror(errno);
    tq_commit::DropStage(_projectDir);
    TQ_MSG("ERROR: the run of " << IdAbs() << " cannot keep the earlier run in " << stage << ": "
                                << why);
    SetError((IdAbs() + ": the run cannot keep the earlier run: " + why).c_str());
    return 1;
  }
  TQ_System::RemoveFile(kept);
  _stageDir = stage;
  TQ_MSG("the stored time steps of " << IdAbs() << " stay until this run ends; its steps are "
                                     << "written into " << stage);
  return 0;
}

int SW_Simulation::KeepRunForStart() {
  if (_projectDir.Length() == 0 || storedSteps(_projectDir).empty()) return 0;
  const int opened = tq_commit::OpenStage(_projectDir);
  const TQ_String atr = TQ_String(Type()) + ".atr";
  if (opened == 0 && tq_commit::KeepInStage(_projectDir, {{atr, nullptr},
                                                          {".simulation_status", nullptr},
                                                          {".simulation_info", nullptr},
                                                          {kRunSettings, nullptr}}) == 0)
    return 0;
  const TQ_String why = opened == 2 ? TQ_String("another process writes a new run there")
                                    : TQ_String(std::strerror(errno));
  if (opened == 0) tq_commit::DropStage(_projectDir);
  TQ_MSG("ERROR: simulation " << _id << " is not started: its earlier run cannot be kept in "
                              << StageDirOf(_projectDir) << ": " << why);
  _execStatus = "start of " + _id + " refused: its earlier run cannot be kept: " + why;
  return 1;
}

void SW_Simulation::StoreRunSettings() {
  // A run over stored steps stores them with its new steps.
  if (_projectDir.Length() == 0 || _stageDir.Length() > 0) return;
  if (writeWhole(TQ_String::JoinPath(_projectDir, kRunSettings), RunSettingsText()) != 0)
    TQ_MSG("WARNING: the settings of the run of " << IdAbs() << " cannot be stored in "
                                                  << _projectDir << ": " << std::strerror(errno));
}

void SW_Simulation::DropRun() {
  if (_stageDir.Length() == 0) return;
  _stageDir = "";
  tq_commit::DropStage(_projectDir);
}

int SW_Simulation::EndRun(const TQ_String& word, const TQ_String& info) {
  if (_stageDir.Length() == 0) {
    Status(word);
    if (info.Length() > 0) StatusInfo(info);
    return 0;
  }
  const TQ_String stage = _stageDir;
  // A finished run is not given up for one that stopped short of its end
  // when the program was asked to run it again, or is being ended.
  const int sig = tq_interrupt::terminatingSignal();
  if (!(word == "finished") && ReplacedRunStatus() == "finished" &&
      (_redoStart || sig == SIGTERM || sig == SIGHUP)) {
    DropRun();
    TQ_MSG("simulation " << _id.c_str() << ": the new run stopped at " << CurrentTime
                         << " s, before its end; the finished run stays as it was");
    return 0;
  }
  const std::vector<TQ_String> steps = storedSteps(stage);
  std::vector<TQ_String> placed = steps;
  std::vector<TQ_String> removed;
  const std::set<std::string> newNames = [&] {
    std::set<std::string> s;
    for (const TQ_String& n : steps) s.insert(n.c_str());
    return s;
  }();
  for (const TQ_String& n : storedSteps(_projectDir))
    if (!newNames.count(n.c_str())) removed.push_back(n);

  // The progress line and the status go in with the steps.
  const TQ_String finalInfo =
      info.Length() > 0 ? info : fileText(StatusFilePath(".simulation_info"));
  int failed = writeWhole(TQ_String::JoinPath(stage, ".simulation_status"), word + "\n");
  failed |= writeWhole(TQ_String::JoinPath(stage, ".simulation_info"),
                       info.Length() > 0 ? info + "\n" : finalInfo);
  placed.push_back(".simulation_status");
  placed.push_back(".simulation_info");
  if (TQ_System::FileExists(TQ_String::JoinPath(stage, kRunSettings))) placed.push_back(kRunSettings);
  if (_stagedLog.Length() > 0) {
    std::fflush(stdout);
    const char* slash = std::strrchr(_stagedLog.c_str(), '/');
    const TQ_String name = slash ? TQ_String(slash + 1) : _stagedLog;
    const char* targetSlash = std::strrchr(_stagedLogTarget.c_str(), '/');
    const TQ_String target = targetSlash ? TQ_String(targetSlash + 1) : _stagedLogTarget;
    if (name == target && TQ_System::FileExists(TQ_String::JoinPath(stage, name))) {
      placed.push_back(name);
      _stagedLog = "";
      _stagedLogTarget = "";
    }
  }
  // The log of an earlier new run that did not replace the run tells of a
  // run that is gone with it.
  bool placesLog = false;
  for (const TQ_String& n : placed) placesLog = placesLog || n == kUnplacedRunLog;
  if (!placesLog) removed.push_back(kUnplacedRunLog);
  TQ_String why;
  if (failed) why = TQ_String("cannot write its status: ") + std::strerror(errno);
  if (failed || tq_commit::CommitStage(_projectDir, placed, removed, why) != 0) {
    DropRun();
    TQ_MSG("ERROR: the new run of " << IdAbs() << " could not take the earlier run's place ("
                                    << why << "); the earlier run stays as it was");
    SetError((IdAbs() + ": the new run could not take the earlier run's place: " + why).c_str());
    return 1;
  }
  _stageDir = "";
  return 0;
}

// The status word of the run a new run in progress (or killed) is to
// replace, or "".
TQ_String SW_Simulation::ReplacedRunStatus() const {
  if (_projectDir.Length() == 0) return "";
  std::istringstream in(tq_commit::KeptText(_projectDir, ".simulation_status").c_str());
  std::string word;
  in >> word;
  return TQ_String(word.c_str());
}

void SW_Simulation::RemoveRunLeftovers(int running) {
  if (_projectDir.Length() == 0 || !TQ_System::IsDirectory(_projectDir)) return;
  // Only what no live process holds: a run of another process writes its
  // steps and status here.
  if (!running && (RunLockHeldElsewhere(_projectDir) || _runsHere > 0)) return;
  tq_commit::RecoverStage(_projectDir);
  const TQ_List<TQ_String> names = TQ_System::FilesList(_projectDir, "tmp");
  for (int i = 0; i < names.count; i++) {
    const TQ_String path = TQ_String::JoinPath(_projectDir, names[i]);
    const char* n = names[i].c_str();
    const bool step = std::strncmp(n, "at_", 3) == 0 && std::strstr(n, ".TimeStep.");
    const bool status = std::strncmp(n, ".simulation_status.", 19) == 0 ||
                        std::strncmp(n, ".simulation_info.", 17) == 0 ||
                        std::strncmp(n, ".run_settings.", 14) == 0;
    // A status is written by an "Interrupt" of any process too: its
    // writer holds the file's lock.
    if ((step && TQ_System::RemoveFile(path) == 0) || (status && tq_commit::RemoveUnheld(path)))
      TQ_MSG("INFO: removed " << path << ", left by a run that did not end");
  }
}
