/* Internal interfaces of the table-file reader. */
#ifndef MODELICA_IO_INTERNAL_H
#define MODELICA_IO_INTERNAL_H

#include <stddef.h>

/* Table of a MAT file (variable path with '.'-separated struct fields), as
 * ModelicaIO_readRealTable answers it. */
double* qinReadMatTable(const char* fileName, const char* tableName, size_t* nRow, size_t* nColumn);

#endif
