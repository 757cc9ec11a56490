// tpl images in files and on descriptors: dump and load, peek, jot and the
// gather of images from a byte stream.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tpl.h"
#include "tpl_test_support.h"

using qtest::OopsCapture;

namespace {

// The process id in the name keeps test processes running side by side from using the same file. A
// TMPDIR that is unset or empty falls back to /tmp. Only the name is made here, so each test
// unlinks the file it creates.
std::string tempPath(const char* name) {
  const char* dir = getenv("TMPDIR");
  std::string path = std::string(dir && *dir ? dir : "/tmp") + "/qin_tpl_" + std::to_string(getpid()) + "_" + name;
  return path;
}

// tpl_jot maps, packs and dumps in one call and leaves the image in a malloc'ed buffer, which is
// copied into the vector and freed here. The format character 's' takes the address of a char*, so
// the text needs a variable of its own.
std::vector<unsigned char> memoryImage(int i, const char* s) {
  void* image = nullptr;
  size_t length = 0;
  char* text = (char*)s;
  EXPECT_EQ(0, tpl_jot(TPL_MEM, &image, &length, "is", &i, &text));
  std::vector<unsigned char> out((unsigned char*)image, (unsigned char*)image + length);
  free(image);
  return out;
}

TEST(TplFiles, FileDumpAndLoadRoundTrip) {
  OopsCapture oops;
  const std::string path = tempPath("roundtrip");
  int i = 21;
  double f[2] = {0.5, -0.25};
  tpl_node* map = tpl_map("if#", &i, f, 2);
  tpl_pack(map, 0);
  size_t length = 0;
  // Asks for the image's size without writing it, to be compared with the size of the file below.
  tpl_dump(map, TPL_GETSIZE, &length);
  // The mask is cleared so that the file gets exactly the mode tpl asks for. Under a mask of 022
  // the 0664 checked below would come out as 0644. The mask belongs to the whole process and is
  // put back after the dump.
  mode_t mask = umask(0);
  ASSERT_EQ(0, tpl_dump(map, TPL_FILE, path.c_str()));
  umask(mask);
  tpl_free(map);
  struct stat st;
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_EQ((off_t)length, st.st_size);
  EXPECT_EQ(0664u, st.st_mode & 0777u);

  int j = 0;
  double g[2] = {};
  // A second map on fresh variables, so the values checked below can only have come from the file.
  // The 2 is the fixed length for '#', and it must equal the length in the image.
  map = tpl_map("if#", &j, g, 2);
  ASSERT_EQ(0, tpl_load(map, TPL_FILE, path.c_str()));
  EXPECT_EQ(1, tpl_unpack(map, 0));
  tpl_free(map);
  EXPECT_EQ(21, j);
  EXPECT_EQ(-0.25, g[1]);

  // one byte more than the image: refused unless trailing bytes are allowed
  int fd = open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(1, write(fd, "x", 1));
  close(fd);
  map = tpl_map("if#", &j, g, 2);
  EXPECT_EQ(-1, tpl_load(map, TPL_FILE, path.c_str()));
  EXPECT_TRUE(oops.has(path + ": not a valid tpl file"));
  EXPECT_EQ(0, tpl_load(map, TPL_FILE | TPL_EXCESS_OK, path.c_str()));
  tpl_free(map);

  oops.clear();
  // The format string still matches and only the fixed length differs, 3 against 2. The file still
  // has its extra byte, so TPL_EXCESS_OK is needed for the length check to be the one that
  // refuses.
  map = tpl_map("if#", &j, g, 3);
  EXPECT_EQ(-1, tpl_load(map, TPL_FILE | TPL_EXCESS_OK, path.c_str()));
  EXPECT_TRUE(oops.has(path + ": array lengths mismatch"));
  tpl_free(map);
  unlink(path.c_str());

  oops.clear();
  map = tpl_map("if#", &j, g, 2);
  EXPECT_EQ(-1, tpl_load(map, TPL_FILE, path.c_str()));
  EXPECT_TRUE(oops.has("Couldn't open file " + path));
  EXPECT_TRUE(oops.has("tpl_load failed for file " + path));
  tpl_free(map);
}

TEST(TplFiles, PeekAnswersFormatCountsAndLeadingData) {
  OopsCapture oops;
  int i = 77;
  double f[4] = {1, 2, 3, 4};
  void* image = nullptr;
  size_t length = 0;
  ASSERT_EQ(0, tpl_jot(TPL_MEM, &image, &length, "if#", &i, f, 4));

  uint32_t n = 0;
  uint32_t* counts = nullptr;
  // TPL_FXLENS adds two results: how many '#' lengths the format has and an array of them. For
  // "if#" with 4 doubles that is n = 1 and counts[0] = 4. The format and the array both belong to
  // the caller.
  char* format = tpl_peek(TPL_MEM | TPL_FXLENS, image, length, &n, &counts);
  ASSERT_NE(nullptr, format);
  EXPECT_STREQ("if#", format);
  ASSERT_EQ(1u, n);
  EXPECT_EQ(4u, counts[0]);
  free(format);
  free(counts);

  int peeked = 0;
  double first = 0;
  // The peek format names just the leading elements. Its 'f' meets the image's "f#", and the first
  // array element, 1.0, is delivered.
  format = tpl_peek(TPL_MEM | TPL_DATAPEEK, image, length, "if", &peeked, &first);
  ASSERT_NE(nullptr, format);
  EXPECT_EQ(77, peeked);
  EXPECT_EQ(1.0, first);
  free(format);

  EXPECT_EQ(nullptr, tpl_peek(TPL_MEM | TPL_DATAPEEK, image, length, "f", &first));
  EXPECT_TRUE(oops.has("TPL_DATAPEEK format mismatches tpl iamge"));
  EXPECT_EQ(nullptr, tpl_peek(TPL_MEM | TPL_DATAPEEK, image, length, "i#", &peeked));
  EXPECT_TRUE(oops.has("invalid TPL_DATAPEEK format: i#"));
  // Both flags claim the arguments after the length, so they can't be combined.
  EXPECT_EQ(nullptr, tpl_peek(TPL_MEM | TPL_DATAPEEK | TPL_FXLENS, image, length, &n, &counts));
  EXPECT_TRUE(oops.has("TPL_FXLENS and TPL_DATAPEEK mutually exclusive"));
  // The buffer is given as one byte shorter than the image, and the answer is null.
  EXPECT_EQ(nullptr, tpl_peek(TPL_MEM, image, length - 1));
  free(image);

  // through a file, and a structure's leading characters are skipped
  const std::string path = tempPath("peek");
  struct {
    int a;
    char* s;
  } rec = {5, (char*)"txt"};
  // 'S' takes one address for the whole structure, so the members must stand in the order of the
  // format: an int, then a char*.
  ASSERT_EQ(0, tpl_jot(TPL_FILE, path.c_str(), "S(is)", &rec));
  char* s = nullptr;
  format = tpl_peek(TPL_FILE | TPL_DATAPEEK, path.c_str(), "is", &peeked, &s);
  ASSERT_NE(nullptr, format);
  EXPECT_STREQ("S(is)", format);
  EXPECT_EQ(5, peeked);
  EXPECT_STREQ("txt", s);
  // The peeked string is a copy made for the caller, separate from the format string.
  free(s);
  free(format);
  unlink(path.c_str());
}

TEST(TplFiles, DescriptorDumpAndLoad) {
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  int i = 9;
  char* s = (char*)"pipe";
  tpl_node* map = tpl_map("is", &i, &s);
  tpl_pack(map, 0);
  // Both images are written before anything is read. They are small enough for the pipe's buffer,
  // so one thread can do both sides.
  ASSERT_EQ(0, tpl_dump(map, TPL_FD, fds[1]));
  ASSERT_EQ(0, tpl_dump(map, TPL_FD, fds[1]));
  tpl_free(map);
  // With the last write end closed, the third load meets the end of input instead of waiting for
  // more data.
  close(fds[1]);

  int j = 0;
  char* t = nullptr;
  map = tpl_map("is", &j, &t);
  for (int k = 0; k < 2; ++k) {
    // An image carries its own length, so each load takes one image from the pipe and leaves the
    // next. The same map serves both rounds.
    ASSERT_EQ(0, tpl_load(map, TPL_FD, fds[0]));
    EXPECT_EQ(1, tpl_unpack(map, 0));
    EXPECT_EQ(9, j);
    EXPECT_STREQ("pipe", t);
    // Each unpack allocates a new string, so it is freed in every round.
    free(t);
    t = nullptr;
  }
  EXPECT_EQ(-1, tpl_load(map, TPL_FD, fds[0]));  // end of input
  tpl_free(map);
  close(fds[0]);
}

// What the gather callback stores, and the answer it gives back to tpl_gather. A negative answer
// stops the gathering.
struct Collected {
  std::vector<std::vector<unsigned char>> images;
  int answer = 0;
};

int collect(void* image, size_t length, void* data) {
  Collected* c = (Collected*)data;
  // The bytes are copied, so the checks after tpl_gather don't depend on the buffer handed to the
  // callback.
  c->images.emplace_back((unsigned char*)image, (unsigned char*)image + length);
  return c->answer;
}

TEST(TplFiles, NonBlockingGatherWaitsForCompleteImages) {
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  // This thread is also the writer. A blocking read for the rest of the image would never return.
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  std::vector<unsigned char> image = memoryImage(4, "split");
  tpl_gather_t* state = nullptr;
  Collected got;

  ASSERT_EQ(5, write(fds[1], image.data(), 5));
  // Five bytes are only the start of an image: the callback isn't called, the answer is still 1,
  // and state keeps the bytes for the next call.
  EXPECT_EQ(1, tpl_gather(2, fds[0], &state, collect, &got));
  EXPECT_TRUE(got.images.empty());
  ASSERT_NE(nullptr, state);
  ASSERT_EQ((ssize_t)image.size() - 5, write(fds[1], image.data() + 5, image.size() - 5));
  EXPECT_EQ(1, tpl_gather(2, fds[0], &state, collect, &got));
  ASSERT_EQ(1u, got.images.size());
  EXPECT_EQ(image, got.images[0]);
  EXPECT_EQ(nullptr, state);

  OopsCapture oops;
  // The third letter breaks the "tpl" prefix. The bytes are dropped and state stays null, so the
  // next write starts a new image.
  ASSERT_EQ(4, write(fds[1], "tpx!", 4));
  EXPECT_EQ(-3, tpl_gather(2, fds[0], &state, collect, &got));
  EXPECT_TRUE(oops.has("tpl prefix invalid"));
  EXPECT_EQ(nullptr, state);

  ASSERT_EQ(3, write(fds[1], "tpl", 3));
  close(fds[1]);
  EXPECT_EQ(0, tpl_gather(2, fds[0], &state, collect, &got));
  EXPECT_TRUE(oops.has("tpl_gather: partial tpl image precedes EOF"));
  EXPECT_EQ(nullptr, state);
  close(fds[0]);
}

TEST(TplFiles, MemoryGatherAndLimits) {
  OopsCapture oops;
  std::vector<unsigned char> a = memoryImage(1, "a"), b = memoryImage(2, "bb");
  std::vector<unsigned char> stream = a;
  stream.insert(stream.end(), b.begin(), b.end());
  tpl_gather_t* state = nullptr;
  Collected got;
  // The first slice is all of a plus two bytes of b. One image is delivered and the two bytes wait
  // in state until the second slice brings the other b.size() - 2.
  EXPECT_EQ(1, tpl_gather(3, (const char*)stream.data(), a.size() + 2, &state, collect, &got));
  EXPECT_EQ(1u, got.images.size());
  EXPECT_EQ(1, tpl_gather(3, (const char*)stream.data() + a.size() + 2, b.size() - 2, &state, collect, &got));
  ASSERT_EQ(2u, got.images.size());
  EXPECT_EQ(b, got.images[1]);

  got.answer = -1;
  EXPECT_EQ(-4, tpl_gather(3, (const char*)a.data(), a.size(), &state, collect, &got));
  EXPECT_TRUE(oops.has("tpl_mem_gather aborted by app callback"));

  // The limit sits in the global hook and applies to memory and descriptors alike. It is set back
  // to 0 below so that later gathers aren't refused.
  tpl_hook.gather_limit = 10;
  EXPECT_EQ(-2, tpl_gather(3, (const char*)a.data(), a.size(), &state, collect, &got));
  EXPECT_TRUE(oops.has("tpl exceeds max length 10"));
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  ASSERT_EQ((ssize_t)a.size(), write(fds[1], a.data(), a.size()));
  void* image = nullptr;
  size_t length = 0;
  EXPECT_EQ(-2, tpl_gather(1, fds[0], &image, &length));
  tpl_hook.gather_limit = 0;
  close(fds[1]);
  close(fds[0]);
  EXPECT_EQ(nullptr, state);
}

}  // namespace
