/* The real-time timer of the standalone driver (output grid 5).  Not
 * available in these libraries: every entry answers that it can't run. */
#ifndef QIN_UDSTIMER_H
#define QIN_UDSTIMER_H

#ifdef __cplusplus
extern "C" {
#endif

/* Parameter and result-name exchange record of the standalone driver. */
typedef struct ZadOrara {
  int ndp;  /* Real parameters */
  int nip;  /* Integer parameters */
  int nlp;  /* Boolean parameters */
  int nres; /* result variables */
  int memkey;
  char** param_names; /* ndp + nip + nlp names */
  char** res_names;   /* nres names */
  double* param;      /* ndp + nip + nlp values */
} ZadOrara;

/* 1 after reporting that the real-time part is not available. */
int udsTimerInit(int shared, int debugLevel, const double* experiment, const double* parameters, double tscale,
                 double increment, ZadOrara* record);
int udsTimerStart(double* row);                                /* 1 */
int udsTimerRun(double* row, const double* inputs, double time); /* 1 */
void udsTimerClose(void);
int udsTimerStartQuillrun(void); /* 0 */
int udsTimerBegin(void);         /* 1 */
int udsTimerSetAction(void);     /* 1 */
int udsTimerSetParam(void);      /* 1 */
int udsTimerGetResult(void);     /* 1 */

#ifdef __cplusplus
}
#endif

#endif
