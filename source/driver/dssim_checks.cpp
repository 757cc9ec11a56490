// Checks of the run settings after the input file was applied, the run
// initialisation before the loop and the terminal section.
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "dsdriver.h"
#include "qin_runtime.h"

namespace {

SimulatorState& S() { return *quillrunCurrentSimulator(); }

// Gives dserrs_ valid pointers in every case: a missing number becomes 0, a missing or empty text
// one blank of length 1. textLength bounds the search for the end, so an 8 character method name
// need not be terminated.
void say(int number, int level, const double* reals = nullptr, const int* ints = nullptr, const char* text = nullptr,
         int textLength = 400) {
  const double real = 0.0;
  const int zero = 0;
  const char* t = text ? text : " ";
  const int n = (int)strnlen(t, (size_t)textLength);
  dserrs_(&level, &number, reals ? reals : &real, ints ? ints : &zero, t, n > 0 ? n : 1);
}

void info(const char* text) { aprint(0, text); }

// "<prefix><value>" as %-11.5e.
void valueLine(const char* prefix, double value, int width, int precision) {
  char text[200];
  snprintf(text, sizeof text, "%s%-*.*e\n", prefix, width, precision, value);
  info(text);
}

void countLine(int n) {
  char text[120];
  snprintf(text, sizeof text, "... number of communication intervals nCom changed to %d\n", n);
  info(text);
}

// Nearest integer, at most INT_MAX.
int nearest(double v) { return v + 0.5 < (double)INT_MAX ? (int)floor(v + 0.5) : INT_MAX; }

// False, with the message at level 2, when value is not finite; format
// names the setting and takes its value and an optional name (%s).
bool finite(const char* format, double value, const char* name = nullptr) {
  if (isfinite(value)) return true;
  ds_error_val(2, "", format, &value, nullptr, name, 0);
  return false;
}

bool fixedStep(int m) { return m >= 11 && m <= 14; }

// Compares five characters, so it holds for each method whose name begins so.
bool rkfix(const SimulatorState& s) { return strncmp(s.methodName, "RKFIX", 5) == 0; }

}  // namespace

extern "C" {

// Checks the experiment setting of the item (1 to 5, 7 the method; 0 the method-dependent warnings); status 2 fails.
void aadsb2_(const int* item, int* status) {
  *status = 0;
  SimulatorState& s = S();
  DriverState* d = dsDriver();
  if (!d) {
    *status = 2;
    return;
  }
  // May be NaN or infinite here. Items 1 and 2 refuse such times before using it; aadsbc_ runs
  // them first, so the later items meet a finite span.
  const double span = s.stopTime - s.startTime;
  // Changes of dT below this are made without a message.
  const double eps = 100 * s.timeEpsilon;
  switch (*item) {
    case 1:
    case 2:
      if (!(s.stopTime >= s.startTime)) {  // a time that is not a number too
        const double reals[2] = {s.stopTime, s.startTime};
        say(*item == 1 ? 5 : 38, 2, reals);
        *status = 2;
        return;
      }
      if (!finite("Initial time t0 (=%e) must be a finite number.\n", s.startTime) ||
          !finite("Final simulation time tEnd (=%e) must be a finite number.\n", s.stopTime)) {
        *status = 2;
        return;
      }
      // an infinite dT is left to item 3, which refuses it
      if (*item == 2 && span > 0 && s.increment > 0 && isfinite(s.increment) && s.nInterval >= 1) {
        // The finer of the two grids wins. For a span of 10 and 500 intervals the step is 0.02: dT
        // = 0.01 raises the number to 1000, dT = 0.05 is itself reduced to 0.02.
        const double step = span / s.nInterval;
        if (s.increment < step) {
          int n = nearest(span / s.increment);
          if (n < 1) n = 1;
          if (n != s.nInterval) {
            s.nInterval = n;
            countLine(n);
          }
        } else {
          const double before = s.increment;
          s.increment = step;
          if (fabs(step - before) > eps) valueLine("... communication grid size dT changed to ", step, 11, 5);
        }
      }
      return;
    case 3:
      // Written as a negation so that NaN is refused too. Zero passes as long as an interval
      // number is given.
      if (!(s.increment >= 0)) {
        say(6, 2, &s.increment);
        *status = 2;
      } else if (!finite("Communication time grid size dT (=%e)\nmust be a finite number.\n", s.increment)) {
        *status = 2;
      } else if (s.increment == 0 && s.nInterval < 1) {
        say(7, 2, &s.increment, &s.nInterval);
        *status = 2;
      } else if (s.increment > 0 && s.nInterval > 0 && span > 0) {
        // Here dT rules: a span of 10 with dT = 0.3 gives 33.3, so 33 intervals. Item 4 then turns
        // the rule round.
        int n = nearest(span / s.increment);
        // A dT longer than twice the span rounds to 0, which would leave the run without an
        // interval.
        if (n < 1) n = 1;
        if (n != s.nInterval) {
          s.nInterval = n;
          countLine(n);
        }
      }
      return;
    case 4:
      if (s.nInterval < 0) {
        say(8, 2, nullptr, &s.nInterval);
        *status = 2;
      } else if (s.nInterval == 0 && s.increment <= 0) {
        say(7, 2, &s.increment, &s.nInterval);
        *status = 2;
      } else if (s.nInterval > 0 && s.increment > 0 && span > 0) {
        const double before = s.increment;
        // Makes dT fit the whole number from item 3: 33 intervals over 10 give 0.30303. After
        // items 3 and 4 the two settings agree, so their order matters.
        s.increment = span / s.nInterval;
        if (fabs(s.increment - before) > eps)
          valueLine("... communication grid size dT changed to ", s.increment, 11, 5);
      }
      return;
    case 5:
      if (!(s.tolerance > 0)) {
        say(9, 2, &s.tolerance);
        *status = 2;
      } else if (!finite("Relative tolerance TolRel (=%e) must be\na finite number.\n", s.tolerance)) {
        *status = 2;
      }
      return;
    case 7: {
      // Starts as a failure. A number of zero or less is refused without asking aads18_.
      int st = 1;
      if (s.algorithm > 0) aads18_(&s.algorithm, nullptr, nullptr, &st, 0);
      if (s.algorithm <= 0 || st != 0) {
        say(10, 2, nullptr, &s.algorithm);
        *status = 2;
        return;
      }
      // The method's properties are looked at after aads18_ has accepted the number; item 0 relies
      // on them as well.
      const IntegrationMethod& m = d->method;
      const int ftype = d->ftype;
      // From here on the model form has to fit the method. Form 1 requires iintm 1, and form 3 and
      // iintm 3 require each other.
      if (ftype == 1 && m.iintm != 1) {
        say(11, 2, nullptr, nullptr, s.methodName, 8);
        ModelicaMessage(
            "The selected solver is not a DAE solver. Either select\na solver that supports DAEs or disable DAE "
            "mode\n(Advanced.Define.DAEsolver = false).\n");
        *status = 2;
      } else if (ftype == 2 && m.iintm == 0 && (d->nf[1] > 0 || d->nf[2] > 0 || d->nf[3] > 0)) {
        const int ints[3] = {d->nf[1], d->nf[2], d->nf[3]};
        say(12, 2, nullptr, ints, s.methodName, 8);
        *status = 2;
      } else if (ftype == 2 && s.algorithm == 10 && d->nf[1] > 0) {
        say(13, 2, nullptr, &d->nf[1]);
        *status = 2;
      } else if (ftype == 3 && m.iintm != 3) {
        say(77, 2, nullptr, nullptr, s.methodName, 8);
        *status = 2;
      } else if (ftype != 3 && m.iintm == 3) {
        say(78, 2);
        *status = 2;
      }
      if (*status == 0) {
        int ignored = 0, st2 = 0;
        // Both answers are dropped: what aads12_ finds does not make the check fail.
        aads12_(&ignored, &st2);
      }
      return;
    }
    // Mostly settings that the method makes no use of, which cost a message and not the run. It
    // needs the method that item 7 has settled and the values that aadsb3_ has checked.
    case 0: {
      const IntegrationMethod& m = d->method;
      bool first = true;
      // Puts one blank line before the first message of the group and none before the others.
      auto ignored = [&](const char* what) {
        if (first) info("\n");
        first = false;
        char text[200];
        snprintf(text, sizeof text, "... %s ignored for used integration method %.8s\n", what, s.methodName);
        info(text);
      };
      if (m.iimod == 0) {
        if (s.h0 > 0) ignored("Initial stepsize H0");
        if (s.hmax > 0) ignored("Maximum stepsize HMAX");
        if (s.ordmax > 0) ignored("Maximum integrator order ORDMAX");
      }
      if (m.iismin == 0 && s.hmin > 0) ignored("Minimum stepsize HMIN");
      // Two different outcomes: where the symbolic Jacobian cannot be used with the model form,
      // jac is reset to 0 with a warning; where the method merely does not use it, jac stays as
      // set.
      if (s.jac != 0) {
        if (d->ftype == 2 || (d->ftype == 0 && m.iintm == 2)) {
          say(1, 1);
          s.jac = 0;
        } else if (m.iijac == 0) {
          char text[200];
          snprintf(text, sizeof text, "... Symbolic calculation of Jacobian not used by integration method %.8s\n",
                   s.methodName);
          info(text);
        }
      }
      // Combinations of f3, f4 and f5 refused for form 2: f5 with iintm 0; f5, or f3 together with
      // f4, with iintm 1; f3 with method 10.
      if (d->ftype == 2) {
        if (m.iintm == 0 && s.f5 == 1) {
          say(2, 2);
          *status = 2;
          return;
        }
        if (m.iintm == 1 && (s.f5 == 1 || (s.f3 == 1 && s.f4 == 1))) {
          const int ints[3] = {s.f3, s.f4, s.f5};
          say(3, 2, nullptr, ints, s.methodName, 8);
          *status = 2;
          return;
        }
        if (s.algorithm == 10 && s.f3 == 1) {
          say(4, 2);
          *status = 2;
          return;
        }
      }
      if (rkfix(s) && s.grid == 3) {
        say(70, 2);
        *status = 2;
        return;
      }
      // Zero is allowed and means that aadsbi_ takes the output interval as the step. NaN fails
      // the comparison, infinity the second test.
      if (fixedStep(s.algorithm) && !(s.fixedStep >= 0 && isfinite(s.fixedStep))) {
        ds_error_val(2, "",
                     "Parameter MaxFixedStep (= %e) of integration method %s\nmust be a finite number greater "
                     "than or equal to 0.\n",
                     &s.fixedStep, nullptr, s.methodName, (int)strnlen(s.methodName, 8));
        *status = 2;
      }
      return;
    }
    default:
      return;
  }
}

// Checks the method setting of the item (1 to 26); status 2 fails.
void aadsb3_(const int* item, int* status) {
  *status = 0;
  SimulatorState& s = S();
  // Passes the refused value on to the message; the ranges stand in the cases below.
  auto failInt = [&](int number, int value) {
    say(number, 2, nullptr, &value);
    *status = 2;
  };
  // The comparison fails for NaN too; an infinite value fails after it.
  auto checkReal = [&](int number, double value, bool zeroAllowed, const char* name) {
    if (!(zeroAllowed ? value >= 0 : value > 0)) {
      say(number, 2, &value);
      *status = 2;
    } else if (!finite("Parameter %s (= %e) must be a finite number.\n", value, name)) {
      *status = 2;
    }
  };
  switch (*item) {
    case 1:
      if (s.grid < 1 || s.grid > 5) failInt(14, s.grid);
      break;
    case 2:
      if (s.nt <= 0) failInt(15, s.nt);
      break;
    case 3:
      if (s.dense < 1 || s.dense > 3) failInt(16, s.dense);
      break;
    case 4:
      if (s.evgrid != 0 && s.evgrid != 1) failInt(17, s.evgrid);
      break;
    case 5:
      if (s.evu != 0 && s.evu != 1) failInt(69, s.evu);
      break;
    case 6:
      if (s.evuord < 0) failInt(18, s.evuord);
      break;
    case 7:
      if (s.error < 0 || s.error > 2) failInt(19, s.error);
      break;
    case 8:
      if (s.jac < 0 || s.jac > 2) failInt(20, s.jac);
      break;
    case 9:
      if (s.xd0c != 0 && s.xd0c != 1) failInt(21, s.xd0c);
      break;
    case 10:
      if (s.f3 != 0 && s.f3 != 1) failInt(22, s.f3);
      break;
    case 11:
      if (s.f4 != 0 && s.f4 != 1) failInt(23, s.f4);
      break;
    case 12:
      if (s.f5 != 0 && s.f5 != 1) failInt(24, s.f5);
      break;
    case 13:
      if (s.debug < 0) failInt(25, s.debug);
      break;
    case 14:
      if (s.pdebug <= 0) failInt(26, s.pdebug);
      break;
    case 15:
      if (s.fmax < 0) failInt(27, s.fmax);
      break;
    case 16: {
      if (s.ordmax < 0) failInt(28, s.ordmax);
      int ignored = 0, st = 0;
      aads12_(&ignored, &st);
      break;
    }
    case 17:
    case 18:
      if (*item == 17)
        checkReal(29, s.hmax, true, "hMax");
      else
        checkReal(30, s.hmin, true, "hMin");
      // A refused value must not reach the comparison below.
      if (*status != 0) break;
      // Zero means that a bound is not set, so the two are compared when both are positive. hMin =
      // 0.5 with hMax = 0.1 is lowered to 0.1, and the check passes.
      if (s.hmax > 0 && s.hmin > 0 && s.hmin > s.hmax) {
        s.hmin = s.hmax;
        info("\n");
        info("... minimum stepsize HMIN bigger than maximum stepsize HMAX.\n");
        char text[120];
        snprintf(text, sizeof text, "    Reduced to HMIN = %-*.*e (= HMAX)\n", 8, 1, s.hmin);
        info(text);
      }
      break;
    case 19:
      checkReal(31, s.h0, true, "h0");
      break;
    case 20:
      checkReal(32, s.teps, true, "tEps");
      break;
    case 21:
      checkReal(33, s.eveps, false, "EvEps");
      break;
    case 22:
      if (s.eviter <= 0) failInt(34, s.eviter);
      break;
    case 23:
      checkReal(35, s.delaym, true, "DelayMin");
      break;
    case 24:
      // Does not fail, unlike the other switches: a wrong value gives a warning and becomes 1.
      // Item 26 does the same.
      if (s.fexcep != 0 && s.fexcep != 1) {
        say(73, 1, nullptr, &s.fexcep);
        s.fexcep = 1;
      }
      break;
    case 25:
      checkReal(75, s.tscale, false, "\"tscale\"");
      break;
    case 26:
      if (s.shared < 0 || s.shared > 2) {
        say(74, 1, nullptr, &s.shared);
        s.shared = 1;
      }
      break;
    default:
      break;
  }
}

// Checks the time grid TCOM (finite, strictly rising); without a usable one another grid is chosen. Never fails.
void aadsb4_(void) {
  SimulatorState& s = S();
  if (s.tgrid && s.ntgrid > 0) {
    // Ends both loops at the first bad instant, so one message is printed for the whole vector.
    bool bad = false;
    for (int i = 1; i < s.ntgrid && !bad; ++i) {
      if (!(s.tgrid[i] > s.tgrid[i - 1])) {  // NaN too
        // The message counts from 1: i = 3 is reported as instants 4 and 3.
        const int ints[2] = {i + 1, i};
        const double reals[2] = {s.tgrid[i], s.tgrid[i - 1]};
        say(37, 2, reals, ints);
        bad = true;
      }
    }
    // Needed besides the order test: a vector that starts at minus infinity or ends at plus
    // infinity is still rising, and a single instant is not compared at all.
    for (int i = 0; i < s.ntgrid && !bad; ++i) {
      if (!isfinite(s.tgrid[i])) {
        const int index = i + 1;
        ds_error_val(2, "",
                     "Time instant tCom( %d ) = %e of communication time grid\nvector tCom is not a finite number.\n",
                     &s.tgrid[i], &index, nullptr, 0);
        bad = true;
      }
    }
    // A bad vector matters just when it is the chosen grid. With another grid the message is the
    // only effect.
    if (bad && s.grid == 2) {
      s.grid = 3;
      say(36, 1);
    }
    return;
  }
  if (s.grid == 2) {
    // Without a vector an RKFIX method gets grid 1, because item 0 of aadsb2_ refuses grid 3 for
    // it.
    if (rkfix(s)) {
      s.grid = 1;
      say(71, 1);
    } else {
      s.grid = 3;
      say(36, 1);
    }
  }
}

// Checks the output setting of the item (1 to 12): 0 or 1, lres also 2; status 2 fails.
void aadsb5_(const int* item, int* status) {
  *status = 0;
  SimulatorState& s = S();
  QuillrunSettings& v = s.settings;
  // Has to stay in the order of the names below, since the item number indexes both.
  int* const values[12] = {&v.lprec, &v.lx, &v.lxd,   &v.lu,     &v.ly,   &v.lz,
                           &v.lw,    &v.la, &v.lperf, &v.levent, &v.lres, &v.lshare};
  static const char* const names[12] = {"lprec   ", "lx      ", "lxd     ", "lu      ", "ly      ", "lz      ",
                                        "lw      ", "la      ", "lperf   ", "levent  ", "lres    ", "lshare  "};
  const int k = *item;
  // An item outside the table passes with status 0.
  if (k < 1 || k > 12) return;
  const int value = *values[k - 1];
  // The eleventh entry is lres, the one setting with a third value.
  if (value == 0 || value == 1 || (k == 11 && value == 2)) return;
  say(60, 2, nullptr, &value, names[k - 1]);
  *status = 2;
}

// Checks the run settings after the input file was applied: experiment, method, time grid, output; ERR 1 fails.
void aadsbc_(int* err) {
  *err = 0;
  int st = 0;
  // The order counts: the times come before the grid that is derived from them, dT before the
  // interval number. Item 6 does not exist.
  static const int experimentItems[6] = {1, 2, 3, 4, 5, 7};
  // Stops at the first failure, as do the loops below. Corrections made by earlier items stay in
  // the settings.
  for (int item : experimentItems) {
    aadsb2_(&item, &st);
    if (st != 0) {
      *err = 1;
      return;
    }
  }
  for (int item = 1; item <= 26; ++item) {
    aadsb3_(&item, &st);
    if (st != 0) {
      *err = 1;
      return;
    }
  }
  // Comes after the two groups above because it reads the method from item 7 and step sizes whose
  // range is checked by then.
  const int zero = 0;
  aadsb2_(&zero, &st);
  if (st != 0) {
    *err = 1;
    return;
  }
  // Has no status: an unusable grid is replaced and the run goes on.
  aadsb4_();
  for (int item = 1; item <= 12; ++item) {
    aadsb5_(&item, &st);
    if (st != 0) {
      *err = 1;
      return;
    }
  }
}

}  // extern "C"

namespace {

// Most fixed steps a run may take.
constexpr double kMaxFixedSteps = 1e9;

// False, with the message, when the fixed step h would need more steps
// than the bound over the run or over one output interval.
bool stepsWithinBound(const SimulatorState& s, double h, double interval) {
  // With a time grid the run goes from its first to its last instant, as in aadsbi_, whatever the
  // start and stop time say.
  const bool timeGrid = s.grid == 2 && s.tgrid && s.ntgrid > 0;
  const double start = timeGrid ? s.tgrid[0] : s.startTime;
  const double stop = timeGrid ? s.tgrid[s.ntgrid - 1] : s.stopTime;
  // The interval can be longer than the run, and a step has to fit the bound for both.
  const double longest = stop - start > interval ? stop - start : interval;
  // A step that is not positive passes, since there is nothing to count. Otherwise h = 1e-9 covers
  // 1 second within the bound, so a run of 10 seconds is refused. The product avoids a division by
  // a tiny h.
  if (!(h > 0) || longest <= kMaxFixedSteps * h) return true;
  char text[400];
  snprintfC(text, (int)sizeof text,
            "The fixed step size %g needs more than %.0f steps for the\nsimulation interval %g ... %g. Integration "
            "will be terminated.\nIncrease MaxFixedStep or shorten the interval.\n",
            h, kMaxFixedSteps, start, stop);
  aprint(2, text);
  return false;
}

void note(const char* format, double a, double b) {
  char text[300];
  snprintf(text, sizeof text, format, a, b);
  ModelicaMessage(text);
}

}  // namespace

extern "C" {

// Initialises a run: method and work arrays, output interval and fixed step, tolerances, statistics, first time event.
void aadsbi_(int* err) {
  *err = 0;
  SimulatorState& s = S();
  DriverState* dp = dsDriver();
  if (!dp) {
    *err = 1;
    return;
  }
  DriverState& d = *dp;
  s.loopPhase = 1;
  int st = 0;
  aads18_(&s.algorithm, nullptr, nullptr, &st, 0);
  if (st != 0) {
    // Each failing return from here on calls aads19_ first; a new one should do the same.
    aads19_();
    *err = 1;
    return;
  }
  const int m = s.algorithm;
  const double eps = 100 * s.timeEpsilon;
  // output interval
  double interval;
  // An interval given by the host goes before the settings: neither nInterval nor increment is
  // looked at then.
  if (s.hosted && s.basicD && s.basicD[QIN_D_OUTPUT_INTERVAL] != 0.0) {
    interval = s.basicD[QIN_D_OUTPUT_INTERVAL];
  } else {
    const int n = s.nInterval;
    const double dT = s.increment;
    // Without an interval number dT alone gives the interval; with neither there is no output grid
    // and the run fails.
    if (n < 1) {
      if (dT <= 0) {
        say(40, 2);
        aads19_();
        *err = 1;
        return;
      }
      interval = dT;
    } else {
      const double step = (s.stopTime - s.startTime) / n;
      interval = step;
      if (dT > 0 && dT != step) {
        if (dT < step) {
          int k = nearest((s.stopTime - s.startTime) / dT);
          if (k < 1) k = 1;
          if (k > n) k = n;
          if (k != s.nInterval) {
            s.nInterval = k;
            char text[120];
            snprintf(text, sizeof text, "... number of communication intervals NCOM changed to %d\n", k);
            info(text);
          }
          interval = dT;
        } else {
          s.increment = step;
          if (fabs(step - dT) > eps) valueLine("... communication step size DT changed to ", step, 11, 5);
        }
      }
    }
  }
  // fixed step and sampling rate
  int stepsPerOutput = 1;
  // The sampling rate applies with inline mode 2 only; 0 stands for none.
  const double rate = s.basicI && s.basicI[QIN_I_INLINE] == 2 && s.basicD ? s.basicD[QIN_D_INLINE_STEP] : 0.0;
  if (!fixedStep(m)) {
    // A variable step method takes the rate as its initial step, replacing the H0 that was set.
    if (rate > 0) s.h0 = rate;
  } else {
    // A fixed step of 0 stands for one step per output interval.
    const double h = s.fixedStep != 0 ? s.fixedStep : interval;
    if (rate > 0 && rate < h) {
      s.fixedStep = rate;
      // A decrease of up to 0.1 percent goes without a note: 0.1 to 0.09995 is silent, 0.1 to 0.05
      // is not. The step is changed in both cases.
      if (rate < 0.999 * h) note("NOTE: Decreasing fixed step-size\n from %g to sampling rate %g.", h, rate);
    }
    // Read after the rate has been applied, as that may have changed it.
    const double hf = s.fixedStep;
    // Has to come before the ratio below: it keeps interval / hf at 1e9 or less, which fits an
    // int.
    if (!stepsWithinBound(s, hf != 0 ? hf : interval, interval)) {
      aads19_();
      *err = 1;
      return;
    }
    // With no separate step, or one equal to the interval, stepsPerOutput stays 1.
    if (hf != 0 && hf != interval) {
      if (interval < hf) {
        note("NOTE: Increasing output interval\n from %g to fixed step-size %g.", interval, hf);
        // Output cannot be finer than the steps, so the interval grows to one step.
        interval = hf;
      } else {
        const double ratio = interval / hf;
        // The step is kept and the interval fitted to it: 0.1 with a step of 0.03 gives 3.33, so 3
        // steps and an interval of 0.09. Here hf is smaller than the interval, so the result is at
        // least 1.
        stepsPerOutput = (int)(ratio + 0.5);
        if (fabs(ratio - stepsPerOutput) > 1e-6)
          note("NOTE: Adjusting output interval\n from %g to %g which is closest multiple of fixed step-size", interval,
               stepsPerOutput * hf);
        interval = stepsPerOutput * hf;
      }
    }
  }
  // The driver's own copy; s.increment keeps the setting and can differ from it after the
  // adjustments above.
  d.outputInterval = interval;
  d.stepsPerOutput = stepsPerOutput;
  // run start and stop
  if (s.grid == 2 && s.tgrid && s.ntgrid > 0) {
    d.runStart = s.tgrid[0];
    s.runStopTime = s.tgrid[s.ntgrid - 1];
  } else {
    d.runStart = s.startTime;
    s.runStopTime = s.stopTime;
  }
  double* XS = (double*)s.block[QR_BLOCK_SCALED_X];
  double* FS = (double*)s.block[QR_BLOCK_SCALED_XD];
  double* x0 = (double*)s.block[QR_BLOCK_X0];
  double* xd0 = (double*)s.block[QR_BLOCK_XD0];
  double* sc = (double*)s.block[QR_BLOCK_XSCALE];
  // The scaled vectors are just cleared here, over the full nxmax. They get their values further
  // down, once the signs of the scales are settled.
  for (int i = 0; i < d.nxmax; ++i) XS[i] = FS[i] = 0.0, s.X[i] = x0[i], s.XD[i] = xd0[i];
  aads19_();
  aads13_(&st);
  // The second step runs only if the first one succeeded; both share the failure exit.
  if (st == 0) aads14_(&st);
  if (st != 0) {
    aads19_();
    *err = 1;
    return;
  }
  if (fixedStep(m)) {
    d.INFO[20] = stepsPerOutput;
    d.INFO[21] = 0;
  }
  // The time is kept in three places, the simulator and the first entry of both signal blocks, and
  // they have to start out equal.
  s.currentTime = d.runStart;
  ((double*)s.block[QR_BLOCK_SIGNALS])[0] = d.runStart;
  ((double*)s.block[QR_BLOCK_SIGNALS2])[0] = d.runStart;
  // tolerances
  double* atol = (double*)s.block[QR_BLOCK_TOLERANCE];
  double* rtol = (double*)s.block[QR_BLOCK_TOLERANCE2];
  for (int i = 0; i < s.nx; ++i) {
    atol[i] = s.tolerance;
    // A negative scale is a mark: the state gets no relative tolerance, and the sign is removed.
    // With -50 and a tolerance of 1e-4 this leaves atol 1e-4, rtol 0 and scale 50.
    if (sc[i] >= 0) {
      rtol[i] = s.tolerance;
    } else {
      rtol[i] = 0.0;
      sc[i] = -sc[i];
    }
  }
  // Loosens the absolute tolerance of the active group 3 entries by 1e8, so 1e-4 becomes 1e4 and
  // they hardly count in the error test. The second loop condition keeps the index within the nx
  // states.
  if (d.ftype == 2 && s.f3 == 0 && s.f4 == 1 && m != 10) {
    const int first = d.nfActive[0] + d.nfActive[1];
    for (int i = 0; i < d.nfActive[3] && first + i < s.nx; ++i) atol[first + i] = 1e8 * s.tolerance;
  }
  // statistics
  s.resultPoints = s.acceptedSteps = s.fEvaluations = 0;
  d.evaluationsOutsideJacobian = 0;
  s.crossingEvaluations = s.jacobianEvaluations = 0;
  s.modelTimeEvents = s.inputTimeEvents = s.stateEvents = s.stepEvents = 0;
  s.totalAccepted = s.totalCrossings = s.totalJacobians = 0;
  d.loggedEvents = 0;
  // Lies before the start, so it cannot be mistaken for a crossing evaluation at the start time.
  d.lastCrossingTime = d.runStart - 1;
  d.cnt[kCntRoots] = d.cnt[kCntJacobians] = d.cnt[kCntSteps] = 0;
  // A model with crossing functions needs a method that can locate roots.
  if (s.nz > 0 && d.method.iroot == 0) {
    say(45, 2, nullptr, &s.nz, s.methodName, 8);
    aads19_();
    *err = 1;
    return;
  }
  {
    int ignored = 0, jump = 0;
    double next = s.currentTime;
    aarsa2_(&ignored, &next, &jump);
    // An event at the start itself is not pending; it has to lie after the current time. The
    // model's event below is judged likewise.
    d.inputEventPending = jump != 0 && next > s.currentTime ? 1 : 0;
    d.inputEventTime = next;
  }
  d.timeEventState = 2;
  d.modelEventPending = d.timeEventPair[0] > s.currentTime ? 1 : 0;
  // Merges the input's and the model's event into the one next event time, so both have to be
  // settled before.
  aadss3_(&d.inputEventPending, &d.modelEventPending, &d.inputEventTime, d.timeEventPair, &d.whichFirst,
          &d.timeEventState, &d.nextTimeEvent);
  // Divides by the scales, which the tolerance loop has made non-negative. The unscaled vectors
  // are loaded again from the start values.
  for (int i = 0; i < s.nx; ++i) XS[i] = x0[i] / sc[i], FS[i] = xd0[i] / sc[i], s.X[i] = x0[i], s.XD[i] = xd0[i];
  // Grid 4 asks blosit_ for the interval. No answer, or an answer of 0, gives a warning and keeps
  // the interval worked out above.
  if (s.grid == 4) {
    int flag = 0;
    double value = 0.0;
    blosit_(&flag, &value);
    if (!flag || value == 0.0)
      say(72, 1, &d.outputInterval);
    else
      d.outputInterval = value;
  }
  s.maxOrder = d.method.iiord > 0 ? d.method.iiord : 0;
  // Starts at the length of the whole run and the maximum at 0, so that real steps can lower the
  // one and raise the other.
  s.minStep = s.nx != 0 ? s.runStopTime - d.runStart : 0.0;
  s.maxStep = 0.0;
  d.evaluationLimit = s.fmax;
  d.tcomPosition = 0;
  // The output times all begin at the start of the run, which is itself an output point, as
  // atOutputPoint says below.
  d.nextOutput = d.tout = d.lastTout = d.runStart;
  for (int& c : d.failureCounts) c = 0;
  d.stalledCalls = 0;
  d.gridCounter = 0;
  d.stopWord = d.runResult = 0;
  d.restartRequest = 0;
  d.timeEvent = d.stateEvent = d.stepEvent = d.inputEvent = d.atEvent = 0;
  d.atOutputPoint = 1;
  // Lies a little before the stop time, relative to its size, so that rounding does not leave a
  // tiny last step: for a stop time of 10 it is 100 times timeEpsilon earlier. For a stop time of
  // 0 it is exactly 0.
  s.runTargetThreshold = s.runStopTime - 10 * s.timeEpsilon * fabs(s.runStopTime);
}

// Terminal section of the model; answers 1 when the model accepted it.
int aadsbt_(double* outputs) {
  SimulatorState& s = S();
  DriverState* d = dsDriver();
  // Set before the test below, so it also records a call that found no run to close.
  if (d) d->terminalCalled = 1;
  if (!s.X || !d) return 1;  // no run was set up: no terminal section
  int block = 1, runStatus = 0, err = 0;
  double t = s.currentTime;
  aadcbt_(&block, &runStatus, &t, s.X, s.XD, s.U, outputs, &err);
  // A run status set by the terminal section leads to the same call as the failing exits of
  // aadsbi_.
  if (runStatus != 0) aads19_();
  // Some nonzero codes count as accepted too: -999 and -995 to -990. So -992 answers 1, while -996
  // or 1 answers 0.
  return err == 0 || err == -999 || (err >= -995 && err <= -990) ? 1 : 0;
}

}  // extern "C"
