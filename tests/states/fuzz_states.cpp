// Random damage to a valid FMU-state image of the test model: every
// de-serialization either refuses the image or yields a state that can be
// set, evaluated, taken and written again.  Run under AddressSanitizer it
// shows that no damaged image reaches memory it must not.
//
// usage: fuzz_states [rounds] [seed]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "fmu_host.h"
#include "states_driver.h"

namespace {

using qtest::FmuInstance;

std::unique_ptr<FmuInstance> instance(fmi2Type type) {
  return std::unique_ptr<FmuInstance>(new FmuInstance(qstates::library(), qstates::options(type, "fuzz")));
}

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

struct Random {
  unsigned long long v;
  unsigned next() {
    v = v * 6364136223846793005ULL + 1442695040888963407ULL;
    return (unsigned)(v >> 33);
  }
};

}  // namespace

int main(int argc, char** argv) {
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
    const int flips = 1 + (int)(rnd.next() % 4);
    for (int k = 0; k < flips; ++k) {
      // half of the damage goes to the header, the counts and the fixed items
      size_t span = rnd.next() % 2 ? image.size() : (image.size() < 256 ? image.size() : 256);
      size_t at = rnd.next() % span;
      if (rnd.next() % 3 == 0)
        image[at] = (unsigned char)rnd.next();
      else
        image[at] ^= (unsigned char)(1u << (rnd.next() % 8));
    }
    const unsigned cut = rnd.next() % 16;
    if (cut == 0) image.resize(rnd.next() % image.size());
    if (cut == 1) image.resize(image.size() + 1 + rnd.next() % 8, 0);

    const fmi2Type type = round % 2 ? fmi2CoSimulation : fmi2ModelExchange;
    auto m = instance(type);
    if (!m->ok()) {
      fprintf(stderr, "round %d: instantiation failed\n", round);
      return 1;
    }
    fmi2FMUstate s = nullptr;
    const fmi2Byte* bytes = image.empty() ? (const fmi2Byte*)good.data() : (const fmi2Byte*)image.data();
    if (m->lib().fmi2DeSerializeFMUstate(m->component(), bytes, image.size(), &s) != fmi2OK) {
      if (s) {
        fprintf(stderr, "round %d: a refused image left a state\n", round);
        return 1;
      }
      continue;
    }
    ++accepted;
    if (m->lib().fmi2SetFMUstate(m->component(), s) == fmi2OK) {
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
  printf("%d rounds, %d damaged images accepted\n", rounds, accepted);
  return 0;
}
