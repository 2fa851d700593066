// TQ_ReadFileText: a whole file read into memory at once, for readers that
// parse a buffer (attribute files, triangulated surfaces, script text). A
// directory or a read error is a failure the caller reports, never an
// exception out of the stream library.
#pragma once

#include <string>

// 0 with text holding the file (a leading UTF-8 byte-order mark is no part
// of the text); 1 when the path cannot be opened or names no regular file
// (a directory, a FIFO, a device); 2 when reading failed part way (text
// then holds what was read).
int TQ_ReadFileText(const char* path, std::string& text);
