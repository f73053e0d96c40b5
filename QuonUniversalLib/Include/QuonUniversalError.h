#pragma once
// Errors of the base library: the error family, module error codes and their texts, typed copies
// for throwing, the throw-site helpers and the error dispatcher.

#include "QuonUniversalErrorCopy.h"
#include "QuonUniversalErrorDispatcher.h"
#include "QuonUniversalInternalError.h"
#include "QuonUniversalModuleError.h"
#include "QuonUniversalModuleErrorTable.h"
#include "QuonUniversalStandardError.h"
#include "QuonUniversalStdExceptionError.h"
#include "QuonUniversalUniversalError.h"
