// Command lines: the parse table (quotes, commas and parentheses inside
// values, variable forms, malformed lines), writing and reading back, and
// the messages and explanation mode of running one line.
#include <gtest/gtest.h>

#include "TQ_Object.h"
#include "fw_test_classes.h"
#include "fw_test_support.h"
#include "tq_test_support.h"

using fw_test::S;

namespace {

// Runs one line on o and returns what it printed, with source line numbers masked to N, so edits
// to the messages' source don't break the expected texts. With noExplanation at 0, an explanation
// is printed whenever the mode is on; 1 suppresses it.
std::string run(TQ_Object& o, const std::string& line, int noExplanation = 0) {
  return tq_test::MaskLines(
      tq_test::CaptureStdout([&] { o.ExecCommand(line.c_str(), noExplanation); }));
}

// Every expected message ends in this masked source suffix and a newline. Where one command prints
// several messages, the results are joined with + in the order of printing.
std::string at(const std::string& text) { return text + "\t(src/TQ_Object_commands:N)\n"; }

}  // namespace

// Each row is parsed on the same object, because "$" names in a line are looked up among the
// variables of the object that parses it. Parsing doesn't run anything, so the paths "a" and "c"
// need not exist.
TEST(TQ_ObjectCommands, ParseTable) {
  fw_test::UseAttributeDirs();
  TQ_Object o("o", nullptr);
  o.SetVariableValue("$obj", "c");
  o.SetVariableValue("$v", "val");
  o.SetVariableValue("$attr", "Size");
  struct Case {
    const char* line;
    // The code tells how far the parser got: 1 means it failed at the verb or object, 2 at the
    // attribute, 3 at the value, and 4 that a get was read whole but its third argument has no
    // "$". For example, set("a", "b") has no comma after "b" and gives 2. A "#" line gives 0 with
    // all parts empty.
    int code;
    const char* verb;
    const char* obj;
    const char* attr;
    const char* value;
  } cases[] = {
      {R"(set("a", "b", "c"))", 0, "set", "a", "b", "c"},
      {R"(set("a","b","c"))", 0, "set", "a", "b", "c"},
      {R"(set(" a b ", "b", "c")  trailing)", 0, "set", " a b ", "b", "c"},
      {R"~(set("a", "b", "x,y (z)"))~", 0, "set", "a", "b", "x,y (z)"},
      {R"~(set("a", "b", "(x))"))~", 0, "set", "a", "b", "(x))"},
      {R"(set("a", "b", "say \"hi\""))", 0, "set", "a", "b", "say \"hi\""},
      {R"(set("a", "b", "l1%%nl2%%tt%%q"))", 0, "set", "a", "b", "l1\nl2\tt\""},
      {R"(set("a", "b", ""))", 0, "set", "a", "b", ""},
      {R"(set($obj, "b", "c"))", 0, "set", "c", "b", "c"},
      {R"(set($obj  , $attr, "c"))", 0, "set", "c", "Size", "c"},
      {R"(set("a", "b", $v))", 0, "set", "a", "b", "val"},
      {R"(set("a", "b", "$v"))", 0, "set", "a", "b", "val"},
      {R"(set("a", "b", "a $v b"))", 0, "set", "a", "b", "a $v b"},
      {R"(set("a", "b", "cost $5"))", 0, "set", "a", "b", ""},
      {R"(set("a", "b", "$"))", 0, "set", "a", "b", "$"},
      {R"(get("a", "Type", $t))", 0, "get", "a", "Type", "$t"},
      {R"(get("a", "Type", "$t"))", 0, "get", "a", "Type", "$t"},
      {"# set(\"a\", \"b\", \"c\")", 0, "", "", "", ""},
      {R"( set("a", "b", "c"))", 1, "", "", "", ""},
      {R"(put("a", "b", "c"))", 1, "", "", "", ""},
      {R"(set()", 1, "set", "", "", ""},
      {R"(set("a)", 1, "set", "", "", ""},
      {R"(set("a" "b" "c"))", 1, "set", "", "", ""},
      {R"(set("a", "b"))", 2, "set", "a", "", ""},
      {R"(set("a", b, "c"))", 2, "set", "a", "", ""},
      {R"(set("a", "b", "c")", 3, "set", "a", "b", ""},
      {R"(set("a", "b", c))", 3, "set", "a", "b", ""},
      {R"(set("a", "b", "c))", 3, "set", "a", "b", ""},
      {R"(get("a", "Type", "t"))", 4, "get", "a", "Type", "t"},
  };
  for (const Case& c : cases) {
    TQ_String verb;
    TQ_String obj;
    TQ_String attr;
    TQ_String value;
    // No row expects -1, so the comparison can't pass on a value left over from before the call.
    int code = -1;
    std::string out = tq_test::CaptureStdout(
        [&] { code = o.ParseCommandString(c.line, verb, obj, attr, value); });
    EXPECT_EQ(code, c.code) << c.line;
    // For codes 1 to 3 only the code itself is compared; the parts listed in those rows and
    // anything printed are not. Code 4 goes on, since its parts are complete and its message is
    // checked below.
    if (code != 0 && code != 4) continue;
    EXPECT_EQ(S(verb), c.verb) << c.line;
    EXPECT_EQ(S(obj), c.obj) << c.line;
    EXPECT_EQ(S(attr), c.attr) << c.line;
    EXPECT_EQ(S(value), c.value) << c.line;
    EXPECT_EQ(tq_test::MaskLines(out),
              code == 4 ? at("third argument of get() must be variable name!") : "")
        << c.line;
  }
}

TEST(TQ_ObjectCommands, WrittenLinesReadBack) {
  fw_test::UseAttributeDirs();
  TQ_Object o("o", nullptr);
  // Far longer than any usual line, to show that neither writing nor reading cuts a value off.
  const std::string longValue(100000, 'v');
  const char* values[] = {
      "plain",
      "",
      "quotes \"inside\" and \"",
      "commas, (parentheses)), and ) at the end)",
      "two\nlines\tand a tab",
      "$",
      "price $ 5",
      "trailing $",
      "\"\"\n\n",
      "%TQ_SEP%a%TQ_SEP%",
      // Values the reader would take for something else unless masked.
      "$5",
      "$DepositionError",
      "cost $v",
      "$v   ",
      "%tq_ptr%0x1234",
      "say \\\"x\\\" now",
      "back\\\nslash\\\t",
      "%%n%%t%%q%%p%%d%%b%%r",
      "%",
      "%%",
      "cr\rlf\r\n",
      "100%% $x\\",
      "say \\\\\"x\\\\\" now",
  };
  // Each value goes through CommandString and back through the parser and must come out byte for
  // byte. ASSERT stops at the first line that doesn't parse, as its parts would mean nothing.
  for (const char* v : values) {
    TQ_String line = TQ_Object::CommandString("Project/DHMs", "Attr", v);
    TQ_String verb, obj, attr, value;
    ASSERT_EQ(o.ParseCommandString(line, verb, obj, attr, value), 0) << line;
    EXPECT_EQ(S(obj), "Project/DHMs");
    EXPECT_EQ(S(attr), "Attr");
    EXPECT_EQ(S(value), v) << line;
  }
  TQ_String line = TQ_Object::CommandString("", "Attr", longValue.c_str());
  TQ_String verb, obj, attr, value;
  ASSERT_EQ(o.ParseCommandString(line, verb, obj, attr, value), 0);
  EXPECT_EQ(S(value), longValue);
  // A quote, newline and tab become %%q, %%n and %%t, which keeps the command on one line and its
  // closing quote unambiguous.
  EXPECT_EQ(S(TQ_Object::CommandString("a", "b", "x\"y\nz\tw")),
            "set(\"a\", \"b\", \"x%%qy%%nz%%tw\")");
  // Values that need no more are written as they always were; those that do
  // are masked throughout.
  EXPECT_EQ(S(TQ_Object::CommandString("a", "b", "a $v b 50%")),
            "set(\"a\", \"b\", \"a $v b 50%\")");
  // Unmasked, a value ending in $5 would be taken for a variable: the parse table reads "cost $5"
  // as empty. So "$" is written as %%d, and the earlier "%", harmless by itself, then becomes %%p
  // as well.
  EXPECT_EQ(S(TQ_Object::CommandString("a", "b", "50% off $5")),
            "set(\"a\", \"b\", \"50%%p off %%d5\")");
  // Run as a line, each value arrives as it was: also one that reads as an
  // object pointer, while a pointer as written stays a line without effect.
  for (const char* v : values) {
    // Reset before every value, so that a line that is silently dropped shows up as "before"
    // instead of passing on the previous round's result.
    o.Set("MacroFileName", "before");
    run(o, S(TQ_Object::CommandString("", "MacroFileName", v)));
    EXPECT_EQ(S(o.Get("MacroFileName")), v);
  }
  o.Set("MacroFileName", "before");
  EXPECT_EQ(run(o, R"(set("", "MacroFileName", "%tq_ptr%0x1234"))"), "");
  EXPECT_EQ(S(o.Get("MacroFileName")), "before");
  // Relative and type-wide forms.
  TQ_Object root("r", nullptr);
  // From here on the paths are computed from the calling object: root reaches its component as
  // "a", while a reaches itself as "".
  TQ_TestLevel1* a = new TQ_TestLevel1("a", &root);
  root.AddComponent(a);
  EXPECT_EQ(S(root.CommandString(a, "Size", "3")), "set(\"a\", \"Size\", \"3\")");
  const TQ_Attribute* size = a->Attributes()->AttributeOfSetCmd("Size");
  // A last argument of 1 gives the type-wide form, which addresses the parent and puts the class
  // before the attribute; 0 gives the plain form for this one object.
  EXPECT_EQ(S(a->CommandString(a, size, "3", 1)), "set(\"../\", \"Level1::Size\", \"3\")");
  EXPECT_EQ(S(a->CommandString(a, size, "3", 0)), "set(\"\", \"Size\", \"3\")");
}

// The steps build on each other through _execStatus, which is shared by all objects, so their
// order matters.
TEST(TQ_ObjectCommands, ExecCommandMessages) {
  fw_test::UseAttributeDirs();
  TQ_Object root("r", nullptr);
  TQ_TestLevel1* a = new TQ_TestLevel1("a", &root);
  root.AddComponent(a);

  std::string line = R"(set("nowhere", "Size", "1"))";
  // An unknown object gives both messages: the command was not handled, and a status was left
  // behind. The two cases below separate these: an unknown attribute gives only the first message,
  // and a handled set that leaves a status gives only the second.
  EXPECT_EQ(run(root, line),
            at("could not execute command " + line + ", ignored!") +
                at("error when executing '" + line + "':object 'nowhere' not found"));
  EXPECT_EQ(S(TQ_Object::_execStatus), "object 'nowhere' not found");

  // A failure earlier does not fail the next command.
  EXPECT_EQ(run(root, R"(set("", "$v", "1"))"), "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");

  line = R"(set("a", "NoSuchId", "1"))";
  EXPECT_EQ(run(root, line), at("could not execute command " + line + ", ignored!"));
  line = R"(set("a", "Fail", "broken"))";
  EXPECT_EQ(run(root, line), at("error when executing '" + line + "':broken"));

  // Marks the status, so that the check further down can show that lines rejected by the parser
  // leave it alone, unlike a command that runs, which cleared it above.
  TQ_Object::_execStatus = "kept";
  EXPECT_EQ(run(root, "nonsense"), at("invalid command string:nonsense ignored!"));
  line = R"(get("a", "Type", "t"))";
  // The parser prints the first message and ExecCommand the second, after it gets the parser's
  // code back.
  EXPECT_EQ(run(root, line), at("third argument of get() must be variable name!") +
                                 at("invalid command string:" + line + " ignored!"));
  // A missing third argument is named: users leave it out of a get.
  line = R"(get("a", "Type"))";
  EXPECT_EQ(run(root, line), at("invalid command string:" + line +
                                " ignored: get() needs a third argument, the \"$\" variable "
                                "that takes the answer!"));
  line = R"(set("a", "Size"))";
  EXPECT_EQ(run(root, line), at("invalid command string:" + line +
                                " ignored: set() needs a third argument, the value!"));
  for (const std::string missing :
       {R"(set("a", "Size", ))", R"(set("a", "Size",))", R"(set("a", "Size")"}) {
    EXPECT_EQ(run(root, missing), at("invalid command string:" + missing +
                                     " ignored: set() needs a third argument, the value!"));
  }
  // A line that has its third argument but is malformed otherwise (an
  // attribute without quotes, a quote too many) is not told it lacks one.
  for (const std::string malformed :
       {R"(set("a", Size, "5"))", R"(get("a", Type, $t))", R"(set("a", "Size, "5"))"}) {
    EXPECT_EQ(run(root, malformed), at("invalid command string:" + malformed + " ignored!"));
  }
  EXPECT_EQ(S(TQ_Object::_execStatus), "kept");
  EXPECT_EQ(run(root, "# nothing"), "");

  // get stores into the executing object's variable.
  EXPECT_EQ(run(root, R"(get("a", "Type", $t))"), "");
  EXPECT_EQ(S(root.VariableValue("$t")), "Level1");
  // The variable went to root, which ran the line, and not to a, which was asked.
  EXPECT_EQ(S(a->Get("VariableValues")), "");
  // The path "root" reaches the top object although its id here is "r".
  EXPECT_EQ(run(root, R"(set("root", "$r", "1"))"), "");
  EXPECT_EQ(S(root.VariableValue("$r")), "1");

  // A value that is a live object's pointer text is not run.
  line = "set(\"a\", \"Color\", \"" + S(a->Get("Address")) + "\")";
  EXPECT_EQ(run(root, line), "");
  // No line before this one sets Color, so "red" is the value the object started with.
  EXPECT_EQ(S(a->color), "red");

  TQ_Object::_reportCommands = 1;
  line = R"(set("a", "Size", "2"))";
  EXPECT_EQ(run(root, line), at("r executing command '" + line + "'"));
  // The switch is process-wide; left on, it would add a report line to the output of later
  // commands.
  TQ_Object::_reportCommands = 0;
  EXPECT_EQ(a->size, 2);
}

TEST(TQ_ObjectCommands, ExplanationMode) {
  fw_test::UseAttributeDirs();
  TQ_Object root("r", nullptr);
  TQ_TestLevel1* a = new TQ_TestLevel1("a", &root);
  root.AddComponent(a);
  const std::string on = R"(set("", "ExplainCommands", "1"))";
  EXPECT_EQ(run(root, on), at("INFO:Explanation-mode is switched on. All commands in the running "
                              "macro will be explained before execution."));
  // Switching the mode on again prints nothing, and the switching command is not explained either.
  EXPECT_EQ(run(root, on), "");

  auto explained = [](const std::string& text, const std::string& line) {
    return at("CMD-INFO:" + text + " \n(The corresponding macro command is '" + line + "'.)");
  };
  // Common start of the expected texts. It ends in the 7 characters "Level1.", which the Id case
  // cuts off because that attribute is listed under Object.
  const std::string sel = "\nSelect the object 'r/a' (->Level1.),\nselect ->Level1.";
  struct Case {
    std::string line;
    std::string text;
  } cases[] = {
      {R"(set("a", "Size", "5"))", sel + "Size and enter '5'."},
      {R"(set("a", "Color", "blue"))", sel + "Color and select option 'blue'."},
      {R"(set("a", "Flag", "0"))", sel + "Flag and switch to '0' (off)."},
      {R"(set("a", "Flag", "1"))", sel + "Flag and switch to '1' (on)."},
      {R"(set("a", "File", "x.txt"))",
       sel + "File and select file 'x.txt'. (Adjust the file name if necessary.)"},
      {R"(set("a", "Dir", "d"))",
       sel + "Dir and select directory 'd'. (Adjust the directory name or create the directory "
             "first if necessary.)"},
      {R"(set("a", "Where", "1 2 3"))",
       sel + "Where and mouse-click (:pick world or :pick world multiple) or enter the "
             "coordinates '1 2 3'."},
      {R"(set("a", "Count", ""))",
       "\nSelect the object 'r/a' (->Level1.)\nand apply ->Level1.Count."},
      {R"(set("a", "Id", "b"))", sel.substr(0, sel.size() - 7) + "Object.Id and enter 'b'."},
  };
  // The Id case has to stay last: it renames a to "b", and the other lines address "a". Its text
  // still says 'r/a', since the explanation is printed before the command runs.
  for (const Case& c : cases) EXPECT_EQ(run(root, c.line), explained(c.text, c.line)) << c.line;
  EXPECT_EQ(a->flag, 1);  // explained commands still run
  EXPECT_EQ(S(a->_id), "b");

  // The pending macro comment comes first and is used once; the flag
  // suppresses explanations.
  TQ_Object::_macroComment = "/*\nnote\n\n*/";
  std::string line = R"(set("b", "Size", "6"))";
  // The comment is followed by two newlines, then by the usual text, which starts with a newline
  // of its own.
  EXPECT_EQ(run(root, line),
            explained("/*\nnote\n\n*/\n\n\nSelect the object 'r/b' (->Level1.),\nselect "
                      "->Level1.Size and enter '6'.",
                      line));
  EXPECT_EQ(S(TQ_Object::_macroComment), "");
  EXPECT_EQ(run(root, line, 1), "");

  TQ_Object::SetLanguage("german");
  line = R"(set("b", "Flag", "0"))";
  // Spelled out in full, since the explained() helper holds the English frame and the closing
  // remark is translated too.
  EXPECT_EQ(run(root, line),
            at("CMD-INFO:\nWaehlen Sie das Objekt 'r/b' (->Level1.),\nwaehlen Sie ->Level1.Flag' "
               "und schalten Sie auf '0' (aus). \n(Der entsprechende Makrobefehl ist '" +
               line + "'.)"));
  // Switched off while German is still set, so that the translated notice is seen; the language is
  // put back afterwards.
  EXPECT_EQ(run(root, R"(set("", "ExplainCommands", "0"))"),
            at("INFO:Erklaerungsmodus wird beendet."));
  TQ_Object::SetLanguage("default");
  // Mode and language are both process-wide, so the test must leave them as other tests expect
  // them.
  EXPECT_EQ(TQ_Object::_explainCommands, 0);
}
