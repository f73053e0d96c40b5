#pragma once
// Synchronisation of the platform library: mutexes, events, waits, scoped locks, and the error
// class for Windows error codes.

#include "QuonPlatformBaseEventCondition.h"
#include "QuonPlatformBaseMutex.h"
#include "QuonPlatformBaseWaitObject.h"
#include "QuonPlatformEventCondition_Win.h"
#include "QuonPlatformMutex_Win.h"
#include "QuonPlatformScopedLock.h"
#include "QuonPlatformSystemError_Win.h"
#include "QuonPlatformWait.h"
