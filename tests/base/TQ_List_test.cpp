// Tests of the containers: list capacities and copies, hash-map growth and
// lookup, bit-array sizing.
#include "TQ_List.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>

#include "TQ_String.h"
#include "tq_test_support.h"

namespace {

// Element i holds 10 * i. Growth by appending leaves spare slots: numbers(5) has count 5 but
// capacity 8, which the resize and assignment tests below depend on.
TQ_List<int> numbers(int n) {
  TQ_List<int> l;
  for (int i = 0; i < n; i++) l.Append(10 * i);
  return l;
}

// Counts live instances, so tests can see which slots are constructed.
struct Counted {
  // Constructors, copying included, add one and the destructor takes one away. Assignment creates
  // no object, so it leaves the number alone.
  static int alive;
  int v = 0;
  Counted() { alive++; }
  Counted(const Counted& o) : v(o.v) { alive++; }
  Counted& operator=(const Counted&) = default;
  ~Counted() { alive--; }
};
int Counted::alive = 0;

// Hands the key back unchanged, so negative keys give negative hashes and a test can work out a
// key's bucket by hand.
int intHash(const int& k) { return k; }

}  // namespace

TEST(TQ_List, CapacityIsAtLeastOne) {
  EXPECT_EQ(TQ_List<int>(0).capacity, 1);
  EXPECT_EQ(TQ_List<int>(-5).capacity, 1);
  EXPECT_EQ(TQ_List<int>().capacity, 1);
  TQ_List<int> seven(7);
  EXPECT_EQ(seven.capacity, 7);
  EXPECT_EQ(seven.count, 0);
  TQ_List<int> copy(seven);  // an empty list copies to capacity 1
  EXPECT_EQ(copy.capacity, 1);
  EXPECT_EQ(copy.count, 0);
}

TEST(TQ_List, AppendDoublesTheCapacity) {
  TQ_List<int> l;
  // Entry i is the capacity after i + 1 appends. The fifth append finds all 4 slots taken and
  // moves to 8, the ninth moves from 8 to 16.
  const int capacities[] = {1, 2, 4, 4, 8, 8, 8, 8, 16};
  for (int i = 0; i < 9; i++) {
    EXPECT_EQ(l.Append(i), i);
    EXPECT_EQ(l.capacity, capacities[i]) << i;
    EXPECT_EQ(l.Size(), i + 1);
    EXPECT_EQ(l.Top(), i);
  }
  for (int i = 0; i < 9; i++) EXPECT_EQ(l[i], i);
}

TEST(TQ_List, AppendingOwnElementWhileFull) {
  TQ_List<TQ_String> l;
  l.Append(TQ_String("first"));
  l.Append(l[0]);  // full: the element's storage goes away during growth
  // The list is full again here, with count 2 and capacity 2, so Top() also refers to storage that
  // growth replaces.
  l.Append(l.Top());
  ASSERT_EQ(l.count, 3);
  EXPECT_STREQ(l[1].c_str(), "first");
  EXPECT_STREQ(l[2].c_str(), "first");
}

TEST(TQ_List, Redimension) {
  TQ_List<int> l = numbers(5);  // capacity 8
  int* before = l.data;
  EXPECT_EQ(l.Redimension(8), 8);
  EXPECT_EQ(l.data, before);  // same capacity: nothing changes

  // Shrinking below the count drops the tail: elements 0, 10 and 20 stay, and the count falls from
  // 5 to 3.
  EXPECT_EQ(l.Redimension(3), 3);
  EXPECT_EQ(l.count, 3);
  EXPECT_EQ(l.capacity, 3);
  EXPECT_EQ(l[2], 20);

  // A request for 0 is raised to one slot, so the first element survives.
  EXPECT_EQ(l.Redimension(0), 1);
  EXPECT_EQ(l.capacity, 1);
  EXPECT_EQ(l.count, 1);
  EXPECT_EQ(l[0], 0);

  // Sizing a list to exactly n elements.
  TQ_List<double> v;
  v.Redimension(4);
  // Redimension only provides slots and leaves the count at 0. The slots are already constructed,
  // so raising the count by hand is enough to use them.
  v.count = 4;
  for (int i = 0; i < v.count; i++) v[i] = i * 0.5;
  EXPECT_EQ(v.capacity, 4);
  EXPECT_EQ(v.Top(), 1.5);
  v.count--;  // pop
  EXPECT_EQ(v.Top(), 1.0);
}

TEST(TQ_List, AssignmentFitsTheSourceCount) {
  TQ_List<int> five = numbers(5);

  TQ_List<int> exact(5);
  int* before = exact.data;
  // The source's count of 5 is what matters, not its capacity of 8. A matching target keeps its
  // storage.
  exact = five;
  EXPECT_EQ(exact.data, before);  // capacity already equals the count
  EXPECT_EQ(exact.count, 5);
  EXPECT_EQ(exact[4], 40);

  TQ_List<int> wide(8);
  wide = five;
  EXPECT_EQ(wide.capacity, 5);
  EXPECT_EQ(wide.count, 5);

  TQ_List<int> none;
  wide = none;
  EXPECT_EQ(wide.capacity, 1);
  EXPECT_EQ(wide.count, 0);

  TQ_List<int>& same = five;
  // Self-assignment must leave the list as it is. Fitting the capacity to the count would give 5
  // here, not 8.
  five = same;
  EXPECT_EQ(five.count, 5);
  EXPECT_EQ(five.capacity, 8);
  EXPECT_EQ(five[3], 30);
}

TEST(TQ_List, CopiesAreDeep) {
  TQ_List<TQ_String> names;
  names.Append(TQ_String("a"));
  names.Append(TQ_String("b"));
  TQ_List<TQ_String> copy(names);
  TQ_List<TQ_String> assigned;
  assigned = names;
  copy[0].Append(TQ_String("x"));
  assigned[1] = "changed";
  EXPECT_STREQ(names[0].c_str(), "a");
  EXPECT_STREQ(names[1].c_str(), "b");
  EXPECT_STREQ(copy[0].c_str(), "ax");

  TQ_List<TQ_List<int>> nested;
  nested.Append(numbers(3));
  TQ_List<TQ_List<int>> nestedCopy(nested);
  // The inner lists must be copied as well. With shared storage, this write would replace the 10
  // in the original.
  nestedCopy[0][1] = -1;
  nestedCopy[0].Append(99);
  EXPECT_EQ(nested[0][1], 10);
  EXPECT_EQ(nested[0].count, 3);
}

TEST(TQ_List, EverySlotIsConstructedAndDestroyed) {
  {
    TQ_List<Counted> l(4);
    EXPECT_EQ(Counted::alive, 4);
    // The value goes into a slot that already exists, and the temporary dies at the end of the
    // statement, so the total is back at 4.
    l.Append(Counted());
    EXPECT_EQ(Counted::alive, 4);
    l.count = 0;  // emptying keeps the slots
    EXPECT_EQ(Counted::alive, 4);
    l.Redimension(6);
    EXPECT_EQ(Counted::alive, 6);
    TQ_List<TQ_String> strings(3);
    EXPECT_EQ(strings[2].capacity, 8);  // default-constructed slots
  }
  EXPECT_EQ(Counted::alive, 0);

  // A list of pointers leaves the objects alone.
  Counted* obj = new Counted;
  {
    TQ_List<Counted*> refs;
    refs.Append(obj);
    // The same pointer is stored twice; a list that deleted its elements would destroy the object
    // twice.
    refs.Append(obj);
  }
  EXPECT_EQ(Counted::alive, 1);
  delete obj;
}

TEST(TQ_Dict, GrowsPastTenKeysPerBucketAndKeepsEveryKey) {
  // keys and values are parallel lists of buckets. The last argument is the value given to a key
  // that is inserted by lookup.
  TQ_Dict<const int*, int> d(TQ_Dict<const int*, int>::HashIndex, nullptr, 0);
  EXPECT_EQ(d.keys.count, 11);
  EXPECT_EQ(d.values.count, 11);
  EXPECT_EQ(d.keys[0].capacity, 1);

  static int objects[1000];
  // 110 keys in 11 buckets are exactly ten per bucket. Growth needs more than that, so the table
  // stays at 11.
  for (int i = 0; i < 110; i++) d[&objects[i]] = i;
  EXPECT_EQ(d.count, 110);
  EXPECT_EQ(d.keys.count, 11);
  d[&objects[110]] = 110;  // the 111th key
  EXPECT_EQ(d.count, 111);
  EXPECT_EQ(d.keys.count, 23);
  EXPECT_EQ(d.values.count, 23);
  for (int i = 0; i <= 110; i++) EXPECT_EQ(d[&objects[i]], i) << i;
  EXPECT_EQ(d.count, 111);  // lookups of present keys insert nothing

  // Bucket counts after each growth that follows 23.
  const int buckets[] = {47, 97, 197};
  // Keys are numbered from 0, so inserting number 230 makes 231 keys, one more than 10 * 23, and
  // triggers the step to 47.
  const int lastKey[] = {230, 470, 970};  // count > 10 * buckets
  int next = 111;
  for (int step = 0; step < 3; step++) {
    for (; next <= lastKey[step]; next++) d[&objects[next]] = next;
    EXPECT_EQ(d.keys.count, buckets[step]);
  }
  for (int i = 0; i < next; i++) ASSERT_EQ(d[&objects[i]], i) << i;
  // A value is found at its key's position, so each pair of buckets must have equal length.
  for (int b = 0; b < d.keys.count; b++) EXPECT_EQ(d.keys[b].count, d.values[b].count);
}

TEST(TQ_Dict, MissingKeyIsInsertedWithTheDefault) {
  TQ_Dict<int, double> d(intHash, nullptr, -1.5);
  // Reading through operator[] is enough to insert the key, hence the count of 1.
  EXPECT_EQ(d[7], -1.5);
  EXPECT_EQ(d.count, 1);
  d[7] = 2;
  d[-7] = 3;  // a negative hash uses its absolute value
  EXPECT_EQ(d[7], 2);
  EXPECT_EQ(d[-7], 3);
  EXPECT_EQ(d.count, 2);
  int index[2];
  // GetIndex fills in the bucket and then the position inside it. Both 7 and -7 land in bucket 7
  // of 11, and -7 came second, so its position is 1.
  EXPECT_TRUE(d.GetIndex(-7, index));
  EXPECT_EQ(index[0], 7);
  EXPECT_EQ(index[1], 1);
  // Unlike operator[], GetIndex inserts nothing when the key is missing.
  EXPECT_FALSE(d.GetIndex(8, index));
  EXPECT_EQ(d.count, 2);
}

TEST(TQ_Dict, EqualityFunctionDecides) {
  // Keys equal when they agree modulo 100, hashed consistently.
  auto hash = [](const int& k) { return k % 100; };
  // Keys that compare equal must also hash equally, or they would be sought in different buckets.
  // Here 105 and 5 both hash to 5.
  auto equal = [](const int& a, const int& b) { return static_cast<int>(a % 100 == b % 100); };
  TQ_Dict<int, int> d(hash, equal, 0);
  d[5] = 1;
  EXPECT_EQ(d[105], 1);
  EXPECT_EQ(d.count, 1);
}

TEST(TQ_Dict, HashIndexReadsTheKeyBytes) {
  using IntDict = TQ_Dict<int, int>;
  using PtrDict = TQ_Dict<const void*, int>;
  EXPECT_EQ(IntDict::HashIndex(0x01020304), 0x01020304);
  // The bytes are read as an unsigned number and reduced modulo 2^30, so -1 gives 2^30 - 1 and the
  // result is never negative.
  EXPECT_EQ(IntDict::HashIndex(-1), (1 << 30) - 1);
  int x = 0;
  const void* p = &x;
  EXPECT_EQ(PtrDict::HashIndex(p),
            static_cast<int>(reinterpret_cast<std::uintptr_t>(p) % (std::uintptr_t{1} << 30)));
}

TEST(TQ_Dict, InconsistentHashIsFatal) {
  auto r = tq_test::RunInChild([] {
    static int calls = 0;
    // Each call returns a new hash, so a key stored under one number is sought under another and
    // not found.
    TQ_Dict<int, int> d([](const int&) { return calls++; }, nullptr, 0);
    d[1] = 1;
  });
  EXPECT_TRUE(r.signaled);
  EXPECT_EQ(r.signal, SIGABRT);
  EXPECT_EQ(tq_test::MaskLines(r.out),
            "ERROR:FATAL:GetIndex(key, index) failed!\t(src/TQ_List.h:N)\n");
}

TEST(TQ_BitArray, SizeAndWords) {
  struct Case {
    int n;
    int size;
    int words;
  } cases[] = {
      {0, 0, 1}, {31, 31, 1}, {32, 32, 2}, {33, 33, 2}, {-1, 0, 1}, {64, 64, 3},
  };
  for (const auto& c : cases) {
    // The word count is size / 32 + 1, so 32 bits already take 2 words, and an empty or negative
    // size still has one.
    TQ_BitArray b(c.n);
    EXPECT_EQ(b.size, c.size) << c.n;
    EXPECT_EQ(b.numWords, c.words) << c.n;
    for (int w = 0; w < b.numWords; w++) EXPECT_EQ(b.words[w], 0u);
  }
  TQ_BitArray empty;
  EXPECT_EQ(empty.size, 0);
  EXPECT_EQ(empty.numWords, 1);
}

TEST(TQ_BitArray, SetClearTest) {
  TQ_BitArray b(70);
  for (int i : {0, 31, 32, 69}) b.Set(i);
  // Bit i sits in word i / 32 at position i % 32. Bits 0 and 31 share word 0, while 69 is bit 5 of
  // word 2.
  EXPECT_EQ(b.words[0], 0x80000001u);
  EXPECT_EQ(b.words[1], 1u);
  EXPECT_EQ(b.words[2], 1u << 5);
  EXPECT_TRUE(b.Test(31));
  EXPECT_FALSE(b.Test(30));
  b.Clear(31);
  EXPECT_FALSE(b.Test(31));
  EXPECT_TRUE(b.Test(0));
  b.ClearAll();
  for (int i = 0; i < 70; i++) EXPECT_FALSE(b.Test(i)) << i;

  b.Set(5);
  b.SetSize(70);  // earlier bits are lost
  EXPECT_FALSE(b.Test(5));
}

TEST(TQ_List, IndexOutsideTheSlotsIsFatalWhereDebugChecksAreOn) {
#if defined(NDEBUG) && !defined(TQ_DEBUG_CHECKS)
  GTEST_SKIP() << "debug checks are compiled out in this build";
#else
  struct Case {
    int index;
    const char* message;
  };
  // The limit is the capacity, not the count: with 2 elements in 8 slots, index 8 is the first one
  // refused at the upper end.
  const Case cases[] = {
      {-1, "ERROR:FATAL:i >= 0 && i < capacity failed!\t(src/TQ_List.h:N)\n"},
      {8, "ERROR:FATAL:i >= 0 && i < capacity failed!\t(src/TQ_List.h:N)\n"},  // one past
      {100, "ERROR:FATAL:i >= 0 && i < capacity failed!\t(src/TQ_List.h:N)\n"},
  };
  for (const Case& c : cases) {
    auto r = tq_test::RunInChild([&] {
      TQ_List<int> l(8);
      l.Append(1);
      l.Append(2);
      const TQ_List<int>& view = l;
      // The index is checked while the argument is evaluated, before printf runs, so the output
      // holds the message alone.
      std::printf("%d", view[c.index]);
    });
    EXPECT_TRUE(r.signaled) << c.index;
    EXPECT_EQ(r.signal, SIGABRT) << c.index;
    EXPECT_EQ(tq_test::MaskLines(r.out), c.message) << c.index;
  }
  auto top = tq_test::RunInChild([] {
    TQ_List<int> empty;
    // An empty list still has one slot, so Top() checks the count instead of the capacity.
    empty.Top() = 1;
  });
  EXPECT_TRUE(top.signaled);
  EXPECT_EQ(tq_test::MaskLines(top.out), "ERROR:FATAL:count > 0 failed!\t(src/TQ_List.h:N)\n");
#endif
}
