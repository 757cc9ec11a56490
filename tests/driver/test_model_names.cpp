// The names of the test model for the standalone driver: every signal and
// parameter declared at request 3 of the definition.
#include <string.h>

#include <string>

#include "dsdriver.h"
#include "qin_model.h"
#include "test_model.h"

namespace {

// Passes the lengths of both texts after the two pointers, in the order the declaring functions
// expect them.
void scalar(void (*declare)(const char*, const char*, int, int), const char* name, const char* description) {
  declare(name, description, (int)strlen(name), (int)strlen(description));
}

}  // namespace

// The order of the names follows the model's arrays: decaying is X[0], accumulating X[1] and clock
// X[2]. The loop tests look up decaying by name in the result file and in messages, so a rename
// must be made there too.
extern "C" void qinDescribeNames(void) {
  static const char* const states[QTEST_NX] = {"decaying", "accumulating", "clock"};
  static const char* const derivatives[QTEST_NX] = {"der(decaying)", "der(accumulating)", "der(clock)"};
  for (int i = 0; i < QTEST_NX; ++i) {
    scalar(blo3sx_, states[i], "state");
    scalar(blo3sd_, derivatives[i], "derivative");
  }
  scalar(blo3su_, "u", "input");
  scalar(blo3sy_, "sum", "X[0] + X[1]");
  scalar(blo3sy_, "events", "event evaluations");
  static const char* const aux[QTEST_NW] = {"w0", "w1", "w2", "b", "w4", "s", "homotopy"};
  for (const char* w : aux) scalar(blo3sw_, w, "auxiliary");
  static const char* const parameters[] = {"k",        "x0start",  "threshold", "tEvent", "gainTime", "gainRelation",
                                           "failMode", "failTime", "p8",        "p9",     "p10",      "p11",
                                           "p12",      "p13",      "p14",       "p15"};
  // The array takes its size from its list, so this catches a missing name as well as a surplus
  // one.
  static_assert(sizeof parameters / sizeof parameters[0] == QTEST_NP, "one name per parameter");
  for (const char* p : parameters) scalar(blo3pd_, p, "parameter");
  // Takes no lengths, so it cannot go through scalar.
  blo3psd_("label", "String parameter");
}
