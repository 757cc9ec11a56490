// The building's column groups against the model: the groups partition the
// states and no two columns of a group share a row; the grouped difference
// Jacobian equals the column-by-column one (to the tolerance of the model's
// nonlinear systems) at points of a January and a July day, and the plain
// one has no non-zero outside the groups' pattern; a day of co-simulation
// ends at the same states with grouping on and off.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "fmu_component.h"
#include "identity.h"
#include "integration.h"
#include "layout.h"
#include "qin_model.h"

namespace {

void silentLogger(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String, ...) {}

struct Groups {
  std::vector<std::vector<int>> columns;                  // 0-based columns of each group
  std::vector<std::vector<std::pair<int, int>>> entries;  // (row, column) of each group, 0-based
};

Groups readTables() {
  Groups t;
  const int G = QJacobianCG_[0];
  int k = 1;
  for (int g = 0; g < G; ++g) {
    std::vector<int> cols;
    for (int i = 0; i < QJacobianCG_[k]; ++i) cols.push_back(QJacobianCG_[k + 1 + i] - 1);
    k += 1 + QJacobianCG_[k];
    t.columns.push_back(cols);
    std::vector<std::pair<int, int>> e;
    const int* map = QJacobianGC2_[g].map;
    EXPECT_EQ(QJacobianGC2_[g].kind, 1) << g;
    int p = 1;
    for (int i = 0; i < map[0]; ++i) {
      for (int q = 0; q < map[p + 1]; ++q) e.push_back({map[p + 2 + q] - 1, map[p] - 1});
      p += 2 + map[p + 1];
    }
    t.entries.push_back(e);
  }
  return t;
}

class Building : public ::testing::Test {
 protected:
  FmuComponent* start(double t0) {
    cb_.logger = silentLogger;
    FmuComponent* c = fmiInstantiate_("groups", fmi2CoSimulation, korvel::modelGuid(QTEST_FLOORS),
                                      "file://" QTEST_RESOURCES, &cb_, fmi2False, fmi2False);
    EXPECT_NE(c, nullptr);
    if (!c) return nullptr;
    EXPECT_EQ(fmiSetupExperiment_(c, fmi2False, 0.0, t0, fmi2False, 0.0), fmi2OK);
    EXPECT_EQ(fmiEnterInitializationMode_(c), fmi2OK);
    EXPECT_EQ(fmiExitInitializationMode_(c), fmi2OK);
    made_.push_back(c);
    return c;
  }
  void TearDown() override {
    for (FmuComponent* c : made_) fmiFreeInstance_(c);
    jac_setup(QJacobianCG_[0]);
  }
  // The Jacobian at the instance's point, grouped or column by column.
  std::vector<double> jacobian(FmuComponent* c, bool grouped) {
    const long n = (long)c->nx;
    std::vector<double> y(c->x, c->x + n), fy(n), J(n * n), t1(n), t2(n), t3(n);
    EXPECT_EQ(jac_f(c->time, y.data(), fy.data(), c), 0);
    jac_setup(grouped ? QJacobianCG_[0] : 0);
    EXPECT_EQ(jac_Jacobian(n, c->time, y.data(), fy.data(), J.data(), c, t1.data(), t2.data(), t3.data()), 0);
    jac_setup(QJacobianCG_[0]);
    EXPECT_EQ(std::vector<double>(c->x, c->x + n), y) << "states restored";
    return J;
  }
  void expectSameJacobian(FmuComponent* c) {
    const long n = (long)c->nx;
    const std::vector<double> plain = jacobian(c, false), grouped = jacobian(c, true);
    const Groups t = readTables();
    std::vector<int> groupOf(n, -1);
    for (size_t g = 0; g < t.columns.size(); ++g)
      for (int col : t.columns[g]) groupOf[col] = (int)g;
    int wrong = 0;
    for (long j = 0; j < n; ++j) {
      double scale = 0.0;
      for (long r = 0; r < n; ++r) scale = fmax(scale, fabs(plain[r + n * j]));
      for (long r = 0; r < n; ++r) {
        const double p = plain[r + n * j], g = grouped[r + n * j];
        // the model's nonlinear systems are solved to their tolerance, which
        // a difference quotient magnifies: up to 1e-6 of the column's scale
        if (fabs(p - g) > 1e-5 * scale && wrong++ < 10) {
          std::string others;  // columns of the same group that move the row as well
          for (int k : t.columns[groupOf[j]])
            if (k != j && plain[r + n * k] != 0.0) others += " " + std::to_string(k);
          ADD_FAILURE() << "t = " << c->time << ": d der[" << r << "] / d x[" << j << "]: grouped " << g
                        << ", column by column " << p << "; same group, row moved by:" << others;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
    std::vector<char> inPattern(n * n, 0);
    for (const auto& e : t.entries)
      for (auto [r, col] : e) inPattern[r + n * col] = 1;
    int missed = 0;
    for (long j = 0; j < n; ++j) {
      double scale = 0.0;
      for (long r = 0; r < n; ++r) scale = fmax(scale, fabs(plain[r + n * j]));
      for (long r = 0; r < n; ++r)
        if (fabs(plain[r + n * j]) > 1e-6 * scale && !inPattern[r + n * j] && missed++ < 10)
          ADD_FAILURE() << "t = " << c->time << ": d der[" << r << "] / d x[" << j << "] = " << plain[r + n * j]
                        << " outside the pattern";
    }
    EXPECT_EQ(missed, 0);
  }
  fmi2CallbackFunctions cb_{};
  std::vector<FmuComponent*> made_;
};

TEST_F(Building, GroupsPartitionTheStatesAndShareNoRow) {
  FmuComponent* c = start(0.0);
  ASSERT_NE(c, nullptr);
  const int n = (int)c->nx;
  ASSERT_GT(QJacobianCG_[0], 0);
  EXPECT_LE(QJacobianCG_[0], n);
  const Groups t = readTables();
  std::vector<int> groupOf(n, -1);
  for (size_t g = 0; g < t.columns.size(); ++g)
    for (int col : t.columns[g]) {
      ASSERT_GE(col, 0);
      ASSERT_LT(col, n);
      EXPECT_EQ(groupOf[col], -1) << "column " << col << " twice";
      groupOf[col] = (int)g;
    }
  for (int j = 0; j < n; ++j) EXPECT_GE(groupOf[j], 0) << "column " << j << " in no group";
  for (size_t g = 0; g < t.entries.size(); ++g) {
    std::vector<int> owner(n, -1);
    for (auto [r, col] : t.entries[g]) {
      ASSERT_GE(r, 0);
      ASSERT_LT(r, n);
      EXPECT_EQ(groupOf[col], (int)g) << "entry of column " << col << " in group " << g;
      EXPECT_EQ(owner[r], -1) << "row " << r << " shared by columns " << owner[r] << " and " << col;
      owner[r] = col;
    }
  }
}

TEST_F(Building, GroupedJacobianEqualsColumnByColumnAlongAWinterAndASummerDay) {
  for (double day : {0.0, 182.0 * 86400.0}) {
    FmuComponent* c = start(day);
    ASSERT_NE(c, nullptr);
    double t = day;
    for (int h = 1; h <= 24; ++h, t += 3600.0) {
      ASSERT_EQ(fmiDoStep_(c, t, 3600.0, fmi2True), fmi2OK);
      if (h % 8 == 1) expectSameJacobian(c);
    }
  }
}

// In winter every valve and the boiler run at their upper limit, where the
// limiters hide the flows' dependence on the zones and the controllers;
// the pattern must hold when they modulate, as they do from spring on.
TEST_F(Building, GroupedJacobianEqualsColumnByColumnWithTheControllersInsideTheirLimits) {
  FmuComponent* c = start(0.0);
  ASSERT_NE(c, nullptr);
  for (int h = 0; h < 6; ++h) ASSERT_EQ(fmiDoStep_(c, 3600.0 * h, 3600.0, fmi2True), fmi2OK);
  const korvel::Layout L(QTEST_FLOORS);
  struct Loop {
    int integrator, unlimited, limited;
  };
  std::vector<Loop> loops;
  for (int k = 1; k <= L.N; ++k)
    loops.push_back({L.circuitX(k), L.roomControllerOutputW(k) + 9, L.roomControllerOutputW(k)});
  loops.push_back({L.boilerPidIntegratorX(), L.plantTvW() + 32, L.plantTvW() + 20});
  const long n = (long)c->nx;
  std::vector<double> f(n);
  for (const Loop& l : loops) {
    std::vector<double> y(c->x, c->x + n);
    for (double target : {0.4, 0.5}) {  // the output is affine in the integrator
      ASSERT_EQ(jac_f(c->time, y.data(), f.data(), c), 0);
      const double u0 = c->w[l.unlimited];
      y[l.integrator] += 1.0;
      ASSERT_EQ(jac_f(c->time, y.data(), f.data(), c), 0);
      const double slope = c->w[l.unlimited] - u0;
      ASSERT_NE(slope, 0.0);
      y[l.integrator] += (target - u0) / slope - 1.0;
    }
    c->x[l.integrator] = y[l.integrator];
  }
  std::vector<double> y(c->x, c->x + n);
  ASSERT_EQ(jac_f(c->time, y.data(), f.data(), c), 0);
  for (const Loop& l : loops) ASSERT_NEAR(c->w[l.limited], 0.5, 1e-6) << "controller at state " << l.integrator;
  expectSameJacobian(c);
}

TEST_F(Building, ADayEndsAtTheSameStatesWithGroupingOnAndOff) {
  std::vector<double> ends[2];
  for (int grouped = 0; grouped < 2; ++grouped) {
    FmuComponent* c = start(0.0);
    ASSERT_NE(c, nullptr);
    jac_setup(grouped ? QJacobianCG_[0] : 0);
    for (int h = 0; h < 24; ++h) ASSERT_EQ(fmiDoStep_(c, 3600.0 * h, 3600.0, fmi2True), fmi2OK);
    ends[grouped].assign(c->x, c->x + c->nx);
  }
  FmuComponent* c = made_.back();
  for (size_t i = 0; i < ends[0].size(); ++i) {
    const double scale = fmax(fabs(ends[0][i]), fabs(c->nominal[i]));
    EXPECT_NEAR(ends[1][i], ends[0][i], 1e-3 * scale) << "state " << i;
  }
}

}  // namespace
