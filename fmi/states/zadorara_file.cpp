// The parameter and result-name exchange file of the standalone driver: a
// text matrix file of class "ZadOrara" with the dimensions, the parameter
// names and values and the result names.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "amat.h"
#include "qin_kernel.h"
#include "qin_runtime.h"
#include "zadorara.h"

namespace {

// Moves a ZadOrara record to and from a matrix file through four matrices in a fixed order:
// dimensions, parameter names, values, result names. Writing points the matrix descriptors at the
// arrays of the record; reading starts from empty descriptors and hands their arrays to the record
// only after the length checks have passed. A failure leaves its text in amatError, from where
// report sends it out, so report must run before another call overwrites the text. A record filled
// by the read is released with zadOraraDel.
const char* const kDimComments[5] = {
    "                        # ndp      number of double  parameters",
    "                        # nip      number of integer parameters",
    "                        # nlp      number of logical parameters",
    "                        # nres     number of result  variables",
    "                        # memkey   key of shared memory"};

void report() { aprint(2, amatError); }

// The dimension matrix is not passed in, because its data is an array on the stack of
// zadOraraRead.
void freeRead(AmatMatrix* names, AmatMatrix* values, AmatMatrix* results) {
  // The records' names are constants: free only what the reader allocated.
  amatTextDel((char**)names->data, names->nrow);
  free(values->data);
  amatTextDel((char**)results->data, results->nrow);
}

}  // namespace

extern "C" {

void zadOraraInit(ZadOrara* share) {
  if (share) memset(share, 0, sizeof *share);
}

ZadOrara* zadOraraNew(void) {
  // Cleared so that a stale code from an earlier call can't end up in the message; if calloc
  // leaves it at 0, ENOMEM is reported.
  errno = 0;
  ZadOrara* share = (ZadOrara*)calloc(1, sizeof(ZadOrara));
  if (!share) {
    snprintfC(amatError, AMAT_ERROR_SIZE, "Not possible to allocate enough storage for ZadOrara object:\n%s\n",
              strerror(errno ? errno : ENOMEM));
    report();
  }
  return share;
}

// Frees by the counts in the record, so these must still match the lists. The struct itself is not
// freed: one from zadOraraNew remains the caller's to free.
void zadOraraDel(ZadOrara* share) {
  if (!share) return;
  const long long np = (long long)share->ndp + share->nip + share->nlp;
  amatTextDel(share->param_names, np > 0 && np <= 0x7fffffff ? (int)np : 0);
  amatTextDel(share->res_names, share->nres > 0 ? share->nres : 0);
  free(share->param);
  zadOraraInit(share);
}

int zadOraraWrite(const char* path, const char* description, ZadOrara share) {
  // Summed in 64 bits, since the int sum could overflow: ndp = 2147483647 with nip = 1 gives
  // 2147483648, which is refused before the cast to int.
  const long long np = (long long)share.ndp + share.nip + share.nlp;
  if (share.ndp < 0 || share.nip < 0 || share.nlp < 0 || share.nres < 0 || np > 0x7fffffff) {
    snprintfC(amatError, AMAT_ERROR_SIZE,
              "Error when writing file \"%.400s\":\nnegative or too large dimensions (ndp = %d, nip = %d, nlp = %d, "
              "nres = %d).\n",
              path ? path : "", share.ndp, share.nip, share.nlp, share.nres);
    report();
    return 1;
  }
  const int n = (int)np;
  int dims[5] = {share.ndp, share.nip, share.nlp, share.nres, share.memkey};
  AmatMatrix dim, names, values, results;
  amatInitValue("dim", 5, 1, integerMatrix, dims, &dim);
  amatInitValue("param_names", n, 0, charMatrix, share.param_names, &names);
  amatInitValue("param", n, 1, doubleMatrix, share.param, &values);
  amatInitValue("res_names", share.nres, 0, charMatrix, share.res_names, &results);
  // The parameter names serve twice: as a matrix of their own and as the row comments of the
  // values, as kDimComments does for the dimensions.
  const AmatWriteEntry entries[4] = {
      {&dim, 0, kDimComments, "\n#    Dimensions of vectors"},
      {&names, 0, nullptr, "\n#    Names of model parameters"},
      {&values, 7, share.param_names, "\n#    dp/ip/lp  actual values of model parameters"},
      {&results, 0, nullptr, "\n#    Names of result variables"}};
  if (amatWriteAll(path, 0, "ZadOrara", "1.0", description, entries, 4) != 0) {
    report();
    return 1;
  }
  return 0;
}

int zadOraraRead(const char* path, ZadOrara* share) {
  if (!share) return 1;
  zadOraraInit(share);
  int dims[5] = {0, 0, 0, 0, 0};
  AmatMatrix dim, names, values, results;
  // Only the dimensions have storage of known size here; the other three start with null data and
  // no rows.
  amatInitValue("dim", 5, 1, integerMatrix, dims, &dim);
  amatInitValue("param_names", 0, 0, charMatrix, nullptr, &names);
  amatInitValue("param", 0, 1, doubleMatrix, nullptr, &values);
  amatInitValue("res_names", 0, 0, charMatrix, nullptr, &results);
  AmatReadEntry entries[4] = {{&dim, 1, 0, 0, 0, 0, 0},
                              {&names, 1, 0, 0, 0, 0, 0},
                              {&values, 1, 1, 0, 1, 0, 0},
                              {&results, 1, 0, 0, 0, 0, 0}};
  bool ok = amatReadAll(path, "ZadOrara", "1.0", entries, 4) == 0;
  const long long np = (long long)dims[0] + dims[1] + dims[2];
  if (ok) {
    // Names are checked before values, so only the first mismatch is reported. Dimensions 3, 1, 1
    // require 5 names and 5 values.
    const AmatMatrix* wrong = names.nrow != np ? &names : (values.nrow != np ? &values : nullptr);
    if (wrong) {
      snprintfC(amatError, AMAT_ERROR_SIZE,
                "Length of array \"%s\" (= %d) on file \"%s\"\ndoes not correspond to the required dimension = %d\n",
                wrong->name, wrong->nrow, path, (int)np);
      ok = false;
    }
  }
  // The record holds doubles, so floats are widened into a new array. With no values one element
  // is still requested, as malloc(0) may return null and would look like a failure.
  if (ok && values.type == realMatrix) {
    // A binary file may hold the values as float32.
    double* wide = (double*)malloc(sizeof(double) * (size_t)(values.nrow > 0 ? values.nrow : 1));
    if (!wide) {
      snprintfC(amatError, AMAT_ERROR_SIZE, "Not possible to allocate enough storage for ZadOrara object:\n%s\n",
                strerror(ENOMEM));
      ok = false;
    } else {
      for (int i = 0; i < values.nrow; ++i) wide[i] = ((const float*)values.data)[i];
      free(values.data);
      values.data = wide;
      values.type = doubleMatrix;
    }
  }
  // Every failure after the null check ends here, with the message already in amatError and the
  // arrays still owned by the descriptors.
  if (!ok) {
    freeRead(&names, &values, &results);
    zadOraraInit(share);
    report();
    return 1;
  }
  share->ndp = dims[0];
  share->nip = dims[1];
  share->nlp = dims[2];
  share->memkey = dims[4];
  // Taken from the list itself rather than from dims[3], so the count fits the list that
  // zadOraraDel frees later.
  share->nres = results.nrow;
  share->param_names = (char**)names.data;
  share->param = (double*)values.data;
  share->res_names = (char**)results.data;
  return 0;
}

}  // extern "C"
