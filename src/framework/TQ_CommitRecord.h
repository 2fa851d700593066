// Putting several files in place in one step that a kill cannot split.
// A save writes its files under temporary names beside their places and a
// run over stored results writes its new state into a stage folder beside
// the old one; a record that lists what goes where is put in place whole
// before anything moves, so that the next load or save finishes what a
// killed process began (or, without a record, gives the old state back).
// Whether the writer still lives is told by a lock the kernel releases
// when it dies, never by a process id.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "TQ_String.h"

namespace tq_commit {

// Save records are named ".save_commit.<token>", their locks
// ".save_commit.<token>.lock", the temporary files "<file>.<token>.saving".
inline constexpr char kRecordPrefix[] = ".save_commit.";

// A random token naming one writer's files: several machines, containers
// and rebooted hosts sharing a project never take the same one.
TQ_String NewToken();
bool IsToken(const std::string& t);

TQ_String LockPath(const TQ_String& recordDir, const TQ_String& token);
std::string AbsoluteFolder(const TQ_String& dir);

// Opens (creating) path and locks it for as long as the descriptor lives,
// waiting for another holder; the lock is on the file the name still gives
// (a cleaner may have removed the file meanwhile). The descriptor, or -1.
int LockNamedFile(const TQ_String& path);

// Removes path when no live process holds its lock (a leftover of a writer
// that died); 1 when it was removed.
int RemoveUnheld(const TQ_String& path);

// Whether the save of token is alive: its lock file, in dir or a folder
// above it (the save's record folder), is held.
bool LiveSave(const std::filesystem::path& dir, const std::string& token);

// Writes a save's record of renames (temporary, target) at path, whole or
// not at all: 0, or 1 with errno.
int WriteRecord(const TQ_String& path, const TQ_String& recordDir,
                const std::vector<std::pair<TQ_String, TQ_String>>& renames);

// Finishes the saves and stages that ended unfinished (their writer died)
// in the folders starts and, when recursive, the folders of the objects
// saved below them; removes what such writers left. The folders shallow
// are looked at without what lies below them. What a live writer holds is
// left alone.
void FinishUnfinished(const std::vector<TQ_String>& starts, bool recursive,
                      const std::vector<TQ_String>& shallow = {});

// The folders from top down to the one above own, when own lies below top
// (as a component's folder lies in its project's); empty otherwise.
std::vector<TQ_String> FoldersAbove(const TQ_String& own, const TQ_String& top);

// ---- stages: a new state of a folder written beside the old one ----

// The stage folder of dir.
TQ_String StagePath(const TQ_String& dir);

// Opens the stage of dir for this process, holding its lock until
// CommitStage or DropStage (or the process's end): a stage that a dead
// process left is finished or undone first, and one whose lock this process
// inherited from its starter is taken on. 0, 1 when it cannot be made
// (errno), 2 when a live process holds it.
int OpenStage(const TQ_String& dir);

// Whether the stage of dir, held by this process, keeps files already (a
// process that started this one kept them before it saved).
bool StageKeeps(const TQ_String& dir);

// The descriptor of the lock of the stage of dir that this process holds,
// or -1: a process started to write the stage inherits it.
int StageLock(const TQ_String& dir);

// Lets go of the stage of dir without settling it: the process that
// inherited its lock writes it from now on; when none holds it, the next
// recovery gives the kept files back.
void LeaveStage(const TQ_String& dir);

// Keeps the files of dir named in kept as they are now (a name with a text
// keeps that text instead; a name not there is kept as absent), so that a
// stage dropped or left by a killed process gives them back: afterwards the
// process may write over them. 0, or 1 (errno).
int KeepInStage(const TQ_String& dir,
                const std::vector<std::pair<TQ_String, const TQ_String*>>& kept);

// Names a new file of the stage of dir (held by this process) that an undo
// of the stage keeps, as target in dir (replacing what was there), instead
// of removing it with the stage: the log of a run that did not take the old
// run's place. 0, or 1 (errno).
int KeepAsideOnUndo(const TQ_String& dir, const TQ_String& staged, const TQ_String& target);

// The text a stage keeps for name ("" when none, or no stage).
TQ_String KeptText(const TQ_String& dir, const TQ_String& name);

// Puts the staged files named in place of those of dir, and removes the
// files of dir named in removed, in one step that a load finishes after a
// kill. 0, or 1 with the reason in why (nothing then changed).
int CommitStage(const TQ_String& dir, const std::vector<TQ_String>& placed,
                const std::vector<TQ_String>& removed, TQ_String& why);

// Gives the kept files back and removes the stage with the new state.
void DropStage(const TQ_String& dir);

// Called, when set, once a stage's commit record is written and before
// anything is put in place (tests stop a run there).
extern void (*commitStageStep)();

// Finishes or undoes the stage of dir when no live process holds it.
// 1 when it did, 0 when there was none or it is live.
int RecoverStage(const TQ_String& dir);

}  // namespace tq_commit
