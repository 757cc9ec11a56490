// Relation and rounding-function handling at events, with hysteresis.
#include "qilevent.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "qilf_hooks.h"
#include "qin_kernel.h"
#include "qin_runtime.h"

namespace {

// Decides relation values, sign states and rounded values at events, and requests another event
// pass when one changes outside the initial call. The two-valued handlers shift v by a stored
// offset before comparing, so a relation that has just switched does not switch back on a tiny
// movement; newOffset picks the next offset for handleevent5 and handleevent5S. handleevent_ and
// handleevent3 keep a three-way sign through resetLevels and decideSign. All state lives in the
// caller's slots or the instance's relation tables, and the offset counts only once the evaluated
// flag is set, so these must be kept together between calls.
struct LogMode {
  int L;
  bool logOn;
};

// The sign selects the phase and the magnitude carries the bits: -4 logs, while -2 does not,
// although its L still has bit 2 and so still collects crossing expressions.
LogMode logMode(int logFlags) {
  const int L = abs(logFlags);
  const bool inInit = logFlags < 0;
  return {L, (inInit && (L & 4)) || (!inInit && (L & 2))};
}

void logRelation(const char* relationText, const char* crossingText, int f, double v) {
  // Each text is cut at 400 characters, so two of them plus the fixed words and the number fit
  // into 1000 bytes.
  char buf[1000];
  sprintfC(buf, "Expression %.400s became %s ( %.400s = %g )", relationText ? relationText : "",
           f ? "true" : "false", crossingText ? crossingText : "", v);
  QuillrunMessage(buf);
  QinLogEvents2(-1, 4, relationText, f, 0.0, 0.0);
}

// New offset of a relation that changed or is evaluated for the first time.
double newOffset(const char* relationText, double h, double eps, double v, double epsMax, int L, bool t,
                 bool lessThan, int evaluated, int widen) {
  // The sign puts the switching point beyond zero, away from the side just entered. For v < 0 that
  // became true the offset is positive, so v must climb to it before the relation turns false;
  // after turning false it is negative.
  const double sign = (t == lessThan) ? 1.0 : -1.0;
  // Repeated switching near zero widens the band tenfold per change, up to the larger of eps and
  // epsMax. With eps 1e-6, epsMax 1e-4 and an old offset of 1e-6, n is 1e-5 and becomes the new
  // size; the next change gives 1e-4, where it stays.
  if (evaluated && widen && epsMax > fabs(v)) {
    const double m = epsMax > eps ? epsMax : eps;
    const double n = 10.0 * fabs(h);
    const double e = eps >= n ? eps : (m < n ? m : n);
    if (e > eps && (L & 6)) {
      char buf[600];
      sprintfC(buf, "Warning: Event epsilon of %.400s increased to %g.\n", relationText ? relationText : "", e);
      QuillrunMessage(buf);
    }
    return sign * e;
  }
  if (evaluated) {
    // The larger size is kept so that a band widened earlier does not shrink back on the next
    // change.
    const double k = eps > fabs(h) ? eps : fabs(h);
    return sign * k;
  }
  // On a first evaluation only a v close to zero needs the full band. With eps 1e-6, v = 5e-5 gets
  // an offset of size 1e-6, but v = 1 gets 1e-12, which hardly moves the crossing.
  return 100.0 * eps > fabs(v) ? sign * eps : 1e-6 * sign * eps;
}

// Copy of a blank-padded text without its trailing blanks.
void paddedText(const char* text, int len, char* buf, int cap) {
  int n = 0;
  if (text)
    while (n < len && n < cap - 1 && text[n] != '\0') {
      buf[n] = text[n];
      ++n;
    }
  while (n > 0 && buf[n - 1] == ' ') --n;
  buf[n] = '\0';
}

// Sign state of v on the band eps/100000; returns false when unchanged.
bool decideSign(int state, double v, double eps, int* newState) {
  // The band is far narrower than the levels: eps 1e-3 gives 1e-8. A state of -2 equals none of
  // the three results, so it forces a decision for every v that is a number; a NaN leaves newState
  // unset and returns false.
  const double b = eps / 100000.0;
  if (-b <= v && v <= b && state != 0)
    *newState = 0;
  else if (v > b && state != 1)
    *newState = 1;
  else if (v < -b && state != -1)
    *newState = -1;
  else
    return false;
  return true;
}

void logSign(const char* text, int newState, double v) {
  char head[200];
  snprintfC(head, (int)sizeof head, "Expression %s became ", text);
  const char* tail = newState == 0 ? " ( == 0)." : (newState > 0 ? " ( > 0)." : " ( < 0).");
  quillrunmessagedouble2_(head, &v, tail, (int)strlen(head), (int)strlen(tail));
  QinLogEvents2(-1, newState == 0 ? 3 : (newState > 0 ? 4 : 5), text, newState, 0.0, v);
}

void resetLevels(double* upper, double* lower, double v, double eps) {
  *upper = eps;
  *lower = -eps;
  // A v lying on a level to within rounding would make its distance to that level zero, so the
  // level moves inward: eps = v = 1e-3 gives an upper level of 9e-4.
  if (fabs(v - eps) <= 2.220446049250313e-15) *upper = 0.9 * eps;
  if (fabs(v + eps) <= 2.220446049250313e-15) *lower = -0.9 * eps;
}

}  // namespace

extern "C" {

void handleevent5(const char* relationText, const char* crossingText, int* result, double* offset,
                  double* signedEps, int initial, double eps, double v, double epsMax, int logFlags,
                  int* iterationRequest, int* changeMark, int lessThan, int negate, int evaluated, int widen,
                  int relationNumber) {
  const LogMode lm = logMode(logFlags);
  if (lm.L & 2) QinCollectCrossingExpressions(relationNumber, relationText, crossingText);
  // With v < 0 true and offset 1e-6, v = 5e-7 gives c = -5e-7 and the relation stays true; v =
  // 2e-6 gives a positive c and it turns false.
  const double c = evaluated ? v - *offset : v;
  const bool less = lessThan != 0;
  const bool t = less ? (c < 0.0) : (c > 0.0);
  const double s = (t == less) ? eps : -eps;
  *signedEps = s;
  const int f = (negate ? !t : t) ? 1 : 0;

  // An unchanged value leaves an established offset alone; only the first evaluation may set it,
  // to the full band when v is near zero and to a millionth of it when v is far away. In between,
  // the stored offset stands.
  if (!initial && f == *result) {
    if (!evaluated) {
      const double a = fabs(v);
      if (eps > a)
        *offset = s;
      else if (a > epsMax && a > 100.0 * eps)
        *offset = 1e-6 * s;
    }
    *result = f;
    return;
  }
  // The initial call settles values without asking for another pass, and continues past this point
  // even when the value is unchanged, so that the offset is set.
  if (!initial) {
    if (iterationRequest) *iterationRequest = 1;
    if (changeMark) *changeMark = 1;
  }
  *offset = newOffset(relationText, *offset, eps, v, epsMax, lm.L, t, less, evaluated, widen);
  // Both the offset and this test need the previous values, so *result is stored last.
  if (lm.logOn && (!evaluated || f != *result)) logRelation(relationText, crossingText, f, v);
  *result = f;
}

void handleevent4(const char* relationText, const char* crossingText, int* result, double* offset,
                  double* signedEps, int initial, double eps, double v, double epsMax, int logFlags,
                  int* iterationRequest, int lessThan, int negate, int evaluated, int widen, int relationNumber) {
  handleevent5(relationText, crossingText, result, offset, signedEps, initial, eps, v, epsMax, logFlags,
               iterationRequest, nullptr, lessThan, negate, evaluated, widen, relationNumber);
}

double roundEvent5(const char* text, QilRoundingFunction function, double* rounded, double* epsSlot, int, int,
                   double x, double e, double, int, int initial, int logFlags, int* iterationRequest,
                   int* changeMark, int, int, int relationNumber) {
  const LogMode lm = logMode(logFlags);
  if (lm.L & 2) QinCollectCrossingExpressions(relationNumber, text, "");
  // A null function means floor. The comparison below is exact, since rounding yields whole
  // numbers and needs no tolerance here; the hysteresis lies in e, which is stored before either
  // exit.
  const double y = function ? function(x) : floor(x);
  *epsSlot = e;
  if (y == *rounded) {
    *rounded = y;
    return y;
  }
  if (!initial) {
    if (iterationRequest) *iterationRequest = 1;
    if (changeMark) *changeMark = 1;
  }
  if (lm.logOn) {
    char buf[600];
    sprintfC(buf, "Expression %.400s became %g ( unrounded = %.12g )", text ? text : "", y, x);
    QuillrunMessage(buf);
    QinLogEvents2(-1, 4, text, 2, 0.0, y);
  }
  *rounded = y;
  return y;
}

double roundEvent4(const char* text, QilRoundingFunction function, double* rounded, double* epsSlot, int unused1,
                   int unused2, double x, double e, double unused3, int unused4, int initial, int logFlags,
                   int* iterationRequest, int unused5, int unused6, int relationNumber) {
  return roundEvent5(text, function, rounded, epsSlot, unused1, unused2, x, e, unused3, unused4, initial, logFlags,
                     iterationRequest, nullptr, unused5, unused6, relationNumber);
}

void handleevent2(const char* relationText, const char* crossingText, int* result, double* offset,
                  double* signedEps, int initial, double eps, double v, int logFlags, int* iterationRequest,
                  int lessThan, int negate, int evaluated) {
  const LogMode lm = logMode(logFlags);
  const double c = evaluated ? v - *offset : v;
  const bool less = lessThan != 0;
  const bool t = less ? (c < 0.0) : (c > 0.0);
  const double s = (t == less) ? eps : -eps;
  *signedEps = s;
  const int f = (negate ? !t : t) ? 1 : 0;
  if (!initial && f == *result) {
    if (!evaluated && fabs(v) < eps) *offset = s;
    return;
  }
  // Unlike newOffset, this never widens: once evaluated, a change always stores the full signed
  // eps.
  if (!initial && iterationRequest) *iterationRequest = 1;
  *offset = (fabs(v) < 100.0 * eps || evaluated) ? s : 1e-6 * s;
  if (lm.logOn) logRelation(relationText, crossingText, f, v);
  *result = f;
}

int handleevent_(const char* text, int* state, double* upper, double* lower, const double* v, const int* initial,
                 int* flagsWord, const double* eps, const double*, int* iterationRequest, int textLength) {
  resetLevels(upper, lower, *v, *eps);
  // -2 forces decideSign to report a state on the initial call even if the old one still fits.
  if (*initial) *state = -2;
  int ns = 0;
  if (!decideSign(*state, *v, *eps, &ns)) return 0;
  if (flagsWord) {
    const int bit = *flagsWord < 0 ? 4 : 2;
    if (abs(*flagsWord) & bit) {
      char name[200];
      paddedText(text, textLength, name, (int)sizeof name);
      logSign(name, ns, *v);
    }
    *flagsWord = abs(*flagsWord);
  }
  *state = ns;
  if (!*initial && iterationRequest) *iterationRequest = 1;
  return 0;
}

void handleevent3(const char* text, int* state, double* upper, double* lower, int initial, int logFlags, double v,
                  double eps, double, double epsMax, int* iterationRequest, int evaluated, int widen) {
  const LogMode lm = logMode(logFlags);
  if (!evaluated) {
    if (initial) *state = -2;
    resetLevels(upper, lower, v, eps);
  } else {
    const double au = fabs(*upper);
    const double cap = eps > epsMax ? eps : epsMax;
    // The widened level is ten times the current one, capped at the larger of eps and epsMax: au
    // 1e-6 with epsMax 1e-4 gives 1e-5.
    const double e = 10.0 * au < cap ? 10.0 * au : cap;
    auto warn = [&]() {
      if (lm.logOn) {
        char head[300];
        snprintfC(head, (int)sizeof head, "Warning: Event epsilon of %s increased to ", text ? text : "");
        quillrunmessagedouble_(head, &e, (int)strlen(head));
      }
    };
    // From state -1, a v below an already widened level keeps the state. If v is above the level
    // and widening is on, the level grows to e first: with e = 1e-5, v = 5e-6 still stays at -1,
    // while v = 2e-5 switches to 1 with both levels at -e. State 1 mirrors this.
    if (*state == -1) {
      if (fabs(v) < epsMax && au > eps && v < *upper) {
        *upper = *lower = au;
        return;
      }
      if (v < epsMax && widen && v > *upper) {
        *upper = *lower = e;
        warn();
        if (v > e) {
          *state = 1;
          *upper = *lower = -e;
        }
        return;
      }
    } else if (*state == 1) {
      if (fabs(v) < epsMax && au > eps && v > *lower) {
        *upper = *lower = -au;
        return;
      }
      if (v > -epsMax && v < *lower && widen) {
        *upper = *lower = -e;
        warn();
        if (v < -e) {
          *state = -1;
          *upper = *lower = e;
        }
        return;
      }
    }
    if (au > eps) {
      *upper = au;
      *lower = -au;
    } else {
      resetLevels(upper, lower, v, eps);
    }
  }
  int ns = 0;
  if (!decideSign(*state, v, eps, &ns)) return;
  if (lm.logOn) logSign(text ? text : "", ns, v);
  *state = ns;
  if (!initial && iterationRequest) *iterationRequest = 1;
}

int handleevent5S(const char* relationText, const char* crossingText, int* word, double* offset,
                  double* signedEps, double* crossing, double eps, double v, double epsMax, int initial,
                  int atEvent, int demand, int logFlags, int* iterationRequest, int lessThan, int negate,
                  int* evaluated, int widen, int pendingChange, int relationNumber) {
  const LogMode lm = logMode(logFlags);
  const bool less = lessThan != 0;
  int wd = *word;
  // The offset applies only to a latched value (bit 2) at an event or initial call; elsewhere the
  // raw v is compared.
  const double c = (*evaluated && (atEvent || initial) && (wd & 2)) ? v - *offset : v;
  const bool t = less ? (c < 0.0) : (c > 0.0);
  const double s = (t == less) ? eps : -eps;
  const int f = (negate ? !t : t) ? 1 : 0;
  if ((lm.L & 2) && relationNumber >= 1) QinCollectCrossingExpressions(relationNumber, relationText, crossingText);

  int pending = 0;
  if (!initial && pendingChange && atEvent) {
    // Saves value and latch in bits 0x10 and 0x20 and marks them with 0x40, so a word of 3 becomes
    // 0x73. The saved bits are compared with the fresh value further down.
    if (!*evaluated) wd = ((wd & 3) << 4) | (wd & 0xF) | 0x40;
    pending = wd & 0x70;
  }
  if (atEvent || initial) *signedEps = s;

  // Counts alternating phases of calls. Starting from 0x100, two calls with demand 4 bring the
  // counter to 2 and the next with demand 2 sets 0x200 and restarts it; after four more with
  // demand 2, a demand 4 call clears the counting bits. An event in between rewrites the word and
  // ends this.
  if (wd & 0x100) {
    int counter = wd >> 10;
    if (demand == 4) {
      if (!(wd & 0x200)) {
        ++counter;
      } else if (counter > 3) {
        wd &= 0x7F;
        counter = 0;
      }
    } else if (demand == 2) {
      if (wd & 0x200) {
        ++counter;
      } else if (counter > 1) {
        wd |= 0x200;
        counter = 0;
      }
    }
    wd = (wd & 0x3FF) | (counter << 10);
  }
  // A crossing evaluation may latch an unlatched value once v is clearly away from zero and agrees
  // with it. A disagreement is only marked with bit 4, as no event is being handled by this step.
  if (demand == 4 && !(wd & 0x106)) {
    if ((wd & 1) == f && fabs(v) > 0.1) {
      wd = f | 2;
      *offset = s;
      *signedEps = s;
    } else if ((wd & 1) != f) {
      wd |= 4;
    }
  }

  // An unlatched relation with v within 0.1 of zero raises no event even if its value differs; it
  // simply follows v below. The initial call takes the other branch in every case.
  const bool noEvent = !initial && (!atEvent || (!(wd & 2) && fabs(v) <= 0.1) || (wd & 1) == f);
  if (noEvent) {
    if (pending & 0x40) {
      const int savedValue = (pending >> 4) & 1;
      const int savedLatch = (pending >> 5) & 1;
      if (savedValue != f && (savedLatch || fabs(v) > 0.1)) {
        if (lm.logOn && (!*evaluated || (wd & 1) != f)) logRelation(relationText, crossingText, f, v);
        if (iterationRequest) *iterationRequest = 1;
      }
    }
    // Taken before wd is reduced to its value bit below, which would otherwise lose the counter.
    const int keep = wd & ~0x3FF;  // the pass counter
    if (!*evaluated && atEvent) {
      if (fabs(v) <= 0.1) wd &= 1;
      const double a = fabs(v);
      if (eps > a)
        *offset = s;
      else if (a > epsMax && a > 100.0 * eps)
        *offset = 1e-6 * s;
      if (!(wd & 2)) wd = f | (wd & 0x380) | keep;
    } else if (!(wd & 2)) {
      // While unlatched, the stored value is replaced by the fresh one. The disagreement mark
      // survives only outside events.
      wd = f | (wd & (atEvent ? 0x380 : 0x384)) | keep;
    }
    wd |= pending;
  } else {
    if (!initial && iterationRequest) *iterationRequest = 1;
    *offset = newOffset(relationText, *offset, eps, v, epsMax, lm.L, t, less, *evaluated, widen);
    if (lm.logOn && (!*evaluated || (wd & 1) != f)) logRelation(relationText, crossingText, f, v);
    // The word is rebuilt from scratch, dropping counter and pending bits. The latch is set when v
    // exceeds 0.1 in magnitude and otherwise kept only if the relation was evaluated before.
    int nw = f;
    if (*evaluated) nw |= wd & 2;
    if (fabs(v) > 0.1)
      nw |= 2;
    else if (!initial)
      nw |= 0x80;
    wd = nw;
  }

  *evaluated = 1;
  // Unlatched relations get a constant 0.1, which has no zero to find. Latched ones get the
  // distance to the switching point: for a true v < 0 with offset 1e-6 and v = -0.5 it is
  // 0.500001, reaching zero at v = 1e-6.
  crossing[0] = crossing[1] = 0.1;
  if (wd & 2) {
    const bool sameSense = less == (negate != 0);
    const double val = ((wd & 1) != 0) == sameSense ? fabs(*offset) + v : fabs(*offset) - v;
    crossing[0] = crossing[1] = val;
  }
  *word = wd;
  return wd & 1;
}

int handleevent4S(const char* relationText, const char* crossingText, int* word, double* offset,
                  double* signedEps, double* crossing, double eps, double v, double epsMax, int initial,
                  int atEvent, int demand, int logFlags, int* iterationRequest, int lessThan, int negate,
                  int* evaluated, int widen) {
  return handleevent5S(relationText, crossingText, word, offset, signedEps, crossing, eps, v, epsMax, initial,
                       atEvent, demand, logFlags, iterationRequest, lessThan, negate, evaluated, widen, 0, -1);
}

int booleanchanged_(const char* name, const int* oldValue, const int* newValue, int* flagsWord,
                    int* iterationRequest, int nameLength) {
  // Returning here leaves a negative flags word untouched, so the first actual change is the one
  // logged under the initialization bit.
  if (*oldValue == *newValue) return 0;
  if (iterationRequest) *iterationRequest = 1;
  if (flagsWord) {
    const int bit = *flagsWord < 0 ? 4 : 2;
    const int word = abs(*flagsWord);
    *flagsWord = word;
    if (word & bit) {
      char text[200];
      paddedText(name, nameLength, text, (int)sizeof text);
      QinLogEvents2(-1, 4, text, *newValue ? 1 : 0, 0.0, *newValue ? 1.0 : 0.0);
      char line[200];
      snprintfC(line, (int)sizeof line, "Variable %s changed to %s", text, *newValue ? "true." : "false.");
      quillrunmessage_(line, (int)strlen(line));
    }
  }
  return 0;
}

// ---- wrappers over the relation tables ---------------------------------------

namespace {

bool relationSlots(InstanceData*& did, int k, int* nrel) {
  if (!did) did = qinCurrentInstance();
  if (!did) return false;
  // The doubles form five blocks of nrel + 1 entries, so 20 doubles mean 3 relations. The integers
  // must then number at least 16, since the result of relation 3 sits at index 15.
  const int n = qinAreaCount(did, QIN_AREA_REL_DOUBLE) / 5 - 1;
  *nrel = n;
  return k >= 1 && k <= n && qinAreaCount(did, QIN_AREA_REL_INT) >= 2 * n + 10;
}

void relationCall(InstanceData* did, const char* relationText, const char* crossingText, int k, int logFlags,
                  int lessThan, int negate, bool withChangeMark) {
  int nrel = 0;
  if (!relationSlots(did, k, &nrel)) return;
  // With nrel 3 and k 2, R is 4 and j is 1: v is dbl[1], the signed eps dbl[9], the offset dbl[13]
  // and the scale dbl[17], while ints[2] is the evaluated flag and ints[14] the result.
  const int R = nrel + 1;
  const int j = k - 1;
  int* ints = qinRelInts(did);
  double* dbl = qinRelDoubles(did);
  const double scale = dbl[4 * R + j];
  const double eps = scale * did->eventEpsFactor;
  const double epsMax = scale * 1e-4;
  const int flags = qinRelationLogFlags(did, logFlags);
  // Widening starts only after more than five event passes, so ordinary events keep the narrow
  // band. The evaluated flag is passed by value and is not set here.
  handleevent5(relationText, crossingText, &ints[k + nrel + 9], &dbl[3 * R + j], &dbl[2 * R + j],
               did->initialFlag, eps, dbl[j], epsMax, flags, &did->needIterationFlag,
               withChangeMark ? &did->changedAtEventFlag : nullptr, lessThan, negate, ints[k],
               did->eventPassCounter > 5 ? 1 : 0, k);
}

}  // namespace

int qinRelationLogFlags(const InstanceData* did, int logFlags) { return did->initialPending ? -logFlags : logFlags; }

void handleevent4func(InstanceData* did, const char* relationText, const char* crossingText, int k, int logFlags,
                      int lessThan, int negate) {
  relationCall(did, relationText, crossingText, k, logFlags, lessThan, negate, true);
}

void handleevent4funcMinor(InstanceData* did, const char* relationText, const char* crossingText, int k,
                           int logFlags, int lessThan, int negate) {
  relationCall(did, relationText, crossingText, k, logFlags, lessThan, negate, false);
}

double roundEvent4E(const char* text, QilRoundingFunction function, double* rounded, double* epsSlot, int unused1,
                    int unused2, double x, double e, double unused3, int unused4, int initial, int logFlags,
                    int* flagA, int* flagB, int unused5, int unused6, int relationNumber) {
  // The local flag lets both callers' flags be raised together; they are never cleared here, so a
  // request from an earlier relation survives.
  int raised = 0;
  const double y = roundEvent4(text, function, rounded, epsSlot, unused1, unused2, x, e, unused3, unused4, initial,
                               logFlags, &raised, unused5, unused6, relationNumber);
  if (raised) {
    if (flagA) *flagA = 1;
    if (flagB) *flagB = 1;
  }
  return y;
}

}  // extern "C"
