// Error messages by number, the line printers and text helpers of the
// standalone kernel (blank-padded texts with their lengths, positions from
// 1), the stored kernel status and the typed work blocks.
#include <ctype.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "amat.h"
#include "qin_runtime.h"
#include "quillrun.h"

namespace {

// Turns message numbers and argument lists into printed text and supplies helpers for blank-padded
// texts. An error call goes from its wrapper to one of the table printers, then through
// printNumbered into ds_error_val, which composes the message in a bounded buffer and hands it to
// aprint. The line printers share printLines, and aautlj_ folds long texts on top of them. The
// kernel status lives in the current simulator object, where rperrs_ and rperot_ store it and
// rperrq_ reads it back. Work blocks come from rsyspg_ and go back through rsyspf_ with a type
// from the same range.
SimulatorState& current() { return *quillrunCurrentSimulator(); }

// The %d takes the first integer argument, so printNumbered passes the address of the rejected
// number as the integer list.
const char kWrongNumber[] = "No error text available (wrong error number %d).\n";

// Appends at most what fits; the buffer stays terminated.
struct Composer {
  // Borrowed from the caller; capacity counts the terminator, so a capacity of 4 holds three
  // characters.
  char* buffer;
  int capacity;
  int used = 0;
  // Characters past the capacity are dropped silently. Since used stops at capacity - 1, the
  // terminator written afterwards stays inside the buffer.
  void put(char c) {
    if (used < capacity - 1) buffer[used++] = c;
    buffer[used] = '\0';
  }
  void text(const char* s, int n) {
    for (int i = 0; i < n; ++i) put(s[i]);
  }
  // Formats straight into the free tail of the buffer; isReal picks which of the two values the
  // format consumes.
  void number(const char* format, double real, int integer, bool isReal) {
    const int room = capacity - used;
    // One free place is the terminator's own, so nothing more can be written.
    if (room <= 1) return;
    const int n =
        isReal ? snprintfC(buffer + used, room, format, real) : snprintfC(buffer + used, room, format, integer);
    if (n < 0) return;
    // A result as long as the room or longer was cut, so used moves to the terminator's place.
    // With capacity 10, used 7 and a five-character number, room is 3 and used becomes 9.
    used += n < room ? n : room - 1;
    buffer[used] = '\0';
  }
};

// Drops trailing white space of every kind, tabs and line ends included, where irslch_ looks at
// blanks alone. The cast matters because isspace is undefined for negative char values. An
// all-blank text gives 0.
int trimmedLength(const char* s, int n) {
  while (n > 0 && isspace((unsigned char)s[n - 1])) --n;
  return n;
}

// Entry 0 of the table must belong to the number first, which is why callers whose numbering
// starts at 1 pass their table plus one. A number outside first..last never indexes the table; it
// is reported through kWrongNumber instead.
void printNumbered(const char* const* table, int first, int last, int severity, int number, const double* reals,
                   const int* ints, const char* text, int textLength) {
  if (number < first || number > last) {
    ds_error_val(severity, "", kWrongNumber, nullptr, &number, nullptr, 0);
    return;
  }
  ds_error_val(severity, "", table[number - first], reals, ints, text, textLength);
}

// Prints count line ends first and then the text with one of its own. Trailing blanks are kept, a
// null text prints just the line ends, and 1 is returned when the copy cannot be allocated.
int printLines(int count, const char* text, int textLength) {
  for (int i = 0; i < count; ++i) aprint(0, "\n");
  if (text) {
    const int n = textLength;
    // The text carries a length and need not be terminated, so it is copied with two extra bytes
    // for the line end and the terminator.
    char* line = (char*)malloc((size_t)n + 2);
    if (!line) return 1;
    memcpy(line, text, (size_t)n);
    line[n] = '\n';
    line[n + 1] = '\0';
    aprint(0, line);
    free(line);
  }
  return 0;
}

}  // namespace

extern "C" {

// Interprets %e, %d and %s itself. Each kind has its own counter, so "%d %e %d" takes ints[0],
// reals[0] and ints[1]; the arrays must hold as many values as the format asks for. A null array
// prints zeros.
int ds_error_val(int severity, const char*, const char* format, const double* reals, const int* ints, const char* text,
                 int textLength) {
  char message[QR_MESSAGE_CAPACITY + 1];
  Composer c{message, (int)sizeof message};
  message[0] = '\0';
  int nextReal = 0, nextInt = 0, nextText = 0;
  for (const char* p = format ? format : ""; *p; ++p) {
    // A percent sign that ends the format has no kind after it and is copied as it stands.
    if (*p != '%' || !p[1]) {
      c.put(*p);
      continue;
    }
    const char kind = *++p;
    if (kind == 'e') {
      c.number("%e", reals ? reals[nextReal] : 0.0, 0, true);
      ++nextReal;
    } else if (kind == 'd') {
      c.number("%d", 0.0, ints ? ints[nextInt] : 0, false);
      ++nextInt;
    } else if (kind == 's') {
      // With a positive length, text is a row of equally long items: at length 8 the second %s
      // starts at text + 8. Each item is trimmed before it is added.
      if (text && textLength > 0) {
        const char* s = text + (size_t)nextText * textLength;
        c.text(s, trimmedLength(s, textLength));
      } else if (text) {
        // Without a length the text must be terminated, and each %s prints it whole.
        c.text(text, (int)strlen(text));
      }
      ++nextText;
    } else {
      // An unknown kind takes no argument and stays visible in the message.
      c.put('%');
      c.put(kind);
    }
  }
  return aprint(severity, message);
}

// Numbers 34, 36 and 50 print at severity 1, the others at 2. A null number becomes 0, which is
// below the table and gives the wrong-number line. The single blank passed as text trims to
// nothing.
void rpderr_(const int* number, const double* reals, const int* ints) {
  const int n = number ? *number : 0;
  const int severity = (n == 34 || n == 36 || n == 50) ? 1 : 2;
  printNumbered(SolverErrorTexts + 1, 1, QR_SOLVER_TEXTS, severity, n, reals, ints, " ", 1);
}

// A missing severity counts as 2 and a missing number as 0, which falls outside the table's range.
void dserrs_(const int* severity, const int* number, const double* reals, const int* ints, const char* text,
             int textLength) {
  printNumbered(IntegrationErrorTexts + 1, 1, QR_INTEGRATION_TEXTS, severity ? *severity : 2, number ? *number : 0,
                reals, ints, text, textLength);
}

// This table is passed without an offset because its entry 0 already belongs to
// QR_BLOCK_TEXT_FIRST.
void dserru_(const int* severity, const int* number, const double* reals, const int* ints, const char* text,
             int textLength) {
  printNumbered(BlockUtilityErrorTexts, QR_BLOCK_TEXT_FIRST, QR_BLOCK_TEXT_LAST, severity ? *severity : 2,
                number ? *number : 0, reals, ints, text, textLength);
}

void dserrr_(const int* severity, const int* number, const double* reals, const int* ints, const char* text,
             int textLength) {
  printNumbered(StorageErrorTexts + 1, 1, QR_STORAGE_TEXTS, severity ? *severity : 2, number ? *number : 0, reals, ints,
                text, textLength);
}

// ---- error wrappers: level L prints at severity L + 1 ----------------------------------

void rsyers_(const int* number, const char*, const int* level, const int* ints, const double* reals, const char* text,
             int, int textLength) {
  const int severity = (level ? *level : 1) + 1;
  dserru_(&severity, number, reals, ints, text, textLength);
}

// One zero stands behind each argument list, so a text reached this way may hold at most one %e
// and one %d.
void rsyerl_(const int* number, const char*, const int* level, int) {
  const int severity = (level ? *level : 1) + 1;
  const double real = 0.0;
  const int integer = 0;
  dserru_(&severity, number, &real, &integer, " ", 1);
}

void rsyere_(const int* number, const char*, const int* level, const int* ints, const double* reals, const char* text,
             int, int textLength) {
  const int severity = (level ? *level : 1) + 1;
  dserrs_(&severity, number, reals, ints, text, textLength);
}

// The current time is the sole real argument, so the first %e of the text shows when the error
// happened.
void rsyerd_(const int* number, const char*, const int* level, int) {
  const int severity = (level ? *level : 1) + 1;
  const double t = current().currentTime;
  const int integer = 0;
  dserrs_(&severity, number, &t, &integer, " ", 1);
}

void error_(const int* ints, const char* text, int textLength) {
  const int severity = 2, number = 1;
  dserrr_(&severity, &number, nullptr, ints, text, textLength);
}

// Chooses the message by how the text begins: "NOT" gives number 2, anything else, null included,
// gives 3. The length is tested first because the text need not be terminated.
void rsyerm_(const char* text, int textLength) {
  const int severity = 2;
  const int number = (text && textLength >= 3 && strncmp(text, "NOT", 3) == 0) ? 2 : 3;
  dserrr_(&severity, &number, nullptr, nullptr, " ", 1);
}

// Same scheme as rsyerm_, with a 13-character prefix deciding between numbers 4 and 5.
void rsyerw_(const char* text, int textLength) {
  const int severity = 2;
  const int number = (text && textLength >= 13 && strncmp(text, "***** ILLEGAL", 13) == 0) ? 4 : 5;
  dserrr_(&severity, &number, nullptr, nullptr, " ", 1);
}

// ---- line printers ---------------------------------------------------------------------------

void rsyoli_(const int* count, const char* text, int* status, int textLength) {
  printLines(count ? *count : 0, text, textLength);
  if (status) *status = 0;
}

// Units other than 1 print nothing and leave status untouched, so a caller that reads status has
// to preset it, as aautlj_ does.
void rsyolj_(const int* unit, const int* count, const char* text, int* status, int textLength) {
  if (!unit || *unit != 1) return;
  rsyoli_(count, text, status, textLength);
}

void rsyolu_(const int* count, const char* text, int* status, int textLength) {
  rsyoli_(count, text, status, textLength);
}

void rsyocv_(const int* count, int* status) {
  printLines(count ? *count : 0, nullptr, 0);
  if (status) *status = 0;
}

void rsyovd_(const char* text, int* status, int textLength) {
  printLines(0, text, textLength);
  if (status) *status = 0;
}

// The 80 columns reported here are the width at which aautlj_ folds its lines.
void rsyocl_(int* unit, int* lines, int* columns) {
  if (unit) *unit = 1;
  if (lines) *lines = 25;
  if (columns) *columns = 80;
}

int irsluf_(void) { return 15; }

void aadcul_(int* status) {
  const char* text = current().nu <= 0 ? "... No signal U defined" : "... All U signals are zero.";
  rsyovd_(text, status, (int)strlen(text));
}

// Folds a text at the screen width and starts continuation lines at column indent. F and D are the
// first and last text positions, counted from 1, that the current line may take; E is the last
// non-blank position and H the last one printed.
void aautlj_(const int* unit, const int* count, const char* text, const int* indent, int* status, int textLength) {
  int u = 0, lines = 0, width = 0;
  rsyocl_(&u, &lines, &width);
  const int I = indent ? *indent : 0;
  // An indent outside 1..width switches folding off and the text goes out as one line.
  if (I <= 0 || I > width) {
    rsyolj_(unit, count, text, status, textLength);
    return;
  }
  // Text beyond 255 characters is dropped. The blank fill lets a null or short text use the same
  // search for its end, which stops at 1, so one line is printed even for an empty text.
  char buffer[256];
  memset(buffer, ' ', 255);
  buffer[255] = '\0';
  const int n = textLength < 255 ? textLength : 255;
  if (text) memcpy(buffer, text, (size_t)n);
  int E = 255;
  while (E > 1 && buffer[E - 1] == ' ') --E;
  int F = I, D = width;
  bool firstLine = true;
  char line[512];
  for (;;) {
    int H = D < E ? D : E;
    // Looks backwards for a blank or punctuation mark, which stays at the end of the line. With F
    // = 5 and D = 80 it tries positions 80 down to 20; when none fits, the line is cut hard at D.
    if (D < E && D >= F + 15) {
      int k = D;
      for (; k > F + 14; --k)
        if (strchr(", .:;!+-_)*&", buffer[k - 1])) break;
      H = k > F + 14 ? k : D;
    }
    int used = 0;
    if (firstLine) {
      memcpy(line, buffer, (size_t)H);
      used = H;
    } else {
      for (int i = 0; i < I - 1; ++i) line[used++] = ' ';
      memcpy(line + used, buffer + F - 1, (size_t)(H - F + 1));
      used += H - F + 1;
    }
    int st = 0;
    const int zero = 0;
    // The blank lines asked for by count precede the first line and are not repeated before
    // continuations.
    rsyolj_(unit, firstLine ? count : &zero, line, &st, used);
    if (status) *status = st;
    firstLine = false;
    if (st != 0 || H >= E) break;
    F = H + 1;
    // Leaves room for the I - 1 leading blanks: with width 80, I = 5 and H = 80 the next line
    // takes positions 81 to 156, 76 characters after 4 blanks.
    D = H + width - I + 1;
  }
}

void aautli_(const int* count, const char* text, const int* indent, int* status, int textLength) {
  // rsyolj_ ignores units 2 and 3, so the text appears once.
  for (int u = 1; u <= 3; ++u) aautlj_(&u, count, text, indent, status, textLength);
  if (status) *status = 0;
}

// ---- names and texts ---------------------------------------------------------------------------

void aautcc_(const char* name, const char* list, const int* count, int* status, int* index, int nameLength,
             int itemLength) {
  // Finds name, which may be abbreviated, in a list of fixed-width items. Status 4 is an exact
  // match, 3 a single abbreviation match, 2 an ambiguous one and 1 none; index counts from 1.
  int n = rpchlc_(name, &nameLength, nameLength);
  if (n > itemLength) {
    *status = 1;
    return;
  }
  int found = 0, which = 0;
  for (int i = 0; i < (count ? *count : 0); ++i) {
    const char* item = list + (size_t)i * itemLength;
    if (strncmp(item, name, (size_t)n) != 0) continue;
    bool exact = true;
    for (int k = n; k < itemLength; ++k)
      if (item[k] != ' ') exact = false;
    // An exact match ends the search at once, so "stop" finds "stop" even when "stopall" came
    // earlier in the list.
    if (exact) {
      *status = 4;
      *index = i + 1;
      return;
    }
    ++found;
    which = i + 1;
  }
  if (found == 1) {
    *status = 3;
    *index = which;
  } else {
    *status = found > 1 ? 2 : 1;
    *index = 0;
  }
}

// Looks the name up with aautcc_ and, unless mode is 0, overwrites it with the full item. A
// negative mode takes the item after the match. Status 2 means no unique match, and name is then
// unchanged.
void aautts_(char* name, const int* mode, const char* list, const int* count, int* index, int* status, int nameLength,
             int itemLength) {
  *status = 0;
  int st = 0;
  aautcc_(name, list, count, &st, index, nameLength, itemLength);
  if (st != 3 && st != 4) {
    *status = 2;
    return;
  }
  const int m = mode ? *mode : 0;
  if (m == 0) return;
  // Steps round the list: with three items, 2 goes to 3 and 3 goes to 1.
  if (m < 0) *index = *index >= *count ? 1 : *index + 1;
  const char* item = list + (size_t)(*index - 1) * itemLength;
  for (int k = 0; k < nameLength; ++k) name[k] = k < itemLength ? item[k] : ' ';
}

// An all-blank text of positive length counts as one character, while irslch_ returns 0 for it.
int rpchlc_(const char* text, const int* length, int) {
  int n = length ? *length : 0;
  if (n <= 0) return 0;
  while (n > 1 && text[n - 1] == ' ') --n;
  return n;
}

// Writes the number left-justified and blank-padded, without a terminator. One that does not fit
// fills the buffer with stars: -1234 in four places gives "****".
int rpchic_(const int* value, char* buffer, int* length, int bufferLength) {
  char digits[16];
  const int n = snprintfC(digits, (int)sizeof digits, "%d", value ? *value : 0);
  if (n > bufferLength) {
    memset(buffer, '*', (size_t)bufferLength);
    if (length) *length = bufferLength;
    return bufferLength;
  }
  memset(buffer, ' ', (size_t)bufferLength);
  memcpy(buffer, digits, (size_t)n);
  if (length) *length = n;
  return n;
}

// Positions count from 1, which leaves 0 free to mean an all-blank or empty text.
int irsfch_(const char* text, int textLength) {
  for (int i = 0; i < textLength; ++i)
    if (text[i] != ' ') return i + 1;
  return 0;
}

int irslch_(const char* text, int textLength) {
  for (int i = textLength; i > 0; --i)
    if (text[i - 1] != ' ') return i;
  return 0;
}

// Just the characters counted by length are written; the rest of text keeps its old contents.
void rsycka_(const int* flag, char* text, int* length, int textLength) {
  if (flag && *flag) {
    const int n = textLength < 4 ? textLength : 4;
    memcpy(text, "++++", (size_t)n);
    if (length) *length = n;
  } else {
    if (textLength > 0) text[0] = ' ';
    if (length) *length = 1;
  }
}

// Unlike rpchic_, a number wider than the buffer is cut to its leading characters. The result has
// no terminator, and the blank fill stays if memory was available but formatting failed.
void aads_i2c__(const int* value, char* buffer, int bufferLength) {
  if (bufferLength <= 0) return;
  char* line = (char*)malloc((size_t)bufferLength + 32);
  if (!line) return;
  const int n = snprintfC(line, bufferLength + 32, "%-*d", bufferLength, value ? *value : 0);
  memset(buffer, ' ', (size_t)bufferLength);
  memcpy(buffer, line, (size_t)(n < bufferLength ? (n < 0 ? 0 : n) : bufferLength));
  free(line);
}

void aads_d2c__(const double* value, const int*, const int* digits, char* buffer, int bufferLength) {
  if (bufferLength <= 0) return;
  char* line = (char*)malloc((size_t)bufferLength + 64);
  if (!line) return;
  // Limiting the digits to 0..30 keeps the formatted number within the 64 spare bytes. With 2
  // digits and a buffer of 10, 1.5 becomes "1.50e+00" and two blanks.
  const int d = digits ? (*digits < 0 ? 0 : (*digits > 30 ? 30 : *digits)) : 6;
  const int n = snprintfC(line, bufferLength + 64, "%-*.*e", bufferLength, d, value ? *value : 0.0);
  memset(buffer, ' ', (size_t)bufferLength);
  memcpy(buffer, line, (size_t)(n < bufferLength ? (n < 0 ? 0 : n) : bufferLength));
  free(line);
}

// ---- status and numbers ---------------------------------------------------------------------------

int rperrs_(const int* status) {
  current().kernelErrorStatus = status ? *status : 0;
  return 1;
}

int rperot_(const int* status, const char*, int) {
  current().kernelErrorStatus = status ? *status : 0;
  return 1;
}

// Which = 1 returns the status last stored by rperrs_ or rperot_; other values report 0.
void rperrq_(const int* which, int* status, char* text, int textLength) {
  if (status) *status = (which && *which == 1) ? current().kernelErrorStatus : 0;
  if (text && textLength > 0) text[0] = ' ';
}

int rperrt_(const int* number, const char* text, int textLength) {
  const int n = number ? *number : 0;
  const int len = textLength < 0 ? 0 : textLength;
  // The length serves as both width and precision, so an unterminated text is not read past its
  // end. The message goes to amatError and is not printed here.
  snprintf(amatError, AMAT_ERROR_SIZE, "\nRPERRT ERROR %d: %-*.*s\n", n, len, len, text ? text : "");
  current().optimizerErrorNumber = n;
  return 1;
}

void increment(double interval) { blosst_(&interval); }

// ---- typed work blocks -----------------------------------------------------------------------------

const int quillrunTypeSize[7] = {0, 4, 4, 8, 8, 8, 1};

// Allocates one zeroed block per length, all of the same type. Status is 1 for a bad length, 2 for
// a bad type and 3 for no memory. On failure the blocks made so far stay in the array for the
// caller to free.
void rsyspg_(void** blocks, const int* lengths, const int* count, const int* type, int* status) {
  *status = 0;
  const int n = count ? *count : 0;
  const int t = type ? *type : 0;
  for (int i = 0; i < n; ++i) {
    const int len = lengths[i];
    char text[128];
    if (len <= 0) {
      *status = 1;
      snprintf(text, sizeof text, "Storage to be allocated is zero or negativ (len=%d).\n", len);
      aprint(2, text);
      return;
    }
    // The type indexes quillrunTypeSize, so it is checked before any size is computed.
    if (t < 1 || t > 6) {
      *status = 2;
      snprintf(text, sizeof text, "Storage type %d is not in the range 1..6.\n", t);
      aprint(2, text);
      return;
    }
    // Every block gets one element more than asked for; the block copies of the state copy rely on
    // it and move len + 1 elements.
    const size_t elements = (size_t)len + 1;
    // The division finds a byte count that would overflow size_t and treats it as a failed
    // allocation.
    void* p =
        elements > SIZE_MAX / (size_t)quillrunTypeSize[t] ? nullptr : calloc(elements, (size_t)quillrunTypeSize[t]);
    if (!p) {
      *status = 3;
      snprintf(text, sizeof text, "Not possible to allocate storage for %d numeric elements.\n", len);
      aprint(2, text);
      return;
    }
    blocks[i] = p;
  }
}

// Clearing each pointer makes a second call harmless. A type outside 1..6 leaves all blocks
// allocated.
void rsyspf_(void** blocks, const int* count, const int* type) {
  const int t = type ? *type : 0;
  if (t <= 0 || t > 6 || !blocks) return;
  for (int i = 0; i < (count ? *count : 0); ++i) {
    free(blocks[i]);
    blocks[i] = nullptr;
  }
}

// ---- placeholders ---------------------------------------------------------------------------------

void dsrasp_(void) {}
void aadcub_(int* value) {
  if (value) *value = 0;
}
// The outputs are given defined values, a blank first character and zeros, for callers that read
// them.
void aadca4_(char* text, int* a, int* b, int textLength) {
  if (text && textLength > 0) text[0] = ' ';
  if (a) *a = 0;
  if (b) *b = 0;
}
int aaual1_(void) { return 0; }
int aaual3_(void) { return 0; }
int aauals_(void) { return 0; }
int rperrb_(void) { return 0; }
int rperrn_(const char*, int) { return 0; }
int rperrp_(void) { return 0; }
int rsyzhp_(void) { return 0; }
int rsyzhu_(void) { return 0; }
int irszhl_(void) { return 0; }
void rsycvg_(void) {}
void rsycvf_(void) {}
void rsycvl_(void) {}
void rsycvm_(void) {}

}  // extern "C"
