/* Table files: the "#1" text table format and MAT files (through matio).
 * Errors are raised with ModelicaError / ModelicaFormatError after the file,
 * the buffers and matio's handles are released. */
#ifndef MODELICA_IO_H
#define MODELICA_IO_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* New row-major nRow x nColumn array of the table, to be freed with
 * ModelicaIO_freeRealTable.  Null only when no catch point was armed for an
 * error. */
double* ModelicaIO_readRealTable(const char* fileName, const char* tableName, size_t* nRow, size_t* nColumn,
                                 int verbose);
void ModelicaIO_freeRealTable(double* table);

/* MAT files only. */
void ModelicaIO_readMatrixSizes(const char* fileName, const char* matrixName, int* dim);
void ModelicaIO_readRealMatrix(const char* fileName, const char* matrixName, double* matrix, size_t m, size_t n,
                               int verbose);
int ModelicaIO_writeRealMatrix(const char* fileName, const char* matrixName, const double* matrix, size_t m,
                               size_t n, int append, const char* version);

/* In-place transposition of a rows x columns matrix stored row-major into
 * its column-major order (columns x rows row-major), following each
 * permutation cycle once from its smallest index. */
void qinTransposeInPlace(double* a, size_t rows, size_t columns);

#ifdef __cplusplus
}
#endif

#endif
