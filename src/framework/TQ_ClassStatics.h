// The class-wide data every framework class keeps (its attribute tree, class
// script, class variables, default-setting lines and the parameter-set flag)
// and the macros that declare and define it, so that a usual class states its
// statics and its Get/Set chain in one line of its header and one line of its
// source.
//
// A usual class T with base B answers its own ids from a table of rows
// (TQ_IdRow.h):
//
//   class TQ_Foo : public TQ_Bar {
//     TQ_CLASS_WITH_ROWS(TQ_Foo, TQ_Bar)
//    public:
//     TQ_Foo(const TQ_String& id, TQ_Object* parent);
//   };
//
//   namespace { ... const TQ_IdRow<TQ_Foo> kRows[] = {...}; }
//   TQ_DEFINE_CLASS_WITH_ROWS(TQ_Foo, kRows)
//   TQ_Foo::TQ_Foo(const TQ_String& id, TQ_Object* parent) : TQ_Bar(id, parent) {
//     TQ_CLASS_START_UP();
//     ... own member defaults ...
//     ExecInitializationCommands(_initializationCommands);
//   }
//
// TQ_CLASS_START_UP loads the class files at the first construction only and
// checks the tree; it expands in the constructor, so that the fatal message
// names the class's own source file. The default lines run in each level's
// constructor, so they reach that level's Get and Set, base level first.
// A class without ids of its own uses TQ_CLASS and TQ_DEFINE_CLASS_STATICS;
// one that answers another tree (groups, user-defined objects) uses
// TQ_CLASS_STATICS and writes its own overrides.
#pragma once

#include "TQ_Attribute.h"
#include "TQ_List.h"
#include "TQ_String.h"

// References to one class's statics, handed to the shared start-up code.
struct TQ_ClassStatics {
  const char* className;                       // "TQ_Container": names the class files
  TQ_Attribute** attributes;                   // T::_attributes
  void** orxSciNamespace;                      // T::_orx_sci_namespace
  TQ_List<TQ_String>* classVariables;          // T::_classVariables, null: the class keeps none
  TQ_List<TQ_String>* initializationCommands;  // T::_initializationCommands, null: none
  int* parameterSetsAppended;                  // T::_parameterSetsAppended, null: no parameter sets
};

// Inside the class body: the per-class statics and their accessor.
#define TQ_CLASS_STATICS                             \
 public:                                             \
  static TQ_Attribute* _attributes;                  \
  static void* _orx_sci_namespace;                   \
  static TQ_List<TQ_String> _classVariables;         \
  static TQ_List<TQ_String> _initializationCommands; \
  static int _parameterSetsAppended;                 \
  static TQ_ClassStatics ClassStatics();

// In the class's source file, at namespace scope.
#define TQ_DEFINE_CLASS_STATICS(T)               \
  TQ_Attribute* T::_attributes = nullptr;        \
  void* T::_orx_sci_namespace = nullptr;         \
  TQ_List<TQ_String> T::_classVariables;         \
  TQ_List<TQ_String> T::_initializationCommands; \
  int T::_parameterSetsAppended = 0;             \
  TQ_ClassStatics T::ClassStatics() {            \
    return {#T,                                  \
            &_attributes,                        \
            &_orx_sci_namespace,                 \
            &_classVariables,                    \
            &_initializationCommands,            \
            &_parameterSetsAppended};            \
  }

// TQ_CLASS_STATICS plus the three overrides every usual class has: its own
// tree, class defaults into its own <T>.def, its class variables written
// before its base classes'.
#define TQ_CLASS(T, Base)                                                         \
  TQ_CLASS_STATICS                                                                \
  using ClassBase = Base;                                                         \
  const TQ_Attribute* Attributes() const override { return _attributes; }         \
  int SetDefault(const TQ_String& id, const TQ_String& value) const override {    \
    return SetClassDefault(#T, id, value);                                        \
  }                                                                               \
  int SaveClassVariables() const override {                                       \
    return WriteClassVariables(#T, _classVariables) + Base::SaveClassVariables(); \
  }

// Loads the class files at the first construction and checks the tree.
#define TQ_CLASS_START_UP()                             \
  ClassStartUp(ClassStatics(), ClassBase::_attributes); \
  TQ_ASSERT(_attributes)

// TQ_CLASS plus Get and Set answered from the class's rows.
#define TQ_CLASS_WITH_ROWS(T, Base)                  \
  TQ_CLASS(T, Base)                                  \
  TQ_String Get(const TQ_String& id) const override; \
  int Set(const TQ_String& id, const TQ_String& value) override;

// The statics and the Get/Set chain: class script, own rows, base class.
#define TQ_DEFINE_CLASS_WITH_ROWS(T, rows)                          \
  TQ_DEFINE_CLASS_STATICS(T)                                        \
  TQ_String T::Get(const TQ_String& id) const {                     \
    TQ_String answer;                                               \
    if (orx_sci_Get(_orx_sci_namespace, id, answer)) return answer; \
    if (GetByRow(*this, rows, id, answer)) return answer;           \
    return ClassBase::Get(id);                                      \
  }                                                                 \
  int T::Set(const TQ_String& id, const TQ_String& value) {         \
    if (orx_sci_Set(_orx_sci_namespace, id, value)) return 1;       \
    if (SetByRow(*this, rows, id, value)) return 1;                 \
    return ClassBase::Set(id, value);                               \
  }
