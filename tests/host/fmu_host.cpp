/*
 * Loads an FMU's shared library with dlopen, binds its FMI 2.0 functions to members of FmuLibrary
 * and drives one component per FmuInstance through them. Failures to load or instantiate do not
 * throw; they show in ok(), which must hold before the forwarding methods are used. An instance
 * keeps a reference to its library, so the library must outlive it. Status codes come back as the
 * FMU gave them, while its messages arrive through loggerThunk and collect in logs_.
 */
#include "fmu_host.h"

#include <dlfcn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace qtest {

#ifndef QTEST_FMU_ROOT
// Relative, so it depends on the working directory unless the build or the environment gives
// another root.
#define QTEST_FMU_ROOT "build/fmus"
#endif

// The environment variable wins over the built-in root; an empty one counts as unset.
std::string fmuRoot() {
  const char* env = getenv("QTEST_FMU_ROOT");
  return env && *env ? env : QTEST_FMU_ROOT;
}

std::string fmuDir(const std::string& identifier) { return fmuRoot() + "/" + identifier; }

std::string fileUri(const std::string& path) {
  std::string out = "file://";
  for (unsigned char ch : path) {
    if (isalnum(ch) || strchr("/-_.~", ch)) {
      out += (char)ch;
    } else {
      char buf[4];
      snprintf(buf, sizeof buf, "%%%02X", ch);
      out += buf;
    }
  }
  return out;
}

// Trailing slashes are dropped before the last component is taken: "x/Foo/" gives the identifier
// Foo and the library x/Foo/binaries/linux64/Foo.so. directory_ keeps the argument as given.
FmuLibrary::FmuLibrary(const std::string& fmuDirectory) : directory_(fmuDirectory) {
  std::string d = fmuDirectory;
  while (!d.empty() && d.back() == '/') d.pop_back();
  size_t slash = d.find_last_of('/');
  identifier_ = slash == std::string::npos ? d : d.substr(slash + 1);
  libraryPath_ = d + "/binaries/linux64/" + identifier_ + ".so";
  // RTLD_NOW makes unresolved symbols fail here instead of at a first call. RTLD_LOCAL keeps the
  // fmi2 names of one FMU from serving another library's lookups.
  int flags = RTLD_NOW | RTLD_LOCAL;
#if defined(__SANITIZE_ADDRESS__)
  // The leak check at exit walks the thread-local storage of every library
  // ever loaded, an unloaded one's too: keep them loaded.
  flags |= RTLD_NODELETE;
#endif
  handle_ = dlopen(libraryPath_.c_str(), flags);
  if (!handle_) {
    // dlerror may return null, which must not reach std::string.
    const char* e = dlerror();
    error_ = e ? e : "dlopen failed";
    return;
  }
// The header expands the same list to declare the members, so each pointer has the name of the
// symbol it is bound to. Missing names are collected so that the error lists them together.
#define QTEST_FMI_FN(fn)                                    \
  fn = reinterpret_cast<decltype(fn)>(dlsym(handle_, #fn)); \
  if (!fn) missing_.push_back(#fn);
#include "fmi2_functions.inc"
#undef QTEST_FMI_FN
  if (!missing_.empty()) {
    error_ = "missing symbols:";
    for (auto& m : missing_) error_ += " " + m;
  }
}

FmuLibrary::~FmuLibrary() {
  if (handle_) dlclose(handle_);
}

std::string FmuLibrary::resourcesUri() const { return fileUri(directory_ + "/resources"); }

// Needs only the handle, so it also works when some FMI functions are missing.
void* FmuLibrary::symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

// The FMU receives the addresses of callbacks_ and of this object, so both must stay in place
// while the component lives. Callbacks other than the logger stay null.
FmuInstance::FmuInstance(FmuLibrary& lib, const InstanceOptions& o) : lib_(lib) {
  callbacks_.logger = &FmuInstance::loggerThunk;
  callbacks_.componentEnvironment = this;
  // An explicit URI comes first, then the library's resources folder, else null. loc points into
  // this string, which must last until the instantiate call.
  std::string uri = o.resourceUri;
  const char* loc = nullptr;
  if (!uri.empty()) {
    loc = uri.c_str();
  } else if (o.useDefaultResources) {
    uri = lib.resourcesUri();
    loc = uri.c_str();
  }
  // The function pointers may be null here, so c_ stays null and ok() reports it.
  if (!lib.ok()) return;
  c_ = lib.fmi2Instantiate(o.name.c_str(), o.type, o.guid.c_str(), loc, o.nullCallbacks ? nullptr : &callbacks_,
                           fmi2False, o.loggingOn ? fmi2True : fmi2False);
}

FmuInstance::~FmuInstance() { release(); }

// Clearing c_ lets the destructor run after an explicit release without freeing twice.
void FmuInstance::release() {
  if (c_) lib_.fmi2FreeInstance(c_);
  c_ = nullptr;
}

// Static because the FMU calls it as a C function; env brings back the instance. The message is a
// printf format, and its expansion is cut to 16383 characters.
void FmuInstance::loggerThunk(fmi2ComponentEnvironment env, fmi2String instanceName, fmi2Status status,
                              fmi2String category, fmi2String message, ...) {
  FmuInstance* self = static_cast<FmuInstance*>(env);
  char buf[16384];
  va_list ap;
  va_start(ap, message);
  vsnprintf(buf, sizeof buf, message ? message : "", ap);
  va_end(ap);
  if (self) self->logs_.push_back({instanceName ? instanceName : "", status, category ? category : "", buf});
}

bool FmuInstance::hasLog(const std::string& fragment) const {
  for (const LogLine& l : logs_)
    if (l.message.find(fragment) != std::string::npos) return true;
  return false;
}

std::string FmuInstance::logText() const {
  std::string s;
  for (const LogLine& l : logs_) s += l.message + "\n";
  return s;
}

std::string FmuInstance::errorLines() const {
  std::string s;
  // The status values are ordered, so this takes discard, error, fatal and pending.
  for (const LogLine& l : logs_)
    if (l.status > fmi2Warning) s += l.message + "\n";
  return s;
}

// A tolerance of 0 or less, or a stop before start, is passed as undefined with the value 0. With
// the defaults (0, -1, -1) neither is defined.
fmi2Status FmuInstance::setupExperiment(double start, double stop, double tolerance) {
  return lib_.fmi2SetupExperiment(c_, tolerance > 0, tolerance > 0 ? tolerance : 0.0, start, stop >= start,
                                  stop >= start ? stop : 0.0);
}
fmi2Status FmuInstance::enterInitializationMode() { return lib_.fmi2EnterInitializationMode(c_); }
fmi2Status FmuInstance::exitInitializationMode() { return lib_.fmi2ExitInitializationMode(c_); }
fmi2Status FmuInstance::initialize(double start, double stop, double tolerance) {
  fmi2Status s = setupExperiment(start, stop, tolerance);
  // A warning lets the sequence go on; anything worse ends it and is returned.
  if (s > fmi2Warning) return s;
  s = enterInitializationMode();
  if (s > fmi2Warning) return s;
  return exitInitializationMode();
}
fmi2Status FmuInstance::doStep(double t, double h, bool noSetPrior) {
  return lib_.fmi2DoStep(c_, t, h, noSetPrior ? fmi2True : fmi2False);
}
fmi2Status FmuInstance::terminate() { return lib_.fmi2Terminate(c_); }
fmi2Status FmuInstance::reset() { return lib_.fmi2Reset(c_); }
fmi2Status FmuInstance::setDebugLogging(bool on, const std::vector<std::string>& categories) {
  // Holds pointers into the caller's strings, valid for this call only.
  std::vector<fmi2String> cats;
  for (auto& c : categories) cats.push_back(c.c_str());
  return lib_.fmi2SetDebugLogging(c_, on ? fmi2True : fmi2False, cats.size(), cats.empty() ? nullptr : cats.data());
}

fmi2Status FmuInstance::getReal(const std::vector<fmi2ValueReference>& refs, std::vector<double>& out) {
  // Zeroed first, so a read that writes nothing leaves no stale values.
  out.assign(refs.size(), 0.0);
  return lib_.fmi2GetReal(c_, refs.data(), refs.size(), out.data());
}
// A failed read can look like a real 0; pass status to tell them apart.
double FmuInstance::getReal(fmi2ValueReference ref, fmi2Status* status) {
  double v = 0.0;
  fmi2Status s = lib_.fmi2GetReal(c_, &ref, 1, &v);
  if (status) *status = s;
  return v;
}
fmi2Status FmuInstance::setReal(fmi2ValueReference ref, double value) { return lib_.fmi2SetReal(c_, &ref, 1, &value); }
fmi2Status FmuInstance::setReal(const std::vector<fmi2ValueReference>& refs, const std::vector<double>& values) {
  return lib_.fmi2SetReal(c_, refs.data(), refs.size(), values.data());
}
fmi2Status FmuInstance::getInteger(fmi2ValueReference ref, int& out) { return lib_.fmi2GetInteger(c_, &ref, 1, &out); }
fmi2Status FmuInstance::setInteger(fmi2ValueReference ref, int value) {
  return lib_.fmi2SetInteger(c_, &ref, 1, &value);
}
fmi2Status FmuInstance::getBoolean(fmi2ValueReference ref, int& out) { return lib_.fmi2GetBoolean(c_, &ref, 1, &out); }
fmi2Status FmuInstance::setBoolean(fmi2ValueReference ref, int value) {
  return lib_.fmi2SetBoolean(c_, &ref, 1, &value);
}
fmi2Status FmuInstance::getString(fmi2ValueReference ref, std::string& out) {
  fmi2String s = nullptr;
  fmi2Status st = lib_.fmi2GetString(c_, &ref, 1, &s);
  // Copied at once, because the FMU owns the text and may reuse it at the next call.
  out = s ? s : "";
  return st;
}
fmi2Status FmuInstance::setString(fmi2ValueReference ref, const std::string& value) {
  fmi2String s = value.c_str();
  return lib_.fmi2SetString(c_, &ref, 1, &s);
}

fmi2Status FmuInstance::setTime(double t) { return lib_.fmi2SetTime(c_, t); }
fmi2Status FmuInstance::setStates(const std::vector<double>& x) {
  return lib_.fmi2SetContinuousStates(c_, x.data(), x.size());
}
// n comes from the caller and must be the model's number of continuous states.
fmi2Status FmuInstance::getStates(std::vector<double>& x, size_t n) {
  x.assign(n, 0.0);
  return lib_.fmi2GetContinuousStates(c_, x.data(), n);
}
fmi2Status FmuInstance::getDerivatives(std::vector<double>& dx, size_t n) {
  dx.assign(n, 0.0);
  return lib_.fmi2GetDerivatives(c_, dx.data(), n);
}
fmi2Status FmuInstance::getEventIndicators(std::vector<double>& z, size_t n) {
  z.assign(n, 0.0);
  return lib_.fmi2GetEventIndicators(c_, z.data(), n);
}

fmi2Status FmuInstance::enterEventMode() { return lib_.fmi2EnterEventMode(c_); }
fmi2Status FmuInstance::enterContinuousTimeMode() { return lib_.fmi2EnterContinuousTimeMode(c_); }
fmi2Status FmuInstance::newDiscreteStates(fmi2EventInfo& info) {
  // Cleared so that no field carries over from an earlier event iteration.
  info = fmi2EventInfo{};
  return lib_.fmi2NewDiscreteStates(c_, &info);
}
fmi2Status FmuInstance::completedIntegratorStep(bool& enterEventMode, bool& terminateSimulation) {
  fmi2Boolean event = fmi2False, stop = fmi2False;
  fmi2Status s = lib_.fmi2CompletedIntegratorStep(c_, fmi2True, &event, &stop);
  enterEventMode = event != fmi2False;
  terminateSimulation = stop != fmi2False;
  return s;
}
fmi2Status FmuInstance::getNominals(std::vector<double>& nominal, size_t n) {
  // Starts from 1 rather than 0, a neutral scale if the FMU writes nothing.
  nominal.assign(n, 1.0);
  return lib_.fmi2GetNominalsOfContinuousStates(c_, nominal.data(), n);
}

// The FMU reads the handle too: null asks for a new state, an earlier one is overwritten. Set it
// to null before first use.
fmi2Status FmuInstance::getState(fmi2FMUstate& state) { return lib_.fmi2GetFMUstate(c_, &state); }
fmi2Status FmuInstance::setState(fmi2FMUstate state) { return lib_.fmi2SetFMUstate(c_, state); }
fmi2Status FmuInstance::freeState(fmi2FMUstate& state) { return lib_.fmi2FreeFMUstate(c_, &state); }
// The size is asked first to fit the buffer; if that fails, bytes stays unchanged.
fmi2Status FmuInstance::serializeState(fmi2FMUstate state, std::vector<char>& bytes) {
  size_t size = 0;
  fmi2Status s = lib_.fmi2SerializedFMUstateSize(c_, state, &size);
  if (s > fmi2Warning) return s;
  bytes.assign(size, 0);
  return lib_.fmi2SerializeFMUstate(c_, state, (fmi2Byte*)bytes.data(), size);
}
fmi2Status FmuInstance::deserializeState(const std::vector<char>& bytes, fmi2FMUstate& state) {
  return lib_.fmi2DeSerializeFMUstate(c_, (const fmi2Byte*)bytes.data(), bytes.size(), &state);
}

}  // namespace qtest
