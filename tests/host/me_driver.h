// Drives a model-exchange instance: CVODE BDF with a dense Newton solver,
// root finding on the event indicators and the event loop of the
// interface (new discrete states, time events, completed integrator steps).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "fmu_host.h"

namespace qtest {

struct MeStatistics {
  long steps = 0, rhs = 0, roots = 0, timeEvents = 0, stateEvents = 0, stepEvents = 0, restarts = 0;
};

class MeDriver {
 public:
  // inst: a model-exchange instance, set up and initialized (in event mode
  // after fmi2ExitInitializationMode).
  MeDriver(FmuInstance& inst, int nx, int nz, double relTol = 1e-6);
  ~MeDriver();
  MeDriver(const MeDriver&) = delete;
  MeDriver& operator=(const MeDriver&) = delete;

  // Quadratures integrated with the states (set before start): at every
  // right-hand side the values of refs are read after the derivatives and
  // integrand maps them to nq integrands; absTol is their absolute
  // tolerance.  quadratures() holds the integrals from the start on.
  void setQuadratures(const std::vector<fmi2ValueReference>& refs, int nq,
                      std::function<void(const double* values, double* integrands)> integrand, double absTol);
  const std::vector<double>& quadratures() const { return q_; }

  // The event iteration after initialization and the integrator set-up.
  bool start(double t0);
  // Integrates to tout, handling every event on the way.
  bool advanceTo(double tout);

  double time() const { return t_; }
  bool terminated() const { return terminated_; }
  const std::string& error() const { return error_; }
  const MeStatistics& statistics() const { return stats_; }

  // for the CVODE callbacks
  int rhs(double t, const double* x, double* dx);
  int roots(double t, const double* x, double* g);

 private:
  bool eventIteration();
  bool restart();
  bool fail(const std::string& what);

  FmuInstance& inst_;
  int nx_, nz_;
  double relTol_;
  double t_ = 0.0;
  bool terminated_ = false;
  bool nextTimeDefined_ = false;
  double nextTime_ = 0.0;
  std::string error_;
  MeStatistics stats_;
  std::vector<double> xbuf_, dxbuf_, zbuf_;
  int nq_ = 0;
  double qAbsTol_ = 0.0;
  std::vector<fmi2ValueReference> qRefs_;
  std::vector<double> qValues_, q_;
  std::function<void(const double*, double*)> integrand_;
  void* ctx_ = nullptr;  // SUNContext
  void* mem_ = nullptr;  // CVODE memory
  void* y_ = nullptr;    // N_Vector
  void* abstol_ = nullptr;
  void* A_ = nullptr;   // SUNMatrix
  void* LS_ = nullptr;  // SUNLinearSolver
};

}  // namespace qtest
