// Attribution of the shipped weather data: the last String parameter.
#pragma once

namespace korvel {

inline constexpr const char* kWeatherAttribution =
    "Source: synthetic hourly weather data made by the project's weather generator tools/weathergen";

}  // namespace korvel
