/*
 * Writes signal tables as trajectory files and steps the linked model through a run, collecting
 * rows and messages in a Run object. Messages arrive through a plain callback without a context
 * argument, so the Run being filled is found through one file-level pointer that start sets and
 * the destructor clears; only one Run can record at a time. step and loop need a start that
 * returned true, since they use the simulator's buffers directly. The terminal section runs once,
 * either from finish or from the destructor, and before the simulator is left and freed.
 */
#include "loop_harness.h"

#include <stdlib.h>
#include <string.h>

#include "amat.h"
#include "atraj.h"
#include "quillrun.h"

namespace dtest {

// Every row needs at least as many values as there are names, because the copy indexes rows[r][i]
// without a size check.
bool writeInputFile(const std::string& path, const std::vector<const char*>& names,
                    const std::vector<std::vector<double>>& rows) {
  const int n = (int)names.size(), m = (int)rows.size();
  Atraj* t = atrajNew(1, 1);
  char** text = (char**)calloc((size_t)n, sizeof(char*));
  int* info = (int*)calloc(4 * (size_t)n, sizeof(int));
  double* data = (double*)calloc((size_t)n * (size_t)m, sizeof(double));
  for (int i = 0; i < n; ++i) {
    text[i] = strdup(names[(size_t)i]);
    info[i] = i == 0 ? 0 : 1;
    // info is an n by 4 matrix stored by columns. With n = 3, name 1 has its entries at 1, 4, 7
    // and 10; the third column keeps the zeros from calloc.
    info[i + n] = i + 1;
    info[i + 3 * n] = -1;
    // Stored by columns too: with m = 5, row 2 of signal 1 lands at 2 + 1 * 5 = 7.
    for (int r = 0; r < m; ++r) data[r + i * m] = rows[(size_t)r][(size_t)i];
  }
  t->name.data = text;
  t->name.nrow = n;
  t->dataInfo.data = info;
  t->dataInfo.nrow = n;
  t->data[0].data = data;
  t->data[0].nrow = m;
  t->data[0].ncol = n;
  const bool written = atrajWrite(path.c_str(), t, 0) == 0;
  atrajDelAll(t);
  return written;
}

namespace {

Run* current = nullptr;

// Null text is stored as an empty string, so messages and severities stay the same length; count
// uses one index for both.
int capture(int severity, const char* text) {
  if (!current) return 0;
  current->messages.push_back(text ? text : "");
  current->severities.push_back(severity);
  return 0;
}

// v holds time, nx states, nu inputs and ny outputs in that order; the inputs are skipped. With nx
// = 3 and nu = 1 the states are v[1] to v[3] and the outputs begin at v[5].
Row row(const SimulatorState& s, const double* v) {
  Row r;
  r.t = v[0];
  r.x.assign(v + 1, v + 1 + s.nx);
  r.y.assign(v + 1 + s.nx + s.nu, v + 1 + s.nx + s.nu + s.ny);
  return r;
}

}  // namespace

bool Run::start(const std::function<void(SimulationInput&)>& configure,
                const std::function<void(SimulatorState&)>& prepare) {
  // Set before the simulator is created, as capture drops whatever arrives while current is null.
  current = this;
  s = QuillrunNew2(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, capture, 0, nullptr, 0, 0);
  if (!s) return false;
  previous = quillrunEnter(s);
  configure(s->input);
  aquillrun2com(&s->input);
  int err = 0;
  aadsbc_(&err);
  if (err != 0) return false;
  if (dsInitial2(&s->input, 0, 0) > 0) return false;
  if (prepare) prepare(*s);
  if (!resultPath.empty() && ds_res_init(resultPath.c_str(), 0) != 0) return false;
  aadsbi_(&err);
  return err == 0;
}

int Run::step() {
  int answer = -1;
  aadsbs_(&answer);
  ++calls;
  lastAnswer = answer;
  if (answer != 0) return answer;
  // A second signal vector with the same layout as V. Request 2 records both, this one first, so
  // two rows may carry the same time; any other request than 2, 1 and -1 records none.
  const double* pre = (const double*)s->block[QR_BLOCK_SIGNALS2];
  switch (dsDriver()->result.outputRequest) {
    case 2:
      rows.push_back(row(*s, pre));
      rows.push_back(row(*s, s->V));
      break;
    case 1:
      rows.push_back(row(*s, s->V));
      break;
    case -1:
      rows.push_back(row(*s, pre));
      break;
    default:
      break;
  }
  // A failed write is turned into answer 5, which ends loop; the rows of this call have been
  // recorded by then.
  if (ds_res_write() != 0) return lastAnswer = 5;
  return 0;
}

// A return of 0 means the limit was used up. With limit 0 no call is made and the earlier answer
// comes back, -1 on a fresh Run.
int Run::loop(int limit) {
  for (int i = 0; i < limit; ++i)
    if (step() != 0) return lastAnswer;
  return lastAnswer;
}

bool Run::said(const std::string& part) const { return count(part) > 0; }

int Run::count(const std::string& part, int* severity) const {
  int n = 0;
  for (size_t i = 0; i < messages.size(); ++i)
    if (messages[i].find(part) != std::string::npos) {
      ++n;
      if (severity) *severity = severities[i];
    }
  return n;
}

void Run::finish() {
  if (!s || finished) return;
  finished = true;
  aadsbt_(s->Y);
  ds_res_close2(1, s->currentTime);
}

Run::~Run() {
  if (!s) return;
  finish();
  // The previous simulator becomes current again before this one is freed, and the message pointer
  // is cleared last so that text sent during the release is still recorded.
  quillrunLeave(previous);
  QuillrunTerminateAndFree(s, 1, nullptr, 0);
  current = nullptr;
}

}  // namespace dtest
