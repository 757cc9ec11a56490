// Nonlinear-system blocks of the initialization and of the evaluation
// levels; the units of the subsystem folders call them.
#pragma once

#include "sequence/block.h"
