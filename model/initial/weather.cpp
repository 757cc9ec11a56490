// Initial values and start-up systems of the weather reader.
#include "sequence/hooks.h"

namespace korvel {

void initialWeatherEventTimes(Block&, const WeatherUnit&) {}

void initialWeatherTimes(Block&, const WeatherUnit&) {}

}  // namespace korvel
