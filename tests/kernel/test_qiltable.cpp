// The kernel table registry: registration and its limits, the file cache,
// one-dimensional, two-dimensional and time evaluations with their
// derivatives, rollback, listing and clearing.
#include <float.h>
#include <gtest/gtest.h>
#include <math.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "amat.h"
#include "capture_logger.h"
#include "qiltable.h"
#include "raises.h"
#include "test_instance.h"

namespace {

using qtest::raises;

// The raised text without the report's time line.
template <class F>
std::string errorText(F f) {
  // The sink collects the text of the whole test so far, so it is emptied first; otherwise a
  // message from an earlier call would be returned along with the one f raises.
  qtest::clearSink();
  // The marker takes the place of an empty string, so a case that raises nothing fails the
  // comparison with a readable difference.
  if (!raises(f)) return "<no error>";
  const std::string text = qtest::sinkText();
  const std::string head = "Error: The following error was detected at time: ";
  // Only a leading report line is cut, and only when a line break ends it. A text without that
  // head, or without any line break, is returned whole.
  if (text.rfind(head, 0) == 0 && text.find('\n') != std::string::npos) return text.substr(text.find('\n') + 1);
  return text;
}

// The registry, its file cache and lastTableID are shared by the whole process, so every test
// starts and ends with a full clear. The instance is made known to the thread because the table
// functions take no instance argument, and the tests read registered time events from its duser
// array.
struct Registry : ::testing::Test {
  ktest::Instance inst;
  void SetUp() override {
    qilTableClear();
    QINPropagateDidToThread(inst.did);
    // This value lies far beyond every time used in the tests and stands for "no event". A table
    // that registers nothing leaves it unchanged, and takeEvent then returns it.
    inst.duser[QIN_D_NEXT_TIME_EVENT] = 1e300;
  }
  void TearDown() override {
    qilTableClear();
    // The thread must let go of the instance here, because inst is destroyed together with the
    // fixture after this method.
    QINPropagateDidToThread(nullptr);
  }
  // next registered time event, then forgotten
  double takeEvent() {
    const double t = inst.duser[QIN_D_NEXT_TIME_EVENT];
    inst.duser[QIN_D_NEXT_TIME_EVENT] = 1e300;
    // Both event slots are reset along with the read, so an event left over from one evaluation
    // cannot pass for the result of the next.
    inst.duser[QIN_D_SECOND_TIME_EVENT] = 1e300;
    return t;
  }
  // qilTableTimeIpo2 has no event argument, so its tests switch the event state through the
  // instance. qilTableTimeIpol takes the same information as its first argument.
  void atEvent(bool on) { inst.did->eventFlag = on ? 1 : 0; }
};

// The process number keeps test programs that run at the same time apart. The unnamed stream is
// closed at the end of its statement, so the file is complete before the path is returned. The
// caller has to remove it.
std::string tempFile(const std::string& name, const std::string& text) {
  const std::string path = "/tmp/qiltable_" + std::to_string(getpid()) + "_" + name;
  std::ofstream(path) << text;
  return path;
}

// y = 2x + 1 at 0, 1, 2 and u^2 in a second column
const double kLinear[] = {0, 1, 0, 1, 3, 1, 2, 5, 4};

}  // namespace

TEST_F(Registry, IdentifiersAndTheLimit) {
  const double one[] = {0, 1};
  // Identifiers count up from 0, so 800 tables occupy 0 to 799. ASSERT stops at the first wrong
  // identifier instead of reporting hundreds of follow-up failures.
  for (int k = 0; k < 800; ++k) ASSERT_EQ(qilTableInit("NoName", "NoName", one, 1, 2, 1, 0, 0), (double)k);
  EXPECT_EQ(lastTableID, 799);
  const std::string e = errorText([&] { qilTableInit("NoName", "NoName", one, 1, 2, 1, 0, 0); });
  EXPECT_EQ(e, "The maximum number of tables (= 800) is reached.\nNo more table memory is available\n");
  // The refused registration must not move the counter, or lastTableID would name a table that
  // does not exist.
  EXPECT_EQ(lastTableID, 799);
  qilTableClearMini();
  EXPECT_EQ(qilTableInit("NoName", "NoName", one, 1, 2, 1, 0, 0), 0.0);
  // old identifiers are rejected after clearing
  qilTableClearMini();
  // With no table registered the text still gives the range 0 .. 0, yet identifier 0 itself is
  // refused.
  EXPECT_EQ(errorText([&] { qilTableIpo1(0, 2, 0.0); }), "ID (= 0) of a table is not in the range 0 .. 0\n");
  EXPECT_EQ(errorText([&] { qilTableTimeTmin(3); }), "ID (= 3) of a table is not in the range 0 .. 0\n");
}

TEST_F(Registry, RegistrationChecks) {
  struct Case {
    const char* what;
    const char* tableName;
    const char* fileName;
    // Values are stored row by row: {0, 1, 1, 2} with two columns means the points (0, 1) and (1,
    // 2). The user table passes no rows and sizes of 0, because it is found by its name.
    std::vector<double> rows;
    int nrow, ncol;
    // Both selectors are passed as doubles and rounded to the nearest integer: the type 1.6 is
    // reported as 2, where cutting off the fraction would have given an accepted 1.
    double nipo, nipoType;
    const char* error;  // null: accepted
  } cases[] = {
      {"model matrix", "NoName", "NoName", {0, 1, 1, 2}, 2, 2, 1, 0, nullptr},
      {"blank name", "   ", "NoName", {0, 1, 1, 2}, 2, 2, 1, 0, nullptr},
      {"file without table", " ", "data.mat", {0, 1}, 1, 2, 1, 0,
       "The file name for a table (= \"data.mat\") is defined,\nbut not the corresponding table name (tableName).\n"},
      {"wrong kind", "NoName", "NoName", {0, 1}, 1, 2, 3, 0,
       "Argument 1 (nipo=3) of function \"qilTableInit\"\nhas to be 0 (time-interpolation), 1 (1D-interpolation)\nor 2 "
       "(2D-interpolation).\n"},
      {"wrong type", "NoName", "NoName", {0, 1}, 1, 2, 1, 1.6,
       "Argument 1 (nipoType=2) of function \"qilTableInit\"\nhas to be 0 (linear), or 1 (spline)\n"},
      {"2-D too small", "NoName", "NoName", {0, 1}, 1, 2, 2, 0,
       "Table matrix \"NoName(1,2)\" does not have appropriate\ndimensions for 2D interpolation.\n"},
      {"jump in a time table", "NoName", "NoName", {0, 0, 1, 1, 1, 2}, 3, 2, 0, 0, nullptr},
      {"jump in a 1-D table", "NoName", "NoName", {0, 0, 1, 1, 1, 2}, 3, 2, 1, 0,
       "The values of the first column of table \"NoName(3,2)\" are\nNOT STRICT monotonically increasing because\n   "
       "NoName(2,1) (=  1.000000000000000e+00) >=\n   NoName(3,1) (=  1.000000000000000e+00).\n"},
      {"falling time table", "NoName", "NoName", {0, 0, 2, 1, 1, 2}, 3, 2, 0, 0,
       "The values of the first column of table \"NoName(3,2)\" are\nNOT monotonically increasing because\n   "
       "NoName(2,1) (=  2.000000000000000e+00) >\n   NoName(3,1) (=  1.000000000000000e+00).\n"},
      {"2-D first row", "NoName", "NoName", {0, 1, 1, 1, 2, 3}, 2, 3, 2, 0,
       "The values of the first row of table \"NoName(2,3)\" are\nNOT STRICT monotonically increasing because\n   "
       "NoName(1,2) (=  1.000000000000000e+00) >=\n   NoName(1,3) (=  1.000000000000000e+00).\n"},
      {"user table", "TestTable_1", "NoName", {}, 0, 0, 1, 1, nullptr},
  };
  // No clearing happens between the cases, so accepted tables pile up in the registry. The check
  // after the loop evaluates lastTableID and relies on the user table being the last accepted
  // case; an accepted case added behind it would change what is evaluated there.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = lastTableID;
    const std::string e = errorText(
        [&] { qilTableInit(c.tableName, c.fileName, c.rows.data(), c.nrow, c.ncol, c.nipo, c.nipoType, 0); });
    if (c.error) {
      EXPECT_EQ(e, c.error);
      EXPECT_EQ(lastTableID, before) << "a refused registration leaves the registry";
    } else {
      EXPECT_EQ(e, "<no error>");
      EXPECT_EQ(lastTableID, before + 1);
    }
  }
  // the user table: y = u^2 with Akima segments
  EXPECT_NEAR(qilTableIpo1(lastTableID, 2, 2.0), 4.0, 1e-12);
}

TEST_F(Registry, OneDimensional) {
  const double idL = qilTableInit("NoName", "NoName", kLinear, 3, 3, 1, 0, 0);
  // Halfway between the rows (1, 3) and (2, 5) the second column gives 3 + 0.5 * 2 = 4.
  EXPECT_DOUBLE_EQ(qilTableIpo1(idL, 2, 1.5), 4.0);
  EXPECT_DOUBLE_EQ(qilTableIpo1(idL, 2, -1.0), -1.0) << "first segment extended";
  EXPECT_DOUBLE_EQ(qilTableIpo1(idL, 2, 4.0), 9.0) << "last segment extended";
  // The column is rounded as well: 2.4 selects column 2, whose slope 2 times the input speed 3
  // gives 6.
  EXPECT_DOUBLE_EQ(qilTableIpo1Der(idL, 2.4, 1.5, 3.0), 6.0);
  EXPECT_EQ(qilTableIpo1DerDer(idL, 2, 1.5, 3.0, 0.0), 0.0);
  EXPECT_EQ(errorText([&] { qilTableIpo1(idL, 4, 1.0); }),
            "Table \"NoName(3,3)\" is used for 1D-interpolation\nin column 4, which is out of range.\n");
  // Column 1 holds the abscissae, so it is no more valid as an ordinate than column 4; this table
  // accepts 2 and 3. The prefix of the text tells which derivative function refused the call.
  EXPECT_EQ(errorText([&] { qilTableIpo1DerDer(idL, 1, 1.0, 1, 1); }),
            "DerDer: Table \"NoName(3,3)\" is used for 1D-interpolation\nin column 1, which is out of range.\n");
  EXPECT_EQ(errorText([&] { qilTableIpo1DerDerDer(idL, 0, 1.0, 1, 1, 1); }),
            "DerDerDer: Table \"NoName(3,3)\" is used for 1D-interpolation\nin column 0, which is out of range.\n");
  EXPECT_EQ(errorText([&] { qilTableIpo2(idL, 1.0, 1.0); }),
            "Table \"NoName(3,3)\" is not defined for 2D-interpolation\n(table defined for 1D-interpolation).\n");

  // Akima segments: the virtual segments beyond the ends and inside
  const double sq[] = {0, 0, 1, 1, 2, 4, 3, 9, 4, 16, 5, 25};
  const double idS = qilTableInit("NoName", "NoName", sq, 6, 2, 1, 1, 0);
  EXPECT_NEAR(qilTableIpo1(idS, 2, 0.0), 0.0, 1e-14) << "X(1) through the virtual segment";
  EXPECT_NEAR(qilTableIpo1(idS, 2, 2.0), 4.0, 1e-14);
  EXPECT_NEAR(qilTableIpo1(idS, 2, 5.0), 25.0, 1e-12);
  const double h = 1e-6;
  // The points cover both extrapolated sides, both end knots and the inside. At 0.0 and 5.0 the
  // difference reaches across the end of the table, so it matches only if the extrapolation joins
  // the inner segment smoothly.
  for (double u : {-0.7, 0.0, 0.5, 2.2, 4.9, 5.0, 5.6}) {
    const double d = (qilTableIpo1(idS, 2, u + h) - qilTableIpo1(idS, 2, u - h)) / (2 * h);
    EXPECT_NEAR(qilTableIpo1Der(idS, 2, u, 1.0), d, 1e-6) << u;
    // The second derivative is compared with differences of the first one, which the check just
    // above has already tied to the table values.
    const double d2 = (qilTableIpo1Der(idS, 2, u + h, 1.0) - qilTableIpo1Der(idS, 2, u - h, 1.0)) / (2 * h);
    EXPECT_NEAR(qilTableIpo1DerDer(idS, 2, u, 1.0, 0.0), d2, 1e-4) << u;
  }
  // chain rule of the third derivative
  const double y1 = qilTableIpo1Der(idS, 2, 2.5, 1.0), y2 = qilTableIpo1DerDer(idS, 2, 2.5, 1.0, 0.0);
  // Unit speed and zero higher input derivatives leave the pure third derivative y3. With the
  // input derivatives 2, 3 and 4 the chain rule then gives 4 * y1 + 3 * 2 * 3 * y2 + 2^3 * y3.
  const double y3 = qilTableIpo1DerDerDer(idS, 2, 2.5, 1.0, 0.0, 0.0);
  EXPECT_NEAR(qilTableIpo1DerDerDer(idS, 2, 2.5, 2.0, 3.0, 4.0), y1 * 4 + 3 * y2 * 2 * 3 + y3 * 8, 1e-12);

  // two rows with splines: linear everywhere
  const double two[] = {0, 1, 2, 5};
  const double id2 = qilTableInit("NoName", "NoName", two, 2, 2, 1, 1, 0);
  for (double u : {-3.0, 0.0, 0.5, 2.0, 7.0}) EXPECT_NEAR(qilTableIpo1(id2, 2, u), 1 + 2 * u, 1e-12) << u;
  // one row: its ordinate, derivatives 0
  const double row[] = {3, 7};
  const double id1 = qilTableInit("NoName", "NoName", row, 1, 2, 1, 1, 0);
  EXPECT_EQ(qilTableIpo1(id1, 2, -50), 7.0);
  EXPECT_EQ(qilTableIpo1Der(id1, 2, -50, 1), 0.0);
  // column-wise storage
  const double cw[] = {0, 1, 2, 10, 20, 30};
  // The last argument 1 selects column-wise storage: the first three values are the abscissae 0,
  // 1, 2 and the next three the ordinates, so 1.5 lies halfway between 20 and 30.
  const double idC = qilTableInit("NoName", "NoName", cw, 3, 2, 1, 0, 1);
  EXPECT_DOUBLE_EQ(qilTableIpo1(idC, 2, 1.5), 25.0);
}

TEST_F(Registry, TwoDimensional) {
  // TestTable_3: u1 grid 0, 1, 2; u2 grid 0, 2, 4; cell [0,1]x[0,2] has the
  // corners 0, 5 (u2 = 2), 3 (u1 = 1), 10
  const double idL = qilTableInit("TestTable_3", "NoName", nullptr, 0, 0, 2, 0, 0);
  // The point is the middle of the cell, so the result is the mean of the four corners: (0 + 5 + 3
  // + 10) / 4 = 4.5.
  EXPECT_DOUBLE_EQ(qilTableIpo2(idL, 0.5, 1.0), 4.5);
  // z1 = 4, z2 = 3, z12 = 1 there
  EXPECT_DOUBLE_EQ(qilTableIpo2Der(idL, 0.5, 1.0, 2.0, 4.0), 4 * 2 + 3 * 4);
  // The second derivative along the path is 2 * z12 * du1 * du2 + z1 * ddu1 + z2 * ddu2, here 16 +
  // 4 + 3 = 23. A missing factor 2 on the mixed term would give 15.
  EXPECT_DOUBLE_EQ(qilTableIpo2DerDer(idL, 0.5, 1.0, 2.0, 4.0, 1.0, 1.0), 2 * 1 * 2 * 4 + 4 + 3);
  EXPECT_DOUBLE_EQ(qilTableIpo2(idL, 3.0, 5.0), 35.0) << "the corner cell extended";

  // a bilinear surface: z = 1 + u1 - 2 u2 + 0.5 u1 u2; linear and spline exact
  std::vector<double> m = {0, -1, 0, 0.5, 2, 3};
  // The grid is uneven in both directions, so an interpolation that assumed equal spacing would
  // miss the surface.
  const std::vector<double> x = {0, 1, 1.5, 3};
  for (double xi : x) {
    m.push_back(xi);
    // Entries 1 to 5 of the first row are the u2 grid; entry 0 is the corner and carries no grid
    // value. That is why j starts at 1 and the matrix has 5 rows and 6 columns.
    for (size_t j = 1; j < 6; ++j) m.push_back(1 + xi - 2 * m[j] + 0.5 * xi * m[j]);
  }
  const double ids[] = {qilTableInit("NoName", "NoName", m.data(), 5, 6, 2, 0, 0),
                        qilTableInit("NoName", "NoName", m.data(), 5, 6, 2, 1, 0)};
  for (double id : ids)
    for (double u1 : {-1.0, 0.0, 0.7, 1.5, 3.0, 4.0})
      for (double u2 : {-2.0, -1.0, 0.2, 2.5, 3.0, 3.5}) {
        EXPECT_NEAR(qilTableIpo2(id, u1, u2), 1 + u1 - 2 * u2 + 0.5 * u1 * u2, 1e-12) << id << " " << u1 << " " << u2;
        // With the speeds 1 and 2 the result is z1 + 2 * z2, where z1 = 1 + 0.5 * u2 and z2 = -2 +
        // 0.5 * u1. The outer points of both loops lie beyond the grid, so extrapolation is
        // checked too.
        EXPECT_NEAR(qilTableIpo2Der(id, u1, u2, 1.0, 2.0), (1 + 0.5 * u2) + 2 * (-2 + 0.5 * u1), 1e-12);
        // second derivative along u1 = u2 = t with accelerations 1 and -1
        EXPECT_NEAR(qilTableIpo2DerDer(id, u1, u2, 1.0, 1.0, 1.0, -1.0),
                    2 * 0.5 + (1 + 0.5 * u2) - (-2 + 0.5 * u1), 1e-11);
      }

  // a smooth surface: the spline's derivatives match its values
  std::vector<double> s = {0, 0, 0.5, 1.2, 2.0, 2.4};
  const std::vector<double> xs = {0, 0.4, 1.0, 1.3, 2.0};
  for (double xi : xs) {
    s.push_back(xi);
    for (size_t j = 1; j < 6; ++j) s.push_back(sin(xi) * exp(-0.5 * s[j]));
  }
  const double idS = qilTableInit("NoName", "NoName", s.data(), 6, 6, 2, 1, 0);
  // The point lies inside the cell [0.4, 1.0] x [1.2, 2.0], and steps of g stay there, so the
  // differences below see a single polynomial piece.
  const double u1 = 0.8, u2 = 1.5, a = 0.6, b = -0.3, g = 1e-4;
  auto path = [&](double t) { return qilTableIpo2(idS, u1 + a * t, u2 + b * t); };
  EXPECT_NEAR(qilTableIpo2Der(idS, u1, u2, a, b), (path(g) - path(-g)) / (2 * g), 1e-7);
  EXPECT_NEAR(qilTableIpo2DerDer(idS, u1, u2, a, b, 0.0, 0.0), (path(g) - 2 * path(0) + path(-g)) / (g * g), 1e-4);
  // Here the table is compared with the function it samples, not with its own values, so the wide
  // tolerance allows for the interpolation error of a 5 by 5 grid.
  EXPECT_NEAR(qilTableIpo2(idS, 1.1, 0.7), sin(1.1) * exp(-0.35), 1e-2);
  // itplbv_ directly: value and derivative in the same cell
  int t = 4, j = 5, nrow = 6, ncol = 6, cw = 0, mode = 0;
  // Counted from 1, t = 4 is the matrix row of u1 = 1.0 and j = 5 the column of u2 = 2.0, the
  // upper ends of the cell around (0.8, 1.5). Mode 0 returns the value, mode 1 the derivative for
  // the speeds du1 and du2.
  double r = 0, du1 = a, du2 = b, v1 = u1, v2 = u2;
  itplbv_(&t, &j, s.data(), &nrow, &ncol, &cw, &v1, &v2, &du1, &du2, &r, &mode);
  EXPECT_NEAR(r, qilTableIpo2(idS, u1, u2), 1e-15);
  mode = 1;
  itplbv_(&t, &j, s.data(), &nrow, &ncol, &cw, &v1, &v2, &du1, &du2, &r, &mode);
  EXPECT_NEAR(r, qilTableIpo2Der(idS, u1, u2, a, b), 1e-15);

  // a spline table with one u1 grid value
  const double thin[] = {0, 1, 2, 3, 1, 5, 6, 7};
  const double idT = qilTableInit("NoName", "NoName", thin, 2, 4, 2, 1, 0);
  // Registration accepts the table; the missing second u1 value is reported only when the spline
  // is evaluated.
  EXPECT_EQ(errorText([&] { qilTableIpo2(idT, 1, 1.5); }), "Number of x values <= 1");
  // the linear one interpolates along u2 only
  const double idTl = qilTableInit("NoName", "NoName", thin, 2, 4, 2, 0, 0);
  EXPECT_DOUBLE_EQ(qilTableIpo2(idTl, 9, 1.5), 5.5);
  const double single[] = {0, 1, 1, 4};
  // A single grid point is returned for any input even with the spline type, unlike the row of
  // three values above.
  EXPECT_EQ(qilTableIpo2(qilTableInit("NoName", "NoName", single, 2, 2, 2, 1, 0), 7, 8), 4.0);
}

TEST_F(Registry, TimeTableByTime) {
  const double jump[] = {0, 0, 1, 1, 1, 2, 2, 2, 3, 3};
  // Two rows at abscissa 1 form a jump from 1 to 2. Registration looks ahead from time 0 and
  // registers the next abscissa, 1.0, as an event.
  const double id = qilTableTimeIni("NoName", "NoName", jump, 5, 2, 0.0, 0, 0);
  EXPECT_EQ(takeEvent(), 1.0);
  EXPECT_DOUBLE_EQ(qilTableTimeIpol(0, id, 2, 0.5), 0.5);
  EXPECT_DOUBLE_EQ(qilTableTimeIpol(0, id, 2, 1.0), 1.0) << "no event: the segment stays";
  EXPECT_DOUBLE_EQ(qilTableTimeIpol(1, id, 2, 1.0), 2.0) << "at the event: past the jump";
  // Passing the jump selects the segment from 1 to 2, whose end becomes the next event.
  EXPECT_EQ(takeEvent(), 2.0);
  EXPECT_DOUBLE_EQ(qilTableTimeIpol(0, id, 2, 1.5), 2.0);
  // a rollback to before the jump at an event goes back
  EXPECT_DOUBLE_EQ(qilTableTimeIpol(1, id, 2, 0.5), 0.5);
  EXPECT_EQ(takeEvent(), 1.0);
  EXPECT_EQ(errorText([&] { qilTableTimeIpol(0, id, 3, 0.5); }),
            "Table \"NoName(5,2)\" is used for time-interpolation\nin column 3, which is out of range.\n");

  // last two abscissae equal: the linear evaluation rejects the jump there
  const double endJump[] = {0, 0, 1, 1, 1, 2};
  const double idE = qilTableTimeIni("NoName", "NoName", endJump, 3, 2, 0.0, 0, 0);
  EXPECT_NE(errorText([&] { qilTableTimeIpol(1, idE, 2, 1.0); }).find("NOT STRICT monotonically increasing"),
            std::string::npos);
  EXPECT_EQ(qilTableTimeTmax(idE), 1.0);
  const double cw[] = {0, 1, 4, 5, 6, 7};
  EXPECT_EQ(qilTableTimeTmax((int)qilTableTimeIni("NoName", "NoName", cw, 3, 2, 0.0, 0, 1)), 4.0);
}

TEST_F(Registry, TimeTableWithStartTime) {
  const double ramp[] = {0, 10, 1, 20, 2, 0};
  // start after the initial time: 0 until then, an event there
  inst.did->initialTime = 0.0;
  // The start time 5 shifts the abscissae: the rows 0, 1 and 2 are reached at times 5, 6 and 7.
  // Before that the table gives 0 and not its first ordinate 10.
  const int id = qilTableTimeIni2(0, 0, "NoName", "NoName", ramp, 3, 0.0, 5.0, 2, 0);
  EXPECT_EQ(takeEvent(), 5.0);
  EXPECT_EQ(qilTableTimeIpo2(id, 2, 1.0), 0.0);
  atEvent(true);
  EXPECT_EQ(qilTableTimeIpo2(id, 2, 5.0), 10.0);
  EXPECT_EQ(takeEvent(), 6.0);
  EXPECT_EQ(qilTableTimeIpo2(id, 2, 6.0), 20.0);
  EXPECT_EQ(takeEvent(), 7.0);
  EXPECT_EQ(qilTableTimeIpo2(id, 2, 8.0), 0.0) << "held after the last abscissa";
  atEvent(false);
  EXPECT_DOUBLE_EQ(qilTableTimeIpo2(id, 2, 8.5), 0.0);

  // periodic: restarts from the first row every period, with events
  const int idP = qilTableTimeIni2(0, 2, "NoName", "NoName", ramp, 3, 0.0, 0.0, 2, 0);
  EXPECT_EQ(takeEvent(), 1.0);
  atEvent(true);
  std::vector<double> events;
  // The period is 2, the span of the abscissae, so rows fall on every whole second. Each
  // evaluation at an event has to register the following one, also across the period ends at 2 and
  // 4.
  for (double t : {1.0, 2.0, 3.0, 4.0}) {
    qilTableTimeIpo2(idP, 2, t);
    events.push_back(takeEvent());
  }
  EXPECT_EQ(events, (std::vector<double>{2, 3, 4, 5}));
  atEvent(false);
  EXPECT_DOUBLE_EQ(qilTableTimeIpo2(idP, 2, 4.5), 15.0);
  // a rollback into an earlier period, outside events
  EXPECT_DOUBLE_EQ(qilTableTimeIpo2(idP, 2, 0.5), 15.0);
  atEvent(true);
  EXPECT_DOUBLE_EQ(qilTableTimeIpo2(idP, 2, 1.0), 20.0);
  // Going back also takes the event back: from time 1.0 the next one is 2.0 again, although events
  // up to 5 had been registered before.
  EXPECT_EQ(takeEvent(), 2.0);
  atEvent(false);
  EXPECT_DOUBLE_EQ(qilTableTimeIpo2(idP, 2, 1.5), 10.0);

  // a periodic table without a period is refused
  const double flat[] = {1, 0, 1, 5};
  const int before = lastTableID;
  EXPECT_NE(errorText([&] { qilTableTimeIni2(0, 2, "NoName", "NoName", flat, 2, 0.0, 0.0, 2, 0); })
                .find("cannot be repeated periodically"),
            std::string::npos);
  // This refusal comes before an identifier is assigned, while the wrong extrapolation argument
  // below is noticed only afterwards and uses one up.
  EXPECT_EQ(lastTableID, before);
  EXPECT_EQ(errorText([&] { qilTableTimeIni2(0, 5, "NoName", "NoName", ramp, 3, 0.0, 0.0, 2, 0); }),
            "Extrapolation argument for table \"NoName(3,2)\"\nis 5, which is wrong (should be 0, 1 or 2).\n");
  EXPECT_EQ(lastTableID, before + 1) << "registered before the check";
}

TEST_F(Registry, FileCache) {
  const std::string path = tempFile("tables.txt", "#1\ndouble a(3,2)\n0 0\n1 10\n2 20\n"
                                                  "double b(2,2)\n0 5\n1 6\n");
  qtest::clearSink();
  const double ida = qilTableInit("a", path.c_str(), nullptr, 0, 0, 1, 0, 0);
  EXPECT_EQ(qtest::sinkCount("loading (tables for interpolation)"), 1);
  EXPECT_DOUBLE_EQ(qilTableIpo1(ida, 2, 1.5), 15.0);
  // The second matrix of the same file comes from the cache, so the count of loading messages
  // stays at 1.
  const double idb = qilTableInit("b", path.c_str(), nullptr, 0, 0, 1, 0, 0);
  EXPECT_EQ(qtest::sinkCount("loading"), 1) << "read once";
  EXPECT_DOUBLE_EQ(qilTableIpo1(idb, 2, 0.5), 5.5);
  EXPECT_EQ(errorText([&] { qilTableInit("c", path.c_str(), nullptr, 0, 0, 1, 0, 0); }),
            "Matrix \"c\" not found on file \"" + path + "\".\n");
  qilTableClearMini();
  qtest::clearSink();
  qilTableInit("a", path.c_str(), nullptr, 0, 0, 1, 0, 0);
  EXPECT_EQ(qtest::sinkCount("loading"), 0) << "the cache survives ClearMini";
  // Unlike qilTableClearMini, the full clear also drops the cached files, and the next
  // registration has to read the file again.
  qilTableClear();
  EXPECT_EQ(qilTableCachedFiles(), 0);
  qilTableInit("a", path.c_str(), nullptr, 0, 0, 1, 0, 0);
  EXPECT_EQ(qtest::sinkCount("loading"), 1);

  // a file that breaks off is not kept
  const std::string bad = tempFile("bad.txt", "#1\ndouble a(2,2)\n0 0\n1 10\ndouble b(3,2)\n0 0\n");
  const int files = qilTableCachedFiles();
  EXPECT_NE(errorText([&] { qilTableInit("a", bad.c_str(), nullptr, 0, 0, 1, 0, 0); }), "<no error>");
  EXPECT_EQ(qilTableCachedFiles(), files);
  unlink(path.c_str());
  unlink(bad.c_str());
}

TEST_F(Registry, Listing) {
  const double one[] = {0, 1};
  qilTableInit("NoName", "NoName", one, 1, 2, 1, 0, 0);
  qilTableInit("TestTable_2", "NoName", nullptr, 0, 0, 1, 0, 0);
  qtest::clearSink();
  qilTablePrint();
  const std::vector<std::string> lines = qtest::sinkTexts();
  // The checks below index the vector, so a wrong number of lines has to end the test here.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], " file name  table");
  EXPECT_EQ(lines[1], " ________________\n");
  EXPECT_EQ(lines[2], " NoName     NoName     (1,2)");
  // Names are padded to 11 characters. TestTable_2 fills them exactly, so the dimensions follow
  // without a gap.
  EXPECT_EQ(lines[3], " NoName     TestTable_2(4,3)");
  EXPECT_EQ(lines[4], " ");
}
