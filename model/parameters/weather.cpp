// Parameter sections of the weather reader.
#include "sequence/hooks.h"

namespace korvel {

void parametersWeatherNames(Block&, const WeatherUnit&) {}

void parametersWeatherFiles(Block&, const WeatherUnit&) {}

void parametersWeatherSiteTable(Block&, const WeatherUnit&) {}

void parametersWeatherSiteRange(Block&, const WeatherUnit&) {}

void parametersWeatherDataTable(Block&, const WeatherUnit&) {}

void parametersWeatherDataRange(Block&, const WeatherUnit&) {}

}  // namespace korvel
