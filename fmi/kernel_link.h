/* Kernel and model-glue functions the FMI layer calls. */
#ifndef QIN_FMI_KERNEL_LINK_H
#define QIN_FMI_KERNEL_LINK_H

#include "qin_kernel.h"

#endif
