// Benchmark: atrajEvalD per call for 100 signals over 100000 rows with a
// rising abscissa, linear and spline interpolation.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "atraj.h"

// Builds a trajectory in memory, evaluates it at steadily rising times and prints the mean time
// per call, once for each interpolation. Setup and initialization stay outside the timed loop.
int main() {
  const int rows = 100000, nsig = 100;
  for (int interpolation : {0, 3}) {
    Atraj* t = atrajNew(1, 1);
    char** names = (char**)calloc(nsig + 1, sizeof(char*));
    int* info = (int*)calloc(4 * (nsig + 1), sizeof(int));
    double* d = (double*)malloc(sizeof(double) * rows * (nsig + 1));
    for (int s = 0; s <= nsig; ++s) {
      char name[16];
      snprintf(name, sizeof name, "s%d", s);
      names[s] = strdup(name);
      info[s] = 1;
      // dataInfo is stored by columns, nsig + 1 entries each, and data columns are numbered from
      // 1.
      info[s + (nsig + 1)] = s + 1;
      info[s + 2 * (nsig + 1)] = s ? interpolation : 0;
      info[s + 3 * (nsig + 1)] = -1;
      // Column 0 is the abscissa with step 0.01, and the others repeat every 7 rows.
      for (int r = 0; r < rows; ++r) d[r + s * rows] = s ? (r % 7) * 0.5 + s : r * 0.01;
    }
    t->name.data = names;
    t->name.nrow = nsig + 1;
    t->dataInfo.data = info;
    t->dataInfo.nrow = nsig + 1;
    t->data[0].data = d;
    t->data[0].nrow = rows;
    t->data[0].ncol = nsig + 1;
    if (atrajEvalInit(t, nullptr, 0, 0.0) != 0) return 1;
    double* y = (double*)malloc(sizeof(double) * (nsig + 1));
    const int calls = 200000;
    const auto t0 = std::chrono::steady_clock::now();
    double sum = 0;
    for (int k = 0; k < calls; ++k) {
      // Times run from 0 to just below 999.99, the last abscissa, so no call extrapolates.
      atrajEvalD(t, y, (rows - 1) * 0.01 * k / calls);
      // The sum is printed, which keeps the results in use.
      sum += y[nsig];
    }
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() / calls;
    printf("atrajEvalD, %d signals, %d rows, %s: %.0f ns per call (%g)\n", nsig, rows,
           interpolation ? "spline order 3" : "linear", ns, sum);
    free(y);
    atrajDelAll(t);
  }
  return 0;
}
