// Class scripts and script macros: attribute functions found in the class's
// own namespace only, Init run once and not after syntax errors, the host
// functions of the prelude (results, bounded writes, no current object),
// run-time errors that fail the command and leave the program running, and
// the namespaces the scripts live in.
#include "TQ_ScriptBinding.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "TQ_Container.h"
#include "TQ_Object.h"
#include "TQ_System.h"
#include "fw_test_classes.h"
#include "fw_test_support.h"
#include "orx_sci.h"
#include "tq_test_support.h"

using fw_test::Count;
using fw_test::S;

namespace {

// A class whose script (TQ_TestScripted.cint) takes "Color" over; the class
// itself also answers "Color" and "Shade".
class TQ_TestScripted : public TQ_Object {
  TQ_CLASS_WITH_ROWS(TQ_TestScripted, TQ_Object)

 public:
  TQ_String color = "class color";
  TQ_String shade = "class shade";

  TQ_TestScripted(const TQ_String& id, TQ_Object* parent) : TQ_Object(id, parent) {
    TQ_CLASS_START_UP();
    ExecInitializationCommands(_initializationCommands);
  }
};

const TQ_IdRow<TQ_TestScripted> kScriptedRows[] = {
    TQ_IdRow<TQ_TestScripted>::Text<&TQ_TestScripted::color>("Color"),
    TQ_IdRow<TQ_TestScripted>::ReadOnly(
        TQ_IdRow<TQ_TestScripted>::Text<&TQ_TestScripted::shade>("Shade")),
};

// Its derived class, whose own script (TQ_TestScriptedChild.cint) takes
// "Shade" over for the derived class only.
class TQ_TestScriptedChild : public TQ_TestScripted {
  TQ_CLASS(TQ_TestScriptedChild, TQ_TestScripted)

 public:
  TQ_TestScriptedChild(const TQ_String& id, TQ_Object* parent) : TQ_TestScripted(id, parent) {
    TQ_CLASS_START_UP();
    ExecInitializationCommands(_initializationCommands);
  }
  TQ_String Get(const TQ_String& id) const override {
    TQ_String answer;
    if (orx_sci_Get(_orx_sci_namespace, id, answer)) return answer;
    return TQ_TestScripted::Get(id);
  }
};

// A class whose script has a syntax error.
class TQ_TestBadScript : public TQ_Object {
  TQ_CLASS(TQ_TestBadScript, TQ_Object)

 public:
  TQ_TestBadScript(const TQ_String& id, TQ_Object* parent) : TQ_Object(id, parent) {
    TQ_CLASS_START_UP();
  }
};

TQ_DEFINE_CLASS_WITH_ROWS(TQ_TestScripted, kScriptedRows)
TQ_DEFINE_CLASS_STATICS(TQ_TestScriptedChild)
TQ_DEFINE_CLASS_STATICS(TQ_TestBadScript)

// Plays script text as a script macro from o; answers what was printed.
std::string runMacro(TQ_Object& o, const std::string& text) {
  tq_test::WriteFile("m.cint", text);
  return tq_test::CaptureStdout([&] { o.Set("ExecMacro", "m.cint"); });
}

}  // namespace

TEST(TQ_ScriptBinding, ScriptFunctionsTakeIdsOverForTheirOwnClassOnly) {
  fw_test::UseAttributeDirs();
  TQ_TestScripted base("base", nullptr);
  TQ_TestScriptedChild child("child", nullptr);
  // The script answers "Color" (empty until set) and stores what Set gives it;
  // the class's own "Color" is never consulted.
  EXPECT_EQ(S(base.Get("Color")), "");
  EXPECT_EQ(base.Set("Color", "1 0 0"), 1);
  EXPECT_EQ(S(base.Get("Color")), "1 0 0");
  EXPECT_EQ(S(base.color), "class color");
  EXPECT_GT(base.ExecTime("Color"), 0);
  // "Shade" of the derived class comes from its own script; the base class
  // keeps its own answer.
  EXPECT_EQ(S(child.Get("Shade")), "child shade");
  EXPECT_EQ(S(base.Get("Shade")), "class shade");
  // Only a namespace's own functions count: the host functions of the
  // prelude and the derived script's functions are no attribute functions.
  EXPECT_EQ(S(base.Get("list_size")), "%TQ_NULL%");
  // A function of another shape is found but cannot serve: the command fails.
  std::string out = tq_test::CaptureStdout([&] { EXPECT_EQ(S(base.Get("Init")), ""); });
  EXPECT_EQ(S(TQ_Object::_execStatus), "cannot call ORX_SCI function 'Init'");
  EXPECT_NE(out.find("cannot call 'Init' with 1 instead of 0 arguments"), std::string::npos);
  void* ns = TQ_TestScripted::_orx_sci_namespace;
  ASSERT_NE(ns, nullptr);
  EXPECT_NE(TQ_ScriptBinding::FindFunction(ns, "Color"), nullptr);
  EXPECT_EQ(TQ_ScriptBinding::FindFunction(ns, "set"), nullptr);
  EXPECT_EQ(TQ_ScriptBinding::FindFunction(TQ_TestScriptedChild::_orx_sci_namespace, "Color"),
            nullptr);
  EXPECT_EQ(TQ_ScriptBinding::FindFunction(nullptr, "Color"), nullptr);
}

TEST(TQ_ScriptBinding, InitRunsOnceAndClassNamespacesHangFromTheRoot) {
  fw_test::UseAttributeDirs();
  tq_test::ChildResult r = tq_test::RunInChild([] {
    fw_test::ForgetClass(TQ_TestScripted::ClassStatics());
    TQ_ScriptBinding::Initialise();
    // Whatever namespace is active, the class script goes below the root.
    Namespace* root = orx_sci_NamespaceGetCurrent();
    while (orx_sci_NamespaceParent(root)) root = orx_sci_NamespaceParent(root);
    Namespace* open = orx_sci_NamespaceOpen();
    TQ_TestScripted first("first", nullptr);
    TQ_TestScripted second("second", nullptr);
    Namespace* ns = static_cast<Namespace*>(TQ_TestScripted::_orx_sci_namespace);
    std::printf("parent-is-root=%d active-kept=%d\n", orx_sci_NamespaceParent(ns) == root,
                orx_sci_NamespaceGetCurrent() == open);
    std::printf("first=%s second=%s\n", first.Get("$initRuns").c_str(),
                second.Get("$initRuns").c_str());
  });
  ASSERT_TRUE(r.exited);
  EXPECT_NE(r.out.find("parent-is-root=1 active-kept=1"), std::string::npos) << r.out;
  // Init ran once, with the first object current.
  EXPECT_NE(r.out.find("first=1 second=\n"), std::string::npos) << r.out;
}

TEST(TQ_ScriptBinding, SyntaxErrorIsReportedOnceAndInitDoesNotRun) {
  fw_test::UseAttributeDirs();
  tq_test::ChildResult r = tq_test::RunInChild([] {
    fw_test::ForgetClass(TQ_TestBadScript::ClassStatics());
    TQ_TestBadScript a("a", nullptr);
    TQ_TestBadScript b("b", nullptr);
    std::printf("init=[%s]\n", a.Get("$init").c_str());
  });
  ASSERT_TRUE(r.exited);
  const std::string out = tq_test::MaskLines(r.out);
  EXPECT_EQ(Count(out, "syntax errors in ORX_SCI file"), 1) << out;
  EXPECT_NE(out.find("INFO:1 syntax errors in ORX_SCI file " + fw_test::DataDir() +
                     "/TQ_TestBadScript.cint:\n"),
            std::string::npos)
      << out;
  // The interpreter's own report follows the count.
  EXPECT_NE(out.find("broken"), std::string::npos) << out;
  EXPECT_NE(out.find("init=[]"), std::string::npos) << out;
}

TEST(TQ_ScriptBinding, RunTimeErrorFailsTheCommandAndTheProgramGoesOn) {
  fw_test::UseAttributeDirs();
  TQ_TestScripted o("o", nullptr);
  std::string out = tq_test::CaptureStdout([&] { o.ExecCommand("set(\"\", \"Boom\", \"x\")", 1); });
  EXPECT_EQ(S(o.Get("$beforeBoom")), "x");
  EXPECT_EQ(S(o.Get("$afterBoom")), "");
  EXPECT_NE(S(TQ_Object::_execStatus).find("run-time error in ORX_SCI function 'Boom'"),
            std::string::npos)
      << S(TQ_Object::_execStatus);
  EXPECT_NE(out.find("error when executing"), std::string::npos) << out;
  // The interpreter is whole afterwards: the next script call works.
  EXPECT_EQ(o.Set("Color", "0 1 0"), 1);
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(S(o.Get("Color")), "0 1 0");

  // The same inside a script macro: main stops, the command fails.
  out =
      runMacro(o,
               "void missing();\n"
               "void main() { set(\"\", \"$m\", \"1\"); missing(); set(\"\", \"$m\", \"2\"); }\n");
  EXPECT_EQ(S(o.Get("$m")), "1");
  EXPECT_NE(S(TQ_Object::_execStatus).find("run-time error in ORX_SCI script macro"),
            std::string::npos);
  EXPECT_NE(out.find("ERROR: run-time error in ORX_SCI file m.cint"), std::string::npos) << out;
}

TEST(TQ_ScriptBinding, ScriptMacroRunsMainOnceInANamespaceOfItsOwn) {
  fw_test::UseAttributeDirs();
  TQ_Object o("player", nullptr);
  const std::string macro =
      "int runs = 0;\n"
      "int macro_only_global = 5;\n"
      "void main() {\n"
      "  char n[8];\n"
      "  runs = runs + 1;\n"
      "  sprintf(n, \"%d\", runs);\n"
      "  set(\"\", \"$runs\", n);\n"
      "  set(\"\", \"Id\", \"renamed\");\n"
      "  set(\"\", \"$missing\", \"\");\n"
      "  sprintf(n, \"%d\", set(\"nowhere\", \"Id\", \"x\"));\n"
      "  set(\"\", \"$missing\", n);\n"
      "}\n";
  runMacro(o, macro);
  EXPECT_EQ(S(o.Id()), "renamed");
  EXPECT_EQ(S(o.Get("$runs")), "1");
  EXPECT_EQ(S(o.Get("$missing")), "2");
  // Nothing of the macro outlives its run: a second run starts afresh and
  // its globals are gone.
  runMacro(o, macro);
  EXPECT_EQ(S(o.Get("$runs")), "1");
  EXPECT_EQ(orx_sci_Symbol("macro_only_global"), nullptr);
  EXPECT_EQ(S(TQ_Object::_execStatus), "");

  // A macro that does not compile reports once and does not run main.
  std::string out = tq_test::MaskLines(runMacro(o, "void main() { set(\"\", \"$x\", \"1\") }\n"));
  EXPECT_NE(out.find("INFO:1 syntax errors in ORX_SCI file m.cint:\n"), std::string::npos) << out;
  EXPECT_EQ(S(o.Get("$x")), "");
  EXPECT_NE(S(TQ_Object::_execStatus).find("syntax errors"), std::string::npos);
}

TEST(TQ_ScriptBinding, HostFunctionsAnswerAsDeclared) {
  fw_test::UseAttributeDirs();
  TQ_Object root("root", nullptr);
  TQ_Object* child = new TQ_Object("child", nullptr);
  root.AddComponent(child);
  tq_test::WriteFile("present.txt", "x");
  // Each line stores one answer in a variable of the player; the table below
  // lists what each must hold.
  const std::string out = runMacro(
      *child,
      "void put(char name[], char value[]) { set(\"\", name, value); }\n"
      "void puti(char name[], int v) { char t[32]; sprintf(t, \"%d\", v); put(name, t); }\n"
      "void main() {\n"
      "  char list[64]; char s[64]; char p[64]; char e[160]; int n; int m;\n"
      "  strcpy(list, \"a\"); strcat(list, TQ_SEP); strcat(list, \"bb\"); strcat(list, TQ_SEP);\n"
      "  strcat(list, \"\"); strcat(list, TQ_SEP);\n"
      "  puti(\"$size\", list_size(list));\n"
      "  strcpy(s, \"keep\"); n = get_list_element(list, 1, s); puti(\"$e1n\", n); put(\"$e1\", "
      "s);\n"
      "  strcpy(s, \"keep\"); n = get_list_element(list, 3, s); puti(\"$e3n\", n); put(\"$e3\", "
      "s);\n"
      "  strcpy(s, \"keep\"); n = get_list_element(list, 2, s); puti(\"$e2n\", n); put(\"$e2\", "
      "s);\n"
      "  strcpy(s, \"keep\"); n = get_list_element(list, -4, s); put(\"$eneg\", s);\n"
      "  strcpy(p, \"\"); add_id(p, \"x\"); put(\"$add0\", p);\n"
      "  strcpy(p, \"a\"); add_name(p, \"x\"); put(\"$add1\", p);\n"
      "  strcpy(p, \"a/\"); add_id(p, \"x\"); put(\"$add2\", p);\n"
      "  strcpy(p, \"a/b/c\"); n = cut_id(p, s); puti(\"$cutn\", n); put(\"$cutp\", p); "
      "put(\"$cuts\", s);\n"
      "  strcpy(p, \"abc\"); strcpy(s, \"keep\"); n = cut_name(p, s); puti(\"$cut0\", n);\n"
      "  put(\"$cut0p\", p); put(\"$cut0s\", s);\n"
      "  strcpy(p, \"start\"); add_extension(p, \"macro\"); put(\"$ext\", p);\n"
      "  strcpy(e, \"keep\"); cut_extension(p, e); put(\"$cx\", p); put(\"$cxe\", e);\n"
      "  strcpy(p, \"runs.old/start\"); strcpy(e, \"keep\"); cut_extension(p, e);\n"
      "  put(\"$cy\", p); put(\"$cye\", e);\n"
      "  get(\"..\", \"Id\", s); put(\"$parent\", s);\n"
      "  strcpy(s, \"keep\"); get(\"nowhere\", \"Id\", s); m = error(e);\n"
      "  put(\"$getmissing\", s); puti(\"$geterr\", m); put(\"$geterrmsg\", e);\n"
      "  puti(\"$setok\", set(\"..\", \"$v\", \"7\"));\n"
      "  set_error(\"earlier\"); n = set(\"nowhere\", \"Id\", \"x\"); m = error(e);\n"
      "  puti(\"$setmissing\", n); puti(\"$seterr\", m); put(\"$seterrmsg\", e);\n"
      "  n = set(\"\", \"AssignAttributesOf\", \"nowhere\"); m = error(e);\n"
      "  puti(\"$setfail\", n); puti(\"$err\", m); put(\"$errmsg\", e);\n"
      "  set_error(\"boom\"); strcpy(e, \"\"); m = error(e); puti(\"$err2\", m); put(\"$err2msg\", "
      "e);\n"
      "  set_error(\"\"); m = error(e); puti(\"$noerr\", m);\n"
      "  puti(\"$tmissing\", exec_time(\"nowhere\", \"Id\") == -1.0e30);\n"
      "  puti(\"$tmod\", modification_time(\"nowhere\") == -1.0e30);\n"
      "  set(\"\", \"Active\", \"1\");\n"
      "  puti(\"$texec\", exec_time(\"\", \"Active\") > 0);\n"
      "  puti(\"$tmodr\", modification_time_recursive(\"..\") > 0);\n"
      "  puti(\"$mkexists\", make_directory(\"present.txt\"));\n"
      "  puti(\"$mknew\", make_directory(\"newdir\"));\n"
      "  get_attribute_file(\"TQ_Object\", \"atr\", s); puti(\"$attrfile\", strlen(s) > 0);\n"
      "  puti(\"$sep\", strcmp(TQ_SEP, \"%TQ_SEP%\") == 0 && DIR_SEP == '/');\n"
      "  message(\"INFO:hello\", \"here:1\");\n"
      "}\n");
  const struct {
    const char* var;
    const char* want;
  } cases[] = {
      {"$size", "3"},
      {"$e1n", "2"},
      {"$e1", "bb"},
      {"$e3n", "0"},
      {"$e3", "keep"},
      {"$e2n", "0"},
      {"$e2", ""},
      {"$eneg", "a"},
      {"$add0", "./x"},
      {"$add1", "a/x"},
      {"$add2", "a/x"},
      {"$cutn", "1"},
      {"$cutp", "a/b"},
      {"$cuts", "c"},
      {"$cut0", "0"},
      {"$cut0p", "abc"},
      {"$cut0s", "keep"},
      {"$ext", "start.macro"},
      {"$cx", "start"},
      {"$cxe", "macro"},
      {"$cy", "runs.old/start"},
      {"$cye", ""},
      {"$parent", "root"},
      {"$getmissing", ""},
      // A path that finds nothing is a failure error() names, not one an
      // earlier command left.
      {"$geterr", "1"},
      {"$geterrmsg", "get: object 'nowhere' not found (looked up from root/child)"},
      {"$setok", "0"},
      {"$setmissing", "2"},
      {"$seterr", "1"},
      {"$seterrmsg", "set: object 'nowhere' not found (looked up from root/child)"},
      {"$setfail", "1"},
      {"$err", "1"},
      {"$errmsg",
       "object 'nowhere' not found (looked up from root/child and from the root root)"},
      {"$noerr", "0"},
      {"$err2", "1"},
      {"$err2msg", "boom"},
      {"$tmissing", "1"},
      {"$tmod", "1"},
      {"$tmodr", "1"},
      {"$texec", "1"},
      {"$mkexists", "0"},
      {"$mknew", "0"},
      {"$attrfile", "1"},
      {"$sep", "1"},
  };
  for (const auto& c : cases) EXPECT_EQ(S(child->Get(c.var)), c.want) << c.var;
  EXPECT_EQ(S(root.Get("$v")), "7");
  // message passes its id in place of the location.
  EXPECT_NE(out.find("INFO:hello\t(here:1)\n"), std::string::npos) << out;
  EXPECT_TRUE(TQ_System::FileExists("newdir"));
}

TEST(TQ_ScriptBinding, HostFunctionsNeverWritePastAScriptArray) {
  fw_test::UseAttributeDirs();
  TQ_Object o("a_rather_long_identifier", nullptr);
  // Each write would overflow a 4-character array: it is refused as a
  // run-time error, the array keeps its text and the command fails.
  const char* calls[] = {
      "get(\"\", \"Id\", small);",           "get_list_element(\"abcdef%TQ_SEP%\", 0, small);",
      "cut_id(\"x/abcdef\", small);",        "add_id(small, \"abcdef\");",
      "add_extension(small, \"txt\");",      "get_attribute_file(\"TQ_Object\", \"atr\", small);",
      "cut_extension(\"x.abcdef\", small);",
  };
  for (const char* call : calls) {
    std::string out = runMacro(o, std::string("void main() {\n  char small[4];\n"
                                              "  strcpy(small, \"ab\");\n  ") +
                                      call +
                                      "\n  set(\"\", \"$after\", \"reached\");\n}\n"
                                      "void after() {}\n");
    EXPECT_NE(S(TQ_Object::_execStatus).find("run-time error"), std::string::npos) << call;
    EXPECT_NE(out.find("does not fit"), std::string::npos) << call << out;
    EXPECT_EQ(S(o.Get("$after")), "") << call;
  }
  // A text that fits is written whole.
  runMacro(o, "void main() { char s[100]; get(\"\", \"Id\", s); set(\"\", \"$id\", s); }\n");
  EXPECT_EQ(S(o.Get("$id")), "a_rather_long_identifier");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
}

TEST(TQ_ScriptBinding, HostCallsWithoutCurrentObjectFindNothing) {
  fw_test::UseAttributeDirs();
  TQ_Object o("o", nullptr);
  ASSERT_EQ(TQ_Object::_curObj.count, 0);
  EXPECT_EQ(TQ_Object::ObjectFromCurrentById(""), nullptr);
  char id[] = "";
  char attr[] = "Id";
  char value[16] = "keep";
  TQ_Object::_execStatus = "";
  EXPECT_EQ(TQ_Object::StaticSet(id, attr, value), 2);
  EXPECT_EQ(S(TQ_Object::_execStatus),
            "set: object '' not found (no object runs the script to look it up from)");
  TQ_Object::_execStatus = "";
  TQ_Object::StaticGet(id, attr, value);
  EXPECT_STREQ(value, "");
  EXPECT_EQ(S(TQ_Object::_execStatus),
            "get: object '' not found (no object runs the script to look it up from)");
  TQ_Object::_execStatus = "";
}

TEST(TQ_ScriptBinding, PreludeListsTheHostFunctionsAndSeparators) {
  fw_test::UseAttributeDirs();
  TQ_Object o("o", nullptr);
  std::string out = tq_test::MaskLines(tq_test::CaptureStdout(
      [&] { o.ExecCommand("set(\"\", \"List_ORX_SCI_predefined\", \"\")", 1); }));
  EXPECT_EQ(out.rfind("INFO:ORX_SCI-Interpreter predefined variables and functions\n", 0), 0u)
      << out;
  for (const char* name :
       {"int set(", "void get(", "void message(", "void set_error(", "int error(", "int list_size(",
        "int get_list_element(", "void add_id(", "int cut_id(", "void add_name(", "int cut_name(",
        "void add_extension(", "void cut_extension(", "int make_directory(",
        "void get_attribute_file(", "double exec_time(", "double modification_time(",
        "double modification_time_recursive("})
    EXPECT_EQ(Count(out, std::string("\n") + name), 1) << name;
  EXPECT_NE(out.find("// TQ-list-separator\nchar TQ_SEP[9] = \"%TQ_SEP%\";\n"
                     "// directory separator\nchar DIR_SEP = '/';\n"),
            std::string::npos)
      << out;
  // Every host function the prelude declares is bound.
  TQ_ScriptBinding::Initialise();
  for (int i = 0; i < TQ_ScriptBinding::kNumHostFunctions; i++)
    EXPECT_NE(orx_sci_Address(TQ_ScriptBinding::kHostFunctions[i].name), nullptr)
        << TQ_ScriptBinding::kHostFunctions[i].name;
  EXPECT_EQ(TQ_ScriptBinding::kNumHostFunctions, 18);
}

// A class script path that names a directory is reported and skipped; the
// scanner never gets to read it (its read error would end the program).
// Only a regular file is read as a script: a directory has no text, a FIFO
// without a writer would keep the program waiting in the open, a device
// would be read without end. Each is told and no namespace is made.
TEST(TQ_ScriptBinding, AClassScriptOrMacroThatIsNoRegularFileIsNotRead) {
  fw_test::UseAttributeDirs();
  ASSERT_EQ(TQ_System::CreateDir("d.cint"), 0);
  ASSERT_EQ(mkfifo("f.cint", 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", "z.cint"), 0);
  for (const char* path : {"d.cint", "f.cint", "z.cint"}) {
    tq_test::ChildResult r = tq_test::RunInChild([path] {
      void* ns = TQ_ScriptBinding::LoadClassScript(path, 0, nullptr);
      std::printf("namespace=%s\n", ns ? "made" : "none");
      TQ_Object o("o", nullptr);
      std::printf("macro=%d\n", TQ_ScriptBinding::RunScriptMacro(path, &o));
      std::printf("status=%s\n", TQ_Object::_execStatus.c_str());
    });
    ASSERT_TRUE(r.exited) << path << r.out;
    EXPECT_EQ(r.exitCode, 0) << r.out;
    const std::string told = std::string("cannot open ORX_SCI file '") + path + "': " +
                             (path[0] == 'd' ? "Is a directory" : "not a regular file");
    EXPECT_NE(r.out.find(told), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("namespace=none"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("status=" + told), std::string::npos) << r.out;
  }
}

// A text buffer handed to a script bounds it like the script's own array:
// capacity - 1 characters and the end come back silently; a write past it,
// by element, built-in or host function, is a run-time error that fails the
// call and leaves the empty text; a text that fills the buffer without its
// end comes back cut, with a warning.
TEST(TQ_ScriptBinding, TextBuffersBoundTheScriptsTheyAreHandedTo) {
  fw_test::UseAttributeDirs();
  TQ_Object o("an_identifier_longer_than_15", nullptr);
  const int capacity = 16;
  const struct {
    const char* body;
    int failed;
    size_t length;
    const char* output;
  } cases[] = {
      {"int i; for (i = 0; i < 15; i++) s[i] = 'a'; s[15] = 0;", 0, 15, ""},
      {"sprintf(s, \"%15s\", \"x\");", 0, 15, ""},
      {"int i; for (i = 0; i < 16; i++) s[i] = 'a'; s[16] = 0;", 1, 0,
       "'s[16]': index out of bounds: 16"},
      {"sprintf(s, \"%16s\", \"x\");", 1, 0, "sprintf exceeding string length"},
      {"strcpy(s, \"0123456789abcdef\");", 1, 0, "do not fit"},
      {"get(\"\", \"Id\", s);", 1, 0, "get: a text of 28 characters does not fit"},
      {"int i; for (i = 0; i < 16; i++) s[i] = 'c';", 0, 15,
       "WARNING: the text of ORX_SCI function 'f' fills all 16 characters of its buffer; cut "
       "to 15"},
  };
  for (const auto& c : cases) {
    void* fn =
        TQ_ScriptBinding::OpenFunction(TQ_String("void f(char s[]) { ") + c.body + " }", "f");
    ASSERT_NE(fn, nullptr) << c.body;
    // Guard bytes after the buffer show any write past what the script was told.
    std::string buffer(capacity, '\0');
    buffer += std::string(16, '#');
    TQ_Object::_execStatus = "";
    int failed = -1;
    TQ_Object::_curObj.Append(&o);
    const std::string out = tq_test::CaptureStdout(
        [&] { failed = TQ_ScriptBinding::CallWithText(fn, buffer.data(), capacity); });
    TQ_Object::_curObj.count--;
    TQ_ScriptBinding::CloseFunction();
    EXPECT_EQ(failed, c.failed) << c.body;
    EXPECT_EQ(strnlen(buffer.data(), capacity), c.length) << c.body;
    EXPECT_EQ(buffer.substr(capacity), std::string(16, '#')) << c.body;
    EXPECT_NE(out.find(c.output), std::string::npos) << c.body << "\n" << out;
    if (std::string(c.output).rfind("WARNING", 0) != 0) {
      EXPECT_EQ(out.find("WARNING"), std::string::npos) << c.body << "\n" << out;
    }
    EXPECT_EQ(S(TQ_Object::_execStatus), c.failed ? "run-time error in ORX_SCI function 'f'" : "")
        << c.body;
  }

  // A group's filter gets a copy of the text it judges, as long as the text.
  void* pass =
      TQ_ScriptBinding::OpenFunction("int pass(char s[]) { s[4] = 'x'; return 1; }", "pass");
  ASSERT_NE(pass, nullptr);
  int admitted = 0;
  tq_test::CaptureStdout(
      [&] { EXPECT_EQ(TQ_ScriptBinding::CallIntWithText(pass, "abc", &admitted), 1); });
  TQ_ScriptBinding::CloseFunction();
  EXPECT_EQ(S(TQ_Object::_execStatus), "run-time error in ORX_SCI function 'pass'");
}

TEST(TQ_ScriptBinding, AScriptCannotDeleteTheObjectItRunsOn) {
  fw_test::UseAttributeDirs();
  struct Case {
    const char* call;  // made from the object the script runs on, "root/c/o"
    const char* refusal;
  };
  const Case cases[] = {
      {R"(set("..", "DeleteComponent", "o"))", "cannot delete root/c/o"},
      {R"(set("..", "DeleteObject", "o"))", "cannot delete root/c/o"},
      {R"(set("..", "DeleteAll", ""))", "cannot delete root/c/o"},
      {R"(set("../..", "DeleteComponent", "c"))", "cannot delete root/c"},
      {R"(set("..", "UnloadComponent", "o"))", "cannot unload root/c/o"},
      {R"(set("/", "UnloadAllContainers", ""))", "cannot unload root/c/o"},
  };
  for (const Case& c : cases) {
    TQ_TestLevel1 root("root", nullptr);
    auto* box = new TQ_Container("c", &root);
    root.AddComponent(box);
    auto* o = new TQ_TestLevel1("o", box);
    box->AddComponent(o);
    auto* kid = new TQ_TestLevel1("kid", o);
    o->AddComponent(kid);
    const std::string out =
        runMacro(*o, std::string("void main() { char buf[100]; char e[200];\n") + c.call +
                         ";\nmessage(\"went on\", \"status\"); }\n");
    const std::string refusal = std::string(c.refusal) + ": a script runs on root/c/o";
    // The script stops there, with a run-time error naming the command; its
    // object stays.
    EXPECT_NE(out.find(std::string(c.call) + ": " + refusal), std::string::npos) << c.call << out;
    EXPECT_NE(out.find("ERROR: " + refusal), std::string::npos) << c.call << out;
    EXPECT_EQ(out.find("went on"), std::string::npos) << c.call << out;
    EXPECT_EQ(box->Component("o"), o) << c.call;
    EXPECT_EQ(o->Component("kid"), kid) << c.call;
    // What lies below it may go.
    const std::string below =
        runMacro(*o, "void main() { char buf[100]; set(\"\", \"DeleteComponent\", \"kid\");\n"
                     "get(\"\", \"Id\", buf); message(buf, \"after\"); }\n");
    EXPECT_NE(below.find("o\t(after)"), std::string::npos) << c.call << below;
    EXPECT_EQ(o->Component("kid"), nullptr) << c.call;
  }
  // An object that is gone answers nothing to a path from it.
  auto* gone = new TQ_TestLevel1("gone", nullptr);
  TQ_Object::_curObj.Append(gone);
  delete gone;
  EXPECT_EQ(TQ_Object::ObjectFromCurrentById(""), nullptr);
  EXPECT_EQ(TQ_Object::ObjectFromCurrentById("/"), nullptr);
  TQ_Object::_curObj.count--;
}

// Every call that hands a script a text buffer (a class script's Get and
// Set, a filter) refuses a parameter of another type than char: a double
// parameter would walk the text eight bytes a step, past its end. The
// command fails naming the function and the argument; a char parameter
// works as before.
TEST(TQ_ScriptBinding, TextBuffersAreRefusedToParametersOfAnotherType) {
  fw_test::UseAttributeDirs();
  TQ_Object o("o", nullptr);
  for (const char* type : {"char", "int", "float", "double"}) {
    const std::string t = type;
    // Each function writes the element after a text of 4 characters.
    const std::string script = "//orx_sci\nvoid Attr(" + t + " b[]) { b[4] = 0; b[0] = 'a'; }\n" +
                               "void Put(" + t + " b[]) { b[4] = 0; set(\"\", \"$put\", \"done\"); }\n";
    const bool fits = t == "char";
    const std::string refusal = "char storage passed for " + t + " array 'b'!";
    void* ns = o.Load_ORX_SCI_code(script.c_str());
    ASSERT_NE(ns, nullptr) << type;
    TQ_String out = "unset";
    std::string printed = tq_test::CaptureStdout([&] { o.orx_sci_Get(ns, "Attr", out); });
    EXPECT_EQ(S(TQ_Object::_execStatus), fits ? "" : "run-time error in ORX_SCI function 'Attr'")
        << type;
    EXPECT_EQ(S(out), fits ? "a" : "") << type;
    if (!fits) {
      EXPECT_NE(printed.find("argument 1 of 'Attr': " + refusal), std::string::npos);
    }

    o.Set("$put", "");
    printed = tq_test::CaptureStdout([&] { o.orx_sci_Set(ns, "Put", "abcdefgh"); });
    EXPECT_EQ(S(TQ_Object::_execStatus), fits ? "" : "run-time error in ORX_SCI function 'Put'")
        << type;
    EXPECT_EQ(S(o.Get("$put")), fits ? "done" : "") << type;
    if (!fits) {
      EXPECT_NE(printed.find("argument 1 of 'Put': " + refusal), std::string::npos);
    }

    // A filter's function of an int result, called with an object path.
    void* pass = TQ_ScriptBinding::OpenFunction(
        ("int pass(" + t + " id[]) { id[4] = 0; return 7; }").c_str(), "pass");
    ASSERT_NE(pass, nullptr) << type;
    int admitted = 0;
    TQ_Object::_execStatus = "";
    printed = tq_test::CaptureStdout(
        [&] { EXPECT_EQ(TQ_ScriptBinding::CallIntWithText(pass, "root/a/b", &admitted), !fits); });
    TQ_ScriptBinding::CloseFunction();
    EXPECT_EQ(admitted, fits ? 7 : 0) << type;
    if (!fits) {
      EXPECT_NE(printed.find("argument 1 of 'pass': char storage passed for " + t + " array 'id'!"),
                std::string::npos);
    }
  }
}

// Host functions read a script's texts only as far as its array reaches: a
// text that fills its array without an end is taken whole, with a warning,
// and nothing after the array is read.
TEST(TQ_ScriptBinding, HostFunctionsReadTextsOnlyWithinTheArray) {
  fw_test::UseAttributeDirs();
  TQ_Object o("obj", nullptr);
  o.Set("$abc", "value of abc");
  struct Case {
    // with t and t4, arrays of 4 characters holding "abcd" and "$abc" without an end
    const char* call;
    const char* function;
    int arg;
    const char* var;   // a variable the call sets to what it read
    const char* want;
  } cases[] = {
      {"message(t, \"id\");", "message", 1, nullptr, nullptr},
      {"message(\"m\", t);", "message", 2, nullptr, nullptr},
      {"set(\"\", \"$s\", t);", "set", 3, "$s", "abcd"},
      {"get(\"\", t4, v); set(\"\", \"$g\", v);", "get", 2, "$g", "value of abc"},
      {"set_error(t);", "set_error", 1, nullptr, nullptr},
      {"n = list_size(t); sprintf(v, \"%d\", n); set(\"\", \"$n\", v);", "list_size", 1, "$n",
       "0"},
      {"get_list_element(t, 0, v); set(\"\", \"$e\", v);", "get_list_element", 1, "$e", "abcd"},
      {"strcpy(v, \"x\"); add_id(v, t); set(\"\", \"$i\", v);", "add_id", 2, "$i", "x/abcd"},
      {"strcpy(v, \"x\"); add_name(v, t); set(\"\", \"$a\", v);", "add_name", 2, "$a", "x/abcd"},
      {"strcpy(v, \"x\"); add_extension(v, t); set(\"\", \"$x\", v);", "add_extension", 2, "$x",
       "x.abcd"},
      {"n = cut_id(t, v); set(\"\", \"$c\", v);", "cut_id", 1, nullptr, nullptr},
      {"n = cut_name(t, v);", "cut_name", 1, nullptr, nullptr},
      {"cut_extension(t, v); set(\"\", \"$ce\", v);", "cut_extension", 1, "$ce", ""},
      {"n = make_directory(t);", "make_directory", 1, nullptr, nullptr},
      {"get_attribute_file(t, \"atr\", v);", "get_attribute_file", 1, nullptr, nullptr},
      {"exec_time(t, \"Id\");", "exec_time", 1, nullptr, nullptr},
      {"modification_time(t);", "modification_time", 1, nullptr, nullptr},
      {"modification_time_recursive(t);", "modification_time_recursive", 1, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const std::string out =
        runMacro(o, std::string("char t[4]; char t4[4]; char v[64]; int n;\n"
                                "void main() {\n  t[0] = 'a'; t[1] = 'b'; t[2] = 'c'; t[3] = 'd';\n"
                                "  t4[0] = '$'; t4[1] = 'a'; t4[2] = 'b'; t4[3] = 'c';\n  ") +
                        c.call + "\n}\n");
    const std::string warning = std::string("WARNING: argument ") + std::to_string(c.arg) +
                                " of " + c.function +
                                ": the text fills all 4 characters of its array without an end";
    EXPECT_NE(out.find(warning), std::string::npos) << c.call << "\n" << out;
    if (c.var) {
      EXPECT_EQ(S(o.Get(c.var)), c.want) << c.call;
    }
  }
}
