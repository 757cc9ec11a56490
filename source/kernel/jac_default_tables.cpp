// Column-group tables for a model that provides none: no groups, no
// analytic Jacobian.  A model's own tables take precedence at link time.
#include "qin_model.h"

extern "C" {
__attribute__((weak)) extern const int QJacobianCG_[1] = {0};
__attribute__((weak)) extern const QJacobianGroupMap QJacobianGC2_[1] = {{0, nullptr}};
__attribute__((weak)) extern const int QJacobianDefined_ = 0;
}
