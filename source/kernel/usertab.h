/* Tables compiled into the program, asked for by name. */
#ifndef QIN_USERTAB_H
#define QIN_USERTAB_H

#ifdef __cplusplus
extern "C" {
#endif

/* dimensionKind: 0 time table, 1 one-dimensional, 2 two-dimensional.
 * Answers 0 with rows and columns in dimensions[0..1], the storage order in
 * *colWise (1 column by column) and the values in *values (not copied; never
 * to be written).  An unknown name or a wrong kind raises an error. */
int usertab(char* tableName, int dimensionKind, int* dimensions, int* colWise, double** values);

#ifdef __cplusplus
}
#endif

#endif
