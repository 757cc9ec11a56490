// The tpl serializer: image layout, structures, arrays, the image check,
// dumps into buffers, byte order and the fatal path.
#include <gtest/gtest.h>
#include <setjmp.h>
#include <stdarg.h>
#include <string.h>

#include <string>
#include <vector>

#include "qin_runtime.h"
#include "tpl.h"
#include "tpl_test_support.h"

using qtest::OopsCapture;

namespace {

// Exercises the tpl serializer in both directions, comparing images with byte counts worked out by
// hand and loading intact, damaged and hand-built images. The usual path is tpl_map with a format
// and variable addresses, tpl_pack, a dump and tpl_free, then a second map that loads the image
// and unpacks it into other variables. Index 0 stands for the fields outside any A(...), and
// higher indexes for the A(...) groups in order. Unpacked strings and buffers are allocated for
// the test, which frees them. OopsCapture collects the error messages that the refusal tests look
// for.
std::vector<unsigned char> dumpToVector(tpl_node* map) {
  size_t length = 0;
  EXPECT_EQ(0, tpl_dump(map, TPL_GETSIZE, &length));
  std::vector<unsigned char> image(length);
  EXPECT_EQ(0, tpl_dump(map, TPL_MEM | TPL_PREALLOCD, image.data(), image.size()));
  return image;
}

// Copies with memcpy because the offsets used, such as 11 or 15, are not aligned for a uint32_t.
// The result is in the host's byte order, which fits images dumped by the same process.
uint32_t word(const std::vector<unsigned char>& image, size_t at) {
  uint32_t v;
  memcpy(&v, image.data() + at, 4);
  return v;
}

TEST(Tpl, IntegerAndStringImageLayout) {
  int i = 7;
  char text[] = "ab";
  char* s = text;
  tpl_node* map = tpl_map("is", &i, &s);
  ASSERT_NE(nullptr, map);
  ASSERT_EQ(0, tpl_pack(map, 0));
  std::vector<unsigned char> image = dumpToVector(map);
  tpl_free(map);

  // Magic, flags 2, total length 21, the format with its NUL, the int, then the string as length 3
  // (two characters plus one) and its characters without a NUL: 8 + 3 + 4 + 4 + 2 = 21. The words
  // are spelled out for a little-endian host.
  const unsigned char expected[] = {'t', 'p', 'l', 2, 21, 0, 0, 0, 'i', 's', 0, 7, 0, 0, 0, 3, 0, 0, 0, 'a', 'b'};
  ASSERT_EQ(sizeof expected, image.size());
  EXPECT_EQ(0, memcmp(expected, image.data(), sizeof expected));

  int j = 0;
  char* t = nullptr;
  map = tpl_map("is", &j, &t);
  ASSERT_EQ(0, tpl_load(map, TPL_MEM, image.data(), image.size()));
  EXPECT_EQ(1, tpl_unpack(map, 0));
  tpl_free(map);
  EXPECT_EQ(7, j);
  ASSERT_NE(nullptr, t);
  EXPECT_STREQ("ab", t);
  free(t);
}

TEST(Tpl, EmptyAndNullStringsRoundTrip) {
  char empty[] = "";
  char* in[3] = {empty, nullptr, (char*)"xyz"};
  tpl_node* map = tpl_map("s#", in, 3);
  ASSERT_NE(nullptr, map);
  ASSERT_EQ(0, tpl_pack(map, 0));
  std::vector<unsigned char> image = dumpToVector(map);
  tpl_free(map);
  // header 8 + "s#" NUL 3 + count 4 = 15; then 1 | 0 | 4 "xyz"
  ASSERT_EQ(15u + 4 + 4 + 4 + 3, image.size());
  EXPECT_EQ(3u, word(image, 11));
  // A string's length word is its length plus one, which leaves 0 free to mean a null pointer: ""
  // gives 1, nullptr gives 0 and "xyz" gives 4.
  EXPECT_EQ(1u, word(image, 15));
  EXPECT_EQ(0u, word(image, 19));
  EXPECT_EQ(4u, word(image, 23));

  // The preset literals show that unpacking replaces the old pointers without freeing them, and
  // that a null string is written as null rather than skipped.
  char* out[3] = {(char*)"keep", (char*)"keep", nullptr};
  map = tpl_map("s#", out, 3);
  ASSERT_EQ(0, tpl_load(map, TPL_MEM, image.data(), image.size()));
  EXPECT_EQ(1, tpl_unpack(map, 0));
  tpl_free(map);
  ASSERT_NE(nullptr, out[0]);
  EXPECT_STREQ("", out[0]);
  EXPECT_EQ(nullptr, out[1]);
  EXPECT_STREQ("xyz", out[2]);
  free(out[0]);
  free(out[2]);
}

TEST(Tpl, StructureMembersFollowNaturalAlignment) {
  struct CI {
    char c;
    int i;
  } ci = {'x', 0x01020304};
  // In memory the compiler usually pads c so that i starts at offset 4. The map has to work out
  // that offset from the format alone, while the image stores the members back to back.
  tpl_node* map = tpl_map("S(ci)", &ci);
  ASSERT_NE(nullptr, map);
  ASSERT_EQ(0, tpl_pack(map, 0));
  std::vector<unsigned char> image = dumpToVector(map);
  tpl_free(map);
  // no 's': flags 0; data: the byte, then the int (5 bytes, no padding)
  EXPECT_EQ(0, image[3]);
  // 8 header bytes, 6 for "S(ci)" with its NUL, and 1 + 4 bytes of data make 19, so the data
  // begins at 14 and the int at 15.
  ASSERT_EQ(8u + 6 + 5, image.size());
  EXPECT_EQ('x', image[14]);
  EXPECT_EQ(0x01020304u, word(image, 15));

  struct Mixed {
    char c;
    double d;
    short j;
    int i;
    char* s;
  };
  Mixed in[3] = {{'a', 1.5, 3, -4, (char*)"p"}, {'b', 2.5, 5, -6, nullptr}, {'c', 3.5, 7, -8, (char*)"qq"}};
  // The letters must follow the member order and types of Mixed: c char, f double, j short, i int,
  // s string. The trailing # takes its count, 3, from the arguments.
  map = tpl_map("S(cfjis)#", in, 3);
  ASSERT_NE(nullptr, map);
  ASSERT_EQ(0, tpl_pack(map, 0));
  image = dumpToVector(map);
  tpl_free(map);
  Mixed out[3];
  memset(out, 0, sizeof out);
  map = tpl_map("S(cfjis)#", out, 3);
  ASSERT_EQ(0, tpl_load(map, TPL_MEM, image.data(), image.size()));
  EXPECT_EQ(1, tpl_unpack(map, 0));
  tpl_free(map);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(in[k].c, out[k].c);
    EXPECT_EQ(in[k].d, out[k].d);
    EXPECT_EQ(in[k].j, out[k].j);
    EXPECT_EQ(in[k].i, out[k].i);
    if (in[k].s) {
      EXPECT_STREQ(in[k].s, out[k].s);
    } else {
      EXPECT_EQ(nullptr, out[k].s);
    }
    // Row 1 has a null string, for which free does nothing.
    free(out[k].s);
  }
}

TEST(Tpl, FixedArraysAndGroupsInStructures) {
  struct G {
    int a[2];
    char b;
    double c;
  } g = {{1, 2}, 'z', 9.25}, h = {};
  // The count 2 belongs to i#, and $(cf) describes b and c as a nested group lying directly inside
  // G.
  tpl_node* map = tpl_map("S(i#$(cf))", &g, 2);
  ASSERT_NE(nullptr, map);
  ASSERT_EQ(0, tpl_pack(map, 0));
  std::vector<unsigned char> image = dumpToVector(map);
  tpl_free(map);
  // Header 8, format with NUL 11, count word 4, two ints 8, char 1 and double 8 make 40; the $
  // group adds no bytes of its own to the data.
  EXPECT_EQ(8u + 11 + 4 + 8 + 1 + 8, image.size());
  map = tpl_map("S(i#$(cf))", &h, 2);
  ASSERT_EQ(0, tpl_load(map, TPL_MEM, image.data(), image.size()));
  EXPECT_EQ(1, tpl_unpack(map, 0));
  tpl_free(map);
  EXPECT_EQ(1, h.a[0]);
  EXPECT_EQ(2, h.a[1]);
  EXPECT_EQ('z', h.b);
  EXPECT_EQ(9.25, h.c);
}

TEST(Tpl, VariableArraysNestAndCountDown) {
  int id = 0;
  char* name = nullptr;
  double v = 0;
  tpl_node* map = tpl_map("A(isA(f))", &id, &name, &v);
  ASSERT_NE(nullptr, map);
  const char* names[] = {"one", "", "three"};
  // Inner elements are packed before the record that owns them: pack 2 gathers values, and pack 1
  // then closes the record around them. Record 0 gets none, record 1 gets 10, and record 2 gets 20
  // and 21.
  for (int k = 0; k < 3; ++k) {
    for (int m = 0; m < k; ++m) {
      v = k * 10 + m;
      ASSERT_EQ(0, tpl_pack(map, 2));
    }
    id = k;
    name = (char*)names[k];
    ASSERT_EQ(0, tpl_pack(map, 1));
  }
  // The format has only two A groups, so index 3 does not exist.
  EXPECT_EQ(-1, tpl_pack(map, 3));
  std::vector<unsigned char> image = dumpToVector(map);
  tpl_free(map);

  id = -1;
  name = nullptr;
  v = -1;
  map = tpl_map("A(isA(f))", &id, &name, &v);
  ASSERT_EQ(0, tpl_load(map, TPL_MEM, image.data(), image.size()));
  EXPECT_EQ(3, tpl_Alen(map, 1));
  // Index 0 is not an array and therefore has no length.
  EXPECT_EQ(-1, tpl_Alen(map, 0));
  for (int k = 0; k < 3; ++k) {
    // The answer counts the elements left including the one just delivered, so it runs 3, 2, 1 and
    // then 0.
    EXPECT_EQ(3 - k, tpl_unpack(map, 1));
    EXPECT_EQ(k, id);
    EXPECT_STREQ(names[k], name);
    free(name);
    // The inner length belongs to the outer record unpacked last, so it has to be read after
    // tpl_unpack(map, 1).
    EXPECT_EQ(k, tpl_Alen(map, 2));
    for (int m = 0; m < k; ++m) {
      EXPECT_EQ(k - m, tpl_unpack(map, 2));
      EXPECT_EQ(k * 10 + m, v);
    }
    EXPECT_EQ(0, tpl_unpack(map, 2));
  }
  // An unpack at the end of the array answers 0 and must leave the variables as they are.
  id = 42;
  EXPECT_EQ(0, tpl_unpack(map, 1));
  EXPECT_EQ(42, id);
  tpl_free(map);
}

TEST(Tpl, BinaryBuffersRoundTrip) {
  unsigned char bytes[5] = {1, 2, 3, 4, 5};
  tpl_bin in = {bytes, 5}, none = {nullptr, 0};
  tpl_node* map = tpl_map("BB", &in, &none);
  ASSERT_EQ(0, tpl_pack(map, 0));
  std::vector<unsigned char> image = dumpToVector(map);
  tpl_free(map);
  // Header 8, "BB" with NUL 3, then length word 4 plus 5 bytes, and a lone length word 4 for the
  // empty buffer: 24. Unlike a string's, this length is the plain byte count.
  EXPECT_EQ(8u + 3 + 4 + 5 + 4, image.size());
  // out2 starts with a bogus address and size to show that an empty buffer resets both fields.
  tpl_bin out = {}, out2 = {(void*)1, 9};
  map = tpl_map("BB", &out, &out2);
  ASSERT_EQ(0, tpl_load(map, TPL_MEM, image.data(), image.size()));
  EXPECT_EQ(1, tpl_unpack(map, 0));
  tpl_free(map);
  ASSERT_EQ(5u, out.sz);
  EXPECT_EQ(0, memcmp(bytes, out.addr, 5));
  EXPECT_EQ(nullptr, out2.addr);
  EXPECT_EQ(0u, out2.sz);
  free(out.addr);
}

TEST(Tpl, RefusedFormats) {
  OopsCapture oops;
  int i = 0;
  const char* bad[] = {"x", "A", "A(", "A()", "S(A(i))", "S(B)", "i)", "(i)", "$(i)", "S(i", "B#", "A(i)#", "i$"};
  for (const char* f : bad) {
    oops.clear();
    // One argument list serves every format; C ignores the variadic arguments that a format does
    // not use.
    EXPECT_EQ(nullptr, tpl_map(f, &i, &i, &i, 1, 1)) << f;
    EXPECT_TRUE(oops.has(std::string("failed to parse ") + f)) << f << ": " << oops.text();
  }
  oops.clear();
  EXPECT_EQ(nullptr, tpl_map("iq", &i));
  EXPECT_TRUE(oops.has("unsupported option q"));
}

// One valid image of "if#s" with the count 2.
std::vector<unsigned char> sampleImage() {
  int i = 5;
  double f[2] = {1.0, 2.0};
  char* s = (char*)"hello";
  tpl_node* map = tpl_map("if#s", &i, f, 2, &s);
  tpl_pack(map, 0);
  std::vector<unsigned char> image = dumpToVector(map);
  tpl_free(map);
  return image;
}

TEST(Tpl, ImageCheckRefusesWhatDoesNotFit) {
  OopsCapture oops;
  const std::vector<unsigned char> good = sampleImage();
  // count is the argument for the # in the format, and message is text that the captured complaint
  // must contain.
  struct Case {
    const char* what;
    std::vector<unsigned char> image;
    const char* format;
    int count;
    int mode;
    const char* message;
  };
  std::vector<unsigned char> shorter(good.begin(), good.end() - 1);
  std::vector<unsigned char> longer = good;
  longer.push_back(0);
  std::vector<unsigned char> badMagic = good;
  badMagic[0] = 'x';
  std::vector<unsigned char> badFlags = good;
  badFlags[3] |= 4;
  std::vector<unsigned char> badLength = good;
  badLength[4] ^= 1;
  std::vector<unsigned char> longString = good;  // string length word runs past the end
  // The image ends with a 4-byte length word and the 5 characters of "hello", so size - 9 is the
  // low byte of that word on a little-endian host. It goes from 6 to 200, far beyond the 5 bytes
  // that remain.
  longString[good.size() - 9] = 200;
  const std::vector<Case> cases = {
      {"one byte short", shorter, "if#s", 2, TPL_MEM, "not a valid tpl file"},
      {"one byte long", longer, "if#s", 2, TPL_MEM, "not a valid tpl file"},
      {"other format", good, "if#i", 2, TPL_MEM, "format signature mismatch"},
      {"other count", good, "if#s", 3, TPL_MEM, "not a valid tpl file"},
      {"magic", badMagic, "if#s", 2, TPL_MEM, "not a valid tpl file"},
      {"flag bits", badFlags, "if#s", 2, TPL_MEM, "not a valid tpl file"},
      {"length word", badLength, "if#s", 2, TPL_MEM, "not a valid tpl file"},
      {"string length", longString, "if#s", 2, TPL_MEM | TPL_EXCESS_OK, "not a valid tpl file"},
      {"tiny", std::vector<unsigned char>(good.begin(), good.begin() + 8), "if#s", 2, TPL_MEM, "not a valid tpl file"},
  };
  for (const Case& c : cases) {
    oops.clear();
    int i = 0;
    // Three elements, because the "other count" case maps f with a count of 3.
    double f[3] = {};
    char* s = nullptr;
    tpl_node* map = tpl_map(c.format, &i, f, c.count, &s);
    ASSERT_NE(nullptr, map);
    EXPECT_EQ(-1, tpl_load(map, c.mode, c.image.data(), c.image.size())) << c.what;
    EXPECT_TRUE(oops.has(c.message)) << c.what << ": " << oops.text();
    // A refused load leaves nothing to unpack, so no variable changes. That also matters for
    // "if#i", where the last argument is the address of a char* and not of an int.
    EXPECT_EQ(-1, tpl_unpack(map, 0)) << c.what;
    EXPECT_EQ(0, i) << c.what;
    tpl_free(map);
  }
  // trailing bytes pass with mode 8
  int i = 0;
  double f[2] = {};
  char* s = nullptr;
  tpl_node* map = tpl_map("if#s", &i, f, 2, &s);
  EXPECT_EQ(0, tpl_load(map, TPL_MEM | TPL_EXCESS_OK, longer.data(), longer.size()));
  EXPECT_EQ(1, tpl_unpack(map, 0));
  EXPECT_EQ(5, i);
  EXPECT_STREQ("hello", s);
  free(s);
  tpl_free(map);
}

TEST(Tpl, DumpIntoCallersBuffer) {
  OopsCapture oops;
  int i = 3;
  tpl_node* map = tpl_map("i", &i);
  tpl_pack(map, 0);
  size_t length = 0;
  ASSERT_EQ(0, tpl_dump(map, TPL_GETSIZE, &length));
  EXPECT_EQ(8u + 2 + 4, length);
  // The 0xAB filler and three spare bytes reveal any write before the size check or past the end
  // of the image.
  std::vector<unsigned char> buffer(length + 3, 0xAB);
  EXPECT_EQ(-1, tpl_dump(map, TPL_MEM | TPL_PREALLOCD, buffer.data(), length - 1));
  EXPECT_TRUE(oops.has("tpl_dump: buffer too small, need 14 bytes"));
  EXPECT_EQ(0xAB, buffer[0]);
  EXPECT_EQ(0, tpl_dump(map, TPL_MEM | TPL_PREALLOCD, buffer.data(), buffer.size()));
  EXPECT_EQ('t', buffer[0]);
  EXPECT_EQ(0xAB, buffer[length]);
  EXPECT_EQ(0xAB, buffer[length + 2]);
  void* fresh = nullptr;
  size_t freshLength = 0;
  // Without TPL_PREALLOCD the dump allocates the buffer itself and hands it to the caller, who
  // frees it.
  EXPECT_EQ(0, tpl_dump(map, TPL_MEM, &fresh, &freshLength));
  EXPECT_EQ(length, freshLength);
  EXPECT_EQ(0, memcmp(fresh, buffer.data(), length));
  free(fresh);
  tpl_free(map);
}

TEST(Tpl, UnpackAfterPackAndDumpOfLoadedMap) {
  OopsCapture oops;
  int i = 11;
  char* s = (char*)"v";
  tpl_node* map = tpl_map("is", &i, &s);
  tpl_pack(map, 0);
  // Both variables are cleared so that the values checked next can only come from the map.
  i = 0;
  s = nullptr;
  EXPECT_EQ(1, tpl_unpack(map, 0));
  EXPECT_EQ(11, i);
  EXPECT_STREQ("v", s);
  free(s);
  // now loaded: a dump is refused until the map is packed again
  size_t length = 0;
  EXPECT_EQ(-1, tpl_dump(map, TPL_GETSIZE, &length));
  EXPECT_TRUE(oops.has("error: tpl_dump called for a loaded tpl"));
  s = (char*)"w";
  EXPECT_EQ(0, tpl_pack(map, 0));
  EXPECT_EQ(0, tpl_dump(map, TPL_GETSIZE, &length));
  // Header 8, format 3, int 4 and string 4 + 1 make 20, the size of one record, so the earlier "v"
  // is not kept beside "w".
  EXPECT_EQ(8u + 3 + 4 + 5, length);
  tpl_free(map);
}

TEST(Tpl, OtherByteOrderIsSwapped) {
  // "ivs#" big-endian by hand: i = 0x01020304, v = 0x0506, one string "ok"
  std::vector<unsigned char> image = {'t', 'p', 'l', 3, 0, 0, 0, 0, 'i', 'v', 's', '#', 0, 0, 0, 0, 1,
                                      1, 2, 3, 4, 5, 6, 0, 0, 0, 3, 'o', 'k'};
  // The total, 29, fits in one byte, which is the last one of a big-endian length word. Flags 3
  // combine the string bit 2 with the byte order bit 1.
  image[7] = (unsigned char)image.size();
  int i = 0;
  unsigned short v = 0;
  char* s = nullptr;
  tpl_node* map = tpl_map("ivs#", &i, &v, &s, 1);
  ASSERT_EQ(0, tpl_load(map, TPL_MEM, image.data(), image.size()));
  EXPECT_EQ(1, tpl_unpack(map, 0));
  tpl_free(map);
  EXPECT_EQ(0x01020304, i);
  EXPECT_EQ(0x0506, v);
  EXPECT_STREQ("ok", s);
  free(s);
}

// Arms a recovery slot of the current instance around fn; answers true
// when the fatal path unwound into it.
template <typename F>
bool unwindsIntoSlot(F fn) {
  // The slot is claimed by raising depth, and both ways out set it back to d, so calls leave the
  // instance as they found it. setjmp answers 0 when arming and non-zero when the fatal path jumps
  // back; d does not change in between, so its value still holds after the jump.
  InstanceData* did = qinCurrentInstance();
  int d = did->exceptions.depth++;
  if (setjmp(did->exceptions.slots[d]) != 0) {
    did->exceptions.depth = d;
    return true;
  }
  fn();
  did->exceptions.depth = d;
  return false;
}

TEST(Tpl, FatalErrorsUnwindIntoRecoverySlotOrFail) {
  OopsCapture oops;
  int i[1] = {0};
  EXPECT_TRUE(unwindsIntoSlot([&] { tpl_map("i#", i, 0); }));
  EXPECT_TRUE(oops.has("non-positive iteration count 0"));
  oops.clear();
  EXPECT_TRUE(unwindsIntoSlot([&] { tpl_map("i###########", i, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1); }));
  EXPECT_TRUE(oops.has("contiguous # exceeds hardcoded limit"));
  // ten in a row are fine
  tpl_node* map = tpl_map("i##########", i, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1);
  EXPECT_NE(nullptr, map);
  tpl_free(map);
  // without an armed slot the call fails and the process goes on
  oops.clear();
  // depth is back at its old value here, so the same kind of error comes back as a null map
  // instead of a jump.
  EXPECT_EQ(nullptr, tpl_map("i#", i, -2));
  EXPECT_TRUE(oops.has("non-positive iteration count -2"));

  // out of memory on the way
  qtest::FailingAllocator failing(3);
  EXPECT_TRUE(unwindsIntoSlot([&] { tpl_map("iiiiii", i, i, i, i, i, i); }));
  EXPECT_TRUE(oops.has("out of memory"));
}

TEST(Tpl, RandomDamageNeverCrashes) {
  OopsCapture oops;
  int id = 3;
  char* name = (char*)"abc";
  double v[3] = {1, 2, 3};
  unsigned char raw[4] = {9, 8, 7, 6};
  tpl_bin bin = {raw, 4};
  struct P {
    int a;
    double b;
  } p[2] = {{1, 2}, {3, 4}};
  tpl_node* map = tpl_map("A(is)f#BS(if)#", &id, &name, v, 3, &bin, p, 2);
  // The four A elements are packed first, then index 0 adds the fields outside the group.
  for (int k = 0; k < 4; ++k) tpl_pack(map, 1);
  tpl_pack(map, 0);
  std::vector<unsigned char> good = dumpToVector(map);
  tpl_free(map);
  // A fixed seed makes every run damage the same bits, so a failing round can be repeated.
  unsigned seed = 12345;
  for (int round = 0; round < 3000; ++round) {
    std::vector<unsigned char> image = good;
    int flips = 1 + round % 4;
    for (int k = 0; k < flips; ++k) {
      seed = seed * 1103515245u + 12345u;
      // The position comes from the bits above 8 and the bit number from those above 4. Two flips
      // may hit the same bit and cancel out, so an image can also come through undamaged.
      size_t at = (seed >> 8) % image.size();
      image[at] ^= (unsigned char)(1u << ((seed >> 4) % 8));
    }
    // Every seventh round also cuts the image, to a length from 0 up to one byte less than the
    // whole.
    if (round % 7 == 0) image.resize((seed >> 3) % image.size());
    int rid = 0;
    char* rname = nullptr;
    double rv[3];
    tpl_bin rbin = {};
    P rp[2];
    tpl_node* m = tpl_map("A(is)f#BS(if)#", &rid, &rname, rv, 3, &rbin, rp, 2);
    // Either answer is fine. An accepted image must also unpack to its end without a crash, and
    // its values are not compared because damage may have changed them.
    if (tpl_load(m, TPL_MEM, image.data(), image.size()) == 0) {
      tpl_unpack(m, 0);
      free(rbin.addr);
      while (tpl_unpack(m, 1) > 0) free(rname);
    }
    tpl_free(m);
  }
  SUCCEED();
}

}  // namespace
