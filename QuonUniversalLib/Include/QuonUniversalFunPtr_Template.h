#pragma once
// Owned, cloneable function objects of the base library: the interfaces per arity, member and
// plain-function bindings, and the owning holders. Callbacks and thread bodies are made of these.

#include "QuonUniversalFunctionInterface.h"
#include "QuonUniversalFunctionPtr.h"
#include "QuonUniversalMemberFunctionObject.h"
#include "QuonUniversalPointerFunctionObject.h"
