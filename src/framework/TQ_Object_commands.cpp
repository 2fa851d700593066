// Command lines: writing a set(...) line with its value escapes, reading set
// and get lines back (quoted texts and "$" variables), and running one line
// against the object tree with echo, explanation mode and reports.
#include <cstring>
#include <string>

#include "TQ_Interrupt.h"
#include "TQ_Object.h"

namespace {

// Whether a line that did not parse lacks its third argument: fewer than two
// commas outside the double quotes, or only blanks after the second. A line
// with an unquoted or half-quoted argument has one and is just malformed.
bool thirdArgumentMissing(const std::string& line) {
  const size_t open = line.find('(');
  if (open == std::string::npos) return false;
  size_t close = line.find_last_not_of(" \t\r\n");
  if (close == std::string::npos || line[close] != ')') close = line.size();
  int commas = 0;
  bool quoted = false;
  size_t second = 0;
  for (size_t i = open + 1; i < close; i++) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] != ',' || quoted) continue;
    if (++commas == 2) second = i;
  }
  if (quoted) return false;
  if (commas < 2) return true;
  const size_t value = line.find_first_not_of(" \t", second + 1);
  return value == std::string::npos || value >= close;
}

void trimTrailingBlanks(std::string& s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
}

// The masks of a written value. Most values need only the three of line
// ends, tabs and quotes, written as every version wrote them. A value that
// these would not bring back (one the reader would take as a "$" variable or
// an object pointer, one holding a mask's text itself or a backslash before
// what a mask stands for, a carriage return) has every character masked that
// the reader treats specially, "%" first; the reader undoes that mask last.
TQ_String plainMasked(const TQ_String& value) {
  TQ_String masked = value;
  masked.ReplaceAll("\n", "%%n");
  masked.ReplaceAll("\t", "%%t");
  masked.ReplaceAll("\"", "%%q");
  return masked;
}

TQ_String fullyMasked(const TQ_String& value) {
  TQ_String masked = value;
  masked.ReplaceAll("%", "%%p");
  masked.ReplaceAll("\\", "%%b");
  masked.ReplaceAll("$", "%%d");
  masked.ReplaceAll("\r", "%%r");
  return plainMasked(masked);
}

void unmask(TQ_String& value) {
  value.ReplaceAll("%%n", "\n");
  value.ReplaceAll("%%t", "\t");
  value.ReplaceAll("%%q", "\"");
  value.ReplaceAll("\\\n", "\n");
  value.ReplaceAll("\\\t", "\t");
  value.ReplaceAll("\\\"", "\"");
  value.ReplaceAll("%%r", "\r");
  value.ReplaceAll("%%b", "\\");
  value.ReplaceAll("%%d", "$");
  value.ReplaceAll("%%p", "%");
}

// Whether a quoted value written as masked reads back as value: not taken
// for a variable (the text from its first "$" on), not skipped as a pointer,
// unmasked to the same text, and on one line.
bool readsBackExactly(const TQ_String& masked, const TQ_String& value) {
  if (std::strchr(masked.c_str(), '\r')) return false;
  if (const char* dollar = std::strchr(masked.c_str(), '$')) {
    std::string candidate = dollar;
    trimTrailingBlanks(candidate);
    if (TQ_Object::IsVariableName(candidate.c_str())) return false;
  }
  if (masked.Pointer()) return false;
  TQ_String back = masked;
  unmask(back);
  return back == value;
}

// One object or attribute argument starting at p: the variable form when a
// "$" and no double quote come before the next comma, else the quoted form.
// On success sets next to the position after the argument's comma.
bool parseArgument(const TQ_Object& self, const std::string& line, size_t p, TQ_String& out,
                   size_t& next) {
  size_t comma = line.find(',', p);
  if (comma == std::string::npos) return false;
  size_t dollar = line.find('$', p);
  size_t quote = line.find('"', p);
  if (dollar < comma && !(quote < comma)) {
    std::string name = line.substr(dollar, comma - dollar);
    trimTrailingBlanks(name);
    out = self.VariableValue(name.c_str());
    next = comma + 1;
    return true;
  }
  if (quote == std::string::npos) return false;
  size_t close = line.find('"', quote + 1);
  if (close == std::string::npos) return false;
  comma = line.find(',', close + 1);
  if (comma == std::string::npos) return false;
  out = line.substr(quote + 1, close - quote - 1).c_str();
  next = comma + 1;
  return true;
}

}  // namespace

TQ_String TQ_Object::CommandString(const TQ_String& obj, const TQ_String& attr,
                                   const TQ_String& value) {
  TQ_String masked = plainMasked(value);
  if (!readsBackExactly(masked, value)) masked = fullyMasked(value);
  return "set(\"" + obj + "\", \"" + attr + "\", \"" + masked + "\")";
}

TQ_String TQ_Object::CommandString(const TQ_Object* target, const TQ_String& attr,
                                   const TQ_String& value) const {
  return CommandString(target->IdAbs(this), attr, value);
}

TQ_String TQ_Object::CommandString(const TQ_Object* target, const TQ_Attribute* node,
                                   const TQ_String& value, int allOfType) const {
  if (!allOfType) return CommandString(target, node->value, value);
  return CommandString(Root()->IdAbs(this), target->Type() + "::" + node->value, value);
}

int TQ_Object::ParseCommandString(const TQ_String& lineText, TQ_String& verb, TQ_String& obj,
                                  TQ_String& attr, TQ_String& value, TQ_String* written) const {
  const std::string line = lineText.c_str();
  if (line.rfind("#", 0) == 0) {
    verb = "";
    return 0;
  }
  if (line.rfind("set(", 0) == 0)
    verb = "set";
  else if (line.rfind("get(", 0) == 0)
    verb = "get";
  else
    return 1;

  size_t p = line.find('(') + 1;
  size_t next = 0;
  if (!parseArgument(*this, line, p, obj, next)) return 1;
  if (!parseArgument(*this, line, next, attr, next)) return 2;

  const std::string rest = line.substr(next);
  const size_t paren = rest.rfind(')');
  if (paren == std::string::npos) return 3;
  const size_t npos = std::string::npos;
  const size_t q1 = rest.find('"');
  const size_t q2 = q1 == npos ? npos : rest.rfind('"');
  const bool haveQ2 = q2 != npos && q2 > q1;
  const size_t d = rest.find('$');
  std::string candidate;
  if (q1 == npos) {
    if (d != npos && d < paren) candidate = rest.substr(d, paren - d);
  } else if (d != npos && paren < q1 && d < paren) {
    candidate = rest.substr(d, paren - d);
  } else if (d != npos && d > q1 && haveQ2 && d < q2) {
    candidate = rest.substr(d, q2 - d);
  }
  trimTrailingBlanks(candidate);
  if (IsVariableName(candidate.c_str())) {
    value = verb == "set" ? VariableValue(candidate.c_str()) : TQ_String(candidate.c_str());
  } else {
    if (q1 == npos || !haveQ2) return 3;
    value = rest.substr(q1 + 1, q2 - q1 - 1).c_str();
  }
  if (verb == "get" && value.c_str()[0] != '$') {
    TQ_MSG("third argument of get() must be variable name!");
    return 4;
  }
  if (written) *written = value;
  unmask(value);
  return 0;
}

void TQ_Object::ExecCommand(const TQ_String& line, int noExplanation) {
  tq_interrupt::CommandScope running;
  if (_reportCommands) TQ_MSG(IdAbs() << " executing command '" << line << "'");
  TQ_String verb;
  TQ_String path;
  TQ_String attr;
  TQ_String value;
  TQ_String written;
  const int parsed = ParseCommandString(line, verb, path, attr, value, &written);
  if (parsed != 0) {
    _commandsNotParsed++;
    const bool missing = (parsed == 2 || parsed == 3) && thirdArgumentMissing(line.c_str());
    if (missing && verb == "get")
      TQ_MSG("invalid command string:" << line
                                       << " ignored: get() needs a third argument, the \"$\" "
                                          "variable that takes the answer!");
    else if (missing && verb == "set")
      TQ_MSG("invalid command string:" << line
                                       << " ignored: set() needs a third argument, the value!");
    else
      TQ_MSG("invalid command string:" << line << " ignored!");
    return;
  }
  if (verb.Length() == 0) return;
  // A pointer as written is an object of the saving process; one that a
  // mask made is the text of a value.
  if (written.Pointer()) return;
  // Each command starts clean: a failure earlier in a macro must not fail it.
  _execStatus = "";

  TQ_Object* target = path.Length() == 0 ? this
                      : path == "root"   ? Root()
                                         : ObjectById(path.c_str());
  if (!target) {
    _execStatus = "object '" + path + "' not found";
    if (verb == "set") TQ_MSG("could not execute command " << line << ", ignored!");
  } else {
    bool run = true;
    if (verb == "set" && attr == "ExplainCommands") {
      if (!(value == TQ_String(_explainCommands, "%d"))) {
        if (value == "1")
          TQ_MSG("INFO:" << (_lang == 1 ? "Erklaerungsmodus wird eingeschaltet. Alle Befehle im "
                                          "laufenden Makro werden vor ihrer Ausfuehrung erklaert."
                                        : "Explanation-mode is switched on. All commands in the "
                                          "running macro will be explained before execution."));
        else
          TQ_MSG("INFO:" << (_lang == 1 ? "Erklaerungsmodus wird beendet."
                                        : "Explanation-mode is terminated."));
      }
    } else if (_explainCommands && !noExplanation && verb == "set") {
      TQ_String text = explanationText(target, line, attr, value);
      TQ_MSG("CMD-INFO:" << text);
      run = _execStatus.Length() == 0;
      if (!run) return;
    }
    if (verb == "set") {
      if (!target->Set(attr, value)) TQ_MSG("could not execute command " << line << ", ignored!");
    } else {
      SetVariableValue(value, target->Get(attr));
    }
  }
  if (_execStatus.Length() > 0) TQ_MSG("error when executing '" << line << "':" << _execStatus);
}

TQ_String TQ_Object::explanationText(const TQ_Object* target, const TQ_String& line,
                                     const TQ_String& attr, const TQ_String& v) const {
  const bool de = _lang == 1;
  TQ_String text;
  if (_macroComment.Length() > 0) {
    text = _macroComment + "\n\n";
    _macroComment = "";
  }
  if (target == Root() && attr == "Transformation") {
    text.Append(de ? "Drehen/zoomen/verschieben Sie bis Sie eine gewuenschte Ansicht erhalten..."
                   : "Rotate/zoom/shift to obtain some desired view...");
    text.Append(" (->" + target->Type() + ".)");
    return text;
  }
  const TQ_Attribute* tree = target->Attributes();
  const TQ_Attribute* node = tree->AttributeOfSetCmd(attr);
  const TQ_String kind = node ? node->Id(0) : TQ_String();
  text.Append(de ? "\nWaehlen Sie das Objekt '" : "\nSelect the object '");
  text.Append(target->IdAbs() + "'" + " (->" + target->Type() + ".)");
  // An id no node carries (variables, macro files, class-script ids) is
  // named with the target's own type.
  TQ_String owner = node ? tree->ObjectTypeOfSetCmd(attr) : target->Type();
  TQ_String x = "->" + owner + "." + attr;
  if (v.Length() == 0) {
    text.Append((de ? "\nund wenden Sie " : "\nand apply ") + x + (de ? " an." : "."));
  } else {
    text.Append((de ? ",\nwaehlen Sie " : ",\nselect ") + x);
    const bool pick =
        node && (node->Component("pick world") || node->Component("pick world multiple"));
    if (node && node->Component("options")) {
      text.Append((de ? "' und waehlen Sie '" : " and select option '") + v +
                  (de ? "' aus." : "'."));
    } else if (kind == "bool") {
      text.Append((de ? "' und schalten Sie auf '" : " and switch to '") + v);
      if (v == "0")
        text.Append(de ? "' (aus)." : "' (off).");
      else
        text.Append(de ? "' (ein)." : "' (on).");
    } else if (kind == "filename") {
      text.Append((de ? "' und waehlen Sie die Datei '" : " and select file '") + v +
                  (de ? "' aus." : "'."));
      text.Append(de ? " (Dateinamen ggf. anpassen.)" : " (Adjust the file name if necessary.)");
    } else if (kind == "directory") {
      text.Append((de ? "' und waehlen Sie das Verzeichnis '" : " and select directory '") + v +
                  (de ? "' aus." : "'."));
      text.Append(de ? " (Verzeichnisnamen ggf. anpassen bzw. Verzeichnis erst anlegen.)"
                     : " (Adjust the directory name or create the directory first if "
                       "necessary.)");
    } else if (pick) {
      text.Append((de ? " und klicken Sie mit der Maus (:pick world or :pick world multiple) "
                        "oder geben die Koordinaten '"
                      : " and mouse-click (:pick world or :pick world multiple) or enter the "
                        "coordinates '") +
                  v + (de ? "' ein." : "'."));
    } else {
      text.Append((de ? "' und geben Sie '" : " and enter '") + v + (de ? "' ein." : "'."));
    }
  }
  text.Append((de ? " \n(Der entsprechende Makrobefehl ist '"
                  : " \n(The corresponding macro command is '") +
              line + "'.)");
  return text;
}
