// Instance services: copies of the default image, the current instance of
// a thread, basic records, time events and the homotopy operator.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <thread>

#include "runtime_test.h"

namespace {

// Owns the instances its tests make. The current instance is cleared before they are freed, so the
// thread never keeps a pointer to released memory.
class Instance : public ::testing::Test {
 protected:
  void TearDown() override {
    QINPropagateDidToThread(nullptr);
    for (InstanceData* d : made) free(d);
  }
  InstanceData* make() {
    made.push_back(rtest::newInstance());
    return made.back();
  }
  std::vector<InstanceData*> made;
};

TEST_F(Instance, CopyNeverPointsIntoTheImage) {
  // Fills the shared image and the thread data with values that must not be inherited, then makes
  // a copy and checks that each was reset or dropped.
  InstanceData* image = qinTempData();
  QINStrInit(nullptr);  // the image's own string table is filled
  ASSERT_NE(qinStringPtrs(image)[0], nullptr);
  double storage[4];
  image->delayBuffer.time = storage;
  image->delayBuffer.size = 4;
  int objectTag;
  image->externalObjects[0].object = &objectTag;
  qinThreadData()->callFlag = 5;
  image->instanceQiErr = 1;  // an error caught with no instance current
  QINPropagateDidToThread(image);

  // Making an instance also resets this thread's data: callFlag goes from 5 back to 0 and the
  // image is no longer current.
  InstanceData* did = make();
  EXPECT_EQ(qinThreadData()->callFlag, 0);
  EXPECT_EQ(qinThreadData()->currentInstance, nullptr);
  EXPECT_EQ(did->magic, QIN_INSTANCE_MAGIC);
  EXPECT_EQ(did->homotopyLambda, 1.0);
  EXPECT_EQ(did->instanceQiErr, 0);
  EXPECT_EQ(did->duser, nullptr);
  EXPECT_EQ(did->delayBuffer.time, nullptr);
  EXPECT_EQ(did->delayBuffer.size, 0);
  EXPECT_EQ(did->externalObjects[0].object, nullptr);
  for (int i = 0; i < qinAreaCount(did, QIN_AREA_STRING_PTRS); ++i) EXPECT_EQ(qinStringPtrs(did)[i], nullptr);

  // The image outlives this test while storage and objectTag do not, so their addresses have to be
  // taken out again; later instances are copied from the same image.
  image->delayBuffer = DelayBuffer{};
  image->instanceQiErr = 0;
  image->externalObjects[0].object = nullptr;

  EXPECT_EQ(QINStrInit(did), 0);
  char** ptrs = qinStringPtrs(did);
  EXPECT_EQ(ptrs[0], qinStringSlots(did));
  EXPECT_EQ(ptrs[1], qinStringSlots(did) + QIN_STRING_SLOT_LEN);
  // Makes a hole behind the first entry. A second fill would repair it, so its staying null proves
  // that QINStrInit looks at entry 0 and stops.
  ptrs[1] = nullptr;
  QINStrInit(did);  // first entry set: nothing changes
  EXPECT_EQ(ptrs[1], nullptr);

  InstanceData* ref = nullptr;
  size_t size = 0;
  QINGetTempDataReference(&ref);
  EXPECT_EQ(ref, image);
  fetchTempDataAndSizes(&ref, &size);
  EXPECT_EQ(size, qinInstanceDataSize());
  // Both outputs may be null; the test only needs the call to return.
  fetchTempDataAndSizes(nullptr, nullptr);
}

TEST_F(Instance, ServicesReadTheCurrentInstance) {
  InstanceData* did = make();
  InstanceData* other = make();
  did->initialTime = 3;
  did->eventFlag = 1;
  // With no instance current the services fall back to the image, so the values just set on did
  // must not show yet.
  EXPECT_EQ(initialTime(), qinTempData()->initialTime);
  EXPECT_EQ(isModelicaEvent(), qinTempData()->eventFlag);
  EXPECT_EQ(QuillrunGetExternalObject(), qinTempData()->externalObjects);
  QINPropagateDidToThread(did);
  EXPECT_EQ(initialTime(), 3);
  EXPECT_EQ(isModelicaEvent(), 1);
  EXPECT_EQ(qinCurrentInstance(), did);
  EXPECT_EQ(QuillrunGetExternalObject(), did->externalObjects);
  EXPECT_EQ(QuillrunGetExternalObject2(did), did->externalObjects);
  EXPECT_EQ(QuillrunGetExternalObject2(nullptr), nullptr);

  // Another thread has its own current instance.
  InstanceData* seen = nullptr;
  // The thread only stores what it saw; the checks run after join, when both variables can be read
  // without a race.
  InstanceData* seenAfter = nullptr;
  std::thread t([&] {
    seen = qinCurrentInstance();
    QINPropagateDidToThread(other);
    seenAfter = qinCurrentInstance();
  });
  t.join();
  // The new thread starts on the image even though this one has did current, and its own switch to
  // other leaves this thread's choice alone.
  EXPECT_EQ(seen, qinTempData());
  EXPECT_EQ(seenAfter, other);
  EXPECT_EQ(qinCurrentInstance(), did);
}

TEST_F(Instance, Flags) {
  InstanceData* did = make();
  SetQuillonOneIteration(did, 4);
  SetQuillonEventOptional(did, 1);
  SetQuillonEnforceWhen(did, 1);
  did->HaveEventIterated = 1;
  EXPECT_EQ(GetQuillonOneIteration(did), 4);
  EXPECT_EQ(did->EventOptional, 1);
  EXPECT_EQ(did->EnforceWhen, 1);
  EXPECT_EQ(GetQuillonHaveEventIterated(did), 1);
  EXPECT_EQ(GetQuillonOneIteration(nullptr), qinTempData()->OneIteration);

  // Starts nonzero to show that the setter itself clears the flag it is given. The older setter
  // takes no such pointer and resets jacDoneGiven to 0.
  int done = 7;
  double a;
  SetQuillonJacobianPointers2(did, &a, nullptr, nullptr, nullptr, 1, 2, 3, nullptr, nullptr, nullptr, 0, &done);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(did->jacA, &a);
  EXPECT_EQ(did->jacDoneGiven, 1);
  SetQuillonJacobianPointers(did, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(did->jacDoneGiven, 0);

  int count = -1;
  EXPECT_EQ(GetQuillonTimers(did, &count), qinRealArea(did, QIN_AREA_TIMERS));
  EXPECT_EQ(count, did->nTimers);
}

TEST_F(Instance, BasicRecords) {
  // Nothing registered: static records, never null.
  ASSERT_NE(getBasicIQuillrunStruct(), nullptr);
  ASSERT_NE(getBasicDQuillrunStruct(), nullptr);

  // kd and ki play the kernel's registered records, own and owni those of one instance; a current
  // instance's records win over the registered ones.
  BasicDQuillrunStruct kd = {}, own = {};
  BasicIQuillrunStruct ki = {}, owni = {};
  setBasicStruct(kd.w, ki.w, nullptr);
  EXPECT_EQ(getBasicDQuillrunStruct(), kd.w);
  EXPECT_EQ(getBasicIQuillrunStruct(), ki.w);

  InstanceData* did = make();
  did->duser = own.w;
  did->iuser = owni.w;
  EXPECT_EQ(getBasicDQuillrunStructNew(did), own.w);
  EXPECT_EQ(getBasicDQuillrunStructNew(nullptr), kd.w);
  QINPropagateDidToThread(did);
  EXPECT_EQ(getBasicDQuillrunStruct(), own.w);
  EXPECT_EQ(getBasicIQuillrunStruct(), owni.w);
  QINPropagateDidToThread(nullptr);

  qinForgetBasicStruct(own.w, owni.w);  // not the kernel's: kept
  EXPECT_EQ(getBasicDQuillrunStruct(), kd.w);
  // Forgetting works by address, so the earlier call with own and owni changed nothing. The
  // registered records are locals here and must be forgotten before they go out of scope.
  qinForgetBasicStruct(kd.w, ki.w);
  EXPECT_NE(getBasicDQuillrunStruct(), kd.w);
  EXPECT_NE(getBasicIQuillrunStruct(), ki.w);
}

TEST(TimeEvents, RegistrationSequence) {
  double duser[6] = {0, 0, 1e100, 0, 0, 0};
  // All steps act on the same duser, so each row depends on those before it. After 5, the later 7
  // changes nothing and 3 lowers both values. A time only about 1e-15 above 3 replaces the next
  // event while the earliest stays 3; 2.9 lowers both again.
  struct Step {
    double t, next, earliest;
  } steps[] = {{5, 5, 5}, {7, 5, 5}, {3, 3, 3}, {3.000000000000001, 3.000000000000001, 3}, {2.9, 2.9, 2.9}};
  for (const Step& s : steps) {
    EXPECT_EQ(registerTimeEventNew(duser, s.t), s.t);
    EXPECT_EQ(duser[QIN_D_NEXT_TIME_EVENT], s.next) << s.t;
    EXPECT_EQ(duser[QIN_D_SECOND_TIME_EVENT], s.earliest) << s.t;
  }
}

TEST(TimeEvents, RegisterUsesTheCurrentInstance) {
  InstanceData* did = rtest::newInstance();
  double duser[6] = {0, 0, 1e100, 0, 0, 0};
  // registerTimeEvent gets no record as an argument and finds duser through the current instance.
  did->duser = duser;
  QINPropagateDidToThread(did);
  registerTimeEvent(12);
  QINPropagateDidToThread(nullptr);
  EXPECT_EQ(duser[QIN_D_NEXT_TIME_EVENT], 12);
  free(did);
}

TEST(TimeEvents, TimeEventRelation) {
  // One duser and one state run through all the calls: the event time is 10, later 20, and the
  // current time moves from 5 to 11. The flags are raised only when state flips.
  double duser[6] = {0, 0, 1e100, 0, 0, 1e100};
  int changed = 0, any = 0, state = 0;
  qtest::clearSink();
  QINTimeEvent2(1, duser, &changed, &any, 1, 1, 10, 5, 0, &state);  // ahead
  EXPECT_EQ(duser[QIN_D_NEXT_TIME_EVENT], 10);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(changed + any, 0);
  QINTimeEvent2(1, duser, &changed, &any, 1, 1, 10, 10, 0, &state);  // reached
  EXPECT_EQ(state, 1);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(any, 1);
  EXPECT_TRUE(qtest::sinkHas("Time event at time: 10"));
  // Cleared by hand so that the next call can show it raises neither flag.
  changed = any = 0;
  QINTimeEvent2(1, duser, &changed, &any, 0, 0, 10, 11, 0, &state);  // still reached: nothing new
  EXPECT_EQ(changed + any, 0);
  QINTimeEvent2(1, duser, &changed, &any, 0, 1, 20, 11, 0, &state);  // a new event ahead resets the state
  EXPECT_EQ(state, 0);
  EXPECT_EQ(changed, 1);
  QINTimeEvent2(1, duser, nullptr, &any, 0, 1, 20, 11, 0, &state);  // no target: ignored
}

TEST_F(Instance, Homotopy) {
  InstanceData* did = make();
  did->homotopyLambda = 0.25;
  // Plain mode is lambda * 4 + (1 - lambda) * second: 0.25 * 4 + 0.75 * 0 = 1, and with lambda 2,
  // 2 * 4 - 1 * 1 = 7.
  EXPECT_EQ(QINhomotopy(did, 4, 0), 1.0);
  did->homotopyLambda = 2;  // plain mode takes any lambda
  EXPECT_EQ(QINhomotopy(did, 4, 1), 7.0);
  // Mode 1 limits the ends: lambda 2 gives the first value, 4, and lambda -1 the second, 1.
  did->homotopyMode = 1;
  EXPECT_EQ(QINhomotopy(did, 4, 1), 4.0);
  did->homotopyLambda = -1;
  EXPECT_EQ(QINhomotopy(did, 4, 1), 1.0);
  did->homotopyLambda = 0.5;
  // At lambda 0.5 the second value's weight is 0.1^5 = 1e-5, so the result is about 3.99997, where
  // plain mode would give 2.5.
  const double w = pow(0.1, 5.0);
  EXPECT_EQ(QINhomotopy(did, 4, 1), (1 - w) * 4 + w * 1);
}

}  // namespace
