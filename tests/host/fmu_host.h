// A small FMI 2.0 host for tests: loads a library from its FMU tree, drives
// instances, reads and writes by value reference and collects log lines.
#pragma once

#include <string>
#include <vector>

#include "fmi2_api.h"

namespace qtest {

// Root of the built FMU trees (build/fmus).
std::string fmuRoot();
// build/fmus/<identifier>
std::string fmuDir(const std::string& identifier);
// file:// URI of a local directory, percent-encoding what needs it.
std::string fileUri(const std::string& path);

// Value reference: bits 0-23 index, 24-27 category, 28-31 level.
enum Category {
  kParameter = 1,
  kState = 2,
  kDerivative = 3,
  kOutput = 4,
  kInput = 5,
  kAuxiliary = 6,
  kInputReadOnly = 10,
  kDiscrete1 = 11,
  kDiscrete2 = 12,
  kString = 8,
  kStringReadOnly = 13,
  kParameterReadOnly = 14,
};
constexpr fmi2ValueReference kTimeRef = 0xffffffffu;
constexpr fmi2ValueReference vr(int category, int index, int level = 0) {
  return (fmi2ValueReference)(index & 0xffffff) | ((fmi2ValueReference)(category & 0xf) << 24) |
         ((fmi2ValueReference)(level & 0xf) << 28);
}

class FmuLibrary {
 public:
  // fmuDirectory: an FMU tree; the identifier is its last path component.
  explicit FmuLibrary(const std::string& fmuDirectory);
  ~FmuLibrary();
  FmuLibrary(const FmuLibrary&) = delete;
  FmuLibrary& operator=(const FmuLibrary&) = delete;

  bool ok() const { return handle_ != nullptr && missing_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& identifier() const { return identifier_; }
  const std::string& directory() const { return directory_; }
  const std::string& libraryPath() const { return libraryPath_; }
  std::string resourcesUri() const;
  void* symbol(const char* name) const;  // raw lookup, for export checks

#define QTEST_FMI_FN(name) decltype(&::name) name = nullptr;
#include "fmi2_functions.inc"
#undef QTEST_FMI_FN

 private:
  void* handle_ = nullptr;
  std::string identifier_, directory_, libraryPath_, error_;
  std::vector<std::string> missing_;
};

struct LogLine {
  std::string instance;
  fmi2Status status;
  std::string category;
  std::string message;
};

struct InstanceOptions {
  fmi2Type type = fmi2CoSimulation;
  std::string name = "instance";
  std::string guid;                 // empty: must be given by caller
  std::string resourceUri;          // empty: the library's resources folder
  bool useDefaultResources = true;  // false with empty resourceUri: pass null
  bool loggingOn = false;
  bool nullCallbacks = false;  // pass a null callback record

  // The options most tests give: type, GUID, name and logging.
  static InstanceOptions of(fmi2Type type, const std::string& guid, const std::string& name = "instance",
                            bool loggingOn = false) {
    InstanceOptions o;
    o.type = type;
    o.guid = guid;
    o.name = name;
    o.loggingOn = loggingOn;
    return o;
  }
};

class FmuInstance {
 public:
  FmuInstance(FmuLibrary& lib, const InstanceOptions& options);
  ~FmuInstance();
  FmuInstance(const FmuInstance&) = delete;
  FmuInstance& operator=(const FmuInstance&) = delete;

  bool ok() const { return c_ != nullptr; }
  fmi2Component component() const { return c_; }
  FmuLibrary& lib() { return lib_; }
  void release();  // fmi2FreeInstance now

  // logging
  const std::vector<LogLine>& logs() const { return logs_; }
  void clearLogs() { logs_.clear(); }
  bool hasLog(const std::string& fragment) const;
  std::string logText() const;  // all messages, one per line
  std::string errorLines() const;  // the messages above fmi2Warning, one per line

  // life cycle
  fmi2Status setupExperiment(double start = 0.0, double stop = -1.0, double tolerance = -1.0);
  fmi2Status enterInitializationMode();
  fmi2Status exitInitializationMode();
  fmi2Status initialize(double start = 0.0, double stop = -1.0, double tolerance = -1.0);  // all three
  fmi2Status doStep(double t, double h, bool noSetPrior = true);
  fmi2Status terminate();
  fmi2Status reset();
  fmi2Status setDebugLogging(bool on, const std::vector<std::string>& categories = {});

  // values
  fmi2Status getReal(const std::vector<fmi2ValueReference>& refs, std::vector<double>& out);
  double getReal(fmi2ValueReference ref, fmi2Status* status = nullptr);
  fmi2Status setReal(fmi2ValueReference ref, double value);
  fmi2Status setReal(const std::vector<fmi2ValueReference>& refs, const std::vector<double>& values);
  fmi2Status getInteger(fmi2ValueReference ref, int& out);
  fmi2Status setInteger(fmi2ValueReference ref, int value);
  fmi2Status getBoolean(fmi2ValueReference ref, int& out);
  fmi2Status setBoolean(fmi2ValueReference ref, int value);
  fmi2Status getString(fmi2ValueReference ref, std::string& out);
  fmi2Status setString(fmi2ValueReference ref, const std::string& value);

  // model exchange
  fmi2Status setTime(double t);
  fmi2Status setStates(const std::vector<double>& x);
  fmi2Status getStates(std::vector<double>& x, size_t n);
  fmi2Status getDerivatives(std::vector<double>& dx, size_t n);
  fmi2Status getEventIndicators(std::vector<double>& z, size_t n);
  fmi2Status enterEventMode();
  fmi2Status enterContinuousTimeMode();
  fmi2Status newDiscreteStates(fmi2EventInfo& info);
  fmi2Status completedIntegratorStep(bool& enterEventMode, bool& terminateSimulation);
  fmi2Status getNominals(std::vector<double>& nominal, size_t n);

  // FMU states
  fmi2Status getState(fmi2FMUstate& state);
  fmi2Status setState(fmi2FMUstate state);
  fmi2Status freeState(fmi2FMUstate& state);
  fmi2Status serializeState(fmi2FMUstate state, std::vector<char>& bytes);
  fmi2Status deserializeState(const std::vector<char>& bytes, fmi2FMUstate& state);

 private:
  static void loggerThunk(fmi2ComponentEnvironment env, fmi2String instanceName, fmi2Status status, fmi2String category,
                          fmi2String message, ...);
  FmuLibrary& lib_;
  fmi2Component c_ = nullptr;
  fmi2CallbackFunctions callbacks_{};
  std::vector<LogLine> logs_;
};

}  // namespace qtest
