// Changes to the fields of an FMU-state snapshot that steer the control
// flow of a step (flags, modes, counters, steps, times), each to a value
// this build never produces.  The test of refused images and the fuzz loop
// write them into images.
#pragma once

#include <limits.h>
#include <math.h>

#include "fmu_component.h"

namespace qstates {

// Pairs the name expected in a refusal message with a function that damages one snapshot in place.
// A caller fetches the array and its length from hostileFields, applies one change to an intact
// snapshot and can then look for the name in the answer. Rows may share a name, because one field
// can be wrong in several ways, so the name does not identify a row. The changes follow the
// basicI, basicD and did pointers unchecked and undo nothing, so these must be set and each change
// needs its own intact snapshot.
struct HostileField {
  const char* what;   // name in the refusal message
  void (*change)(FmuComponent* s);
};

// The lambdas capture nothing, which is what lets them convert to the plain function pointers of
// the table.
inline const HostileField* hostileFields(int* count) {
  static const HostileField fields[] = {
      {"inline-integration word", [](FmuComponent* s) { s->basicI->w[QIN_I_INLINE] = 2; }},
      {"inline step", [](FmuComponent* s) { s->basicI->w[QIN_I_INLINE] = 1; }},  // step 0
      {"inline step",
       [](FmuComponent* s) {
         s->basicI->w[QIN_I_INLINE] = 1;
         // Positive, so a test for zero or sign passes it, yet too small to move a clock: 1.0 +
         // 1e-300 is still 1.0.
         s->basicD->w[QIN_D_INLINE_STEP] = 1e-300;
       }},
      {"inline step",
       [](FmuComponent* s) {
         s->basicI->w[QIN_I_INLINE] = 1;
         // Comparisons with NAN are false, so a check of the form step <= 0 would not catch this
         // one.
         s->basicD->w[QIN_D_INLINE_STEP] = NAN;
       }},
      // longer than the run of the receiving instance (0 to 10 s)
      {"inline step",
       [](FmuComponent* s) {
         s->basicI->w[QIN_I_INLINE] = 1;
         s->basicD->w[QIN_D_INLINE_STEP] = 1e300;
         // EventOptional on its own has a row below; set together with the inline word, it leaves
         // the size of the step as the thing to refuse.
         s->did->EventOptional = 1;
       }},
      {"inline step",
       [](FmuComponent* s) {
         s->basicI->w[QIN_I_INLINE] = 1;
         // Finite and ordinary in size, but just past the 10 s run, so only a bound tied to the
         // length of the run catches it.
         s->basicD->w[QIN_D_INLINE_STEP] = 10.5;
         s->did->EventOptional = 1;
       }},
      {"inline step",
       [](FmuComponent* s) {
         s->basicI->w[QIN_I_INLINE] = 1;
         s->basicD->w[QIN_D_INLINE_STEP] = INFINITY;
         s->did->EventOptional = 1;
       }},
      {"EventOptional", [](FmuComponent* s) { s->did->EventOptional = 1; }},
      {"state-event request",
       [](FmuComponent* s) {
         s->basicI->w[QIN_I_INLINE] = 1;
         s->basicD->w[QIN_D_INLINE_STEP] = 0.01;
         s->did->EventOptional = 1;
         // Here the inline step is a plain 0.01, so the request itself has to be named.
         s->basicI->w[QIN_I_STATE_EVENT_REQUEST] = 1;
       }},
      {"state-event request", [](FmuComponent* s) { s->basicI->w[QIN_I_STATE_EVENT_REQUEST] = 7; }},
      {"eventCounter", [](FmuComponent* s) { s->did->eventCounter = INT_MAX; }},
      {"initialCallCounter", [](FmuComponent* s) { s->did->initialCallCounter = INT_MAX; }},
      {"parameter-change counter", [](FmuComponent* s) { s->basicI->w[QIN_I_PARAMETER_CHANGES] = INT_MAX; }},
      {"parameter-change counter", [](FmuComponent* s) { s->basicI->w[QIN_I_PARAMETER_CHANGES] = -1; }},
      {"maxEventPasses", [](FmuComponent* s) { s->did->maxEventPasses = INT_MAX; }},
      {"eventPassCounter", [](FmuComponent* s) { s->did->eventPassCounter = INT_MIN; }},
      {"OneIteration", [](FmuComponent* s) { s->did->OneIteration = 1; }},
      {"restartPhase", [](FmuComponent* s) { s->did->restartPhase = -3; }},
      {"homotopyStep", [](FmuComponent* s) { s->did->homotopyStep = NAN; }},
      {"homotopyStep", [](FmuComponent* s) { s->did->homotopyStep = -0.1; }},
      {"homotopyLambda", [](FmuComponent* s) { s->did->homotopyLambda = 2.0; }},
      {"nonlinearTolerance", [](FmuComponent* s) { s->did->nonlinearTolerance = 0.0; }},
      {"eventEpsFactor", [](FmuComponent* s) { s->did->eventEpsFactor = INFINITY; }},
      {"time", [](FmuComponent* s) { s->time = NAN; }},
      {"time", [](FmuComponent* s) { s->time = INFINITY; }},
      {"tolerance", [](FmuComponent* s) { s->tolerance = -1.0; }},
      {"terminated", [](FmuComponent* s) { s->terminated = 2; }},
      {"initializationPending", [](FmuComponent* s) { s->initializationPending = -1; }},
      {"validLevel", [](FmuComponent* s) { s->validLevel = 99; }},
      {"state", [](FmuComponent* s) { s->state = 8; }},
      {"next time event", [](FmuComponent* s) { s->basicD->w[QIN_D_NEXT_TIME_EVENT] = NAN; }},
      {"needIterationFlag", [](FmuComponent* s) { s->did->needIterationFlag = 5; }},
  };
  *count = (int)(sizeof fields / sizeof fields[0]);
  // Static storage keeps the pointer valid after the return.
  return fields;
}

}  // namespace qstates
