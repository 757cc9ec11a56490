/* What a model provides to the run-time, the kernel and the FMI layer.
 *
 * Every library links exactly one model: the building model of its floor
 * count, or a test model.  The run-time is model-agnostic and reaches the
 * model only through these functions.
 */
#ifndef QIN_MODEL_H
#define QIN_MODEL_H

#include "instance_data.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Counts and identity of the linked model. */
const QinModelInfo* qinModelInfo(void);

/* Writes the model-side values of the default image into a freshly laid out
 * block (run-time fields are already set). */
void qinModelInitImage(InstanceData* did);

/* Head of the generated evaluation sequence (block argument list). */
void equations_(int* idemand, int* validLevel, double* time, double* X, double* XD, double* U,
                double* DP, int* IP, int* LP, double* F, double* Y, double* W, double* QZ,
                double* duser, int* iuser, char** cuser, InstanceData* did, StackData* sd, int* ierr);

/* Save / restore of the homotopy iteration variables. */
void UpdateInitVars(double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP,
                    double* F, double* Y, double* W, double* QZ, double* duser, int* iuser,
                    char** cuser, InstanceData* did, int flag);

/* Remembered-value start of the standalone kernel on the default image
 * (optional: the kernel's weak default keeps nothing). */
void initializeData(double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP, double* F, double* Y,
                    double* W, double* QZ, double* duser, int* iuser, char** cuser, int callType, int initialValue,
                    int eventValue, int optionalEventCall);

/* Result-file declaration protocol: when the chain is given a non-null
 * result argument, it is a QinResultDeclarer, and the chain reports every
 * variable it stores: kind 1 parameter (DP), 2 state (X), 3 derivative (F),
 * 4 output (Y), 5 input (U), 6 auxiliary (W); index into that array;
 * constant 1 for a value that stays during the run.  A chain may ignore it. */
typedef struct QinResultDeclarer {
  void (*variable)(struct QinResultDeclarer* self, const char* name, const char* description, int kind, int index,
                   int constant);
} QinResultDeclarer;

/* Start-value declaration chain: any array may be null (then nothing is
 * stored into it). */
void declareNew2_(double* X, double* F, double* DP, double* U, double* Y, double* W,
                  double* nominal, const char** cuser, int* QiErr, int flag, void* result);
void declareNew_(double* X, double* DP, double* U, const char** cuser, int* QiErr, int flag,
                 void* result);
void declare_(double* X, double* DP, double* U, const char** cuser, int* QiErr);

/* Base types of the model's variables. */
enum { QIN_TYPE_REAL = 0, QIN_TYPE_BOOLEAN = 1, QIN_TYPE_INTEGER = 2 };
/* Base type of the variable of value-reference category `category` at
 * `index` (Integer and Boolean variables are held as doubles beside the
 * Real ones); -1 when the model declares no types.  Optional: the FMI
 * layer's weak default answers -1 for every variable, and then every
 * numeric access (Real, Integer, Boolean) reaches every numeric variable.
 * A model with Integer or Boolean variables defines it. */
int qinVariableType(unsigned category, unsigned index);

/* Column groups of the state Jacobian (generated data of the model).
 *   QJacobianCG_:  the group count G, then for each group its column count m
 *                  and its m column numbers (1-based states).  No two columns
 *                  of a group have a non-zero in the same row.  A second
 *                  grouping of the same form follows, over the columns
 *                  [x; u] (states, then inputs) and the rows [F; Y]
 *                  (derivatives, then outputs), then one further count.  A
 *                  table whose first count is below 1 holds nothing else.
 *   QJacobianGC2_: G records {kind, map} in group order, then those of the
 *                  second grouping.  Kind 0: map has one entry per row, the
 *                  1-based column of this group that the row depends on
 *                  (0: none).  Kind 1: map[0] is the number of column
 *                  entries, then per entry the column, the row count n and n
 *                  row numbers (all 1-based).
 *   QJacobianDefined_: non-zero when the model provides analytic Jacobian
 *                  blocks.
 * A model without these tables gets G = 0 and no analytic blocks (weak
 * defaults in the FMI layer). */
typedef struct QJacobianGroupMap {
  int kind;
  const int* map;
} QJacobianGroupMap;
extern const int QJacobianCG_[];
extern const QJacobianGroupMap QJacobianGC2_[];
extern const int QJacobianDefined_;

#ifdef __cplusplus
}
#endif

#endif
