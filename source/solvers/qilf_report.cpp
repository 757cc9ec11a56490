// Reports of the nonlinear solver: vectors with names, the summary of a
// solved system and the report of a system that was not solved.
#include <float.h>
#include <math.h>
#include <string.h>

#include "qilf.h"
#include "qilf_msg.h"

namespace {

// System numbers count from 1 and index the counter arrays at systemNumber - 1. A null capacity
// counts as invalid, so callers then leave the counters unread.
bool validSystem(int systemNumber, const int* capacity) {
  return capacity && systemNumber >= 1 && systemNumber <= *capacity;
}

}  // namespace

extern "C" {

// Prints a vector with one line per element when names are given, and otherwise passes the whole
// vector to a single message call. A null entry in names prints as an empty name, and indent
// applies only to the named form.
void qilnlinf2_(int n, const double* values, const char* const* names, int indent) {
  if (!names) {
    quillrunmessagedoubles_("", values, &n, 0);
    return;
  }
  // Clamping indent to 0..100 leaves at least 40 characters for the name and keeps the memset
  // inside the buffer.
  const int blanks = indent < 0 ? 0 : (indent > 100 ? 100 : indent);
  // Blanks and name together take at most 140 characters. With the dots and the equals sign the
  // line ends at 146 plus the terminator, well inside the 260 bytes.
  const int room = 140 - blanks;
  for (int i = 0; i < n; ++i) {
    char line[260];
    memset(line, ' ', (size_t)blanks);
    int k = blanks;
    const char* name = names[i] ? names[i] : "";
    const int len = (int)strlen(name);
    if (len > room) {
      memcpy(line + k, name, (size_t)room);
      k += room;
      memcpy(line + k, "...", 3);
      k += 3;
    } else {
      memcpy(line + k, name, (size_t)len);
      k += len;
    }
    // Copies four bytes so that the terminator comes along; the strlen on the next line depends on
    // it, as nothing else ends the string.
    memcpy(line + k, " = ", 4);
    quillrunmessagedouble_(line, &values[i], (int)strlen(line));
  }
}

// Reports a solved system: the residual norm, the accumulated counts if they are available, then x
// with its names and the residual without names.
void qilnlinf1_(const int* systemNumber, const int* n, const double* x, const double* residual,
                const int* residualCounts, const int* jacobianCounts, const int* systemCapacity,
                const char* const* names) {
  const int nn = *n;
  double m = 0.0;
  // fmax returns its other operand when one is NaN, so a NaN component does not show in the norm,
  // only in the residual vector printed below.
  for (int i = 0; i < nn; ++i) m = fmax(m, fabs(residual[i]));
  quillrunmessagedouble_("  Solution: Infinity-norm of residue = ", &m, 39);
  const int sn = *systemNumber;
  // The counts are left out for an invalid system number, a missing array or a count of zero,
  // while the vectors are still printed.
  if (validSystem(sn, systemCapacity) && residualCounts && residualCounts[sn - 1] > 0) {
    const int f = residualCounts[sn - 1];
    // A missing Jacobian counter is treated as zero, which selects the longer residue label and
    // drops the Jacobian line.
    const int j = jacobianCounts ? jacobianCounts[sn - 1] : 0;
    if (j > 0)
      QuillrunMessageInt_("            Acc. number of residue     calc.:", &f, 45);
    else
      QuillrunMessageInt_("            Acc. number of residue calculations:", &f, 48);
    if (j > 0) QuillrunMessageInt_("            Acc. number of symbolic Jacobian calc.:", &j, 51);
  }
  qilnlinf2_(nn, x, names, 0);
  QuillrunMessageSeverity(0, "Residual:");
  qilnlinf2_(nn, residual, nullptr, 0);
}

// Reports a failed solve in up to four parts: a header, a list of common causes, the solver's stop
// reason with its counts, and the numerical state with the last x and residual. The options word
// decides how much appears. It only reports: it returns 0 on both paths, and the one thing it
// changes is the caller's firstFailureShown flag.
int qilnlerr_(const double* time, const int* systemNumber, const int* info, const int* n, const int* type,
              const double* tolerance, const double* x, const double* residual, const int* residualCounts,
              const int* jacobianCounts, const int* systemCapacity, const char* const* names, const double* r,
              const char* tag, int phase, int options, int* firstFailureShown) {
  const int nn = *n;
  QuillrunMessageSeverity(1, "\nWarning: Failed to solve nonlinear system using Newton solver.");
  // phase 0 stands for initialization throughout this function; it also selects the wording of the
  // causes and one of the hints below.
  if (phase == 0)
    qil::msgf(1, "  During initialization at time: %.16G", *time);
  else
    qil::msgf(1, "  Time: %.16G", *time);
  if (tag) qil::msgf(1, "  %.400s", tag);

  // With none of these options set, the report ends after the header and a hint on how to get
  // more. The hint appears once per flag; with a null flag there is no memory and it is repeated
  // at each failure.
  if (!(options & (QIL_OPT_LOG_RESULTS | QIL_OPT_LOG_ITERATIONS | QIL_OPT_DEBUG | QIL_OPT_DETAILED_FAILURE))) {
    if (!firstFailureShown || *firstFailureShown == 0) {
      QuillrunMessageSeverity(
          1,
          "  For debugging information enable\n"
          "  Simulation/Setup/Debug/Nonlinear solver diagnostics/Detailed logging of failed nonlinear "
          "solutions.");
      if (firstFailureShown) *firstFailureShown = 1;
    }
    return 0;
  }

  QuillrunMessageSeverity(1, "");
  // The long list of causes is printed only while the flag is still 0, and later failures point
  // back to it. The short path above sets the same flag, so a hint given there also suppresses the
  // list here.
  if (firstFailureShown && *firstFailureShown) {
    QuillrunMessageSeverity(1, "  For debugging help refer to the first error message of this type.");
  } else {
    QuillrunMessageSeverity(1, "  Common causes:");
    // Initialization gets extra advice on initial conditions, homotopy and storing variables,
    // which does not apply to a failure later in the simulation.
    if (phase == 0) {
      QuillrunMessageSeverity(1,
                              "   * The system of equations has no solution - the residual will be above zero.\n"
                              "     - This may be caused by initial conditions not being fully specified, check the "
                              "translation log.\n"
                              "     - In some cases the event-logic can cause this.");
      QuillrunMessageSeverity(1,
                              "   * Starting values are too far from the solution, see homotopy in the manual.\n"
                              "     - In rare cases this could occur at events.");
      QuillrunMessageSeverity(
          1,
          "   * The equations are too discontinuous for the nonlinear solver - the residual will have "
          "knees.\n"
          "     - Likely caused by over-using noEvent.");
      QuillrunMessageSeverity(1,
                              "  Especially consider the first two items above when the nonlinear solver fails during "
                              "initialization.");
      QuillrunMessageSeverity(1, "");
      QuillrunMessageSeverity(1, "  To get more information consider the options:");
      QuillrunMessageSeverity(
          1, "   * Simulation/Setup/Translation/Generate listing of translated Modelica code in dsmodel.mof");
      QuillrunMessageSeverity(1, "   * Simulation/Setup/Translation/List non-linear iteration variables");
      QuillrunMessageSeverity(1,
                              "   * Simulation/Setup/Debug/Store variables after failed initialization\n"
                              "     - If a failure to solve a nonlinear equation caused failed initialization.");
    } else {
      QuillrunMessageSeverity(1,
                              "   * The system of equations has no solution - the residual will be above zero.\n"
                              "     - In some cases the event-logic can cause this.");
      QuillrunMessageSeverity(1,
                              "   * Starting values are too far from the solution.\n"
                              "     - In rare cases this could occur at events.");
      QuillrunMessageSeverity(
          1,
          "   * The equations are too discontinuous for the nonlinear solver - the residual will have "
          "knees.\n"
          "     - Likely caused by over-using noEvent.");
      QuillrunMessageSeverity(1, "");
      QuillrunMessageSeverity(1, "  To get more information consider the options:");
      QuillrunMessageSeverity(
          1, "   * Simulation/Setup/Translation/Generate listing of translated Modelica code in dsmodel.mof");
      QuillrunMessageSeverity(1, "   * Simulation/Setup/Translation/List non-linear iteration variables");
    }
    QuillrunMessageSeverity(1, "   * The options under the group Simulation/Setup/Debug/Nonlinear solver diagnostics");
    if (firstFailureShown) *firstFailureShown = 1;
  }

  QuillrunMessageSeverity(1, "");
  // This mask differs from the one above: it lacks QIL_OPT_DETAILED_FAILURE, so with that option
  // alone the stop reason and the counts are left out, while the numerical part below still
  // follows.
  if (options & (QIL_OPT_LOG_RESULTS | QIL_OPT_LOG_ITERATIONS | QIL_OPT_DEBUG | QIL_OPT_COLLECT_TAGS)) {
    // Values other than 0, 2, 3 and 4 fall to the default, which prints the number itself.
    switch (*info) {
      case 0:
        QuillrunMessageSeverity(1, "  The nonlinear solver stopped due to:");
        QuillrunMessageSeverity(1, "   * Improper input parameters (wrong initialization)");
        break;
      case 2:
        QuillrunMessageSeverity(1, "  The nonlinear solver stopped since:");
        QuillrunMessageSeverity(1, "   * Number of calls to nonlinear solver QilNL has reached or exceeded");
        {
          // The limit is recomputed here from the system size and must agree with the one the
          // solver applies. For nn = 4 it is 1000 calls with type 2 and 500 otherwise, including
          // when type is null.
          const int calls = (type && *type == 2) ? 200 * (nn + 1) : 100 * (nn + 1);
          QuillrunMessageIntSev_(1, "     the maximum allowed number of function calls=", &calls, 50);
        }
        break;
      case 3:
        QuillrunMessageSeverity(1, "  The nonlinear solver stopped since:");
        qil::msgf(1, "   * The tolerance of %G is too small. No further improvement", *tolerance);
        QuillrunMessageSeverity(1, "     in the approximate solution is possible.");
        break;
      case 4:
        QuillrunMessageSeverity(1, "  The nonlinear solver stopped since:");
        QuillrunMessageSeverity(1, "   * Iteration is not making good progress.");
        break;
      default:
        qil::msgf(1, "  Argument INFO = %d of solver QilNL is wrong.", *info);
        break;
    }
    const int sn = *systemNumber;
    // Each counter is printed on its own condition, so a system without a Jacobian count still
    // shows its residual count.
    if (validSystem(sn, systemCapacity)) {
      if (residualCounts && residualCounts[sn - 1] > 0)
        QuillrunMessageIntSev_(1, "  Accumulated number of residual calculations:", &residualCounts[sn - 1], 46);
      if (jacobianCounts && jacobianCounts[sn - 1] > 0)
        QuillrunMessageIntSev_(1, "  Accumulated number of symbolic Jacobian calculations:", &jacobianCounts[sn - 1],
                               55);
    }
    QuillrunMessageSeverity(1, "");
  }

  // The sum is computed even when r is null, because the end of the report uses it to decide
  // whether the residual is worth printing.
  double s = 0.0;
  for (int i = 0; i < nn; ++i) s += fabs(residual[i]);
  if (r) {
    // An empty system keeps both values at 1, which gives a condition estimate of 1 and avoids
    // dividing by zero.
    double big = 1.0, small = 1.0;
    if (nn > 0) {
      big = 0.0;
      small = DBL_MAX;
      int pos = 1;
      for (int j = 1; j <= nn; ++j) {
        const double d = fabs(r[pos]);
        big = fmax(big, d);
        small = fmin(small, d);
        pos += nn - j + 1;
      }
    }
    // The zero test has to come before the divisions. Otherwise, magnitudes of 8 and 0.002, for
    // example, give an inverse norm estimate of 500 and a condition estimate of 4000.
    if (small == 0.0)
      QuillrunMessageSeverity(1, "  The Jacobian is estimated to be singular.");
    else
      qil::msgf(1, "  Jacobian inverse norm estimate: %g\n  Condition number estimate: %g", 1.0 / small,
                big / small);
    // A sum at or above DBL_MAX, infinity included, is read as a residual that could not be
    // evaluated, and is explained in words in place of the number.
    if (s >= DBL_MAX)
      QuillrunMessageSeverity(1, "  Failed to evaluate any residual. Try to give better start-values.");
    else
      qil::msgf(1, "  1-norm of the residual = %G", s);
    // The order of these tests matters: a large residual is blamed on the start values before
    // singularity is considered. For nn = 1 big equals small, so their ratio tells nothing and an
    // absolute limit of 0.01 is used; larger systems count as near singular once the ratio passes
    // 1e6.
    if (s > 1e6) {
      QuillrunMessageSeverity(1, "  The residual is large, using better start values can be a solution.");
    } else if ((nn == 1 && small < 0.01) || big > 1e6 * small) {
      QuillrunMessageSeverity(
          1,
          "  The estimates indicate that the Jacobian is close to singular, suggesting that there is no "
          "solution.");
      if (s < 0.001) {
        QuillrunMessageSeverity(1, "   - Especially since the norm of the last residual vector is small.");
        // The advice on physical limits is given only after initialization.
        if (phase != 0) QuillrunMessageSeverity(1, "   - Check if any variable has reached its physical limit.");
      }
    } else if (s < 0.001) {
      QuillrunMessageSeverity(1,
                              "  The residual is small, but it is not clear that it is close to a singular point.\n"
                              "   - It could be that there are discontinuities (knees).");
    }
  }

  QuillrunMessageSeverity(1, "");
  QuillrunMessageSeverity(1, "  Last value of the solution:");
  qilnlinf2_(nn, x, names, 4);
  // A sum that is infinite or NaN fails this test, so the residual vector is then left out and the
  // report ends with the solution.
  if (s < DBL_MAX) {
    QuillrunMessageSeverity(1, "  Last value of the residual:");
    quillrunmessagedoublesSevIndent_(0, "", residual, &nn, 0, 4);
  }
  QuillrunMessageSeverity(1, " ");
  return 0;
}

}  // extern "C"
