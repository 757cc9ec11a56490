/* Modelica utility functions: strings, files, directories, streams,
 * environment and time.  Text results live on the calling thread's
 * character stack; errors are model errors that do not return. */
#ifndef QIN_MODELICA_UTILITIES_H
#define QIN_MODELICA_UTILITIES_H

#include <stdio.h>

#include "qin_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- strings (indices 1-based) -------------------------------------------- */

int ModelicaStrings_length(const char* string);
/* 1: string1 before string2, 2: equal, 3: after */
int ModelicaStrings_compare(const char* string1, const char* string2, int caseSensitive);
/* Works like the scan functions below: it takes a 1-based start and yields the 1-based index at
   which a caller goes on. */
int ModelicaStrings_skipWhiteSpace(const char* string, int startIndex);
int MatchUnsignedInteger(const char* string, int index);
/* The index to go on from and the value leave through the last two pointers; scanInteger_M returns
   the same pair in a struct. */
void ModelicaStrings_scanInteger(const char* string, int startIndex, int unsignedNumber, int* nextIndex,
                                 int* integerNumber);
void ModelicaStrings_scanReal(const char* string, int startIndex, int unsignedNumber, int* nextIndex,
                              double* number);
void ModelicaStrings_scanIdentifier(const char* string, int startIndex, int* nextIndex, const char** identifier);
void ModelicaStrings_scanString(const char* string, int startIndex, int* nextIndex, const char** result);
const char* ModelicaStrings_substring(const char* string, int startIndex, int endIndex);
int ModelicaStrings_hashString(const char* string);

/* Pairs the two outputs of the pointer form, so that a caller who needs results by value passes no
   addresses of its own variables. */
typedef struct ModelicaStrings_scanInteger_Result {
  int nextIndex;
  int integerNumber;
} ModelicaStrings_scanInteger_Result;
typedef struct ModelicaStrings_scanReal_Result {
  int nextIndex;
  double number;
} ModelicaStrings_scanReal_Result;
typedef struct ModelicaStrings_scanIdentifier_Result {
  int nextIndex;
  const char* identifier;
} ModelicaStrings_scanIdentifier_Result;
typedef struct ModelicaStrings_scanString_Result {
  int nextIndex;
  const char* string;
} ModelicaStrings_scanString_Result;

/* The _M forms take the inputs of the functions above without the output pointers and hand both
   outputs back by value. */
ModelicaStrings_scanInteger_Result ModelicaStrings_scanInteger_M(const char* string, int startIndex,
                                                                 int unsignedNumber);
ModelicaStrings_scanReal_Result ModelicaStrings_scanReal_M(const char* string, int startIndex, int unsignedNumber);
ModelicaStrings_scanIdentifier_Result ModelicaStrings_scanIdentifier_M(const char* string, int startIndex);
ModelicaStrings_scanString_Result ModelicaStrings_scanString_M(const char* string, int startIndex);

/* ---- files and directories ---------------------------------------------------- */

/* 1 missing, 2 regular file, 3 directory, 4 other */
int ModelicaInternal_stat(const char* name);
void ModelicaInternal_mkdir(const char* name);
void ModelicaInternal_rmdir(const char* name);
void ModelicaInternal_rename(const char* oldName, const char* newName);
void ModelicaInternal_removeFile(const char* name);
void ModelicaInternal_copyFile(const char* oldName, const char* newName);
/* The caller supplies the array and states its length in nFiles; ModelicaInternal_getNumberOfFiles
   gives a count to size it with. */
void ModelicaInternal_readDirectory(const char* name, int nFiles, const char** files);
int ModelicaInternal_getNumberOfFiles(const char* name);
const char* ModelicaInternal_fullPathName(const char* name);
/* Copies the name from a local buffer into memory of ModelicaAllocateString, so the caller does
   not free it. If no file can be created in P_tmpdir, the call ends in a model error with the
   errno text and there is no null to test for. */
const char* ModelicaInternal_temporaryFileName(void);
void ModelicaInternal_chdir(const char* name);
const char* ModelicaInternal_getcwd(int dummy);

/* ---- streams ---------------------------------------------------------------------- */

void ModelicaInternal_print(const char* string, const char* fileName);
int ModelicaInternal_countLines(const char* fileName);
/* The caller owns the array of nLines pointers and has to know the count beforehand;
   ModelicaInternal_countLines supplies it. */
void ModelicaInternal_readFile(const char* fileName, const char** lines, size_t nLines);
const char* ModelicaInternal_readLine(const char* fileName, int lineNumber, int* endOfFile);
FILE* ModelicaStreams_openFileForReading(const char* fileName, int skipLines);
/* Takes the file name and not the FILE pointer, so a caller has to keep the name it passed to
   ModelicaStreams_openFileForReading. */
void ModelicaStreams_closeFile(const char* fileName);
void CloseCachedFile(const char* fileName);

/* ---- environment and system ---------------------------------------------------------- */

void ModelicaInternal_getenv(const char* name, int convertToSlash, const char** content, int* exist);
void ModelicaInternal_setenv(const char* name, const char* value, int convertToSlash);
int ModelicaInternal_getpid(void);
void ModelicaInternal_getTime(int* ms, int* sec, int* min, int* hour, int* mday, int* mon, int* year);

/* exist is kept apart from content, so that a variable set to an empty text can be told from one
   that is missing. */
typedef struct ModelicaInternal_getenv_Result {
  const char* content;
  int exist;
} ModelicaInternal_getenv_Result;
typedef struct ModelicaInternal_readLine_Result {
  const char* line;
  int endOfFile;
} ModelicaInternal_readLine_Result;

ModelicaInternal_getenv_Result ModelicaInternal_getenv_M(const char* name, int convertToSlash);
ModelicaInternal_readLine_Result ModelicaInternal_readLine_M(const char* fileName, int lineNumber);
StringArray ModelicaInternal_readDirectory_M(const char* name, int nFiles);
/* No line count is passed here, unlike ModelicaInternal_readFile, where the caller has to size the
   array first. */
StringArray ModelicaInternal_readFile_M(const char* fileName);

/* ---- load and unload (run as library constructor and destructor) -------------------- */

void initializeMutex(void);
void destroyMutex(void);
/* Number of files the line reader keeps open (for diagnostics and tests). */
int qinFileCacheSize(void);

#ifdef __cplusplus
}
#endif

#endif
