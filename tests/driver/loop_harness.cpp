#include "loop_harness.h"

#include "quillrun.h"

namespace dtest {

namespace {

Run* current = nullptr;

int capture(int severity, const char* text) {
  if (!current) return 0;
  current->messages.push_back(text ? text : "");
  current->severities.push_back(severity);
  return 0;
}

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
  current = this;
  s = QuillrunNew2(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, capture, 0, nullptr, 0, 0);
  if (!s) return false;
  previous = quillrunEnter(s);
  configure(s->input);
  aquillrun2com(&s->input);
  int err = 0;
  aadsbc_(&err);
  if (err != 0) return false;
  aadsbj_(&err);
  if (err != 0) return false;
  if (prepare) prepare(*s);
  aadsbi_(&err);
  return err == 0;
}

int Run::step() {
  int answer = -1;
  aadsbs_(&answer);
  ++calls;
  lastAnswer = answer;
  if (answer != 0) return answer;
  const double* pre = (const double*)s->block[QR_BLOCK_SIGNALS2];
  switch (s->outputRequest) {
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
  s->outputRequest = 0;
  return 0;
}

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

Run::~Run() {
  if (!s) return;
  double y[8] = {};
  aadsbt_(y);
  quillrunLeave(previous);
  QuillrunTerminateAndFree(s, 1, nullptr, 0);
  current = nullptr;
}

}  // namespace dtest
