#pragma once
// The owning holder of one callback object. Copying or assigning a holder clones the held object;
// destroying it deletes the object. Owners guard assignment and invocation with their own lock.

#include "QuonUniversalAssert.h"
#include "QuonUniversalMemberFunctionObject.h"

#include <utility>

namespace Quon {
namespace Universal {

template <typename R, typename... Args>
class FunctionPtrN {
    struct NullTag;

public:
    using Interface = FunctionInterfaceN<R, Args...>;
    // The type of a literal null, the only value a holder may be compared with for "is it set".
    using NullType = const NullTag*;

    FunctionPtrN() = default;

    // Holds a clone of `function` when it is not empty.
    FunctionPtrN(const Interface& function) : m_pFunObj(CloneIfSet(&function)) {}

    // Holds a binding of `object` and `member`; a null object or member leaves the holder empty.
    template <typename C>
    FunctionPtrN(C* object, R (C::*member)(Args...))
    {
        const MemberFunctionObjectN<C, R, Args...> binding(object, member);
        m_pFunObj = CloneIfSet(&binding);
    }

    FunctionPtrN(const FunctionPtrN& other) : m_pFunObj(CloneIfSet(other.m_pFunObj)) {}

    FunctionPtrN& operator=(const FunctionPtrN& other)
    {
        if (this != &other) {
            delete m_pFunObj;
            m_pFunObj = CloneIfSet(other.m_pFunObj);
        }
        return *this;
    }

    ~FunctionPtrN() { delete m_pFunObj; }

    // Calls the held object. Callers test the holder first: invoking an empty one is an assertion.
    R Invoke(Args... args) const
    {
        QUON_ASSERT(m_pFunObj != NULL);
        return m_pFunObj->Invoke(std::forward<Args>(args)...);
    }

    // Empty: no object, or an object that binds nothing.
    bool IsEmpty() const { return m_pFunObj == nullptr || m_pFunObj->IsEmpty(); }

    // The held object, or null; the holder keeps it.
    const Interface* Get() const { return m_pFunObj; }

    bool operator==(NullType null) const
    {
        QUON_ASSERT(null == NullType(0));
        return IsEmpty();
    }
    bool operator!=(NullType null) const { return !(*this == null); }

    // Equal: the same holder, both empty, or held objects that bind the same target.
    bool operator==(const FunctionPtrN& other) const
    {
        if (this == &other)
            return true;
        if (IsEmpty() || other.IsEmpty())
            return IsEmpty() && other.IsEmpty();
        return m_pFunObj->IsEqual(*other.m_pFunObj);
    }
    bool operator!=(const FunctionPtrN& other) const { return !(*this == other); }

private:
    static Interface* CloneIfSet(const Interface* function)
    {
        return function != nullptr && !function->IsEmpty() ? function->Clone() : nullptr;
    }

    Interface* m_pFunObj = nullptr;
};

template <typename R>
using FunctionPtr0 = FunctionPtrN<R>;
template <typename R, typename A1>
using FunctionPtr1 = FunctionPtrN<R, A1>;
template <typename R, typename A1, typename A2>
using FunctionPtr2 = FunctionPtrN<R, A1, A2>;
template <typename R, typename A1, typename A2, typename A3>
using FunctionPtr3 = FunctionPtrN<R, A1, A2, A3>;
template <typename R, typename A1, typename A2, typename A3, typename A4>
using FunctionPtr4 = FunctionPtrN<R, A1, A2, A3, A4>;

} // namespace Universal
} // namespace Quon
