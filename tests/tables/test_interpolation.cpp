// Interpolation, extrapolation and derivatives of the 1-D table, the spline
// coefficients and the interval search, on small matrices whose values are
// worked out by hand from the Hermite form of each smoothness kind.
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "tables_test.h"
#include "usertab.h"

namespace {

// x = {0, 1, 2, 4}, y = {0, 2, 2, 0}: a flat interval between a rise and a fall.
const double kB[] = {0, 0, 1, 2, 2, 2, 4, 0};
// x = {0, 1, 3, 4}, y = {0, 1, 2, 5}: increasing with unequal widths.
const double kC[] = {0, 0, 1, 1, 3, 2, 4, 5};
// Column numbers are one-based and count the abscissa column, so 2 selects y, the first column
// after x.
const int kCol2[] = {2};

// Builds a table object from a two-column matrix stored row by row, with y as its one selected
// column; the caller closes it. The smoothness codes used in the cases are 1 linear, 2 Akima, 3
// constant, 4 Fritsch-Butland, 5 Steffen and 6 modified Akima. The extrapolation codes are 1 hold,
// 2 continue as a straight line, 3 periodic and 4 error outside the range.
void* make(const double* table, size_t rows, int smoothness, int extrapolation) {
  return ModelicaStandardTables_CombiTable1D_init2("NoName", "NoName", table, rows, 2, kCol2, 1, smoothness,
                                                   extrapolation, 0);
}

// The derivatives are stored for unit speed of u, so the test can scale them with its own der_u
// and der2_u.
struct ValueCase {
  const char* what;
  const double* table;
  int smoothness;
  double u, value, der, der2;  // der, der2 for der_u = 1, der2_u = 0
};

// In the middle of an interval of width h, with slope m and node derivatives d0 and d1, the
// Hermite form gives the value (y0 + y1)/2 + h (d0 - d1)/8, y' = 1.5 m - (d0 + d1)/4 and y'' = (d1
// - d0)/h. For "akima rise", h = 1, m = 2, d0 = 3 and d1 = 2/3 give 31/24, 25/12 and -7/3. An
// inner node belongs to the interval on its right: "akima node" expects y'' = -1/6 from [2, 4],
// where [1, 2] would give -4/3.
TEST(Table1D, EachSmoothnessKindMatchesHandValues) {
  // Node derivatives: Akima on B {3, 2/3, -2/3, -1.5}; modified Akima on B
  // {2.6, 6/13, -6/11, -1.3}; Fritsch-Butland on C {1, 9/13, 27/29, 3};
  // Steffen on C {1, 5/6, 1, 3} (the second node limited to 2 min|m|).
  const ValueCase cases[] = {
      {"akima rise", kB, 2, 0.5, 31.0 / 24, 2.0833333333333335, -2.3333333333333335},
      {"akima wide", kB, 2, 3.0, 29.0 / 24, -0.9583333333333334, -0.4166666666666667},
      {"akima node", kB, 2, 2.0, 2.0, -2.0 / 3, -1.0 / 6},
      {"makima rise", kB, 6, 0.5, 1.2673076923076922, 2.2346153846153847, -2.1384615384615384},
      {"makima flat", kB, 6, 1.5, 2.125874125874126, 0.02097902097902098, -1.006993006993007},
      {"fritsch-butland", kC, 4, 2.0, 1.4403183023872679, 0.34416445623342173, 0.11936339522546419},
      {"fritsch-butland first", kC, 4, 0.5, 0.5384615384615384, 1.0769230769230769, -0.3076923076923077},
      {"steffen", kC, 5, 2.0, 1.4583333333333333, 0.2916666666666667, 0.08333333333333333},
      {"steffen last", kC, 5, 3.5, 3.25, 3.5, 2.0},
      {"monotone flat", kB, 4, 1.5, 2.0, 0.0, 0.0},
      {"linear", kB, 1, 3.0, 1.0, -1.0, 0.0},
      {"linear at u_max", kB, 1, 4.0, 0.0, -1.0, 0.0},
      {"constant inside", kB, 3, 3.9, 2.0, 0.0, 0.0},
      {"constant at a row", kB, 3, 1.0, 2.0, 0.0, 0.0},
      {"constant at u_max", kB, 3, 4.0, 0.0, 0.0, 0.0},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Code 4 makes a u outside the table an error, so these cases cannot pass by extrapolation.
    // The cases at u_max depend on the upper end still counting as inside.
    void* t = make(c.table, 4, c.smoothness, 4);
    ASSERT_NE(t, nullptr);
    EXPECT_NEAR(ModelicaStandardTables_CombiTable1D_getValue(t, 1, c.u), c.value, 1e-12);
    // A der_u of 1 would hide a lost factor; 2 here, and 3 for der2_u below, keep the terms apart.
    // For "akima rise" the second derivative must come out as 4 * (-7/3) + 3 * 25/12 = -37/12.
    EXPECT_NEAR(ModelicaStandardTables_CombiTable1D_getDerValue(t, 1, c.u, 2.0), 2.0 * c.der, 1e-12);
    // d2y/dt2 = y'' der_u^2 + y' der2_u
    EXPECT_NEAR(ModelicaStandardTables_CombiTable1D_getDer2Value(t, 1, c.u, 2.0, 3.0), 4.0 * c.der2 + 3.0 * c.der,
                1e-12);
    ModelicaStandardTables_CombiTable1D_close(t);
  }
}

struct OutsideCase {
  const char* what;
  int smoothness, extrapolation;
  double u, value, der;
};

// Code 2 starts at the end node and follows its derivative: "makima slope above" is 0 + (-1.3) *
// (6 - 4) = -2.6. Code 3 moves u by multiples of the period T = 4 into the table: 6 becomes 2, and
// -3.5 becomes 0.5, where the linear rise gives 1 with slope 2. "periodic far" lies a million
// periods away and lands on 3.
TEST(Table1D, ExtrapolationKindsAtBothEnds) {
  const OutsideCase cases[] = {
      {"hold below", 2, 1, -1.0, 0.0, 0.0},
      {"hold above", 1, 1, 5.0, 0.0, 0.0},
      {"akima slope below", 2, 2, -1.0, -3.0, 3.0},
      {"akima slope above", 2, 2, 5.0, -1.5, -1.5},
      {"makima slope above", 6, 2, 6.0, -2.6, -1.3},
      {"linear below", 1, 2, -1.0, -2.0, 2.0},
      {"linear above", 1, 2, 5.0, -1.0, -1.0},
      // constant segments continue the straight line, they do not hold
      {"constant below", 3, 2, -0.5, -1.0, 2.0},
      {"constant above", 3, 2, 6.0, -2.0, -1.0},
      {"periodic T/2 above", 1, 3, 6.0, 2.0, -1.0},
      {"periodic below", 1, 3, -3.5, 1.0, 2.0},
      {"periodic far", 1, 3, 4.0 + 4e6 + 3.0, 1.0, -1.0},
  };
  for (const OutsideCase& c : cases) {
    SCOPED_TRACE(c.what);
    void* t = make(kB, 4, c.smoothness, c.extrapolation);
    ASSERT_NE(t, nullptr);
    EXPECT_NEAR(ModelicaStandardTables_CombiTable1D_getValue(t, 1, c.u), c.value, 1e-9);
    // The "hold" cases need a derivative of 0 here, although the table itself has a nonzero slope
    // next to both ends.
    EXPECT_NEAR(ModelicaStandardTables_CombiTable1D_getDerValue(t, 1, c.u, 1.0), c.der, 1e-9);
    ModelicaStandardTables_CombiTable1D_close(t);
  }
}

TEST(Table1D, NoExtrapolationAndBadCodes) {
  void* t = make(kB, 4, 2, 4);
  double r = 0;
  // u_max itself is not outside the range, so a simulation that stops exactly on the last row gets
  // its value instead of an error.
  EXPECT_EQ(ttest::errorOf([&] { r = ModelicaStandardTables_CombiTable1D_getValue(t, 1, 4.0); }), "<no error>");
  EXPECT_NEAR(r, 0.0, 1e-12);
  std::string below = ttest::errorOf([&] { ModelicaStandardTables_CombiTable1D_getValue(t, 1, -0.5); });
  EXPECT_NE(below.find("Extrapolation error: The value u (=-0.500000) must be greater or equal\nthan the minimum "
                       "abscissa value u_min (=0.000000) defined in the table.\n"),
            std::string::npos)
      << below;
  // The derivative lookup makes the same range check as the value lookup, so neither can be used
  // to slip past the end of the table.
  std::string above = ttest::errorOf([&] { ModelicaStandardTables_CombiTable1D_getDerValue(t, 1, 4.5, 1.0); });
  EXPECT_NE(above.find("must be less or equal\nthan the maximum abscissa value u_max (=4.000000)"), std::string::npos)
      << above;
  ModelicaStandardTables_CombiTable1D_close(t);

  // An unknown extrapolation code does not stop construction. It is reported by a lookup that
  // leaves the range, here u = 9, while u = 1 inside the table still answers.
  t = make(kB, 4, 1, 9);
  EXPECT_NE(ttest::errorOf([&] { ModelicaStandardTables_CombiTable1D_getValue(t, 1, 9.0); })
                .find("Unknown extrapolation kind"),
            std::string::npos);
  EXPECT_EQ(ttest::errorOf([&] { ModelicaStandardTables_CombiTable1D_getValue(t, 1, 1.0); }), "<no error>");
  ModelicaStandardTables_CombiTable1D_close(t);

  // An unknown smoothness code also passes construction, but is reported inside the range as well
  // as beyond it.
  t = make(kB, 4, 7, 2);
  EXPECT_NE(ttest::errorOf([&] { ModelicaStandardTables_CombiTable1D_getValue(t, 1, 1.0); })
                .find("Unknown smoothness kind"),
            std::string::npos);
  // Code 2 is a valid extrapolation, so the lookup beyond u_max has to notice the smoothness code
  // on its own path.
  EXPECT_NE(ttest::errorOf([&] { ModelicaStandardTables_CombiTable1D_getValue(t, 1, 9.0); })
                .find("Unknown smoothness kind"),
            std::string::npos);
  ModelicaStandardTables_CombiTable1D_close(t);
}

// The periodic kind has to bring u into the table first, and no number of periods does that for
// NaN or an infinity, so these must end in an error.
TEST(Table1D, PeriodicNeedsFiniteAbscissaAndNeverHangs) {
  void* t = make(kB, 4, 2, 3);
  for (double u : {(double)NAN, (double)INFINITY, -(double)INFINITY}) {
    std::string e = ttest::errorOf([&] { ModelicaStandardTables_CombiTable1D_getValue(t, 1, u); });
    EXPECT_NE(e.find("is not a finite number"), std::string::npos) << e;
  }
  // Far outside the period (adding T no longer changes u): answers at once
  // with a value of the table's range.
  for (double u : {1e300, -1e300, 1e17 + 0.5}) {
    double v = ModelicaStandardTables_CombiTable1D_getValue(t, 1, u);
    // The position within the period is meaningless at this size, so just the range is checked.
    // Its margins leave room for overshoot: the Akima curve of kB reaches 2 + (4/3)/8 = 2.1667 at
    // u = 1.5.
    EXPECT_TRUE(v >= -0.5 && v <= 2.5) << u << " -> " << v;
  }
  ModelicaStandardTables_CombiTable1D_close(t);
}

TEST(Table1D, SmallTablesAndColumns) {
  // One row: its value everywhere, derivative 0.
  const double one[] = {3.0, 7.0};
  // With code 4 a lookup at -100 would normally be an error; a single row has no interval to
  // leave, so it answers 7 there too.
  void* t = make(one, 1, 2, 4);
  EXPECT_EQ(ModelicaStandardTables_CombiTable1D_getValue(t, 1, -100.0), 7.0);
  EXPECT_EQ(ModelicaStandardTables_CombiTable1D_getDerValue(t, 1, 5.0, 1.0), 0.0);
  ModelicaStandardTables_CombiTable1D_close(t);

  // Two rows with Akima: linear, smoothness downgraded.
  const double two[] = {0, 0, 2, 4};
  // The cast opens the object's fields, to show that the downgrade happens at construction:
  // smoothness becomes 1 and no spline coefficients are kept.
  CombiTable1D* t2 = (CombiTable1D*)make(two, 2, 2, 2);
  EXPECT_EQ(t2->smoothness, 1);
  EXPECT_EQ(t2->splineCoefficients, nullptr);
  EXPECT_DOUBLE_EQ(ModelicaStandardTables_CombiTable1D_getValue(t2, 1, 0.5), 1.0);
  // Beyond the last row the line through both rows goes on with slope 2, so u = 3 gives 6.
  EXPECT_DOUBLE_EQ(ModelicaStandardTables_CombiTable1D_getValue(t2, 1, 3.0), 6.0);
  EXPECT_EQ(ModelicaStandardTables_CombiTable1D_minimumAbscissa(t2), 0.0);
  EXPECT_EQ(ModelicaStandardTables_CombiTable1D_maximumAbscissa(t2), 2.0);
  ModelicaStandardTables_CombiTable1D_close(t2);

  // No selected columns: constructs, every lookup answers 0.
  t = ModelicaStandardTables_CombiTable1D_init2("NoName", "NoName", kB, 4, 2, nullptr, 0, 1, 2, 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(ModelicaStandardTables_CombiTable1D_getValue(t, 1, 1.0), 0.0);
  ModelicaStandardTables_CombiTable1D_close(t);

  // A position outside the selected columns is an error, never a read
  // past the column list.
  t = make(kB, 4, 2, 2);
  // icol is a one-based position in the list of selected columns, not a column of the matrix. One
  // column is selected, so 0, 2 and -1 are all outside, even though the matrix does have a column
  // 2.
  for (int icol : {0, 2, -1}) {
    std::string e = ttest::errorOf([&] { ModelicaStandardTables_CombiTable1D_getValue(t, icol, 1.0); });
    EXPECT_NE(e.find("outside 1..1"), std::string::npos) << e;
  }
  ModelicaStandardTables_CombiTable1D_close(t);

  // Null objects answer 0.
  EXPECT_EQ(ModelicaStandardTables_CombiTable1D_getValue(nullptr, 1, 1.0), 0.0);
  EXPECT_EQ(ModelicaStandardTables_CombiTable1D_maximumAbscissa(nullptr), 0.0);
  // The read function answers 1 for a null object, unlike the lookups, which answer 0.
  EXPECT_EQ(ModelicaStandardTables_CombiTable1D_read(nullptr, 1, 0), 1.0);
  ModelicaStandardTables_CombiTable1D_close(nullptr);
}

// Each case breaks one rule of the constructor. Rows and columns in the messages are one-based:
// the equal abscissae are elements 2 and 4 of the flat list, reported as (2,1) and (3,1). The
// empty list has no data to point at, so the dimensions have to be checked before the matrix is
// read.
TEST(Table1D, ConstructionErrors) {
  struct Case {
    const char* what;
    std::vector<double> table;
    size_t rows, cols;
    std::vector<int> columns;
    const char* message;
  } cases[] = {
      {"no rows", {}, 0, 2, {2}, "Table matrix \"NoName(0,2)\" does not have appropriate dimensions for 1D-interpolation.\n"},
      {"one column", {1, 2}, 2, 1, {1}, "Table matrix \"NoName(2,1)\" does not have appropriate dimensions"},
      {"column 0", {0, 1, 1, 2}, 2, 2, {0}, "The column index 0 is out of range for table matrix \"NoName(2,2)\".\n"},
      {"negative column", {0, 1, 1, 2}, 2, 2, {2, -3}, "The column index -3 is out of range"},
      {"column above", {0, 1, 1, 2}, 2, 2, {3}, "The column index 3 is out of range"},
      {"equal abscissae", {0, 1, 1, 2, 1, 3}, 3, 2, {2},
       "The values of the first column of table \"NoName(3,2)\" are not strictly increasing because NoName(2,1) "
       "(=1.000000) >= NoName(3,1) (=1.000000).\n"},
      {"NaN abscissa", {0, 1, NAN, 2}, 2, 2, {2},
       "Table matrix \"NoName(2,2)\": the value in row 2, column 1 (=nan) is not a finite number.\n"},
      {"infinite value", {0, 1, 1, HUGE_VAL, 2, 3}, 3, 2, {2},
       "Table matrix \"NoName(3,2)\": the value in row 2, column 2 (=inf) is not a finite number.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The value 1 marks t as not assigned. It survives if init2 leaves by the error, whereas a
    // returned null would overwrite it.
    void* t = reinterpret_cast<void*>(1);
    std::string e = ttest::errorOf([&] {
      t = ModelicaStandardTables_CombiTable1D_init2("NoName", "NoName", c.table.data(), c.rows, c.cols,
                                                    c.columns.data(), c.columns.size(), 2, 2, 0);
    });
    EXPECT_NE(e.find(c.message), std::string::npos) << e;
    EXPECT_EQ(t, reinterpret_cast<void*>(1));  // nothing was answered
  }
  std::string e = ttest::errorOf([&] {
    ModelicaStandardTables_CombiTable1D_init2("table.txt", "NoName", kB, 4, 2, kCol2, 1, 1, 2, 0);
  });
  EXPECT_NE(e.find("The file name for a table (= \"table.txt\") is defined, but not the corresponding table name.\n"),
            std::string::npos);
  // Blanks only count as no name: the model's matrix is used.
  void* t = ModelicaStandardTables_CombiTable1D_init2("   ", "", kB, 4, 2, kCol2, 1, 1, 2, 0);
  ASSERT_NE(t, nullptr);
  // Source 1 stands for the matrix passed by the model; the user table test below expects 3 for a
  // table from the hook.
  EXPECT_EQ(((CombiTable1D*)t)->source, 1);
  ModelicaStandardTables_CombiTable1D_close(t);
}

// The four initializers share one signature, so a single loop covers them. Three rows make two
// intervals with three coefficients each, ordered from the cubic to the linear term. The widths 1
// and 2 differ, so a formula that ignores the width would not give a straight line.
TEST(Splines, CollinearRowsGiveStraightLinesForEveryKind) {
  const double line[] = {0, 1, 1, 3, 3, 7};  // y = 1 + 2x
  const int col[] = {2};
  typedef double* (*Init)(const double*, size_t, size_t, const int*, size_t);
  for (Init init : {akimaSpline1DInit, makimaSpline1DInit, fritschButlandSpline1DInit, steffenSpline1DInit}) {
    double* c = init(line, 3, 2, col, 1);
    ASSERT_NE(c, nullptr);
    for (int j = 0; j < 2; ++j) {
      EXPECT_NEAR(c[3 * j + 0], 0.0, 1e-14);
      EXPECT_NEAR(c[3 * j + 1], 0.0, 1e-14);
      EXPECT_NEAR(c[3 * j + 2], 2.0, 1e-14);
    }
    // The initializers hand over a malloc'ed array that the caller releases with free.
    free(c);
  }
}

TEST(Splines, NodeDerivativesAtFlatIntervalsAndExtrema) {
  // y = {0, 1, 2, 2, 2, 2}: slopes 1, 1, 0, 0, 0.  At node 2 both Akima
  // weights vanish: the average 0.5; the monotone kinds give 0 there.
  const double v[] = {0, 0, 1, 1, 2, 2, 3, 2, 4, 2, 5, 2};
  const int col[] = {2};
  double* a = akimaSpline1DInit(v, 6, 2, col, 1);
  double* f = fritschButlandSpline1DInit(v, 6, 2, col, 1);
  double* s = steffenSpline1DInit(v, 6, 2, col, 1);
  // The linear coefficient of interval j is the derivative at its left node, so index 3 * 2 + 2
  // reads node 2. There the average is (1 + 0)/2.
  EXPECT_DOUBLE_EQ(a[3 * 2 + 2], 0.5);
  EXPECT_EQ(f[3 * 2 + 2], 0.0);
  EXPECT_EQ(s[3 * 2 + 2], 0.0);
  EXPECT_EQ(f[3 * 3 + 2], 0.0);
  free(a);
  free(f);
  free(s);
  // A local maximum (kB node 1 has slopes 2 and 0; kC-like peak below).
  const double peak[] = {0, 0, 1, 2, 2, 1};
  // The slopes 2 and -1 change sign at node 1. A monotone kind must put a zero derivative there,
  // or the curve would rise above the peak.
  double* fp = fritschButlandSpline1DInit(peak, 3, 2, col, 1);
  double* sp = steffenSpline1DInit(peak, 3, 2, col, 1);
  EXPECT_EQ(fp[3 * 1 + 2], 0.0);
  EXPECT_EQ(sp[3 * 1 + 2], 0.0);
  free(fp);
  free(sp);
}

TEST(Splines, CoefficientLayoutWithSeveralColumns) {
  // Columns 3 and 2 selected: coefficients of interval j, selected column i
  // at 3 (2 j + i).
  const double v[] = {0, 0, 0, 1, 1, 2, 2, 4, 4, 3, 9, 6};  // col 2 = x^2, col 3 = 2x
  // The order is deliberately not that of the matrix: i = 0 is column 3 and i = 1 is column 2, so
  // coefficients stored by matrix column would fail.
  const int cols[] = {3, 2};
  double* c = akimaSpline1DInit(v, 4, 3, cols, 2);
  for (int j = 0; j < 3; ++j) {
    EXPECT_NEAR(c[3 * (2 * j + 0) + 2], 2.0, 1e-14);        // slope of 2x
    // For x^2 the slopes are 1, 3, 5, extended to -1 and 7 and beyond in steps of 2. The Akima
    // weights are then equal, and node 1 gets (1 + 3)/2 = 2, the exact derivative.
    EXPECT_NEAR(c[3 * (2 * j + 1) + 2], 2.0 * j, 1e-14);    // Akima is exact for x^2 here
    EXPECT_NEAR(c[3 * (2 * j + 1) + 1], 1.0, 1e-14);
  }
  free(c);
}

// The start index is a hint and must not change the answer: u = 2 gives interval 2 from start 0 as
// well as from start 3. Five nodes make intervals 0 to 3. A node opens the interval on its right,
// except that the last node and larger values stay in 3; values below the first node give 0.
TEST(Splines, IntervalSearch) {
  const double x[] = {0, 1, 2, 3, 4};
  struct {
    size_t start;
    double u;
    size_t expected;
  } cases[] = {{0, 2.0, 2}, {3, 2.0, 2}, {2, 2.5, 2}, {0, 4.0, 3}, {1, -1.0, 0}, {0, 10.0, 3}, {3, 0.0, 0}};
  for (const auto& c : cases) EXPECT_EQ(findRowIndex(x, 5, 1, c.start, c.u), c.expected) << c.u;
}

TEST(UserTables, HookAnswersAndErrors) {
  // colWise starts at 7, a value the hook does not answer, so the 0 checked below must have been
  // written by the call.
  int dim[2] = {0, 0}, colWise = 7;
  double* values = nullptr;
  double* again = nullptr;
  ASSERT_EQ(usertab(const_cast<char*>("TestTable_2"), 1, dim, &colWise, &values), 0);
  EXPECT_EQ(dim[0], 4);
  EXPECT_EQ(dim[1], 3);
  EXPECT_EQ(colWise, 0);
  // With three columns stored row by row, index 4 is the second row, second column.
  EXPECT_EQ(values[4], 2.0);
  // The same pointer for a repeated request shows that the hook keeps the storage, so callers must
  // not free it.
  usertab(const_cast<char*>("TestTable_2"), 1, dim, &colWise, &again);
  EXPECT_EQ(values, again);

  struct {
    const char* name;
    int kind;
    const char* message;
  } cases[] = {
      {"TestTable_3", 1, "1D-interpolation required for 2D-table \"TestTable_3\"\n"},
      {"TestTable_1", 0, "0D-interpolation required for 1D-table \"TestTable_1\"\n"},
      {"testtable_1", 1,
       "The table matrix \"testtable_1\" was not found in the user\nsupplied function \"usertab\" on file "
       "\"usertab\".\n"},
  };
  for (const auto& c : cases) {
    // values is passed to these failing calls too. The pointer comparison further down holds just
    // because an error leaves it as it was.
    std::string e = ttest::errorOf([&] { usertab(const_cast<char*>(c.name), c.kind, dim, &colWise, &values); });
    EXPECT_NE(e.find(c.message), std::string::npos) << e;
  }

  // A table name without a file name reads the hook's table in place.
  const int cols[] = {2, 3};
  // The null matrix with zero dimensions is accepted here because the table name selects the hook,
  // which supplies data and size.
  void* t = ModelicaStandardTables_CombiTable1D_init2("NoName", "TestTable_2", nullptr, 0, 0, cols, 2, 1, 2, 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(((CombiTable1D*)t)->source, 3);
  EXPECT_EQ(((CombiTable1D*)t)->values, values);
  EXPECT_DOUBLE_EQ(ModelicaStandardTables_CombiTable1D_getValue(t, 1, 2.5), 5.0);
  EXPECT_DOUBLE_EQ(ModelicaStandardTables_CombiTable1D_getValue(t, 2, 2.5), 1.25);
  ModelicaStandardTables_CombiTable1D_close(t);
}

// The sizes cover single rows and columns, where the order in memory stays the same, and shapes
// with longer cycles. In a 2 x 4 matrix index 1 moves to 2, 2 to 4 and 4 back to 1. Element (i, j)
// holds 100 i + j, which is unique for these sizes, so a misplaced element shows up.
TEST(Transpose, InPlaceCyclesMatchACopy) {
  for (size_t r : {1u, 2u, 3u, 5u, 7u}) {
    for (size_t c : {1u, 2u, 4u, 6u}) {
      std::vector<double> a(r * c), expected(r * c);
      for (size_t i = 0; i < r; ++i)
        for (size_t j = 0; j < c; ++j) {
          a[i * c + j] = (double)(i * 100 + j);
          expected[j * r + i] = a[i * c + j];
        }
      qinTransposeInPlace(a.data(), r, c);
      EXPECT_EQ(a, expected) << r << "x" << c;
    }
  }
}

}  // namespace
