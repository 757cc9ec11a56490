/* Relations and rounding functions at events.
 *
 * A relation changes its Boolean value only at an event evaluation; the
 * handlers decide the new value with a hysteresis band, request another
 * event-iteration pass on a change, and leave the offset from which the
 * model forms the relation's two crossing functions (both v - offset).
 * A rounding function r = floor(x) keeps its crossing pair r - x - e and
 * r + 1 + e - x.  Log flags: bit 2 logs events during simulation, bit 4
 * during initialization; a negative word marks the initial phase. */
#ifndef QILEVENT_H
#define QILEVENT_H

#include "instance_data.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef double (*QilRoundingFunction)(double);

void handleevent5(const char* relationText, const char* crossingText, int* result, double* offset,
                  double* signedEps, int initial, double eps, double v, double epsMax, int logFlags,
                  int* iterationRequest, int* changeMark, int lessThan, int negate, int evaluated, int widen,
                  int relationNumber);
void handleevent4(const char* relationText, const char* crossingText, int* result, double* offset,
                  double* signedEps, int initial, double eps, double v, double epsMax, int logFlags,
                  int* iterationRequest, int lessThan, int negate, int evaluated, int widen, int relationNumber);

/* Returns the rounded value, which is also stored through rounded. */
double roundEvent5(const char* text, QilRoundingFunction function, double* rounded, double* epsSlot, int unused1,
                   int unused2, double x, double e, double unused3, int unused4, int initial, int logFlags,
                   int* iterationRequest, int* changeMark, int unused5, int unused6, int relationNumber);
double roundEvent4(const char* text, QilRoundingFunction function, double* rounded, double* epsSlot, int unused1,
                   int unused2, double x, double e, double unused3, int unused4, int initial, int logFlags,
                   int* iterationRequest, int unused5, int unused6, int relationNumber);

/* Older members of the family (no generated code of this model calls them). */
void handleevent2(const char* relationText, const char* crossingText, int* result, double* offset,
                  double* signedEps, int initial, double eps, double v, int logFlags, int* iterationRequest,
                  int lessThan, int negate, int evaluated);
/* Sign state -1, 0, +1 of v; text blank-padded with its length last. */
int handleevent_(const char* text, int* state, double* upper, double* lower, const double* v, const int* initial,
                 int* flagsWord, const double* eps, const double* unused, int* iterationRequest, int textLength);
void handleevent3(const char* text, int* state, double* upper, double* lower, int initial, int logFlags, double v,
                  double eps, double unused, double epsMax, int* iterationRequest, int evaluated, int widen);
/* State word: 1 value, 2 latched, 4 disagreement at a crossing evaluation,
 * 0x10/0x20/0x40 pending change, 0x80 decided at a small magnitude,
 * 0x100/0x200 pass counting, bits 10 and up the pass counter. */
int handleevent5S(const char* relationText, const char* crossingText, int* word, double* offset,
                  double* signedEps, double* crossing, double eps, double v, double epsMax, int initial,
                  int atEvent, int demand, int logFlags, int* iterationRequest, int lessThan, int negate,
                  int* evaluated, int widen, int pendingChange, int relationNumber);
int handleevent4S(const char* relationText, const char* crossingText, int* word, double* offset,
                  double* signedEps, double* crossing, double eps, double v, double epsMax, int initial,
                  int atEvent, int demand, int logFlags, int* iterationRequest, int lessThan, int negate,
                  int* evaluated, int widen);
int booleanchanged_(const char* name, const int* oldValue, const int* newValue, int* flagsWord,
                    int* iterationRequest, int nameLength);

/* ---- wrappers over the instance's relation tables --------------------------
 * Relation k (1-based) of did; a null did is the thread's current instance.
 * A change raises needIterationFlag and, except through the minor form,
 * changedAtEventFlag. */
void handleevent4func(InstanceData* did, const char* relationText, const char* crossingText, int k, int logFlags,
                      int lessThan, int negate);
void handleevent4funcMinor(InstanceData* did, const char* relationText, const char* crossingText, int k,
                           int logFlags, int lessThan, int negate);
/* The flags word as the event handling takes it: negated for the whole
 * initial call (the first pass and the event passes that follow it), so
 * that changes then log under the initialization bit. */
int qinRelationLogFlags(const InstanceData* did, int logFlags);
/* roundEvent4 with two optional flags in place of its iteration request,
 * each set to 1 when the rounded value changed. */
double roundEvent4E(const char* text, QilRoundingFunction function, double* rounded, double* epsSlot, int unused1,
                    int unused2, double x, double e, double unused3, int unused4, int initial, int logFlags,
                    int* flagA, int* flagB, int unused5, int unused6, int relationNumber);

#ifdef __cplusplus
}
#endif

#endif
