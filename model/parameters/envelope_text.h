// Fixed-size text builder of the envelope units' texts: the expression texts
// of a reported error, built in the frame that reports (the unwind crosses
// nothing with a destructor), and the layer unit's call-context text.
#pragma once

#include <string.h>

#include "conventions/conventions.h"

namespace korvel {

struct UnitText {
  char s[1024];
  int n = 0;

  UnitText() { s[0] = '\0'; }
  UnitText& add(const char* t) {
    const size_t len = strlen(t);
    const size_t room = sizeof s - 1 - size_t(n);
    const size_t k = len < room ? len : room;
    memcpy(s + n, t, k);
    n += int(k);
    s[n] = '\0';
    return *this;
  }
  UnitText& add(int v) {
    char d[16];
    int k = 0;
    unsigned u = v < 0 ? 0u - unsigned(v) : unsigned(v);
    do {
      d[k++] = char('0' + u % 10);
      u /= 10;
    } while (u);
    if (v < 0) d[k++] = '-';
    while (k > 0 && n < int(sizeof s) - 1) s[n++] = d[--k];
    s[n] = '\0';
    return *this;
  }
  // The stored form of the text (at most 400 characters) in out.
  const char* cut(char (&out)[kTextLimit + 1]) const { return cutText(s, out); }
};

// Component path of construction c appended to t.
void constructionPath(const Layout& L, int c, UnitText& t);

}  // namespace korvel
