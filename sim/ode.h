// ODE inside sim: its header and the conversions between its matrices and
// slMatrix. Private to sim's .cpp files (and tests); the public headers of sim
// name ODE's records only as opaque pointers, so no other layer sees ODE.
#pragma once

#include <ode/ode.h>

#include <cstdarg>

#include "util/matrix.h"

void slSlToODEMatrix(const slMatrix *m, dReal *odeMatrix);
void slODEToSlMatrix(const dReal *odeMatrix, slMatrix *m);
// ODE's error and message handler: prints the message through slMessage.
void slODEErrorHandler(int errnum, const char *format, va_list args);
