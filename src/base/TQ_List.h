// The system's own containers: the growable array TQ_List of every subsystem,
// a chained hash map TQ_Dict built on lists, and the bit set TQ_BitArray.
//
// TQ_List keeps its three fields public on purpose: callers loop over count,
// read data directly and set count to drop or claim elements.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "TQ_Message.h"

template <class T>
class TQ_List {
 public:
  int capacity;  // element slots in data, always >= 1
  int count;     // elements in use, 0..capacity
  T* data;       // capacity constructed slots

  explicit TQ_List(int n = 1) : capacity(n > 1 ? n : 1), count(0), data(new T[capacity]) {}

  TQ_List(const TQ_List& l)
      : capacity(l.count > 1 ? l.count : 1), count(l.count), data(new T[capacity]) {
    for (int i = 0; i < count; i++) data[i] = l.data[i];
  }

  ~TQ_List() { delete[] data; }

  // Reuses the array when its capacity already equals the source count, so
  // repeated assignments of equally long lists do not reallocate.
  TQ_List& operator=(const TQ_List& l) {
    if (&l == this) return *this;
    if (capacity != l.count) {
      delete[] data;
      capacity = l.count > 1 ? l.count : 1;
      data = new T[capacity];
    }
    count = l.count;
    for (int i = 0; i < count; i++) data[i] = l.data[i];
    return *this;
  }

  // Sets the capacity to max(n, 1), keeping the first min(count, capacity)
  // elements; returns the new capacity. Element addresses change.
  int Redimension(int n) {
    if (n == capacity) return n;
    int cap = n > 1 ? n : 1;
    T* fresh = new T[cap];
    if (count > cap) count = cap;
    for (int i = 0; i < count; i++) fresh[i] = data[i];
    delete[] data;
    data = fresh;
    capacity = cap;
    return capacity;
  }

  // Claims n elements, growing the array only when it is too small; the
  // elements keep what they hold, so callers write every one they read.
  void SetCount(int n) {
    if (n < 0) n = 0;
    if (capacity < n) Redimension(n);
    count = n;
  }

  // Appends x, doubling the capacity when full; returns the new index.
  int Append(const T& x) {
    if (count >= capacity) {
      T copy = x;  // x may be one of our own elements
      Redimension(2 * capacity);
      data[count] = copy;
    } else {
      data[count] = x;
    }
    return count++;
  }

  int Size() const { return count; }
  T& Top() {
    TQ_DASSERT(count > 0);
    return data[count - 1];
  }
  const T& Top() const {
    TQ_DASSERT(count > 0);
    return data[count - 1];
  }
  // Any constructed slot: callers claim slots beyond count before they set it.
  T& operator[](int i) {
    TQ_DASSERT(i >= 0 && i < capacity);
    return data[i];
  }
  const T& operator[](int i) const {
    TQ_DASSERT(i >= 0 && i < capacity);
    return data[i];
  }
};

// Chained hash map: one key list and one parallel value list per bucket.
template <class K, class V>
class TQ_Dict {
 public:
  using HashFunc = int (*)(const K&);
  using EqualFunc = int (*)(const K&, const K&);

  int count;
  TQ_List<TQ_List<K>> keys;
  TQ_List<TQ_List<V>> values;
  V defaultValue;
  HashFunc hash;
  EqualFunc equal;  // null: K's ==

  TQ_Dict(HashFunc h, EqualFunc eq, const V& def)
      : count(0), keys(11), values(11), defaultValue(def), hash(h), equal(eq) {
    keys.count = 11;
    values.count = 11;
  }

  // Hash of the key's stored bytes, last byte first; 0 .. 2^30-1.
  static int HashIndex(const K& key) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&key);
    unsigned h = 0;
    for (int i = static_cast<int>(sizeof(K)) - 1; i >= 0; i--) h = (h % 4194304u) * 256u + b[i];
    return static_cast<int>(h);
  }

  // Whether key is present; when it is, its bucket and position.
  bool GetIndex(const K& key, int index[2]) const {
    index[0] = bucketOf(key, keys.count);
    index[1] = findIn(keys.data[index[0]], key);
    return index[1] >= 0;
  }

  // The value of key, inserted with the default value when missing. The
  // reference is valid until the next insertion.
  V& operator[](const K& key) {
    int b = bucketOf(key, keys.count);
    int i = findIn(keys.data[b], key);
    if (i >= 0) return values.data[b].data[i];
    keys.data[b].Append(key);
    values.data[b].Append(defaultValue);
    count++;
    if (count > 10 * keys.count) grow();
    int index[2];
    TQ_ASSERT(GetIndex(key, index));
    return values.data[index[0]].data[index[1]];
  }

 private:
  int findIn(const TQ_List<K>& bucket, const K& key) const {
    for (int i = 0; i < bucket.count; i++)
      if (equal ? equal(bucket.data[i], key) : bucket.data[i] == key) return i;
    return -1;
  }

  int bucketOf(const K& key, int buckets) const {
    long long h = hash(key);
    if (h < 0) h = -h;
    return static_cast<int>(h % buckets);
  }

  static bool isOddPrime(int n) {
    if (n % 2 == 0) return false;
    for (int d = 3; d < n; d++)
      if (n % d == 0) return false;
    return true;
  }

  void grow() {
    int n = 2 * keys.count;
    while (!isOddPrime(n)) n++;
    TQ_List<TQ_List<K>> newKeys(n);
    TQ_List<TQ_List<V>> newValues(n);
    newKeys.count = n;
    newValues.count = n;
    for (int b = 0; b < keys.count; b++) {
      for (int i = 0; i < keys.data[b].count; i++) {
        int nb = bucketOf(keys.data[b].data[i], n);
        newKeys.data[nb].Append(keys.data[b].data[i]);
        newValues.data[nb].Append(values.data[b].data[i]);
      }
    }
    keys = newKeys;
    values = newValues;
  }
};

// Bit set; bit i is bit (i mod 32) of word i/32. Indices are unchecked.
class TQ_BitArray {
 public:
  int size;      // number of bits, >= 0
  int numWords;  // always size/32 + 1
  uint32_t* words;

  explicit TQ_BitArray(int n = 0) : size(0), numWords(0), words(nullptr) { SetSize(n); }
  TQ_BitArray(const TQ_BitArray&) = delete;
  TQ_BitArray& operator=(const TQ_BitArray&) = delete;
  ~TQ_BitArray() { delete[] words; }

  // Resizes to n bits (0 when negative); all bits are cleared.
  void SetSize(int n) {
    size = n < 0 ? 0 : n;
    delete[] words;
    numWords = size / 32 + 1;
    words = new uint32_t[numWords]();
  }
  void Set(int i) { words[i / 32] |= (1u << (i % 32)); }
  void Clear(int i) { words[i / 32] &= ~(1u << (i % 32)); }
  bool Test(int i) const { return (words[i / 32] >> (i % 32)) & 1u; }
  void ClearAll() {
    for (int w = 0; w < numWords; w++) words[w] = 0;
  }
};
