// Nonlinear-system blocks of the initialization and of the evaluation
// levels; the units of the subsystem folders call them.
#pragma once

#include "nonlinear/nonlinear_block.h"
#include "sequence/block.h"
