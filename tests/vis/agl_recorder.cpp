// The recording drawing table of the visualisation tests: one recording
// function per table entry, and the saving and restoring of the table.
#include "agl_recorder.h"

#include <cstdio>
#include <string>
#include <vector>

#include "TQ_agl.h"
#include "agl_saved_table.h"

namespace agl_test {

namespace {

// Stands in for the drawing table: each replacement function formats its call as one line of text
// and appends it to a shared list, which the tests then search. A Recorder saves the table,
// installs the replacements and puts the old entries back when it ends. The table holds plain
// functions that know no object, so the call list, the texture counter and the saved table live at
// file level. Therefore just one Recorder may exist at a time. Nothing is drawn, and entries with
// a result give a fixed answer, the texture counter or the answer of the nogl functions.
std::vector<std::string> g_calls;
// Zero is a fixed state, not a start value: the counter advances only once it is nonzero.
unsigned int g_nextTexture = 0;

// Pads to at least four digits, so 0xBE2 reads 0x0BE2. A 32-bit value needs ten characters and the
// terminator, which fits the buffer.
std::string hex(unsigned int v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%04X", v);
  return b;
}
// %g keeps six significant digits, so the float 0.1 prints as 0.1 despite its binary error, and
// values that differ only further down give the same text.
std::string num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", v);
  return b;
}
// Floats promote to the double overload. An unsigned argument would be ambiguous between the two,
// hence the int casts at the callers.
std::string num(int v) { return std::to_string(v); }

// Arguments are parted by single spaces without commas, and a call without arguments still gets
// its brackets, as in "End()". Expected texts must match this form exactly.
void rec(const std::string& name, const std::vector<std::string>& args = {}) {
  std::string s = name + "(";
  for (size_t i = 0; i < args.size(); ++i) s += (i ? " " : "") + args[i];
  g_calls.push_back(s + ")");
}

// v must point to at least n floats; there is no null check.
std::string floats(const float* v, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += (i ? " " : "") + num(v[i]);
  return s;
}

// clang-format off
void rFreeBuffers() { rec("FreeBuffers"); }
// Answers 1, the value soglAllocBuffers returns when it allocates nothing.
int rAllocBuffers(int w, int h) { rec("AllocBuffers", {num(w), num(h)}); return 1; }
// A null path is recorded as empty text, because a std::string cannot be built from a null
// pointer.
int rWriteImageFile(const char* p) { rec("WriteImageFile", {p ? p : ""}); return 1; }
void rClearColor(float r, float g, float b, float a) { rec("ClearColor", {num(r), num(g), num(b), num(a)}); }
void rClear(unsigned int m) { rec("Clear", {hex(m)}); }
void rViewport(int x, int y, int w, int h) { rec("Viewport", {num(x), num(y), num(w), num(h)}); }
void rMatrixMode(unsigned int m) { rec("MatrixMode", {hex(m)}); }
void rPushMatrix() { rec("PushMatrix"); }
void rPopMatrix() { rec("PopMatrix"); }
void rLoadIdentity() { rec("LoadIdentity"); }
void rMultMatrixf(const float* m) { rec("MultMatrixf", {floats(m, 16)}); }
void rOrtho(double l, double r, double b, double t, double n, double f) {
  rec("Ortho", {num(l), num(r), num(b), num(t), num(n), num(f)});
}
void rTranslatef(float x, float y, float z) { rec("Translatef", {num(x), num(y), num(z)}); }
void rRotatef(float a, float x, float y, float z) { rec("Rotatef", {num(a), num(x), num(y), num(z)}); }
void rScalef(float x, float y, float z) { rec("Scalef", {num(x), num(y), num(z)}); }
// The query is noted first, and the nogl function then supplies the answer.
void rGetIntegerv(unsigned int p, int* v) { rec("GetIntegerv", {hex(p)}); noglGetIntegerv(p, v); }
void rGetFloatv(unsigned int p, float* v) { rec("GetFloatv", {hex(p)}); noglGetFloatv(p, v); }
void rPixelStorei(unsigned int p, int v) { rec("PixelStorei", {hex(p), num(v)}); }
// Four floats are read whatever the parameter is, so v must hold that many.
void rLightfv(unsigned int l, unsigned int p, const float* v) { rec("Lightfv", {hex(l), hex(p), floats(v, 4)}); }
void rBlendFunc(unsigned int s, unsigned int d) { rec("BlendFunc", {hex(s), hex(d)}); }
void rEnable(unsigned int c) { rec("Enable", {hex(c)}); }
void rDisable(unsigned int c) { rec("Disable", {hex(c)}); }
void rDepthMask(unsigned char f) { rec("DepthMask", {num(int(f))}); }
void rPolygonMode(unsigned int f, unsigned int m) { rec("PolygonMode", {hex(f), hex(m)}); }
void rLineWidth(float w) { rec("LineWidth", {num(w)}); }
void rPointSize(float s) { rec("PointSize", {num(s)}); }
void rBegin(unsigned int m) { rec("Begin", {hex(m)}); }
void rEnd() { rec("End"); }
void rColor3f(float r, float g, float b) { rec("Color3f", {num(r), num(g), num(b)}); }
void rColor4f(float r, float g, float b, float a) { rec("Color4f", {num(r), num(g), num(b), num(a)}); }
void rNormal3f(float x, float y, float z) { rec("Normal3f", {num(x), num(y), num(z)}); }
void rFrontFace(unsigned int m) { rec("FrontFace", {hex(m)}); }
void rVertex2f(float x, float y) { rec("Vertex2f", {num(x), num(y)}); }
void rVertex3f(float x, float y, float z) { rec("Vertex3f", {num(x), num(y), num(z)}); }
void rRasterPos2f(float x, float y) { rec("RasterPos2f", {num(x), num(y)}); }
void rRasterPos3f(float x, float y, float z) { rec("RasterPos3f", {num(x), num(y), num(z)}); }
// Keeps just the size: bitmaps of equal size with different bits, offsets or advances leave the
// same line.
void rBitmap(int w, int h, float, float, float, float, const unsigned char*) { rec("Bitmap", {num(w), num(h)}); }
void rPushName(unsigned int n) { rec("PushName", {num(int(n))}); }
void rPopName() { rec("PopName"); }
void rPolygonOffset(float f, float u) { rec("PolygonOffset", {num(f), num(u)}); }
// Notes the count and the first name alone. A non-null t is read even when n is 0.
void rDeleteTextures(int n, const unsigned int* t) { rec("DeleteTextures", {num(n), num(int(t ? *t : 0))}); }
void rGenTextures(int n, unsigned int* t) {
  rec("GenTextures", {num(n)});
  // With the counter at 7, a request for two names yields 7 and 8 and leaves 9 for the next call.
  // At 0 every name is 0.
  for (int i = 0; i < n && t; ++i) t[i] = g_nextTexture ? g_nextTexture++ : 0;
}
void rBindTexture(unsigned int t, unsigned int n) { rec("BindTexture", {hex(t), num(int(n))}); }
void rTexParameteri(unsigned int t, unsigned int p, int v) { rec("TexParameteri", {hex(t), hex(p), hex(unsigned(v))}); }
int ruBuild2DMipmaps(unsigned int, int, int w, int h, unsigned int, unsigned int, const void*) {
  rec("uBuild2DMipmaps", {num(w), num(h)});
  return 1;
}
void rTexGeni(unsigned int c, unsigned int p, int v) { rec("TexGeni", {hex(c), hex(p), hex(unsigned(v))}); }
void rTexGenfv(unsigned int c, unsigned int p, const float* v) { rec("TexGenfv", {hex(c), hex(p), floats(v, 4)}); }
void rTexEnvf(unsigned int t, unsigned int p, float v) { rec("TexEnvf", {hex(t), hex(p), num(v)}); }
void rTexCoord1f(float s) { rec("TexCoord1f", {num(s)}); }
void rTexImage1D(unsigned int t, int l, int f, int w, int b, unsigned int fm, unsigned int ty, const void*) {
  rec("TexImage1D", {hex(t), num(l), hex(unsigned(f)), num(w), num(b), hex(fm), hex(ty)});
}
const unsigned char* ruErrorString(unsigned int e) { rec("uErrorString", {num(int(e))}); return nullptr; }
unsigned int rGenLists(int r) { rec("GenLists", {num(r)}); return 0; }
void rDeleteLists(unsigned int l, int r) { rec("DeleteLists", {num(int(l)), num(r)}); }
void rNewList(unsigned int l, unsigned int m) { rec("NewList", {num(int(l)), hex(m)}); }
void rCallList(unsigned int l) { rec("CallList", {num(int(l))}); }
void rEndList() { rec("EndList"); }

// clang-format on

SavedTable* g_saved = nullptr;

}  // namespace

Recorder::Recorder() {
  // Must come before the installation below: the copy takes the table as it stands, and made later
  // it would save the recording functions themselves.
  g_saved = new SavedTable;
  g_calls.clear();
  g_nextTexture = 0;
// Pastes the entry name onto both prefixes, so Enable becomes aglEnable = rEnable and uErrorString
// needs ruErrorString. An entry added to the list without such a function does not compile.
#define AGL_TEST_INSTALL(name) agl##name = r##name;
  AGL_TEST_TABLE(AGL_TEST_INSTALL)
#undef AGL_TEST_INSTALL
}

// The old entries go back before the copy that holds them is deleted. The recorded lines go too,
// so results needed later must be copied out first.
Recorder::~Recorder() {
  g_saved->Restore();
  delete g_saved;
  g_saved = nullptr;
  g_calls.clear();
}

// Hands out the live list, not a snapshot: it grows with further calls and empties on Clear().
const std::vector<std::string>& Recorder::Calls() const { return g_calls; }

// Compares the start of the text, so "Clear" also finds ClearColor, while "Clear(" does not. An
// empty prefix returns every call.
std::vector<std::string> Recorder::CallsOf(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const std::string& c : g_calls)
    if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
  return out;
}

// Every line ends in a newline, the last one included; without calls the text is empty.
std::string Recorder::Text() const {
  std::string s;
  for (const std::string& c : g_calls) s += c + "\n";
  return s;
}

// Drops the lines but keeps the texture counter.
void Recorder::Clear() { g_calls.clear(); }

void Recorder::SetNextTexture(unsigned int name) { g_nextTexture = name; }

// The whole text must match, arguments included. Passing the last result plus 1 finds the next
// match, and a start past the end gives -1. A negative start is not allowed, as it would index
// before the list.
int IndexOf(const std::vector<std::string>& calls, const std::string& text, int from) {
  for (int i = from; i < static_cast<int>(calls.size()); ++i)
    if (calls[i] == text) return i;
  return -1;
}

}  // namespace agl_test
