#pragma once
// Progress reporting: tasks and the providers they report to.

#include "QuonUniversalProgressProvider.h"
#include "QuonUniversalProgressTask.h"
