// Documentation texts of classes, attributes and operations as the attribute
// files carry them: the text in the current language, cleaned of the layout
// marks of the files, with a remark on how the attribute is saved and which
// ids reach it.
#include "TQ_Object.h"

namespace {

// Replaces a by b until no a is left.
void replaceAllRepeatedly(TQ_String& text, const char* a, const char* b) {
  while (text.Replace(a, b)) {
  }
}

void removeBackslashes(TQ_String& text) {
  TQ_String out;
  out.Resize(text.Length() + 1);
  char* w = out._s;
  for (const char* r = text.c_str(); *r; r++)
    if (*r != '\\') *w++ = *r;
  *w = 0;
  text = out;
}

}  // namespace

TQ_String TQ_Object::DocText(const TQ_Attribute* node) {
  if (!node) return "";
  const bool de = _lang == 1;
  TQ_String text;
  if (const TQ_Attribute* doc = node->Component("doc")) {
    const TQ_Attribute* translated = _language == "default" ? nullptr : doc->Component(_language);
    text = translated ? translated->value : doc->value;
    removeBackslashes(text);
    replaceAllRepeatedly(text, "  ", " ");
    replaceAllRepeatedly(text, "\n ", "\n");
  } else {
    text = de ? "Keine Dokumentation verfuegbar." : "No documentation available.";
  }
  const TQ_Attribute* set = node->Component("set");
  const TQ_String& get = node->value;
  if (set && get.Length() > 0) {
    if (node->Component("volatile"))
      text.Append(de ? " \nDieses Attribut wird NICHT mit dem Objekt gespeichert."
                     : " \nThis attribute is NOT saved with the object.");
    else
      text.Append(de ? " \nDieses Attribut wird mit dem Objekt gespeichert."
                     : " \nThis attribute is saved with the object.");
    text.Append(" \n(set-ID:" + set->value + ")");
    text.Append(" \n(get-ID:" + get + ")");
  } else if (set) {
    text.Append(de ? " \nDies ist eine Operation auf dem Objekt."
                   : " \nThis is an operation on the object.");
    text.Append(" \n(set-ID:" + set->value + ")");
  } else if (get.Length() > 0) {
    text.Append(de ? " \nDieses Attribut kann nicht editiert werden."
                   : " \nThis attribute cannot be edited.");
    text.Append(" \n(get-ID:" + get + ")");
  } else if (node->Id(0) == "opr") {
    text.Append(de ? " \n(Dieser Titel fasst eine Gruppe von Attributen oder Operationen "
                     "zusammen.)"
                   : " \n(This label comprises of a group of attributes or opertions.)");
  }
  return text;
}

TQ_String TQ_Object::DocText(const TQ_Object* obj) { return obj ? DocText(obj->Attributes()) : ""; }
