// The memory tracer: every traced block carries a header with its size and
// origin in front of the caller's bytes, and a live table lists all traced
// blocks for the dump.
#include "TQ_Memtrace.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_set>

#include "TQ_Message.h"

namespace {

constexpr int kMagic = 123456789;

// Placed immediately before the caller's bytes. Aligned like malloc's blocks
// so the caller's bytes are aligned for any type, too.
struct alignas(alignof(std::max_align_t)) BlockHeader {
  int magic;         // kMagic for every traced block
  int index;         // slot in the live table
  std::size_t size;  // requested by the caller, bytes
  char file[32];     // the request's file name, its last 31 characters
  int line;          // the request's line
  int serial;        // allocation number, from 0
};

int allocNum = 0;                   // next serial number
BlockHeader** allocated = nullptr;  // the live table
int mAllocated = 0;                 // its capacity
int nAllocated = 0;                 // live blocks
std::size_t allocMem = 0;           // their summed sizes, bytes
char phaseTag[256] = "";

// Addresses of the live headers. A block is taken for traced only when its
// header is listed here: reading in front of a block of the plain allocator
// would read memory that is not the caller's, and whatever lies there may
// happen to look like a header.
std::unordered_set<std::uintptr_t>& liveHeaders() {
  // Never destroyed, so the tracer still works while statics are destroyed.
  static auto* headers = new std::unordered_set<std::uintptr_t>;
  return *headers;
}

[[noreturn]] void fail(const char* message) {
  std::puts(message);
  std::fflush(stdout);
  std::abort();
}

std::uintptr_t headerAddress(const void* pointer) {
  return reinterpret_cast<std::uintptr_t>(pointer) - sizeof(BlockHeader);
}

// The header of a traced block, or null for a block of the plain allocator.
BlockHeader* tracedHeader(void* pointer) {
  if (!liveHeaders().count(headerAddress(pointer))) return nullptr;
  auto* header = reinterpret_cast<BlockHeader*>(headerAddress(pointer));
  TQ_ASSERT(header->magic == kMagic);
  return header;
}

void listHeader(const BlockHeader* header, const char* failure) {
  try {
    liveHeaders().insert(reinterpret_cast<std::uintptr_t>(header));
  } catch (const std::bad_alloc&) {
    fail(failure);
  }
}

void describe(BlockHeader* header, std::size_t size, const char* file, int line) {
  header->magic = kMagic;
  header->size = size;
  if (!file) file = "";
  const std::size_t len = std::strlen(file);
  std::strcpy(header->file, len < sizeof header->file ? file : file + len - 31);
  header->line = line;
  header->serial = allocNum;
  // Wraps rather than overflowing after 2^31 allocations.
  allocNum = static_cast<int>(static_cast<unsigned int>(allocNum) + 1u);
}

std::size_t blockBytes(std::size_t size, const char* failure) {
  if (size > SIZE_MAX - sizeof(BlockHeader)) fail(failure);
  return sizeof(BlockHeader) + size;
}

}  // namespace

void* TQ_malloc(std::size_t size, const char* file, int line) {
  constexpr const char* kFailure = "TQ_malloc failed!";
  auto* header = static_cast<BlockHeader*>(std::malloc(blockBytes(size, kFailure)));
  if (!header) fail(kFailure);
  if (nAllocated >= mAllocated) {
    // A block that cannot be listed cannot be traced: as fatal as no memory.
    if (mAllocated > (INT32_MAX - 1) / 2) fail(kFailure);
    const int capacity = 2 * mAllocated + 1;
    void* table = std::realloc(allocated, sizeof(BlockHeader*) * capacity);
    if (!table) fail(kFailure);
    allocated = static_cast<BlockHeader**>(table);
    mAllocated = capacity;
  }
  describe(header, size, file, line);
  header->index = nAllocated;
  allocated[nAllocated++] = header;
  listHeader(header, kFailure);
  allocMem += size;
  return header + 1;
}

void TQ_free(void* pointer) {
  if (!pointer) return;
  BlockHeader* header = tracedHeader(pointer);
  if (!header) {
    std::free(pointer);
    return;
  }
  allocMem -= header->size;
  BlockHeader* last = allocated[nAllocated - 1];
  allocated[header->index] = last;
  last->index = header->index;
  --nAllocated;
  liveHeaders().erase(reinterpret_cast<std::uintptr_t>(header));
  std::free(header);
}

void* TQ_realloc(void* pointer, std::size_t size, const char* file, int line) {
  constexpr const char* kFailure = "TQ_realloc failed!";
  if (!pointer) return TQ_malloc(size, file, line);
  if (size == 0) {
    TQ_free(pointer);
    return nullptr;
  }
  BlockHeader* header = tracedHeader(pointer);
  if (!header) return std::realloc(pointer, size);
  const std::size_t bytes = blockBytes(size, kFailure);
  allocMem -= header->size;
  liveHeaders().erase(reinterpret_cast<std::uintptr_t>(header));
  header = static_cast<BlockHeader*>(std::realloc(header, bytes));
  if (!header) fail(kFailure);
  describe(header, size, file, line);
  allocated[header->index] = header;
  listHeader(header, kFailure);
  allocMem += size;
  return header + 1;
}

void TQ_MemtraceDump() {
  std::printf("TQ_MemtraceDump: %zu bytes allocated\n", allocMem);
  for (int i = 0; i < nAllocated; ++i) {
    const BlockHeader* h = allocated[i];
    if (h->file[0])
      std::printf("\t%zu bytes from %s:%d, #%d\n", h->size, h->file, h->line, h->serial);
  }
  std::fflush(stdout);
}

void TQ_MemtraceOn(const char* tag) {
  std::snprintf(phaseTag, sizeof phaseTag, "%s", tag ? tag : "");
}

void TQ_MemtraceOff() { phaseTag[0] = '\0'; }

void* operator new(std::size_t size, const char* file, int line) {
  return TQ_malloc(size, file, line);
}

void* operator new[](std::size_t size, const char* file, int line) {
  return TQ_malloc(size, file, line);
}

void operator delete(void* pointer, const char*, int) noexcept { TQ_free(pointer); }

void operator delete[](void* pointer, const char*, int) noexcept { TQ_free(pointer); }
