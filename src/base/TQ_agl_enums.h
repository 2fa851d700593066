// The enumeration values of the immediate-mode drawing interface that the
// drawing table's callers pass. There is no GL library on the build machine, so
// the values the table's users need are kept here, numerically equal to the
// standard ones, so that a real back end placed behind the table understands
// them unchanged.
#pragma once

// Primitive modes (aglBegin).
constexpr unsigned int GL_POINTS = 0x0000;
constexpr unsigned int GL_LINES = 0x0001;
constexpr unsigned int GL_LINE_LOOP = 0x0002;
constexpr unsigned int GL_LINE_STRIP = 0x0003;
constexpr unsigned int GL_TRIANGLES = 0x0004;
constexpr unsigned int GL_TRIANGLE_STRIP = 0x0005;
constexpr unsigned int GL_TRIANGLE_FAN = 0x0006;
constexpr unsigned int GL_QUADS = 0x0007;
constexpr unsigned int GL_QUAD_STRIP = 0x0008;
constexpr unsigned int GL_POLYGON = 0x0009;

// Faces, winding and polygon modes.
constexpr unsigned int GL_FRONT = 0x0404;
constexpr unsigned int GL_BACK = 0x0405;
constexpr unsigned int GL_FRONT_AND_BACK = 0x0408;
constexpr unsigned int GL_CW = 0x0900;
constexpr unsigned int GL_CCW = 0x0901;
constexpr unsigned int GL_POINT = 0x1B00;
constexpr unsigned int GL_LINE = 0x1B01;
constexpr unsigned int GL_FILL = 0x1B02;

// Capabilities (aglEnable, aglDisable).
constexpr unsigned int GL_POINT_SMOOTH = 0x0B10;
constexpr unsigned int GL_LINE_SMOOTH = 0x0B20;
constexpr unsigned int GL_LIGHTING = 0x0B50;
constexpr unsigned int GL_DEPTH_TEST = 0x0B71;
constexpr unsigned int GL_BLEND = 0x0BE2;
constexpr unsigned int GL_TEXTURE_GEN_S = 0x0C60;
constexpr unsigned int GL_TEXTURE_GEN_T = 0x0C61;
constexpr unsigned int GL_TEXTURE_1D = 0x0DE0;
constexpr unsigned int GL_TEXTURE_2D = 0x0DE1;
constexpr unsigned int GL_POLYGON_OFFSET_POINT = 0x2A01;
constexpr unsigned int GL_POLYGON_OFFSET_LINE = 0x2A02;
constexpr unsigned int GL_POLYGON_OFFSET_FILL = 0x8037;
constexpr unsigned int GL_LIGHT0 = 0x4000;

// Clear masks (aglClear).
constexpr unsigned int GL_DEPTH_BUFFER_BIT = 0x00000100;
constexpr unsigned int GL_COLOR_BUFFER_BIT = 0x00004000;

// Matrix stacks and queries (aglMatrixMode, aglGetFloatv, aglGetIntegerv).
constexpr unsigned int GL_MODELVIEW = 0x1700;
constexpr unsigned int GL_PROJECTION = 0x1701;
constexpr unsigned int GL_TEXTURE = 0x1702;
constexpr unsigned int GL_VIEWPORT = 0x0BA2;
constexpr unsigned int GL_MODELVIEW_MATRIX = 0x0BA6;
constexpr unsigned int GL_PROJECTION_MATRIX = 0x0BA7;

// Pixel unpacking (aglPixelStorei, aglGetIntegerv).
constexpr unsigned int GL_UNPACK_SWAP_BYTES = 0x0CF0;
constexpr unsigned int GL_UNPACK_LSB_FIRST = 0x0CF1;
constexpr unsigned int GL_UNPACK_ROW_LENGTH = 0x0CF2;
constexpr unsigned int GL_UNPACK_SKIP_ROWS = 0x0CF3;
constexpr unsigned int GL_UNPACK_SKIP_PIXELS = 0x0CF4;
constexpr unsigned int GL_UNPACK_ALIGNMENT = 0x0CF5;

// Lights (aglLightfv).
constexpr unsigned int GL_POSITION = 0x1203;

// Blending (aglBlendFunc).
constexpr unsigned int GL_SRC_ALPHA = 0x0302;
constexpr unsigned int GL_ONE_MINUS_SRC_ALPHA = 0x0303;

// Pixel formats and types.
constexpr unsigned int GL_UNSIGNED_BYTE = 0x1401;
constexpr unsigned int GL_UNSIGNED_SHORT = 0x1403;
constexpr unsigned int GL_RGB = 0x1907;
constexpr unsigned int GL_RGBA = 0x1908;

// Texturing (aglTexParameteri, aglTexEnvf, aglTexGeni, aglTexGenfv).
constexpr unsigned int GL_S = 0x2000;
constexpr unsigned int GL_T = 0x2001;
constexpr unsigned int GL_MODULATE = 0x2100;
constexpr unsigned int GL_TEXTURE_ENV_MODE = 0x2200;
constexpr unsigned int GL_TEXTURE_ENV = 0x2300;
constexpr unsigned int GL_OBJECT_LINEAR = 0x2401;
constexpr unsigned int GL_TEXTURE_GEN_MODE = 0x2500;
constexpr unsigned int GL_OBJECT_PLANE = 0x2501;
constexpr unsigned int GL_NEAREST = 0x2600;
constexpr unsigned int GL_LINEAR = 0x2601;
constexpr unsigned int GL_LINEAR_MIPMAP_NEAREST = 0x2701;
constexpr unsigned int GL_TEXTURE_MAG_FILTER = 0x2800;
constexpr unsigned int GL_TEXTURE_MIN_FILTER = 0x2801;
constexpr unsigned int GL_TEXTURE_WRAP_S = 0x2802;
constexpr unsigned int GL_TEXTURE_WRAP_T = 0x2803;
constexpr unsigned int GL_CLAMP = 0x2900;
constexpr unsigned int GL_REPEAT = 0x2901;

// Display lists (aglNewList).
constexpr unsigned int GL_COMPILE = 0x1300;
