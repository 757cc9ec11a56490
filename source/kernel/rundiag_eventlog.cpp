// The event log "eventlog.txt" and the crossing diagnostics that feed its
// bifurcation warnings.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "rundiag_internal.h"

using namespace rundiag;

namespace {

// Writes a semicolon-separated table in which QinLogEvents adds detail rows during event iteration
// and closes an event with a summary row and the trigger block. The warnings in that block come
// from the QINBifurcation functions, which keep a scale and the latest value of each crossing
// function and extend a straight line to its next zero. Both halves meet in the
// DiagnosticsUtilities record, where approachFlag is -1 for a crossing that fired, 1 for one that
// is near and 0 otherwise. Scales must be initialized before updates or approach tests have an
// effect.
const char* const kEventLog = "eventlog.txt";

// Either flag is enough for the log itself, but the crossing texts and the rows sent by
// QinUpdateEventDiagnosticsVelmarDSRes need the simulation flag.
bool logging() { return (flagsWord() & (QIN_DIAG_LOG_EVENTS_SIM | QIN_DIAG_LOG_EVENTS_INIT)) != 0; }

SimulatorState& current() { return *quillrunCurrentSimulator(); }

// Writes a text without its line breaks.
void putText(FILE* f, const char* text, int limit) {
  // k also counts the skipped line breaks, so limit bounds the characters looked at, not those
  // written.
  int k = 0;
  for (const char* p = text; *p && k < limit; ++p, ++k)
    if (*p != '\n' && *p != '\r') fputc(*p, f);
}

// A slot counts only below n and when filled, so a text array that is null or partly empty still
// gives a printable cell.
const char* orNotAvailable(char** texts, int n, int r) {
  return texts && r < n && texts[r] ? texts[r] : "Not available";
}

// The trigger block after a printed summary.
void triggerBlock(FILE* f, DiagnosticsUtilities* u, int value) {
  const int nz = u ? u->nCrossing : 0;
  // Crossings are handled in pairs: relation r owns entries 2r and 2r+1 of approachFlag and
  // approachValue.
  const int nRel = nz / 2;
  const int nText = u && u->nText > 0 ? u->nText : 0;
  // triggering items
  int trig = 0;  // 0 step, 1 time, 2 input, 3.. relations
  int relTrig = 0;
  // Writes at most one trigger per call and keeps its place in trig and relTrig, so that triggers
  // and warnings can share rows. Seven semicolons lead to the eighth column, and the cell written
  // there ends with the ninth still open.
  auto nextTrigger = [&](bool first) -> bool {
    for (;;) {
      if (trig == 0) {
        trig = 1;
        if (first && (value & 8)) {
          fprintfC(f, ";;;;;;;Step event;");
          return true;
        }
      }
      if (trig == 1) {
        trig = 2;
        if (value & 1) {
          fprintfC(f, ";;;;;;;Time event;");
          return true;
        }
      }
      if (trig == 2) {
        trig = 3;
        if (value & 2) {
          fprintfC(f, ";;;;;;;Input time event;");
          return true;
        }
      }
      while (u && u->approachFlag && relTrig < nRel) {
        const int r = relTrig++;
        if (u->approachFlag[2 * r] == -1 || u->approachFlag[2 * r + 1] == -1) {
          fprintfC(f, ";;;;;;;");
          putText(f, orNotAvailable(u->exprText, nText, r), 400);
          fputc(';', f);
          putText(f, orNotAvailable(u->crossText, nText, r), 400);
          return true;
        }
      }
      return false;
    }
  };
  // warning items
  int warn = u && u->approaching ? 0 : 4;
  int relWarn = 0;
  // Works like nextTrigger for the warning columns. State 4 means finished; warn starts there when
  // nothing is approaching or u is null, which also keeps the dereferences of u below from being
  // reached without a record.
  auto nextWarning = [&](const char* lead) -> bool {
    // Only a pure step event, value exactly 8, gets the single "Not supported" cell. A value of 9,
    // step and time event together, takes the normal path.
    if (value == 8) {
      if (warn < 4) {
        warn = 4;
        fprintfC(f, "%sNot supported;;", lead);
        return true;
      }
      return false;
    }
    if (warn == 0) {
      warn = 1;
      // A distance of -1 means that no event lies inside the window. A time event that is itself
      // the trigger, bit 1 of value, is not repeated as a warning.
      if (u->timeEventDistance >= 0 && !(value & 1)) {
        fprintfC(f, "%sTime event;;%.16g", lead, u->timeEventDistance);
        return true;
      }
    }
    if (warn == 1) {
      warn = 2;
      if (u->inputEventDistance >= 0 && !(value & 2)) {
        fprintfC(f, "%sInput time event;;%.16g", lead, u->inputEventDistance);
        return true;
      }
    }
    if (warn == 2) {
      while (u->approachFlag && relWarn < nRel) {
        const int r = relWarn++;
        const int a = u->approachFlag[2 * r], b = u->approachFlag[2 * r + 1];
        // A pair with a fired side was already listed as a trigger, and a pair with neither side
        // at 1 has nothing to warn about.
        if (a == -1 || b == -1 || (a != 1 && b != 1)) continue;
        fprintfC(f, "%s", lead);
        putText(f, orNotAvailable(u->exprText, nText, r), 400);
        fputc(';', f);
        putText(f, orNotAvailable(u->crossText, nText, r), 400);
        fputc(';', f);
        if (u->approachValue) {
          // With both sides near, the residual is their mean, so 0.02 and 0.04 print as 0.03. With
          // one side near, only that side's value is used.
          const double v = a == 1 && b == 1 ? (u->approachValue[2 * r] + u->approachValue[2 * r + 1]) / 2
                                            : u->approachValue[a == 1 ? 2 * r : 2 * r + 1];
          fprintfC(f, "%.16g", v);
        }
        return true;
      }
      warn = 4;
    }
    return false;
  };
  bool first = true;
  bool triggersLeft = true;
  for (;;) {
    bool wrote = false;
    if (triggersLeft) {
      triggersLeft = nextTrigger(first);
      wrote = triggersLeft;
    }
    // Pairs the next trigger with the next warning until both run out, so two triggers and three
    // warnings fill three rows. The nine semicolons of a row without a trigger put the warning in
    // column ten, where the single one after a trigger puts it too.
    const bool warned = nextWarning(wrote ? ";" : ";;;;;;;;;");
    first = false;
    if (!wrote && !warned) break;
    fprintfC(f, "\n");
  }
  if (u) {
    // The flags and distances describe this event only; left in place they would show up again as
    // triggers or warnings of the next one.
    if (u->approachFlag) memset(u->approachFlag, 0, sizeof(int32_t) * (size_t)u->nCrossing);
    u->timeEventDistance = -1;
    u->inputEventDistance = -1;
  }
  fprintfC(f, "\n");
}

// Writes one detail row into the first four columns. value selects the event type, and the meaning
// of kind and x depends on it: for a time event kind picks the comparison with x, for a relation
// it picks the result text.
void detailLine(RunDiagnostics* d, int value, const char* text, int kind, double x) {
  FILE* f = d->eventStream;
  const int it = d->eventIteration;
  if (!f) return;
  switch (value) {
    case 1:
      if (kind == 1) {
        fprintfC(f, "%d;%d;", it, 1);
        putText(f, text ? text : "", 400);
        fprintfC(f, ";\n");
      } else if (kind == 0) {
        fprintfC(f, "%d;%d;time >= %.16g;\n", it, 1, x);
      } else if (kind == -1) {
        fprintfC(f, "%d;%d;time < %.16g;\n", it, 1, x);
      } else {
        fprintfC(f, "%d;%d;Time event;\n", it, 1);
      }
      break;
    case 2:
      fprintfC(f, "%d;%d;Input time event;\n", it, 2);
      break;
    case 4: {
      if (!text) break;
      char result[40];
      switch (kind) {
        case 2:
          snprintfC(result, (int)sizeof result, "%.16g", x);
          break;
        case 3:
          strcpy(result, " == 0");
          break;
        case 4:
          strcpy(result, " > 0");
          break;
        case 5:
          strcpy(result, " < 0");
          break;
        case 0:
          strcpy(result, "false");
          break;
        default:
          strcpy(result, "true");
          break;
      }
      fprintfC(f, "%d;%d;", it, 4);
      // Relation texts and state names are in effect not cut, unlike the texts of time events,
      // which stop at 400.
      putText(f, text, 1 << 30);
      fprintfC(f, ";%s\n", result);
      break;
    }
    case 8:
      if (!text) break;
      fprintfC(f, ";%d;State select;", 8);
      putText(f, text, 1 << 30);
      fprintfC(f, "\n");
      break;
    default:
      break;
  }
}

}  // namespace

extern "C" {

void openEventLog(void) {
  if (!logging()) return;
  RunDiagnostics* d = qinRunDiagnostics();
  if (!d || d->eventHeader) return;
  // Set before the file is opened, so a failed open is reported once and not tried again; the
  // writers then find a null stream and skip their output.
  d->eventHeader = 1;
  if (!d->eventStream) d->eventStream = fopen(kEventLog, "w");
  if (!d->eventStream) {
    reportOpenFailure(kEventLog);
    return;
  }
  fprintfC(d->eventStream,
           "Event iteration details;;;;Event summary;;;Triggering expression;;Bifurcation warning\nIteration;Event "
           "type;Expression;Result;Time;Type(s) logged in dslog;Minor/Failed;Expression;Crossing;Expression;Crossing;"
           "Residual\n\n");
}

// Dispatches on type: 1 and above sets the iteration number for later detail rows, -1 writes a
// detail row, -5 marks the event as failed, -6 marks it as minor, and the summaries end the event
// and reset its state.
void QinLogEvents(int type, int value, const char* text, int kind, double t, double x) {
  if (!logging()) return;
  RunDiagnostics* d = qinRunDiagnostics();
  if (!d) return;
  if (type >= 1) {
    d->eventIteration = type;
    return;
  }
  if (!d->eventHeader) {
    openEventLog();
    d->eventFailed = 0;
  }
  DiagnosticsUtilities* u = GetDiagnosticsUtilities();
  if (type == -6) {
    if (u) u->minorEvent = 1;
    return;
  }
  if (type == -1) {
    detailLine(d, value, text, kind, x);
    if (u) {
      ++u->detailCount;
      // A detail row cancels a pending minor mark, so only a -6 that comes after the last detail
      // row still counts at the summary.
      u->minorEvent = 0;
    }
    return;
  }
  if (type == -5) {
    d->eventFailed = 1;
    if (u) u->minorEvent = 0;
    // A nonzero value means the failure also ends the run, so the termination summary follows at
    // once and carries the failed mark just set.
    if (value != 0) QinLogEvents(-4, 0, nullptr, 0, t, 0.0);
    return;
  }
  if (type < -4) return;
  // summaries -2, -3, -4
  const int minor = u ? u->minorEvent : 0;
  // A minor event is worth a row only if it had details. The calls -6, -2 print nothing, while -1,
  // -6, -2 print a summary marked -1.
  const bool printed = !minor || (u && u->detailCount != 0);
  FILE* f = d->eventStream;
  if (u) u->minorEvent = 0;
  if (printed && f) {
    if (type == -2) {
      const int mark = d->eventFailed ? 1 : (minor ? -1 : 0);
      fprintfC(f, ";;;;%.16g;%d;%d\n", t, value, mark);
    } else if (type == -3) {
      fprintfC(f, kind == 0 ? ";;;;%.16g;Initialization (off);%d\n" : ";;;;%.16g;Initialization;%d\n", t,
               d->eventFailed);
    } else {
      fprintfC(f, ";;;;%.16g;Termination;%d\n", t, d->eventFailed);
    }
    // Only a -2 summary passes its type bits; the others pass 0, which leaves crossings as their
    // only possible triggers.
    triggerBlock(f, u, type == -2 ? value : 0);
  }
  // Reset even when nothing was printed, so that details and failures of a suppressed event do not
  // leak into the next one.
  d->eventIteration = 0;
  d->eventFailed = 0;
  if (u) {
    u->detailCount = 0;
    u->approaching = 0;
  }
  const int now = wallSeconds();
  // The clock counts whole seconds, so many events within one second cost a single flush.
  if (f && now >= d->eventFlushTime + 1) {
    fflush(f);
    d->eventFlushTime = now;
  }
}

// Stores the two texts of relation i, counted from 1; triggerBlock reads them at i - 1. The first
// text for a relation wins, and collection ends when nText reaches nRelation.
void QinCollectCrossingExpressions(int i, const char* expression, const char* crossing) {
  if (!flagSet(QIN_DIAG_LOG_EVENTS_SIM)) return;
  DiagnosticsUtilities* u = GetDiagnosticsUtilities();
  if (!u) return;
  // A negative nRelation means the model's relation count has not been read yet; it is fetched
  // once and then bounds every index.
  if (u->nRelation < 0) {
    int nx, nx2, nu, ny, nw, np, nsp, nrel2, nrel, ncons, dae;
    GetDimensions2(&nx, &nx2, &nu, &ny, &nw, &np, &nsp, &nrel2, &nrel, &ncons, &dae);
    u->nRelation = nrel > 0 ? nrel : 0;
  }
  if (u->nText >= u->nRelation || i < 1 || i > u->nRelation) return;
  if (!u->exprText) {
    u->exprText = (char**)calloc((size_t)u->nRelation, sizeof(char*));
    u->crossText = (char**)calloc((size_t)u->nRelation, sizeof(char*));
    if (!u->exprText || !u->crossText) {
      free(u->exprText);
      free(u->crossText);
      u->exprText = u->crossText = nullptr;
      u->nText = u->nRelation;  // storage failed: collection stops
      return;
    }
  }
  if (u->exprText[i - 1]) return;
  char* e = copyWithoutLineBreaks(expression ? expression : "");
  char* c = copyWithoutLineBreaks(crossing ? crossing : "");
  if (!e || !c) {
    free(e);
    free(c);
    // A full count stops further collection. Texts stored so far stay readable, and the empty
    // slots print as "Not available".
    u->nText = u->nRelation;
    return;
  }
  u->exprText[i - 1] = e;
  u->crossText[i - 1] = c;
  ++u->nText;
}

// Finds what happened from three counters: one that rises above its highest value so far adds its
// bit. With maxima 3, 5, 0 the call 4, 5, 1 gives 1 + 8 = 9, a time and a step event. The maxima
// advance even when logging is off.
void QinUpdateEventDiagnosticsVelmarDSRes(int a, int b, int c, double t) {
  RunDiagnostics* d = qinRunDiagnostics();
  if (!d) return;
  int m = 0;
  if (a > d->counterMax[0]) d->counterMax[0] = a, m += 1;
  if (b > d->counterMax[1]) d->counterMax[1] = b, m += 4;
  if (c > d->counterMax[2]) d->counterMax[2] = c, m += 8;
  if (flagSet(QIN_DIAG_LOG_EVENTS_SIM)) QinLogEvents(-2, m, nullptr, 0, t, 0.0);
}

// Makes the approach tests use these run limits and the caller's next event time. It has to run
// before the first such test, because the window is computed once from whatever limits are then in
// force.
void QINBifurcationSetupSimulation(int flag, double t, double start, double stop, double interval) {
  DiagnosticsUtilities* u = GetDiagnosticsUtilities();
  if (!u) return;
  u->bifurcationMode = flag ? 2 : 1;
  u->setupTime = t;
  u->setupStart = start;
  u->setupStop = stop;
  u->setupInterval = interval;
}

// Being weak, this definition gives way to a strong one at link time. Type 4 yields 1e-10 and 5
// yields 1e-4; a type outside 1 to 5 or a null one yields 0 with ierr set to 1.
__attribute__((weak)) void blosid_(const int* type, double* value, int* ierr) {
  // reset values of the DSblock's run reals until the driver provides them
  static const double kReset[6] = {0.0, 0.0, 0.0, 0.0, 1e-10, 1e-4};
  const int k = type ? *type : 0;
  if (value) *value = k >= 1 && k <= 5 ? kReset[k] : 0.0;
  if (ierr) *ierr = k >= 1 && k <= 5 ? 0 : 1;
}

// Allocates the per-crossing arrays and seeds the scales from g. nScaleUpdates is -1 before the
// first call, -2 after failed storage and at least 1 while in use, so only the first usable call
// returns 1.
int QINBifurcationInitializeScales(int nz, const double* g, double t) {
  DiagnosticsUtilities* u = GetDiagnosticsUtilities();
  if (!u || u->nScaleUpdates != -1 || u->scale || nz <= 0 || !g) return 0;
  u->scale = (double*)malloc(sizeof(double) * (size_t)nz);
  u->lastValue = (double*)malloc(sizeof(double) * (size_t)nz);
  u->approachFlag = (int32_t*)calloc((size_t)nz, sizeof(int32_t));
  u->approachValue = (double*)calloc((size_t)nz, sizeof(double));
  u->rootMark = (int32_t*)calloc((size_t)nz, sizeof(int32_t));
  if (!u->scale || !u->lastValue || !u->approachFlag || !u->approachValue || !u->rootMark) {
    initialize_crossing_scales();
    u->nScaleUpdates = -2;  // switched off for the run
    return 0;
  }
  u->nCrossing = nz;
  const int four = 4;
  int ierr = 0;
  double eps = 1e-10;
  blosid_(&four, &eps, &ierr);
  u->eventTolerance = eps;
  for (int i = 0; i < nz; ++i) {
    const double a = fabs(g[i]);
    // The margins in the approach test are multiples of the scale, and the floor keeps them above
    // zero for a crossing that starts at 0.
    u->scale[i] = a > 1e-9 ? a : 1e-9;
    u->lastValue[i] = g[i];
  }
  u->lastScaleTime = t;
  u->nScaleUpdates = 1;
  return 1;
}

void QINBifurcationUpdateScales(int nz, const double* g, double t) {
  const RunDiagnostics* d = current().diagnostics;
  DiagnosticsUtilities* u = d ? d->utilities : nullptr;
  if (!u || u->nScaleUpdates < 1 || !u->scale || !g) return;
  const int n = nz < u->nCrossing ? nz : u->nCrossing;
  const double k = u->nScaleUpdates;
  for (int i = 0; i < n; ++i) {
    // Running mean of the magnitudes: a scale of 2 after one update and a value of 4 give (1*2 +
    // 4)/2 = 3, and a value of 6 then gives (2*3 + 6)/3 = 4.
    u->scale[i] = (k * u->scale[i] + fabs(g[i])) / (k + 1);
    u->lastValue[i] = g[i];
  }
  u->nScaleUpdates = u->nScaleUpdates + 1;
  u->lastScaleTime = t;
}

void QINBifurcationJRoot(int index, int nz) {
  const RunDiagnostics* d = current().diagnostics;
  DiagnosticsUtilities* u = d ? d->utilities : nullptr;
  if (!u || !u->rootMark) return;
  // An index out of range, such as -1, clears all marks. An integrator that marks roots one by one
  // therefore clears first and then marks each root.
  if (index < 0 || index >= nz || index >= u->nCrossing) {
    memset(u->rootMark, 0, sizeof(int32_t) * (size_t)u->nCrossing);
    return;
  }
  u->rootMark[index] = 1;
}

int QINBifurcationIsApproachingTime(const double* nextTime, double t) {
  DiagnosticsUtilities* u = GetDiagnosticsUtilities();
  if (!u) return 0;
  SimulatorState& s = current();
  // The window is 2.5% of the run, with the run counted as at most 500 output intervals. A length
  // of 1000 with interval 0.1 is cut to 50, which gives a window of 1.25.
  if (u->window < 0) {
    const bool own = u->bifurcationMode != 0;
    const double interval = own ? u->setupInterval : s.increment;
    const double length = own ? u->setupStop - u->setupStart : s.stopTime - s.startTime;
    double L = length;
    if (interval > 0 && 500 * interval < length) L = 500 * interval;
    u->window = 0.025 * L;
  }
  if (u->bifurcationMode != 0) {
    if (!nextTime) return u->approaching;
    const double dist = *nextTime - t;
    u->timeEventDistance = -1;
    u->inputEventDistance = -1;
    // An event time already passed gives a negative distance and counts as near too, hence the
    // fabs. Once set, approaching stays until the next summary clears it.
    if (dist < u->window) {
      u->timeEventDistance = fabs(dist);
      u->approaching = 1;
      return 1;
    }
    return u->approaching;
  }
  u->timeEventDistance = -1;
  u->inputEventDistance = -1;
  const QinEventHorizon& h = s.diagnostics->horizon;
  if (h.timeEventValid) {
    // The two stored times are averaged: 2.0 and 2.2 at t = 2 give a distance of 0.1.
    const double dist = (h.timeEvent[0] - t + h.timeEvent[1] - t) / 2;
    if (dist < u->window) {
      u->approaching = 1;
      u->timeEventDistance = fabs(dist);
    }
  }
  if (h.inputEventValid) {
    const double dist = h.inputEvent - t;
    if (dist < u->window) {
      u->inputEventDistance = fabs(dist);
      u->approaching = 1;
      return 1;
    }
  }
  return u->approaching;
}

int QINBifurcationIsApproaching(int nz, const double* g1, const double* g2, const int* jroot, const double* nextTime,
                                double t1, double t2) {
  const RunDiagnostics* d = current().diagnostics;
  DiagnosticsUtilities* u = d ? d->utilities : nullptr;
  if (!u || !g1 || !g2 || u->nScaleUpdates < 1 || !u->scale || !u->approachFlag) return 0;
  if (!jroot && !u->rootMark) return 0;
  // Must come before the loop, because this call also computes the window that the loop compares
  // with.
  if (QINBifurcationIsApproachingTime(nextTime, t2) > 0) u->approaching = 1;
  const int method = current().algorithm;
  const bool fixed = u->bifurcationMode == 0 && method >= 11 && method <= 14;
  const double eps = u->eventTolerance;
  const int n = nz < u->nCrossing ? nz : u->nCrossing;
  for (int i = 0; i < n; ++i) {
    const int root = jroot ? jroot[i] : u->rootMark[i];
    // A crossing that fired is a trigger, so it is marked -1 and left out of the warning test. A
    // given jroot takes precedence over the marks of QINBifurcationJRoot.
    if (root) {
      u->approachFlag[i] = -1;
      continue;
    }
    u->approachFlag[i] = 0;
    double tc, c, tp, p;
    // Chooses the two points of the line: t1 to t2 for algorithms 11 to 14, otherwise from the
    // latest scale update to t2 or, without a prior setup call, to t1.
    if (fixed) {
      tc = t2, c = g2[i], tp = t1, p = g1[i];
    } else if (u->bifurcationMode != 0) {
      tc = t2, c = g2[i], tp = u->lastScaleTime, p = u->lastValue[i];
    } else {
      tc = t1, c = g1[i], tp = u->lastScaleTime, p = u->lastValue[i];
    }
    const double s = u->scale[i];
    bool approaching;
    // For a positive start the value must not rise over the step, must have dropped clearly since
    // the earlier point and must end below a tenth of its scale. The other branch mirrors this for
    // a negative start.
    if (g1[i] >= 0)
      approaching = g1[i] >= g2[i] - eps && p - 10 * s * eps > c && g2[i] - 0.1 * s <= 0;
    else
      approaching = g1[i] <= g2[i] + eps && c > p + 10 * s * eps && g2[i] + 0.1 * s >= 0;
    if (!approaching) continue;
    // Zero of the line through both points. From 0.4 at time 0 to 0.08 at time 1 it lies at 1 +
    // 0.08/0.32 = 1.25. The strict comparison above keeps c and p apart, so the divisor is not
    // zero.
    const double t0 = tc - (tc - tp) * c / (c - p);
    if (t0 < t2 + u->window) {
      u->approachFlag[i] = 1;
      u->approachValue[i] = g2[i];
      u->approaching = 1;
    }
  }
  return u->approaching;
}

}  // extern "C"
