// TQ_TerminalController: the root of the running program ("Viewer") and its
// main loop. Run plays the start macro and, unless the program runs
// offscreen, walks the object tree through a numbered text menu on standard
// input and output, shows documentation texts and edits attributes. Edits can
// be recorded as macro lines into the controller's macro file and replayed.
#pragma once

#include <fstream>

#include "TQ_Controller.h"

class TQ_TerminalController : public TQ_Controller {
  TQ_CLASS_WITH_ROWS(TQ_TerminalController, TQ_Controller)

 public:
  std::ofstream _recordingFile;  // the macro file being recorded
  int _recording;                // "Recording": non-zero while edits are recorded
  long _menuStart = 0;           // stamp when Run began: older changes are the set-up

  TQ_TerminalController(const TQ_String& id, TQ_Object* parent);
  ~TQ_TerminalController() override;

  // Plays a non-empty macro (it becomes the macro file); returns then when
  // offscreen, else runs the menu until "q" at the root or the end of input
  // (Ctrl-D), which ask first when the project holds unsaved changes.
  void Run(int width, int height, const TQ_String& macro, const TQ_String& extra,
           int offscreen) override;
  // Stops recording and plays the macro file.
  void PlayMacro(const TQ_String& unused);
  // Non-zero starts a fresh recording into the macro file; zero stops it.
  void Recording(const TQ_String& value);

 private:
  // One pass of the object menu or of the attribute editor; false when the
  // loop ends (quit at the root, or no more input).
  bool objectMenu(TQ_Object*& current, TQ_List<const TQ_Attribute*>& nodes);
  bool editorPass(TQ_Object*& current, TQ_List<const TQ_Attribute*>& nodes);
  void editLeaf(TQ_Object* current, const TQ_Attribute* node);
  // Whether "q" at the root may end the program: asks once when the project
  // holds changes that were not saved.
  bool mayQuit();
  void record(const TQ_String& line);
};
