/* The instance's internal result file: samples of every declared variable
 * buffered in a ring of 384 slots and written as a trajectory file (class
 * "Atrajectory", "data_2" row by row) named after the instance.  Only
 * switched on by __enableResultStoring. */
#ifndef QIN_RESULT_FILE_H
#define QIN_RESULT_FILE_H

#include "fmu_component.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { kResultRingSize = 384, kResultChunk = 64 };

/* 0, or 1 after a failed declare phase; any other failure switches result
 * storing off with a warning and answers 0. */
int result_setup(FmuComponent* c);
/* 0, or non-zero when out of memory or a write failed. */
int result_sample(FmuComponent* c, int force);
int result_flush(FmuComponent* c);
/* Last sample, flush, close and free; 1 leaves the buffer allocated. */
int result_teardown(FmuComponent* c);
/* Frees the buffer whatever state it is in (free and reset). */
void result_release(FmuComponent* c);
int allocate_chunk_content(FmuComponent* c);
/* A sample at a call site of the FMI layer (flushed when asked), when
 * result storing is on; a failure is reported for the call name and
 * answers fmi2Fatal. */
fmi2Status result_sample_at(FmuComponent* c, const char* name, int force, int flush);

/* The name the next set-up would use for this instance name (for tests
 * and the set-up itself); 0 when it does not fit in 255 characters. */
int result_file_name(const char* instanceName, int setupNumber, char* out, size_t size);

#ifdef __cplusplus
}
#endif

#endif
