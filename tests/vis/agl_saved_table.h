// The whole drawing table as one list, for tests that swap its entries: a
// saved copy of all 56 entries that puts them back, so one test's doubles
// never leak into the next.
#pragma once

#include "TQ_agl.h"

namespace agl_test {

// All 56 table entries by name (agl<name>); X is applied to each.
// clang-format off
#define AGL_TEST_TABLE(X)                                                                    \
  X(FreeBuffers) X(AllocBuffers) X(WriteImageFile) X(ClearColor) X(Clear) X(Viewport)        \
  X(MatrixMode) X(PushMatrix) X(PopMatrix) X(LoadIdentity) X(MultMatrixf) X(Ortho)           \
  X(Translatef) X(Rotatef) X(Scalef) X(GetIntegerv) X(GetFloatv) X(PixelStorei) X(Lightfv)   \
  X(BlendFunc) X(Enable) X(Disable) X(DepthMask) X(PolygonMode) X(LineWidth) X(PointSize)    \
  X(Begin) X(End) X(Color3f) X(Color4f) X(Normal3f) X(FrontFace) X(Vertex2f) X(Vertex3f)     \
  X(RasterPos2f) X(RasterPos3f) X(Bitmap) X(PushName) X(PopName) X(PolygonOffset)            \
  X(DeleteTextures) X(GenTextures) X(BindTexture) X(TexParameteri) X(uBuild2DMipmaps)        \
  X(TexGeni) X(TexGenfv) X(TexEnvf) X(TexCoord1f) X(TexImage1D) X(uErrorString) X(GenLists)  \
  X(DeleteLists) X(NewList) X(CallList) X(EndList)
// clang-format on

// The table as it was when this was made; Restore puts every entry back.
struct SavedTable {
#define AGL_TEST_MEMBER(name) decltype(agl##name) name = agl##name;
  AGL_TEST_TABLE(AGL_TEST_MEMBER)
#undef AGL_TEST_MEMBER
  void Restore() const {
#define AGL_TEST_RESTORE(name) agl##name = name;
    AGL_TEST_TABLE(AGL_TEST_RESTORE)
#undef AGL_TEST_RESTORE
  }
};

}  // namespace agl_test
