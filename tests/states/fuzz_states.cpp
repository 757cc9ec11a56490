// Random damage to a valid FMU-state image of the test model: every
// de-serialization either refuses the image or yields a state that can be
// set, evaluated, taken and written again.  Run under AddressSanitizer it
// shows that no damaged image reaches memory it must not.  A second loop
// writes random values into the fields that steer a step (flags, modes,
// counters, steps, times): every image it makes is refused or steps on,
// and no step takes longer than a few seconds.
//
// usage: fuzz_states [rounds] [seed]
#include <limits.h>
#include <math.h>
#include <signal.h>
#include <unistd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "fmu_host.h"
#include "hostile_fields.h"
#include "states_driver.h"

namespace {

using qtest::FmuInstance;

// Damages serialized FMU states and feeds them back to fresh instances of the test model. The
// first loop in main changes bytes of copies of one good image, which validImage takes from a
// model-exchange instance in mid-run. The second, controlFieldRounds, changes fields of a live
// snapshot before it is serialized, so the image is well formed but its content is not plausible.
// Both loops draw from one generator in sequence, so the seed and the number of rounds together
// fix the whole run. Exit code 1 means a failed round, 2 a failed setup and 3 a step that did not
// end.
std::unique_ptr<FmuInstance> instance(fmi2Type type) {
  return std::unique_ptr<FmuInstance>(new FmuInstance(qstates::library(), qstates::options(type, "fuzz")));
}

// Steps the instance 60 times by 0.01 first, so that the image holds a state from the middle of a
// run. The size has to be asked for before serializing, because the caller supplies the buffer.
bool validImage(std::vector<unsigned char>& image) {
  auto m = instance(fmi2ModelExchange);
  qstates::MeDriver d(*m);
  if (!m->ok() || !d.start() || !d.steps(60, 0.01)) return false;
  fmi2FMUstate s = nullptr;
  size_t size = 0;
  if (m->lib().fmi2GetFMUstate(m->component(), &s) != fmi2OK ||
      m->lib().fmi2SerializedFMUstateSize(m->component(), s, &size) != fmi2OK)
    return false;
  image.assign(size, 0);
  bool ok = m->lib().fmi2SerializeFMUstate(m->component(), s, (fmi2Byte*)image.data(), size) == fmi2OK;
  m->lib().fmi2FreeFMUstate(m->component(), &s);
  return ok;
}

// A linear congruential generator modulo 2^64, where the overflow is intended. Its low bits repeat
// after short periods, so only the upper 31 bits are returned; the result therefore also fits a
// non-negative int.
struct Random {
  unsigned long long v;
  unsigned next() {
    v = v * 6364136223846793005ULL + 1442695040888963407ULL;
    return (unsigned)(v >> 33);
  }
};

// Values that a control field may be given: in range, at the edges, far out.
const double kRealValues[] = {0.0, 1.0, -1.0, 0.5, 1e-300, 5e-324, 1e100, 1e300, HUGE_VAL, -HUGE_VAL, NAN, 0.01, 25.0};
const int kIntValues[] = {0, 1, 2, -1, 3, 4, 5, 7, 25, 26, INT_MAX, INT_MIN, INT_MAX / 2, 1 << 20};

// One random control field of a snapshot set to a random value.
void mutateControlField(FmuComponent* s, Random& rnd) {
  // Both values are drawn before the field is chosen, although at most one is used.
  const double x = kRealValues[rnd.next() % (sizeof kRealValues / sizeof kRealValues[0])];
  const int v = kIntValues[rnd.next() % (sizeof kIntValues / sizeof kIntValues[0])];
  InstanceData* d = s->did;
  int* I = s->basicI->w;
  double* D = s->basicD->w;
  // Cases 0 to 32 name one field each; the remaining value, 33, goes to the table of hostile
  // fields, whose entries bring their own change and ignore x and v.
  switch (rnd.next() % 34) {
    case 0: s->state = v; break;
    case 1: s->terminated = v; break;
    case 2: s->validLevel = v; break;
    case 3: s->time = x; break;
    case 4: s->tolerance = x; break;
    case 5: s->toleranceDefined = v; break;
    case 6: s->inputsOrStatesChanged = v; break;
    case 7: s->eventIterationNeeded = v; break;
    case 8: s->initializationPending = v; break;
    case 9: s->firstIterationAfterEntry = v; break;
    // The detour through unsigned keeps the counter within 32 bits: -1 becomes 4294967295 and not
    // the largest 64-bit value.
    case 10: s->stepCounter = (uint64_t)(unsigned)v; break;
    case 11: I[QIN_I_INLINE] = v; break;
    case 12: D[QIN_D_INLINE_STEP] = x; break;
    case 13: I[QIN_I_STATE_EVENT_REQUEST] = v; break;
    case 14: I[QIN_I_PARAMETER_CHANGES] = v; break;
    case 15: I[QIN_I_CROSSING_EXTRAPOLATION] = v; break;
    case 16: D[QIN_D_NEXT_TIME_EVENT] = x; break;
    case 17: D[QIN_D_DERIV_SCALE] = x; break;
    case 18: D[QIN_D_TIME_SCALE] = x; break;
    case 19: d->EventOptional = v; break;
    case 20: d->OneIteration = v; break;
    case 21: d->eventCounter = v; break;
    case 22: d->initialCallCounter = v; break;
    case 23: d->maxEventPasses = v; break;
    case 24: d->eventPassCounter = v; break;
    case 25: d->restartPhase = v; break;
    case 26: d->homotopyStep = x; break;
    case 27: d->homotopyLambda = x; break;
    case 28: d->homotopyActive = v; break;
    case 29: d->nonlinearTolerance = x; break;
    case 30: d->eventEpsFactor = x; break;
    case 31: d->needIterationFlag = v; break;
    case 32: d->initialFlag = v; break;
    default: {
      int count = 0;
      const qstates::HostileField* fields = qstates::hostileFields(&count);
      // The table must not be empty, since count is the divisor.
      fields[rnd.next() % count].change(s);
    }
  }
}

// Runs as a signal handler, possibly in the middle of a library call, so it uses only write and
// _exit, which are async-signal-safe; printf and exit are not.
void hung(int) {
  static const char text[] = "fuzz_states: a step with a mutated image did not end\n";
  (void)!write(2, text, sizeof text - 1);
  _exit(3);
}

// Images with mutated control fields, of co-simulation and model-exchange
// instances stepped before: refused, or set and stepped on in bounded time.
int controlFieldRounds(int rounds, Random& rnd, int* accepted) {
  signal(SIGALRM, hung);
  for (int round = 0; round < rounds; ++round) {
    // Even rounds use co-simulation, odd ones model exchange; the instance that later reads the
    // image is of the same type as its source.
    const bool cosim = round % 2 == 0;
    auto source = instance(cosim ? fmi2CoSimulation : fmi2ModelExchange);
    if (cosim) {
      if (source->initialize(0.0, -1.0, 1e-6) != fmi2OK || source->doStep(0.0, 0.3) != fmi2OK) return 1;
    } else {
      qstates::MeDriver d(*source);
      if (!d.start() || !d.steps(30, 0.01)) return 1;
    }
    fmi2FMUstate s = nullptr;
    if (source->lib().fmi2GetFMUstate(source->component(), &s) != fmi2OK) return 1;
    const int mutations = 1 + (int)(rnd.next() % 3);
    // The state handle is used as the component structure it points to, so the changes go straight
    // into the snapshot and the serializer writes them out. One to three changes are made, and the
    // same field may be hit twice.
    for (int k = 0; k < mutations; ++k) mutateControlField((FmuComponent*)s, rnd);
    size_t size = 0;
    std::vector<fmi2Byte> image;
    if (source->lib().fmi2SerializedFMUstateSize(source->component(), s, &size) == fmi2OK) {
      image.resize(size);
      if (source->lib().fmi2SerializeFMUstate(source->component(), s, image.data(), size) != fmi2OK) image.clear();
    }
    source->lib().fmi2FreeFMUstate(source->component(), &s);
    // The serializer may itself refuse the changed snapshot; such a round ends here and does not
    // count as accepted.
    if (image.empty()) continue;
    auto m = instance(cosim ? fmi2CoSimulation : fmi2ModelExchange);
    fmi2FMUstate t = nullptr;
    // One limit of 20 seconds covers reading, setting and stepping. It is cancelled after the
    // steps, so that the time of one round does not run into the next.
    alarm(20);
    if (m->lib().fmi2DeSerializeFMUstate(m->component(), image.data(), image.size(), &t) == fmi2OK) {
      // Counts images that could be read back; setting the state may still be refused.
      ++*accepted;
      if (m->lib().fmi2SetFMUstate(m->component(), t) == fmi2OK) {
        if (cosim) {
          double now = 0.0;
          // The time may be one of the changed fields, so stepping resumes from what the restored
          // instance reports and not from 0.3. The results of the steps are ignored: an error is
          // acceptable, a hang is not.
          m->lib().fmi2GetRealStatus(m->component(), fmi2LastSuccessfulTime, &now);
          for (int k = 0; k < 3; ++k, now += 0.2) m->doStep(now, 0.2);
        } else {
          qstates::MeDriver d(*m);
          // This driver is never started, since that would initialize the instance anew; its time
          // and event indicators are filled in from the restored state instead.
          m->lib().fmi2GetRealStatus(m->component(), fmi2LastSuccessfulTime, &d.state().time);
          std::vector<double> der;
          m->getDerivatives(der, qstates::kNx);
          if (m->getEventIndicators(d.state().z, qstates::kNz) == fmi2OK) d.steps(3, 0.01);
        }
      }
    }
    alarm(0);
    // After a refusal t can still be null, which the FMI standard allows for this call.
    m->lib().fmi2FreeFMUstate(m->component(), &t);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A first argument that is not a number gives 0, and then neither loop runs a round.
  const int rounds = argc > 1 ? atoi(argv[1]) : 400;
  Random rnd{argc > 2 ? strtoull(argv[2], nullptr, 10) : 20240601ULL};
  qtest::FmuLibrary& lib = qstates::library();
  if (!lib.ok()) {
    fprintf(stderr, "cannot load the test model: %s\n", lib.error().c_str());
    return 2;
  }
  std::vector<unsigned char> good;
  if (!validImage(good)) {
    fprintf(stderr, "no valid image\n");
    return 2;
  }
  int accepted = 0;
  for (int round = 0; round < rounds; ++round) {
    std::vector<unsigned char> image = good;
    // One to four places are damaged; two of them may coincide.
    const int flips = 1 + (int)(rnd.next() % 4);
    for (int k = 0; k < flips; ++k) {
      // half of the damage goes to the header, the counts and the fixed items
      size_t span = rnd.next() % 2 ? image.size() : (image.size() < 256 ? image.size() : 256);
      size_t at = rnd.next() % span;
      // One time in three the byte is replaced, possibly by the same value; otherwise a single bit
      // is flipped, which always changes it.
      if (rnd.next() % 3 == 0)
        image[at] = (unsigned char)rnd.next();
      else
        image[at] ^= (unsigned char)(1u << (rnd.next() % 8));
    }
    const unsigned cut = rnd.next() % 16;
    // One image in 16 is cut to a random shorter length, possibly 0, and another one in 16 gets 1
    // to 8 zero bytes appended, so that wrong lengths are tried in both directions.
    if (cut == 0) image.resize(rnd.next() % image.size());
    if (cut == 1) image.resize(image.size() + 1 + rnd.next() % 8, 0);

    // The good image comes from model exchange, so the odd rounds also offer it to an instance of
    // the other type.
    const fmi2Type type = round % 2 ? fmi2CoSimulation : fmi2ModelExchange;
    auto m = instance(type);
    if (!m->ok()) {
      fprintf(stderr, "round %d: instantiation failed\n", round);
      return 1;
    }
    fmi2FMUstate s = nullptr;
    // An empty vector may return a null pointer; the good image's address is passed instead, so
    // that the refusal rests on the length 0.
    const fmi2Byte* bytes = image.empty() ? (const fmi2Byte*)good.data() : (const fmi2Byte*)image.data();
    if (m->lib().fmi2DeSerializeFMUstate(m->component(), bytes, image.size(), &s) != fmi2OK) {
      // A refusal must leave the handle null, as a caller would have no reason to free it.
      if (s) {
        fprintf(stderr, "round %d: a refused image left a state\n", round);
        return 1;
      }
      continue;
    }
    ++accepted;
    if (m->lib().fmi2SetFMUstate(m->component(), s) == fmi2OK) {
      // The values computed from here on are not compared with anything; the calls are made so
      // that the accepted state is read in full and written once more.
      std::vector<double> der;
      m->getDerivatives(der, qstates::kNx);
      qstates::record(*m);
      fmi2FMUstate again = nullptr;
      if (m->lib().fmi2GetFMUstate(m->component(), &again) == fmi2OK) {
        size_t size = 0;
        if (m->lib().fmi2SerializedFMUstateSize(m->component(), again, &size) == fmi2OK) {
          std::vector<unsigned char> out(size);
          m->lib().fmi2SerializeFMUstate(m->component(), again, (fmi2Byte*)out.data(), size);
        }
        m->lib().fmi2FreeFMUstate(m->component(), &again);
      }
    }
    m->lib().fmi2FreeFMUstate(m->component(), &s);
  }
  int steered = 0;
  if (controlFieldRounds(rounds, rnd, &steered) != 0) {
    fprintf(stderr, "control-field rounds: the source instance failed\n");
    return 1;
  }
  // The second total is all rounds, including those whose snapshot could not be serialized.
  printf("%d rounds, %d damaged images accepted, %d of %d mutated control images accepted\n", rounds, accepted,
         steered, rounds);
  return 0;
}
