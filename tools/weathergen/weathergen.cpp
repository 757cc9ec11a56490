// Synthetic hourly weather for one year at one site, written as the two text
// tables the building model reads ("geolocation.txt" with "tabInfo",
// "weather.txt" with "tabData").  Deterministic: a fixed-seed generator of
// its own, no library distributions.  See README.md beside this file.
//
//   weathergen <output directory>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// ---- site: Frankfurt am Main ------------------------------------------------
constexpr double kLatitude = 50.11;       // degrees north
constexpr double kLongitudeEast = 8.68;   // degrees east
constexpr double kMeridianEast = 15.0;    // time zone (standard time, no daylight saving)

// ---- monthly climate figures (rounded long-term means, 1991-2020) ------------
constexpr double kTempMean[12] = {2.0, 3.0, 6.4, 10.6, 14.8, 18.2, 20.1, 19.6, 15.4, 10.5, 5.9, 2.8};
constexpr double kTempRange[12] = {5.6, 7.0, 9.5, 11.8, 12.2, 12.3, 12.5, 12.4, 11.2, 8.6, 6.0, 5.0};
constexpr double kTempSpread[12] = {3.6, 3.4, 3.0, 2.8, 2.6, 2.5, 2.5, 2.5, 2.6, 2.8, 3.1, 3.5};
constexpr double kHumidity[12] = {86, 81, 75, 67, 67, 67, 65, 68, 76, 83, 87, 88};
constexpr double kCloud[12] = {6.6, 6.2, 5.7, 5.3, 5.3, 5.1, 4.9, 4.8, 5.2, 5.9, 6.7, 6.9};
constexpr double kWind[12] = {3.9, 3.8, 3.9, 3.5, 3.2, 3.1, 3.1, 3.0, 3.0, 3.3, 3.5, 3.9};
constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr double kPrevailingWind = 225.0;  // degrees from north

constexpr int kHours = 8760;
constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

// ---- deterministic random numbers ------------------------------------------
struct Random {
  uint64_t s;
  explicit Random(uint64_t seed) : s(seed) {}
  uint64_t next() {  // splitmix64
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double uniform() { return ((double)(next() >> 11) + 0.5) / 9007199254740992.0; }
  double normal() {  // Box-Muller, one value per call
    const double u1 = uniform(), u2 = uniform();
    return sqrt(-2.0 * log(u1)) * cos(2.0 * kPi * u2);
  }
};

// Stationary first-order autoregressive process with unit variance and an
// e-folding time of tau hours.
struct Ar1 {
  double phi, innovation, x;
  Ar1(double tau, Random& r) : phi(exp(-1.0 / tau)), innovation(sqrt(1.0 - phi * phi)), x(r.normal()) {}
  double step(Random& r) {
    x = phi * x + innovation * r.normal();
    return x;
  }
};

// Day of year (0-based, fractional) of the middle of each month.
double monthMiddle(int m) {
  double d = 0;
  for (int i = 0; i < m; ++i) d += kMonthDays[i];
  return d + 0.5 * kMonthDays[m];
}

// Periodic Catmull-Rom curve through the monthly values at mid-month.
double annual(const double (&v)[12], double day) {
  int k = 11;
  for (int m = 0; m < 12; ++m) {
    if (monthMiddle(m) <= day) k = m;
  }
  double d0 = monthMiddle(k);
  if (day < monthMiddle(0)) d0 -= 365.0;
  const int k1 = (k + 1) % 12;
  double d1 = monthMiddle(k1);
  if (d1 <= d0) d1 += 365.0;
  const double s = (day - d0) / (d1 - d0);
  const double p0 = v[(k + 11) % 12], p1 = v[k], p2 = v[k1], p3 = v[(k + 2) % 12];
  return 0.5 * ((2 * p1) + (-p0 + p2) * s + (2 * p0 - 5 * p1 + 4 * p2 - p3) * s * s +
                (-p0 + 3 * p1 - 3 * p2 + p3) * s * s * s);
}

// Cloud cover (octas) from a standard-normal latent value: a logistic map
// whose offset is chosen so that the mean over the latent distribution is the
// climatological mean.
constexpr double kCloudSpread = 1.7;
double cloudMean(double offset) {
  double sum = 0, weight = 0;
  for (int i = -60; i <= 60; ++i) {
    const double z = i / 10.0;
    const double w = exp(-0.5 * z * z);
    sum += w * 8.0 / (1.0 + exp(-(offset + kCloudSpread * z)));
    weight += w;
  }
  return sum / weight;
}
double cloudOffset(double mean) {
  double lo = -10, hi = 10;
  for (int i = 0; i < 80; ++i) {
    const double mid = 0.5 * (lo + hi);
    if (cloudMean(mid) < mean) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return 0.5 * (lo + hi);
}

// ---- solar geometry ------------------------------------------------------------
struct Sun {
  double cosZenith;
  double extraterrestrialNormal;  // W/m2
};

// Sun at clock time t (hours of standard time since 1 January 00:00).
Sun sunAt(double t) {
  const double n = 1.0 + t / 24.0;  // day of year, 1 at the start of 1 January
  const double g = 2.0 * kPi * (n - 1.0) / 365.0;
  const double decl = 0.006918 - 0.399912 * cos(g) + 0.070257 * sin(g) - 0.006758 * cos(2 * g) +
                      0.000907 * sin(2 * g) - 0.002697 * cos(3 * g) + 0.00148 * sin(3 * g);
  const double eot = 229.18 * (0.000075 + 0.001868 * cos(g) - 0.032077 * sin(g) - 0.014615 * cos(2 * g) -
                               0.040849 * sin(2 * g));  // minutes, apparent minus mean solar time
  const double clock = fmod(t, 24.0);
  const double solar = clock + (kLongitudeEast - kMeridianEast) / 15.0 + eot / 60.0;
  const double omega = (solar - 12.0) * 15.0 * kDeg;
  const double lat = kLatitude * kDeg;
  Sun s;
  s.cosZenith = sin(lat) * sin(decl) + cos(lat) * cos(decl) * cos(omega);
  s.extraterrestrialNormal = 1361.0 * (1.0 + 0.033 * cos(2.0 * kPi * n / 365.0));
  return s;
}

// Clear-sky global horizontal irradiance and its diffuse fraction.
constexpr double kClearSky = 1000.0;
double clearGlobal(double cosZ) { return cosZ > 0 ? kClearSky * cosZ * exp(-0.059 / cosZ) : 0.0; }
double clearDiffuseFraction(double cosZ) {
  const double a = 1.0 - (cosZ > 0 ? cosZ : 0.0);
  return 0.14 + 0.22 * a * a;
}

struct Hour {
  double temperature, dewPoint, humidity, global, diffuse, wind;
  int cloud, direction;
};

double round1(double v) { return floor(v * 10.0 + 0.5) / 10.0; }

// Month (0..11) of hour h.
int monthOf(int h) {
  int day = h / 24, m = 0;
  while (m < 11 && day >= kMonthDays[m]) day -= kMonthDays[m++];
  return m;
}

// Removes the monthly means of a noise series by subtracting a smooth
// annual curve through them (a few passes, since the curve is not exact).
void removeMonthlyBias(double* x) {
  for (int pass = 0; pass < 4; ++pass) {
    double mean[12] = {0};
    for (int h = 0; h < kHours; ++h) mean[monthOf(h)] += x[h];
    for (int m = 0; m < 12; ++m) mean[m] /= kMonthDays[m] * 24.0;
    for (int h = 0; h < kHours; ++h) x[h] -= annual(mean, (h + 0.5) / 24.0);
  }
}

void generate(Hour* out) {
  Random rnd(0x5EA7E5u);
  Ar1 cloudProcess(20.0, rnd);
  Ar1 tempProcess(60.0, rnd);
  Ar1 humidProcess(10.0, rnd);
  Ar1 windProcess(14.0, rnd);
  Ar1 directionProcess(30.0, rnd);
  double offsets[12];
  for (int m = 0; m < 12; ++m) offsets[m] = cloudOffset(kCloud[m]);
  // Spin-up so that the first hour does not start from a fresh draw.
  for (int i = 0; i < 500; ++i) {
    cloudProcess.step(rnd);
    tempProcess.step(rnd);
    humidProcess.step(rnd);
    windProcess.step(rnd);
    directionProcess.step(rnd);
  }
  static double noise[5][kHours];
  for (int h = 0; h < kHours; ++h) {
    noise[0][h] = cloudProcess.step(rnd);
    noise[1][h] = tempProcess.step(rnd);
    noise[2][h] = humidProcess.step(rnd);
    noise[3][h] = windProcess.step(rnd);
    noise[4][h] = directionProcess.step(rnd);
  }
  // The months keep their climatological means.
  for (int k = 0; k < 4; ++k) removeMonthlyBias(noise[k]);
  for (int h = 0; h < kHours; ++h) {
    const double mid = h + 0.5;  // middle of hour h (hours since 1 January 00:00)
    const double day = mid / 24.0;
    const double cloudLatent = noise[0][h];
    const double tempNoise = noise[1][h];
    const double humidNoise = noise[2][h];
    const double windNoise = noise[3][h];
    const double dirNoise = noise[4][h];

    // Cloud cover, whole octas.
    const double cloudCont = 8.0 / (1.0 + exp(-(annual(offsets, day) + kCloudSpread * cloudLatent)));
    int octas = (int)floor(cloudCont + 0.5);
    if (octas < 0) octas = 0;
    if (octas > 8) octas = 8;
    const double cover = octas / 8.0;

    // Irradiance: hourly mean of the clear sky attenuated by the clouds.
    double global = 0, diffuse = 0, extraterrestrial = 0;
    constexpr int kSteps = 12;
    for (int k = 0; k < kSteps; ++k) {
      const Sun s = sunAt(h + (k + 0.5) / kSteps);
      if (s.cosZenith <= 0) continue;
      const double g = clearGlobal(s.cosZenith) * (1.0 - 0.75 * pow(cover, 3.4));
      const double kd = clearDiffuseFraction(s.cosZenith);
      global += g;
      diffuse += g * (kd + (1.0 - kd) * cover * cover);
      extraterrestrial += s.extraterrestrialNormal * s.cosZenith;
    }
    global /= kSteps;
    diffuse /= kSteps;
    extraterrestrial /= kSteps;
    if (global > extraterrestrial) global = extraterrestrial;
    if (diffuse > global) diffuse = global;

    // Air temperature: annual course, synoptic anomaly and a daily cycle whose
    // amplitude shrinks under clouds (minimum near sunrise, maximum at 15 h).
    const double solarHour = fmod(mid + (kLongitudeEast - kMeridianEast) / 15.0 + 24.0, 24.0);
    const double meanCover = annual(kCloud, day) / 8.0;
    const double rangeFactor = (1.3 - 0.6 * cover) / (1.3 - 0.6 * meanCover);
    const double cycle = cos(2.0 * kPi * (solarHour - 15.0) / 24.0);
    const double cycleTemp = 0.5 * annual(kTempRange, day) * rangeFactor * cycle;
    const double temperature = annual(kTempMean, day) + annual(kTempSpread, day) * tempNoise + cycleTemp;

    // Relative humidity: high at night, low in the afternoon, higher under clouds.
    double humidity = annual(kHumidity, day) - 3.0 * cycleTemp + 2.0 * (octas - 8.0 * meanCover) + 5.0 * humidNoise;
    if (humidity < 25.0) humidity = 25.0;
    if (humidity > 100.0) humidity = 100.0;
    humidity = floor(humidity + 0.5);

    // Dew point (Magnus form) of the rounded temperature and humidity.
    const double tRounded = round1(temperature);
    const double gamma = log(humidity / 100.0) + 17.62 * tRounded / (243.12 + tRounded);
    const double dewPoint = 243.12 * gamma / (17.62 - gamma);

    // Wind: lognormal about the monthly mean, stronger in the afternoon.
    const double windCycle = 1.0 + 0.2 * cos(2.0 * kPi * (solarHour - 14.0) / 24.0);
    const double wind = annual(kWind, day) * windCycle * exp(0.45 * windNoise - 0.10125);
    int direction = (int)floor(fmod(kPrevailingWind + 55.0 * dirNoise + 720.0, 360.0) + 0.5);
    if (direction >= 360) direction -= 360;

    Hour& o = out[h];
    o.temperature = tRounded;
    o.dewPoint = round1(dewPoint);
    o.humidity = humidity;
    o.global = round1(global);
    o.diffuse = round1(diffuse);
    o.wind = round1(wind);
    o.cloud = octas;
    o.direction = direction;
  }
}

bool writeSite(const char* dir) {
  char path[4096];
  snprintf(path, sizeof path, "%s/geolocation.txt", dir);
  FILE* f = fopen(path, "w");
  if (!f) return false;
  fprintf(f, "#1\n");
  fprintf(f, "# Site of the weather data in weather.txt (Frankfurt am Main), written by tools/weathergen.\n");
  fprintf(f, "# One row, read whatever the abscissa: 1 latitude (degrees, north positive); 2 longitude\n");
  fprintf(f, "# and 3 longitude of the time-zone meridian (degrees, west positive: the model forms the\n");
  fprintf(f, "# solar time as clock time + (column 3 - column 2)/15 h + equation of time).\n");
  fprintf(f, "double tabInfo(1,3)\n");
  fprintf(f, "%.2f\t%.2f\t%.2f\n", kLatitude, -kLongitudeEast, -kMeridianEast);
  return fclose(f) == 0;
}

bool writeWeather(const char* dir, const Hour* hours) {
  char path[4096];
  snprintf(path, sizeof path, "%s/weather.txt", dir);
  FILE* f = fopen(path, "w");
  if (!f) return false;
  fprintf(f, "#1\n");
  fprintf(f, "# Synthetic hourly weather of one year (365 days) for Frankfurt am Main, written by\n");
  fprintf(f, "# tools/weathergen from rounded monthly climate means; not measured data.\n");
  fprintf(f, "# Row h holds the mean of the hour that ends at h hours of standard time (UTC+1) after\n");
  fprintf(f, "# 1 January 00:00, so it belongs to the time h - 0.5 h; rows 0 and 8761 repeat rows 8760\n");
  fprintf(f, "# and 1 so that the year repeats without a seam.\n");
  fprintf(f, "# Columns: 1 time (h); 2 dew-point temperature (degC); 3 air temperature (degC);\n");
  fprintf(f, "# 4 relative humidity (%%); 5 global and 6 diffuse horizontal irradiance (W/m2);\n");
  fprintf(f, "# 7 cloud cover (octas); 8 wind speed (m/s); 9 wind direction (degrees from north).\n");
  fprintf(f, "double tabData(%d,9)\n", kHours + 2);
  for (int row = 0; row <= kHours + 1; ++row) {
    const Hour& o = hours[(row + kHours - 1) % kHours];
    fprintf(f, "%d\t%.1f\t%.1f\t%.0f\t%.1f\t%.1f\t%d\t%.1f\t%d\n", row, o.dewPoint, o.temperature, o.humidity, o.global,
            o.diffuse, o.cloud, o.wind, o.direction);
  }
  return fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
    return 2;
  }
  Hour* hours = (Hour*)calloc(kHours, sizeof(Hour));
  if (!hours) return 1;
  generate(hours);
  const bool ok = writeSite(argv[1]) && writeWeather(argv[1], hours);
  free(hours);
  if (!ok) {
    fprintf(stderr, "%s: cannot write into %s\n", argv[0], argv[1]);
    return 1;
  }
  return 0;
}
