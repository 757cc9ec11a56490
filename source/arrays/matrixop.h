/* Array operations of the model run-time: constructors on the temporary
 * stacks, conversions, sizes, element access, subscripting, construction
 * built-ins and arithmetic on RealArray, IntegerArray, StringArray and
 * RecordArray descriptors (qin_base.h).
 *
 * Plain forms allocate on the calling thread's stacks; QINJ forms on the
 * stacks of the given StackData.  Every failed check is a model error that
 * does not return (AssertModelicaF). */
#ifndef QIN_MATRIXOP_H
#define QIN_MATRIXOP_H

#include <stdarg.h>

#include "qin_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ==== constructors ========================================================= */

RealArray RealTemporary(int ndims, ...);
/* The callee has no way to check the trailing arguments. Their number must agree with ndims, since
   reading an argument that was not passed is undefined behaviour. */
IntegerArray IntegerTemporary(int ndims, ...);
StringArray StringTemporary(int ndims, ...);
/* The trailing arguments must come last, so sd stands between ndims and them. Its position differs
   between families: the Fill and Dense forms have it before ndims, and many later ones take it
   first. */
RealArray QINJRealTemporary(int ndims, StackData* sd, ...);
IntegerArray QINJIntegerTemporary(int ndims, StackData* sd, ...);
StringArray QINJStringTemporary(int ndims, StackData* sd, ...);

/* The caller starts and ends the list. Once the callee has read from ap, its value in the caller
   is indeterminate, so it must not be read further; use va_copy beforehand if the arguments are
   needed twice. */
RealArray RealVaTemporary(int ndims, va_list ap);
IntegerArray IntegerVaTemporary(int ndims, va_list ap);
StringArray StringVaTemporary(int ndims, va_list ap);
RealArray QINJRealVaTemporary(int ndims, StackData* sd, va_list ap);
IntegerArray QINJIntegerVaTemporary(int ndims, StackData* sd, va_list ap);
StringArray QINJStringVaTemporary(int ndims, StackData* sd, va_list ap);

/* size vector only, data null */
RealArray RealVaTemporarySize(int ndims, va_list ap);
/* Such a descriptor describes a shape without storage. Its null data must be given elements before
   an element is read or written through it. */
IntegerArray IntegerVaTemporarySize(int ndims, va_list ap);
StringArray StringVaTemporarySize(int ndims, va_list ap);
RealArray QINJRealVaTemporarySize(int ndims, StackData* sd, va_list ap);
IntegerArray QINJIntegerVaTemporarySize(int ndims, StackData* sd, va_list ap);
StringArray QINJStringVaTemporarySize(int ndims, StackData* sd, va_list ap);

RealArray RealFill(double value, int ndims, ...);
/* The fill value is a named parameter and is converted to its declared type, while the trailing
   arguments are not: an integer literal is accepted as the value of RealFill, but a double among
   the trailing arguments would be misread if an int is expected. */
IntegerArray IntegerFill(int value, int ndims, ...);
StringArray StringFill(const char* value, int ndims, ...);
RealArray QINJRealFill(double value, StackData* sd, int ndims, ...);
IntegerArray QINJIntegerFill(int value, StackData* sd, int ndims, ...);
StringArray QINJStringFill(const char* value, StackData* sd, int ndims, ...);

/* descriptors over the caller's elements (no copy) */
RealArray RealTemporaryDense(double* data, int ndims, ...);
/* The caller's array must stay alive as long as the descriptor is used, and a write through either
   one is visible through the other. */
StringArray StringTemporaryDense(char** data, int ndims, ...);
/* Shares the caller's int elements, whereas IntegerTemporaryDense reads doubles and creates new
   elements. The two are not interchangeable, although the descriptors have the same type. */
IntegerArray IntegerTemporaryDenseOrig(int* data, int ndims, ...);
RealArray QINJRealTemporaryDense(double* data, StackData* sd, int ndims, ...);
StringArray QINJStringTemporaryDense(char** data, StackData* sd, int ndims, ...);
IntegerArray QINJIntegerTemporaryDenseOrig(int* data, StackData* sd, int ndims, ...);
/* new Integer elements: the doubles truncated toward zero */
IntegerArray IntegerTemporaryDense(const double* data, int ndims, ...);
/* Truncation turns 2.7 into 2 and -2.7 into -2. IntegerConvertReal uses floor and gives -3 for the
   latter, so the two differ for negative fractions. */
IntegerArray QINJIntegerTemporaryDense(const double* data, StackData* sd, int ndims, ...);

RealArray RealTemporaryMatrix(int rows, int cols);
/* Both sizes are named parameters here, so the prototype checks their number and converts their
   types, unlike in the forms that end in an ellipsis. */
IntegerArray IntegerTemporaryMatrix(int rows, int cols);
StringArray StringTemporaryMatrix(int rows, int cols);
RealArray QINJRealTemporaryMatrix(int rows, int cols, StackData* sd);
IntegerArray QINJIntegerTemporaryMatrix(int rows, int cols, StackData* sd);
StringArray QINJStringTemporaryMatrix(int rows, int cols, StackData* sd);

RealArray RealTemporaryVector(int n);
IntegerArray IntegerTemporaryVector(int n);
StringArray StringTemporaryVector(int n);
RealArray QINJRealTemporaryVector(int n, StackData* sd);
IntegerArray QINJIntegerTemporaryVector(int n, StackData* sd);
StringArray QINJStringTemporaryVector(int n, StackData* sd);

RealArray RealIdentity(int n);
IntegerArray IntegerIdentity(int n);
RealArray QINJRealIdentity(int n, StackData* sd);
IntegerArray QINJIntegerIdentity(int n, StackData* sd);

/* vector of the n trailing values (double, int or char*) */
RealArray RealScalarArray(int n, ...);
/* Each value must have the exact element type after the default promotions. RealScalarArray(2,
   1.0, 2.0) is right, whereas an integer literal 1 in its list would pass an int where a double is
   read. */
IntegerArray IntegerScalarArray(int n, ...);
StringArray StringScalarArray(int n, ...);
RealArray QINJRealScalarArray(int n, StackData* sd, ...);
IntegerArray QINJIntegerScalarArray(int n, StackData* sd, ...);
StringArray QINJStringScalarArray(int n, StackData* sd, ...);

RealArray RealPromoteScalar(double value, int ndims);
IntegerArray IntegerPromoteScalar(int value, int ndims);
StringArray StringPromoteScalar(const char* value, int ndims);
RealArray QINJRealPromoteScalar(double value, int ndims, StackData* sd);
IntegerArray QINJIntegerPromoteScalar(int value, int ndims, StackData* sd);
StringArray QINJStringPromoteScalar(const char* value, int ndims, StackData* sd);

RealArray RealMatch(RealArray a);
IntegerArray IntegerMatch(IntegerArray a);
StringArray StringMatch(StringArray a);
RealArray QINJRealMatch(StackData* sd, RealArray a);
IntegerArray QINJIntegerMatch(StackData* sd, IntegerArray a);
StringArray QINJStringMatch(StackData* sd, StringArray a);

/* A plain C assignment of a RealArray copies only the descriptor, so both variables then refer to
   the same elements. The same holds when an array is passed by value. */
RealArray RealCopy(RealArray a);
IntegerArray IntegerCopy(IntegerArray a);
StringArray StringCopy(StringArray a);
RealArray QINJRealCopy(StackData* sd, RealArray a);
IntegerArray QINJIntegerCopy(StackData* sd, IntegerArray a);
StringArray QINJStringCopy(StackData* sd, StringArray a);

/* size(a) */
IntegerArray RealSizes(RealArray a);
/* The result is an Integer vector whatever the element type: an array of 2 x 3 elements has the
   sizes {2, 3}. */
IntegerArray IntegerSizes(IntegerArray a);
IntegerArray StringSizes(StringArray a);
IntegerArray QINJRealSizes(StackData* sd, RealArray a);
IntegerArray QINJIntegerSizes(StackData* sd, IntegerArray a);
IntegerArray QINJStringSizes(StackData* sd, StringArray a);

/* fill(a, d1, ..., dk) */
RealArray RealFillArray(int k, RealArray a, ...);
/* k counts the trailing sizes alone. The array to repeat comes before them as a named parameter,
   so it is not included in k. */
IntegerArray IntegerFillArray(int k, IntegerArray a, ...);
StringArray StringFillArray(int k, StringArray a, ...);
RealArray QINJRealFillArray(StackData* sd, int k, RealArray a, ...);
IntegerArray QINJIntegerFillArray(StackData* sd, int k, IntegerArray a, ...);
StringArray QINJStringFillArray(StackData* sd, int k, StringArray a, ...);

/* the same logical array in the other storage order */
RealArray RealSwitchMajor(RealArray a);
/* The sizes stay the same and the element order changes. A 2 x 3 array stored by rows as 1, 2, 3,
   4, 5, 6 becomes 1, 4, 2, 5, 3, 6 when stored by columns. */
IntegerArray IntegerSwitchMajor(IntegerArray a);
StringArray StringSwitchMajor(StringArray a);
RealArray QINJRealSwitchMajor(StackData* sd, RealArray a);
IntegerArray QINJIntegerSwitchMajor(StackData* sd, IntegerArray a);
StringArray QINJStringSwitchMajor(StackData* sd, StringArray a);

/* on the non-temporary stacks (never released); the QINJ forms ignore sd */
RealArray RealNonTemporary(int ndims, ...);
/* Because this storage is not released, a call repeated during a run adds to the memory in use
   each time. Use these for arrays that must outlast the temporaries, and not in code that runs at
   every step. */
IntegerArray IntegerNonTemporary(int ndims, ...);
StringArray StringNonTemporary(int ndims, ...);
RealArray QINJRealNonTemporary(int ndims, StackData* sd, ...);
IntegerArray QINJIntegerNonTemporary(int ndims, StackData* sd, ...);
StringArray QINJStringNonTemporary(int ndims, StackData* sd, ...);
RealArray RealVaNonTemporary(int ndims, va_list ap);
IntegerArray IntegerVaNonTemporary(int ndims, va_list ap);
StringArray StringVaNonTemporary(int ndims, va_list ap);
RealArray RealVaNonTemporarySize(int ndims, va_list ap);
IntegerArray IntegerVaNonTemporarySize(int ndims, va_list ap);
StringArray StringVaNonTemporarySize(int ndims, va_list ap);

/* ==== conversions (the result shares the source's size vector) ============ */

RealArray RealConvertInteger(IntegerArray a);
/* Sharing the size vector means that a change to the sizes of one array changes the other, and
   that the source's size vector must live as long as the result. */
RealArray QINJRealConvertInteger(StackData* sd, IntegerArray a);
/* floor of each value */
IntegerArray IntegerConvertReal(RealArray a);
/* Floor rounds towards minus infinity: 2.7 becomes 2 and -2.7 becomes -3. */
IntegerArray QINJIntegerConvertReal(StackData* sd, RealArray a);

/* ==== Boolean arrays ========================================================= */

IntegerArray NOTArray(IntegerArray a);
/* Boolean arrays have no descriptor type of their own and are carried as IntegerArray, so the
   compiler does not tell them from Integer arrays. */
IntegerArray QINJNOTArray(StackData* sd, IntegerArray a);
/* The destination r comes first and supplies the storage for the result, which is why the Assign
   forms have no variant with a StackData parameter. */
IntegerArray NOTArrayAssign(IntegerArray r, IntegerArray a);
IntegerArray ANDArray(IntegerArray a, IntegerArray b);
IntegerArray ORArray(IntegerArray a, IntegerArray b);
IntegerArray QINJANDArray(StackData* sd, IntegerArray a, IntegerArray b);
IntegerArray QINJORArray(StackData* sd, IntegerArray a, IntegerArray b);
IntegerArray ANDArrayAssign(IntegerArray r, IntegerArray a, IntegerArray b);
IntegerArray ORArrayAssign(IntegerArray r, IntegerArray a, IntegerArray b);

/* ==== in place ================================================================ */

RealArray RealFillAssign(double value, RealArray a);
/* The value comes first and the array to change last. The descriptor is passed by value, but its
   elements belong to the caller, so the change is visible there. */
IntegerArray IntegerFillAssign(int value, IntegerArray a);
StringArray StringFillAssign(const char* value, StringArray a);
RealArray RealIdentityAssign(int n, RealArray a);
IntegerArray IntegerIdentityAssign(int n, IntegerArray a);
/* a := b (sizes must match) */
void RealAssign(RealArray a, RealArray b);
/* The destination is the first argument, the opposite of IntegerPutSub, where the value comes
   first and the destination second. Both arguments have the same type, so swapping them compiles
   without a diagnostic. */
void IntegerAssign(IntegerArray a, IntegerArray b);
void StringAssign(StringArray a, StringArray b);
/* dst is a bare pointer without a length, so the caller must provide room for the elements of a. */
void CopySlice(double* dst, RealArray a);
RealArray RealSwitchMajorAssign(RealArray r, RealArray a);
IntegerArray IntegerSwitchMajorAssign(IntegerArray r, IntegerArray a);
StringArray StringSwitchMajorAssign(StringArray r, StringArray a);
/* Recursive workers of SwitchMajorAssign: dimension dim of r, row-major
 * position rpos in r, position apos in a, stride of a for this dimension. */
void RealCopyMajor(RealArray r, RealArray a, int dim, int rpos, int apos, int astride);
/* With r stored by rows and a by columns, a 2 x 3 array has stride 1 in a for its first dimension
   and 2 for its second. The element in row 2, column 1 then has row-major position 3 in r and
   position 1 in a, counted from 0. */
void IntegerCopyMajor(IntegerArray r, IntegerArray a, int dim, int rpos, int apos, int astride);
void StringCopyMajor(StringArray r, StringArray a, int dim, int rpos, int apos, int astride);

/* ==== sizes ====================================================================== */

int CommonNrElements(int ndims, const int* dims);
int RealNrElements(RealArray a);
int IntegerNrElements(IntegerArray a);
int StringNrElements(StringArray a);
int RecordNrElements(RecordArray a);
int RealMatchingSizes(RealArray a, RealArray b);
int IntegerMatchingSizes(IntegerArray a, IntegerArray b);
int StringMatchingSizes(StringArray a, StringArray b);
/* dims[i-1]; i from 1 to ndims */
int RealSize(int i, RealArray a);
/* The dimension number comes before the array and counts from 1. For a 4 x 7 array, dimension 2
   has size 7; 0 is outside the permitted range. */
int IntegerSize(int i, IntegerArray a);
int StringSize(int i, StringArray a);
int RecordSize(int i, RecordArray a);
IntegerArray RecordSizes(RecordArray a);

/* ==== reductions =================================================================== */

double Realsum(RealArray a);
double RealAbssum(RealArray a);
double Realmax(RealArray a);
double Realmin(RealArray a);
double Realproduct(RealArray a);
/* The result is an int, so a total beyond the int range cannot be represented. With 32-bit int,
   two elements of 1500000000 already exceed it. */
int Integersum(IntegerArray a);
int IntegerAbssum(IntegerArray a);
int Integermax(IntegerArray a);
int Integermin(IntegerArray a);
int Integerproduct(IntegerArray a);

/* ==== element access (1-based indices, one per dimension) ==================== */

int FindIndex(int ndims, const int* dims, va_list ap);
double RealElement(RealArray a, ...);
/* Indices are passed through the ellipsis without conversion, so each must be an int. Too few of
   them lead to reads of arguments that do not exist. */
int IntegerElement(IntegerArray a, ...);
char* StringElement(StringArray a, ...);
/* The new value precedes the array because the variable number of indices has to end the argument
   list. Being a named parameter, it is converted to double if an integer is given. */
void SetRealElement(double value, RealArray a, ...);
void SetIntegerElement(int value, IntegerArray a, ...);
void SetStringElement(const char* value, StringArray a, ...);
/* address of the addressed 8-byte slot */
double* RecordElement(RecordArray a, ...);

/* views: the i-th (0-based) block behind the first k dimensions */
RealArray RealLeading(int k, int i, RealArray a);
/* The block number i counts from 0, unlike the indices of the element functions. For a 3 x 4 x 5
   array, k = 1 and i = 2 select the 4 x 5 block that starts 40 elements in; k = 2 and i = 7 select
   the five elements from 35 on. As a view it shares its elements with a, so a write changes both. */
IntegerArray IntegerLeading(int k, int i, IntegerArray a);
StringArray StringLeading(int k, int i, StringArray a);
RecordArray RecordLeading(int k, int i, RecordArray a);

/* record slices; offset is the member's byte offset inside a record */
RealArray RecordArrayRealSlice(int offset, RecordArray r);
/* The offset is in bytes and not in slots, so a member in the second 8-byte slot of a record has
   offset 8. */
IntegerArray RecordArrayIntegerSlice(int offset, RecordArray r);
StringArray RecordArrayStringSlice(int offset, RecordArray r);
RealArray RecordArrayRealArraySlice(int offset, RecordArray r);
IntegerArray RecordArrayIntegerArraySlice(int offset, RecordArray r);
StringArray RecordArrayStringArraySlice(int offset, RecordArray r);

/* diagnostic print through the message functions */
void RealWrite(RealArray a);
void IntegerWrite(IntegerArray a);
void StringWrite(StringArray a);

double getMemory(const double* memory, int m, int n);
int putMemoryCond(int condition, double* memory, int m, int n, double value);

/* ==== subscripting ============================================================== */

enum SubscriptKind {
  /* The kind codes introduce the subscripts in the argument lists of the GetSub and PutSub
     families, and the values named beside each code follow it in that order. A subscript 2:5 is
     thus written as SubscriptRange, 2, 5. */
  SubscriptWhole = 0,     /* : */
  SubscriptRange = 1,     /* start, stop */
  /* The step stands in the middle, as in the model notation: 10:-2:4 is passed as 10, -2, 4 and
     selects 10, 8, 6, 4. RealRange and IntegerRange take the step last instead. */
  SubscriptRangeStep = 2, /* start, step, stop */
  /* The descriptor itself must be passed, not its address, because an argument of a different type
     cannot be detected in a variable argument list. */
  SubscriptVector = 3,    /* IntegerArray by value */
  SubscriptScalar = 4,    /* index */
  SubscriptEnd = 5
};

enum { num_VA_handler = 100 };

/* Decoded form of one subscript. kind decides which other fields have a meaning: start and stop
   for a range, step in addition for a stepped one, index for a scalar and vector for an index
   vector. Check kind before reading them. */
typedef struct SubscriptItem {
  int kind;
  int start;
  int step;
  int stop;
  int index;
  /* Holds a copy of the descriptor but not of the indices, so the index array must remain valid
     until the subscript has been used. */
  IntegerArray vector;
} SubscriptItem;

/* The list is passed by address so that arguments read here also advance the caller's list. The
   caller owns items, and capacity is the only information about its length. */
SubscriptItem* HandleVaList(va_list* ap, SubscriptItem* items, int capacity);

/* extraction: a[subscripts] as a new temporary */
RealArray RealGetSub(RealArray a, ...);
/* The extracted elements are a new temporary, so later changes to the result do not reach a. To
   change part of an array in place, use the PutSub forms. */
IntegerArray IntegerGetSub(IntegerArray a, ...);
StringArray StringGetSub(StringArray a, ...);
/* Here sd comes first, because the array has to be the last named parameter in front of the
   subscripts. */
RealArray QINJRealGetSub(StackData* sd, RealArray a, ...);
IntegerArray QINJIntegerGetSub(StackData* sd, IntegerArray a, ...);
StringArray QINJStringGetSub(StackData* sd, StringArray a, ...);

/* assignment: out[subscripts] := value */
void RealPutSub(RealArray value, RealArray out, ...);
/* The subscripts apply to out, not to value. out is passed by value, yet the assignment reaches
   the caller's elements because the descriptor refers to them. */
void IntegerPutSub(IntegerArray value, IntegerArray out, ...);
void StringPutSub(StringArray value, StringArray out, ...);
void QINJRealPutSub(StackData* sd, RealArray value, RealArray out, ...);
void QINJIntegerPutSub(StackData* sd, IntegerArray value, IntegerArray out, ...);

/* copy walks: destination position, destination dimension, source position,
 * source dimension, trailing block, current item, destination, source */
void RealFromSub(int r, int rd, int s, int sdim, int block, const SubscriptItem* item, RealArray res,
                 RealArray a);
/* Source and destination dimensions are counted separately because a scalar subscript uses up a
   source dimension without producing one in the result. For a[2, :] of a 3 x 4 array, the second
   source dimension fills the first and only destination dimension. */
void IntegerFromSub(int r, int rd, int s, int sdim, int block, const SubscriptItem* item,
                    IntegerArray res, IntegerArray a);
void StringFromSub(int r, int rd, int s, int sdim, int block, const SubscriptItem* item,
                   StringArray res, StringArray a);
void RealToSub(int t, int td, int s, int sdim, int block, const SubscriptItem* item, RealArray out,
               RealArray a);
/* Here the items describe positions in out, the reverse of the FromSub walks, where they select
   from the source. Positions and dimensions of the two sides must not be exchanged when a change
   is carried from one family to the other. */
void IntegerToSub(int t, int td, int s, int sdim, int block, const SubscriptItem* item,
                  IntegerArray out, IntegerArray a);
void StringToSub(int t, int td, int s, int sdim, int block, const SubscriptItem* item,
                 StringArray out, StringArray a);

/* ==== construction and conversion built-ins ===================================== */

/* {a1, ..., an}: n arrays by value */
RealArray RealArrayArray(int n, ...);
/* Each argument must be a descriptor of the same element type as the function. An IntegerArray is
   not converted in the list of RealArrayArray, so call RealConvertInteger on it first. Three
   vectors of length 4 form a 3 x 4 array. */
IntegerArray IntegerArrayArray(int n, ...);
StringArray StringArrayArray(int n, ...);
RealArray QINJRealArrayArray(StackData* sd, int n, ...);
IntegerArray QINJIntegerArrayArray(StackData* sd, int n, ...);
StringArray QINJStringArrayArray(StackData* sd, int n, ...);

/* cat(k, a1, ..., an) */
RealArray RealCat(int k, int n, ...);
/* k is the dimension to join along, counted from 1, and n the number of arrays that follow. Both
   are int and stand side by side, so swapping them compiles. Joining a 2 x 3 and a 4 x 3 array
   along k = 1 gives 6 x 3. */
IntegerArray IntegerCat(int k, int n, ...);
StringArray StringCat(int k, int n, ...);
RealArray QINJRealCat(StackData* sd, int k, int n, ...);
IntegerArray QINJIntegerCat(StackData* sd, int k, int n, ...);
StringArray QINJStringCat(StackData* sd, int k, int n, ...);

/* shape changes sharing the argument's data */
RealArray RealPromote(RealArray a, int n);
/* n is the number of dimensions wanted. Added dimensions have size 1 and come last, so a vector of
   length 3 promoted to two dimensions is 3 x 1. As the data is shared, a write to the result also
   changes a. */
IntegerArray IntegerPromote(IntegerArray a, int n);
StringArray StringPromote(StringArray a, int n);
RealArray QINJRealPromote(StackData* sd, RealArray a, int n);
IntegerArray QINJIntegerPromote(StackData* sd, IntegerArray a, int n);
StringArray QINJStringPromote(StackData* sd, StringArray a, int n);

double Realscalar(RealArray a);
/* Applies to an array with exactly one element, whatever its number of dimensions, for example one
   of size 1 x 1 x 1. */
int Integerscalar(IntegerArray a);
char* Stringscalar(StringArray a);

RealArray Realvector(RealArray a);
/* At most one dimension may be larger than 1: an array of size 1 x 5 x 1 becomes a vector of
   length 5. */
IntegerArray Integervector(IntegerArray a);
StringArray Stringvector(StringArray a);
RealArray QINJRealvector(StackData* sd, RealArray a);
IntegerArray QINJIntegervector(StackData* sd, IntegerArray a);
StringArray QINJStringvector(StackData* sd, StringArray a);

RealArray Realmatrix(RealArray a);
/* Dimensions after the second must have size 1. A vector of length 3 becomes a 3 x 1 matrix. */
IntegerArray Integermatrix(IntegerArray a);
StringArray Stringmatrix(StringArray a);
RealArray QINJRealmatrix(StackData* sd, RealArray a);
IntegerArray QINJIntegermatrix(StackData* sd, IntegerArray a);
StringArray QINJStringmatrix(StackData* sd, StringArray a);

RealArray Realtranspose(RealArray a);
/* The sizes are exchanged, which distinguishes this from IntegerSwitchMajor. A 2 x 3 matrix with
   the rows 1, 2, 3 and 4, 5, 6 becomes a 3 x 2 matrix with the rows 1, 4 and 2, 5 and 3, 6. */
IntegerArray Integertranspose(IntegerArray a);
StringArray Stringtranspose(StringArray a);
RealArray QINJRealtranspose(StackData* sd, RealArray a);
IntegerArray QINJIntegertranspose(StackData* sd, IntegerArray a);
StringArray QINJStringtranspose(StackData* sd, StringArray a);

RealArray RealsymmetricAssign(RealArray res, RealArray a);
/* The upper triangle is mirrored into the lower one, whose old values are ignored: rows 1, 2 and
   3, 4 become 1, 2 and 2, 4. The argument must be square. */
RealArray Realsymmetric(RealArray a);
IntegerArray Integersymmetric(IntegerArray a);
StringArray Stringsymmetric(StringArray a);
RealArray QINJRealsymmetric(StackData* sd, RealArray a);
IntegerArray QINJIntegersymmetric(StackData* sd, IntegerArray a);
StringArray QINJStringsymmetric(StackData* sd, StringArray a);

RealArray Realdiagonal(RealArray a);
/* A vector becomes a square matrix with zeros off the diagonal: {1, 2} gives the rows 1, 0 and 0,
   2. */
IntegerArray Integerdiagonal(IntegerArray a);
RealArray QINJRealdiagonal(StackData* sd, RealArray a);
IntegerArray QINJIntegerdiagonal(StackData* sd, IntegerArray a);

RealArray RealskewAssign(RealArray res, RealArray x);
IntegerArray IntegerskewAssign(IntegerArray res, IntegerArray x);
RealArray Realskew(RealArray x);
/* Takes a vector of length 3 and builds the matrix whose product with y equals the cross product
   of x and y. For {1, 2, 3} the rows are 0, -3, 2 and 3, 0, -1 and -2, 1, 0. */
IntegerArray Integerskew(IntegerArray x);
RealArray QINJRealskew(StackData* sd, RealArray x);
IntegerArray QINJIntegerskew(StackData* sd, IntegerArray x);

/* start:step:stop */
RealArray RealRange(double start, double stop, double step);
/* The step is the last parameter although it stands in the middle of the notation: 1:2:6 is
   IntegerRange(1, 6, 2) and gives 1, 3, 5. The stop value itself appears only if a whole number of
   steps reaches it. */
IntegerArray IntegerRange(int start, int stop, int step);
RealArray QINJRealRange(StackData* sd, double start, double stop, double step);
IntegerArray QINJIntegerRange(StackData* sd, int start, int stop, int step);

/* n counts points, not intervals, so the spacing is (x2 - x1)/(n - 1) and n must be at least 2.
   From 0 to 1 with n = 5 the values are 0, 0.25, 0.5, 0.75 and 1. */
RealArray linspace(double x1, double x2, int n);
RealArray QINJlinspace(StackData* sd, double x1, double x2, int n);

/* ==== arithmetic ============================================================== */

RealArray RealAddAssign(RealArray res, RealArray a, RealArray b);
RealArray RealAdd(RealArray a, RealArray b);
RealArray QINJRealAdd(StackData* sd, RealArray a, RealArray b);
IntegerArray IntegerAddAssign(IntegerArray res, IntegerArray a, IntegerArray b);
/* Elements are combined pairwise, so both arrays need the same sizes. The result keeps the int
   type, and its range limits the sums. */
IntegerArray IntegerAdd(IntegerArray a, IntegerArray b);
IntegerArray QINJIntegerAdd(StackData* sd, IntegerArray a, IntegerArray b);

RealArray RealSubtractAssign(RealArray res, RealArray a, RealArray b);
/* The operands keep their written order, a minus b, also in the form that has res in front of
   them. */
RealArray RealSubtract(RealArray a, RealArray b);
RealArray QINJRealSubtract(StackData* sd, RealArray a, RealArray b);
IntegerArray IntegerSubtractAssign(IntegerArray res, IntegerArray a, IntegerArray b);
IntegerArray IntegerSubtract(IntegerArray a, IntegerArray b);
IntegerArray QINJIntegerSubtract(StackData* sd, IntegerArray a, IntegerArray b);

/* x * a */
RealArray RealScaleAssign(RealArray res, double x, RealArray a);
RealArray RealScale(double x, RealArray a);
RealArray QINJRealScale(StackData* sd, double x, RealArray a);
IntegerArray IntegerScaleAssign(IntegerArray res, int x, IntegerArray a);
/* The scalar comes first, before the array, although either order means the same in the model. */
IntegerArray IntegerScale(int x, IntegerArray a);
IntegerArray QINJIntegerScale(StackData* sd, int x, IntegerArray a);

/* a / t */
RealArray RealScaleDiv(double t, RealArray a);
/* The divisor comes before the array, the reverse of the written order: t = 2 with the elements 6
   and 8 gives 3 and 4. */
RealArray QINJRealScaleDiv(StackData* sd, double t, RealArray a);

RealArray RealMinusAssign(RealArray res, RealArray a);
RealArray RealMinus(RealArray a);
RealArray QINJRealMinus(StackData* sd, RealArray a);
IntegerArray IntegerMinusAssign(IntegerArray res, IntegerArray a);
IntegerArray IntegerMinus(IntegerArray a);
IntegerArray QINJIntegerMinus(StackData* sd, IntegerArray a);

RealArray RealMultiplyMMAssign(RealArray res, RealArray a, RealArray b);
/* The columns of a must equal the rows of b: a 2 x 3 matrix times a 3 x 4 matrix gives 2 x 4. */
RealArray RealMultiplyMM(RealArray a, RealArray b);
RealArray QINJRealMultiplyMM(StackData* sd, RealArray a, RealArray b);
IntegerArray IntegerMultiplyMMAssign(IntegerArray res, IntegerArray a, IntegerArray b);
IntegerArray IntegerMultiplyMM(IntegerArray a, IntegerArray b);
IntegerArray QINJIntegerMultiplyMM(StackData* sd, IntegerArray a, IntegerArray b);

RealArray RealMultiplyMVAssign(RealArray res, RealArray a, RealArray b);
/* The vector stands on the right and its length must equal the columns of a: a 2 x 3 matrix times
   a vector of length 3 gives length 2. */
RealArray RealMultiplyMV(RealArray a, RealArray b);
RealArray QINJRealMultiplyMV(StackData* sd, RealArray a, RealArray b);
IntegerArray IntegerMultiplyMVAssign(IntegerArray res, IntegerArray a, IntegerArray b);
IntegerArray IntegerMultiplyMV(IntegerArray a, IntegerArray b);
IntegerArray QINJIntegerMultiplyMV(StackData* sd, IntegerArray a, IntegerArray b);

RealArray RealMultiplyVMAssign(RealArray res, RealArray a, RealArray b);
/* The vector stands on the left and its length must equal the rows of b: a vector of length 2
   times a 2 x 3 matrix gives length 3. */
RealArray RealMultiplyVM(RealArray a, RealArray b);
RealArray QINJRealMultiplyVM(StackData* sd, RealArray a, RealArray b);
IntegerArray IntegerMultiplyVMAssign(IntegerArray res, IntegerArray a, IntegerArray b);
IntegerArray IntegerMultiplyVM(IntegerArray a, IntegerArray b);
IntegerArray QINJIntegerMultiplyVM(StackData* sd, IntegerArray a, IntegerArray b);

/* The scalar product needs no array for its result, so there is no form with a StackData
   parameter. Both vectors must have the same length. */
double RealMultiplyVV(RealArray a, RealArray b);
int IntegerMultiplyVV(IntegerArray a, IntegerArray b);

RealArray Realouterproduct(RealArray a, RealArray b);
/* The lengths may differ, as each element of a multiplies the whole of b: {1, 2} and {3, 4} give
   the rows 3, 4 and 6, 8. */
RealArray QINJRealouterproduct(StackData* sd, RealArray a, RealArray b);
IntegerArray Integerouterproduct(IntegerArray a, IntegerArray b);
IntegerArray QINJIntegerouterproduct(StackData* sd, IntegerArray a, IntegerArray b);

RealArray RealcrossAssign(RealArray res, RealArray x, RealArray y);
/* Defined for vectors of length 3. The order matters, since exchanging x and y changes the sign:
   {1, 0, 0} and {0, 1, 0} give {0, 0, 1}. */
RealArray Realcross(RealArray x, RealArray y);
RealArray QINJRealcross(StackData* sd, RealArray x, RealArray y);
IntegerArray IntegercrossAssign(IntegerArray res, IntegerArray x, IntegerArray y);
IntegerArray Integercross(IntegerArray x, IntegerArray y);
IntegerArray QINJIntegercross(StackData* sd, IntegerArray x, IntegerArray y);

/* a^n for a square matrix; the result never shares a's elements */
RealArray RealPow(RealArray a, int n);
/* Because the elements are not shared, the result may be changed in place without affecting a,
   even for n = 1, where the values are equal. n = 0 stands for the identity matrix. */
RealArray QINJRealPow(StackData* sd, RealArray a, int n);
IntegerArray IntegerPow(IntegerArray a, int n);
IntegerArray QINJIntegerPow(StackData* sd, IntegerArray a, int n);

/* inverse of a square matrix; a singular matrix is an error (matrixop_inverse.cpp) */
RealArray RealInverse(RealArray A);
/* The failure for a singular matrix does not return to the caller, so there is no status to test
   after the call. */
RealArray QINJRealInverse(StackData* sd, RealArray A);

/* sum of |(a[i]-b[i]) / (|a[i]|+1)| */
double RealAbssumDiff(RealArray a, RealArray b);

/* element-wise forms of compiled scalar functions */
RealArray divScalar_For_1_0_1(StackData* sd, RealArray x, RealArray y);
RealArray multScalar_For_1_0_1(StackData* sd, RealArray x, RealArray y);
/* One exponent applies to the whole array, while the division and multiplication forms above take
   a second array. */
RealArray powScalar_For_1_0(StackData* sd, RealArray x, double e);

/* vector when-condition: returns 1 when any element fired */
int VectorWhenHandle(int flag, int* result, IntegerArray cond, IntegerArray evalRead,
                     IntegerArray evalWrite);

/* ==== matrix files ============================================================
 * Files are read without class check and written in binary form without
 * class.  An array of more than two dimensions (a String array of more than
 * one) is stored as the integer matrix "<name>.size" of its sizes followed
 * by all elements in one column; others as one dims[0] x dims[1] matrix
 * holding the row-major element block.  readMatrix and writeMatrix convert
 * to and from the file's column-major order instead.  Every failure is an
 * assertion failure. */

RealArray readMatrixAssign(const char* path, const char* name, int rows, int cols, RealArray a);
/* rows and cols are given by the caller; when they are not known beforehand, readMatrixSize
   supplies them. The elements are reordered from the file's columns to the array's rows. */
RealArray readMatrix(const char* path, const char* name, int rows, int cols);
RealArray QINJreadMatrix(const char* path, const char* name, int rows, int cols, StackData* sd);
/* {rows, columns} of the matrix called name */
IntegerArray readMatrixSizeAssign(const char* path, const char* name, IntegerArray v);
IntegerArray readMatrixSize(const char* path, const char* name);
IntegerArray QINJreadMatrixSize(const char* path, const char* name, StackData* sd);
/* Takes the element block without reordering, so it pairs with writeArrays, whereas readMatrix
   pairs with writeMatrix. A 2 x 3 array 1, 2, 3, 4, 5, 6 from writeArrays looks to a column-major
   reader like the rows 1, 3, 5 and 2, 4, 6. */
RealArray RealReadArray(const char* path, const char* name, int ndims);
/* ndims decides how the data is looked up: above two dimensions the sizes come from the separate
   "<name>.size" matrix. It must therefore agree with the number used when the array was written. */
IntegerArray IntegerReadArray(const char* path, const char* name, int ndims);
/* Strings switch to the separate size matrix above one dimension already, as a stored text matrix
   uses its columns for the characters. */
StringArray StringReadArray(const char* path, const char* name, int ndims);
RealArray QINJRealReadArray(const char* path, const char* name, int ndims, StackData* sd);
IntegerArray QINJIntegerReadArray(const char* path, const char* name, int ndims, StackData* sd);
StringArray QINJStringReadArray(const char* path, const char* name, int ndims, StackData* sd);
double RealReadScalar(const char* path, const char* name);
int IntegerReadScalar(const char* path, const char* name);
char* StringReadScalar(const char* path, const char* name);
double QINJRealReadScalar(const char* path, const char* name, StackData* sd);
int QINJIntegerReadScalar(const char* path, const char* name, StackData* sd);
char* QINJStringReadScalar(const char* path, const char* name, StackData* sd);
/* n x 2: the name of each matrix and "Integer", "Real" or "Unknown" */
StringArray readMATmatrices_M(const char* path);
StringArray QINJreadMATmatrices_M(const char* path, StackData* sd);
/* count values, each: name, type code (1 Integer, 3 Real, 4 String),
 * number of dimensions n, then the scalar (n 0) or the descriptor. */
void writeArrays(const char* path, int count, ...);
/* 1 when written; append keeps the file's other matrices and replaces the
 * file only after a complete write. */
int writeMatrix(const char* path, const char* name, int append, RealArray a);

#ifdef __cplusplus
}
#endif

#endif
