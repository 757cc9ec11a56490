// Initial values and start-up systems of the weather reader, and the check
// that the rows of its tables cover the run.
#include "conventions/conventions.h"
#include "dynamics/envelope_dynamics.h"
#include "initial/start_copies.h"
#include "qin_runtime.h"
#include "sequence/hooks.h"

namespace korvel {

void initialWeatherEventTimes(Block& b, const WeatherUnit& w) {
  double* guesses = startGuesses(b.did);
  guesses[b.L().weatherTimeGuess(0)] = b.W[w.eventTimeW[0]];
  guesses[b.L().weatherTimeGuess(1)] = b.W[w.eventTimeW[1]];
}

void initialWeatherTimes(Block& b, const WeatherUnit&) {
  weatherCounters(b);
  weatherCoverageAtStart(b);
}

}  // namespace korvel
