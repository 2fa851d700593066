// The class-wide data every framework class keeps (its attribute tree, class
// script, class variables, default-setting lines and the parameter-set flag)
// and the macros that declare and define it, so that a new class states its
// statics in one line of its header and one line of its source.
//
// A usual class T with base B:
//
//   class TQ_Foo : public TQ_Bar {
//     TQ_CLASS(TQ_Foo, TQ_Bar)
//    public:
//     TQ_Foo(const TQ_String& id, TQ_Object* parent);
//     TQ_String Get(const TQ_String& id) const override;            // see TQ_IdTable.h
//     int Set(const TQ_String& id, const TQ_String& value) override;
//   };
//
//   TQ_DEFINE_CLASS_STATICS(TQ_Foo)
//   TQ_Foo::TQ_Foo(const TQ_String& id, TQ_Object* parent) : TQ_Bar(id, parent) {
//     ClassStartUp(ClassStatics(), TQ_Bar::_attributes);
//     TQ_ASSERT(_attributes);
//     ... own member defaults ...
//     ExecInitializationCommands(_initializationCommands);
//   }
//
// ClassStartUp loads the class files at the first construction only; the
// fatal check stays in the constructor so that its message names the class's
// own source file. The default lines run in each level's constructor, so
// they reach that level's Get and Set, base level first. A class that keeps
// fewer statics or answers another tree (groups, user-defined objects) uses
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
  const TQ_Attribute* Attributes() const override { return _attributes; }         \
  int SetDefault(const TQ_String& id, const TQ_String& value) const override {    \
    return SetClassDefault(#T, id, value);                                        \
  }                                                                               \
  int SaveClassVariables() const override {                                       \
    return WriteClassVariables(#T, _classVariables) + Base::SaveClassVariables(); \
  }
