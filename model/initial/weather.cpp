// Initial values and start-up systems of the weather reader.
#include "initial/start_copies.h"
#include "sequence/hooks.h"

namespace korvel {

void initialWeatherEventTimes(Block& b, const WeatherUnit& w) {
  double* guesses = startGuesses(b.did);
  guesses[b.L().weatherTimeGuess(0)] = b.W[w.eventTimeW[0]];
  guesses[b.L().weatherTimeGuess(1)] = b.W[w.eventTimeW[1]];
}

void initialWeatherTimes(Block& b, const WeatherUnit&) { weatherCounters(b); }

}  // namespace korvel
