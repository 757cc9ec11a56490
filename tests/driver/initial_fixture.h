// The test model started for the initial-value tests: input records of
// given rows and a simulator initialized and entered.
#pragma once

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "driver_fixture.h"
#include "quillrun.h"

namespace {

int capture(int, const char* text) {
  dtest::messages.push_back(text ? text : "");
  return 0;
}

struct Row {
  std::string name;
  int category, kind;
  double value, minimum = 0.0, maximum = 0.0, nominal = 0.0, weight = 0.0;
};

// An input record of the given rows.
struct Table {
  std::vector<std::string> names;
  std::vector<char*> namePointers;
  std::vector<InitialValueEntry> rows;
  SimulationInput in;
  explicit Table(const std::vector<Row>& list) {
    memset(&in, 0, sizeof in);
    for (const Row& r : list) {
      names.push_back(r.name);
      InitialValueEntry e;
      memset(&e, 0, sizeof e);
      e.value = r.value, e.minimum = r.minimum, e.maximum = r.maximum, e.nominal = r.nominal, e.weight = r.weight;
      e.category = (unsigned char)r.category, e.kind = (unsigned char)r.kind;
      rows.push_back(e);
    }
    for (std::string& n : names) namePointers.push_back(&n[0]);
    in.ni = (int)rows.size();
    in.initialName = namePointers.data();
    in.initialValue = rows.data();
  }
};

enum { P = 1, X, XD, Y, U, W };
enum { FIXED = 0, FREE, DESIRED, CONTINUE };

// The test model initialized over one second and entered; `quiet` sets
// the debug word to 0 once it is.
struct TestModelStarted : ::testing::Test {
  SimulatorState* s = nullptr;
  SimulatorState* previous = nullptr;
  DriverState* d = nullptr;
  bool quiet = false;
  void SetUp() override {
    dtest::messages.clear();
    s = QuillrunNew2(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, capture, 0, nullptr, 1, 0);
    ASSERT_NE(s, nullptr);
    QuillrunExperiment e = QuillrunGetExperiment(s);
    e.StopTime = 1.0, e.Increment = 0.1, e.Algorithm = 4, e.Tolerance = 1e-6;
    QuillrunSetExperiment(s, e);
    ASSERT_EQ(QuillrunInitialize(s), 1) << dtest::allMessages();
    previous = quillrunEnter(s);
    d = dsDriver();
    if (quiet) s->debug = 0;  // debug word: quiet
    dtest::messages.clear();
  }
  void TearDown() override {
    if (!s) return;
    s->basicI[10] = 0;
    quillrunLeave(previous);
    QuillrunTerminateAndFree(s, 1, nullptr, 0);
  }
  double* x0() { return (double*)s->block[QR_BLOCK_X0]; }
  double* xd0() { return (double*)s->block[QR_BLOCK_XD0]; }
};

}  // namespace
