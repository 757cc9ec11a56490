/* The Nordsieck multistep methods (Adams orders 1 to 12, BDF orders 1 to
 * 5): their state record between calls and the routines the two drivers
 * share.  Arguments by address, arrays from 1 in the comments. */
#ifndef ODEPACK_H
#define ODEPACK_H

#include "integrators.h"

#ifdef __cplusplus
extern "C" {
#endif

/* State of the multistep drivers between calls.  The kernel keeps one per
 * simulator (the integrator context points to it; null: a static record);
 * it starts zeroed and the drivers set what they need on a first call. */
typedef struct OdepackState {
  /* Core block, both drivers. */
  double conit;           /* 0.5/(NQ + 2), scale of the convergence test */
  double crate;           /* corrector convergence rate estimate */
  double el[13];          /* l(1..L) of the current method and order */
  double elco[12][13];    /* [q-1][i-1]: l(i) of order q */
  double hold;            /* step size before the last change */
  double rmax;            /* largest factor of the next increase */
  double tesco[12][3];    /* [q-1][k]: test constants of orders q-1, q, q+1 */
  double ccmax;           /* relative change of H*EL(1) forcing a new matrix */
  double el0;             /* EL(1) at the last iteration matrix */
  double h;
  double hmin;
  double hmxi;            /* 1/HMAX, 0: none */
  double hu;              /* last successful step */
  double rc;              /* H*EL(1) over its value at the last matrix */
  double tn;              /* time reached */
  double uround;
  int illin;              /* consecutive calls ended by an input error */
  int init;               /* 1 after the first step */
  int lyh, lewt, lacor, lsavf, lwm, liwm; /* positions from 1 */
  int mxstep;
  int mxhnil, nhnil;      /* "T + H = T" warnings allowed and given */
  int ntrep;              /* consecutive first calls with TOUT = T */
  int nslast;             /* NST at the start of the call */
  int nyh;
  int ialth;              /* steps before the next change of H or order */
  int ipup;               /* non-zero: a new iteration matrix is due */
  int lmax;               /* MAXORD + 1 */
  int meo;                /* METH at the last coefficient computation */
  int nqnyh;
  int nslp;               /* NST at the last iteration matrix */
  int icf;
  int ierpj, iersl;
  int jcur;               /* 1 while the iteration matrix is current */
  int jstart;             /* 0 first step, -1 parameters, -2 H changed, 1 go on */
  int kflag;
  int l;
  int meth;               /* 1 Adams, 2 BDF */
  int miter;              /* 0 functional, 1/2 full, 3 diagonal, 4/5 band */
  int maxord, maxcor, msbp, mxncf;
  int n, nq;
  int nst, nfe, nje, nqu;
  int hminAccepts;        /* failed error tests accepted at the smallest step */

  /* Root-finding block. */
  double alpha;           /* regula falsi weight */
  double x2;              /* next trial point */
  double t0;              /* left end of the next interval to search */
  double tlast;           /* returned T of the last call */
  double toutc;
  int lg0, lg1, lgx;
  int imax, last;
  int irfnd;              /* 1: the last return was at a root */
  int itaskc;
  int ngc, nge;

  /* Method-switching block. */
  double tsw;             /* time of the last switch */
  double pdest, pdlast;   /* Lipschitz estimates */
  double ratio;
  double cm1[12], cm2[5];
  double pdnorm;
  int insufr, insufi;
  int ixpr;
  int icount;             /* steps before the next switch test */
  int irflag;             /* 1: the step was cut by the Adams stability bound */
  int jtyp;               /* MITER used with BDF */
  int mused;              /* METH of the last successful step */
  int mxordn, mxords;
} OdepackState;

/* The state record of the current context. */
OdepackState* odepackState(void);

/* Iteration-matrix and solve routines as the step routines call them. */
typedef int (*OdepackPjac)(int* neq, double* y, double* yh, int* nyh, double* ewt, double* ftem, double* savf,
                           double* wm, int* iwm, int* triple, IntegratorRhs f, IntegratorOdeJacobian jac, double* rpar,
                           int* ipar);
typedef int (*OdepackSlvs)(double* wm, int* iwm, double* x, double* tem);

/* DKY := the K-th derivative of the history's polynomial at T (errors 48, 49). */
int rpdoz3_(double* t, int* k, double* yh, int* nyh, double* dky);
/* ELCO and TESCO of METH 1 (orders 1..12) or 2 (orders 1..5). */
int rpdoz4_(int* meth, double* elco, double* tesco);
/* X := P^-1 X with the factored iteration matrix; sets IERSL. */
int rpdoz5_(double* wm, int* iwm, double* x, double* tem);
/* EWT(i) := RTOL*|YCUR(i)| + ATOL, scalars or vectors by ITOL. */
int rpdoz6_(int* n, int* itol, double* rtol, double* atol, double* ycur, double* ewt);
/* Weighted root-mean-square norm. */
double rpdob8_(int* n, double* v, double* w);
/* Weighted max-norm. */
double rpdoc3_(int* n, double* v, double* w);
/* Norms of a full and a band matrix consistent with the weighted max-norm. */
double rpdoc7_(int* n, double* a, double* w);
double rpdoc8_(int* n, double* a, int* nra, int* ml, int* mu, double* w);

/* One step of the single-method driver and its iteration matrix. */
int rpdob2_(int* neq, double* y, double* yh, int* nyh, double* yh1, double* ewt, double* savf, double* acor, double* wm,
            int* iwm, int* triple, IntegratorRhs f, IntegratorOdeJacobian jac, double* rpar, int* ipar,
            OdepackPjac pjac, OdepackSlvs slvs);
int rpdob7_(int* neq, double* y, double* yh, int* nyh, double* ewt, double* ftem, double* savf, double* wm, int* iwm,
            int* triple, IntegratorRhs f, IntegratorOdeJacobian jac, double* rpar, int* ipar);

/* One step with Adams/BDF switching and its iteration matrix. */
int rpdoc2_(int* neq, double* y, double* yh, int* nyh, double* yh1, double* ewt, double* savf, double* acor, double* wm,
            int* iwm, int* triple, IntegratorRhs f, IntegratorOdeJacobian jac, double* rpar, int* ipar,
            OdepackPjac pjac, OdepackSlvs slvs);
int rpdoc6_(int* neq, double* y, double* yh, int* nyh, double* ewt, double* ftem, double* savf, double* wm, int* iwm,
            int* triple, IntegratorRhs f, IntegratorOdeJacobian jac, double* rpar, int* ipar);

/* Root check over the last step (JOB 1 start, 2 continuation, 3 after a
 * step); IRT 0 none, 1 root, 14 stopped before a failed evaluation, -1 a
 * zero at the start that persists. */
int rpdoc4_(int* job, int* triple, IntegratorCrossing g, int* neq, double* y, double* yh, int* nyh, double* g0,
            double* g1, double* gx, int* jcross, int* jroot, int* irt, double* rpar, int* ipar);
/* Reverse-communication root search over [X0, X1]. */
int rpdoc5_(int* ng, double* hmin, int* jflag, double* x0, double* x1, double* g0, double* g1, double* gx, double* x,
            int* jcross, int* jroot, double* tolx, double* toutc, int* fail);

#ifdef __cplusplus
}
#endif

#endif
