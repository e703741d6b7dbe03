// WrittenContextForms.h - the received context groups known to be in written
// form (ContextGroupBytes.h), remembered per thread.
//
// A received group can be passed on into a reply as it came exactly when
// its bytes are the written form of the record they read as. A batch finds
// that out by writing the record and comparing the two, and notes a match
// here, so that the next batch with the same group (the common case: a
// caller sends its context again and again) skips both the reading and the
// writing. Whether bytes are a written form depends on the bytes alone, so
// what is noted never goes stale.
//
// Each thread keeps the last few forms noted on it (the oldest is replaced);
// no lock, nothing shared between threads, nothing to release when a thread
// ends (plain storage: a plug-in library with it can still be unloaded).
#ifndef ORVA_WRITTEN_CONTEXT_FORMS_H
#define ORVA_WRITTEN_CONTEXT_FORMS_H

#include "model/ContextGroupBytes.h"

// True when this thread noted exactly these bytes.
[[nodiscard]] bool IsKnownWrittenContext(const ContextGroupBytes& group);
// Notes bytes found to be the written form of their record (REQUIRES: they
// are; a wrong note would pass a group on unnormalised).
void NoteWrittenContext(const ContextGroupBytes& group);

#endif // ORVA_WRITTEN_CONTEXT_FORMS_H
