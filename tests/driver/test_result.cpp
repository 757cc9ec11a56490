// The result file of a standalone run on the test model: rows at output
// points and events, the float32 clamp, the stop-time patch, the flush
// pacing and a run without results.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "driver_fixture.h"
#include "quillrun.h"

namespace {

// Writes result files through the driver and reads them back with atrajRead to compare the rows.
// start sets the experiment and the settings before QuillrunInitialize, then enters the simulator
// and fetches its driver state. A test fills s->X and s->currentTime, puts a number in
// d->result.outputRequest and calls ds_res_write. Tests close the file before reading it, except
// the one that looks at what has been flushed so far. TearDown leaves and frees the simulator and
// deletes the file.
int capture(int, const char* text) {
  dtest::messages.push_back(text ? text : "");
  return 0;
}

// The test model set up for a run of 0..10 whose result goes to path.
struct ResultRun : ::testing::Test {
  SimulatorState* s = nullptr;
  SimulatorState* previous = nullptr;
  DriverState* d = nullptr;
  std::string path;

  void start(int lprec, int lform, int lres = 1) {
    // The process number keeps test processes running side by side apart; lform also chooses the
    // ending, .mat for binary and .txt for text.
    path = std::string("/tmp/qtest_result_") + std::to_string(getpid()) + (lform ? ".mat" : ".txt");
    remove(path.c_str());
    dtest::messages.clear();
    s = QuillrunNew2(nullptr, nullptr, path.c_str(), nullptr, nullptr, nullptr, capture, 0, nullptr, 1, 0);
    ASSERT_NE(s, nullptr);
    QuillrunExperiment e = QuillrunGetExperiment(s);
    e.StartTime = 0.0, e.StopTime = 10.0, e.Increment = 1.0, e.nInterval = 0, e.Algorithm = 4;
    QuillrunSetExperiment(s, e);
    QuillrunSettings v = QuillrunGetSettings(s);
    v.lprec = lprec, v.lform = lform, v.lres = lres;
    v.lx = v.lxd = v.lu = v.ly = v.lw = 1;
    QuillrunSetSettings(s, v);
    ASSERT_EQ(QuillrunInitialize(s), 1) << dtest::allMessages();
    previous = quillrunEnter(s);
    d = dsDriver();
  }
  void TearDown() override {
    // Null after a loop test has torn down by hand; without this the framework's own call would
    // free the simulator a second time.
    if (!s) return;
    quillrunLeave(previous);
    QuillrunTerminateAndFree(s, 1, nullptr, 0);
    remove(path.c_str());
  }
};

// Signal index of a name in a trajectory read back; -1 when absent.
int signal(const Atraj* t, const char* name) {
  for (int i = 0; i < atrajGetNsig(t); ++i)
    if (strcmp(atrajGetName(t, i), name) == 0) return i;
  return -1;
}

std::vector<double> row(const Atraj* t, int r) {
  std::vector<double> v((size_t)atrajGetNsig(t));
  EXPECT_EQ(atrajGetRowD(t, r, v.data()), 0);
  return v;
}

TEST_F(ResultRun, OutputPointsAndEventsReadBack) {
  for (int lform : {1, 0}) {
    SCOPED_TRACE(lform);
    start(1, lform);
    EXPECT_EQ(d->result.traj->data[0].type, doubleMatrix);  // the constants in the rows' precision
    EXPECT_EQ(d->result.traj->data[1].type, doubleMatrix);
    // This block holds the values from before an event, shifted by one: before[1] belongs to X[0]
    // and before[3] to X[2].
    double* before = (double*)s->block[QR_BLOCK_SIGNALS2];
    s->X[0] = 1.0, s->X[2] = 0.25;
    d->result.outputRequest = 1;
    ASSERT_EQ(ds_res_write(), 0);
    s->currentTime = 0.5;
    before[1] = 0.75, before[3] = 0.5;  // X[0], X[2] before the event
    s->X[0] = 2.0, s->X[2] = 0.5;
    // A request of 2 stores two rows at the same time, first the values in before and then the
    // current ones; 1 stores one row and 0 none. The rows are thus t = 0, 0.5 and 0.5, with X[0] =
    // 1.0, 0.75 and 2.0.
    d->result.outputRequest = 2;
    ASSERT_EQ(ds_res_write(), 0);
    s->currentTime = 1.0;
    d->result.outputRequest = 0;
    ASSERT_EQ(ds_res_write(), 0);  // nothing asked for
    ds_res_close2(0, 0.0);
    ds_res_close2(0, 0.0);  // closing twice is harmless
    Atraj* back = atrajRead(path.c_str(), 1);
    ASSERT_NE(back, nullptr) << amatError;
    const int x0 = signal(back, "decaying"), clock = signal(back, "clock");
    ASSERT_GT(x0, 0);
    ASSERT_GT(clock, 0);
    EXPECT_STREQ(atrajGetName(back, 0), "Time");
    ASSERT_EQ(atrajGetRowDim(back), 3);
    const double expected[3][3] = {{0.0, 1.0, 0.25}, {0.5, 0.75, 0.5}, {0.5, 2.0, 0.5}};
    for (int r = 0; r < 3; ++r) {
      const std::vector<double> v = row(back, r);
      EXPECT_EQ(v[0], expected[r][0]);
      EXPECT_EQ(v[(size_t)x0], expected[r][1]);
      EXPECT_EQ(v[(size_t)clock], expected[r][2]);
    }
    // the constants at start and stop, in the rows' precision
    const AmatMatrix& constants = back->data[0];
    ASSERT_EQ(constants.nrow, 2);
    // Stored column by column, so the first two values are the times of the two rows.
    EXPECT_EQ(((const double*)constants.data)[0], 0.0);
    EXPECT_EQ(((const double*)constants.data)[1], 10.0);
    const int k = signal(back, "k");
    ASSERT_GT(k, 0);
    EXPECT_EQ(row(back, 0)[(size_t)k], 1.0);
    atrajDelAll(back);
    // Each pass needs a fresh simulator and file; clearing s afterwards turns the framework's
    // later TearDown into a no-op.
    TearDown();
    s = nullptr;
  }
}

TEST_F(ResultRun, Float32RowsAreClamped) {
  start(0, 1);
  EXPECT_EQ(d->result.traj->data[0].type, realMatrix);
  EXPECT_EQ(d->result.traj->data[1].type, realMatrix);
  s->X[0] = 1e39, s->X[1] = -1e39, s->X[2] = 0.1;
  d->result.outputRequest = 1;
  ASSERT_EQ(ds_res_write(), 0);
  ds_res_close();
  Atraj* back = atrajRead(path.c_str(), 1);
  ASSERT_NE(back, nullptr) << amatError;
  const std::vector<double> v = row(back, 0);
  EXPECT_EQ(v[(size_t)signal(back, "decaying")], (double)3.4028235e38f);
  EXPECT_EQ(v[(size_t)signal(back, "accumulating")], -(double)3.4028235e38f);
  EXPECT_EQ(v[(size_t)signal(back, "clock")], (double)0.1f);
  atrajDelAll(back);
  // 3.4028234663852886e38 is the largest finite float written as a double; a double one step
  // nearer zero still gives that same float, and 1e300 is held there instead of becoming infinite.
  EXPECT_EQ(ds_convertToReal(3.4028234663852886e38), 3.4028235e38f);
  EXPECT_EQ(ds_convertToReal(-3.4028234663852886e38), -3.4028235e38f);
  EXPECT_EQ(ds_convertToReal(-3.4028234663852884e38), -3.4028235e38f);
  EXPECT_EQ(ds_convertToReal(1e300), 3.4028235e38f);
}

TEST_F(ResultRun, StopTimePatchedInBinaryFilesOnly) {
  for (int lform : {1, 0}) {
    SCOPED_TRACE(lform);
    start(1, lform);
    d->result.outputRequest = 1;
    ASSERT_EQ(ds_res_write(), 0);
    // The first argument asks for the stop time to be replaced by 3.5; a text file keeps the 10 of
    // the experiment.
    ds_res_close2(1, 3.5);
    Atraj* back = atrajRead(path.c_str(), 1);
    ASSERT_NE(back, nullptr) << amatError;
    EXPECT_EQ(((const double*)back->data[0].data)[1], lform ? 3.5 : 10.0);
    atrajDelAll(back);
    TearDown();
    s = nullptr;
  }
}

TEST_F(ResultRun, FlushedAtMostOncePerInterval) {
  start(1, 1);
  // So long an interval that no flush falls due by time while the test runs.
  s->progressInterval = 2000000000;
  d->result.outputRequest = 1;
  auto rowsOnDisk = [&]() {
    Atraj* back = atrajRead(path.c_str(), 1);
    const int n = back ? atrajGetRowDim(back) : -1;
    atrajDelAll(back);
    return n;
  };
  ASSERT_EQ(ds_res_write(), 0);  // the first row of a file flushes
  EXPECT_EQ(rowsOnDisk(), 1);
  s->currentTime = 1.0;
  ASSERT_EQ(ds_res_write(), 0);
  EXPECT_EQ(rowsOnDisk(), 1);
  // Moving the clock back makes the next write flush, which brings out the waiting second row
  // along with the third.
  d->result.flushClock = -1.0;
  s->currentTime = 2.0;
  ASSERT_EQ(ds_res_write(), 0);
  EXPECT_EQ(rowsOnDisk(), 3);
}

TEST_F(ResultRun, LastRowAndTheInitialPoint) {
  start(1, 1);
  EXPECT_EQ(lastWrittenWithin(1.0), 1);  // nothing written yet
  ASSERT_EQ(ds_res_write2(s), 0);        // raises the request and stores the start point
  EXPECT_EQ(d->result.outputRequest, 1);
  s->currentTime = 0.5;
  ASSERT_EQ(ds_res_write2(s), 0);  // a row exists: nothing
  struct Case {
    double now, dt;
    int within;
  };
  // The last row is at time 0. The answer is 1 for a distance below dt, 0 once it reaches dt (1.0)
  // or when the time lies before that row (-0.1), and 1 for distance 0 even with dt = 0.
  const Case cases[] = {{0.5, 1.0, 1}, {0.99998, 1.0, 1}, {1.0, 1.0, 0}, {-0.1, 1.0, 0}, {0.0, 0.0, 1}};
  for (const Case& c : cases) {
    s->currentTime = c.now;
    EXPECT_EQ(lastWrittenWithin(c.dt), c.within) << c.now;
  }
  ds_res_close();
  Atraj* back = atrajRead(path.c_str(), 1);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(atrajGetRowDim(back), 1);
  atrajDelAll(back);
}

TEST_F(ResultRun, NoResultFile) {
  start(1, 1, 0);
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  d->result.outputRequest = 1;
  EXPECT_EQ(ds_res_write(), 0);
  s->currentTime = 5.0;
  // No row was ever stored, so the answer is 1 although the time is 5 and dt is 1.
  EXPECT_EQ(lastWrittenWithin(1.0), 1);
  ds_res_close();
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  EXPECT_EQ(s->basicI[7], 0);
}

TEST_F(ResultRun, UnwritablePathFails) {
  start(1, 1);
  ds_res_close();
  s->settings.lres = 1;
  dtest::messages.clear();
  EXPECT_EQ(ds_res_init("/nonexistent-dir/x/dsres.mat", 0), 1);
  EXPECT_NE(dtest::allMessages().find("/nonexistent-dir/x/dsres.mat"), std::string::npos) << dtest::allMessages();
  d->result.outputRequest = 1;
  EXPECT_EQ(ds_res_write(), 0);  // no buffers: no rows
  ds_res_close();
}

TEST_F(ResultRun, RealTimeHookFailsToStart) {
  start(1, 1);
  // A value that none of the calls is expected to give, so the checks show that status is written.
  int status = 7;
  const int start0 = 0, run = 1;
  const double t = 0.0;
  EXPECT_EQ(dsshared_(&start0, &t, &status), 2);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(dsshared_(&run, &t, &status), 0);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(dsshared_(&run, &t, nullptr), 0);
}

}  // namespace
