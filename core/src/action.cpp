// The record shapes of action.h, anchor.h and snapshot.h have no operations; this unit makes sure
// their headers stand on their own.
#include "corvane/core/action.h"
