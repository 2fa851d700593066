// The reference documentation of classes and attributes: full labels that
// name an attribute with its class and groups, formulas and cross references
// inside documentation texts, and the HTML reference of an object's subtree
// or of every class of the attributes directory, in the current language.
//
// The pages are HTML 4.01 with every element closed and properly nested, so
// any HTML reader takes them as they are: texts from attribute files are
// escaped, and emphasis marks that do not pair up are dropped or closed.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "TQ_Object.h"
#include "TQ_System.h"

// Builds a single HTML page from attribute trees: the page is opened, a recursion writes headings
// and texts while collecting one link per entry it writes, and closing the page turns those links
// into two sorted indexes. Full labels come from this shared list of attribute trees, which is
// filled on first need and searched by class name. Each documentation text is escaped before
// formulas, references and emphasis insert real tags, so the order of these steps has to stay. The
// anchors written at headings and the targets built for references both use the form class_id and
// must change together.
TQ_List<TQ_Attribute*> TQ_Object::_allAttributes;

namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Replaces name by b only where it stands as a word of its own (no letter
// before or after it), so "eta" leaves "theta" and "beta" whole and "pi"
// leaves "pipe" alone; digits and '_' may follow (alfa2, theta_i).
void replaceWord(TQ_String& text, const char* name, const char* b) {
  const size_t ln = std::strlen(name);
  std::string out;
  const char* start = text.c_str();
  const char* p = start;
  const char* q = start;
  bool changed = false;
  while ((q = std::strstr(q, name)) != nullptr) {
    // Both neighbours are read from the original text, not from the output. With "eta" in "theta"
    // the match is at offset 2 and the 'h' before it rejects it. At the end of the text q[ln] is
    // the terminating zero, which is no letter.
    const bool before = q > start && isLetter(q[-1]);
    const bool after = isLetter(q[ln]);
    if (before || after) {
      // p stays where it is, so the rejected match is copied unchanged by the next append. Moving
      // on by one character still finds a match that overlaps this one.
      q++;
      continue;
    }
    out.append(p, q);
    out.append(b);
    p = q = q + ln;
    changed = true;
  }
  if (!changed) return;
  out.append(p);
  // Assigned only at the end, because start, p and q point into the buffer of text during the
  // whole scan.
  text = out.c_str();
}

// The tags that formula expansion puts into a formula.
const char* const kFormulaTags[] = {"<SUB>", "</SUB>", "<SUP>", "</SUP>"};

// replaceAll that leaves the formula tags alone: "x<SUB>i</SUB>=1" must not
// read "</SUB>=" as a ">=".
void replaceOutsideTags(TQ_String& text, const char* a, const char* b) {
  const size_t la = std::strlen(a);
  std::string out;
  const char* p = text.c_str();
  bool changed = false;
  while (*p) {
    bool tag = false;
    for (const char* t : kFormulaTags)
      if (std::strncmp(p, t, std::strlen(t)) == 0) {
        // A tag is copied whole and the scan resumes behind it, so no match can begin inside a tag
        // or with its last character.
        out.append(t);
        p += std::strlen(t);
        tag = true;
        break;
      }
    if (tag) continue;
    if (std::strncmp(p, a, la) == 0) {
      out.append(b);
      p += la;
      changed = true;
      continue;
    }
    out.push_back(*p++);
  }
  if (changed) text = out.c_str();
}

// Escapes the characters that would otherwise be read as markup.
TQ_String escaped(const TQ_String& text) {
  TQ_String e = text;
  // The ampersand goes first; done later, it would escape the ampersands of the entities inserted
  // by the other replacements.
  e.ReplaceAll("&", "&amp;");
  e.ReplaceAll("<", "&#60;");
  e.ReplaceAll(">", "&#62;");
  e.ReplaceAll("\"", "&#34;");
  return e;
}

// Keeps <B> and </B> paired: both come from quote marks, and a mark that
// finds no partner is a quote mark again.
TQ_String balancedBold(const std::string& text) {
  struct Mark {
    size_t at;
    bool open;
    bool paired;
  };
  std::vector<Mark> marks;
  // Stack of indexes into marks for the opening marks still waiting for a partner. A closing mark
  // takes the most recent one, so in "<B>a <B>b</B>" the second opening mark is paired and the
  // first turns back into a quote.
  std::vector<size_t> opened;
  for (size_t i = 0; i < text.size(); i++) {
    if (text.compare(i, 3, "<B>") == 0) {
      opened.push_back(marks.size());
      marks.push_back({i, true, false});
    } else if (text.compare(i, 4, "</B>") == 0) {
      bool paired = !opened.empty();
      if (paired) {
        marks[opened.back()].paired = true;
        opened.pop_back();
      }
      marks.push_back({i, false, paired});
    }
  }
  std::string out;
  size_t from = 0;
  for (const Mark& m : marks) {
    // Copies the plain text between the previous mark and this one. The marks were recorded in
    // ascending position, so the subtraction cannot go below zero.
    out.append(text, from, m.at - from);
    const size_t length = m.open ? 3 : 4;
    if (m.paired)
      out.append(text, m.at, length);
    else
      out.push_back('\'');
    from = m.at + length;
  }
  out.append(text, from, std::string::npos);
  return out.c_str();
}

void loadAllAttributes() {
  // The list itself is the sign that loading has happened. If no tree could be created it stays
  // empty, and the next call tries the directory again.
  if (TQ_Object::_allAttributes.count > 0) return;
  // The trees live for the process, like the class trees; this holder is
  // never destroyed, so they stay reachable when the list is destroyed at exit.
  static auto* keep = new std::vector<const TQ_Attribute*>();
  TQ_List<TQ_String> files = TQ_System::FilesList(TQ_Object::_attributesDirectory, "atr");
  for (int i = 0; i < files.count; i++) {
    TQ_String name = files[i];
    name.RemoveExtension();
    if (TQ_Attribute* tree = TQ_Object::CreateAttributes(name, nullptr)) {
      TQ_Object::_allAttributes.Append(tree);
      keep->push_back(tree);
    }
  }
}

TQ_String programName() {
  if (TQ_Object::_argc == 0 || !TQ_Object::_argv || !TQ_Object::_argv[0]) return "unknown";
  const char* arg0 = TQ_Object::_argv[0];
  // The directory is cut off before the extension is looked for, so a dot in the path is not taken
  // for one: "./bin/tool.x" becomes "tool.x" and then "tool".
  const char* slash = std::strrchr(arg0, '/');
  TQ_String name(slash ? slash + 1 : arg0);
  if (const char* dot = std::strrchr(name.c_str(), '.')) name = TQ_String(name.c_str(), dot);
  return name;
}

// The link text of an index entry: between its first '>' and the next '<'.
std::string linkText(const TQ_String& entry) {
  // Relies on the form of the index entries: anchor and label are escaped, so the first '>' ends
  // the opening tag and the next '<' begins the closing one.
  const char* gt = std::strchr(entry.c_str(), '>');
  if (!gt) return "";
  const char* lt = std::strchr(gt + 1, '<');
  return lt ? std::string(gt + 1, lt) : std::string(gt + 1);
}

// Changes ASCII letters only; other bytes, such as those of encoded umlauts, pass through and do
// not depend on the locale.
std::string lowered(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

const char* listOfTypes() {
  return TQ_Object::_lang ? "Liste der Objekttypen" : "List of Object Types";
}
const char* listOfAttributes() {
  return TQ_Object::_lang ? "Liste der Attribute" : "List of Attributes";
}

// Writes everything up to the two links that lead to the indexes at the end of the page. On
// failure it sets _execStatus and returns null, and the caller must then write nothing. On success
// the caller owns the open file and hands it to closeHtml. The heading is expected unescaped,
// since it is escaped here.
FILE* openHtml(const TQ_String& fileName, const TQ_String& heading) {
  FILE* file = std::fopen(fileName.c_str(), "w");
  if (!file) {
    TQ_Object::_execStatus = "cannot open file '" + fileName + "' for writing references!";
    return nullptr;
  }
  TQ_String title = fileName;
  if (const char* slash = std::strrchr(title.c_str(), '/')) title = TQ_String(slash + 1);
  title.RemoveExtension();
  std::fprintf(file, "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n");
  std::fprintf(file, "<HTML>\n<HEAD><TITLE>%s</TITLE>\n", escaped(title).c_str());
  TQ_String style = TQ_Object::_attributesDirectory;
  style.AppendName("styleSheetFile.txt", '/');
  // The style sheet is optional: without it the page is written with no styles. Its content is
  // copied unchanged into the HEAD element, so the file has to bring its own surrounding markup.
  if (FILE* css = std::fopen(style.c_str(), "r")) {
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, css)) > 0) std::fwrite(chunk, 1, n, file);
    std::fclose(css);
  }
  std::fprintf(file, "</HEAD>\n<BODY>\n");
  std::fprintf(file, "<P ALIGN=\"CENTER\"><B><FONT SIZE=\"150%%\">%s</FONT></B></P>\n",
               escaped(heading).c_str());
  std::fprintf(file,
               "<HR><P ALIGN=\"CENTER\"><B><FONT SIZE=\"120%%\"><A HREF=\"#classes\">%s</A>"
               "</FONT></B></P>\n",
               listOfTypes());
  std::fprintf(file,
               "<HR><P ALIGN=\"CENTER\"><B><FONT SIZE=\"120%%\"><A HREF=\"#attributes\">%s</A>"
               "</FONT></B></P>\n",
               listOfAttributes());
  return file;
}

void writeIndex(FILE* file, const char* anchor, const char* title,
                std::vector<TQ_String>& entries) {
  // Sorts by the visible label without regard to case, since the raw entries begin with the link
  // address. Entries with equal labels keep the order in which they were collected.
  std::stable_sort(entries.begin(), entries.end(), [](const TQ_String& a, const TQ_String& b) {
    return std::strcmp(lowered(linkText(a)).c_str(), lowered(linkText(b)).c_str()) < 0;
  });
  std::fprintf(file,
               "<HR><P ALIGN=\"CENTER\"><B><FONT SIZE=\"150%%\"><A NAME=\"%s\">%s</A></FONT>"
               "</B></P>\n",
               anchor, title);
  std::fprintf(file, "<P>\n");
  char previous = '-';
  for (const TQ_String& entry : entries) {
    const std::string text = linkText(entry);
    const char first = text.empty() ? 0 : text[0];
    // A change of the first character closes the current paragraph and opens the next, which
    // separates the index into letter groups. The P written before the loop and the one closed
    // after it keep the tags paired, even for an empty index.
    if (first != previous) std::fprintf(file, "</P><P>\n");
    previous = first;
    std::fprintf(file, "%s<BR>\n", entry.c_str());
  }
  std::fprintf(file, "</P>\n");
}

// Ends the page and closes the file, so nothing may be written afterwards. The index comes last
// because its entries are known only once the recursion is through. A colon in the label decides
// which of the two lists an entry joins.
void closeHtml(FILE* file, const TQ_List<TQ_String>& index) {
  std::vector<TQ_String> classes;
  std::vector<TQ_String> attributes;
  for (int i = 0; i < index.count; i++) {
    const TQ_String& entry = index[i];
    const std::string text = linkText(entry);
    if (text.find(':') == std::string::npos) {
      classes.push_back(entry);
      continue;
    }
    // "class:group:attribute" becomes "attribute, group, class".
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t colon; (colon = text.find(':', start)) != std::string::npos; start = colon + 1)
      parts.push_back(text.substr(start, colon - start));
    // The piece behind the last colon has no colon after it, so the loop does not collect it.
    parts.push_back(text.substr(start));
    std::string reversed;
    // The test comes before the decrement, so k runs from the last index down to 0 without the
    // unsigned value wrapping inside the loop.
    for (size_t k = parts.size(); k-- > 0;) {
      reversed += parts[k];
      if (k > 0) reversed += ", ";
    }
    const char* gt = std::strchr(entry.c_str(), '>');
    // The label is replaced while both tags are kept: everything through the first '>' and
    // everything from the last '<'. Both exist, because a label with a colon was found between
    // them.
    const char* lt = std::strrchr(entry.c_str(), '<');
    std::string rejoined(entry.c_str(), gt + 1);
    rejoined += reversed;
    rejoined += lt;
    attributes.push_back(rejoined.c_str());
  }
  writeIndex(file, "classes", listOfTypes(), classes);
  writeIndex(file, "attributes", listOfAttributes(), attributes);
  std::fprintf(file, "</BODY>\n</HTML>\n");
  std::fclose(file);
}

}  // namespace

// ---- full labels, formulas, references ----

TQ_String TQ_Object::FullLabel(const TQ_String& type, const TQ_String& id) {
  loadAllAttributes();
  // Fallback for a class that no loaded tree describes: the caller gets the plain names joined by
  // a colon.
  TQ_String result = type + ":" + id;
  const TQ_Attribute* root = nullptr;
  for (int i = 0; i < _allAttributes.count && !root; i++)
    if (_allAttributes[i]->Id(1) == type) root = _allAttributes[i];
  if (!root) return result;
  result = Label(root);
  // An attribute may be known by its set, get or opr command; the first of these that yields a
  // path wins.
  TQ_List<const TQ_Attribute*> path = root->AttributePathToCmd(id, "set");
  if (path.count == 0) path = root->AttributePathToCmd(id, "get");
  if (path.count == 0) path = root->AttributePathToCmd(id, "opr");
  if (path.count == 0) {
    // When the id equals the class name, the class itself is meant and its label stands alone,
    // with no colon. An unknown id is appended as it is.
    if (!(id == type)) result.Append(":" + id);
    return result;
  }
  // The path starts at the root, whose label is already there.
  for (int i = 1; i < path.count; i++) result.Append(":" + Label(path[i]));
  return result;
}

// Expands the first formula between "@@" and "/@" and returns 1, or returns 0 when no complete
// pair is left, so callers repeat it until it returns 0. For example, "@@alfa_i/@" becomes
// "<I>&#945;<SUB>i</SUB></I>". An opening mark without a closing one leaves the text unchanged.
int TQ_Object::ExpandFormulaHtml(TQ_String& text) {
  const char* begin = std::strstr(text.c_str(), "@@");
  if (!begin) return 0;
  const char* end = std::strstr(begin + 2, "/@");
  if (!end) return 0;
  TQ_String inner(begin + 2, end);
  static const char* const kGreek[][2] = {
      {"alfa", "&#945;"},    {"beta", "&#946;"},   {"chi", "&#967;"},     {"delta", "&#948;"},
      {"epsilon", "&#949;"}, {"phi", "&#966;"},    {"gamma", "&#947;"},   {"eta", "&#951;"},
      {"iota", "&#953;"},    {"greekj", "&#954;"}, {"kappa", "&#954;"},   {"lambda", "&#955;"},
      {"mue", "&#956;"},     {"nue", "&#957;"},    {"greeko", "&#959;"},  {"pi", "&#960;"},
      {"theta", "&#952;"},   {"rho", "&#961;"},    {"sigma", "&#963;"},   {"tau", "&#964;"},
      {"greeku", "&#962;"},  {"greekv", "&#965;"}, {"omega", "&#969;"},   {"xsi", "&#958;"},
      {"psi", "&#968;"},     {"zeta", "&#950;"},   {"Alfa", "&#913;"},    {"Beta", "&#914;"},
      {"Chi", "&#935;"},     {"Delta", "&#916;"},  {"Epsilon", "&#917;"}, {"Phi", "&#934;"},
      {"Gamma", "&#915;"},   {"Eta", "&#919;"},    {"Iota", "&#921;"},    {"greekJ", "&#919;"},
      {"Kappa", "&#922;"},   {"Lambda", "&#923;"}, {"Mue", "&#924;"},     {"Nue", "&#925;"},
      {"greekO", "&#927;"},  {"Pi", "&#928;"},     {"Theta", "&#920;"},   {"Rho", "&#929;"},
      {"Sigma", "&#931;"},   {"Tau", "&#932;"},    {"greekU", "&#933;"},  {"greekV", "&#934;"},
      {"Omega", "&#937;"},   {"Xsi", "&#926;"},    {"Psi", "&#936;"},     {"Zeta", "&#918;"},
  };
  // Sub- and superscripts first, so that a Greek name can be one (tau_theta).
  while (inner.ReplaceToNonAlnum('_', "<SUB>", "</SUB>")) {
  }
  while (inner.ReplaceToNonAlnum('^', "<SUP>", "</SUP>")) {
  }
  // Whole-word matching makes the order of the table irrelevant for names contained in others. The
  // inserted entities hold no letters, so a later name cannot match inside them.
  for (const auto& g : kGreek) replaceWord(inner, g[0], g[1]);
  static const char* const kSymbols[][2] = {
      {"sqrt", "&#8730;"}, {"!=", "&#8800;"}, {">=", "&#8805;"},
      {"<=", "&#8804;"},   {"*", "&#183;"},   {"-", "&#8722;"},
  };
  for (const auto& s : kSymbols) replaceOutsideTags(inner, s[0], s[1]);
  // Offsets are taken while begin and end still point into text. In "a @@b/@ c" they are 2 and 7,
  // the extra 2 stepping over the closing mark.
  const int at = static_cast<int>(begin - text.c_str());
  const int after = static_cast<int>(end - text.c_str()) + 2;
  TQ_String expanded(text.c_str(), text.c_str() + at);
  expanded.Append("<I>" + inner + "</I>");
  expanded.Append(text.c_str() + after);
  text = expanded;
  return 1;
}

// Removes only the formula marks and leaves the notation between them as written, names and
// underscores included.
void TQ_Object::ExpandFormulaFox(TQ_String& text) {
  text.ReplaceAll("@@", "");
  text.ReplaceAll("/@", "");
}

// Replaces references of the form "->type.id". With link set, the arrow and names become an HTML
// link to fileName#type_id; otherwise the arrow stays and the quoted full label follows it. An
// empty fileName gives a link within the same page.
void TQ_Object::ResolveDocReferences(TQ_String& text, int link, const TQ_String& fileName) {
  size_t from = 0;
  for (;;) {
    const std::string s = text.c_str();
    const size_t arrow = s.find("->", from);
    if (arrow == std::string::npos) return;
    const size_t dot = s.find('.', arrow + 2);
    if (dot == std::string::npos) {
      // No dot follows, so this is an ordinary arrow; the search goes on behind it.
      from = arrow + 2;
      continue;
    }
    const std::string type = s.substr(arrow + 2, dot - arrow - 2);
    size_t idEnd = dot + 1;
    while (idEnd < s.size() && TQ_String::IsAlnum(s[idEnd])) idEnd++;
    std::string id = s.substr(dot + 1, idEnd - dot - 1);
    // A name ending in ".png" is a picture file, not an attribute, and stays in the text.
    if (id == "png") {
      from = arrow + 2;
      continue;
    }
    // An empty id refers to the class itself. In "->Group.." the arrow is at 0 and the first dot
    // at 7, so type is "Group" and id is empty; the target becomes Group_Group, and the second dot
    // survives as the full stop.
    const std::string target = id.empty() ? type : id;
    const TQ_String label = FullLabel(type.c_str(), target.c_str());
    std::string replacement;
    size_t replaceFrom;
    if (link) {
      // The reference is text of the page: it may not end the attribute.
      const TQ_String href = escaped((fileName + "#" + type.c_str() + "_" + target.c_str()));
      replacement =
          std::string("<A HREF=\"") + href.c_str() + "\">" + escaped(label).c_str() + "</A>";
      replaceFrom = arrow;
    } else {
      replacement = std::string("'") + label.c_str() + "'";
      replaceFrom = arrow + 2;
    }
    text = (s.substr(0, replaceFrom) + replacement + s.substr(idEnd)).c_str();
    // Continues behind the inserted text. Without this, the arrow kept in the unlinked form would
    // be found again and the loop would not end.
    from = replaceFrom + replacement.size();
  }
}

// ---- the HTML reference ----

void TQ_Object::WriteHtmlReferenceRecursive(const TQ_Attribute* node, TQ_List<TQ_String>& types,
                                            TQ_List<TQ_String>& index, FILE* file, int level) {
  if (!node) return;
  const TQ_String kind = node->Id(0);
  // These kinds are skipped together with everything below them.
  if (kind == "vis" || kind == "doc" || kind == "german") return;
  TQ_String anchor;
  TQ_String fullLabel;
  const TQ_Attribute* base = nullptr;
  const bool isClass = kind == "obj";
  if (isClass) {
    const TQ_String name = node->Id(1);
    // A class already in types is left out with all its children, so it appears once for each
    // types list. This matters for object trees, where many objects can share a class.
    for (int i = 0; i < types.count; i++)
      if (types[i] == name) return;
    types.Append(name);
    // The doubled name matches the target that ResolveDocReferences builds for a reference with an
    // empty id.
    anchor = name + "_" + name;
    fullLabel = FullLabel(name, name);
    TQ_List<const TQ_Attribute*> hierarchy;
    node->GetObjHierarchy(hierarchy);
    if (!(name == "Group") && hierarchy.count > 1) base = hierarchy[1];
    // A class starts again at the top heading level, however deep the recursion found it.
    level = 0;
  } else {
    // The class entered last in types is taken as the owner of this attribute and supplies the
    // first half of its anchor.
    const TQ_String current = types.count > 0 ? types[types.count - 1] : TQ_String();
    TQ_String id;
    if (kind == "opr")
      id = node->Id(1);
    else if (const TQ_Attribute* set = node->Component("set"))
      id = set->value;
    else
      id = node->value;
    if (id.Length() == 0) return;
    anchor = current + "_" + id;
    fullLabel = FullLabel(current, id);
  }
  const TQ_String label = Label(node);
  // An entry without a label is dropped along with its children.
  if (label.Length() == 0) return;

  TQ_String text = DocText(node);
  // Hides the reference arrows behind a placeholder: escaping would change their '>' and formula
  // expansion their '-', and ResolveDocReferences would no longer recognise them.
  text.ReplaceAll("->", "%ref%");
  text.ReplaceAll("&", "&amp;");
  text.ReplaceAll("<", "&#60;");
  text.ReplaceAll(">", "&#62;");
  while (ExpandFormulaHtml(text)) {
  }
  text.ReplaceAll("%ref%", "->");
  ResolveDocReferences(text, 1, "");
  text.ReplaceAll(" \n", "<BR>");
  static const char* const kEmphasis[][2] = {
      {" '", " <B>"},  {"' ", "</B> "}, {"'.", "</B>."}, {"',", "</B>,"},
      {"';", "</B>;"}, {"':", "</B>:"}, {"')", "</B>)"},
  };
  // A quote counts as emphasis only next to a blank or the listed punctuation, so an apostrophe
  // inside a word remains. " 'x'." becomes " <B>x</B>.". This has to follow the escaping, which
  // would otherwise turn the new tags into visible text.
  for (const auto& e : kEmphasis) text.ReplaceAll(e[0], e[1]);
  // A class has level 0 and so h 1; its direct attributes get h 2. The style class keeps the true
  // depth even where the heading tag stops at 6.
  const int h = level + 1;
  const TQ_String c = TQ_String(h, "CLASS=\"intended%d\"");
  // Emphasis pairs up within each paragraph.
  TQ_String paragraphs;
  {
    const std::string all = text.c_str();
    size_t start = 0;
    for (;;) {
      const size_t brk = all.find("\n\n", start);
      paragraphs.Append(
          balancedBold(all.substr(start, brk == std::string::npos ? brk : brk - start)));
      if (brk == std::string::npos) break;
      // The whole text is later wrapped in one P element, so each blank line closes that element
      // and opens another with the same style class.
      paragraphs.Append("</P>\n<P " + c + ">");
      start = brk + 2;
    }
  }
  text = paragraphs;
  if (text.Length() == 0)
    text = _lang ? "Keine Dokumentation verfuegbar." : "No documentation available.";

  if (isClass) std::fprintf(file, "<HR>\n");
  const int tag = h < 6 ? h : 6;  // HTML has six heading levels
  std::fprintf(file, "<H%d %s><A NAME=\"%s\">%s</A></H%d>\n", tag, c.c_str(),
               escaped(anchor).c_str(), escaped(label).c_str(), tag);
  // linkText and closeHtml take this string apart again, so it must remain one A element with an
  // escaped label and no further tags inside.
  index.Append("<A HREF=\"#" + escaped(anchor) + "\">" + escaped(fullLabel) + "</A>");
  if (base) {
    TQ_String line =
        TQ_String(_lang ? "Ist eine Spezialisierung von " : "Is a specialization of ") + "->" +
        base->Id(1) + "..";
    ResolveDocReferences(line, 1, "");
    std::fprintf(file, "<P %s>%s</P>\n", c.c_str(), line.c_str());
  }
  std::fprintf(file, "<P %s>%s</P>\n", c.c_str(), text.c_str());
  // Only classes and opr nodes have their children written; for other kinds the entry ends here.
  if (isClass || kind == "opr")
    for (int i = 0; i < node->children.count; i++)
      WriteHtmlReferenceRecursive(node->children[i], types, index, file, h);
}

void TQ_Object::WriteHtmlReferenceRecursive(const TQ_Object* obj, TQ_List<TQ_String>& types,
                                            TQ_List<TQ_String>& index, FILE* file) {
  WriteHtmlReferenceRecursive(obj->Attributes(), types, index, file, 0);
  for (int i = 0; i < obj->_components.count; i++)
    if (!obj->_isReference[i] && obj->_components[i]->_parent == obj)
      WriteHtmlReferenceRecursive(obj->_components[i], types, index, file);
}

void TQ_Object::WriteHtmlReferenceRecursive(const TQ_String& fileName) const {
  const TQ_String heading =
      TQ_String(_lang ? "Beschreibung von " : "Description of ") + programName() + ":" +
      Label(this) + (_lang ? " und aller untergeordneten Objekte" : " and all related objects");
  FILE* file = openHtml(fileName, heading);
  if (!file) return;
  // One types list serves the whole subtree, so a class used by several objects is described at
  // the first of them.
  TQ_List<TQ_String> types;
  TQ_List<TQ_String> index;
  WriteHtmlReferenceRecursive(this, types, index, file);
  closeHtml(file, index);
}

void TQ_Object::WriteEntireHtmlReference(const TQ_String& fileName) const {
  const TQ_String heading =
      programName() + (_lang ? ": Beschreibung aller Objekte" : ": Description of all objects");
  FILE* file = openHtml(fileName, heading);
  if (!file) return;
  loadAllAttributes();
  // Sorts the shared list in place, so the new order remains after the call. The labels depend on
  // the current language, which is why sorting is repeated for each page.
  std::stable_sort(_allAttributes.data, _allAttributes.data + _allAttributes.count,
                   [](const TQ_Attribute* a, const TQ_Attribute* b) {
                     return std::strcmp(Label(a).c_str(), Label(b).c_str()) < 0;
                   });
  TQ_List<TQ_String> index;
  for (int i = 0; i < _allAttributes.count; i++) {
    // Each tree gets a fresh list, so classes written for earlier trees do not suppress anything
    // in this one.
    TQ_List<TQ_String> types;
    WriteHtmlReferenceRecursive(_allAttributes[i], types, index, file, 0);
  }
  closeHtml(file, index);
}
