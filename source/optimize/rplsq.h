/* Constrained least-squares building blocks in the kernel's numeric calling
 * style: arguments by address, matrices column-major with an explicit leading
 * dimension, 1-based indices, caller-supplied work arrays, no allocation.
 * Every routine answers 0 on success, 1 on failure; a failure has stored its
 * error number and text through rperrt_ and its routine name for
 * rplsqLastRoutine. */
#ifndef RPLSQ_H
#define RPLSQ_H

#ifdef __cplusplus
extern "C" {
#endif

/* Householder transformation: construct (mode 1) or apply (mode 2) the
 * transformation of pivot lpivt over rows l1..m of the vector u (element
 * stride iue) to ncv vectors of c (element stride ice, vector stride icv). */
int rph121_(const int* mode, const int* lpivt, const int* l1, const int* m, double* u, const int* iue, double* up,
            double* c, const int* ice, const int* icv, const int* ncv);
/* Givens rotation for (a, b): c, s and sigma = sqrt(a^2 + b^2). */
int rpg111_(const double* a, const double* b, double* c, double* s, double* sig);
/* Applies a rotation: (x, y) <- (c x + s y, c y - s x). */
int rpg211_(const double* c, const double* s, double* x, double* y);
/* z <- a x + y over n elements with separate increments. */
int rpsls3_(const int* n, const double* a, const double* x, const int* incx, const double* y, const int* incy,
            double* z, const int* incz);
/* min |A x - b| subject to x >= 0.  A (mda x n) and b (m) are overwritten;
 * w (n) gets the dual vector, z (m) is work, index (n) the index set.
 * Errors 12 (m or n <= 0) and 13 (more than 3 n iterations). */
int rpnnls_(double* a, const int* mda, const int* m, const int* n, double* b, double* x, double* rnorm, double* w,
            double* z, int* index);
/* min |x| subject to G x >= h, G is m x n with leading dimension mg.
 * w needs (n + 1) (m + 2) + 2 m elements and holds the m multipliers on
 * return; index needs m.  Errors 15 (n <= 0) and 16 (incompatible). */
int rpldpi_(const double* g, const int* mg, const int* m, const int* n, const double* h, double* x, double* xnorm,
            double* w, int* index);

/* min |E x - f| subject to C x = d and G x >= h; C is mc x n (leading
 * dimension lc), E me x n (le), G mg x n (lg).  C, d, E, f, G and h are
 * overwritten.  The equality rows are eliminated by Householder
 * transformations, the rest is solved as a least-distance problem.  w needs
 * mc + (me + mg)(n - mc + 1) + n + (n - mc + 1)(mg + 2) + 2 mg elements and
 * returns the mc + mg multipliers, E'(E x - f) = C' l + G' u; jw needs mg.
 * Error 14 when the equality matrix or the reduced E is singular. */
int rpldpc_(double* c, double* d, double* e, double* f, double* g, double* h, const int* lc, const int* mc,
            const int* le, const int* me, const int* lg, const int* mg, const int* n, double* x, double* xnrm,
            double* w, int* jw);

/* The quadratic subproblem in least-squares form: with B = L D L' (l as for
 * rpldlt_, diagonal d), minimise |D^1/2 L' s + D^-1/2 L^-1 g| subject to
 * A s = -c for the first meq rows of A (m x n, leading dimension lda),
 * A s >= -c for the others and lower <= s <= upper.  y gets the m + 2 n
 * multipliers (rows of A, then lower and upper bounds).  w needs
 * rplsqLsqWork(m, meq, n) elements, jw m - meq + 2 n.  Fails as rpldpc_. */
int rpllsq_(const int* m, const int* meq, const int* n, const double* l, const double* d, const double* g,
            const double* a, const int* lda, const double* c, const double* lower, const double* upper, double* s,
            double* y, double* w, int* jw);
long rplsqLsqWork(int m, int meq, int n);
/* rpllsq_ by value with the leading dimension ld of l (at least n). */
int rplsqSubproblem(int m, int meq, int n, const double* l, int ld, const double* d, const double* g, const double* a,
                    int lda, const double* c, const double* lower, const double* upper, double* s, double* y, double* w,
                    int* jw);

/* L D L' <- L D L' + u u' - v v' in place: l is the unit lower triangle
 * (leading dimension n + 1, diagonal not referenced), d the diagonal; u and
 * v are overwritten.  Always succeeds. */
int rpldlt_(const int* n, double* l, double* d, double* u, double* v);

/* Six-character name of the routine of the last failure ("" before any). */
const char* rplsqLastRoutine(void);

#ifdef __cplusplus
}
#endif

#endif
