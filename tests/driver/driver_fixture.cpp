/*
 * Creates simulator objects around a scripted model definition and captures their messages for the
 * driver tests. A test first fills the shared block, for instance with completeBlock, and then
 * calls create, during which scripted answers the definition requests from it. Request counts and
 * message text collect in the same globals, to be read afterwards.
 */
#include "driver_fixture.h"

#include <string.h>

#include "quillrun.h"

namespace dtest {

Block block;
std::vector<std::string> messages;

namespace {

int capture(int, const char* text) {
  messages.push_back(text ? text : "");
  return 0;
}

int scripted(int*, int* option, int* info, int* sig, int* dim, double* time, double*, double*, int* err) {
  *err = 0;
  const int o = *option;
  // Slot 0 stays unused; a request outside 1 to 4 is not counted and succeeds without an answer.
  if (o >= 1 && o <= 4) ++block.requests[o];
  if (o == 1) info[0] = block.instantiation;
  if (o == 2) {
    for (int i = 0; i < 3; ++i) info[i] = block.info[i];
    memcpy(sig, block.sig, sizeof block.sig);
    memcpy(dim, block.dim, sizeof block.dim);
  }
  if (o == 3) {
    *time = block.startTime;
    if (block.declare) block.declare();
    // The failure is reported after the declarations have run, so the names are already registered
    // by then.
    if (block.failRequest3) *err = 1;
  }
  return 0;
}

}  // namespace

std::string allMessages() {
  std::string all;
  for (const std::string& m : messages) all += m;
  return all;
}

bool said(const std::string& part) { return allMessages().find(part) != std::string::npos; }

SimulatorState* create() {
  messages.clear();
  dsSetDefinitionRoutine(scripted);
  SimulatorState* s = QuillrunNew2(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, capture, 0, nullptr, 1, 0);
  // Removed before the result is returned, also when it is null, so the script serves this one
  // creation.
  dsSetDefinitionRoutine(nullptr);
  return s;
}

void destroy(SimulatorState* s) {
  if (s) QuillrunTerminateAndFree(s, 1, nullptr, 0);
}

void completeBlock(int nx, int np, int nu, int ny, int nw) {
  // Clears counts and failure settings too, so a test sets failRequest3 or its own values after
  // this call.
  block = Block();
  block.sig[0] = nx, block.sig[1] = nu, block.sig[2] = ny, block.sig[4] = nw, block.sig[5] = np;
  block.dim[0] = nx, block.dim[1] = nu, block.dim[2] = ny, block.dim[4] = nw, block.dim[5] = np;
  block.dim[8] = 8;
  block.dim[11] = nx;
  // Captures the sizes by value because it runs later, inside create.
  block.declare = [=]() {
    static const char* const kDesc = "";
    for (int i = 0; i < nx; ++i) {
      const std::string n = "x" + std::to_string(i + 1), d = "der(x" + std::to_string(i + 1) + ")";
      blo3sx_(n.c_str(), kDesc, (int)n.size(), 0);
      blo3sd_(d.c_str(), kDesc, (int)d.size(), 0);
    }
    for (int i = 0; i < nu; ++i) blo4su_(("u" + std::to_string(i + 1)).c_str(), "", -1);
    for (int i = 0; i < ny; ++i) blo4sy_(("y" + std::to_string(i + 1)).c_str(), "", -1);
    for (int i = 0; i < nw; ++i) blo4sw_(("w" + std::to_string(i + 1)).c_str(), "", -1);
    for (int i = 0; i < np; ++i) {
      const std::string n = "p" + std::to_string(i + 1);
      // The lengths are passed along with the texts; 9 is that of "parameter".
      blo3pd_(n.c_str(), "parameter", (int)n.size(), 9);
    }
  };
}

}  // namespace dtest
