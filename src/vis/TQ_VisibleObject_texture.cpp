// Texture operations of visible objects: the texture name and wrap mode,
// which release a loaded texture so that the next draw pass loads it anew,
// and the load itself.
#include "TQ_VisibleObject.h"
#include "TQ_agl.h"

void TQ_VisibleObject::releaseTexture() {
  if (_textureHandle == 0) return;
  aglDeleteTextures(1, &_textureHandle);
  _textureHandle = 0;
}

void TQ_VisibleObject::TextureFileName(const TQ_String& name) {
  _textureFileName = name;
  releaseTexture();
  if (name.Length() > 0) _textured = 1;
}

void TQ_VisibleObject::TextureRepeat(const TQ_String& value) {
  _textureRepeat = ValueToInt(value);
  releaseTexture();
}

// No image loader stands behind the drawing table yet: the load fails, and
// the draw pass goes on without a texture.
int TQ_VisibleObject::LoadTexture() { return 1; }
