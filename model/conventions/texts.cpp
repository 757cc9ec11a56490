// Texts of the generated code: the cut rule and the texts that depend on
// instance numbers, built once per process.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "conventions.h"
#include "identity.h"
#include "sequence/orders.h"

namespace korvel {

const char* cutText(const char* text, char* out) {
  const size_t n = strlen(text);
  if (n <= (size_t)kTextLimit) {
    memcpy(out, text, n + 1);
  } else {
    memcpy(out, text, kTextLimit - 3);
    // Four bytes take in the terminator: 397 + 3 + 1 fills the 401 bytes of out.
    memcpy(out + kTextLimit - 3, "...", 4);
  }
  return out;
}

// Once the slot is filled, format and its arguments are ignored, so a slot must be used with the
// same values at each call.
const char* textOnce(TextOnce& slot, const char* format, ...) {
  const char* have = slot.text.load(std::memory_order_acquire);
  if (have) return have;
  va_list args;
  va_start(args, format);
  char* full = nullptr;
  const int n = vasprintf(&full, format, args);
  va_end(args);
  char* text = (char*)malloc(kTextLimit + 1);
  if (n < 0 || !full || !text) {
    free(full);
    free(text);
    // The slot stays null, so the next call tries again.
    return "";
  }
  cutText(full, text);
  free(full);
  const char* expected = nullptr;
  // Threads may format at the same time; one pointer is stored, and a failed exchange puts the
  // winner's pointer in expected.
  if (!slot.text.compare_exchange_strong(expected, text, std::memory_order_acq_rel)) {
    free(text);  // another thread was first
    return expected;
  }
  return text;
}

namespace {
TextOnce gIdentifier[kMaxFloors + 1];
TextOnce gPrefix[kMaxFloors + 1];
}  // namespace

const char* modelIdentifierText(const Layout& L) { return textOnce(gIdentifier[L.N], "%s", modelIdentifier(L.N)); }

const char* componentPrefix(const Layout& L) { return textOnce(gPrefix[L.N], "In %s.", modelIdentifier(L.N)); }

}  // namespace korvel
