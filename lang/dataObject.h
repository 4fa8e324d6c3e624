// The instance copy: the values of one instance's variables copied into
// another instance of the same class, variable by variable through the
// normal load and store paths, so every reference the destination ends up
// holding is one it owns. Only the variables the class itself declares are
// copied, never inherited ones; object, pointer, data and hash variables keep
// the destination's own values.
#pragma once

struct zaInstance;
struct zaVar;

// 0, or -1 when the two are not instances of the same class (nothing copied).
int zaDataCopyObject(zaInstance *source, zaInstance *destination);
// One variable; 0, or -1 for a type that is not copied.
int zaDataCopyVar(const zaVar *variable, zaInstance *source, zaInstance *destination);
// One array variable, element by element for strings; always 0.
int zaDataCopyArray(const zaVar *variable, zaInstance *source, zaInstance *destination);
