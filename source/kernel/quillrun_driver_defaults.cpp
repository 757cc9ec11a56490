// Idle stand-ins for the standalone driver's entries, used while no driver
// is linked: each answers success and does nothing; the integration step
// reports the end of the simulation.  A linked driver replaces them.
#include "quillrun.h"

#define QR_WEAK __attribute__((weak))

extern "C" {

QR_WEAK void aadsbb_(const int*, const int*, const char*, int* err, int) {
  if (err) *err = 0;
}
QR_WEAK void aadsbc_(int* err) {
  if (err) *err = 0;
}
QR_WEAK int dsInitial2(SimulationInput*, int, int) { return 0; }
QR_WEAK int ds_res_init(const char*, int) { return 0; }
QR_WEAK void aadsbi_(int* err) {
  if (err) *err = 0;
}
QR_WEAK void aadsbs_(int* status) {
  if (status) *status = 1;
}
QR_WEAK void aadsbr_(void) {}
QR_WEAK void aads19_(void) {}
QR_WEAK int aadsbt_(double*) { return 1; }
QR_WEAK void aadsbv_(const int*, int* flag1, int* flag2) {
  if (flag1) *flag1 = 0;
  if (flag2) *flag2 = 0;
}
QR_WEAK void aadcp2_(void) {}
QR_WEAK void aarsa_close(void) {}
QR_WEAK int atoutputpoint_(const double*) { return 0; }
QR_WEAK void blosst_(const double*) {}
QR_WEAK int ds_res_int_poll(int, int, void*, void*) { return 0; }
QR_WEAK int ds_res_write(void) { return 0; }
QR_WEAK int ds_res_write2(SimulatorState*) { return 0; }
QR_WEAK void ds_res_start(void) {}
QR_WEAK void ds_res_close(void) {}
QR_WEAK void ds_res_close2(int, double) {}
QR_WEAK int dsLin(SimulationInput* input, ALin* lin) { return (input && lin) ? 0 : 1; }
QR_WEAK int lastWrittenWithin(double) { return 1; }
QR_WEAK int ReceiveAndHandleRequest(double, double*, double*, double*) { return 0; }
QR_WEAK void storePrevOutputFMI(void) {}
QR_WEAK void terminating_(const int*) {}

// The model's remembered-value start, for models that keep none.
QR_WEAK void initializeData(double*, double*, double*, double*, double*, int*, int*, double*, double*, double*, double*,
                            double*, int*, char**, int, int, int, int) {}

}  // extern "C"
