// What saving and loading an object's project directory share (private to
// the framework and the run control): the names of an object's files and
// what this process last read or wrote as them.
#pragma once

#include <sys/types.h>

#include <initializer_list>
#include <vector>

#include "TQ_List.h"
#include "TQ_String.h"

class TQ_Object;

namespace tq_objectfiles {

// <dir>/<type>.atr, and the data file next to an attribute file.
TQ_String attributeFileIn(const TQ_String& dir, const TQ_String& type);
TQ_String dataFileOf(const TQ_String& attributeFile);
// The type an object's files are named by.
TQ_String savedType(const TQ_Object& o);
// Why an attribute file of a project cannot be replayed; "" when it can.
TQ_String unreadableAttributeFile(const TQ_String& path);
// Whether two directory texts name the same existing directory.
bool sameDirectory(const TQ_String& a, const TQ_String& b);
// Whether dir holds saved objects.
bool holdsProject(const TQ_String& dir);
// A digest of the data block o writes now; false when it cannot be made.
bool dataDigest(const TQ_Object& o, unsigned long long& digest);
// Which file stood at a path when it was looked at: a save of another
// process puts a new one in its place.
struct FileSeen {
  bool exists = false;  // a regular file
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  long long mtime = 0;  // ns
};
FileSeen fileSeenOf(int fd);
// Notes the files of o in dir as read or written by this process now. The
// data file is digested, unless it is the very file noted before.
void noteFilesSeen(const TQ_Object& o, const TQ_String& dir, const TQ_String& atr,
                   const TQ_String& dat);
// The same with the data file as it was read or written (datSeen) and the
// digest of its bytes, taken as they passed through the reader or writer.
void noteFilesSeen(const TQ_Object& o, const TQ_String& dir, const TQ_String& atr,
                   const TQ_String& dat, const FileSeen& datSeen, unsigned long long datDigest);
// Notes that o's data file, as last noted, holds its block in an older form
// than a save writes (the digest noted is that of the block a save would
// write of it): a save that replaces the file says so.
void noteDataReadInOlderForm(const TQ_Object& o, unsigned long long digest);
void forgetFilesSeen(const TQ_Object* o);
// Notes that o's settings did not load from its attribute file atr (kept
// until the next load of o): a save would put the settings it was left with
// in their place.
void noteAttributesNotLoaded(const TQ_Object& o, const TQ_String& atr);
// Notes dir as a folder a load passed over: it holds files but no attribute
// file, so no object of the project is made of it.
void notePassedOver(const TQ_String& dir);
// Why saving o into dir would put it among files that are none of its
// own (those of a folder a load passed over); "" when it would not.
TQ_String passedOverFolderOf(const TQ_Object& o, const TQ_String& dir);
// All that o owns below it, at any depth, appended to out.
void ownedBelow(const TQ_Object& o, std::vector<TQ_Object*>& out);
// Whether a command leaves what an object's files hold as it was: saving
// and loading (but for "Save" and "Load" themselves, the references a
// change is compared with), writing out, showing, stepping through results.
// The one list of them: a save's skipping of unchanged objects and the
// menu's question at quit both go by it.
bool changesNothingSaved(const TQ_String& id);
// Whether o holds what it last saved or loaded here: nothing changed it since.
bool unchangedSinceSavedOrRead(const TQ_Object& o);
// Whether o's "$" variables differ from those it last saved or loaded
// (variables record no change time).
bool variablesChangedSinceSeen(const TQ_Object& o);
// Sets the named attributes of o as its attribute file in its project
// directory holds them (those the file lacks stay).
void replaySavedAttributes(TQ_Object& o, std::initializer_list<const char*> ids);
// Counts o's files in its project directory as read here, as a load would,
// when they hold the attribute text o would write now; true when they do.
// With changedSince, the attributes set here from that stamp on are left
// out of the comparison and stay changes to save.
bool takeFilesOnDiscAsRead(TQ_Object& o, long changedSince = 0);

// Puts the stamps of the objects back as they were when it goes out of
// scope: what reading stored results makes of them is no change that a save
// or the question at quit would count. The objects must outlive it.
class StampsKept {
 public:
  explicit StampsKept(const std::vector<TQ_Object*>& objects);
  ~StampsKept();
  StampsKept(const StampsKept&) = delete;
  StampsKept& operator=(const StampsKept&) = delete;

 private:
  struct Kept {
    TQ_Object* object;
    TQ_List<TQ_String> ids;
    TQ_List<long> times;
  };
  std::vector<Kept> kept_;
};

}  // namespace tq_objectfiles
