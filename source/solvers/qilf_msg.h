// Message lines of the equation solvers.  The solvers compose their lines
// with the kernel's by-address message functions (qin_kernel.h); severity 0
// reaches the model-side message path, any other severity the kernel
// channel.  msgf adds the printf-style lines those functions do not offer.
#ifndef QILF_MSG_H
#define QILF_MSG_H

#include "qin_kernel.h"

namespace qil {

// A formatted complete line (C locale), cut to 998 characters, sent with
// QuillrunMessageSeverity.
void msgf(int severity, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace qil

#endif
