// Saving into the project directory of an object: writing its attribute
// file of command lines and its data file (skipping objects that did not
// change) under temporary names that one commit puts in place, and removing
// the directory of a deleted object.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/file.h>
#include <sys/mman.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <set>
#include <sstream>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "TQ_CommitRecord.h"
#include "TQ_Container.h"
#include "TQ_LiveObjects.h"
#include "TQ_Object.h"
#include "TQ_ObjectFiles.h"
#include "TQ_Stream.h"
#include "TQ_System.h"
#include "TQ_TextReader.h"
#include "TQ_UserObj.h"

extern void (*tq_saveCommitStep)(int placed);

namespace tq_objectfiles {

// <dir>/<type>.atr and the data file next to it.
TQ_String attributeFileIn(const TQ_String& dir, const TQ_String& type) {
  TQ_String path = TQ_String::JoinPath(dir, type);
  path.AppendExtension("atr");
  return path;
}

// The system's reason for the write that just failed (a full disc, a
// file-size limit), as ": <reason>"; "" when the failure was none of the
// system's.
TQ_String systemReason() {
  const int err = errno;
  return err != 0 ? TQ_String(": ") + std::strerror(err) : TQ_String();
}

// The type an object's files are named by. A user object described by
// attribute text of its own names a type no class file makes: it is saved
// as a plain user object, whose loaded attribute lines give the text back.
TQ_String savedType(const TQ_Object& o) {
  if (const auto* user = dynamic_cast<const TQ_UserObj*>(&o))
    if (std::strncmp(user->_attributesName.c_str(), "obj.", 4) == 0) return "UserObject";
  return o.Type();
}

TQ_String dataFileOf(const TQ_String& attributeFile) {
  TQ_String path = attributeFile;
  path.RemoveExtension();
  path.AppendExtension("dat");
  return path;
}

bool changesNothingSaved(const TQ_String& id) {
  // Saving, loading and writing out stamp the object after they ran; the
  // starts of a run in another process save first, and that run's files
  // (as an interrupt's) tell what it changed; a macro run on an object
  // stamps only what its lines set; a stored step looked at is held by the
  // step files. Names, not a prefix: "ExportRasterSize" and its kin are
  // settings.
  static const char* const kIds[] = {
      "SaveAs", "SaveProject", "SaveProjectAs", "LoadProject", "SaveAttributes",
      "SaveAttributesRecursively", "ClassDefaults", "RunInBackground", "ContinueInBackground",
      "Interrupt", "ExecMacro", "PlayMacro", "Recording", "ReportCommands", "ExplainCommands",
      "SetLanguage", "Time", "LoadTimeStep", "LoadFirstTimeStep", "LoadPrevTimeStep",
      "LoadNextTimeStep", "LoadLastTimeStep", "AnimateTimeSteps", "NextTimeStepActive",
      "PrevTimeStepActive", "AnimateActive", "Export", "ExportValues", "ExportFieldRasterAscii",
      "ExportContourLines", "ExportContourLinesDxf", "ExportValuesAlongPolyline",
      "WriteEntireHtmlReference", "WriteHtmlReferenceRecursive", "List_ORX_SCI_predefined",
      "ListPoints", "ValueAtPoint", "ProjectedDistance", "ShowCouplingLogFile", "ShowPSALogFile",
      "ShowShallowWaterLogFile", "ShowRemainingPSACalculationTime"};
  for (const char* k : kIds)
    if (id == k) return true;
  return false;
}

// The latest stamp that counts as a change of the saved state. "Save" and
// "Load" count: they are what the callers compare this with.
long changeTime(const TQ_Object& o) {
  long t = 0;
  for (int i = 0; i < o._execTimes.count; i++)
    if (!changesNothingSaved(o._execTimeIds[i]) && o._execTimes[i] > t) t = o._execTimes[i];
  return t;
}

// Closes an attribute file; a write that did not reach the file is a failure.
void closeAttributeFile(FILE* out, const TQ_String& name) {
  const bool failed = std::ferror(out) != 0;
  if (std::fclose(out) != 0 || failed)
    TQ_Object::_execStatus = "cannot write file " + name + " for saving attributes!";
}

// Whether two directory texts name the same existing directory ("" is the
// working directory).
bool sameDirectory(const TQ_String& a, const TQ_String& b) {
  if (a.Length() == 0 && b.Length() == 0) return true;
  std::error_code ec;
  const bool same = std::filesystem::equivalent(a.Length() > 0 ? a.c_str() : ".",
                                                b.Length() > 0 ? b.c_str() : ".", ec);
  return !ec && same;
}

namespace {

// The whole text of a project's file: 0, 1 when it names no regular file, 2
// when it cannot be opened, 3 when reading it failed. The file is taken as
// the open finds it, not as a check before found it: a pipe put in its place
// meanwhile would hold the reader waiting for a writer.
int regularFileText(const TQ_String& path, std::string& text) {
  text.clear();
  int notRegular = 0;
  std::FILE* file = TQ_System::OpenRegularFile(path, &notRegular);
  if (!file) return notRegular ? 1 : 2;
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  return failed ? 3 : 0;
}

}  // namespace

// Why an attribute file of a project cannot be replayed; "" when it can. The
// files we write hold nothing but command lines, one per line, and at least
// one: anything else is a damaged (cut, emptied or overwritten) file, whose
// replay would silently leave the object at its defaults.
TQ_String unreadableAttributeFile(const TQ_String& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path.c_str(), ec);
  if (!std::filesystem::exists(status)) return "no such file";
  if (!std::filesystem::is_regular_file(status)) return "not a file";
  std::string text;
  const int read = regularFileText(path, text);
  if (read == 1) return "not a file";
  if (read == 2) return "cannot open it";
  if (read == 3) return "cannot read it";
  std::istringstream in(text);
  std::string line;
  int lineNumber = 0;
  int commands = 0;
  while (std::getline(in, line)) {
    lineNumber++;
    // An editor's byte-order mark is no text of the file (the replay skips it).
    if (lineNumber == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.pop_back();
    if (line.empty()) continue;
    const bool command = (line.rfind("set(", 0) == 0 || line.rfind("get(", 0) == 0) &&
                         line.back() == ')' && std::count(line.begin(), line.end(), '"') % 2 == 0;
    if (!command) return "line " + TQ_String(lineNumber, "%d") + " is not a command line";
    commands++;
  }
  if (commands == 0) return "it holds no attribute lines";
  return "";
}

bool holdsAttributeFile(const TQ_String& dir) {
  const TQ_List<TQ_String> atr = TQ_System::FilesList(dir, "atr");
  for (int i = 0; i < atr.count; i++)
    if (!TQ_System::IsDirectory(TQ_String::JoinPath(dir, atr[i]))) return true;
  return false;
}

// Whether dir holds saved objects: an attribute file in it or in a
// directory right below it.
bool holdsProject(const TQ_String& dir) {
  if (!TQ_System::IsDirectory(dir)) return false;
  if (holdsAttributeFile(dir)) return true;
  const TQ_List<TQ_String> names = TQ_System::FilesList(dir, "");
  for (int i = 0; i < names.count; i++)
    if (!std::strchr(names[i].c_str(), '.') &&
        holdsAttributeFile(TQ_String::JoinPath(dir, names[i])))
      return true;
  return false;
}

// A save of this object alone that must leave its files to another
// process: the object warns, and nothing else was asked, so it fails.
// A part of an object whose files another process works on (an area
// group, a colour bar of a running simulation) is among those files.
bool keptAbove(TQ_Object& o, const TQ_String& dir) {
  bool kept = false;
  for (TQ_Object* a = o._parent; a && !kept; a = a->_parent) {
    const std::string top = a->_projectDir.c_str();
    kept = !top.empty() && std::strncmp(dir.c_str(), (top + "/").c_str(), top.size() + 1) == 0 &&
           a->KeepsFilesOnSave(a->_projectDir);
  }
  return kept;
}

bool filesKeptOnSave(TQ_Object& o, const TQ_String& dir) {
  if (!keptAbove(o, dir) && !o.KeepsFilesOnSave(dir)) return false;
  TQ_Object::_execStatus = "cannot save " + o.IdAbs() + " to " + dir +
                           ": another process works on its files there";
  return true;
}

// The files of one save ("SaveProject", "Save", "SaveAs" and the saves a
// run starts): each is written under a temporary name beside its target,
// and all are put in place only once every one is written, so that a save
// that fails (a full disc, the file-size limit, a kill) leaves the previous
// save whole. Saves started during a save join it.
struct SaveBatch {
  int depth = 0;
  bool failed = false;
  TQ_String recordDir;  // where the commit record goes: the first save's directory
  TQ_String token;      // names this save's temporary files, record and lock
  // The locks held while the save lives: in the record's folder, and in any
  // folder outside it that the save writes into.
  std::vector<std::pair<std::string, int>> locks;  // folder (absolute), descriptor
  int projectLock = -1;  // held from the save's start to its end: one save of a project at a time
  TQ_String projectLockPath;
  std::vector<std::pair<TQ_String, TQ_String>> files;      // temporary, target
  std::vector<std::pair<TQ_String, TQ_String>> attributeFiles;
  // What this process holds of an object whose settings changed here went
  // over another process's on disc: the base of its next save's merge.
  std::unordered_map<const TQ_Object*, std::string> heldText;
  std::vector<std::pair<TQ_Object*, TQ_String>> objects;   // written, into
  // Of an object whose data file this save writes: its bytes' digest.
  std::unordered_map<const TQ_Object*, unsigned long long> dataWritten;
  // Of an object whose data file holds another process's data while it
  // holds its own: the digest of what it holds.
  std::unordered_map<const TQ_Object*, unsigned long long> dataHeld;
  std::vector<TQ_String> createdDirectories;
};

SaveBatch& saveBatch() {
  static SaveBatch batch;
  return batch;
}

// A name beside target that no load reads (it ends in no type's extension)
// and that no other process writes.
// Where a save's file ends up: the file a symbolic link names (a dangling
// link too), so that a link stays a link.
TQ_String fileBehindLinks(const TQ_String& path) {
  std::string at = path.c_str();
  for (int hop = 0; hop < 40; hop++) {
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    char to[PATH_MAX];
    const ssize_t n = ::readlink(at.c_str(), to, sizeof to);
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof to)) break;
    const std::string next(to, static_cast<size_t>(n));
    const size_t slash = at.rfind('/');
    at = next[0] == '/' || slash == std::string::npos ? next : at.substr(0, slash + 1) + next;
  }
  return TQ_String(at.c_str());
}

// Takes the save's lock for files written into dir: the lock of a folder
// at or above it that the save holds already, else one in dir (the
// record's folder first). False when it cannot.
bool takeSaveLock(SaveBatch& b, const TQ_String& dir) {
  if (b.locks.empty() && !(dir == b.recordDir) && !takeSaveLock(b, b.recordDir)) return false;
  const std::string at = tq_commit::AbsoluteFolder(dir);
  for (const auto& [folder, fd] : b.locks) {
    const std::string rel = std::filesystem::path(at).lexically_relative(folder).string();
    if (!rel.empty() && rel.rfind("..", 0) != 0) return true;
  }
  const int fd =
      tq_commit::LockNamedFile(tq_commit::LockPath(dir.Length() > 0 ? dir : TQ_String("."), b.token));
  if (fd < 0) return false;
  b.locks.emplace_back(at, fd);
  return true;
}

void releaseSaveLocks(SaveBatch& b) {
  for (const auto& [folder, fd] : b.locks) {
    TQ_System::RemoveFile(
        (std::filesystem::path(folder) /
         (std::string(tq_commit::kRecordPrefix) + b.token.c_str() + ".lock"))
            .c_str());
    ::close(fd);
  }
  b.locks.clear();
}

TQ_String temporaryName(const TQ_String& target) {
  return target + "." + saveBatch().token + ".saving";
}

// A digest of the data block o writes now; false when it cannot be made.
bool dataDigest(const TQ_Object& o, unsigned long long& digest) {
  // Digested on its way, the block need be kept nowhere.
  TQ_Stream out("/dev/null", "wb");
  if (!out.file) return false;
  const TQ_StreamDigest passed(out);
  if (o.SaveData(out) != 0 || !passed.Whole()) return false;
  digest = passed.Value();
  return true;
}

// Whether o holds only what a failed load of its data left (an empty mesh):
// saved over the file, that would destroy it; saved elsewhere, the copy
// would load as an object without its data.
bool holdsDataNotLoaded(const TQ_Object& o) {
  if (o._dataNotLoaded.Length() == 0) return false;
  unsigned long long now = 0;
  return !dataDigest(o, now) || now == o._dataNotLoadedDigest;
}

// What this process last read or wrote as an object's files: which files
// they were (a save of another process puts new ones in their place), the
// attribute text and a digest of the data, so that a later save can tell a
// change made here from one made on disc by another process since.
struct FilesSeen {
  TQ_String dir;
  FileSeen atr, dat;
  // The attribute text as this process holds it; its "$" variable lines
  // tell a variable changed here, as variables record no change time.
  std::string atrText;
  unsigned long long datDigest = 0;  // of the data file, when it was there
  // After a merge kept another process's data file, what is held here is
  // not what the file holds: the digest of the data held here.
  bool heldDiffers = false;
  unsigned long long heldDigest = 0;
  // The data file holds an older form of the block than a save writes;
  // datDigest is then that of the block as a save would write it.
  bool olderForm = false;
};

// The "$" variable a saved line sets (a variable's own line, or the
// "SetVariableValue" line that stands for it); "" for any other line.
std::string variableOfLine(const std::string& line) {
  static const std::string head = "set(\"\", \"";
  if (line.rfind(head, 0) != 0) return "";
  const size_t end = line.find('"', head.size());
  if (end == std::string::npos) return "";
  const std::string id = line.substr(head.size(), end - head.size());
  if (TQ_Object::IsVariableName(id.c_str())) return id;
  static const std::string assignment = "SetVariableValue\", \"";
  if (line.compare(head.size(), assignment.size(), assignment) != 0) return "";
  const size_t from = head.size() + assignment.size();
  const size_t eq = line.find('=', from);
  return eq == std::string::npos ? "" : line.substr(from, eq - from);
}

std::vector<std::string> variableLinesIn(std::istream& in) {
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!variableOfLine(line).empty()) lines.push_back(line);
  return lines;
}

std::vector<std::string> variableLinesOf(const TQ_String& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  return variableLinesIn(in);
}

std::vector<std::string> variableLinesOfText(const std::string& text) {
  std::istringstream in(text);
  return variableLinesIn(in);
}

std::unordered_map<const TQ_Object*, FilesSeen>& filesSeen() {
  static std::unordered_map<const TQ_Object*, FilesSeen> seen;
  return seen;
}

namespace {

FileSeen fileSeenAs(const struct stat& st) {
  FileSeen f;
  // Only a file counts: what stands in a file's place otherwise fails the save.
  if (!S_ISREG(st.st_mode)) return f;
  f.exists = true;
  f.dev = st.st_dev;
  f.ino = st.st_ino;
  f.size = st.st_size;
  f.mtime = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  return f;
}

}  // namespace

FileSeen fileSeen(const TQ_String& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? fileSeenAs(st) : FileSeen();
}

FileSeen fileSeenOf(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 ? fileSeenAs(st) : FileSeen();
}

// Replaced: there now, and not the file seen (a missing file is written
// back as before).
bool replacedSince(const FileSeen& seen, const FileSeen& now) {
  return now.exists && (!seen.exists || seen.dev != now.dev || seen.ino != now.ino ||
                        seen.size != now.size || seen.mtime != now.mtime);
}

// A file that cannot be read (or is no regular file: a pipe would wait for
// a writer) is digested as no bytes: its change is seen by its stat.
unsigned long long fileDigest(const TQ_String& path) {
  unsigned long long digest;
  return TQ_Digest::OfRegularFile(path, digest) ? digest : TQ_Digest().Value();
}

namespace {

// The attribute file of each object whose settings did not load from it,
// with the object's live serial: another object at the same address later
// is not the one that failed.
std::unordered_map<const TQ_Object*, std::pair<long long, TQ_String>>& attributesNotLoaded() {
  static std::unordered_map<const TQ_Object*, std::pair<long long, TQ_String>> notLoaded;
  return notLoaded;
}

}  // namespace

void forgetFilesSeen(const TQ_Object* o) {
  filesSeen().erase(o);
  attributesNotLoaded().erase(o);
}

namespace {

// The folders loads passed over, by the file they are: one removed and made
// again is another. The file system may give a new folder a removed one's
// number; its birth time, where the file system keeps one, tells them apart.
using FolderId = std::tuple<unsigned long long, unsigned long long, long long, unsigned>;
std::set<FolderId>& passedOver() {
  static std::set<FolderId> folders;
  return folders;
}

bool folderId(const TQ_String& dir, FolderId& id) {
  struct statx st;
  if (::statx(AT_FDCWD, dir.c_str(), 0, STATX_INO | STATX_BTIME, &st) != 0) return false;
  const bool born = (st.stx_mask & STATX_BTIME) != 0;
  id = {makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino,
        born ? static_cast<long long>(st.stx_btime.tv_sec) : 0LL, born ? st.stx_btime.tv_nsec : 0u};
  return true;
}

}  // namespace

void notePassedOver(const TQ_String& dir) {
  FolderId id;
  if (folderId(dir, id)) passedOver().insert(id);
}

TQ_String passedOverFolderOf(const TQ_Object& o, const TQ_String& dir) {
  FolderId id;
  // Its own files are there when it was loaded from or saved into it. An
  // empty folder is a new one, whatever number a removed one had.
  if (sameDirectory(o._filesDir, dir) || !folderId(dir, id) || !passedOver().count(id) ||
      holdsAttributeFile(dir) || TQ_System::FilesList(dir, "").count == 0)
    return "";
  return "cannot save " + o.IdAbs() + " into " + dir +
         ": the folder holds files but no attribute file, and the project's load passed it "
         "over; they are none of this object's, and nothing of it is saved there (move the "
         "folder away, or give the object another name)";
}

void noteAttributesNotLoaded(const TQ_Object& o, const TQ_String& atr) {
  attributesNotLoaded()[&o] = {TQ_LiveSerial(&o), atr};
}

// The attribute file o's settings did not load from; "" when they did.
TQ_String attributesNotLoadedFrom(const TQ_Object& o) {
  const auto it = attributesNotLoaded().find(&o);
  return it != attributesNotLoaded().end() && it->second.first == TQ_LiveSerial(&o)
             ? it->second.second
             : TQ_String("");
}

void noteDataReadInOlderForm(const TQ_Object& o, unsigned long long digest) {
  const auto seen = filesSeen().find(&o);
  if (seen == filesSeen().end() || !seen->second.dat.exists) return;
  seen->second.olderForm = true;
  seen->second.datDigest = digest;
}

std::string fileText(const TQ_String& path) {
  std::string text;
  return regularFileText(path, text) == 0 ? text : std::string();
}

namespace {

void noteSeen(const TQ_Object& o, const TQ_String& dir, const TQ_String& atr,
              const FileSeen& dat, const unsigned long long* datDigest, const TQ_String& datPath) {
  FilesSeen& f = filesSeen()[&o];
  const FileSeen before = f.dat;
  f.dir = dir;
  f.heldDiffers = false;
  f.atr = fileSeen(atr);
  f.dat = dat;
  f.atrText = fileText(atr);
  if (!dat.exists) {
    f.datDigest = 0;
    f.olderForm = false;
  } else if (datDigest) {
    f.datDigest = *datDigest;
    f.olderForm = false;
  } else if (!before.exists || replacedSince(before, dat)) {
    f.datDigest = fileDigest(datPath);
    f.olderForm = false;
  }
  // Else it is the very file digested before (a save kept it): no second read.
}

}  // namespace

void noteFilesSeen(const TQ_Object& o, const TQ_String& dir, const TQ_String& atr,
                   const TQ_String& dat) {
  noteSeen(o, dir, atr, fileSeen(dat), nullptr, dat);
}

void noteFilesSeen(const TQ_Object& o, const TQ_String& dir, const TQ_String& atr,
                   const TQ_String& dat, const FileSeen& datSeen, unsigned long long datDigest) {
  noteSeen(o, dir, atr, datSeen, &datDigest, dat);
}

namespace {

// The settings of o shown read-only now: derived from its other settings or
// its data (an automatic range), none the user set.
void derivedSettings(const TQ_Object& o, const TQ_Attribute* node, bool readOnly,
                     std::unordered_set<std::string>& out) {
  if (!node) return;
  if (const TQ_Attribute* vis = node->Component("vis")) {
    const TQ_String before = TQ_Object::_execStatus;
    readOnly = o.Get(vis->value) == "r";
    TQ_Object::_execStatus = before;
  }
  if (const TQ_Attribute* set = node->Component("set"); set && readOnly)
    out.insert(set->value.c_str());
  for (int i = 0; i < node->children.count; i++)
    derivedSettings(o, node->children[i], readOnly, out);
}

// The lines of an attribute text by what they set: an own attribute's id
// (with its count, should it repeat), any other line by itself.
struct SettingLine {
  std::string key, id, line;
};

std::vector<SettingLine> settingLines(const std::string& text) {
  std::vector<SettingLine> lines;
  std::unordered_map<std::string, int> seenKeys;
  const std::string head = "set(\"\", \"";
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    SettingLine l;
    l.line = text.substr(at, end - at);
    at = end + 1;
    if (l.line.rfind(head, 0) == 0) {
      const size_t idEnd = l.line.find('"', head.size());
      if (idEnd != std::string::npos) l.id = l.line.substr(head.size(), idEnd - head.size());
    }
    const std::string base = l.id.empty() ? "\n" + l.line : l.id;
    l.key = base + "\n" + std::to_string(seenKeys[base]++);
    lines.push_back(std::move(l));
  }
  return lines;
}

template <class Lines>
auto lineOf(Lines& lines, const std::string& key) -> decltype(&lines[0]) {
  for (auto& l : lines)
    if (l.key == key) return &l;
  return nullptr;
}

// Whether the settings in text `mine` differ from `base`, derived ones aside.
bool settingsDiffer(const std::string& base, const std::string& mine,
                    const std::unordered_set<std::string>& derived) {
  const std::vector<SettingLine> b = settingLines(base), m = settingLines(mine);
  const auto differ = [&](const std::vector<SettingLine>& from, const std::vector<SettingLine>& to) {
    for (const SettingLine& l : from) {
      if (derived.count(l.id)) continue;
      const SettingLine* other = lineOf(to, l.key);
      if (!other || other->line != l.line) return true;
    }
    return false;
  };
  return differ(m, b) || differ(b, m);
}

// The text on disc (theirs) with the settings changed here since base put
// over it: a setting both changed is ours, unless it is derived.
std::string mergedSettings(const std::string& base, const std::string& mine,
                           const std::string& theirs,
                           const std::unordered_set<std::string>& derived) {
  const std::vector<SettingLine> b = settingLines(base), m = settingLines(mine);
  std::vector<SettingLine> t = settingLines(theirs);
  for (const SettingLine& l : m) {
    const SettingLine* was = lineOf(b, l.key);
    if (was && was->line == l.line) continue;
    SettingLine* on = lineOf(t, l.key);
    if (!on)
      t.push_back(l);
    else if (!derived.count(l.id) || (was && on->line == was->line))
      on->line = l.line;
  }
  for (const SettingLine& l : b)
    if (!lineOf(m, l.key) && !derived.count(l.id))
      std::erase_if(t, [&](const SettingLine& x) { return x.key == l.key; });
  std::string text;
  for (const SettingLine& l : t) text += l.line + "\n";
  // The text's last line ends as the file's did.
  if (!theirs.empty() && theirs.back() != '\n' && !text.empty()) text.pop_back();
  return text;
}

}  // namespace

// The folder whose lock one save of a project holds from its start to its
// end: the project's, for any save into it, so that two processes saving
// the same project (a job array) never mix their files, and each save
// compares against what the one before it put in place. "" when there is
// no folder yet to hold it (a first save into a new directory).
TQ_String projectLockFolder(const TQ_Object& o, const TQ_String& dirArg) {
  namespace fs = std::filesystem;
  const TQ_String dir = dirArg.Length() > 0 ? dirArg : TQ_String(".");
  const TQ_Object* root = o.Root();
  if (root && root->_projectDir.Length() > 0 && TQ_System::IsDirectory(root->_projectDir)) {
    const std::string rel = fs::path(tq_commit::AbsoluteFolder(dir))
                                .lexically_relative(tq_commit::AbsoluteFolder(root->_projectDir))
                                .string();
    if (!rel.empty() && rel.rfind("..", 0) != 0) return root->_projectDir;
  }
  return TQ_System::IsDirectory(dir) ? dir : TQ_String("");
}

void takeProjectLock(SaveBatch& b, const TQ_String& folder) {
  if (folder.Length() == 0) return;
  const TQ_String lock = TQ_String::JoinPath(folder, ".save_lock");
  bool told = false;
  for (int attempt = 0; attempt < 64; attempt++) {
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (!told) TQ_MSG("INFO: waiting for another save into " << folder << " to end");
      told = true;
      while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
    // The save that held it removes it at its end: the lock counts only on
    // the file the name still gives.
    struct stat held, named;
    if (::fstat(fd, &held) == 0 && ::stat(lock.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      b.projectLock = fd;
      b.projectLockPath = lock;
      return;
    }
    ::close(fd);
  }
}

bool sameFileText(const TQ_String& a, const TQ_String& b) {
  // Only files compare, read whole.
  std::string ta, tb;
  return regularFileText(a, ta) == 0 && regularFileText(b, tb) == 0 && ta == tb;
}

void finishSave(SaveBatch& b) {
  bool placed = !b.failed;
  // An object is on disc once its attribute file is: those go in place
  // last, so that a kill between two renames never leaves one without its
  // data block, nor a group naming a member not yet there.
  b.files.insert(b.files.end(), b.attributeFiles.begin(), b.attributeFiles.end());
  // What would refuse a rename refuses the save before any file is put in
  // place.
  for (const auto& [temp, target] : b.files) {
    struct stat st;
    if (!placed || ::stat(target.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      TQ_Object::_execStatus = "cannot save " + target + ": it is a directory";
      placed = false;
    } else if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
      // A rename would replace a file its mode forbids us to write.
      TQ_Object::_execStatus = "cannot save " + target + ": " + std::strerror(errno);
      placed = false;
    } else {
      // The new file keeps the permissions of the one it replaces.
      (void)::chmod(temp.c_str(), st.st_mode & 07777);
    }
  }
  const TQ_String recordDir = b.recordDir.Length() > 0 ? b.recordDir : TQ_String(".");
  const TQ_String record =
      TQ_String::JoinPath(recordDir, TQ_String(tq_commit::kRecordPrefix) + b.token);
  if (placed && !b.files.empty() && tq_saveCommitStep) tq_saveCommitStep(-2);
  if (placed && !b.files.empty() && tq_commit::WriteRecord(record, recordDir, b.files) != 0) {
    TQ_Object::_execStatus = "cannot save: cannot write the commit record " + record + " (" +
                             std::strerror(errno) + ")";
    placed = false;
  }
  if (placed && !b.files.empty() && tq_saveCommitStep) tq_saveCommitStep(-1);
  int done = 0;
  for (const auto& [temp, target] : b.files) {
    if (placed && TQ_System::RenameFile(temp, target) == 0) {
      if (tq_saveCommitStep) tq_saveCommitStep(++done);
      continue;
    }
    if (placed) {
      TQ_Object::_execStatus =
          "cannot save " + target + ": cannot put it in place (" + std::strerror(errno) + ")";
      placed = false;
    }
    TQ_System::RemoveFile(temp);
  }
  // Every rename done or undone: the record has served.
  if (!b.files.empty()) TQ_System::RemoveFile(record);
  releaseSaveLocks(b);
  // A directory this save made for files it did not place would be listed
  // as a component that is not loaded.
  if (!placed)
    for (auto d = b.createdDirectories.rbegin(); d != b.createdDirectories.rend(); ++d)
      (void)::rmdir(d->c_str());
  // Without its files in place an object must be written again next time.
  if (placed)
    for (const auto& [o, dir] : b.objects)
      if (TQ_Object::IsLiveObject(o)) {
        o->SetExecTime("Save");
        o->_filesDir = dir;
        const TQ_String atr = attributeFileIn(dir, savedType(*o));
        const TQ_String dat = dataFileOf(atr);
        const auto written = b.dataWritten.find(o);
        // No other save puts files here while this one holds the locks.
        if (written != b.dataWritten.end())
          noteFilesSeen(*o, dir, atr, dat, fileSeen(dat), written->second);
        else
          noteFilesSeen(*o, dir, atr, dat);
        const auto held = b.heldText.find(o);
        if (held != b.heldText.end()) filesSeen()[o].atrText = held->second;
        const auto heldData = b.dataHeld.find(o);
        if (heldData != b.dataHeld.end()) {
          filesSeen()[o].heldDiffers = true;
          filesSeen()[o].heldDigest = heldData->second;
        }
      }
  if (b.projectLock >= 0) {
    // Removed while held: a save waiting on it finds its file gone and
    // takes a new one.
    TQ_System::RemoveFile(b.projectLockPath);
    ::close(b.projectLock);
  }
  b = SaveBatch();
}

class SaveScope {
 public:
  // dir: where the save writes (the top of it); the commit record goes there.
  SaveScope(const TQ_Object& o, const TQ_String& dir) {
    SaveBatch& b = saveBatch();
    if (b.depth++ > 0) return;
    // What a killed save left is put right before this one compares
    // against the files on disc.
    // Only the folders of this project's objects are looked at: a save's
    // cost does not grow with other files beside them.
    takeProjectLock(b, projectLockFolder(o, dir));
    std::vector<TQ_String> folders{dir};
    TQ_List<TQ_Object*> all;
    const_cast<TQ_Object*>(o.Root())->GetComponentsRec(all);
    all.Append(const_cast<TQ_Object*>(o.Root()));
    for (int i = 0; i < all.count; i++)
      if (all[i]->_projectDir.Length() > 0) folders.push_back(all[i]->_projectDir);
    tq_commit::FinishUnfinished(folders, false);
    b.recordDir = dir.Length() > 0 ? dir : TQ_String(".");
    b.token = tq_commit::NewToken();
  }
  ~SaveScope() {
    if (--saveBatch().depth == 0) finishSave(saveBatch());
  }
  SaveScope(const SaveScope&) = delete;
  SaveScope& operator=(const SaveScope&) = delete;
};

void saveProjectWalk(TQ_Object& o, const TQ_String& dir) {
  if (saveBatch().failed || o.KeepsFilesOnSave(dir)) return;
  // A run whose process took its simulation's lock after the walk passed
  // the simulation keeps the files below it, as it would have the
  // simulation's: they are left, and the rest of the project saves.
  if (keptAbove(o, dir)) return;
  // Nothing below an object refused a folder the load passed over goes there.
  const bool passedOverFolder = passedOverFolderOf(o, dir).Length() > 0;
  o.SaveAs(dir);
  if (passedOverFolder) return;
  for (int i = 0; i < o._components.count; i++) {
    TQ_Object* c = o._components[i];
    if (o._isReference[i] || c->_parent != &o) continue;
    saveProjectWalk(*c, TQ_String::JoinPath(dir, c->_id));
  }
}

void saveRecursively(const TQ_Object* o, const TQ_Object* relativeTo, FILE* out,
                     std::unordered_set<const TQ_Object*>& visited) {
  // A reference back to an ancestor would otherwise be written forever.
  if (!visited.insert(o).second) return;
  o->SaveAttributes(relativeTo, o->Attributes(), out);
  for (int i = 0; i < o->_components.count; i++)
    saveRecursively(o->_components[i], relativeTo, out, visited);
}

void ownedBelow(const TQ_Object& o, std::vector<TQ_Object*>& out) {
  for (int i = 0; i < o._components.count; i++)
    if (!o._isReference[i] && o._components[i]->_parent == &o) {
      out.push_back(o._components[i]);
      ownedBelow(*o._components[i], out);
    }
}

StampsKept::StampsKept(const std::vector<TQ_Object*>& objects) {
  kept_.reserve(objects.size());
  for (TQ_Object* o : objects) kept_.push_back({o, o->_execTimeIds, o->_execTimes});
}

StampsKept::~StampsKept() {
  for (Kept& k : kept_) {
    k.object->_execTimeIds = k.ids;
    k.object->_execTimes = k.times;
  }
}

bool unchangedSinceSavedOrRead(const TQ_Object& o) {
  // The object's own stamps: a group would answer its members'.
  const long t = changeTime(o);
  return o.TQ_Object::ExecTime("Save") >= t || o.TQ_Object::ExecTime("Load") >= t;
}

void replaySavedAttributes(TQ_Object& o, std::initializer_list<const char*> ids) {
  if (o._projectDir.Length() == 0) return;
  std::string text;
  if (regularFileText(attributeFileIn(o._projectDir, savedType(o)), text) != 0) return;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    for (const char* id : ids) {
      const std::string head = std::string("set(\"\", \"") + id + "\", \"";
      const size_t end = line.rfind("\")");
      if (line.rfind(head, 0) == 0 && end != std::string::npos && end >= head.size())
        o.Set(id, line.substr(head.size(), end - head.size()).c_str());
    }
}

namespace {

// The lines of an attribute file, less those that set an attribute of o
// stamped from `since` on or one of the variables named.
std::vector<std::string> linesNotSetSince(const TQ_String& path, const TQ_Object& o, long since,
                                          const std::unordered_set<std::string>& variables) {
  std::vector<std::string> kept;
  std::string text;
  if (regularFileText(path, text) != 0) return kept;
  std::istringstream in(text);
  const std::string head = "set(\"\", \"";
  std::string line;
  while (std::getline(in, line)) {
    if (variables.count(variableOfLine(line))) continue;
    if (line.rfind(head, 0) == 0) {
      const size_t end = line.find('"', head.size());
      if (end != std::string::npos &&
          o.TQ_Object::ExecTime(line.substr(head.size(), end - head.size()).c_str()) >= since)
        continue;
    }
    kept.push_back(line);
  }
  return kept;
}

}  // namespace

namespace {

// read(path) on the attribute text o would write now, held outside the
// project directory; false, and read not called, when it cannot be written.
template <class Read>
bool readAttributesAsWritten(const TQ_Object& o, Read read) {
  const int fd = ::memfd_create("kovir-attributes", MFD_CLOEXEC);
  if (fd < 0) return false;
  const TQ_String held = ("/proc/self/fd/" + std::to_string(fd)).c_str();
  const TQ_String earlier = TQ_Object::_execStatus;
  TQ_Object::_execStatus = "";
  o.SaveAttributes(held);
  const bool written = TQ_Object::_execStatus.Length() == 0;
  if (written) read(held);
  ::close(fd);
  TQ_Object::_execStatus = earlier;
  return written;
}

}  // namespace

bool variablesChangedSinceSeen(const TQ_Object& o) {
  const auto seen = filesSeen().find(&o);
  if (seen == filesSeen().end()) return false;
  bool changed = false;
  readAttributesAsWritten(o, [&](const TQ_String& held) {
    changed = variableLinesOf(held) != variableLinesOfText(seen->second.atrText);
  });
  return changed;
}

bool takeFilesOnDiscAsRead(TQ_Object& o, long changedSince) {
  if (o._filesDir.Length() == 0 || o._projectDir.Length() == 0 ||
      !sameDirectory(o._filesDir, o._projectDir))
    return false;
  const TQ_String atr = attributeFileIn(o._filesDir, savedType(o));
  const TQ_String dat = dataFileOf(atr);
  const FileSeen atrBefore = fileSeen(atr), datBefore = fileSeen(dat);
  if (!atrBefore.exists) return false;
  // The text it would write, compared with the file's without touching the
  // project directory.
  bool same = false;
  readAttributesAsWritten(o, [&](const TQ_String& held) {
    // The variables whose lines differ from those last read or written here
    // were changed here.
    std::unordered_set<std::string> changedVariables;
    if (changedSince > 0) {
      const auto seen = filesSeen().find(&o);
      const std::vector<std::string> now = variableLinesOf(held);
      const std::vector<std::string> before =
          seen != filesSeen().end() ? variableLinesOfText(seen->second.atrText)
                                    : std::vector<std::string>();
      auto differing = [&](const std::vector<std::string>& mine,
                           const std::vector<std::string>& other) {
        for (const std::string& line : mine)
          if (std::find(other.begin(), other.end(), line) == other.end())
            changedVariables.insert(variableOfLine(line));
      };
      differing(now, before);
      differing(before, now);
    }
    same = changedSince > 0 ? linesNotSetSince(held, o, changedSince, changedVariables) ==
                                  linesNotSetSince(atr, o, changedSince, changedVariables)
                            : sameFileText(held, atr);
  });
  // Files replaced meanwhile were not the ones compared.
  if (!same || replacedSince(atrBefore, fileSeen(atr)) || replacedSince(datBefore, fileSeen(dat)))
    return false;
  noteFilesSeen(o, o._filesDir, atr, dat);
  // What was set here since is still to be saved.
  if (changedSince == 0) o.SetExecTime("Load");
  return true;
}

}  // namespace tq_objectfiles

using namespace tq_objectfiles;

// Called, when set, as a save puts its files in place: with -2 once all are
// written, -1 once its commit record is, then with the count of files put in
// place after each one (tests stop a save there).
void (*tq_saveCommitStep)(int placed) = nullptr;

void TQ_Object::RemoveFromDisc() {
  // Only the directory this project keeps the object in is its own: not one
  // it was saved to elsewhere ("SaveAs") or loaded from in another project,
  // nor a project the tree was pointed at without loading or saving it.
  // Removing the project's own copy keeps it from coming back at the next
  // load.
  if (!_parent || _parent->_projectDir.Length() == 0) return;
  const TQ_String dir = TQ_String::JoinPath(_parent->_projectDir, _id);
  const bool parentsProject = _parent->_filesDir.Length() > 0 &&
                              sameDirectory(_parent->_filesDir, _parent->_projectDir);
  const bool ownFiles = _filesDir.Length() > 0 && sameDirectory(_filesDir, dir);
  if (!parentsProject && !ownFiles) return;
  if (!TQ_System::IsDirectory(dir)) return;
  TQ_System::RemoveFileRecursively(dir);
}

// ---- saving ----

void TQ_Object::SaveAs(const TQ_String& dirArg) {
  const TQ_String dir = dirArg;  // may be _projectDir itself
  const SaveScope scope(*this, dir);
  if (filesKeptOnSave(*this, dir)) {
    saveBatch().failed = true;
    return;
  }
  // The message names the directory, not the first file that fails in it.
  if (dir.Length() > 0 && TQ_System::FileExists(dir) && !TQ_System::IsDirectory(dir)) {
    _execStatus = "cannot save " + IdAbs() + " into " + dir + ": it is not a directory";
    saveBatch().failed = true;
    return;
  }
  _projectDir = dir;
  // One level only.
  if (dir.Length() > 0 && !TQ_System::FileExists(dir)) {
    if (TQ_System::CreateDir(dir) != 0) {
      const int err = errno;
      _execStatus = "cannot save " + IdAbs() + ": cannot create directory " + dir + ": " +
                    std::strerror(err);
      saveBatch().failed = true;
      return;
    }
    saveBatch().createdDirectories.push_back(dir);
  }
  const TQ_String atr = attributeFileIn(dir, savedType(*this));
  const TQ_String dat = dataFileOf(atr);
  const long t = changeTime(*this);
  // A new object of a name the load found a folder for without an attribute
  // file would read that folder's files (a run's steps and status) as its own.
  if (const TQ_String why = passedOverFolderOf(*this, dir); why.Length() > 0) {
    TQ_MSG("ERROR: " << why);
    if (_execStatus.Length() == 0) _execStatus = why;
    return;
  }
  // Files in another directory than the last save or load may belong to
  // another project (or another state of this one): they are never kept.
  // The object's own stamps: a group would answer its members'.
  bool dataKept = sameDirectory(_filesDir, dir) &&
                        (TQ_Object::ExecTime("Save") >= t || TQ_Object::ExecTime("Load") >= t) &&
                        TQ_System::FileExists(dat);

  // The attribute text is small, and what it holds (members, ids they
  // have now, "$" variables) does not all stamp the object: it is written
  // and compared with the saved one.
  // A refusal of this object alone: the save goes on with the rest, the
  // first refusal is the save's; a folder made for it would be listed as a
  // component that is not loaded. over: the refused file is the one the
  // save would write.
  const auto refuse = [&](bool over, const TQ_String& why) {
    TQ_MSG("ERROR: " << why);
    if (_execStatus.Length() == 0) _execStatus = why;
    if (!over && !saveBatch().createdDirectories.empty() &&
        saveBatch().createdDirectories.back() == dir && ::rmdir(dir.c_str()) == 0)
      saveBatch().createdDirectories.pop_back();
  };
  if (!dataKept && holdsDataNotLoaded(*this)) {
    std::error_code ec;
    const bool over = std::filesystem::equivalent(dat.c_str(), _dataNotLoaded.c_str(), ec) && !ec;
    refuse(over,
           over ? "cannot save " + IdAbs() + ": its data did not load from " + dat +
                      ", and saving would replace that file with what is left; its saved "
                      "files are kept as they are (repair the file and load it again, or "
                      "give the object new data)"
                : "cannot save " + IdAbs() + " into " + dir + ": its data did not load from " +
                      _dataNotLoaded + ", and what is left is not its data: nothing of it is "
                      "saved there (repair the file and load it again, or give the object new "
                      "data)");
    return;
  }
  // Settings that did not load are those the object was left with, not
  // the saved ones: written, they would take the place of what a repair of
  // the file could still bring back.
  const TQ_String settingsFrom = attributesNotLoadedFrom(*this);
  if (settingsFrom.Length() > 0) {
    std::error_code ec;
    // A link whose file is gone names no file to compare: its own path does.
    const bool over = atr == settingsFrom ||
                      (std::filesystem::equivalent(atr.c_str(), settingsFrom.c_str(), ec) && !ec);
    refuse(over,
           over ? "cannot save " + IdAbs() + ": its settings did not load from " + atr +
                      ", and saving would replace that file with those it was left with; its "
                      "saved files are kept as they are (repair the file and load it again)"
                : "cannot save " + IdAbs() + " into " + dir + ": its settings did not load from " +
                      settingsFrom + ", and those it holds are not its own: nothing of it is "
                      "saved there (repair the file and load it again)");
    return;
  }
  // What is written under a temporary name is this live save's.
  if (!takeSaveLock(saveBatch(), dir) ||
      !takeSaveLock(saveBatch(), TQ_String(std::filesystem::path(fileBehindLinks(atr).c_str())
                                               .parent_path()
                                               .c_str())) ||
      !takeSaveLock(saveBatch(), TQ_String(std::filesystem::path(fileBehindLinks(dat).c_str())
                                               .parent_path()
                                               .c_str()))) {
    _execStatus = "cannot save " + IdAbs() + ": cannot take the save lock in " + dir + " (" +
                  std::strerror(errno) + ")";
    saveBatch().failed = true;
    return;
  }
  const TQ_String atrPlace = fileBehindLinks(atr);
  const TQ_String atrTemp = temporaryName(atrPlace);
  // A failure of this object's attribute file must be seen here even when an
  // earlier object of the walk left its own failure text.
  const TQ_String before = _execStatus;
  _execStatus = "";
  errno = 0;
  SaveAttributes(atrTemp);
  if (_execStatus.Length() > 0) {
    // The system's reason (a read-only file system, a full disc) first:
    // the temporary file named after it is only where it struck.
    const int err = errno;
    TQ_System::RemoveFile(atrTemp);
    _execStatus = "cannot save attributes of " + IdAbs() + " to file " + atr + ": " +
                  (err != 0 ? TQ_String(std::strerror(err)) + " (" + _execStatus + ")"
                            : _execStatus);
    TQ_MSG("ERROR: " << _execStatus);
    saveBatch().failed = true;
    return;
  }
  _execStatus = before;
  // Files another process saved here since this one read or wrote them are
  // newer than what this process holds of an object it did not change:
  // they stay. Of one whose settings alone changed here, those settings go
  // over the other's, and the other's data stays: the data held here is
  // the older. One whose data changed here replaces them whole, never its
  // attribute file alone beside the other save's data.
  const auto seen = filesSeen().find(this);
  const bool seenHere = seen != filesSeen().end() && sameDirectory(_filesDir, dir) &&
                        sameDirectory(seen->second.dir, dir);
  const std::string mine = seenHere ? fileText(atrTemp) : std::string();
  std::unordered_set<std::string> derived;
  bool derivedKnown = false;
  const auto derivedNow = [&]() -> const std::unordered_set<std::string>& {
    if (!derivedKnown) derivedSettings(*this, Attributes(), false, derived);
    derivedKnown = true;
    return derived;
  };
  bool merged = false, replacedWhole = false, dataUnchanged = false;
  if (seenHere && (replacedSince(seen->second.atr, fileSeen(atr)) ||
                   replacedSince(seen->second.dat, fileSeen(dat)))) {
    const bool changedHere = !(ExecTime("Save") >= t || ExecTime("Load") >= t) ||
                             settingsDiffer(seen->second.atrText, mine, derivedNow());
    // The data as this process read, wrote or kept it, against what it
    // holds now.
    unsigned long long now = 0;
    const unsigned long long held =
        seen->second.heldDiffers ? seen->second.heldDigest : seen->second.datDigest;
    const bool dataChangedHere =
        changedHere && (!seen->second.dat.exists || !fileSeen(dat).exists ||
                        !dataDigest(*this, now) || now != held);
    if (dataChangedHere) {
      TQ_MSG("WARNING: the files of " << IdAbs() << " in " << dir
                                      << " were saved by another process after this one read "
                                         "them; they are replaced with what it holds here");
      dataKept = false;
      replacedWhole = true;
    } else {
      const std::string theirs = fileText(atr);
      if (!changedHere || mergedSettings(seen->second.atrText, mine, theirs, derivedNow()) == theirs) {
        TQ_MSG("INFO: keeping the files of " << IdAbs() << " in " << dir
                                             << ": another process saved them after this one "
                                                "read them, and it has not changed here");
        TQ_System::RemoveFile(atrTemp);
        return;
      }
      TQ_MSG("WARNING: the files of " << IdAbs() << " in " << dir
                                      << " were saved by another process after this one read "
                                         "them; the settings changed here are put over theirs, "
                                         "and their data stays");
      merged = true;
      saveBatch().dataHeld[this] = now;
    }
  } else if (seenHere && seen->second.heldDiffers && fileSeen(dat).exists) {
    // The file holds the other process's data this one merged under: what
    // is held here goes over it only when it changed here since.
    unsigned long long now = 0;
    if (dataKept || (dataDigest(*this, now) && now == seen->second.heldDigest)) {
      dataKept = true;
      saveBatch().dataHeld[this] = seen->second.heldDigest;
    } else {
      TQ_MSG("WARNING: the files of " << IdAbs() << " in " << dir
                                      << " were saved by another process after this one read "
                                         "them; they are replaced with what it holds here");
    }
  } else if (!dataKept && seenHere && seen->second.dat.exists && fileSeen(dat).exists) {
    // Data that is still what was read or written here stays in its file
    // beside settings changed since (the attribute file is written as
    // before): a block read in an older form stays readable by the builds
    // that read only that form.
    unsigned long long now = 0;
    dataUnchanged = dataDigest(*this, now) && now == seen->second.datDigest;
  }
  // A save after such a merge still puts only what changed here over the
  // other's settings: the text on disc is not what this process holds.
  if (seenHere && !replacedWhole) {
    const std::string onDisc = fileText(atr);
    if (merged || (fileSeen(atr).exists && onDisc != seen->second.atrText)) {
      std::ofstream out(atrTemp.c_str(), std::ios::binary | std::ios::trunc);
      out << mergedSettings(seen->second.atrText, mine, onDisc, derivedNow());
      out.close();
      if (!out) {
        TQ_System::RemoveFile(atrTemp);
        _execStatus = "cannot save attributes of " + IdAbs() + " to file " + atr + ": " +
                      std::strerror(errno);
        TQ_MSG("ERROR: " << _execStatus);
        saveBatch().failed = true;
        return;
      }
      saveBatch().heldText[this] = mine;
      if (merged) dataKept = true;
    }
  }
  if (dataKept && sameFileText(atrTemp, atr)) {
    TQ_System::RemoveFile(atrTemp);
    return;
  }
  TQ_MSG("saving " << _id << " to " << dir);
  saveBatch().attributeFiles.emplace_back(atrTemp, atrPlace);

  if (!dataKept && !dataUnchanged) {
    if (seenHere && seen->second.olderForm && !replacedSince(seen->second.dat, fileSeen(dat)))
      TQ_MSG("INFO: the data of " << IdAbs() << " changed here: " << dat
                                  << ", read in an older form, is written in the current one");
    const TQ_String datPlace = fileBehindLinks(dat);
    const TQ_String datTemp = temporaryName(datPlace);
    TQ_Stream out(datTemp, "wb");
    if (!out.file) {
      _execStatus = "cannot save data of " + IdAbs() + " to file " + dat + ": " + std::strerror(errno);
      saveBatch().failed = true;
      return;
    }
    saveBatch().files.emplace_back(datTemp, datPlace);
    errno = 0;  // what fails below is the system's only when it says so
    const TQ_StreamDigest written(out);
    if (SaveData(out) != 0) {
      _execStatus = "cannot save data of " + IdAbs() + " to file " + dat + systemReason();
      saveBatch().failed = true;
      return;
    }
    if (written.Whole())
      saveBatch().dataWritten[this] = written.Value();
    else
      saveBatch().dataWritten.erase(this);
    errno = 0;
    out.Close();
    if (out.status != 0) {
      _execStatus = "cannot save data of " + IdAbs() + " to file " + dat + systemReason();
      saveBatch().failed = true;
      return;
    }
  }
  saveBatch().objects.emplace_back(this, dir);
}

bool TQ_Object::SavedElsewhereSinceSeen() const {
  const auto seen = filesSeen().find(this);
  if (seen == filesSeen().end() || _projectDir.Length() == 0 ||
      !sameDirectory(_filesDir, _projectDir) || !sameDirectory(seen->second.dir, _projectDir))
    return false;
  const TQ_String atr = attributeFileIn(_projectDir, savedType(*this));
  return replacedSince(seen->second.atr, fileSeen(atr)) ||
         replacedSince(seen->second.dat, fileSeen(dataFileOf(atr)));
}

namespace {

bool filesInProject(const TQ_Object& o) {
  return o._filesDir.Length() > 0 && o._projectDir.Length() > 0 &&
         sameDirectory(o._filesDir, o._projectDir);
}

// Whether o's directory is where a save of its parent's project puts it (a
// parent this process never loaded or saved is taken at its word): not a
// copy made by "SaveAs" elsewhere.
bool inItsPlace(const TQ_Object& o) {
  return !o._parent || o._parent->_filesDir.Length() == 0 ||
         sameDirectory(o._projectDir, TQ_String::JoinPath(o._parent->_projectDir, o._id));
}

}  // namespace

int TQ_Object::SaveIntoItsProject() {
  if (filesInProject(*this) && inItsPlace(*this)) {
    SaveProject("");
    return 1;
  }
  // Saved or loaded elsewhere, or never: into the place a save of the whole
  // project would give it, through the ancestors never saved either (a line
  // made by its container has no directory yet).
  TQ_Object* top = this;
  if (_filesDir.Length() == 0)
    while (top->_parent && top->_parent->_filesDir.Length() == 0) top = top->_parent;
  const TQ_Object* above = top->_parent;
  if (!above || !filesInProject(*above) || !inItsPlace(*above)) return 0;
  const SaveScope scope(*top, TQ_String::JoinPath(above->_projectDir, top->_id));
  saveProjectWalk(*top, TQ_String::JoinPath(above->_projectDir, top->_id));
  return 1;
}

void TQ_Object::SavedListsNaming(const TQ_Object* top, TQ_List<TQ_Object*>& out) {
  static const std::string kKey = "\"ContainedObjectsList\", \"";
  TQ_List<TQ_Object*> all;
  Root()->GetComponentsRec(all);
  for (int i = 0; i < all.count; i++) {
    TQ_Object* o = all[i];
    // A list that goes with top needs no rewriting.
    if (IsWithin(o, top) || !filesInProject(*o) || !inItsPlace(*o)) continue;
    // The list as saved, not as held now: a member taken out since the last
    // save is named on disc only.
    std::string text;
    regularFileText(attributeFileIn(o->_projectDir, o->Type()), text);
    std::istringstream in(text);
    std::string line;
    bool names = false;
    while (!names && std::getline(in, line)) {
      const size_t at = line.find(kKey);
      const size_t end = line.rfind("\")");
      if (line.rfind("set(", 0) != 0 || at == std::string::npos || end == std::string::npos ||
          end < at + kKey.size())
        continue;
      TQ_List<TQ_String> paths;
      TQ_String(line.substr(at + kKey.size(), end - at - kKey.size()).c_str())
          .Split("%TQ_SEP%", paths);
      for (int k = 0; k < paths.count && !names; k++)
        names = paths[k].Length() > 0 && IsWithin(o->ObjectById(paths[k].c_str()), top);
    }
    if (names) out.Append(o);
  }
}

void TQ_Object::SaveFollowersOnDisc(long since) {
  TQ_List<TQ_Object*> all;
  Root()->GetComponentsRec(all);
  all.Append(Root());
  std::vector<TQ_Object*> followers;
  for (int i = 0; i < all.count; i++) {
    TQ_Object* o = all[i];
    if (changeTime(*o) > since && filesInProject(*o) && inItsPlace(*o) &&
        std::find(followers.begin(), followers.end(), o) == followers.end())
      followers.push_back(o);
  }
  if (followers.empty()) return;
  const TQ_String before = _execStatus;
  _execStatus = "";
  {
    const SaveScope scope(*this, Root()->_projectDir);
    for (TQ_Object* o : followers) {
      o->SaveAs(TQ_String(o->_projectDir));
      // Its member list names what it holds now: a member never saved goes
      // with it.
      for (int i = 0; i < o->_components.count; i++)
        if (o->_isReference[i] && o->_components[i]->_parent != o &&
            o->_components[i]->_filesDir.Length() == 0)
          o->_components[i]->SaveIntoItsProject();
    }
  }
  if (_execStatus.Length() > 0) {
    TQ_MSG("WARNING: the saved files that name " << IdAbs() << " could not follow: "
                                                  << _execStatus);
    return;
  }
  _execStatus = before;
}

namespace {

// Directory texts compared as texts: "a/b/", "./a/b" and "a//b" are one.
TQ_String plainDirectory(const TQ_String& dir) {
  std::string out;
  const char* p = dir.c_str();
  while (p[0] == '.' && p[1] == '/') p += 2;
  for (; *p; p++)
    if (!(*p == '/' && !out.empty() && out.back() == '/')) out += *p;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out.empty() ? TQ_String(".") : TQ_String(out.c_str());
}

bool namesDirectory(const TQ_String& a, const TQ_String& b) {
  if (a.Length() == 0 || b.Length() == 0) return false;
  return plainDirectory(a) == plainDirectory(b) || sameDirectory(a, b);
}

// Why a save of o into dir would overwrite another object; "" when it
// would not. The directory is another object's when an object of the tree
// has it as its project directory, or when it holds an attribute file that
// o did not write there.
// ownDir: whether o's "ProjectDir" counts as its own (not for "Save", which
// writes there whatever route set it).
TQ_String anotherObjectIn(const TQ_Object& o, const TQ_String& dir, bool ownDir = true) {
  if ((ownDir && namesDirectory(dir, o._projectDir)) || namesDirectory(dir, o._filesDir)) return "";
  TQ_List<TQ_Object*> all;
  const_cast<TQ_Object*>(o.Root())->GetComponentsRec(all);
  all.Append(const_cast<TQ_Object*>(o.Root()));
  for (int i = 0; i < all.count; i++)
    if (all[i] != &o && namesDirectory(dir, all[i]->_projectDir))
      return "it is the project directory of " + all[i]->IdAbs();
  if (TQ_System::IsDirectory(dir) && holdsAttributeFile(dir))
    return "it holds the files of another object";
  return "";
}

}  // namespace

int TQ_Object::RefusesMoveWhileHeld(const TQ_String& dir) const {
  if (dir == _projectDir || sameDirectory(dir, _projectDir)) return 0;
  return RefusedWhileHeld(this, "move the files of");
}

void TQ_Object::SaveAsCommand(const TQ_String& dirArg) {
  const TQ_String dir = dirArg;
  if (RefusesMoveWhileHeld(dir)) return;
  const TQ_String why = anotherObjectIn(*this, dir);
  if (why.Length() > 0) {
    _execStatus = "cannot save " + IdAbs() + " into " + dir + ": " + why;
    TQ_MSG("ERROR: " << _execStatus);
    return;
  }
  SaveAs(dir);
}

void TQ_Object::Save(const TQ_String& /*unused*/) {
  const TQ_String dir = _projectDir;
  // Without a directory of its own the files would land in the working
  // directory, where nothing loads them from.
  if (dir.Length() == 0) {
    _execStatus = "cannot save " + IdAbs() +
                   ": it has no project directory yet (SaveAs or SaveProjectAs names one)";
    TQ_MSG("ERROR: " << _execStatus);
    return;
  }
  // A "ProjectDir" set by hand or by a script may name the directory of
  // another object: saving there would replace that object's files.
  const TQ_String why = anotherObjectIn(*this, dir, false);
  if (why.Length() > 0) {
    _execStatus = "cannot save " + IdAbs() + " into " + dir + ": " + why;
    TQ_MSG("ERROR: " << _execStatus);
    return;
  }
  SaveAs(dir);
}

void TQ_Object::SaveProjectAs(const TQ_String& dirArg) {
  const TQ_String dir = dirArg;
  if (RefusesMoveWhileHeld(dir)) return;
  // Objects of the other project that this one lacks would stay beside ours,
  // and the next load would merge the two.
  if (!(dir == _projectDir) && !sameDirectory(dir, _projectDir) && holdsProject(dir)) {
    _execStatus = "cannot save " + IdAbs() + " into " + dir + ": it holds another project";
    TQ_MSG("ERROR: " << _execStatus);
    return;
  }
  const SaveScope scope(*this, dir);
  saveProjectWalk(*this, dir);
}

namespace {

// A tree loaded from or saved to one directory and pointed at another by
// "ProjectDir" is that other directory's project as much as with
// "SaveProjectAs": one holding another project is refused alike.
// A tree never saved nor loaded is no project of that directory either.
bool savesOntoAnotherProject(TQ_Object& o) {
  const bool fresh =
      o._filesDir.Length() == 0 && o.ExecTime("Save") == 0 && o.ExecTime("Load") == 0;
  if (!fresh && (o._filesDir.Length() == 0 || sameDirectory(o._filesDir, o._projectDir)))
    return false;
  if (!holdsProject(o._projectDir)) return false;
  TQ_Object::_execStatus =
      "cannot save " + o.IdAbs() + " into " + o._projectDir + ": it holds another project" +
      (fresh ? TQ_String(" (this one was never saved or loaded)")
             : " (this one was loaded from or saved to " + o._filesDir + ")") +
      ": remove that directory, load it with \"LoadProject\", or choose another \"ProjectDir\"";
  TQ_MSG("ERROR: " << TQ_Object::_execStatus);
  return true;
}

}  // namespace

void TQ_Object::SaveProject(const TQ_String& /*unused*/) {
  if (savesOntoAnotherProject(*this)) return;
  const SaveScope scope(*this, _projectDir);
  saveProjectWalk(*this, TQ_String(_projectDir));
}

void TQ_Object::SaveAttributes(const TQ_String& file) const {
  const TQ_String name = file.Length() > 0 ? file : _macroFileName;
  FILE* out = std::fopen(name.c_str(), "w");
  if (!out) {
    _execStatus = "cannot open file " + name + " for saving attributes!";
    return;
  }
  SaveAttributes(this, Attributes(), out);
  closeAttributeFile(out, name);
}

void TQ_Object::SaveAttributesRecursively(const TQ_String& file) const {
  const TQ_String name = file.Length() > 0 ? file : _macroFileName;
  FILE* out = std::fopen(name.c_str(), "w");
  if (!out) {
    _execStatus = "cannot open file " + name + " for saving attributes!";
    return;
  }
  SaveAttributesRecursively(this, out);
  closeAttributeFile(out, name);
}

void TQ_Object::SaveAttributes(const TQ_Object* relativeTo, const TQ_Attribute* node,
                               FILE* out) const {
  if (!node) return;
  if (node->Component("volatile") || node->value == "Id") return;
  const TQ_Attribute* set = node->Component("set");
  if (node->value.Length() > 0 && set) {
    // A getter that fails (a script's run-time error) answers no value:
    // writing "" would replace the saved one. The first failure is kept,
    // naming the attribute; a later getter would clear it.
    const TQ_String before = _execStatus;
    _execStatus = "";
    const TQ_String value = Get(node->value);
    if (_execStatus.Length() > 0 && before.Length() == 0) {
      _execStatus = "attribute '" + node->value + "' of " + IdAbs() + " cannot be read (" +
                    _execStatus + ")";
    } else {
      _execStatus = before;
      std::fprintf(out, "%s\n", CommandString(IdAbs(relativeTo), set->value, value).c_str());
      std::fflush(out);
    }
  }
  for (int i = 0; i < node->children.count; i++) SaveAttributes(relativeTo, node->children[i], out);
}

void TQ_Object::SaveAttributesRecursively(const TQ_Object* relativeTo, FILE* out) const {
  std::unordered_set<const TQ_Object*> visited;
  saveRecursively(this, relativeTo, out, visited);
}
