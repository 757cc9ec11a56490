// Resources directory, library path, clocks and small model functions.
#include <dlfcn.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>

#include <mutex>

#include "qin_runtime.h"

extern "C" {
// Finds the resources directory and the library path, measures elapsed time and evaluates small
// packing and blending functions. quillrunResources2 prefers an instance's own directory and falls
// back to a process-wide one, which is either set through setResources or derived from the path of
// the loaded shared object. The process-wide directory is guarded by gResourceMutex, while the
// library path and the timer start are set up through once flags. The timer functions hand over to
// this callback when it is set and use myclock otherwise.
QuillonTimerCounterHook QuillonTimerCounterCallback = nullptr;
}

namespace {

char quillrunResourceExtraPath[QIN_RESOURCE_PATH_LEN];
const char* quillrunResourceLocation = nullptr;
// Stays 1 until a directory has been derived; setting one does not clear it. Clearing a set
// directory therefore leads to derivation at the next query, but after a derivation it leads to
// the fixed "QuillrunResources/".
int quillrunResourceNotDerived = 1;
char quillrunLibraryPath[QIN_RESOURCE_PATH_LEN];
// The process-wide directory above is shared by the threads: derived and
// set under this lock.  An instance's own directory needs none.
std::mutex gResourceMutex;
std::once_flag gLibraryPathOnce;

double gTimerStart = 0.0;
std::once_flag gTimerOnce;

// Last separator: the last '\' or, when there is none, the last '/'.
char* lastSeparator(char* s) {
  char* p = strrchr(s, '\\');
  return p ? p : strrchr(s, '/');
}

void boundedCopy(char* out, size_t size, const char* in) {
  if (!size) return;
  size_t n = strlen(in);
  if (n >= size) n = size - 1;
  memcpy(out, in, n);
  out[n] = '\0';
}

}  // namespace

extern "C" {

// ---- resources -------------------------------------------------------------

const char* qinFileUriPath(const char* location) {
  if (!location || strncmp(location, "file:/", 6) != 0) return nullptr;
  if (location[6] == '/' && location[7] == '/') return location + 7;
  return location + 5;
}

const char* qinLibraryPathOf(const void* address, char* out, size_t size) {
  if (!out || !size) return nullptr;
  Dl_info info;
  if (!dladdr(address, &info) || !info.dli_fname) return nullptr;
  boundedCopy(out, size, info.dli_fname);
  return out;
}

void qinResourcesBesideLibrary(char* path, size_t size) {
  if (!path || !size) return;
  // Cuts from the right up to three times: "/a/binaries/p/m.so" becomes "/a/binaries/p", then
  // "/a/binaries", then "/a/", to which "resources/" is appended.
  char* sep = lastSeparator(path);
  if (sep) {
    *sep = '\0';  // the library's file name
    sep = lastSeparator(path);
    if (sep) {
      *sep = '\0';  // the platform folder
      sep = lastSeparator(path);
      if (sep) sep[1] = '\0';  // the binaries folder, keeping the separator
    }
  }
  size_t len = strlen(path);
  boundedCopy(path + len, size - len, "resources/");
}

const char* quillrunResources2(InstanceData* did) {
  if (did && did->resources[0]) return did->resources;
  std::lock_guard<std::mutex> lock(gResourceMutex);
  if (quillrunResourceNotDerived) {
    if (quillrunResourceLocation) return quillrunResourceLocation;
    // The address of a function in this library makes dladdr name the shared object that holds it.
    if (!qinLibraryPathOf((const void*)&quillrunResources2, quillrunResourceExtraPath,
                          sizeof quillrunResourceExtraPath))
      QuillrunMessage("Error: dladdr failed to fetch location of this FMU so file.");
    qinResourcesBesideLibrary(quillrunResourceExtraPath, sizeof quillrunResourceExtraPath);
    quillrunResourceLocation = quillrunResourceExtraPath;
    quillrunResourceNotDerived = 0;
    return quillrunResourceExtraPath;
  }
  return quillrunResourceLocation ? quillrunResourceLocation : "QuillrunResources/";
}

const char* quillrunResources(void) { return quillrunResources2(nullptr); }

namespace {
void setResources(InstanceData* did, const char* location);
}

void quillrunSetResources2(InstanceData* did, const char* location) {
  if (did) {
    setResources(did, location);
    return;
  }
  std::lock_guard<std::mutex> lock(gResourceMutex);
  setResources(nullptr, location);
}

}  // extern "C"

namespace {

void setResources(InstanceData* did, const char* location) {
  char* out = did ? did->resources : quillrunResourceExtraPath;
  const size_t limit = did ? sizeof did->resources : sizeof quillrunResourceExtraPath;
  out[0] = '\0';
  if (!did) quillrunResourceLocation = nullptr;
  if (!location || !location[0]) return;
  const size_t inLen = strlen(location);
  // Decoding never lengthens the text, so at most limit - 2 characters arrive and room remains for
  // a closing separator and the terminator. A longer location leaves the directory unset.
  if (inLen >= limit - 1) return;
  size_t n = 0;
  for (size_t i = 0; i < inLen;) {
    if (location[i] == '%') {
      if (location[i + 1] && location[i + 2]) {
        char hex[3] = {location[i + 1], location[i + 2], '\0'};
        const long v = strtol(hex, nullptr, 16);
        // "a%20b" decodes to "a b"; a pair that strtol reads as 0, such as "00", is dropped
        // because a zero byte would end the path early.
        if (v != 0) out[n++] = (char)v;
        i += 3;
      } else {
        ++i;  // a '%' without two characters after it is dropped
      }
      continue;
    }
    out[n++] = location[i++];
  }
  if (n > limit - 2) n = limit - 2;
  out[n] = '\0';
  if (n == 0) return;  // decoded to nothing: no directory
  if (out[n - 1] != '/' && out[n - 1] != '\\') {
    out[n++] = '/';
    out[n] = '\0';
  }
  if (!did) quillrunResourceLocation = quillrunResourceExtraPath;
}

}  // namespace

extern "C" {

void quillrunSetResources(const char* location) { quillrunSetResources2(nullptr, location); }

const char* quillrunFMIPath(void) {
  std::call_once(gLibraryPathOnce, [] {
    qinLibraryPathOf((const void*)&quillrunFMIPath, quillrunLibraryPath, sizeof quillrunLibraryPath);
  });
  return quillrunLibraryPath;
}

// ---- clocks --------------------------------------------------------------------

double myclock(void) {
  struct timeval tv;
  if (gettimeofday(&tv, nullptr) != 0) return 0.0;
  return ((double)tv.tv_sec + (double)tv.tv_usec * 1e-6) * 1e6;
}

double QuillonTimerCounterSince(double* start, int running, double time, double* X, double* XD, double* U) {
  if (QuillonTimerCounterCallback) return QuillonTimerCounterCallback(start, running, time, X, XD, U);
  const double now = myclock();
  // Not running: stamps the start and answers it in microseconds. Running: answers the difference
  // in seconds, so a start 2500000 microseconds ago gives 2.5.
  if (!running) {
    if (start) *start = now;
    return now;
  }
  if (!start) return 0.0;
  return (now - *start) * 1e-6;
}

// Elapsed wall-clock seconds since the first call of the process.
double MyCPUTime(int, int, double time, double* X, double* XD, double* U) {
  // Set only in the thread whose call ran the initialisation; a thread that waited in call_once
  // goes on to measure from the shared start.
  bool first = false;
  std::call_once(gTimerOnce, [&] {
    QuillonTimerCounterSince(&gTimerStart, 0, time, X, XD, U);
    first = true;
  });
  if (first) return 0.0;
  return QuillonTimerCounterSince(&gTimerStart, 1, time, X, XD, U);
}

// ---- small model functions -----------------------------------------------------

double PackShape(const char* name) {
  static const struct {
    const char* name;
    int code;
  } kShapes[] = {{"box", 101},       {"sphere", 102},    {"cylinder", 103}, {"cone", 104},
                 {"pipe", 105},      {"beam", 106},      {"wirebox", 107},  {"gearwheel", 108},
                 {"vector", 109},    {"pipecylinder", 110}, {"spring", 111}, {"tire", 112},
                 {"tyre", 112}};
  if (!name) return 200.0;
  for (const auto& s : kShapes)
    if (strcmp(name, s.name) == 0) return s.code;
  // A name outside the table is read as a number: "7" gives 207, and text without a leading number
  // gives 200, as null does.
  return 200.0 + (double)strtol(name, nullptr, 10);
}

static int packPart(double c, double scale, int top) {
  // Full intensity lands on the top value: 1.0 * 100 - 0.5 truncates to 99. The negated test sends
  // NaN, zero and negatives to 0, and large values are clamped before the cast to int.
  const double v = trunc(c * scale - 0.5);
  if (!(v > 0.0)) return 0;
  if (v > top) return top;
  return (int)v;
}

double PackMaterial(double red, double green, double blue, double specular) {
  const int r = packPart(red, 100.0, 99), g = packPart(green, 100.0, 99), b = packPart(blue, 100.0, 99);
  const int s = packPart(specular, 10.0, 9);
  // Two decimal digits per colour and one for specular: (1, 0.5, 0, 1) gives 99, 49, 0 and 9,
  // packed as 9949009.
  return (double)(((r * 100 + g) * 100 + b) * 10 + s);
}

double spliceFunctionF_der(double pos, double neg, double x, double deltax, double dpos, double dneg, double dx,
                           double ddeltax) {
  // Turning all the signs keeps x / deltax and its derivative unchanged and lets the comparisons
  // below assume a non-negative width.
  if (deltax < 0.0) {
    x = -x;
    deltax = -deltax;
    dx = -dx;
    ddeltax = -ddeltax;
  }
  const double halfPi = M_PI / 2.0;
  // The weight of pos, 0 left of the transition and 1 right of it. A zero deltax ends in one of
  // the first two branches, so nothing is divided by it.
  double y;
  if (x <= -deltax)
    y = 0.0;
  else if (x >= deltax)
    y = 1.0;
  else
    y = (tanh__(tan(x / deltax * M_PI / 2.0)) + 1.0) / 2.0;
  double result = 0.0;
  if (y > 0.0) result = dpos * y;
  if (y < 1.0) result = result + dneg * (1.0 - y);
  // tanh can round to exactly 0 or 1 inside the interval; the weight is then flat and its
  // derivative term is left out.
  if (y > 0.0 && y < 1.0 && x > -deltax && x < deltax) {
    const double theta = x / deltax * M_PI / 2.0;
    const double c = cosh(tan(theta)) * cos(theta);
    // Chain rule for y: at x = 0 with deltax = 1, dx = 1 and ddeltax = 0, c is 1 and dy is pi / 4,
    // about 0.785.
    const double dy = (dx - ddeltax * x / deltax) * halfPi / (2.0 * deltax) / (c * c);
    result = result + (pos - neg) * dy;
  }
  return result;
}

void Quillon_Simulation_SetOutputFrequency(void) {}
void QuillonOnInterrupt(void) {}
int QuillonNoInterrupt(void) { return 0; }

}  // extern "C"
