// Base types for a model that declares none: every access kind is taken.
#include "qin_model.h"

extern "C" __attribute__((weak)) int qinVariableType(unsigned /*category*/, unsigned /*index*/) { return -1; }
