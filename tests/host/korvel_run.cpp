// Loads one building library from its FMU tree and reports what it is.
#include <stdio.h>

#include "fmu_host.h"

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : qtest::fmuDir("ApplicationKorvel10FloorsBoiler");
  qtest::FmuLibrary lib(dir);
  if (!lib.ok()) {
    fprintf(stderr, "cannot load %s: %s\n", lib.libraryPath().c_str(), lib.error().c_str());
    return 1;
  }
  printf("library:  %s\n", lib.libraryPath().c_str());
  printf("model:    %s\n", lib.identifier().c_str());
  printf("version:  %s\n", lib.fmi2GetVersion());
  printf("platform: %s\n", lib.fmi2GetTypesPlatform());
  return 0;
}
