// Class files of the attributes directories: looking a file up (the user
// attributes directory wins), listing files of one extension, reading a
// class's attribute tree and its default-setting lines, and appending a
// class default.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "TQ_FileText.h"
#include "TQ_Object.h"
#include "TQ_System.h"
#include "TQ_TextReader.h"

namespace {

// Makes the text end in exactly the slash it needs: "conf" becomes "conf/", "conf/" stays as it
// is, and an empty text becomes "/", the root directory.
TQ_String asDirectory(const TQ_String& dir) {
  TQ_String d = dir;
  if (d.Length() == 0 || d.c_str()[d.Length() - 1] != '/') d.Append("/");
  return d;
}

// Joins directory, optional subfolder, name and optional extension in that order; a null subFolder
// or extension is left out. Nothing here checks that the result exists.
TQ_String pathIn(const TQ_String& dir, const char* name, const char* extension,
                 const char* subFolder) {
  TQ_String path = dir;
  if (subFolder) path.AppendName(subFolder, '/');
  path.AppendName(name, '/');
  if (extension) path.AppendExtension(extension);
  return path;
}

}  // namespace

void TQ_Object::SetAttributesDirectory(const TQ_String& dir) {
  _attributesDirectory = asDirectory(dir);
}

void TQ_Object::SetUserAttributesDirectory(const TQ_String& dir) {
  _userAttributesDirectory = asDirectory(dir);
}

// Only the user's path is tested. The shared path is returned even when no such file exists, so a
// caller must be ready for the open to fail.
TQ_String TQ_Object::AttributeFile(const char* name, const char* extension, const char* subFolder) {
  TQ_String user = pathIn(_userAttributesDirectory, name, extension, subFolder);
  if (TQ_System::FileExists(user)) {
    TQ_MSG("user-specific " << user);
    return user;
  }
  return pathIn(_attributesDirectory, name, extension, subFolder);
}

TQ_List<TQ_String> TQ_Object::AttributesFilesList(const char* extension, const char* subFolder) {
  TQ_String system = _attributesDirectory;
  TQ_String user = _userAttributesDirectory;
  if (subFolder) {
    system.AppendName(subFolder, '/');
    user.AppendName(subFolder, '/');
  }
  // The shared directory's names come first and the user's after them. Nothing is merged, so a
  // name found in both is listed twice.
  TQ_List<TQ_String> names = TQ_System::FilesList(system, extension);
  TQ_List<TQ_String> more = TQ_System::FilesList(user, extension);
  for (int i = 0; i < more.count; i++) names.Append(more[i]);
  return names;
}

TQ_Attribute* TQ_Object::CreateAttributes(const TQ_String& name, const TQ_Attribute* base) {
  // A name starting with "obj." is handed on as the attribute text itself, and no file is looked
  // up for it.
  if (std::strncmp(name.c_str(), "obj.", 4) == 0) return new TQ_Attribute(name.c_str(), base, 0);
  TQ_String path = AttributeFile(name.c_str(), "atr", nullptr);
  std::string text;
  // An unreadable file gives null, which a caller has to test for; otherwise the caller receives a
  // newly allocated tree that nothing here keeps hold of.
  if (TQ_ReadFileText(path.c_str(), text) != 0) {
    TQ_MSG("cannot open attribute file " << path << "!");
    return nullptr;
  }
  return new TQ_Attribute(text.c_str(), base, 0);
}

void TQ_Object::ReadInitializationMacro(const TQ_String& className, TQ_List<TQ_String>& list) {
  // The list doubles as the record that the file was read. Its first entry is a marker, "follow"
  // before the lines or "none" when the file could not be opened; a missing file leaves the list
  // empty, so the next call looks again.
  if (list.count > 0) return;
  TQ_String path = AttributeFile(className.c_str(), "def", nullptr);
  if (!TQ_System::FileExists(path)) return;
  // A FIFO or device named so would keep the program waiting, or reading
  // without end: only a regular file is read.
  int notRegular = 0;
  std::FILE* file = TQ_System::OpenRegularFile(path, &notRegular);
  if (notRegular) TQ_MSG("cannot read default-attributes file " << path << ": not a regular file");
  TQ_TextReader in(file);
  struct Closer {
    std::FILE* f;
    ~Closer() {
      if (f) std::fclose(f);
    }
  } closer{file};
  if (!in.IsOpen()) {
    list.Append("none");
    return;
  }
  list.Append("follow");
  std::string line;
  while (in.ReadLine(line)) list.Append(line.c_str());
}

int TQ_Object::SetClassDefault(const TQ_String& className, const TQ_String& id,
                               const TQ_String& value) {
  // The line goes to the user's file when there is one, else to the shared one. Appending keeps
  // the earlier lines, and the empty object path makes it read set("", "<id>", "<value>").
  TQ_String path = AttributeFile(className.c_str(), "def", nullptr);
  FILE* out = std::fopen(path.c_str(), "a");
  if (!out) {
    TQ_MSG("W:cannot open default-attributes-file " << path << "! (Missing permissions?)");
    return 1;
  }
  std::fprintf(out, "%s\n", CommandString("", id, value).c_str());
  std::fclose(out);
  return 0;
}

TQ_String TQ_Object::ListOfAttributesOfType(const TQ_String& kind,
                                            const TQ_Object* relativeTo) const {
  TQ_List<TQ_String> ids;
  Attributes()->GetIdsOfTypeRec(kind, ids);
  TQ_String list;
  const TQ_String path = IdAbs(relativeTo);
  // Each entry has the "path:id" form that ParseRemoteCommand splits, with the path taken relative
  // to relativeTo. Components add their own entries after those of this object.
  for (int i = 0; i < ids.count; i++) list.Append(path + ":" + ids[i] + "%TQ_SEP%");
  for (int i = 0; i < _components.count; i++)
    list.Append(_components[i]->ListOfAttributesOfType(kind, relativeTo));
  return list;
}
