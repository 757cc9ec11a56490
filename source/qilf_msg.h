// Message composition of the equation solvers.
//
// The solvers compose their lines the way the kernel's by-address message
// functions do (texts trimmed of trailing blanks, " %G" / " %d" values,
// brace lists of five values per line) and send them on the model-side
// message path: severity 0 as information, any other severity as a
// warning, so that solver warnings reach the host's logger.
#ifndef QILF_MSG_H
#define QILF_MSG_H

namespace qil {

// Copies at most len characters of text (len < 0: up to the terminator),
// and at most cap - 2 when len >= cap - 1, into buf; removes trailing
// blanks but keeps at least one character.  Returns the new length.
int copyText(const char* text, int len, char* buf, int cap);

// One complete line.
void send(int severity, const char* line);
// The text (capacity 200).
void msg(int severity, const char* text, int len = -1);
// The text (capacity 180) and " %G" of the value.
void msgDouble(int severity, const char* text, double value, int len = -1);
// The text (capacity 180), " %G" of the value, then the second text.
void msgDouble2(int severity, const char* text, double value, const char* text2, int len = -1,
                int len2 = -1);
// The text (capacity 185) and " %d" of the value.
void msgInt(int severity, const char* text, int value, int len = -1);
// "text{ v1, v2, ... }", five values per line.
void msgDoubles(int severity, const char* text, const double* values, int n, int len = -1);
// The same after min(indent, 100) blanks (a negative indent counts as 100);
// continuation lines carry the same blanks plus one.
void msgDoublesIndent(int severity, const char* text, const double* values, int n, int len, int indent);
// A formatted complete line (C locale), cut to 1000 characters.
void msgf(int severity, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace qil

#endif
