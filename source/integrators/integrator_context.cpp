// Integrator context, constant record and the driver error texts.
#include <locale.h>
#include <stdio.h>
#include <string.h>

#include "integrators.h"

// Holds the program-wide state the integration drivers share and turns their error numbers into
// messages. A single pointer selects the current context, with a static record standing in while
// none is set, so a lookup gives a non-null result. Message formatting looks the number up in one
// table, then walks the text and fills its places from two value lists under the "C" locale. The
// formatter writes only to the caller's buffer and reports the full length, so a caller can detect
// truncation.
IntegratorConstants rpcbma_ = {2.0, 1e-14, 1e30, 0.0};

namespace {

// Static storage makes this start zeroed, which is what gives the fallback context its null hooks.
IntegratorContext staticContext;
// Null selects staticContext. The pointer does not own its target, so a context must outlive the
// time it is current.
IntegratorContext* currentContext = nullptr;

struct NumberedText {
  int number;
  const char* text;
};

// Real and integer values come from separate lists, so a text's places need not alternate evenly:
// text 34 takes reals[0], ints[0], then reals[1]. Only bare %e and %d are filled; a width, a
// precision or %% would be copied literally.
const NumberedText kTexts[] = {
    {1, "Some element of INFO vector is not zero or one.\n"},
    {2, "Number of equations NEQ (=%d) <= 0.\n"},
    {3, "Maximum order MAXORD (=%d) out of range.\n"},
    {4, "Length needed for double precision work array DUM is %d,\nexceeds actual length = %d.\n"},
    {5, "Length needed for integer work array IDUM is %d,\nexceeds actual length = %d.\n"},
    {6, "Some element of relative tolerance vector RTOL is < 0.\n"},
    {7, "Some element of absolute tolerance vector ATOL is < 0.\n"},
    {8, "All elements of relative and absolute tolerance vectors\nRTOL and ATOL are zero.\n"},
    {9, "INFO(4) = 1 and TSTOP (=%e) before TOUT (=%e).\n"},
    {10, "Maximum step size HMAX (=%e) < 0.0.\n"},
    {11, "Next output time TOUT (=%e) before last\noutput time T (=%e).\n"},
    {12, "INFO(8)=1 and required initial stepsize H0=0.0\n"},
    {13, "Some element of error weight vector WT is <= 0.0\n"},
    {14, "Next output point TOUT (=%e) too close to\ninitial/event time T (=%e) to start integration.\n"},
    {15, "INFO(4)=1 and TSTOP (=%e) before actual\ntime instant T (=%e).\n"},
    {16, "Lower band width ML (=%d) of Jacobian out of range\n(either < 0 or > number of equations NEQ).\n"},
    {17, "Upper band width MU (=%d) of Jacobian out of range\n(either < 0 or > number of equations NEQ).\n"},
    {18, "Output time TOUT is equal to starting time T (=%e).\nThis is not allowed for the used integrator. Other "
         "integrators\nmay support T=TOUT on the first call.\n"},
    {19, "Number of root equations NG (=%d) < 0.\n"},
    {20, "A root too near to initial point detected.\n"},
    {21, "INFO(1) = -1. May have one of the following reasons:\n- Wrong initialization of INFO(1)\n- The last call "
         "of the integrator terminated with negative IDID\n  and no appropriate action was taken (or action was "
         "taken and\n  INFO(1) was not reset to 0 or 1)\n- An error occured on the last call of the integrator and "
         "the\n  integrator was called again with INFO(1)=-1.\n"},
    {22, "Consecutive occurences of illegal input (5 times).\n"},
    {23, "Some element of crossing type vector JCROSS is not -1, 0 or 1\n(JCROSS(%d) = %e).\n"},
    {24, "An apparent infinite loop has been detected. The integrator has made\nrepeated calls (5 times) at time "
         "T = %e and integration has\nnot advanced. Check the way you have set the parameters for the\ncall to the "
         "code, particularly INFO(1).\n"},
    {25, "Output time TOUT is equal to starting time T (=%e).\nThis is not allowed on continuation calls.\n"},
    {26, "Not allowed to change the value of the actual time instant T.\nT was changed from %e to %e.\n"},
    {27, "The direction of integration was changed at time TOUT = %e,\nwithout restarting the code.\n"},
    {28, "INFO(1) = 1, but integrator was not initialized.\n"},
    {29, "Wrong error text (number 29)\n"},
    {30, "Wrong error text (number 30)\n"},
    {31, "Number of equations (NEQ) increased between calls of integrator\n(NEQ_OLD = %d, NEQ_NEW = %d).\n"},
    {32, "At time T (=%e), length LDUM (=%d) of work array DUM too small\n"},
    {33, "At time T (=%e), length LIDUM (=%d) of work array IDUM too small\n"},
    {34, "At time T (=%e), weighted error tolerance EWT(%d) (=%e)\nhas become less or equal 0.\n"},
    {35, "Wrong error text (number 35)\n"},
    {36, "At time T (=%e) next step size H (=%e) too small\n(T + H = T on the next step). Solver will continue.\n"},
    {37, "Wrong error text (number 37)\n"},
    {38, "Wrong error text (number 38)\n"},
    {39, "Wrong error text (number 39)\n"},
    {40, "Wrong error text (number 40)\n"},
    {41, "Wrong error text (number 41)\n"},
    {42, "Required minimum stepsize HMIN (=%e) < 0\n"},
    {43, "Weighted error tolerance EWT (%d) (=%e) is negative.\n"},
    {44, "Wrong error text (number 44)\n"},
    {45, "Wrong error text (number 45)\n"},
    {46, "Wrong error text (number 46)\n"},
    {47, "Wrong error text (number 47)\n"},
    {48, "Interpolation of derivative of order K (=%d) is not allowed.\n"},
    {49, "Interpolation was required for a time instant T (=%e), which\nis not in the current interval of "
         "integration\nTCUR - HU (=%e) ... TCUR (=%e), where\nTCUR is the current time instant and HU is the last "
         "stepsize used.\n"},
    {50, "Above warning will be suppressed in the sequel, printed (%d) times.\n"},
};

const char kNoText[] = "No error text available (wrong error number %d).\n";

// Numbers in the texts are written under "C" whatever the thread's locale.
struct CLocaleScope {
  // Zero means no switch took place, so the destructor has nothing to restore.
  locale_t old = (locale_t)0;
  CLocaleScope() {
    // Created once on first use and kept for later calls. If creation fails, formatting goes on
    // under the thread's present locale.
    static locale_t c = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    if (c) old = uselocale(c);
  }
  ~CLocaleScope() {
    if (old) uselocale(old);
  }
};

}  // namespace

extern "C" {

IntegratorContext* integratorContext(void) { return currentContext ? currentContext : &staticContext; }

IntegratorContext* integratorSetContext(IntegratorContext* ctx) {
  // Read through the lookup, so the answer is non-null even when no context was set; passing it
  // back later restores the earlier state.
  IntegratorContext* previous = integratorContext();
  currentContext = ctx;
  return previous;
}

const char* integratorErrorText(int number) {
  // These bounds match the table, so a text added as number 51 stays unreachable until the upper
  // one is raised.
  if (number < 1 || number > 50) return nullptr;
  for (const NumberedText& e : kTexts)
    if (e.number == number) return e.text;
  return nullptr;
}

int integratorErrorLevel(int number) { return number == 34 || number == 36 || number == 50 ? 1 : 2; }

// Counts like snprintf: the result excludes the terminator and may exceed what was stored. Text 12
// has 47 characters; with size 10 the buffer gets "INFO(8)=1" plus the terminator, and 47 is
// returned.
int integratorFormatError(char* buffer, int size, int number, const double* reals, int nReals, const int* ints,
                          int nInts) {
  CLocaleScope cLocale;
  const char* text = integratorErrorText(number);
  // A negative size must become 0 before the cast, or it would turn into a huge unsigned length.
  if (!text) return snprintf(buffer, size > 0 ? (size_t)size : 0, kNoText, number);
  // The texts hold only %e and %d places: fill them one by one.
  int used = 0, nr = 0, ni = 0;
  // Holds one converted number; %e needs at most 14 characters, as in -1.797693e+308.
  char piece[64];
  for (const char* p = text; *p; ++p) {
    const char* out = piece;
    int len;
    if (p[0] == '%' && p[1] == 'e') {
      // A missing value or null list prints as zero instead of being read.
      len = snprintf(piece, sizeof piece, "%e", nr < nReals && reals ? reals[nr] : 0.0);
      // This skips the percent sign; the loop's own increment skips the letter.
      ++nr, ++p;
    } else if (p[0] == '%' && p[1] == 'd') {
      len = snprintf(piece, sizeof piece, "%d", ni < nInts && ints ? ints[ni] : 0);
      ++ni, ++p;
    } else {
      // Ordinary characters are taken straight from the text, one per pass.
      out = p;
      len = 1;
    }
    // The count advances even when nothing is stored, which yields the full length; the + 1 keeps
    // the last byte free for the terminator.
    for (int i = 0; i < len; ++i, ++used)
      if (used + 1 < size) buffer[used] = out[i];
  }
  if (size > 0) buffer[used < size ? used : size - 1] = '\0';
  return used;
}

}  // extern "C"
