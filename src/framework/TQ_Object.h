// TQ_Object: the root class of every object of the system. An object lives in
// one tree (owned components and references), is addressed by a path of ids,
// and exposes all its state and actions as text attributes read with Get and
// written or run with Set. Command lines and macro files drive the tree; class
// files of the attributes directory shape every class at run time.
//
// Sources by topic: TQ_Object.cpp (construction, class start-up, tree),
// TQ_Object_paths.cpp (ids, paths, walks), TQ_Object_get_set.cpp (the id
// chain, variables, stamps), TQ_Object_commands.cpp (command lines),
// TQ_Object_macro.cpp (macro files), TQ_Object_classfiles.cpp (attribute files
// and defaults), TQ_Object_classvars.cpp (class variables, parameter sets),
// TQ_Object_project.cpp (saving to and loading from project directories),
// TQ_Object_background.cpp (starting the program again in the background),
// TQ_Object_doc.cpp (documentation texts), TQ_Object_script.cpp (what scripts
// see: the prelude and its host functions), TQ_Object_html.cpp (full labels
// and the HTML reference).
#pragma once

#include <ctime>
#include <type_traits>

#include "TQ_Attribute.h"
#include "TQ_ClassStatics.h"
#include "TQ_IdRow.h"
#include "TQ_List.h"
#include "TQ_ParameterSet.h"
#include "TQ_Stream.h"
#include "TQ_String.h"

class TQ_Object {
  TQ_CLASS_STATICS

 public:
  int _active;                                        // "Active"
  TQ_Object* (*_componentCreator)(const TQ_String&);  // "AddNewComponent" factory; never set
  int _suppressCreatingComponents;                    // "SuppressCreatingComponents"
  long _updateTime;                                   // stamp of the last Update pass
  TQ_String _id;
  TQ_Object* _parent;               // owner; null at the root
  TQ_List<TQ_Object*> _components;  // owned entries and references
  TQ_List<char> _isReference;       // parallel to _components: 0 owned, 1 reference
  TQ_List<TQ_String> _execTimeIds;
  TQ_List<long> _execTimes;                   // parallel to _execTimeIds
  mutable TQ_List<TQ_String> _variableNames;  // reading a variable creates it
  mutable TQ_List<TQ_String> _variableValues;
  TQ_String _macroFileName;        // "MacroFileName"
  int _macroRepetitions;           // "MacroRepetitions"
  TQ_String _projectDir;           // "ProjectDir"
  TQ_String _filesDir;             // where the files of the last save or load are; "" none
  // Made with its owner, which holds it by pointer: it is never deleted,
  // unloaded or detached on its own.
  int _fixedPart = 0;
  // The data file whose load failed ("" none) and a digest of what the
  // object would write as data right after: while the data written would
  // still be that, a save never writes it over the file.
  TQ_String _dataNotLoaded;
  unsigned long long _dataNotLoadedDigest = 0;
  mutable int _parameterSetIndex;  // into _parsets; -1 none

  // Class-wide state.
  static TQ_String _attributesDirectory;       // ends in "/" once set
  static TQ_String _userAttributesDirectory;   // searched first; "" the working directory
  static TQ_String _userApplicationDirectory;  // holds the class-variable files
  static TQ_String _execStatus;                // failure text of the last operation; "" success
  static long _clock_t0;                       // origin of all stamps
  static int _object_counter;                  // objects constructed so far
  static int _lang;                            // 0 English, 1 German
  static TQ_String _language;                  // "default" or a language word
  static int _reportCommands;
  static int _explainCommands;
  static TQ_List<TQ_Object*> _curObj;     // objects whose scripts run, innermost last
  static TQ_List<TQ_Object*> _held;       // objects the program holds (see Hold), stacked
  static TQ_List<TQ_Object*> _heldTrees;  // held with everything below them
  static TQ_List<TQ_String> _macroFileNameStack;
  static TQ_String _macroComment;
  static int _macroFigure;
  static long _commandsNotParsed;  // command strings refused by their form, ever
  static TQ_List<TQ_ParameterSet> _parsets;
  static int (*_signalFunction)();  // interrupt poll (Ctrl-C in the program)
  // Set by the application: 1 (with a message and _execStatus) when
  // deleting or unloading o (action "delete" or "unload") would take away
  // what a run in another process or a saved simulation works with.
  static int (*_removalRefused)(const TQ_Object& o, const char* action);
  static int (*py_run_simple_string)(const char*);  // foreign macro hook; never set
  static int _argc;
  static char** _argv;
  static TQ_String _about;
  static int _viewerWidth;
  static int _viewerHeight;
  static float _viewerBgCol[3];

  // The object is constructed with the parent it will be added to; the
  // constructor does not add it.
  TQ_Object(const TQ_String& id, TQ_Object* parent);
  TQ_Object(const TQ_Object&) = delete;
  TQ_Object& operator=(const TQ_Object&) = delete;

  // Virtual operations, in this order for every class.
  virtual ~TQ_Object();
  virtual const TQ_Attribute* Attributes() const { return _attributes; }
  virtual TQ_String Get(const TQ_String& id) const;
  virtual int Set(const TQ_String& id, const TQ_String& value);
  virtual int SetDefault(const TQ_String& id, const TQ_String& value) const;
  virtual void Update();
  virtual void RemoveFromDisc();
  // After a delete or rename moved or removed files of the project: the
  // objects of this tree kept in their own directory whose saved text
  // changed since the stamp (a member list, a path that followed) are
  // written again, so that the project on disc loads whole.
  void SaveFollowersOnDisc(long since);
  // The objects kept in their project, outside top, whose member list as
  // saved on disc names top or something below it (appended to out).
  void SavedListsNaming(const TQ_Object* top, TQ_List<TQ_Object*>& out);
  // Saves it where its project keeps it, when that project was saved to or
  // loaded from its directory: itself if its files are there, or, never
  // saved, the highest of its ancestors never saved either. 1 when saved.
  int SaveIntoItsProject();
  // Whether another process put new files of it in place in its project
  // directory since this process last read or wrote them there.
  bool SavedElsewhereSinceSeen() const;
  virtual int IsOfType(const TQ_String& type) const;
  virtual void SaveAttributes(const TQ_String& file) const;
  virtual int SaveData(TQ_Stream& /*stream*/) const { return 0; }
  virtual int LoadData(TQ_Stream& /*stream*/) { return 0; }
  virtual void LoadFinalize() {}
  virtual TQ_Object* CreateComponent(const TQ_String& /*id*/, const TQ_String& /*type*/) {
    return nullptr;
  }
  // CreateComponent for a component found on disc: its id stays the name
  // of its directory.
  TQ_Object* CreateComponentFromDisc(const TQ_String& id, const TQ_String& type);
  virtual void UnloadAllContainers(const TQ_String& unused);
  virtual long ExecTime(const TQ_String& id) const;
  virtual int SaveClassVariables() const;
  // 1 when a project save into dir must leave the files of this object and
  // its subtree as they are (another process works on them); the object
  // gives the warning, and the save goes on with the rest of the tree.
  virtual int KeepsFilesOnSave(const TQ_String& /*dir*/) { return 0; }
  // 1 (with a message and _execStatus) when the "DeleteComponent" command
  // must leave this object: deleting it would remove files that another
  // process works on.
  virtual int RefusesDeletion(const TQ_String& /*action*/) const { return 0; }
  // Asked of every object of the tree before `renamed` (this object or any
  // other) gets a new id, which moves its directory: 1 (with a message and
  // _execStatus) when that would move or strand files another process works
  // on.
  virtual int RefusesRenaming(const TQ_Object& /*renamed*/, const TQ_String& /*action*/) const {
    return 0;
  }
  // Told every object of the tree after `renamed` (called oldId before) got
  // its new id, so that a path it keeps to that object, or into it, follows.
  // Here: an object referring to it counts as changed, so that a save
  // writes the references (a group's members) by their new paths.
  virtual void FollowRenaming(const TQ_Object& renamed, const TQ_String& oldId);
  // What a path relative to this object that led to renamed, or into it,
  // before that object was called oldId reads now; any other path as it is.
  TQ_String PathAfterRenaming(const TQ_String& path, const TQ_Object& renamed,
                              const TQ_String& oldId) const;

  // Tree.
  void AddComponent(TQ_Object* child);
  void AppendComponent(TQ_Object* other);
  int RemoveComponent(const TQ_String& id);
  void Detach(const TQ_String& unused);
  void RemoveAllReferencesTo(const TQ_Object* obj);

  // While one lives, the ids among parent's components are looked up and
  // numbered without walking over them, so that adding many components at
  // once (the lines of one file) costs n log n, not n^3. Additions keep
  // the index; any other change of the components makes it rebuild.
  class IdIndex;
  class ScopedIdIndex {
   public:
    explicit ScopedIdIndex(TQ_Object& parent);
    ~ScopedIdIndex();
    ScopedIdIndex(const ScopedIdIndex&) = delete;
    ScopedIdIndex& operator=(const ScopedIdIndex&) = delete;

   private:
    TQ_Object& _parent;
  };
  // The components were changed other than by adding one at the end.
  void IdIndexStale();
  IdIndex* _idIndex = nullptr;  // while a ScopedIdIndex lives
  // The references anywhere in this object's tree to top and to the objects
  // below it: removed when remove is not 0; with markChanged, every object
  // that held one is stamped as changed (its saved member list is out of
  // date and must be saved again).
  void ReferencesInto(TQ_Object* top, int remove, int markChanged);
  // 1 (with a message and _execStatus) when obj or an object below it runs
  // a script or formula (is on _curObj): deleting or unloading it would
  // pull the object from under the running code.
  // The same for an object that a running loop or run of the program holds
  // (see Hold): deleting it would pull it from under the loop.
  static int RefusedWhileScriptRuns(const TQ_Object* obj, const char* action);
  // The same for held objects only: a command that replaces what a run or a
  // loop works with (the particles, the mesh, its cells) is refused, while a
  // script may change the object it runs on.
  static int RefusedWhileHeld(const TQ_Object* obj, const char* action);
  // 1 (with a message and _execStatus) when obj is a part its owner keeps
  // (_fixedPart): action ("delete", "unload", "detach") would leave the
  // owner without it.
  static int RefusedFixedPart(const TQ_Object* obj, const char* action);
  // The same for a command that gives the object's tree another project
  // directory (dir, when it is not the one it has): a run writes its time
  // steps, status and lock where its simulation's directory is.
  int RefusesMoveWhileHeld(const TQ_String& dir) const;
  // Set by RefusedWhileScriptRuns, cleared by whoever asks: a host routine
  // turns such a refusal into a run-time error of the script that asked.
  static int _refusedInUse;
  // Keeps an object in use (not to be deleted or unloaded, nor anything
  // above it) for the life of the Hold: the program holds what it loops
  // over, or runs with, while scripts it calls may change the tree.
  class Hold {
   public:
    // With withReferences, also every object below obj and every object
    // referenced from obj's tree (the members of its groups): what a run
    // of obj works with.
    explicit Hold(TQ_Object* obj, int withReferences = 0);
    // Every object of list (a loop's candidates).
    explicit Hold(const TQ_List<TQ_Object*>& list);
    ~Hold() {
      _held.count -= _count;
      _heldTrees.count -= _trees;
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    int _count = 0;
    int _trees = 0;
  };
  // Whether obj or an object below it runs a script or is held.
  static int InUse(const TQ_Object* obj);
  // Whether obj or an object below it is held (see Hold).
  static int IsHeld(const TQ_Object* obj);
  int DeleteComponent(const TQ_String& id);
  // Which entries a command that removes by name may take.
  enum EntryKind { kAnyEntry, kOwnedEntry, kReferenceEntry };
  // The id of the entry of that kind a delete, unload or remove command
  // names, by id or by a path to the object from this object or from the
  // root (the named object itself is not loaded for it). When none matches:
  // "" with the message and _execStatus naming the action, the name and
  // where it was looked for. Internal callers that expect a miss use
  // DeleteComponent and RemoveComponent directly.
  TQ_String EntryIdNamed(const TQ_String& name, EntryKind kind, const char* action) const;
  TQ_Object* Component(const TQ_String& id) const;
  TQ_Object* Root();
  const TQ_Object* Root() const;
  // Whether o is ancestor or lies below it (false for a null o).
  static bool IsWithin(const TQ_Object* o, const TQ_Object* ancestor) {
    for (; o; o = o->_parent)
      if (o == ancestor) return true;
    return false;
  }
  // Removes entry index of _components and its flag together.
  void removeEntry(int index);

  // Identity. An id longer than kMaxIdLength cannot name a project
  // directory: a new object's is cut, a rename to one is refused.
  static constexpr int kMaxIdLength = 200;
  void Id(const TQ_String& newId);
  const TQ_String& Id() const { return _id; }
  TQ_String Type() const;
  TQ_String IdTyped() const { return _id + "." + Type(); }
  TQ_String IdAbs(const TQ_Object* relativeTo = nullptr) const;
  void ProjectDir(const TQ_String& dir);
  TQ_String IdVis() const;

  // Paths. A path that names nothing gives null; a missing child whose
  // project directory holds exactly one attribute file is created and loaded.
  TQ_Object* ObjectById(const char* path);
  TQ_Object* ObjectById(const char* path) const;
  // The object a path given as a value names: looked up from this object
  // first, then from the root, so that "Project/..." works wherever a
  // relative path does. LookedUpFrom is the refusal's "(looked up from ...)".
  TQ_Object* FindObject(const TQ_String& path) const;
  TQ_String LookedUpFrom() const;
  TQ_Object* ObjectByIndexPath(unsigned n, const unsigned* indices);
  // Whether p is an object that is constructed and not yet destroyed.
  static int IsLiveObject(const void* p);

  // Lists and walks; list texts end every item with "%TQ_SEP%".
  TQ_String GetComponentList() const;
  TQ_String GetRecursiveComponentList() const;
  TQ_String ObjectsOfTypeList(const TQ_String& type, const TQ_Object* relativeTo,
                              const char* idPart) const;
  void GetObjectsOfType(const TQ_String& type, TQ_List<TQ_Object*>& out);
  void GetComponentsRec(TQ_List<TQ_Object*>& out);
  void GetTypesList(TQ_List<TQ_String>& out) const;
  void GetTypesListRecursive(TQ_List<TQ_String>& out) const;
  int NumObjects() const;
  static void PrintTree(const TQ_Object* obj, int depth);
  void SortComponentsByIds();
  static int CompareIds(const void* a, const void* b);
  // Sets each attribute of this object to what other answers for it.
  virtual void AssignAttributesOf(const TQ_Object* other,
                                  const TQ_List<TQ_String>& excludedSetIds);
  void AssignAttributesOf(const TQ_Object* other, const TQ_Attribute* node,
                          const TQ_List<TQ_String>& excludedSetIds);

  // Stamps (process clock ticks since _clock_t0, strictly increasing).
  void SetExecTime(const TQ_String& id);
  long ExecTimeRec(const TQ_String& id) const;
  long ModificationTime() const;
  long ModificationTimeRec() const;
  static long CurrentStamp();

  // Variables ("$" names).
  static int IsVariableName(const TQ_String& name);
  TQ_String VariableValue(const TQ_String& name) const;
  void SetVariableValue(const TQ_String& name, const TQ_String& value);
  // 1 (with _execStatus) when the variable must keep its value now: a
  // running command reads it. SetVariableValue then leaves it.
  virtual int RefusesVariable(const TQ_String& /*name*/) const { return 0; }
  void SetVariableValue(const TQ_String& assignment);
  TQ_String VariableValues() const;
  void VariableValues(const TQ_String& list);

  // Remote ("path:id") and type-wide ("Type::id") commands.
  static int ParseRemoteCommand(const TQ_String& text, TQ_String& path, TQ_String& id);
  int SetForAllObjectsOfType(const TQ_String& type, const TQ_String& id, const TQ_String& value);

  // Attribute names, parameter-set state and small services.
  void GetAttributeNames(TQ_List<TQ_String>& out, const TQ_Attribute* node, char kind,
                         char visibleOnly, char labels) const;
  TQ_String AttributeNamesList(char kind, char visibleOnly, char labels) const;
  int IsParameterSet(int index) const;
  TQ_String ParameterSet() const;
  void ParameterSet(const TQ_String& name);
  // Base-10 number of a value as strtol reads it (0 for no digits).
  static int ValueToInt(const TQ_String& value);
  static TQ_String Arglist();
  static TQ_String ArglistSep();
  static int Signal();
  static void SetError(const char* text);
  TQ_String SaveVis() const;

  // Languages and labels.
  static TQ_String LanguageOptions();
  static void SetLanguage(const TQ_String& language);
  static TQ_String Label(const TQ_Attribute* node);
  static TQ_String Label(const TQ_Object* obj);
  // Documentation text of a node (its "doc" child in the current language,
  // with a remark on how the attribute is saved and its ids), or of the root
  // of an object's tree; "" for null.
  static TQ_String DocText(const TQ_Attribute* node);
  static TQ_String DocText(const TQ_Object* obj);

  // Command lines.
  static TQ_String CommandString(const TQ_String& obj, const TQ_String& attr,
                                 const TQ_String& value);
  TQ_String CommandString(const TQ_Object* target, const TQ_String& attr,
                          const TQ_String& value) const;
  TQ_String CommandString(const TQ_Object* target, const TQ_Attribute* node, const TQ_String& value,
                          int allOfType) const;
  // 0 parsed (verb "set"/"get", or "" for a comment); 1 verb or object, 2
  // attribute, 3 value malformed; 4 a get into something not a variable.
  // written, when given, receives the value as the line holds it (masked).
  int ParseCommandString(const TQ_String& line, TQ_String& verb, TQ_String& obj, TQ_String& attr,
                         TQ_String& value, TQ_String* written = nullptr) const;
  void ExecCommand(const TQ_String& line, int noExplanation);

  // Macro files.
  void ExecMacro(const TQ_String& fileName, int noExplanation);

  // Class files.
  static void SetAttributesDirectory(const TQ_String& dir);
  static void SetUserAttributesDirectory(const TQ_String& dir);
  // The user's own directory ($HOME/.<program>/, made when missing, from
  // _argv), and the user attributes directory where none is set: what the
  // first object sets, for a start that looks up class files before one.
  static void SetUserApplicationDirectory();
  static TQ_String AttributeFile(const char* name, const char* extension, const char* subFolder);
  static TQ_List<TQ_String> AttributesFilesList(const char* extension, const char* subFolder);
  static TQ_Attribute* CreateAttributes(const TQ_String& name, const TQ_Attribute* base);
  static void ReadInitializationMacro(const TQ_String& className, TQ_List<TQ_String>& list);
  static int SetClassDefault(const TQ_String& className, const TQ_String& id,
                             const TQ_String& value);
  TQ_String ListOfAttributesOfType(const TQ_String& kind, const TQ_Object* relativeTo) const;

  // Class variables and parameter sets.
  static void ReadClassVariables(const TQ_String& className, TQ_List<TQ_String>& list);
  static int WriteClassVariables(const TQ_String& className, TQ_List<TQ_String>& list);
  static const char* ClassVariable(const TQ_List<TQ_String>& list, const TQ_String& name);
  static void ClassVariable(TQ_List<TQ_String>& list, const TQ_String& name,
                            const TQ_String& value);
  static void ParameterSetsAppend(const char* className);
  static TQ_String ParameterSetOptions();
  int SaveClassVariablesRec() const;

  // Class scripts (through the script binding).
  void* Load_ORX_SCI_code(const TQ_String& nameOrText);
  int orx_sci_Get(void* ns, const TQ_String& id, TQ_String& out) const;
  int orx_sci_Set(void* ns, const TQ_String& id, const TQ_String& value);
  void Execute_ORX_SCI_code(const TQ_String& path);
  static int _orx_sci_globalNamespaceDefined;  // prelude parsed, host functions bound
  static TQ_String _orxSciGlob;                // the prelude text
  // The object at path seen from the innermost current object; null when it
  // names nothing or no script is running.
  static TQ_Object* ObjectFromCurrentById(const char* path);
  static void List_ORX_SCI_predefined(const TQ_String& unused);
  // Host functions of the prelude. Scripts pass every argument by address;
  // texts written into a script's array never go past its end (a text that
  // does not fit is a run-time error of the script).
  static int StaticSet(char* objId, char* attr, char* value);
  static void StaticGet(char* objId, char* attr, char* value);
  static int GetError(char* msg);
  static int ListSize(char* list);
  static int GetListElement(char* list, int* i, char* s);
  static void add_id(char* path, char* id);
  static int cut_id(char* path, char* id);
  static void add_name(char* path, char* name);
  static int cut_name(char* path, char* name);
  static void add_extension(char* name, char* ext);
  static void cut_extension(char* name, char* ext);
  static int make_directory(char* name);

  // Documentation: full labels, formula and reference expansion, the HTML
  // reference of a subtree or of every class of the attributes directory.
  static TQ_List<TQ_Attribute*> _allAttributes;  // every class tree, without base trees
  static TQ_String FullLabel(const TQ_String& type, const TQ_String& id);
  static int ExpandFormulaHtml(TQ_String& text);
  static void ExpandFormulaFox(TQ_String& text);
  static void ResolveDocReferences(TQ_String& text, int link, const TQ_String& fileName);
  static void WriteHtmlReferenceRecursive(const TQ_Attribute* node, TQ_List<TQ_String>& types,
                                          TQ_List<TQ_String>& index, FILE* file, int level);
  static void WriteHtmlReferenceRecursive(const TQ_Object* obj, TQ_List<TQ_String>& types,
                                          TQ_List<TQ_String>& index, FILE* file);
  void WriteHtmlReferenceRecursive(const TQ_String& fileName) const;
  void WriteEntireHtmlReference(const TQ_String& fileName) const;

  // Project directories: <dir>/<Type>.atr (command lines that set the saved
  // attributes again) and <dir>/<Type>.dat (the class's data block), one
  // sub-directory per owned component. Failures are reported only through
  // _execStatus. An object whose files exist and that did not change since
  // its last save or load is not written again.
  void SaveAs(const TQ_String& dir);
  // The "SaveAs" command: refused (message and status) onto a directory that
  // holds another object, which the save would overwrite.
  void SaveAsCommand(const TQ_String& dir);
  void Save(const TQ_String& unused);
  void SaveProjectAs(const TQ_String& dir);
  void SaveProject(const TQ_String& unused);
  // Attribute lines of this object (of its subtree, references included) into
  // a file; "" means _macroFileName. The stream forms write paths relative to
  // relativeTo.
  void SaveAttributesRecursively(const TQ_String& file) const;
  void SaveAttributes(const TQ_Object* relativeTo, const TQ_Attribute* node, FILE* out) const;
  void SaveAttributesRecursively(const TQ_Object* relativeTo, FILE* out) const;
  void Load(const TQ_String& dir);
  // Components first (those in memory, then those found on disc), then this
  // object's own files; "" means _projectDir.
  void LoadProject(const TQ_String& dir);
  void LoadComponent(const TQ_String& name);
  void UnloadComponent(const TQ_String& name);
  // Names in the project directory without extension that are no component.
  TQ_String UnloadedComponentsList() const;

  // Starts this program again as a detached process with the argument text
  // (words, quotes and ">"/">>" redirections as TQ_System::Command reads
  // them; no shell). A failed start leaves its message in _execStatus.
  static void StartInBackground(const TQ_String& arguments);

 protected:
  // Loads a class's files at its first construction (attribute tree with the
  // base tree appended, class script, class variables, default lines) and
  // its parameter sets once. The caller checks the tree afterwards.
  void ClassStartUp(const TQ_ClassStatics& cls, const TQ_Attribute* baseAttributes);
  // Runs entries 1.. of a class's default lines on this object.
  void ExecInitializationCommands(const TQ_List<TQ_String>& lines);

  // Own-id steps of the Get/Set chain: 1 when a row answers or runs the id.
  // Set stamps the id after a row ran it.
  template <class T>
  static int GetByRow(const T& self, std::type_identity_t<TQ_IdRows<T>> rows, const TQ_String& id,
                      TQ_String& answer) {
    const TQ_IdRow<T>* row = TQ_FindGetRow<T>(rows, id);
    if (!row) return 0;
    _execStatus = "";
    answer = row->get ? row->get(self) : TQ_String(row->vis(self));
    return 1;
  }
  template <class T>
  static int SetByRow(T& self, std::type_identity_t<TQ_IdRows<T>> rows, const TQ_String& id,
                      const TQ_String& value) {
    const TQ_IdRow<T>* row = TQ_FindSetRow<T>(rows, id);
    if (!row) return 0;
    _execStatus = "";
    if (const char* why = row->refusal ? row->refusal(value) : nullptr) {
      refuseValue(self, id, value, why, row->get ? row->get(self) : TQ_String());
      return 1;
    }
    row->set(self, value);
    // The action may have deleted the object (a macro that deletes its player).
    if (IsLiveObject(&self)) self.SetExecTime(id);
    return 1;
  }

  // A value a number attribute cannot take: message and status, nothing set.
  static void refuseValue(const TQ_Object& self, const TQ_String& id, const TQ_String& value,
                          const char* why, const TQ_String& kept);

 private:
  // After the object was added without having been made with its parent: an
  // id that a sibling has is made unique (nothing is on disc under it yet).
  void takeUniqueId();
  TQ_Object* indexedComponent(const TQ_String& id) const;
  void indexAdded(TQ_Object* c);
  int parameterSetHolds(int index) const;
  TQ_String explanationText(const TQ_Object* target, const TQ_String& line, const TQ_String& attr,
                            const TQ_String& value) const;
};

// Host side of the script function "message".
void TQ_Object__Message(const char* text, const char* location);
