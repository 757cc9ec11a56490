// Parameter sections of the weather reader.
#include "parameters/envelope_units.h"
#include "sequence/hooks.h"

namespace korvel {

void parametersWeatherNames(Block& b, const WeatherUnit&) { tableNames(b.L(), b.did); }

void parametersWeatherFiles(Block&, const WeatherUnit&) {}

void parametersWeatherSiteTable(Block&, const WeatherUnit&) {}

void parametersWeatherSiteRange(Block&, const WeatherUnit&) {}

void parametersWeatherDataTable(Block&, const WeatherUnit&) {}

void parametersWeatherDataRange(Block&, const WeatherUnit&) {}

}  // namespace korvel
