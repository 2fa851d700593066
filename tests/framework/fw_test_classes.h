// Test-only classes over three levels (TQ_TestLevel1 <- 2 <- 3), built with
// the framework's class pattern, whose class files live in the fixture
// directory. They record which level handled "Log" so tests can see the
// order of class files and default lines, and they offer ids that fail on
// demand for the macro and command tests. Level 1 keeps a small data block
// (a tagged list of numbers) for the project tests.
#pragma once

#include <functional>
#include <string>

#include "TQ_Container.h"
#include "TQ_Object.h"

class TQ_TestLevel1 : public TQ_Object {
  TQ_CLASS_WITH_ROWS(TQ_TestLevel1, TQ_Object)

 public:
  static std::string log;  // "<level>:<value>;" per handled "Log"
  static int counter;      // "Count" calls
  static int failAt;       // "Count" fails when counter reaches it (0: never)
  static std::string colorVis;
  static int failSave;  // SaveData answers 1 while set
  // Runs when a project load has loaded the object (null: nothing).
  static std::function<void(TQ_TestLevel1&)> onLoadFinalize;

  TQ_List<double> data;  // the data block's numbers

  int size = 1;
  int flag = 0;
  TQ_String color = "red";
  TQ_String file;
  TQ_String dir;
  TQ_String where;

  TQ_TestLevel1(const TQ_String& id, TQ_Object* parent);
  TQ_Object* CreateComponent(const TQ_String& id, const TQ_String& type) override;
  int SaveData(TQ_Stream& stream) const override;
  int LoadData(TQ_Stream& stream) override;
  void LoadFinalize() override {
    if (onLoadFinalize) onLoadFinalize(*this);
  }
};

class TQ_TestLevel2 : public TQ_TestLevel1 {
  TQ_CLASS_WITH_ROWS(TQ_TestLevel2, TQ_TestLevel1)

 public:
  TQ_TestLevel2(const TQ_String& id, TQ_Object* parent);
};

class TQ_TestLevel3 : public TQ_TestLevel2 {
  TQ_CLASS_WITH_ROWS(TQ_TestLevel3, TQ_TestLevel2)

 public:
  int extra = 0;
  TQ_TestLevel3(const TQ_String& id, TQ_Object* parent);
};

// A class whose attribute file does not exist: constructing it is fatal.
class TQ_TestNoFile : public TQ_Object {
  TQ_CLASS(TQ_TestNoFile, TQ_Object)

 public:
  TQ_TestNoFile(const TQ_String& id, TQ_Object* parent);
};
