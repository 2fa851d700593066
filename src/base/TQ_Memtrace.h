// The memory tracer: an optional allocator that records, for every block it
// hands out, the requested size and the source file and line of the request,
// so that TQ_MemtraceDump can list what is still allocated and where it came
// from. Nothing in the program allocates through it; it is a facility to
// reach for while hunting a leak. One thread at a time.
#pragma once

#include <cstddef>

// Allocates size usable bytes recorded as requested at file:line. Out of
// memory: "TQ_malloc failed!" on standard output, then abort.
void* TQ_malloc(std::size_t size, const char* file, int line);

// Frees a block of TQ_malloc/TQ_realloc, or a block of the plain C allocator
// (recognised as not traced and freed directly). Null does nothing.
void TQ_free(void* pointer);

// Resizes a block. Null behaves as TQ_malloc; size 0 frees the block and
// answers null; a block of the plain allocator is passed to realloc. A traced
// block keeps its place in the live table and takes a new serial number and
// this call's file and line. Out of memory: "TQ_realloc failed!", abort.
void* TQ_realloc(void* pointer, std::size_t size, const char* file, int line);

// Prints the total size of the live blocks, then one line per live block that
// has a file name: size, file:line and serial number (allocation order).
void TQ_MemtraceDump();

// Mark a tracing phase for the caller (the tag, at most 255 characters, is
// kept until Off); recording goes on regardless, and the tag is not printed.
void TQ_MemtraceOn(const char* tag);
void TQ_MemtraceOff();

// Traced forms of new and new[]: `new (__FILE__, __LINE__) T`. Release such
// a block through the matching placement delete, after running the
// destructor yourself: `p->~T(); operator delete(p, __FILE__, __LINE__);`
// (plain delete would hand the block to the wrong allocator).
void* operator new(std::size_t size, const char* file, int line);
void* operator new[](std::size_t size, const char* file, int line);
void operator delete(void* pointer, const char* file, int line) noexcept;
void operator delete[](void* pointer, const char* file, int line) noexcept;
