/* Parameter and result-name exchange file of the standalone driver (text
 * matrix file of class "ZadOrara", version "1.0").  Failures go to the
 * kernel channel at level 2 with the matrix-file error text. */
#ifndef QIN_ZADORARA_H
#define QIN_ZADORARA_H

#include "udstimer.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 0, or 1 after reporting. */
int zadOraraWrite(const char* path, const char* description, ZadOrara share);
/* 0 with *share owning the arrays read, or 1 (after reporting, for a
 * non-null share) with *share cleared. */
int zadOraraRead(const char* path, ZadOrara* share);
ZadOrara* zadOraraNew(void); /* cleared record, or null after reporting */
void zadOraraInit(ZadOrara* share);
/* Frees the two name lists and the values, then clears the record. */
void zadOraraDel(ZadOrara* share);

#ifdef __cplusplus
}
#endif

#endif
