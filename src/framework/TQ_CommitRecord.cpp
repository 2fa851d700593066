// Commit records of saves and stages of runs (see the header): writing a
// record whole, finishing or undoing what a dead writer left, and the
// kernel locks that tell a live writer from a dead one.
#include "TQ_CommitRecord.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <unordered_set>

#include "TQ_Message.h"
#include "TQ_System.h"

namespace tq_commit {

namespace {

const char kStage[] = ".rerun";
int recoverStageAt(const std::filesystem::path& dir);

// An object's file of an older build's save: "<Type>.atr.<pid>.saving" or
// "<Type>.dat.<pid>.saving".
bool isOldTemporaryName(const std::string& name) {
  static const std::string kSaving = ".saving";
  if (name.size() <= kSaving.size() ||
      name.compare(name.size() - kSaving.size(), kSaving.size(), kSaving) != 0)
    return false;
  const std::string stem = name.substr(0, name.size() - kSaving.size());
  const size_t dot = stem.rfind('.');
  if (dot == std::string::npos || dot + 1 == stem.size() || stem.size() - dot - 1 > 10 ||
      stem.find_first_not_of("0123456789", dot + 1) != std::string::npos)
    return false;
  const std::string target = stem.substr(0, dot);
  return target.size() > 4 && (target.compare(target.size() - 4, 4, ".atr") == 0 ||
                               target.compare(target.size() - 4, 4, ".dat") == 0);
}

}  // namespace


// The token that names one save's files: random, so that saves of several
// machines, containers and rebooted hosts sharing a project never take the
// same names (a process id means nothing there).
TQ_String NewToken() {
  unsigned long long v = 0;
  std::ifstream urandom("/dev/urandom", std::ios::binary);
  urandom.read(reinterpret_cast<char*>(&v), sizeof v);
  if (!urandom) {
    std::random_device rd;
    v = (static_cast<unsigned long long>(rd()) << 32) ^ rd() ^
        static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", v);
  return TQ_String(text);
}

bool IsToken(const std::string& t) {
  return t.size() == 16 && t.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The commit record of a save: once every file of it is written, the list
// of its renames (relative to the record's folder) is put in place under
// ".save_commit.<token>", then the renames are done, then the record goes.
// A save killed among its renames is finished by the next load or save that
// finds the record, so a project on disc is always the old save or the new
// one, never a mix. While the save lives it holds a lock on
// ".save_commit.<token>.lock" beside the record: the kernel releases it when
// the process dies, wherever it ran.

TQ_String LockPath(const TQ_String& recordDir, const TQ_String& token) {
  return TQ_String::JoinPath(recordDir, TQ_String(kRecordPrefix) + token + ".lock");
}

std::string AbsoluteFolder(const TQ_String& dir) {
  std::error_code ec;
  return std::filesystem::absolute(dir.Length() > 0 ? dir.c_str() : ".", ec)
      .lexically_normal()
      .string();
}


// Whether the save of token is alive: its lock file, in dir or a folder
// above it (the save's record folder), is held.
bool LiveSave(const std::filesystem::path& dir, const std::string& token) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path at = fs::absolute(dir, ec).lexically_normal();
  for (int up = 0; up < 256; up++) {
    const fs::path lock = at / (std::string(kRecordPrefix) + token + ".lock");
    // Not blocking, here and at every lock opened only to be tested or
    // taken: a pipe put in a lock's place must not hold the open waiting
    // for a writer.
    const int fd = ::open(lock.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
      ::close(fd);
      return held;
    }
    if (!at.has_parent_path() || at.parent_path() == at) break;
    at = at.parent_path();
  }
  return false;
}

int WriteRecord(const TQ_String& path, const TQ_String& recordDir,
                      const std::vector<std::pair<TQ_String, TQ_String>>& renames) {
  namespace fs = std::filesystem;
  const TQ_String temp = path + ".tmp";
  FILE* out = std::fopen(temp.c_str(), "wbe");
  if (!out) return 1;
  // Relative to the record's folder, so that a moved or copied project
  // finishes its own save; NUL-separated: a name may hold any other
  // character.
  std::error_code ec;
  const fs::path base = fs::absolute(recordDir.c_str(), ec).lexically_normal();
  for (const auto& [from, to] : renames) {
    const std::string a =
        fs::absolute(from.c_str(), ec).lexically_normal().lexically_relative(base).string();
    const std::string b =
        fs::absolute(to.c_str(), ec).lexically_normal().lexically_relative(base).string();
    std::fwrite(a.c_str(), 1, a.size() + 1, out);
    std::fwrite(b.c_str(), 1, b.size() + 1, out);
  }
  std::fputs("end", out);
  std::fputc('\0', out);
  bool ok = std::fflush(out) == 0 && ::fsync(fileno(out)) == 0;
  ok = std::fclose(out) == 0 && ok;
  if (ok && TQ_System::RenameFile(temp, path) == 0) return 0;
  TQ_System::RemoveFile(temp);
  return 1;
}


int LockNamedFile(const TQ_String& path) {
  for (int attempt = 0; attempt < 8; attempt++) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    int r;
    while ((r = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (r != 0) {
      ::close(fd);
      return -1;
    }
    // A cleaner that found the file before it was locked may have removed
    // it as left over: the lock must be on the file the name gives.
    struct stat held, named;
    if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino)
      return fd;
    ::close(fd);
  }
  return -1;
}

int RemoveUnheld(const TQ_String& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return 0;
  int removed = 0;
  struct stat held, named;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
      ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
      held.st_ino == named.st_ino && S_ISREG(named.st_mode))
    removed = TQ_System::RemoveFile(path) == 0;
  ::close(fd);
  return removed;
}

namespace {

// The whole text of one of the program's own files (a record, a kept
// status); false when it is no regular file it can open: a pipe put in one's
// place would hold the reader waiting for a writer.
bool ownFileText(const std::string& path, std::string& text) {
  text.clear();
  int notRegular = 0;
  std::FILE* file = TQ_System::OpenRegularFile(path.c_str(), &notRegular);
  if (!file) return false;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  std::fclose(file);
  return true;
}

// Does the renames a record of a save that ended lists, whose temporary
// file is still there, then removes the record. A record not ended (never
// put in place whole) is passed over. Only a pair of a file and its own
// temporary name is done, and only within the record's folder (older
// records named absolute paths: those elsewhere are passed over).
void finishCommitRecord(const std::filesystem::path& record, const std::string& token) {
  namespace fs = std::filesystem;
  std::string text;
  ownFileText(record.string(), text);
  std::vector<std::string> words;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\0', at);
    if (end == std::string::npos) break;
    words.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  if (words.empty() || words.back() != "end" || words.size() % 2 != 1) return;
  std::error_code ec;
  const fs::path folder = fs::absolute(record.parent_path(), ec).lexically_normal();
  auto inFolder = [&](const std::string& w, fs::path& out) {
    fs::path p(w);
    p = (p.is_absolute() ? p : folder / p).lexically_normal();
    out = p;
    // Relative entries may reach a linked file's place above the folder;
    // absolute ones (older records) count only inside it.
    if (!fs::path(w).is_absolute()) return true;
    const std::string rel = p.lexically_relative(folder).string();
    return !rel.empty() && rel.rfind("..", 0) != 0;
  };
  TQ_MSG("INFO: finishing the save that " << record.c_str() << " records (it was stopped while "
                                          << "putting its files in place)");
  for (size_t i = 0; i + 1 < words.size(); i += 2) {
    fs::path from, to;
    if (!inFolder(words[i], from) || !inFolder(words[i + 1], to)) continue;
    const std::string suffix = token.empty() ? std::string(".saving") : "." + token + ".saving";
    const std::string f = from.string(), t = to.string();
    if (f.size() <= t.size() || f.compare(0, t.size(), t) != 0 || f[t.size()] != '.' ||
        f.compare(f.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    struct stat st;
    if (::lstat(f.c_str(), &st) != 0) continue;
    if (TQ_System::RenameFile(f.c_str(), t.c_str()) != 0)
      TQ_MSG("WARNING: cannot put " << f.c_str() << " in place as " << t.c_str() << ": "
                                    << std::strerror(errno));
  }
  TQ_System::RemoveFile(record.c_str());
}

// The token of a file a save of ours names in a folder, with what the name
// is ("record", "recordtmp", "lock", "temp"); "" when it is none of those.
// A temporary file counts only as an object's file ("<Type>.atr" or
// "<Type>.dat"): nothing a user keeps there is ours.
std::string tokenOfSaveFile(const std::string& name, std::string& kind) {
  if (name.rfind(kRecordPrefix, 0) == 0) {
    std::string rest = name.substr(std::strlen(kRecordPrefix));
    kind = "record";
    for (const char* suffix : {".tmp", ".lock"}) {
      const size_t n = std::strlen(suffix);
      if (rest.size() > n && rest.compare(rest.size() - n, n, suffix) == 0) {
        rest.resize(rest.size() - n);
        kind = suffix[1] == 't' ? "recordtmp" : "lock";
        break;
      }
    }
    if (IsToken(rest)) return rest;
    // A record of an older build, named by a process id.
    if (kind == "record" && !rest.empty() && rest.size() <= 9 &&
        rest.find_first_not_of("0123456789") == std::string::npos) {
      kind = "oldrecord";
      return rest;
    }
    return "";
  }
  static const std::string kSaving = ".saving";
  if (name.size() < kSaving.size() + 17 + 5 ||
      name.compare(name.size() - kSaving.size(), kSaving.size(), kSaving) != 0)
    return "";
  const std::string stem = name.substr(0, name.size() - kSaving.size());
  const std::string token = stem.substr(stem.size() - 16);
  const std::string target = stem.substr(0, stem.size() - 17);
  if (stem[stem.size() - 17] != '.' || !IsToken(token)) return "";
  if (target.size() < 5 || (target.compare(target.size() - 4, 4, ".atr") != 0 &&
                            target.compare(target.size() - 4, 4, ".dat") != 0))
    return "";
  kind = "temp";
  return token;
}

}  // namespace

// Finishes the saves that ended unfinished (their process died: its lock is
// free) whose records lie in dir or in the folders of the objects saved
// below it, then removes the temporary files such saves left in those
// folders. Only the folders of the project's objects are looked at (a
// folder below one holding an attribute file, and one level more for an
// object whose first save ended early), so unrelated files cost nothing
// and are never touched; what a live save holds is left alone.
void FinishUnfinished(const std::vector<TQ_String>& starts, bool recursive,
                      const std::vector<TQ_String>& shallow) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<fs::path> dirs;
  std::unordered_set<std::string> seen;
  const auto add = [&](const TQ_String& start) {
    // Without a project directory there is no tree of ours to look through.
    if (start.Length() == 0) return;
    const fs::path d(start.c_str());
    if (!fs::is_directory(fs::symlink_status(d, ec))) return;
    if (seen.insert(fs::absolute(d, ec).lexically_normal().string()).second) dirs.push_back(d);
  };
  for (const TQ_String& start : starts) add(start);
  const size_t tops = dirs.size();
  for (const TQ_String& folder : shallow) add(folder);
  const size_t shallowEnd = dirs.size();
  struct Found {
    fs::path path;
    std::string token, kind;
  };
  std::vector<Found> found;
  std::vector<fs::path> stages, oldTemporaries;
  for (size_t k = 0; k < dirs.size(); k++) {
    bool holdsObject = false;
    std::vector<fs::path> subdirs;
    for (fs::directory_iterator it(dirs[k], ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      std::error_code e2;
      if (name.find('.') == std::string::npos) {
        if (recursive && it->is_directory(e2) && !it->is_symlink(e2)) subdirs.push_back(it->path());
        continue;
      }
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".atr") == 0) holdsObject = true;
      // The stage, or one that a killed maker left under its own name.
      if ((name == kStage || name.rfind(std::string(kStage) + ".", 0) == 0) &&
          it->is_directory(e2) && !it->is_symlink(e2) &&
          (stages.empty() || stages.back() != dirs[k]))
        stages.push_back(dirs[k]);
      if (isOldTemporaryName(name)) oldTemporaries.push_back(it->path());
      std::string kind;
      const std::string token = tokenOfSaveFile(name, kind);
      if (!token.empty()) found.push_back({it->path(), token, kind});
      if (kind == "temp") holdsObject = true;
    }
    ec.clear();
    // The folders of objects below an object's folder (and the top).
    if ((holdsObject || k < tops) && (k < tops || k >= shallowEnd))
      for (const fs::path& sub : subdirs)
        if (seen.insert(fs::absolute(sub, ec).lexically_normal().string()).second)
          dirs.push_back(sub);
  }
  auto live = [](const Found& f) {
    return f.kind != "oldrecord" && LiveSave(f.path.parent_path(), f.token);
  };
  for (const Found& f : found) {
    if (f.kind != "record" && f.kind != "oldrecord") continue;
    // A live save with a record is putting its files in place: what is on
    // disc is a mix until it ends, and a save begun now would lie under
    // what it still puts in place. Its end (or death) is awaited.
    if (live(f)) {
      const fs::path lock = f.path.parent_path() / (std::string(kRecordPrefix) + f.token + ".lock");
      TQ_MSG("INFO: waiting for the save that " << f.path.c_str()
                                                << " records to put its files in place");
      const int fd = ::open(lock.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        while (::flock(fd, LOCK_SH) != 0 && errno == EINTR) {
        }
        ::close(fd);
      }
    }
    // Gone with its save's end; still there when the save died.
    if (TQ_System::FileExists(f.path.c_str()) && !live(f))
      finishCommitRecord(f.path, f.kind == "record" ? f.token : std::string());
  }
  for (const Found& f : found) {
    if (f.kind != "temp" && f.kind != "recordtmp") continue;
    if (!TQ_System::FileExists(f.path.c_str()) || live(f)) continue;
    TQ_MSG("INFO: removing " << f.path.c_str() << ", left by a save that did not end");
    TQ_System::RemoveFile(f.path.c_str());
    // A folder a first save made, left empty, goes too (never a top one).
    const fs::path d = f.path.parent_path();
    bool top = false;
    for (size_t k = 0; k < tops; k++) top = top || d == dirs[k];
    if (!top && fs::is_empty(d, ec)) fs::remove(d, ec);
  }
  // A lock file whose save is over: taken, so that no save holds it while it goes.
  for (const Found& f : found) {
    if (f.kind != "lock") continue;
    const int fd = ::open(f.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) TQ_System::RemoveFile(f.path.c_str());
    ::close(fd);
  }
  // A run's new state that its process left unfinished: finished when its
  // record was whole, else the old state comes back.
  for (const fs::path& d : stages) recoverStageAt(d);
  // Temporary files of an older build's saves, named by a process id: they
  // hold no lock, and none of ours writes such names.
  for (const fs::path& t : oldTemporaries)
    if (RemoveUnheld(t.c_str()))
      TQ_MSG("INFO: removed " << t.c_str() << ", left by a save that did not end");

}
// ---- stages ----
//
// <dir>/.rerun holds a new state of dir's files beside the old one:
// ".lock", held by the process that writes the stage; "kept/", the files
// of dir as they were when the stage began, and "undo", the record naming
// them ("kept" name, or "absent" name); "aside", the record of the new
// files an undo keeps beside the old state under other names ("aside"
// staged name, then the name in dir); the new files; and, once they are
// all written, "commit", the record naming what goes in place ("place"
// name) and what goes ("remove" name). A stage appears whole: it is made
// under a name of its own, locked, then renamed.

namespace {

const char kStageLock[] = ".lock";
const char kKept[] = "kept";
const char kUndo[] = "undo";
const char kCommitStage[] = "commit";
const char kAside[] = "aside";

std::map<std::string, int>& heldStages() {
  static std::map<std::string, int> held;
  return held;
}

bool plainName(const std::string& n) {
  return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos;
}

// The words of a record, false unless it was written whole.
bool readWords(const std::filesystem::path& p, std::vector<std::string>& words) {
  std::string text;
  if (!ownFileText(p.string(), text)) return false;
  words.clear();
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\0', at);
    if (end == std::string::npos) return false;
    words.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  if (words.empty() || words.back() != "end" || words.size() % 2 != 1) return false;
  words.pop_back();
  return true;
}

int writeWords(const std::filesystem::path& p, const std::vector<std::string>& words) {
  const std::string temp = p.string() + ".tmp";
  FILE* out = std::fopen(temp.c_str(), "wbe");
  if (!out) return 1;
  for (const std::string& w : words) std::fwrite(w.c_str(), 1, w.size() + 1, out);
  std::fwrite("end", 1, 4, out);
  bool ok = std::fflush(out) == 0 && ::fsync(fileno(out)) == 0;
  ok = std::fclose(out) == 0 && ok;
  if (ok && TQ_System::RenameFile(temp.c_str(), p.c_str()) == 0) return 0;
  const int err = errno;
  TQ_System::RemoveFile(temp.c_str());
  errno = err;
  return 1;
}

bool regularFile(const std::filesystem::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Does what the stage's records say (the commit when it was written whole,
// else the undo) and removes the stage; its writer is gone or is this
// process. The records go last, the one that was done before the other:
// a kill meanwhile does the same again at the next recovery.
void settleStage(const std::filesystem::path& dir, bool committing) {
  namespace fs = std::filesystem;
  const fs::path stage = dir / kStage;
  std::vector<std::string> words;
  const bool commit = readWords(stage / kCommitStage, words);
  if (commit) {
    if (!committing)
      TQ_MSG("INFO: finishing the new run in " << stage.c_str()
                                               << " (its process was stopped while putting it in "
                                                  "place)");
    for (size_t i = 0; i + 1 < words.size(); i += 2) {
      const std::string& name = words[i + 1];
      if (!plainName(name)) continue;
      if (words[i] == "place" && regularFile(stage / name)) {
        if (TQ_System::RenameFile((stage / name).c_str(), (dir / name).c_str()) != 0)
          TQ_MSG("WARNING: cannot put " << (stage / name).c_str() << " in place: "
                                        << std::strerror(errno));
      } else if (words[i] == "remove" && regularFile(dir / name)) {
        TQ_System::RemoveFile((dir / name).c_str());
      }
    }
    TQ_System::RemoveFile((stage / kUndo).c_str());
    TQ_System::RemoveFile((stage / kCommitStage).c_str());
  } else {
    if (!committing)
      TQ_MSG("INFO: the new run in " << stage.c_str()
                                     << " did not end (its process was stopped): what it was to "
                                        "replace is kept");
    if (readWords(stage / kUndo, words))
      for (size_t i = 0; i + 1 < words.size(); i += 2) {
        const std::string& name = words[i + 1];
        if (!plainName(name)) continue;
        if (words[i] == "kept" && regularFile(stage / kKept / name))
          TQ_System::RenameFile((stage / kKept / name).c_str(), (dir / name).c_str());
        else if (words[i] == "absent" && regularFile(dir / name))
          TQ_System::RemoveFile((dir / name).c_str());
      }
    // What tells why the new state never came (a run's log) outlives it.
    if (readWords(stage / kAside, words))
      for (size_t i = 0; i + 1 < words.size(); i += 2) {
        const std::string &from = words[i], &to = words[i + 1];
        if (!plainName(from) || !plainName(to) || !regularFile(stage / from)) continue;
        if (TQ_System::RenameFile((stage / from).c_str(), (dir / to).c_str()) == 0)
          TQ_MSG("INFO: " << (dir / to).c_str() << " keeps " << from
                          << " of the new run that did not take the place of the run in "
                          << dir.c_str());
        else
          TQ_MSG("WARNING: cannot keep " << (stage / from).c_str() << " as "
                                         << (dir / to).c_str() << ": " << std::strerror(errno));
      }
    TQ_System::RemoveFile((stage / kUndo).c_str());
  }
  TQ_System::RemoveFileRecursively(stage.c_str());
}

// Whether fd, locked by this process, is the lock file named lock: a
// process that removed the stage meanwhile leaves it the lock of nothing.
bool locksNamedFile(int fd, const std::filesystem::path& lock) {
  struct stat held, named;
  return ::fstat(fd, &held) == 0 && ::lstat(lock.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// A stage is made under a name of its own, locked, then renamed: a kill
// before the rename leaves it under that name. One whose lock no process
// holds is removed. One that has no lock yet gets it here first, so that
// its maker, taking its lock next, finds it taken and makes another.
void removeUnmadeStages(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  const std::string prefix = std::string(kStage) + ".";
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e2;
    if (it->path().filename().string().rfind(prefix, 0) == 0 &&
        fs::is_directory(fs::symlink_status(it->path(), e2)))
      found.push_back(it->path());
  }
  for (const fs::path& unmade : found) {
    const fs::path lock = unmade / kStageLock;
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && locksNamedFile(fd, lock)) {
      TQ_MSG("INFO: removing " << unmade.c_str() << ", left by a run that did not begin");
      TQ_System::RemoveFileRecursively(unmade.c_str());
    }
    ::close(fd);
  }
}

int recoverStageAt(const std::filesystem::path& dirArg) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path dir = fs::absolute(dirArg, ec).lexically_normal();
  removeUnmadeStages(dir);
  const fs::path stage = dir / kStage;
  if (!fs::is_directory(fs::symlink_status(stage, ec))) return 0;
  if (heldStages().count(dir.string())) return 0;
  const fs::path lock = stage / kStageLock;
  const int fd = ::open(lock.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0) {
    struct stat held, named;
    const bool mine = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
                      ::stat(lock.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
                      held.st_ino == named.st_ino;
    if (!mine) {
      ::close(fd);
      return 0;
    }
    settleStage(dir, false);
    ::close(fd);
    return 1;
  }
  // A stage without a lock was made by an older build, whose runs left it
  // only when killed.
  if (errno != ENOENT) return 0;
  TQ_MSG("INFO: removing " << stage.c_str() << ", left by a run that did not end");
  settleStage(dir, false);
  return 1;
}

// The descriptor on lock that this process inherited from the process
// that started it, which made the stage and handed it on; -1 when none.
int inheritedLock(const std::filesystem::path& lock) {
  struct stat named;
  if (::lstat(lock.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return -1;
  DIR* fds = ::opendir("/proc/self/fd");
  if (!fds) return -1;
  int found = -1;
  while (const dirent* e = ::readdir(fds)) {
    char* end = nullptr;
    const long fd = std::strtol(e->d_name, &end, 10);
    struct stat st;
    if (end == e->d_name || *end != '\0' || fd == ::dirfd(fds)) continue;
    if (::fstat(static_cast<int>(fd), &st) == 0 && st.st_dev == named.st_dev &&
        st.st_ino == named.st_ino) {
      found = static_cast<int>(fd);
      break;
    }
  }
  ::closedir(fds);
  // The lock the starter took is this descriptor's own: taking it again
  // succeeds; another process's refuses.
  if (found < 0 || ::flock(found, LOCK_EX | LOCK_NB) != 0) return -1;
  ::fcntl(found, F_SETFD, FD_CLOEXEC);
  return found;
}

}  // namespace

TQ_String StagePath(const TQ_String& dir) {
  return TQ_String::JoinPath(dir.Length() > 0 ? dir : TQ_String("."), kStage);
}

int OpenStage(const TQ_String& dirArg) {
  namespace fs = std::filesystem;
  const std::string dir = AbsoluteFolder(dirArg);
  if (heldStages().count(dir)) return 0;
  const int inherited = inheritedLock(fs::path(dir) / kStage / kStageLock);
  if (inherited >= 0) {
    heldStages()[dir] = inherited;
    return 0;
  }
  recoverStageAt(dir);
  std::error_code ec;
  if (fs::exists(fs::symlink_status(fs::path(dir) / kStage, ec))) return 2;
  // A process clearing what killed makers left may take the lock of one
  // being made, before its maker: that one is left to it and another made.
  for (int attempt = 0;; attempt++) {
    const fs::path made = fs::path(dir) / (std::string(kStage) + "." + NewToken().c_str());
    if (::mkdir(made.c_str(), 0755) != 0) return 1;
    const fs::path lock = made / kStageLock;
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    const int openErr = errno;
    const bool locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && locksNamedFile(fd, lock);
    if (locked && TQ_System::RenameFile(made.c_str(), (fs::path(dir) / kStage).c_str()) == 0) {
      heldStages()[dir] = fd;
      return 0;
    }
    const int err = errno;
    if (fd >= 0) ::close(fd);
    const bool taken = !locked && (fd >= 0 || openErr == ENOENT);
    if (taken && attempt < 8) continue;
    if (!taken) TQ_System::RemoveFileRecursively(made.c_str());
    errno = err;
    return fs::exists(fs::symlink_status(fs::path(dir) / kStage, ec)) ? 2 : 1;
  }
}

int KeepInStage(const TQ_String& dirArg,
                const std::vector<std::pair<TQ_String, const TQ_String*>>& kept) {
  namespace fs = std::filesystem;
  const fs::path dir(AbsoluteFolder(dirArg));
  const fs::path keep = dir / kStage / kKept;
  std::error_code ec;
  fs::create_directories(keep, ec);
  if (ec) {
    errno = ec.value();
    return 1;
  }
  std::vector<std::string> words;
  for (const auto& [nameText, text] : kept) {
    const std::string name = nameText.c_str();
    if (!plainName(name)) continue;
    if (text) {
      FILE* out = std::fopen((keep / name).c_str(), "wbe");
      if (!out) return 1;
      const bool written = std::fputs(text->c_str(), out) >= 0;
      if ((std::fclose(out) != 0) || !written) return 1;
    } else if (!regularFile(dir / name)) {
      words.push_back("absent");
      words.push_back(name);
      continue;
    } else if (TQ_System::CpyFile((dir / name).c_str(), (keep / name).c_str()) != 0) {
      return 1;
    }
    words.push_back("kept");
    words.push_back(name);
  }
  return writeWords(dir / kStage / kUndo, words);
}

int KeepAsideOnUndo(const TQ_String& dirArg, const TQ_String& staged, const TQ_String& target) {
  namespace fs = std::filesystem;
  const std::string dir = AbsoluteFolder(dirArg);
  if (!heldStages().count(dir) || !plainName(staged.c_str()) || !plainName(target.c_str())) {
    errno = EINVAL;
    return 1;
  }
  const fs::path record = fs::path(dir) / kStage / kAside;
  std::vector<std::string> words;
  if (regularFile(record) && !readWords(record, words)) words.clear();
  for (size_t i = 0; i + 1 < words.size(); i += 2)
    if (words[i] == staged.c_str() && words[i + 1] == target.c_str()) return 0;
  words.push_back(staged.c_str());
  words.push_back(target.c_str());
  return writeWords(record, words);
}

bool StageKeeps(const TQ_String& dirArg) {
  const std::string dir = AbsoluteFolder(dirArg);
  return heldStages().count(dir) && regularFile(std::filesystem::path(dir) / kStage / kUndo);
}

int StageLock(const TQ_String& dirArg) {
  const auto it = heldStages().find(AbsoluteFolder(dirArg));
  return it == heldStages().end() ? -1 : it->second;
}

TQ_String KeptText(const TQ_String& dir, const TQ_String& name) {
  std::string text;
  ownFileText((std::filesystem::path(StagePath(dir).c_str()) / kKept / name.c_str()).string(), text);
  return TQ_String(text.c_str());
}

namespace {

void releaseStage(const std::string& dir) {
  auto it = heldStages().find(dir);
  if (it == heldStages().end()) return;
  ::close(it->second);
  heldStages().erase(it);
}

}  // namespace

void (*commitStageStep)() = nullptr;

int CommitStage(const TQ_String& dirArg, const std::vector<TQ_String>& placed,
                const std::vector<TQ_String>& removed, TQ_String& why) {
  namespace fs = std::filesystem;
  const std::string dir = AbsoluteFolder(dirArg);
  const fs::path stage = fs::path(dir) / kStage;
  if (!heldStages().count(dir)) {
    why = "this process holds no new run in " + TQ_String(stage.c_str());
    return 1;
  }
  std::vector<std::string> words;
  for (const TQ_String& n : placed) {
    if (!plainName(n.c_str()) || !regularFile(stage / n.c_str())) {
      why = "the new file " + TQ_String((stage / n.c_str()).c_str()) + " is not there";
      return 1;
    }
    words.push_back("place");
    words.push_back(n.c_str());
  }
  for (const TQ_String& n : removed) {
    if (!plainName(n.c_str())) continue;
    words.push_back("remove");
    words.push_back(n.c_str());
  }
  if (writeWords(stage / kCommitStage, words) != 0) {
    why = "cannot write the commit record " + TQ_String((stage / kCommitStage).c_str()) + ": " +
          std::strerror(errno);
    return 1;
  }
  if (commitStageStep) commitStageStep();
  settleStage(dir, true);
  releaseStage(dir);
  return 0;
}

void LeaveStage(const TQ_String& dirArg) { releaseStage(AbsoluteFolder(dirArg)); }

void DropStage(const TQ_String& dirArg) {
  const std::string dir = AbsoluteFolder(dirArg);
  if (!heldStages().count(dir)) return;
  settleStage(dir, true);
  releaseStage(dir);
}

int RecoverStage(const TQ_String& dir) {
  if (dir.Length() == 0) return 0;
  return recoverStageAt(dir.c_str());
}


std::vector<TQ_String> FoldersAbove(const TQ_String& own, const TQ_String& top) {
  namespace fs = std::filesystem;
  std::vector<TQ_String> folders;
  if (own.Length() == 0 || top.Length() == 0) return folders;
  std::error_code ec;
  const fs::path o = fs::absolute(own.c_str(), ec).lexically_normal();
  const fs::path t = fs::absolute(top.c_str(), ec).lexically_normal();
  const fs::path rel = o.lexically_relative(t);
  if (ec || rel.empty() || rel == "." || *rel.begin() == "..") return folders;
  fs::path at = t;
  for (const fs::path& part : rel) {
    folders.push_back(TQ_String(at.string().c_str()));
    at /= part;
  }
  return folders;
}

}  // namespace tq_commit
