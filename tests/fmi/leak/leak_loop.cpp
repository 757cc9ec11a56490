// Instantiates and frees a library in a loop, both interface types, with an
// optional pass through initialization, reads and termination.  Run under
// valgrind: any leak or invalid access fails the test.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "fmu_host.h"

static qtest::FmuLibrary* gLibrary = nullptr;

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s <fmu dir> <guid> [iterations] [run]\n", argv[0]);
    return 2;
  }
  const int iterations = argc > 3 ? atoi(argv[3]) : 20;
  const bool run = argc > 4 && strcmp(argv[4], "run") == 0;
  // Kept loaded to the end: the process-wide default image of the library
  // lives as long as the library and is not what this loop measures.
  gLibrary = new qtest::FmuLibrary(argv[1]);
  qtest::FmuLibrary& lib = *gLibrary;
  if (!lib.ok()) {
    fprintf(stderr, "%s\n", lib.error().c_str());
    return 2;
  }
  for (int i = 0; i < iterations; ++i) {
    for (fmi2Type type : {fmi2ModelExchange, fmi2CoSimulation}) {
      qtest::InstanceOptions o;
      o.type = type;
      o.guid = argv[2];
      o.name = "leak" + std::to_string(i);
      qtest::FmuInstance a(lib, o);
      qtest::FmuInstance b(lib, o);  // two at a time
      if (!a.ok() || !b.ok()) {
        fprintf(stderr, "instantiation failed: %s\n", a.logText().c_str());
        return 1;
      }
      if (run) {
        if (a.initialize() > fmi2Warning) {
          fprintf(stderr, "initialization failed: %s\n", a.logText().c_str());
          return 1;
        }
        a.getReal(qtest::kTimeRef);
        if (i % 2 == 0) a.terminate();  // odd rounds free without terminating
        if (i % 3 == 0) a.reset();
        b.enterInitializationMode();  // freed while initialization is pending
      }
    }
  }
  printf("%d rounds\n", iterations);
  return 0;
}
