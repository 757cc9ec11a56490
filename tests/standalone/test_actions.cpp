// The actions i, s, t and l of the test model's program: the files they
// write, read back, the control files and the exit codes.
#include <float.h>
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "aquillrun.h"
#include "atraj.h"
#include "program_run.h"

namespace {

using stest::run;
using stest::TempDir;

bool has(const std::string& out, const std::string& part) { return out.find(part) != std::string::npos; }

// A golden file that cannot be opened gives an empty string, so the comparison with real program
// output fails instead of being skipped.
std::string golden(const std::string& name) {
  std::ifstream in(std::string(QTEST_GOLDEN_DIR) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The record of an input file, or null.
SimulationInput* readBack(const TempDir& dir, const std::string& name) {
  return aquillrunRead(dir.file(name).c_str(), nullptr);
}

// The record itself goes last, because aquillrunDel still needs to reach it. Each record from
// readBack is released once this way.
void release(SimulationInput* in) {
  aquillrunDel(in);
  free(in);
}

// Each call is a new process, so the only state carried from one call to the next is what lies in
// dir.
stest::Result program(const std::vector<std::string>& args, const TempDir& dir) {
  return run(stest::testModelProgram(), args, dir);
}

TEST(ActionInput, DefaultsEqualTheGoldenFile) {
  TempDir dir;
  const stest::Result r = program({"-i"}, dir);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(has(r.out, "... \"dsin.txt\" creating (quillrun input file).\n"));
  // The whole text is compared, so a change in layout or number format shows up here as well as a
  // changed value.
  EXPECT_EQ(dir.read("dsin.txt"), golden("dsin_testmodel.txt"));
  EXPECT_EQ(dir.read("success"), "Finished\n\n");
}

TEST(ActionInput, BinaryOldAndTimerVariantsReadBack) {
  TempDir dir;
  ASSERT_EQ(program({"-ib", "dsin.mat"}, dir).exitCode, 0);
  // rfind with position 0 can match only at the very start, so this tests for a prefix without
  // searching the file.
  EXPECT_NE(dir.read("dsin.mat").rfind("#1", 0), 0u);  // not the text layout
  SimulationInput* in = readBack(dir, "dsin.mat");
  ASSERT_NE(in, nullptr);
  // The comma operator makes the program write dsin.txt before readBack opens it. The null check
  // that follows also covers a run that wrote nothing.
  SimulationInput* text = (program({"-i"}, dir), readBack(dir, "dsin.txt"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(in->ni, text->ni);
  // The loop is bounded by both counts: if they differ, the check above reports it and neither
  // array is read past its end.
  for (int i = 0; i < in->ni && i < text->ni; ++i) EXPECT_EQ(in->initialValue[i].value, text->initialValue[i].value);
  release(in);

  const stest::Result old = program({"-io", "old.txt"}, dir);
  EXPECT_TRUE(has(old.out, "... \"old.txt\" creating (quillrun input file of quillrun version 4.1).\n")) << old.out;
  EXPECT_NE(dir.read("old.txt"), dir.read("dsin.txt"));

  ASSERT_EQ(program({"-ir", "timer.txt"}, dir).exitCode, 0);
  SimulationInput* timer = readBack(dir, "timer.txt");
  ASSERT_NE(timer, nullptr);
  // These settings differ from a plain input file, while the variable count must still equal that
  // of the text variant. Algorithm 11 is the explicit Euler method used in later cases.
  EXPECT_EQ(timer->method.grid, 5);
  EXPECT_EQ(timer->experiment.Algorithm, 11);
  EXPECT_EQ(timer->experiment.Increment, 0.1);
  EXPECT_EQ(timer->settings.lshare, 1);
  EXPECT_EQ(timer->ni, text->ni);
  release(timer);
  release(text);
}

TEST(ActionSimulate, SucceedsWithItsFiles) {
  TempDir dir;
  ASSERT_EQ(program({"-i"}, dir).exitCode, 0);
  // Planted before the run so that its absence afterwards proves the program deleted it, not
  // merely that it wrote none.
  dir.write("eventlog.txt", "old\n");
  const stest::Result r = program({}, dir);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(has(r.out, "... \"QinTestModel\" simulating\n"));
  EXPECT_TRUE(has(r.out, "... \"dsin.txt\" loading (quillrun input file)\n"));
  EXPECT_EQ(dir.read("success"), "Finished\n\n");
  EXPECT_EQ(dir.read("status"), "Finished\n\n");
  EXPECT_FALSE(dir.exists("failure"));
  EXPECT_FALSE(dir.exists("eventlog.txt"));  // a report file of the previous run
  const std::string log = dir.read("dslog.txt");
  // Only the fixed beginning is compared, since the generation time that follows differs from run
  // to run.
  EXPECT_EQ(log.rfind("Log-file of program qtest_standalone\n(generated: ", 0), 0u) << log;
  EXPECT_TRUE(has(log, "\nSUCCESSFUL simulation of QinTestModel\n"));
  SimulationInput* final = readBack(dir, "dsfinal.txt");
  ASSERT_NE(final, nullptr);
  SimulationInput* in = readBack(dir, "dsin.txt");
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(final->ni, in->ni);
  release(final);
  release(in);
}

// The input file of the model with its stop time changed.
void stopAt(const TempDir& dir, double stop, int lform) {
  // The fatal assertions return from the function they stand in, which is why this helper must be
  // void. They end only the helper, and the calling test goes on to its own checks.
  ASSERT_EQ(program({"-i"}, dir).exitCode, 0);
  SimulationInput* in = readBack(dir, "dsin.txt");
  ASSERT_NE(in, nullptr);
  in->experiment.StopTime = stop;
  in->settings.lform = lform;
  ASSERT_EQ(aquillrunWrite(dir.file("dsin.txt").c_str(), 0, "test input", *in), 0);
  release(in);
}

// Column of a signal in a trajectory, -1 when it has none.
int column(const Atraj* traj, const char* name) {
  for (int i = 0; i < atrajGetNsig(traj); ++i)
    if (strcmp(atrajGetName(traj, i), name) == 0) return i;
  // Column 0 holds the time, so callers ask for an index greater than 0, which rejects both a
  // missing signal and a match on the time column.
  return -1;
}

double finalValue(const SimulationInput& in, const char* name) {
  for (int i = 0; i < in.ni; ++i)
    if (strcmp(in.initialName[i], name) == 0) return in.initialValue[i].value;
  // NaN is within no tolerance of any number, so a misspelt or missing variable fails the
  // EXPECT_NEAR that uses it.
  return NAN;
}

// The default experiment (LSODAR, input 0) against the closed form: the
// relation switches when clock passes 0.5 by its event epsilon 1e-10, the
// time event is at 0.75, so accumulating = max(0, t - 0.75) + 2*max(0, t - tr)
// and decaying = exp(-t).  Rows are stored in single precision.
TEST(ActionSimulate, ResultAndFinalStateReadBack) {
  // At t = 2 this is 1.25 + 2 * (1.5 - 1e-10), that is 4.25 less 2e-10. The final state is checked
  // to 1e-12, so the event epsilon cannot be dropped from the formula.
  const auto accumulating = [](double t) { return fmax(0.0, t - 0.75) + 2 * fmax(0.0, t - (0.5 + 1e-10)); };
  // lform 1 gives the binary result dsres.mat and 0 the text result dsres.txt. Both go through the
  // same checks, and the file of the other format must not appear.
  for (int lform : {1, 0}) {
    TempDir dir;
    stopAt(dir, 2.0, lform);
    const char* name = lform ? "dsres.mat" : "dsres.txt";
    const stest::Result r = program({}, dir);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(has(r.out, std::string("... \"") + name + "\" creating (simulation result file)\n"));
    EXPECT_FALSE(dir.exists(lform ? "dsres.txt" : "dsres.mat"));
    Atraj* traj = atrajRead(dir.file(name).c_str(), 1);
    ASSERT_NE(traj, nullptr) << name;
    EXPECT_EQ(atrajGetTimeMin(traj), 0.0);
    EXPECT_EQ(atrajGetTimeMax(traj), 2.0);
    EXPECT_GT(atrajGetRowDim(traj), 100);
    const int x0 = column(traj, "decaying"), x1 = column(traj, "accumulating");
    ASSERT_GT(x0, 0);
    ASSERT_GT(x1, 0);
    std::vector<double> row((size_t)atrajGetNsig(traj));
    for (int i = 0; i < atrajGetRowDim(traj); ++i) {
      ASSERT_EQ(atrajGetRowD(traj, i, row.data()), 0);
      const double t = row[0];
      // The bound leaves room for single precision: near t = 2 the stored value is off by up to
      // about 2.4e-7, and the stored time by up to 6e-8, which the slope of 3 turns into 1.8e-7.
      EXPECT_NEAR(row[(size_t)x1], accumulating(t), 1e-6) << t;
      EXPECT_NEAR(row[(size_t)x0], exp(-t), 1e-3) << t;
    }
    atrajDelAll(traj);
    SimulationInput* final = readBack(dir, "dsfinal.txt");
    ASSERT_NE(final, nullptr);
    // The final state file is itself an input file whose start time is the point where this run
    // ended.
    EXPECT_EQ(final->experiment.StartTime, 2.0);
    // The final state is checked far more tightly than the rows above, which single precision
    // rounding limits. The decaying state keeps the wide bound because the integrator's own error
    // dominates there.
    EXPECT_NEAR(finalValue(*final, "accumulating"), accumulating(2.0), 1e-12);
    EXPECT_NEAR(finalValue(*final, "decaying"), exp(-2.0), 1e-3);
    release(final);
  }
}

TEST(ActionSimulate, NoIntegrationGivesOneRow) {
  TempDir dir;
  // The start time is also 0, so there is no interval to integrate and the result consists of the
  // initial point alone.
  stopAt(dir, 0.0, 1);
  const stest::Result r = program({}, dir);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  Atraj* traj = atrajRead(dir.file("dsres.mat").c_str(), 1);
  ASSERT_NE(traj, nullptr);
  EXPECT_EQ(atrajGetRowDim(traj), 1);
  atrajDelAll(traj);
  EXPECT_TRUE(has(r.out, "\nIntegration terminated successfully at T = 0\n"));
}

TEST(ActionSimulate, MissingInputFailsAndTouchesNoResult) {
  TempDir dir;
  // Neither text is a valid file of its kind. They are markers that must come back unchanged,
  // which shows that a run stopped by missing input neither clears nor opens its old outputs for
  // writing.
  dir.write("dsres.mat", "earlier result");
  dir.write("eventlog.txt", "earlier log");
  const stest::Result r = program({"-s"}, dir);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(has(r.out, "dsin.txt")) << r.out;
  EXPECT_TRUE(has(r.out, "\nERROR: The simulation of QinTestModel FAILED\n"));
  EXPECT_EQ(dir.read("failure"), "Failed\n\n");
  EXPECT_EQ(dir.read("status"), "Failed\n\n");
  EXPECT_EQ(dir.read("dsres.mat"), "earlier result");
  EXPECT_EQ(dir.read("eventlog.txt"), "earlier log");
}

// Input the run cannot take: each case ends with its message, the failure
// control file and exit code 2, never as a success.
TEST(ActionSimulate, BadInputFails) {
  // edit spoils the valid input file that stopAt has just written, args are passed to the program,
  // and message is a part of the output that names the cause. A case whose fault lies in the
  // arguments has an edit that does nothing.
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> edit;
    std::vector<std::string> args;
    const char* message;
  };
  // Returns an edit that goes through the record and aquillrunWrite, while rows below changes the
  // text directly. The inner lambda captures by copy because the parameters are gone by the time
  // it runs.
  auto experiment = [](double start, double step, int algorithm) {
    return [=](const TempDir& dir) {
      SimulationInput* in = readBack(dir, "dsin.txt");
      ASSERT_NE(in, nullptr);
      in->experiment.StartTime = start;
      in->experiment.MaxFixedStep = step;
      in->experiment.Algorithm = algorithm;
      ASSERT_EQ(aquillrunWrite(dir.file("dsin.txt").c_str(), 0, "test input", *in), 0);
      release(in);
    };
  };
  // Rows of the input file, found by their comment, set to values as text.
  auto rows = [](std::vector<std::pair<std::string, std::string>> values) {
    return [=](const TempDir& dir) {
      std::string in = dir.read("dsin.txt");
      for (const auto& [comment, value] : values) {
        // The blanks around the name make it match as a whole word, so a row whose comment merely
        // starts with the same letters is not taken.
        const size_t at = in.find(" # " + comment + " ");
        ASSERT_NE(at, std::string::npos) << comment;
        // Everything from the start of the line up to the comment is replaced, so with the value
        // -inf the row becomes "  -inf # StartTime" and so on. The comment stays, and a later pair
        // can still find its own row.
        const size_t begin = in.rfind('\n', at) + 1;
        in.replace(begin, at - begin, "  " + value);
      }
      dir.write("dsin.txt", in);
    };
  };
  // clang-format off
  const Case cases[] = {
      {"start time not a number", experiment(std::nan(""), 0.0, 4), {}, "equal to initial time t0 (=nan).\n"},
      {"start time infinite", rows({{"StartTime", "-inf"}}), {}, "Initial time t0 (=-inf) must be a finite number.\n"},
      {"stop time infinite", rows({{"StopTime", "inf"}}), {}, "tEnd (=inf) must be a finite number.\n"},
      {"increment not a number", rows({{"Increment", "nan"}}), {}, "gride size dT (=nan)\nmust be greater than or"},
      {"increment infinite", rows({{"Increment", "inf"}}), {}, "grid size dT (=inf)\nmust be a finite number.\n"},
      {"intervals not a number", rows({{"nInterval", "nan"}}), {}, "has a value (= nan) in row 4 that cannot be taken"},
      {"intervals infinite", rows({{"nInterval", "inf"}}), {}, "has a value (= inf) in row 4 that cannot be taken"},
      {"algorithm beyond an integer", rows({{"Algorithm", "3e9"}}), {}, "has a value (= 3e+09) in row 7 that cannot"},
      {"grid not a number", rows({{"grid", "nan"}}), {}, "Matrix \"method\" on file \"dsin.txt\"\nhas a value (= nan)"},
      {"tolerance not a number", rows({{"Tolerance", "nan"}}), {}, "TolRel (=nan) must be\ngreater than zero.\n"},
      {"tolerance infinite", rows({{"Tolerance", "inf"}}), {}, "TolRel (=inf) must be\na finite number.\n"},
      {"fixed step not a number", rows({{"Algorithm", "11"}, {"MaxFixedStep", "nan"}}), {},
       "Parameter MaxFixedStep (= nan) of integration method EULER\n"
       "must be a finite number greater than or equal to 0.\n"},
      {"fixed step infinite", rows({{"Algorithm", "14"}, {"MaxFixedStep", "inf"}}), {},
       "Parameter MaxFixedStep (= inf) of integration method RKFIX4\nmust be a finite number"},
      {"fixed step negative", rows({{"Algorithm", "11"}, {"MaxFixedStep", "-0.1"}}), {},
       "Parameter MaxFixedStep (= -1.000000e-01) of integration method EULER\nmust be a finite number"},
      {"hmax not a number", rows({{"hmax", "nan"}}), {}, "Parameter hMax (= nan) must be greater than or equal to 0."},
      {"hmax infinite", rows({{"hmax", "inf"}}), {}, "Parameter hMax (= inf) must be a finite number.\n"},
      {"hmin not a number", rows({{"hmin", "nan"}}), {}, "Parameter hMin (= nan) must be greater than or equal to 0."},
      {"h0 not a number", rows({{"h0", "nan"}}), {}, "Parameter h0 (= nan) must be greater than or equal to 0.\n"},
      {"teps not a number", rows({{"teps", "nan"}}), {}, "Parameter tEps (= nan) must be greater than or equal to 0\n"},
      {"eveps not a number", rows({{"eveps", "nan"}}), {}, "Parameter EvEps (= nan) must be > 0\n"},
      {"eveps infinite", rows({{"eveps", "inf"}}), {}, "Parameter EvEps (= inf) must be a finite number.\n"},
      {"delaym not a number", rows({{"delaym", "nan"}}), {}, "Parameter DelayMin (= nan) must be\ngreater than or"},
      {"tscale not a number", rows({{"tscale", "nan"}}), {}, "Parameter \"tscale\" (= nan) must be > 0.\n"},
      {"tscale infinite", rows({{"tscale", "inf"}}), {}, "Parameter \"tscale\" (= inf) must be a finite number.\n"},
      {"fixed step too small", experiment(0.0, 1e-12, 11), {}, "The fixed step size 1e-12 needs more than 1000000000"},
      {"final states not written", [](const TempDir&) {}, {"-f", "missing/dsfinal.txt"}, "missing/dsfinal.txt"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // A stop time of 1 gives the run a real length, so the failure comes from the edit and not
    // from an experiment without an interval. The edit must follow, since stopAt rewrites
    // dsin.txt.
    stopAt(dir, 1.0, 1);
    c.edit(dir);
    const stest::Result r = program(c.args, dir);
    EXPECT_EQ(r.exitCode, 2) << r.out;
    EXPECT_TRUE(has(r.out, c.message)) << r.out;
    EXPECT_TRUE(has(r.out, "\nERROR: The simulation of QinTestModel FAILED\n")) << r.out;
    EXPECT_FALSE(has(r.out, "SUCCESSFUL"));
    EXPECT_EQ(dir.read("failure"), "Failed\n\n");
    // a run refused before it started reports no integration time of its own
    const size_t cpu = r.out.find("CPU-time for integration");
    if (cpu != std::string::npos) {
      // Starting from -1 makes the range check fail when no number could be read; a printed nan
      // fails it as well, because both comparisons are then false.
      double seconds = -1;
      EXPECT_EQ(1, sscanf(r.out.c_str() + r.out.find(':', cpu) + 1, "%lg", &seconds)) << r.out;
      EXPECT_TRUE(seconds >= 0 && seconds < 1000) << r.out;
    }
  }
}

// A hand-written input file runs when it holds every value its matrices
// declare, whatever follows its last value; one whose matrix is short of
// values fails with the reader's text.
TEST(ActionSimulate, InputFileEnds) {
  const std::string head = "#1\nchar Aclass(3,21)\nAquillrun\n1.4\nhand written\n\ndouble experiment(7,1)\n";
  // Seven values for the seven rows declared in head. The last is the single character 4, so
  // cutting one character leaves six values and a line end, and cutting two removes that line end
  // as well.
  const std::string values = "0\n1\n0\n100\n1e-4\n0\n4";  // LSODAR from 0 to 1
  const std::string eof = "Error reading matrix header from file \"dsin.txt\":\nEnd-of-File reached\n";
  struct Case {
    const char* name;
    std::string file;
    std::string error;  // empty: a successful run
  } const cases[] = {
      {"no line end after the last value", head + values, ""},
      {"a line end after the last value", head + values + "\n", ""},
      {"a blank after the last value", head + values + " ", ""},
      {"the last value missing, cut at a line end", head + values.substr(0, values.size() - 1), eof},
      {"the last value missing, no line end", head + values.substr(0, values.size() - 2), eof},
      {"values short before the next matrix", head + values.substr(0, values.size() - 1) + "\ndouble method(27,1)\n1\n",
       "Error when reading element (7,1) of matrix \"experiment(7,1)\" from file \"dsin.txt\":\nNo number found.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("dsin.txt", c.file);
    const stest::Result r = program({"-s"}, dir);
    // An empty error text selects the success branch, so a failing case must always carry the
    // message it expects.
    if (c.error.empty()) {
      EXPECT_EQ(r.exitCode, 0) << r.out;
      EXPECT_TRUE(has(r.out, "\nIntegration terminated successfully at T = 1\n")) << r.out;
      EXPECT_TRUE(has(r.out, "\nSUCCESSFUL simulation of QinTestModel\n")) << r.out;
      EXPECT_EQ(dir.read("success"), "Finished\n\n");
    } else {
      EXPECT_EQ(r.exitCode, 2) << r.out;
      EXPECT_TRUE(has(r.out, c.error)) << r.out;
      EXPECT_TRUE(has(r.out, "\nERROR: The simulation of QinTestModel FAILED\n")) << r.out;
      EXPECT_FALSE(has(r.out, "SUCCESSFUL"));
      EXPECT_EQ(dir.read("failure"), "Failed\n\n");
    }
  }
}

// The input file of a run from 0 to 2 (100 intervals) with the method, its
// fixed step and start values of the model's variables.
void experimentWith(const TempDir& dir, int algorithm, double step,
                    const std::vector<std::pair<std::string, double>>& values) {
  // Builds on the file written by stopAt, then reads, changes and rewrites it. The three steps
  // must keep this order, because stopAt starts from a newly generated file and would discard
  // earlier changes.
  stopAt(dir, 2.0, 1);
  SimulationInput* in = readBack(dir, "dsin.txt");
  ASSERT_NE(in, nullptr);
  in->experiment.Algorithm = algorithm;
  in->experiment.MaxFixedStep = step;
  for (const auto& [name, value] : values) {
    int i = 0;
    while (i < in->ni && name != in->initialName[i]) ++i;
    // The search stops at ni when the name is unknown, so this assertion must come before the
    // value is written through the index.
    ASSERT_LT(i, in->ni) << name;
    in->initialValue[i].value = value;
  }
  ASSERT_EQ(aquillrunWrite(dir.file("dsin.txt").c_str(), 0, "test input", *in), 0);
  release(in);
}

// decaying' = -k*decaying with k = 1e6 and the fixed step h = 0.01: each
// step multiplies the state by R(-k*h), the method's stability function (the
// Taylor polynomial of exp of its order), |R| = 9999 for Euler.  The state
// passes the largest double within the run, at the latest at the output
// point (every 0.02) after the step n with |R|^n > DBL_MAX; the run fails
// there with the state (or its derivative) named, never as a success.  A
// stiff method on the same case, the initial point that is not finite, and
// Euler on a step it is stable with.
TEST(ActionSimulate, NonFiniteStatesFail) {
  // Algorithms 11 to 14 are the fixed step methods of order 1 to 4, Euler being 11 and RKFIX4 14,
  // so 10 + order picks the method that fits the polynomial below.
  for (int order = 1; order <= 4; ++order) {
    SCOPED_TRACE(order);
    TempDir dir;
    experimentWith(dir, 10 + order, 0.01, {{"k", 1e6}});
    const stest::Result r = program({}, dir);
    EXPECT_EQ(r.exitCode, 2) << r.out;
    EXPECT_FALSE(has(r.out, "SUCCESSFUL"));
    EXPECT_EQ(dir.read("failure"), "Failed\n\n");
    double R = 0, term = 1;
    // j is raised before the division, so it is never divided by zero. For order 1 the terms are 1
    // and -1e4, giving R = -9999; order 2 adds 5e7 and gives 49990001.
    for (int j = 0; j <= order; ++j, term *= -1e4 / j) R += term;
    // For Euler log(DBL_MAX) is about 709.78 and log(9999) about 9.21, the quotient about 77.07,
    // so n is 78 steps or T = 0.78.
    const double n = floor(log(DBL_MAX) / log(fabs(R))) + 1;
    // Rounds the time up to the next output point: 78 steps of 0.01 are 39 intervals of 0.02,
    // again 0.78. The subtracted 1e-9 keeps a rounding error in the quotient from adding a whole
    // interval.
    const double latest = ceil(n * 0.01 / 0.02 - 1e-9) * 0.02;
    const size_t at = r.out.find("At time T = ");
    ASSERT_NE(at, std::string::npos) << r.out;
    double t = -1;
    EXPECT_EQ(1, sscanf(r.out.c_str() + at, "At time T = %lg", &t));
    EXPECT_TRUE(t > 0 && t <= latest + 1e-9) << t << " " << latest;
    // Searching from the time message onwards ties the named state to that report rather than to
    // earlier output.
    EXPECT_TRUE(has(r.out.substr(at), "state decaying is not finite (= ")) << r.out;
    EXPECT_TRUE(has(r.out, "\nIntegration terminated before reaching \"StopTime\" at T = ")) << r.out;
  }
  // In the RKFIX4 case the state 1e308 is still finite, but with k = -10 its derivative is 1e309,
  // beyond the largest double. That is why the derivative is named there and not the state.
  struct Case {
    const char* name;
    int algorithm;
    std::vector<std::pair<std::string, double>> values;
    const char* message;  // null: a success
  } const cases[] = {
      {"LSODAR, stiff", 4, {{"k", 1e6}}, nullptr},
      {"LSODAR, state not a number at the start",
       4,
       {{"x0start", NAN}},
       "At time T = 0.000000e+00 the state decaying is not finite (= "},
      {"DASSL, derivative not a number at the start",
       8,
       {{"k", NAN}},
       "At time T = 0.000000e+00 the derivative of state decaying is not finite (= "},
      {"RKFIX4, derivative infinite at the start",
       14,
       {{"x0start", 1e308}, {"k", -10}},
       "At time T = 0.000000e+00 the derivative of state decaying is not finite (= inf):\n"},
      {"Euler, stable", 11, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    experimentWith(dir, c.algorithm, 0.01, c.values);
    const stest::Result r = program({}, dir);
    if (c.message) {
      EXPECT_EQ(r.exitCode, 2) << r.out;
      EXPECT_TRUE(has(r.out, c.message)) << r.out;
      EXPECT_FALSE(has(r.out, "SUCCESSFUL"));
      EXPECT_EQ(dir.read("failure"), "Failed\n\n");
      continue;
    }
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(has(r.out, "\nSUCCESSFUL simulation of QinTestModel\n")) << r.out;
    SimulationInput* final = readBack(dir, "dsfinal.txt");
    ASSERT_NE(final, nullptr);
    // exp(-2e6) is 0 within any tolerance; Euler's 0.99^200
    if (c.algorithm == 4) EXPECT_NEAR(finalValue(*final, "decaying"), 0.0, 1e-6);
    // The model's default k of 1 and h = 0.01 give the factor 0.99 per step, over 200 steps from 0
    // to 2. The result, about 0.1340, is Euler's own answer and not exp(-2), about 0.1353, so the
    // tight bound also confirms the method and its step.
    if (c.algorithm == 11) EXPECT_NEAR(finalValue(*final, "decaying"), pow(0.99, 200), 1e-12);
    release(final);
  }
}

// The model's own error report reaches the terminal and the log, before
// the line of the failed start or the end of the run.
TEST(ActionSimulate, ModelErrorIsReported) {
  // failTime is padded to eight characters, the width of the value column it replaces, and
  // following is the text that must come after the model's report.
  struct Case {
    const char* failTime;
    const char* following;
  } const cases[] = {
      {"       0", "Error: Integrator failed to start model.\n"},
      {"     0.5", "\nIntegration terminated before reaching \"StopTime\" at T = "},
  };
  for (const Case& c : cases) {
    TempDir dir;
    stopAt(dir, 2.0, 1);
    std::string in = dir.read("dsin.txt");
    // The pattern spells out the whole row, including the value 0, so it matches only while
    // failMode and failTime have these defaults in the generated file.
    const size_t mode = in.find(" -1       0                  0  0  1    0   # failMode");
    const size_t time = in.find(" -1       0                  0  0  1    0   # failTime");
    ASSERT_NE(mode, std::string::npos);
    ASSERT_NE(time, std::string::npos);
    // The value field starts after the three characters of " -1". Replacing eight characters by
    // eight keeps the file's length, so the position found for the other row stays valid whichever
    // is changed first.
    in.replace(time + 3, 8, c.failTime);
    in.replace(mode + 3, 8, "       1");
    dir.write("dsin.txt", in);
    const stest::Result r = program({}, dir);
    EXPECT_EQ(r.exitCode, 2) << r.out;
    EXPECT_EQ(dir.read("failure"), "Failed\n\n");
    const std::string report = "\nTest model failure on demand.\n";
    for (const std::string& text : {r.out, dir.read("dslog.txt")}) {
      const size_t banner = text.find("Error: The following error was detected at time: ");
      const size_t message = text.find(report);
      const size_t after = text.find(c.following);
      ASSERT_NE(banner, std::string::npos) << c.failTime << text;
      EXPECT_NE(message, std::string::npos) << c.failTime << text;
      // npos is the largest size_t, so a missing text on the right would pass these order checks.
      // The separate comparisons with npos are what catch it.
      EXPECT_LT(banner, message) << text;
      EXPECT_LT(message, after) << text;
      EXPECT_NE(after, std::string::npos) << c.failTime << text;
    }
  }
}

TEST(ActionTrim, WritesTheSecondFile) {
  TempDir dir;
  ASSERT_EQ(program({"-i"}, dir).exitCode, 0);
  // Text that is no input file: the read below can succeed only if the program replaced it.
  dir.write("dsin2.txt", "stale");
  const stest::Result r = program({"-tn", "dsin.txt", "dsin2.txt"}, dir);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(has(r.out, "... \"dsin2.txt\" creating (initial value result file)\n"));
  SimulationInput* in = readBack(dir, "dsin2.txt");
  ASSERT_NE(in, nullptr);
  for (int i = 0; i < in->ni; ++i) EXPECT_EQ(in->initialValue[i].weight, 0.0) << i;
  release(in);
}

// The generated input file starts and stops at 0: the trimmed state is
// the one whose derivative is the required -3 (der(decaying) = -decaying).
TEST(ActionTrim, SolvesAtTheStartTimeOfARunWithoutLength) {
  TempDir dir;
  ASSERT_EQ(program({"-i"}, dir).exitCode, 0);
  SimulationInput* in = readBack(dir, "dsin.txt");
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->experiment.StartTime, in->experiment.StopTime);
  // The edits that follow address the variables by position, so their order is pinned here first.
  ASSERT_EQ(std::string(in->initialName[0]), "decaying");
  ASSERT_EQ(std::string(in->initialName[1]), "der(decaying)");
  // Exchanges the roles of the pair: the state becomes the unknown and its derivative the given
  // value. With k = 1 the equation -x = -3 gives x = 3.
  in->initialValue[0].kind = aquillrunFree;
  in->initialValue[1].kind = aquillrunFixed;
  in->initialValue[1].value = -3.0;
  ASSERT_EQ(aquillrunWrite(dir.file("dsin.txt").c_str(), 0, "test input", *in), 0);
  release(in);
  const stest::Result r = program({"-t", "dsin.txt", "dsin2.txt"}, dir);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(has(r.out, "... initial value problem successfully solved with ")) << r.out;
  SimulationInput* out = readBack(dir, "dsin2.txt");
  ASSERT_NE(out, nullptr);
  // Both values are checked, so the file must hold the solved state together with a derivative
  // that fits it.
  EXPECT_NEAR(out->initialValue[0].value, 3.0, 1e-6);
  EXPECT_NEAR(out->initialValue[1].value, -3.0, 1e-6);
  release(out);
}

TEST(ActionTrim, SameNameIsNotRemoved) {
  TempDir dir;
  ASSERT_EQ(program({"-i"}, dir).exitCode, 0);
  // Input and output are the same file here. Deleting an old output before reading the input would
  // destroy the input, so success and a readable file afterwards show that this does not happen.
  const stest::Result r = program({"-t", "dsin.txt", "dsin.txt"}, dir);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  SimulationInput* in = readBack(dir, "dsin.txt");
  EXPECT_NE(in, nullptr);
  if (in) release(in);
}

}  // namespace
