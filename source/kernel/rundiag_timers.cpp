// The timers report (log and "timers.txt") and the nonlinear-solver
// summary with its tag collection.
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "rundiag_internal.h"

using namespace rundiag;

namespace {

// Reports CPU time per block and per function, and solver effort per tagged nonlinear system.
// QinPrintQuillonTimers decides whether a report is due; printReport then fetches the entries,
// turns called function timers into nodes linked by shared dotted prefixes, prints the block table
// and then the function tree. The smallest minimum among the called timers serves as the overhead
// per call and is subtracted throughout. Tags have to be collected before the solver summary,
// which pairs them with the statistics by index.
const char* const kTimersFile = "timers.txt";
const char* const kConcealed = "ConcealedExpression";

void sayLong(const char* format, ...) __attribute__((format(printf, 1, 2)));
void sayLong(const char* format, ...) {
  char line[1002];
  va_list args;
  va_start(args, format);
  vformat(line, 1000, format, args);
  va_end(args);
  aprint(0, line);
}

// Stands in when no source is set. With no entries printReport returns at once, but generated
// still tells the caller whether the model was built with timers.
int modelTimers(QinTimerEntry*, int, int* generated) {
  // the model's timer area carries no names: it hands out no entries
  if (generated) *generated = GetAdditionalFlags(17) != 0;
  return 0;
}

int digits(int value) {
  int n = 1;
  while (value >= 10) value /= 10, ++n;
  return n;
}

int clampInt(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

bool isFunction(const QinTimerEntry& e) { return (e.flags & 1) != 0; }
bool concealed(const char* name) { return name && strstr(name, kConcealed) != nullptr; }

// parts holds pointers into name, so only the array is freed, not its strings. Nodes come from
// calloc, so one that was only half built can be freed as well.
void freeNodes(FunctionTimerNode* nodes, int n) {
  for (int i = 0; nodes && i < n; ++i) {
    free(nodes[i].name);
    free(nodes[i].parts);
    free(nodes[i].path);
    free(nodes[i].shortName);
  }
  free(nodes);
}

// Equal only if all parts from 0 up to level match, so two functions of the same name under
// different parents stay apart.
bool samePrefix(const FunctionTimerNode& a, const FunctionTimerNode& b, int level) {
  if (a.depth < level || b.depth < level) return false;
  for (int l = 0; l <= level; ++l)
    if (strcmp(a.parts[l], b.parts[l]) != 0) return false;
  return true;
}

// Splits the cut name of node into its parts (pointers into name).
bool splitNode(FunctionTimerNode& node, const char* timerName) {
  // The name ends at the first bracket, quote or backslash. "Lib.f.g(x)" gives the parts Lib, f
  // and g with depth 2.
  const size_t cut = strcspn(timerName, "()[]{}\\\"");
  node.name = (char*)malloc(cut + 1);
  if (!node.name) return false;
  memcpy(node.name, timerName, cut);
  node.name[cut] = '\0';
  int parts = 1;
  for (const char* p = node.name; *p; ++p)
    if (*p == '.') ++parts;
  node.parts = (char**)malloc(sizeof(char*) * (size_t)parts);
  node.path = (int*)malloc(sizeof(int) * (size_t)parts);
  if (!node.parts || !node.path) return false;
  int k = 0;
  node.parts[k++] = node.name;
  for (char* p = node.name; *p; ++p)
    if (*p == '.') {
      *p = '\0';
      node.parts[k++] = p + 1;
    }
  node.depth = parts - 1;
  return true;
}

// Nodes of the function timers with calls; null on storage failure.
FunctionTimerNode* buildNodes(const QinTimerEntry* timers, int nTimers, int* count) {
  *count = 0;
  int n = 0;
  for (int i = 0; i < nTimers; ++i)
    if (isFunction(timers[i]) && timers[i].calls > 0) ++n;
  // Null stands for no function timers as well as for failed storage; printReport tells the two
  // apart by looking at the entries again.
  if (n == 0) return nullptr;
  FunctionTimerNode* nodes = (FunctionTimerNode*)calloc((size_t)n, sizeof(FunctionTimerNode));
  if (!nodes) return nullptr;
  int k = 0, fmus = 0, functions = 0;
  for (int i = 0; i < nTimers; ++i) {
    if (!isFunction(timers[i]) || timers[i].calls <= 0) continue;
    FunctionTimerNode& node = nodes[k];
    node.timer = i;
    node.fmu = node.function = node.mergedInto = -1;
    if (!splitNode(node, timers[i].name ? timers[i].name : "")) {
      freeNodes(nodes, k + 1);
      return nullptr;
    }
    bool starts = false;
    for (int l = 0; l <= node.depth; ++l) {
      node.path[l] = k;
      for (int j = 0; j < k; ++j)
        if (nodes[j].depth >= l && nodes[j].path[l] == j && samePrefix(nodes[j], node, l)) {
          node.path[l] = j;
          break;
        }
      if (node.path[l] == k) starts = true;
    }
    // A new first part gets the next number of its group, FMUs and functions counting separately
    // from 1. Deeper nodes inherit the number, and the group that does not apply stays at -1.
    if (node.path[0] == k) {
      if (strstr(node.parts[0], "_fmu"))
        node.fmu = ++fmus;
      else
        node.function = ++functions;
    } else {
      node.fmu = nodes[node.path[0]].fmu;
      node.function = nodes[node.path[0]].function;
    }
    // Only a node that introduces a prefix gets a short name; a repeat finds it through its path.
    if (starts) {
      char text[64];
      const char* last = node.parts[node.depth];
      const bool fmu = node.fmu > 0;
      const int number = fmu ? node.fmu : node.function;
      if (node.depth == 0)
        snprintfC(text, (int)sizeof text, fmu ? "FMU[%d] (%.31s)" : "Fnc[%d] (%.31s)", number, last);
      else
        snprintfC(text, (int)sizeof text, fmu ? "FMU[%d] (...%.31s)" : "Fnc[%d] (...%.31s)", number, last);
      node.shortName = strdup(text);
      if (!node.shortName) {
        freeNodes(nodes, k + 1);
        return nullptr;
      }
    }
    ++k;
  }
  *count = n;
  return nodes;
}

struct Reported {
  double total, mean, minimum, maximum;
};

Reported reported(const QinTimerEntry& e, double overhead) {
  Reported r;
  // Entries of kind 2 are reported without subtraction. Otherwise 100 calls, 0.001 s in total and
  // an overhead of 2 us give 0.0008 s and a mean of 8 us; totals stay in seconds, the other
  // figures are in microseconds.
  const double v = e.kind == 2 ? 0.0 : overhead;
  r.total = e.total - e.calls * v;
  r.minimum = (e.minimum - v) * 1e6;
  r.maximum = (e.maximum - v) * 1e6;
  r.mean = e.calls > 0 ? r.total / e.calls * 1e6 : 0.0;
  return r;
}

int nodeOfTimer(const FunctionTimerNode* nodes, int n, int timer) {
  for (int k = 0; k < n; ++k)
    if (nodes[k].timer == timer) return k;
  return -1;
}

void printReport(RunDiagnostics* d, DiagnosticsUtilities* u, int flags, int finished, double t, bool generated) {
  QinTimerSource source = d->timerSource ? d->timerSource : modelTimers;
  int dummy = 0;
  // The source is asked twice: without a buffer for the number of entries, then to fill them. The
  // names are not freed here and have to stay valid until the report is done.
  const int nTimers = source(nullptr, 0, &dummy);
  if (nTimers <= 0) return;
  QinTimerEntry* timers = (QinTimerEntry*)calloc((size_t)nTimers, sizeof(QinTimerEntry));
  if (!timers) return;
  const int n = source(timers, nTimers, &dummy);
  FILE* file = nullptr;
  const bool toLog = (flags & 1) != 0;
  const double shown = u ? u->timerPrintTime : 0.0;
  double v = 0;
  int calls = 0;
  bool anyCalls = false;
  for (int i = 0; i < n; ++i) {
    if (timers[i].calls <= 0) continue;
    // The cheapest call seen is taken as the cost of timing itself, so no called timer's minimum
    // drops below zero after the subtraction.
    if (!anyCalls || timers[i].minimum < v) v = timers[i].minimum;
    anyCalls = true;
    calls += timers[i].calls;
  }
  if (calls <= 0) {
    free(timers);
    return;
  }
  if (generated && (flags & 2)) {
    file = fopen(kTimersFile, "w");
    // A file that cannot be opened cancels the log output as well.
    if (!file) {
      reportOpenFailure(kTimersFile);
      free(timers);
      return;
    }
  }
  int nNodes = 0;
  FunctionTimerNode* nodes = buildNodes(timers, n, &nNodes);
  bool hasFunctions = false;
  for (int i = 0; i < n; ++i)
    if (isFunction(timers[i]) && timers[i].calls > 0) hasFunctions = true;
  // Called function timers without nodes can only mean that storage ran out, since buildNodes
  // returns null otherwise only when there are none.
  if (hasFunctions && !nodes) {  // storage failed
    if (file) fclose(file);
    free(timers);
    return;
  }
  bool table = false;
  for (int i = 0; i < n; ++i)
    if (!isFunction(timers[i]) && timers[i].calls > 0) table = true;
  char name[QIN_TIMER_NAME_CAPACITY];
  if (table) {
    int nameWidth = 14;
    for (int i = 0; i < n; ++i) {
      if (timers[i].calls <= 0) continue;
      int len;
      if (isFunction(timers[i])) {
        const int k = nodeOfTimer(nodes, nNodes, i);
        // flags holds the function mark in bit 0 and the indentation from bit 2 up, so 13 means a
        // function indented by 3.
        len = k >= 0 ? GetFunctionTimerShortName(nodes, k, timers[i].flags / 4, name) : -1;
      } else {
        len = (int)strlen(timers[i].name ? timers[i].name : "");
      }
      if (len > nameWidth) nameWidth = len;
    }
    nameWidth = clampInt(nameWidth, 14, 100);
    const int indexWidth = clampInt(digits(n), 5, 9);
    const char* title = "Profiling information for the blocks.";
    const char* overheadText = "Estimated overhead";
    const char* subtracted = "The estimated overhead has been subtracted below.";
    if (toLog)
      sayLong(
          "\n%s\n%s per call %11.2f[us] total %12.3f[s]\n%s\nName of block%*s, %*s, Total CPU[s], Mean[us]    ( "
          "Min[us]    to Max[us]    ),   Called\n",
          title, overheadText, v * 1e6, calls * v, subtracted, nameWidth - 13, "", indexWidth, "Block");
    if (file)
      fprintfC(file,
               "%s;At time:;%g;Finished:;%d;Timer printing:;%g\n%s;Per call [us]:;%g;Total: [s];%g\n%s\nName of "
               "block;Block;Total CPU [s];Mean [us];Min [us];Max [us];Called\n",
               title, t, finished, shown, overheadText, v * 1e6, calls * v, subtracted);
    for (int i = 0; i < n; ++i) {
      // A reference on purpose: merging changes the entries in place, and the function tree
      // printed later reads the same array.
      QinTimerEntry& e = timers[i];
      if (e.calls <= 0 || concealed(e.name)) continue;
      char index[16] = "";
      char fileIndex[16] = "";
      char fileName[QIN_TIMER_NAME_CAPACITY];
      int k = -1;
      if (isFunction(e)) {
        k = nodeOfTimer(nodes, nNodes, i);
        if (k < 0 || nodes[k].mergedInto >= 0) continue;
        // later entries of the same path up to the next block timer
        for (int j = i + 1; j < n; ++j) {
          QinTimerEntry& o = timers[j];
          if (o.calls <= 0) continue;
          // Only a called block timer ends the run of function entries that belong together;
          // entries without calls were skipped just before.
          if (!isFunction(o)) break;
          const int m = nodeOfTimer(nodes, nNodes, j);
          if (m < 0 || nodes[m].depth != nodes[k].depth ||
              nodes[m].path[nodes[m].depth] != nodes[k].path[nodes[k].depth])
            continue;
          e.total += o.total;
          e.calls += o.calls;
          if (o.minimum < e.minimum) e.minimum = o.minimum;
          if (o.maximum > e.maximum) e.maximum = o.maximum;
          // Zeroing the calls and setting mergedInto stops the entry from getting its own row and
          // from being added a second time in the function tree.
          o.calls = 0;
          o.total = o.minimum = o.maximum = 0;
          nodes[m].mergedInto = k;
        }
        // The log shows the short name, while the file gets the full dotted path.
        if (GetFunctionTimerShortName(nodes, k, e.flags / 4, name) < 0) name[0] = '\0';
        FunctionTimerRecreateName(&nodes[k], e.flags / 4, fileName);
      } else {
        snprintfC(name, (int)sizeof name, "%s", e.name ? e.name : "");
        snprintfC(fileName, (int)sizeof fileName, "%s", name);
        snprintfC(index, (int)sizeof index, "%*d,", indexWidth, i);
        snprintfC(fileIndex, (int)sizeof fileIndex, "%d", i);
      }
      const Reported r = reported(e, v);
      if (toLog)
        sayLong("%-*.*s: %*.*s %12.3f, %11.2f (%11.2f to %11.2f), %8d\n", nameWidth, nameWidth, name, indexWidth + 1,
                indexWidth + 1, index, r.total, r.mean, r.minimum, r.maximum, e.calls);
      if (file)
        fprintfC(file, "%.*s;%.11s;%g;%g;%g;%g;%d\n", 400, fileName, fileIndex, r.total, r.mean, r.minimum, r.maximum,
                 e.calls);
    }
  }
  bool anyConcealed = false;
  for (int i = 0; i < n; ++i)
    if (isFunction(timers[i]) && concealed(timers[i].name)) anyConcealed = true;
  if (anyConcealed) {
    const char* note = "\nSome function timers were concealed. Showing the remaining timers.\n";
    if (toLog) aprint(0, note);
    if (file) fprintfC(file, "%s", note);
  }
  if (nNodes > 0) {
    // With a block table, each root is printed in full on its own line before its tree, so root
    // names need not widen the column.
    const int from = table ? 1 : 0;
    int width = 0;
    for (int k = 0; k < nNodes; ++k)
      for (int l = from; l <= nodes[k].depth; ++l)
        if (nodes[k].path[l] == k) {
          const int len = (int)strlen(nodes[k].parts[l]) + l;
          if (len > width) width = len;
        }
    // FunctionTimerPrintHierarchically adds 7 to the width, so without a table this makes the
    // field just fit the longest name: length 10 at level 2 gives 12, then 5, then a field of 5 -
    // 2 + 7 = 10.
    if (!table) width -= 7;
    if (width > 100) width = 100;
    const char* title = "\nProfiling information for function calls and FMUs.";
    if (toLog)
      sayLong("%s\n%*sTotal CPU[s], Mean[us]    ( Min[us]    to Max[us]    ),   Called\n", title, width + 9, "");
    if (file)
      fprintfC(file,
               "%s;At time:;%g;Finished:;%d;Timer printing:;%g\nName of function;;Total CPU [s];Mean [us];Min "
               "[us];Max [us];Called\n",
               title + 1, t, finished, shown);
    for (int k = 0; k < nNodes; ++k) {
      // Starts one tree per distinct first part; the other nodes are reached by recursion.
      if (nodes[k].path[0] != k || concealed(timers[nodes[k].timer].name)) continue;
      if (table && toLog)
        sayLong(nodes[k].fmu > 0 ? "FMU[%d] (%.370s)\n" : "Fnc[%d] (%.370s)\n",
                nodes[k].fmu > 0 ? nodes[k].fmu : nodes[k].function, nodes[k].parts[0]);
      FunctionTimerPrintHierarchically(nodes, k, 0, nNodes, timers, width, v, toLog, file);
      if (toLog) aprint(0, "\n");
    }
  }
  freeNodes(nodes, nNodes);
  free(timers);
  if (file) fclose(file);
}

}  // namespace

extern "C" {

// A null source brings modelTimers back. A source must accept a null buffer with capacity 0 and
// then return the number of entries and set generated.
void qinSetTimerSource(QinTimerSource source) {
  RunDiagnostics* d = qinRunDiagnostics();
  if (d) d->timerSource = source;
}

void qinSetSolverStatisticsSource(QinSolverStatisticsSource source) {
  RunDiagnostics* d = qinRunDiagnostics();
  if (d) d->statisticsSource = source;
}

// Writes the indented short name and returns its length, or -1 if there is none. A node that
// repeats an earlier path borrows the name from the first node on that path.
int GetFunctionTimerShortName(const FunctionTimerNode* nodes, int node, int indent, char* buffer) {
  if (!nodes || !buffer || node < 0) return -1;
  const FunctionTimerNode& own = nodes[node];
  const char* text = own.shortName;
  if (!text) {
    const int first = own.path ? own.path[own.depth] : -1;
    text = first >= 0 ? nodes[first].shortName : nullptr;
  }
  if (!text) return -1;
  int blanks = clampInt(indent, 0, 100);
  // A node with its own name is indented by at least one blank, while a repeat with indent 0 gets
  // none.
  if (own.shortName && blanks < 1) blanks = 1;
  return snprintfC(buffer, QIN_TIMER_NAME_CAPACITY, "%*s%s", blanks, "", text);
}

// Joins the parts with dots again, because splitNode overwrote the dots with terminators. Whatever
// followed the cut in the timer name is not restored.
int FunctionTimerRecreateName(const FunctionTimerNode* node, int indent, char* buffer) {
  if (!node || !buffer) return 0;
  int at = snprintfC(buffer, QIN_TIMER_NAME_CAPACITY, "%*s", clampInt(indent, 0, 100), "");
  for (int l = 0; l <= node->depth && at < QIN_TIMER_NAME_CAPACITY - 2; ++l) {
    at += snprintfC(buffer + at, QIN_TIMER_NAME_CAPACITY - at, l == 0 ? "%s" : ".%s", node->parts[l]);
    // snprintf reports the length the text would have had, so a long name could push at past the
    // buffer; the cap prevents that and ends the loop.
    if (at > QIN_TIMER_NAME_CAPACITY - 2) at = QIN_TIMER_NAME_CAPACITY - 2;
  }
  return 1;
}

// Prints the prefix that node k introduces at this level, then its children one level deeper. The
// recursion ends because a child must have at least the next depth.
void FunctionTimerPrintHierarchically(FunctionTimerNode* nodes, int k, int level, int n, const QinTimerEntry* timers,
                                      int width, double overhead, int toLog, FILE* file) {
  if (!nodes || !timers || k < 0 || k >= n) return;
  const FunctionTimerNode& node = nodes[k];
  // A concealed node hides its whole subtree, though its time still counts in the rows above it.
  if (level > node.depth || concealed(timers[node.timer].name)) return;
  int calls = 0;
  double total = 0, minimum = 0, maximum = 0;
  bool any = false;
  for (int m = 0; m < n; ++m) {
    const FunctionTimerNode& o = nodes[m];
    // Sums all nodes whose path runs through k, so a parent includes its children: A.f with 10
    // calls and A.g with 5 give A a row with 15.
    if (o.mergedInto >= 0 || o.depth < level || o.path[level] != k) continue;
    const QinTimerEntry& e = timers[o.timer];
    if (e.calls <= 0) continue;
    const Reported r = reported(e, overhead);
    calls += e.calls;
    total += r.total;
    if (!any || r.minimum < minimum) minimum = r.minimum;
    if (!any || r.maximum > maximum) maximum = r.maximum;
    any = true;
  }
  const double mean = calls > 0 ? total / calls * 1e6 : 0.0;
  int field = width - level + 7;
  // A negative precision would count as omitted in printf and let the name through uncut, so deep
  // levels stop at 0.
  if (field < 0) field = 0;
  if (toLog)
    sayLong("%*s%-*.*s: %12.3f, %11.2f (%11.2f to %11.2f), %8d\n", level, "", field, field, node.parts[level], total,
            mean, minimum, maximum, calls);
  if (file)
    fprintfC(file, "%*s%.*s;;%g;%g;%g;%g;%d\n", level, "", field, node.parts[level], total, mean, minimum, maximum,
             calls);
  for (int m = 0; m < n; ++m) {
    const FunctionTimerNode& o = nodes[m];
    // A child introduces its own prefix at the next level and shares every path entry down to this
    // one.
    if (o.depth < level + 1 || o.path[level + 1] != m) continue;
    bool same = true;
    for (int l = 0; l <= level && same; ++l) same = o.path[l] == node.path[l];
    if (same) FunctionTimerPrintHierarchically(nodes, m, level + 1, n, timers, width, overhead, toLog, file);
  }
}

// Bit 1 of flags asks for the log and bit 2 for the file, which also needs generated timers. Bits
// 2 and 4 together mark a periodic call that is thinned out.
void QinPrintQuillonTimers(int flags, int finished, double t) {
  RunDiagnostics* d = qinRunDiagnostics();
  if (!d) return;
  QinTimerSource source = d->timerSource ? d->timerSource : modelTimers;
  int generated = 0;
  source(nullptr, 0, &generated);
  DiagnosticsUtilities* u = generated ? GetDiagnosticsUtilities() : nullptr;
  if (generated && (flags & 2) && (flags & 4)) {
    if (!u) return;
    if (++u->timerCalls < 10) return;
    // Reset before the clock is checked, so a tenth call that comes too early waits for ten more.
    u->timerCalls = 0;
    const int since = 1, start = 0;
    if (quillruntime2_(&since, &u->timerClock) < 1.0) return;
    quillruntime2_(&start, &u->timerClock);
  }
  if (!(flags & 1) && !generated) return;
  const clock_t begin = clock();
  printReport(d, u, flags, finished, t, generated != 0);
  // Added after printing, so the timer printing figure in a report covers the earlier reports but
  // not the current one.
  if (generated && u) u->timerPrintTime += (double)(clock() - begin) / CLOCKS_PER_SEC;
}

// Keeps a copy of the tag for system index, counted from 1. The first call fixes the array size,
// later calls with another count are ignored, and the first tag for an index wins.
void QinDsResCollectNonlinearEquationTags(int count, int index, const char* tag) {
  if (!flagSet(QIN_DIAG_NONLINEAR_TAGS) || !tag || count <= 0) return;
  RunDiagnostics* d = qinRunDiagnostics();
  if (!d) return;
  if (!d->tags) {
    d->tags = (char**)calloc((size_t)count, sizeof(char*));
    if (!d->tags) return;
    d->tagCount = count;
    d->tagsCollected = 0;
  }
  if (count != d->tagCount || d->tagsCollected >= d->tagCount || index < 1 || index > count) return;
  if (d->tags[index - 1]) return;
  // "Tag: pump" is stored as "pump".
  const char* text = strstr(tag, "Tag: ") && strlen(tag) >= 5 ? tag + 5 : tag;
  d->tags[index - 1] = strdup(text);
  if (d->tags[index - 1]) ++d->tagsCollected;
}

void QinPrintNonlinearSolverSummary(void) {
  const RunDiagnostics* d = quillrunCurrentSimulator()->diagnostics;
  if (!d || !d->tags || d->tagsCollected <= 0) return;
  int n = 0, timers = 0;
  int *r = nullptr, *j = nullptr, *c = nullptr;
  QinSolverStatisticsSource source = d->statisticsSource ? d->statisticsSource : GetNonlinearSolverStatistics;
  source(&n, &r, &j, &c, &timers);
  // Statistics and tags are matched by index, so differing counts would put figures beside the
  // wrong tag.
  if (!r || !j || !c || n != d->tagCount) return;
  int tagWidth = 4, maxR = 0, maxJ = 0, maxC = 0;
  for (int i = 0; i < n; ++i) {
    if (d->tags[i] && (int)strlen(d->tags[i]) > tagWidth) tagWidth = (int)strlen(d->tags[i]);
    if (r[i] > maxR) maxR = r[i];
    if (j[i] > maxJ) maxJ = j[i];
    if (c[i] > maxC) maxC = c[i];
  }
  tagWidth = clampInt(tagWidth, 4, 100);
  const int rw = clampInt(digits(maxR), 8, 20), jw = clampInt(digits(maxJ), 9, 20), cw = clampInt(digits(maxC), 5, 20);
  // Iterations are r or less, so the residue width is enough for them; 10 is the length of the
  // heading.
  const int iw = rw > 10 ? rw : 10;
  aprint(0, "\nNonlinear solver summary, accumulated amounts:\n");
  say(0, " Tag%*s, %*sCalls, %*sResidues, %*sIterations, %*sJacobians\n", tagWidth - 3, "", cw - 5, "", rw - 8, "",
      iw - 10, "", jw - 9, "");
  for (int i = 0; i < n; ++i) {
    if (!d->tags[i]) continue;
    // A negative j is a correction to the iterations, not a Jacobian count: r = 50 and j = -8
    // print 42 iterations and 0 Jacobians, while j = 8 prints 50 and 8.
    const int iterations = j[i] >= 0 ? r[i] : r[i] + j[i];
    const int jacobians = j[i] >= 0 ? j[i] : 0;
    say(0, " %-*.*s: %*d, %*d, %*d, %*d\n", tagWidth, tagWidth, d->tags[i], cw, c[i], rw, r[i], iw, iterations, jw,
        jacobians);
  }
  if (!timers) aprint(0, "To also log used CPU-times enable Advanced.GenerateBlockTimers.\n");
  aprint(0, "\n");
}

}  // extern "C"
