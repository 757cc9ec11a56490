// The argument list every equation block takes, gathered with the Layout of
// the model it evaluates.
#pragma once

#include "fields.h"
#include "layout.h"
#include "qin_base.h"

namespace korvel {

struct Block {
  int* idemand;
  int* validLevel;
  double* time;
  double* X;
  double* XD;  // state derivatives in (not read)
  double* U;
  double* DP;
  int* IP;     // not read
  int* LP;     // not read
  double* F;
  double* Y;
  double* W;
  double* QZ;
  double* duser;  // BasicDQuillrunStruct words
  int* iuser;     // BasicIQuillrunStruct words
  char** cuser;   // not read
  InstanceData* did;
  StackData* sd;
  int* ierr;
  const Layout* layout;

  const Layout& L() const { return *layout; }
};

}  // namespace korvel
