// Settings and values of a simulator object: the copies between the input
// record and the run parameters, experiment, method and settings, String
// parameters, snapshots, input and output derivatives, directional
// derivatives and the block copies of the state copy.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "qin_model.h"
#include "qin_runtime.h"
#include "quillrun.h"

namespace {

// Moves settings and values between the input record, the run parameters and the numeric blocks of
// a simulator object, and computes its Jacobians. aquillrun2com spreads the record over the
// object, com2aquillrun gathers it back, and finalCom2aquillrun rewrites it so that a run can
// continue from the current point; snapshots are built from these three. Functions given an object
// enter it before using helpers that work on the current one and must leave it on each path out.
// Directional derivatives reuse stored matrices until jacobianStale is set. The block copies at
// the end save and restore work blocks.
SimulatorState& current() { return *quillrunCurrentSimulator(); }

// process-wide: analytic Jacobians through the sparse direct solver
int gSparseAnalytic = 0;

// Blocks are stored untyped, so this is meant for the blocks that hold doubles.
double* blockOf(SimulatorState& s, int b) { return (double*)s.block[b]; }

// the next element of a block, or null past its length
double* nextOf(SimulatorState& s, int b, int* i) {
  // The index moves on even when nothing is returned, so later rows keep their own element
  // numbers.
  double* p = blockOf(s, b);
  if (!p || *i >= s.blockLength[b]) {
    ++*i;
    return nullptr;
  }
  return p + (*i)++;
}

// com2aquillrun sets the scales of the start states to 1.0; callers that go on using the object
// call this afterwards to compute them again from the record.
void refillScales(SimulatorState& s) {
  double* scale = blockOf(s, QR_BLOCK_XSCALE);
  if (scale) aquillrunXscale(&s.input, scale);
}

// Derivatives and outputs at X, U (operation code 2); true when it succeeded.
bool evaluateAt(SimulatorState& s, double* F, double* Y) {
  double* work = blockOf(s, QR_BLOCK_DUSER);
  int* dims = (int*)s.block[QR_BLOCK_IUSER];
  if (!work || !dims) return false;
  int demand = DemandDerivatives, validity = 0, ierr = 0;
  double t = s.currentTime;
  // One work block receives all results back to back: derivatives, outputs, then the sections of
  // nw and nz elements, then the remainder. With nx = 3, ny = 2 and nw = 4 the sections start at
  // 0, 3, 5 and 9. The evaluation reads X and U in place, which is how Differences feeds it moved
  // values.
  dsblock_(&demand, &validity, &t, s.X, s.XD, s.U, blockOf(s, QR_BLOCK_DP), (int*)s.block[QR_BLOCK_IP],
           (int*)s.block[QR_BLOCK_LP], work, work + s.nx, work + s.nx + s.ny, work + s.nx + s.ny + s.nw,
           work + s.nx + s.ny + s.nw + s.nz, dims + QIN_DSBLOCK_DIMENSIONS, s.cuser, &ierr);
  // On failure F and Y keep their old contents.
  if (!qiErrIsSuccess(ierr)) return false;
  if (s.nx > 0) memcpy(F, work, sizeof(double) * (size_t)s.nx);
  if (s.ny > 0) memcpy(Y, work + s.nx, sizeof(double) * (size_t)s.ny);
  return true;
}

// The old contents are lost, even when the size is unchanged. A size of 0 leaves a null pointer
// and counts as success.
bool reallocZeroed(double** p, size_t n) {
  free(*p);
  *p = n ? (double*)calloc(n, sizeof(double)) : nullptr;
  return n == 0 || *p != nullptr;
}

// The difference quotients of [F; Y] over [x; u], column by column or by
// the column groups of the model's table.
struct Differences {
  // Holds references into the object's own arrays, so ensureJacAllocation must have run with jac
  // equal to 0 before one is built, and the arrays must not be reallocated while it lives.
  SimulatorState& s;
  const int nx, nu, ny;
  // Borrowed work arrays: the F arrays have nx elements, the Y arrays ny, and the steps and kept
  // values one per column of [x; u].
  double *Fp, *Fm, *F0, *Yp, *Ym, *Y0, *dp, *dm, *kept;
  // plus and minus tell which sides of the last evaluation succeeded. haveCurrent marks F0 and Y0
  // as filled; they serve all later columns because the point is restored after each one.
  bool plus = false, minus = false, haveCurrent = false;

  explicit Differences(SimulatorState& state)
      : s(state),
        nx((int)state.jacNx),
        nu((int)state.jacNu),
        ny((int)state.jacNy),
        Fp(state.jacWork[0]),
        Fm(state.jacWork[1]),
        F0(state.jacWork[2]),
        Yp(state.jacWork[3]),
        Ym(state.jacWork[4]),
        Y0(state.jacWork[5]),
        dp(state.jacWork[6]),
        dm(state.jacWork[7]),
        kept(state.jacWork[8]) {}

  // Columns count states first and inputs after them: with nx = 3, column 4 is U[1].
  double* place(int c) { return c < nx ? &s.X[c] : &s.U[c - nx]; }

  // The factor is the square root of the double precision epsilon, scaled by the value's size but
  // never by less than 1. A value of 0.5 moves by about 1.49e-8 and one of -200 by about -2.98e-6,
  // so the first step leads away from zero.
  static double perturbation(double v) {
    const double magnitude = fabs(v) > 1.0 ? fabs(v) : 1.0;
    return v < 0.0 ? -1.4901161193847656e-8 * magnitude : 1.4901161193847656e-8 * magnitude;
  }

  // Evaluates with the m columns (list[i] - base) moved by +delta, then by
  // -delta; false when both sides failed or the current point needed for
  // one side failed.
  bool evaluate(const int* list, int m, int base) {
    for (int i = 0; i < m; ++i) {
      const int c = list[i] - base;
      double* z = place(c);
      // The original value is kept because adding and subtracting the step may not return to it
      // exactly.
      kept[c] = *z;
      *z = kept[c] + perturbation(kept[c]);
      // The step is read back after rounding, so the quotient divides by the distance really
      // moved.
      dp[c] = *z - kept[c];
    }
    plus = evaluateAt(s, Fp, Yp);
    for (int i = 0; i < m; ++i) {
      const int c = list[i] - base;
      double* z = place(c);
      *z = kept[c] - perturbation(kept[c]);
      dm[c] = *z - kept[c];
    }
    minus = evaluateAt(s, Fm, Ym);
    // The point must be restored before the evaluation at the current point below, and also when
    // both sides failed.
    for (int i = 0; i < m; ++i) *place(list[i] - base) = kept[list[i] - base];
    if (plus && minus) return true;
    if (!plus && !minus) return false;
    // one side failed: a one-sided difference against the current point
    if (!haveCurrent && !evaluateAt(s, F0, Y0)) return false;
    haveCurrent = true;
    return true;
  }

  // With both sides the divisor is dp - dm, the whole distance between the two points, since dm
  // has the opposite sign. With one side the current point takes the place of the other.
  double quotient(int r, int c) const {
    const double* P = r < nx ? Fp : Yp;
    const double* M = r < nx ? Fm : Ym;
    const double* Z = r < nx ? F0 : Y0;
    const int i = r < nx ? r : r - nx;
    if (plus && minus) return (P[i] - M[i]) / (dp[c] - dm[c]);
    if (plus) return (P[i] - Z[i]) / dp[c];
    return (M[i] - Z[i]) / dm[c];
  }

  // Row r of [F; Y], column c of [x; u] into A, B, C or D.
  void store(int r, int c) {
    // The matrices are stored column by column. With nx = 3, row 1 and column 2 go to A[1 + 3 *
    // 2], element 7; row 3 is the first output and goes to C or D.
    double* block = r < nx ? (c < nx ? s.jacA : s.jacB) : (c < nx ? s.jacC : s.jacD);
    const int64_t rows = r < nx ? nx : ny;
    block[(r < nx ? r : r - nx) + rows * (c < nx ? c : c - nx)] = quotient(r, c);
  }
};

// Clears the in-Jacobian mark on every early way out and supplies the error code 2 that the
// callers pass on.
int failedJacobian(SimulatorState& s) {
  if (s.basicI) s.basicI[QIN_I_IN_JACOBIAN] = 0;
  aprint(2, " Failed to compute values at vicinity of states and inputs\n");
  return 2;
}

// A table set through quillrunJacobianGroups takes precedence over the model's own; the maps below
// follow the same rule and must match the table in use.
const int* groupTable() { return quillrunJacobianGroups ? quillrunJacobianGroups : QJacobianCG_; }
const QJacobianGroupMap* groupMaps() { return quillrunJacobianMaps ? quillrunJacobianMaps : QJacobianGC2_; }

// The second grouping of the table (the columns of [x; u]): the position of
// its group count and the index of its first map; false when the table
// has none.
bool secondGrouping(int* at, int* firstMap) {
  // Each grouping is a group count followed by the groups, and each group is its size followed by
  // its columns.
  const int* cg = groupTable();
  if (cg[0] < 1) return false;
  int k = 0;
  const int first = cg[k++];
  // Skips the groups of the first grouping. For 2, 1, 5, 2, 3, 4 it goes from position 1 to 3 and
  // then 6, where the second group count stands; that grouping's maps start at index 2.
  for (int g = 0; g < first; ++g) k += 1 + cg[k];
  if (cg[k] < 1) return false;
  *at = k;
  *firstMap = first;
  return true;
}

// Moves one column at a time, which takes two evaluations per state and input, plus one at the
// current point if a side fails. The base of 0 says that j already counts from 0.
int columnByColumn(SimulatorState& s) {
  Differences d(s);
  for (int j = 0; j < d.nx + d.nu; ++j) {
    if (!d.evaluate(&j, 1, 0)) return failedJacobian(s);
    for (int r = 0; r < d.nx + d.ny; ++r) d.store(r, j);
  }
  return 0;
}

// Every row of a group is attributed to the one column of the group it
// depends on, by the group's map; rows of no column stay zero.
int byGroups(SimulatorState& s, int at, int firstMap) {
  Differences d(s);
  const int* cg = groupTable();
  const int n = d.nx + d.nu, rows = d.nx + d.ny;
  // Rows that no map mentions are never stored, so old values have to be cleared first.
  if (s.jacA) memset(s.jacA, 0, sizeof(double) * (size_t)d.nx * d.nx);
  if (s.jacB) memset(s.jacB, 0, sizeof(double) * (size_t)d.nx * d.nu);
  if (s.jacC) memset(s.jacC, 0, sizeof(double) * (size_t)d.ny * d.nx);
  if (s.jacD) memset(s.jacD, 0, sizeof(double) * (size_t)d.ny * d.nu);
  const int groups = cg[at++];
  for (int g = 0; g < groups; ++g) {
    const int m = cg[at];
    const int* list = cg + at + 1;
    at += 1 + m;
    // Maps are numbered on from those of the first grouping, one per group, empty groups included.
    const QJacobianGroupMap& e = groupMaps()[firstMap + g];
    if ((e.kind != 0 && e.kind != 1) || !e.map || m < 0) return failedJacobian(s);
    // Table columns count from 1. They are checked before the evaluation because place would
    // otherwise index X or U out of range.
    for (int i = 0; i < m; ++i)
      if (list[i] < 1 || list[i] > n) return failedJacobian(s);
    if (m == 0) continue;
    // All columns of the group move in the same two evaluations; this gives right quotients as
    // long as no row depends on two of them.
    if (!d.evaluate(list, m, 1)) return failedJacobian(s);
    // Kind 0 has one entry per row: the column it depends on, counted from 1, or 0 for none. With
    // 2, 0, 5 the first row belongs to column 2 and the second to no column.
    if (e.kind == 0) {
      for (int r = 0; r < rows; ++r) {
        const int c = e.map[r];
        if (c < 0 || c > n) return failedJacobian(s);
        if (c > 0) d.store(r, c - 1);
      }
    } else {
      // Kind 1 starts with the number of entries, each made of a column, a row count and the rows.
      // The map 1, 4, 2, 1, 3 has one entry and gives rows 1 and 3 to column 4.
      int k = 1;
      for (int entry = 0; entry < e.map[0]; ++entry) {
        const int c = e.map[k], count = e.map[k + 1];
        k += 2;
        if (c < 1 || c > n || count < 0) return failedJacobian(s);
        for (int i = 0; i < count; ++i) {
          const int r = e.map[k + i];
          if (r < 1 || r > rows) return failedJacobian(s);
          d.store(r - 1, c - 1);
        }
        k += count;
      }
    }
  }
  return 0;
}

// The mark in basicI stands while the model is evaluated at moved points and is cleared again on
// success and failure alike.
int numericJacobian(SimulatorState& s) {
  if (s.basicI) s.basicI[QIN_I_IN_JACOBIAN] = 1;
  int at = 0, firstMap = 0;
  const int r = secondGrouping(&at, &firstMap) ? byGroups(s, at, firstMap) : columnByColumn(s);
  if (s.basicI) s.basicI[QIN_I_IN_JACOBIAN] = 0;
  return r;
}

// A snapshot read into a copy of the record: its parts and values into the
// object's record and table.
void takeSnapshot(SimulatorState& s, SimulationInput* copy) {
  s.input.experiment = copy->experiment;
  s.input.method = copy->method;
  s.input.settings = copy->settings;
  // The time grid changes owner. Clearing the copy's pointer keeps the later deletion of the copy
  // from reaching it.
  free(s.input.tgrid);
  s.input.tgrid = copy->tgrid;
  s.input.ntgrid = copy->ntgrid;
  copy->tgrid = nullptr;
  copy->ntgrid = 0;
  VariableTable& t = s.vt;
  // The file may hold more or fewer rows than the table, so the shorter count is used.
  const int n = copy->ni < t.nRows ? copy->ni : t.nRows;
  int strings = 0;
  for (int r = 0; t.rows && copy->initialValue && r < n; ++r) {
    InitialValueEntry& row = t.rows[r];
    // A row whose category differs from the table's row at the same place is not taken over; the
    // table keeps its value.
    if (row.category != copy->initialValue[r].category) continue;
    row.value = copy->initialValue[r].value;
    row.weight = copy->initialValue[r].weight;
    row.minimum = copy->initialValue[r].minimum;
    row.maximum = copy->initialValue[r].maximum;
    row.nominal = copy->initialValue[r].nominal;
    row.kind = copy->initialValue[r].kind;
    if (row.category == 8) {
      // the value of a String parameter: into the object's own copy when it has one
      const char* text = copy->initialDescription ? copy->initialDescription[r] : nullptr;
      if (text && s.localStrings && strings < s.nLocalStrings) QuillrunSetString(&s, 8, strings, text);
      // Counts the String parameter rows also when the text was not taken, so later texts reach
      // the right index.
      ++strings;
    }
  }
}

// A row of kind `kind` takes the next of the n values of `from` (when there
// is one); the index moves on either way.
void takeNext(InitialValueEntry& row, unsigned char kind, const double* from, int& i, int n) {
  row.kind = kind;
  if (from && i < n) row.value = from[i];
  ++i;
}

}  // namespace

extern "C" {

// While these are null, the model's own tables are used.
const int* quillrunJacobianGroups = nullptr;
const QJacobianGroupMap* quillrunJacobianMaps = nullptr;

// Spreads the record over the current object: experiment, method and settings first, then the rows
// by category. Parameters, start states and start derivatives each have a running index, so their
// rows must stand in block order. Rows of other categories, except String parameters, are passed
// over.
void aquillrun2com(SimulationInput* input) {
  if (!input) return;
  SimulatorState& s = current();
  const QuillrunExperiment& e = input->experiment;
  s.startTime = s.currentTime = e.StartTime;
  s.stopTime = e.StopTime;
  s.runStopTime = e.StopTime;
  s.increment = e.Increment;
  s.tolerance = e.Tolerance;
  s.fixedStep = e.MaxFixedStep;
  s.nInterval = e.nInterval;
  s.algorithm = e.Algorithm;
  const QuillrunMethod& m = input->method;
  // The sign and the bits 0x10, 0x20 and 0x40 are options packed into the grid number. A grid of
  // -33 is 0x21 with a sign: the grid becomes 1, and both the steady state time axis and the stop
  // at steady state are switched on.
  s.grid = abs(m.grid) & ~(0x10 | 0x20 | 0x40);
  if (m.grid < 0) {
    s.stopAtSteadyStateOnly = 1;
    s.negativeGridFlags[0] = s.negativeGridFlags[1] = 1;
  }
  const int g = abs(m.grid);
  // Options are switched on here but not off; a grid without them leaves the object's earlier
  // flags in place.
  if (g & 0x10) s.steadyStateDetection = 1;
  if (g & 0x20) s.steadyStateTimeAxis = 1;
  if (g & 0x40) s.gridFlag40 = 1;
  s.nt = m.nt, s.dense = m.dense, s.evgrid = m.evgrid, s.evu = m.evu, s.evuord = m.evuord, s.error = m.error;
  // A jac of 0 selects difference quotients and is kept, whatever the record asks for.
  if (s.jac != 0) s.jac = m.jac;
  gSparseAnalytic = s.jac > 1;
  s.xd0c = m.xd0c, s.f3 = m.f3, s.f4 = m.f4, s.f5 = m.f5, s.debug = m.debug, s.pdebug = m.pdebug, s.fmax = m.fmax;
  s.ordmax = m.ordmax, s.hmax = m.hmax, s.hmin = m.hmin, s.h0 = m.h0, s.teps = m.teps, s.eveps = m.eveps;
  s.eviter = m.eviter, s.delaym = m.delaym, s.fexcep = m.fexcep, s.tscale = m.tscale, s.shared = m.shared;
  s.memkey = m.memkey;
  s.settings = input->settings;
  if (input->ntgrid > 0) {
    // The grid is shared with the record, not copied, so the record must keep it for as long as
    // the object uses it.
    s.ntgrid = input->ntgrid;
    s.tgrid = input->tgrid;
  } else {
    s.ntgrid = 0;
  }
  int ip = 0, ix = 0, id = 0, is = 0;
  const int nsp = s.vt.nStringParameters;
  if (nsp > 0 && !s.stringValues) s.stringValues = (char**)calloc((size_t)nsp, sizeof(char*));
  for (int r = 0; input->initialValue && r < input->ni; ++r) {
    const InitialValueEntry& row = input->initialValue[r];
    if (row.category == 1) {
      if (double* p = nextOf(s, QR_BLOCK_DP, &ip)) *p = row.value;
    } else if (row.category == 2) {
      double* scale = blockOf(s, QR_BLOCK_XSCALE);
      // The element number is noted before nextOf moves the index, so the start value and its
      // scale belong to the same state.
      const int k = ix;
      if (double* p = nextOf(s, QR_BLOCK_X0, &ix)) *p = row.value;
      if (scale && k < s.blockLength[QR_BLOCK_XSCALE])
        scale[k] = aquillrunGetScale(row.minimum, row.maximum, row.nominal);
    } else if (row.category == 3) {
      if (double* p = nextOf(s, QR_BLOCK_XD0, &id)) *p = row.value;
    } else if (row.category == 8) {
      // Just the pointer is stored; the text remains the record's.
      if (s.stringValues && is < nsp && input->initialDescription) s.stringValues[is] = input->initialDescription[r];
      ++is;
    }
  }
  aadcp2_();
}

// Gathers the current object's parameters into the record, the reverse of aquillrun2com. The
// record's row arrays become those of the variable table, so later changes to its rows change the
// table itself. The time grid is dropped and the scales are set to 1.0.
void com2aquillrun(SimulationInput* input) {
  if (!input) return;
  SimulatorState& s = current();
  QuillrunExperiment& e = input->experiment;
  e.StartTime = s.startTime;
  e.StopTime = s.stopTime;
  e.Increment = s.increment;
  e.nInterval = s.nInterval;
  e.Tolerance = s.tolerance;
  e.MaxFixedStep = s.fixedStep;
  e.Algorithm = s.algorithm;
  QuillrunMethod& m = input->method;
  m.grid = s.grid, m.nt = s.nt, m.dense = s.dense, m.evgrid = s.evgrid, m.evu = s.evu, m.evuord = s.evuord;
  m.error = s.error, m.jac = s.jac, m.xd0c = s.xd0c, m.f3 = s.f3, m.f4 = s.f4, m.f5 = s.f5, m.debug = s.debug;
  m.pdebug = s.pdebug, m.fmax = s.fmax, m.ordmax = s.ordmax, m.hmax = s.hmax, m.hmin = s.hmin, m.h0 = s.h0;
  m.teps = s.teps, m.eveps = s.eveps, m.eviter = s.eviter, m.delaym = s.delaym, m.fexcep = s.fexcep;
  m.tscale = s.tscale, m.shared = s.shared, m.memkey = s.memkey;
  input->settings = s.settings;
  VariableTable& t = s.vt;
  input->np = t.count[6];
  input->nx = t.count[0];
  input->nu = t.count[1];
  input->ny = t.count[2];
  input->nw = t.count[4];
  // States count twice, once for the start value and once for the derivative. Two parameters,
  // three states, one output, one input and one String parameter give 2 + 6 + 1 + 1 + 1 = 11 rows.
  input->ni = t.rows ? t.count[6] + 2 * t.count[0] + t.count[2] + t.count[1] + t.count[4] + t.nStringParameters : 0;
  // Never more rows than the table really holds, since the loop below and later readers rely on
  // ni.
  if (t.rows && input->ni > t.nRows) input->ni = t.nRows;
  input->initialName = t.rowNames;
  input->initialDescription = t.rowDescriptions;
  input->initialValue = t.rows;
  // The grid is freed for the object's own record alone. The object's pointer is cleared below
  // because aquillrun2com made it point to the same memory.
  if (input == &s.input) free(input->tgrid);
  input->ntgrid = 0;
  input->tgrid = nullptr;
  s.tgrid = nullptr;
  s.ntgrid = 0;
  int ip = 0, ix = 0, id = 0;
  double* scale = blockOf(s, QR_BLOCK_XSCALE);
  for (int r = 0; t.rows && r < input->ni; ++r) {
    InitialValueEntry& row = t.rows[r];
    if (row.category == 2) {
      const int k = ix;
      if (double* p = nextOf(s, QR_BLOCK_X0, &ix)) row.value = *p;
      if (scale && k < s.blockLength[QR_BLOCK_XSCALE]) scale[k] = 1.0;
    } else if (row.category == 3) {
      if (double* p = nextOf(s, QR_BLOCK_XD0, &id)) row.value = *p;
    } else if (row.category == 1) {
      if (double* p = nextOf(s, QR_BLOCK_DP, &ip)) row.value = *p;
    }
  }
}

// Rewrites the record so that a run started from it goes on at the current time with the present
// states, derivatives, outputs and inputs.
void finalCom2aquillrun(SimulationInput* input) {
  if (!input) return;
  SimulatorState& s = current();
  QuillrunExperiment& e = input->experiment;
  // Keeps the length of the run, and has to come before StartTime changes. With start 0, stop 10
  // and a current time of 4 the new run goes from 4 to 14.
  e.StopTime = e.StopTime - e.StartTime + s.currentTime;
  e.StartTime = s.currentTime;
  VariableTable& t = s.vt;
  input->initialName = t.rowNames;
  input->initialDescription = t.rowDescriptions;
  const double* dp = blockOf(s, QR_BLOCK_DP);
  int ip = 0, ix = 0, id = 0, iy = 0, iu = 0;
  int entry = 0;
  for (int r = 0; input->initialValue && r < input->ni; ++r) {
    // the table entry of this row: the next one that has a row
    do {
      // The entry is advanced before it is used, so the first one looked at is 1. Entries of
      // category 0 or 7 have no row and are skipped, which keeps entry and row together.
      ++entry;
    } while (entry < t.nextEntry && (t.table[entry].category == 7 || t.table[entry].category == 0));
    if (!t.table || entry >= t.nextEntry) {
      // The record has more rows than the table has entries for; the rows handled so far keep
      // their new values.
      aprint(2, "Logic error.\n");
      return;
    }
    InitialValueEntry& row = input->initialValue[r];
    switch (row.category) {
      case 1:
        takeNext(row, aquillrunFixed, dp, ip, t.nParameters);
        break;
      case 2:
        takeNext(row, aquillrunContinue, s.X, ix, s.nx);
        break;
      case 3:
        takeNext(row, aquillrunContinue, s.XD, id, s.nx);
        break;
      case 4:
        takeNext(row, aquillrunContinue, s.Y, iy, s.ny);
        break;
      case 5:
        takeNext(row, aquillrunFixed, s.U, iu, s.nu);
        break;
      case 6:
        row.kind = aquillrunContinue;
        // These values have no running index; they are found through the index in the table entry,
        // which is why entry is followed along with r.
        if (s.V) row.value = s.V[t.table[entry].index];
        break;
      default:
        break;
    }
  }
}

// ---- experiment, method, settings, time -----------------------------------------------------

QuillrunExperiment QuillrunGetExperiment(SimulatorState* s) {
  // A null object gets a zeroed experiment.
  QuillrunExperiment e;
  memset(&e, 0, sizeof e);
  return s ? s->input.experiment : e;
}
void QuillrunSetExperiment(SimulatorState* s, QuillrunExperiment e) {
  if (s) s->input.experiment = e;
}
// The bit with value 8 is kept apart in noStopClamp, so it is put back here for the caller to see.
QuillrunMethod QuillrunGetMethod(SimulatorState* s) {
  QuillrunMethod m;
  memset(&m, 0, sizeof m);
  if (!s) return m;
  m = s->input.method;
  if (s->noStopClamp) m.grid |= 8;
  return m;
}
// Moves the bit with value 8 out of grid, so the stored method never carries it. A method without
// the bit leaves noStopClamp as it is.
void QuillrunSetMethod(SimulatorState* s, QuillrunMethod m) {
  if (!s) return;
  if (m.grid & 8) {
    s->noStopClamp = 1;
    m.grid &= ~8;
  }
  s->input.method = m;
}
QuillrunSettings QuillrunGetSettings(SimulatorState* s) {
  QuillrunSettings v;
  memset(&v, 0, sizeof v);
  return s ? s->input.settings : v;
}
void QuillrunSetSettings(SimulatorState* s, QuillrunSettings v) {
  if (s) s->input.settings = v;
}

// Before initialization there is no running time, so the start time of the record is returned. A
// null object stands for dataNoDll.
double QuillrunGetTime(SimulatorState* s) {
  const SimulatorState& o = s ? *s : dataNoDll;
  return o.initialized ? o.currentTime : o.input.experiment.StartTime;
}

void QuillrunSetStoreIncrement(SimulatorState* s, double increment) {
  SimulatorState* previous = quillrunEnter(s);
  blosst_(&increment);
  quillrunLeave(previous);
}

// ---- String parameters ---------------------------------------------------------------------

const char* QuillrunGetString(SimulatorState* s, int category, int index) {
  // Answers for category 8 alone and returns null for anything out of range. The pointer is to the
  // object's own buffer, so a later QuillrunSetString changes the text behind it.
  if (!s || category != 8 || index < 0 || index >= s->vt.nStringParameters || !s->localStrings ||
      index >= s->nLocalStrings)
    return nullptr;
  return s->localStrings[index];
}

// Copies the text into the object's existing buffer and returns 1, or 0 when there is no such
// parameter. A null text stores an empty string. The buffer must hold QINGetMaxAuxStrLen()
// characters and a terminator.
int QuillrunSetString(SimulatorState* s, int category, int index, const char* text) {
  if (!s) return 0;
  // Set before the checks, so even a refused call has the Jacobian computed again.
  s->jacobianStale = 1;
  if (category != 8 || index < 0 || index >= s->vt.nStringParameters || !s->localStrings || index >= s->nLocalStrings ||
      !s->localStrings[index])
    return 0;
  if (s->initialized && s->basicI) qinCountUp(&s->basicI[QIN_I_PARAMETER_CHANGES]);
  const int length = QINGetMaxAuxStrLen();
  strncpy(s->localStrings[index], text ? text : "", (size_t)length);
  // strncpy writes no terminator when the text fills the whole length.
  s->localStrings[index][length] = '\0';
  if (s->cuser) s->cuser[index] = s->localStrings[index];
  // Until initialization the record describes the start, so the matching row has to point to the
  // new text. The counter seen finds the row: index 1 is the second row of category 8.
  if (!s->initialized && s->vt.rowDescriptions) {
    int seen = 0;
    for (int r = 0; r < s->vt.nRows; ++r)
      if (s->vt.rows[r].category == 8 && seen++ == index) {
        s->vt.rowDescriptions[r] = s->localStrings[index];
        break;
      }
  }
  return 1;
}

void QuillrunFreeLocalStringParameters(void) {
  SimulatorState& s = current();
  for (int i = 0; s.localStrings && i < s.nLocalStrings; ++i) {
    // Entries of cuser that point to a string about to be freed are cleared first; entries that
    // point elsewhere are left alone.
    if (s.cuser && i < s.nsp && s.cuser[i] == s.localStrings[i]) s.cuser[i] = nullptr;
    free(s.localStrings[i]);
  }
  free(s.localStrings);
  s.localStrings = nullptr;
  s.nLocalStrings = 0;
}

// ---- snapshots -----------------------------------------------------------------------------

int QuillrunLoadSnapshot(SimulatorState* s, const char* path) {
  if (!s) return 0;
  SimulatorState* previous = quillrunEnter(s);
  // Brings the record up to date first, so what the file does not replace keeps the object's
  // present values.
  com2aquillrun(&s->input);
  refillScales(*s);
  // From here on the object is no longer initialized and its result file is closed, even when
  // reading the file fails and 0 is returned.
  s->initialized = 0;
  if (s->resultFileState > 0) ds_res_close();
  if (s->basicI) s->basicI[QIN_I_POST_INIT_EVENT] = 0;
  char line[700];
  snprintf(line, sizeof line, "... \"%.600s\" loading (quillrun input file)\n", path ? path : "");
  aprint(0, line);
  int answer = 0;
  // the file is read into a copy: the record's rows are the variable table's
  SimulationInput* copy = path ? aquillrunCopy(&s->input) : nullptr;
  if (copy && aquillrunRead(path, copy)) {
    // The order matters: the copy goes into the record, the hook may then change the record, and
    // aquillrun2com finally spreads the result over the object.
    takeSnapshot(*s, copy);
    if (s->loadHook) s->loadHook(&s->input);
    aquillrun2com(&s->input);
    answer = 1;
  }
  if (copy) {
    // The first call releases what the copy holds, the second the structure itself.
    aquillrunDel(copy);
    free(copy);
  }
  quillrunLeave(previous);
  return answer;
}

int QuillrunSaveSnapshot(SimulatorState* s, const char* path, int binary) {
  if (!s || !path) return 0;
  SimulatorState* previous = quillrunEnter(s);
  // An initialized object is saved as a continuation from the current time, one that is not yet
  // initialized with its start values.
  if (s->initialized) {
    finalCom2aquillrun(&s->input);
  } else {
    com2aquillrun(&s->input);
    refillScales(*s);
  }
  // Runs before writing, so what the hook changes in the record reaches the file.
  if (s->saveHook) s->saveHook(&s->input);
  char line[700];
  snprintf(line, sizeof line, "... \"%.600s\" creating (quillrun input file).\n", path);
  aprint(0, line);
  // aquillrunWrite reports success as 0, which is turned into the 1 returned here.
  const int answer = aquillrunWrite(path, binary, "Generated by Quillrun", s->input) == 0 ? 1 : 0;
  quillrunLeave(previous);
  return answer;
}

void QuillrunSetLoadSnapshotHook(SimulatorState* s, QuillrunSnapshotHook hook) {
  if (s) s->loadHook = hook;
}
void QuillrunSetSaveSnapshotHook(SimulatorState* s, QuillrunSnapshotHook hook) {
  if (s) s->saveHook = hook;
}
QuillrunSnapshotHook QuillrunGetLoadSnapshotHook(SimulatorState* s) { return s ? s->loadHook : nullptr; }
QuillrunSnapshotHook QuillrunGetSaveSnapshotHook(SimulatorState* s) { return s ? s->saveHook : nullptr; }

// Chooses which start values are held when the initial equations are solved. With state 1 and
// fixed 0, states continue while derivatives and outputs are free; with both set, these continue
// too. An initialized object is left unchanged and 1 is returned.
int QuillrunSetInitialized(SimulatorState* s, int fixed, int state) {
  if (!s) return 0;
  if (s->initialized) return 1;
  VariableTable& t = s->vt;
  for (int r = 0; t.rows && r < t.nRows; ++r) {
    InitialValueEntry& row = t.rows[r];
    const int c = row.category;
    if (c == 1 || c == 5 || c == 8)
      row.kind = aquillrunFixed;
    else if (c == 2)
      row.kind = state ? aquillrunContinue : aquillrunFixed;
    else
      row.kind = (fixed && state) ? aquillrunContinue : aquillrunFree;
  }
  return 0;
}

// ---- input and output derivatives ----------------------------------------------------------

int QuillrunSetRealInputDerivatives(SimulatorState* s, const unsigned* refs, size_t n, const int* orders,
                                    const double* values) {
  // An unsuitable order or category gives a warning and the entry is skipped. An index past the
  // inputs or a lack of memory ends the loop with 0, and the values set before it stay.
  if (!s) return 0;
  SimulatorState* previous = quillrunEnter(s);
  int answer = 1;
  char text[300];
  for (size_t i = 0; i < n; ++i) {
    // Bits 24 to 27 of a reference hold the category and the low 24 bits the index: 0x05000002 is
    // input 2, counted from 0.
    const int category = (int)(refs[i] >> 24 & 0xF), index = (int)(refs[i] & 0xFFFFFF), order = orders[i];
    if (order < 1) {
      snprintf(text, sizeof text,
               "SetRealInputDerivatives: order of #r%d# is %d which is less than 1, no input derivative will be set "
               "for this variable",
               (int)refs[i], order);
      aprint(1, text);
      continue;
    }
    if (order > 12) {
      snprintf(text, sizeof text,
               "SetRealInputDerivatives: max order is %d order of #r%d# is %d which is more than this, no input "
               "derivative will be set for this variable",
               12, (int)refs[i], order);
      aprint(1, text);
      continue;
    }
    if (category != 5) {
      snprintf(text, sizeof text,
               "SetRealInputDerivatives: variable #r%d# is not an input, no input derivative will be set for this "
               "variable",
               (int)refs[i]);
      aprint(1, text);
      continue;
    }
    if (index >= s->nu) {
      answer = 0;
      break;
    }
    if (!s->inputDerivatives) {
      // Thirteen rows of nu values let the order, at most 12, serve directly as the row number.
      // With nu = 3, order 2 of input 1 is element 2 * 3 + 1 = 7.
      s->inputDerivatives = (double*)calloc(13 * (size_t)s->nu, sizeof(double));
      if (!s->inputDerivatives) {
        answer = 0;
        break;
      }
      s->inputDerivativeRow = s->nu;
    }
    if (order > s->inputDerivativeOrder) s->inputDerivativeOrder = order;
    s->inputDerivatives[(size_t)order * s->inputDerivativeRow + index] = values[i];
  }
  quillrunLeave(previous);
  return answer;
}

// Approximates the first derivative by the change since the previously stored outputs. Outputs
// that cannot be computed leave their results untouched, and the return value is 1 in all cases.
int QuillrunGetRealOutputDerivatives(SimulatorState* s, const unsigned* refs, size_t n, const int* orders,
                                     double* results) {
  if (!s) return 1;
  SimulatorState* previous = quillrunEnter(s);
  const double dt = s->currentTime - s->previousOutputsTime;
  char text[300];
  for (size_t i = 0; i < n; ++i) {
    const int category = (int)(refs[i] >> 24 & 0xF), index = (int)(refs[i] & 0xFFFFFF);
    if (orders[i] != 1) {
      snprintf(text, sizeof text,
               "GetRealOutputDerivatives: order of #r%d# is %d. Only Order 1 is supported for output derivatives, no "
               "output derivative will be set for this variable",
               (int)refs[i], orders[i]);
      aprint(1, text);
      continue;
    }
    if (category != 4) {
      // A reference that is not an output gets a zero without a message.
      results[i] = 0.0;
      continue;
    }
    if (index >= s->ny || !s->Y || !s->previousOutputs || index >= s->nPreviousOutputs) {
      snprintf(text, sizeof text, "GetRealOtuputDerivatives: valuereference #r%d# is not valid. Ignoring",
               (int)refs[i]);
      aprint(2, text);
      continue;
    }
    // Without a time difference there is no quotient, so the result is 0 rather than a division by
    // zero. An output that went from 3 to 5 in 0.5 gives 4.
    results[i] = fabs(dt) < 2.220446049250313e-16 ? 0.0 : (s->Y[index] - s->previousOutputs[index]) / dt;
  }
  quillrunLeave(previous);
  return 1;
}

// ---- directional derivatives ---------------------------------------------------------------

int ensureJacAllocation(SimulatorState* s, int64_t nx, int64_t nu, int64_t ny) {
  // Pairs each matrix with its new and its recorded shape, so one loop can decide which ones to
  // replace. The function returns -1 when memory runs out.
  struct Matrix {
    double** p;
    int64_t rows, cols, oldRows, oldCols;
  } m[4] = {{&s->jacA, nx, nx, s->jacNx, s->jacNx},
            {&s->jacB, nx, nu, s->jacNx, s->jacNu},
            {&s->jacC, ny, nx, s->jacNy, s->jacNx},
            {&s->jacD, ny, nu, s->jacNy, s->jacNu}};
  for (Matrix& x : m) {
    const bool differ = x.rows != x.oldRows || x.cols != x.oldCols;
    // Shapes without elements are passed over, so the pointer of an empty matrix stays as it was.
    if ((differ && x.rows > 0 && x.cols > 0) || (!*x.p && x.rows > 0 && x.cols > 0)) {
      if (!reallocZeroed(x.p, (size_t)(x.rows * x.cols))) return -1;
      // New matrices hold zeros, so they must be computed before use.
      s->jacobianStale = 1;
    }
  }
  // The work arrays serve the difference quotients, which run when jac is 0. The order of sizes
  // must match the order in which Differences takes the arrays.
  if (s->jac == 0) {
    const int64_t sizes[QR_JAC_WORK] = {nx, nx, nx, ny, ny, ny, nx + nu, nx + nu, nx + nu};
    const bool differ = nx != s->jacNx || nu != s->jacNu || ny != s->jacNy;
    for (int i = 0; i < QR_JAC_WORK; ++i)
      if ((differ || !s->jacWork[i]) && sizes[i] > 0) {
        if (!reallocZeroed(&s->jacWork[i], (size_t)sizes[i])) return -1;
        s->jacobianStale = 1;
      }
  }
  // The shape is recorded after everything was allocated; after a failure the old shape stays, and
  // the next call tries again.
  s->jacNx = nx, s->jacNu = nu, s->jacNy = ny;
  return 0;
}

// Multiplies the Jacobian by the seed: each result is the sum over the known variables of matrix
// element times seed. Returns 0 on success, 1 for a reference of the wrong category and 2 when the
// Jacobian is not available.
int QuillrunGetDirectionalDerivatives(SimulatorState* s, const unsigned* unknown, size_t nUnknown,
                                      const unsigned* known, size_t nKnown, const double* seed, double* results) {
  if (!s) {
    aprint(2, " Failed to compute values at current point\n");
    return 2;
  }
  SimulatorState* previous = quillrunEnter(s);
  if (ensureJacAllocation(s, s->input.nx, s->input.nu, s->input.ny) != 0) {
    aprint(2, " Failed to allocate memory for Jacobian calculation \n");
    quillrunLeave(previous);
    return 2;
  }
  // The matrices are kept between calls. The mark is cleared after success alone, so a failed
  // computation is repeated next time.
  if (s->jacobianStale) {
    int r = 0;
    if (s->jac != 0) {
      // The row counts of the four matrices, as they are stored column by column.
      int block = 1, validity = 0, err = 0, nA = (int)s->jacNx, nB = (int)s->jacNx, nC = (int)s->jacNy;
      double t = s->currentTime;
      aadcbjAdvanced_(&block, &validity, &t, s->X, s->XD, s->U, s->jacWork[2], s->jacA, &nA, s->jacB, &nB, s->jacC, &nC,
                      s->jacD, &err);
      if (err != 0) {
        aprint(2, " Failed to compute analytical Jacobian\n");
        r = 2;
      }
    } else {
      r = numericJacobian(*s);
    }
    if (r != 0) {
      quillrunLeave(previous);
      return 2;
    }
    s->jacobianStale = 0;
  }
  const int64_t nx = s->jacNx, ny = s->jacNy;
  int answer = 0;
  for (size_t i = 0; i < nUnknown && answer == 0; ++i) {
    const int ci = (int)(unknown[i] >> 24 & 0xF), ri = (int)(unknown[i] & 0xFFFFFF);
    // An unknown is a derivative, category 3, or an output, category 4; a known is a state,
    // category 2, or an input, category 5. Together they choose one of the four matrices.
    if (ci != 3 && ci != 4) {
      char text[120];
      snprintf(text, sizeof text, "valueReference: #i%d# does not refer to derivative or output\n", (int)unknown[i]);
      aprint(1, text);
      answer = 1;
      break;
    }
    double sum = 0.0;
    for (size_t j = 0; j < nKnown; ++j) {
      const int cj = (int)(known[j] >> 24 & 0xF), kj = (int)(known[j] & 0xFFFFFF);
      if (cj != 2 && cj != 5) {
        char text[120];
        snprintf(text, sizeof text, "valueReference: #i%d# does not refer to derivative or output\n", (int)known[j]);
        aprint(1, text);
        quillrunLeave(previous);
        return 1;
      }
      const double* M = ci == 3 ? (cj == 2 ? s->jacA : s->jacB) : (cj == 2 ? s->jacC : s->jacD);
      const int64_t rows = ci == 3 ? nx : ny;
      // Uses the same layout as Differences::store. A matrix that was never allocated adds nothing
      // to the sum.
      if (M) sum += seed[j] * M[ri + rows * kj];
    }
    results[i] = sum;
  }
  quillrunLeave(previous);
  return answer;
}

// Prepares the DAE counts and the sparse solver. Returns 0 also when no sparse solver is
// available, and 1 when DAE mode meets analytic Jacobians or the solver fails to start.
int initialize_sparse_and_DAE_fixdata(int nx) {
  SimulatorState& s = current();
  if (s.daeMode == 1) {
    if (QJacobianDefined_ > 0) {
      aprint(0, "\nAnalytic Jacobians are not supported when integrating using DAE solver.\n");
      return 1;
    }
    int at = 0, groups = 0, further = 0;
    // a table whose first count is below 1 holds no groupings at all
    if (QJacobianCG_[0] >= 1) {
      // Walks over both groupings and adds up their groups; at ends on the count that follows
      // them. For 1, 2, 1, 2, 1, 1, 3, 0 it finds two groups and stops at position 7, where
      // further becomes 0.
      for (int grouping = 0; grouping < 2; ++grouping) {
        const int g = QJacobianCG_[at++];
        groups += g > 0 ? g : 0;
        for (int k = 0; k < g; ++k) at += 1 + QJacobianCG_[at];
      }
      further = QJacobianCG_[at];
    }
    const int differential = qinModelDimensions().nx;
    // Groups after the first two, the object's flag or a differing number of states each make the
    // model count as a DAE; otherwise both counts are 0.
    if (further != 0 || s.daeFlag || differential != nx) {
      s.daeCounts[0] = at;
      s.daeCounts[1] = groups;
      if (at != 0 || groups != 0) aprint(0, "\nThe translated model is a DAE. Integrating using DAE solver.\n");
    } else {
      s.daeCounts[0] = s.daeCounts[1] = 0;
      aprint(0, "\nThe translated model is an ODE. Integrating using DAE solver.\n");
    }
  } else {
    s.daeCounts[0] = s.daeCounts[1] = 0;
  }
  void* solver = superlu_enabled();
  if (!solver) return 0;
  if (superlu_init(solver) != 0) {
    aprint(0, "Failed to initialize sparse solver\n");
    return 1;
  }
  const int cores = superlu_get_num_procs(solver);
  char line[100];
  snprintf(line, sizeof line, "\nUsing SuperLU sparse solver on %d core%s.\n", cores, cores >= 2 ? "s" : "");
  aprint(0, line);
  // Stored after a successful start, so a solver that failed to start is not recorded in the
  // object.
  s.sparseSolver = solver;
  return 0;
}

// Turns a blank-padded text into a terminated one, so the destination needs room for length + 1
// characters. "ab" followed by two blanks gives "ab", and an all-blank text an empty string.
void quillrunStrCopy(char* destination, const char* text, int length) {
  int n = length;
  while (n > 0 && text[n - 1] == ' ') --n;
  memcpy(destination, text, (size_t)(n > 0 ? n : 0));
  destination[n > 0 ? n : 0] = '\0';
}

// ---- block copies ------------------------------------------------------------------------

int cpyRsyspgToDataBlock(int64_t n, int64_t nOld, void** block, const void* source, int type) {
  // Saves a work block into the data block. Returns 99 for unusable arguments and 1 when memory
  // runs out; an n of 0 releases what an earlier save left.
  if (!block) return 99;
  if (type < 1 || type > 6) return 99;
  if (n > 0) {
    if (!source) return 99;
    // Counts the extra element that rsyspg_ gives every block; four elements of an 8-byte type
    // make 40 bytes.
    const size_t bytes = (size_t)(n + 1) * (size_t)quillrunTypeSize[type];
    // An existing block of the same length is reused. No clearing is needed because the copy fills
    // it completely.
    if (n != nOld || !*block) {
      free(*block);
      *block = malloc(bytes);
      if (!*block) return 1;
    }
    memcpy(*block, source, bytes);
  } else if (nOld != 0 || *block) {
    free(*block);
    *block = nullptr;
  }
  return 0;
}

// Restores a saved block into a work block that must already exist. It never allocates, so a
// different length is refused with 2.
int cpyDataBlockToRsyspg(int64_t n, int64_t nOld, void* destination, const void* block, int type) {
  if (n == 0 && nOld == 0) return 0;
  if (n != nOld) return 2;
  if (!destination || !block || type < 1 || type > 6) return 99;
  memcpy(destination, block, (size_t)(n + 1) * (size_t)quillrunTypeSize[type]);
  return 0;
}

// Direction 0 restores from the holder, 1 saves into it and 2 releases it. Type 5 is refused here,
// although the two helpers would accept it.
int cpyRsyspgDataBlock(int64_t n, int64_t nOld, void** holder, void* workBlock, int type, int direction) {
  if (!workBlock) return (n == 0 && nOld == 0) ? 0 : 99;
  if (type == 5 || type < 1 || type > 6) return 99;
  if (!holder) return 99;
  switch (direction) {
    case 0:
      return cpyDataBlockToRsyspg(n, nOld, workBlock, *holder, type);
    case 1:
      return cpyRsyspgToDataBlock(n, nOld, holder, workBlock, type);
    case 2:
      free(*holder);
      *holder = nullptr;
      return 0;
    default:
      return 99;
  }
}

// Hands over pointers, not contents: direction 1 goes from the simulator to e, any other value
// goes back. Afterwards both name the same arrays, so they may be freed through one of them alone.
// Sizes travel with their arrays and have to stay paired with them.
int setOrResetESimData(ESimData* e, SimulatorState* s, int direction) {
  if (!e || !s) return 1;
  if (direction == 1) {
    e->localStrings = s->localStrings;
    e->nLocalStrings = s->nLocalStrings;
    e->A = s->jacA, e->B = s->jacB, e->C = s->jacC, e->D = s->jacD;
    e->nx = s->jacNx, e->ny = s->jacNy, e->nu = s->jacNu;
    e->inputDerivatives = s->inputDerivatives;
    e->inputDerivativeRow = s->inputDerivativeRow;
    e->previousOutputs = s->previousOutputs;
    e->nPreviousOutputs = s->nPreviousOutputs;
  } else {
    s->localStrings = e->localStrings;
    s->nLocalStrings = e->nLocalStrings;
    s->jacA = e->A, s->jacB = e->B, s->jacC = e->C, s->jacD = e->D;
    s->jacNx = e->nx, s->jacNy = e->ny, s->jacNu = e->nu;
    s->inputDerivatives = e->inputDerivatives;
    s->inputDerivativeRow = e->inputDerivativeRow;
    s->previousOutputs = e->previousOutputs;
    s->nPreviousOutputs = e->nPreviousOutputs;
  }
  return 0;
}

int setESimData(ESimData* e, SimulatorState* s) { return setOrResetESimData(e, s, 1); }
int ReSetESimData(ESimData* e, SimulatorState* s) { return setOrResetESimData(e, s, 0); }

}  // extern "C"
