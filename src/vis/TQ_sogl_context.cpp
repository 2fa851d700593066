// Installing the software rasteriser behind the drawing table. The program
// itself never does this (its drawing stays with the do-nothing entries); a
// caller that wants pictures allocates the buffers with soglAllocBuffers and
// then installs the rasteriser here.
#include "TQ_agl.h"
#include "TQ_sogl.h"

void TQ_SetSoglContext() {
  aglClearColor = soglClearColor;
  aglClear = soglClear;
  aglViewport = soglViewport;
  aglMatrixMode = soglMatrixMode;
  aglPushMatrix = soglPushMatrix;
  aglPopMatrix = soglPopMatrix;
  aglLoadIdentity = soglLoadIdentity;
  aglMultMatrixf = soglMultMatrixf;
  aglOrtho = soglOrtho;
  aglTranslatef = soglTranslatef;
  aglRotatef = soglRotatef;
  aglScalef = soglScalef;
  aglGetIntegerv = soglGetIntegerv;
  aglGetFloatv = soglGetFloatv;
  aglPixelStorei = soglPixelStorei;
  aglLightfv = soglLightfv;
  aglEnable = soglEnable;
  aglDisable = soglDisable;
  aglDepthMask = soglDepthMask;
  aglPolygonMode = soglPolygonMode;
  aglLineWidth = soglLineWidth;
  aglPointSize = soglPointSize;
  aglBegin = soglBegin;
  aglEnd = soglEnd;
  aglColor3f = soglColor3f;
  aglColor4f = soglColor4f;
  aglNormal3f = soglNormal3f;
  aglFrontFace = soglFrontFace;
  aglVertex2f = soglVertex2f;
  aglVertex3f = soglVertex3f;
  aglRasterPos2f = soglRasterPos2f;
  aglRasterPos3f = soglRasterPos3f;
  aglBitmap = soglBitmap;
  aglPolygonOffset = soglPolygonOffset;
  aglDeleteTextures = soglDeleteTextures;
  aglGenTextures = soglGenTextures;
  aglBindTexture = soglBindTexture;
  aglTexParameteri = soglTexParameteri;
  agluBuild2DMipmaps = sogluBuild2DMipmaps;
  aglTexGeni = soglTexGeni;
  aglTexGenfv = soglTexGenfv;
  aglTexEnvf = soglTexEnvf;
  agluErrorString = sogluErrorString;
  aglGenLists = soglGenLists;
  aglDeleteLists = soglDeleteLists;
  aglNewList = soglNewList;
  aglCallList = soglCallList;
  aglEndList = soglEndList;
}
