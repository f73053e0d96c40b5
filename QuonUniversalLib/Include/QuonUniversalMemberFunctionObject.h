/*
 * Calling the binding applies the stored member pointer to the stored object pointer and forwards
 * the arguments. Two bindings are equal only when they have the same dynamic class and the same
 * pair of pointers. A clone copies just that pair, so it names the same object. FunctionPtrN
 * clones a binding only when IsEmpty is false.
 */
#pragma once
// A callback bound to an object and one of its member functions. The object is not owned and must
// outlive every holder that names it.

#include "QuonUniversalAssert.h"
#include "QuonUniversalFunctionInterface.h"

#include <typeinfo>
#include <utility>

namespace Quon {
namespace Universal {

template <typename C, typename R, typename... Args>
class MemberFunctionObjectN : public FunctionInterfaceN<R, Args...> {
public:
    using Interface = FunctionInterfaceN<R, Args...>;
    using Member = R (C::*)(Args...);

    MemberFunctionObjectN(C* object, Member member) : m_pObject(object), m_pMember(member) {}

    R Invoke(Args... args) override
    {
        // A null object or member fails here and ends the process in every build. Callers check
        // IsEmpty first.
        QUON_ASSERT(m_pObject != NULL);
        QUON_ASSERT(m_pMember != NULL);
        return (m_pObject->*m_pMember)(std::forward<Args>(args)...);
    }

    bool IsEmpty() const override { return m_pObject == nullptr || m_pMember == nullptr; }

    bool IsEqual(const Interface& other) const override
    {
        // This test makes the static_cast below valid. A binding of another class or signature is
        // unequal, even when it names the same object address.
        if (typeid(other) != typeid(*this))
            return false;
        const auto& binding = static_cast<const MemberFunctionObjectN&>(other);
        return binding.m_pObject == m_pObject && binding.m_pMember == m_pMember;
    }

    Interface* Clone() const override { return new MemberFunctionObjectN(*this); }

private:
    C* m_pObject;
    Member m_pMember;
};

template <typename C, typename R>
using MemberFunctionObject0 = MemberFunctionObjectN<C, R>;
template <typename C, typename R, typename A1>
using MemberFunctionObject1 = MemberFunctionObjectN<C, R, A1>;
template <typename C, typename R, typename A1, typename A2>
using MemberFunctionObject2 = MemberFunctionObjectN<C, R, A1, A2>;
template <typename C, typename R, typename A1, typename A2, typename A3>
using MemberFunctionObject3 = MemberFunctionObjectN<C, R, A1, A2, A3>;
template <typename C, typename R, typename A1, typename A2, typename A3, typename A4>
using MemberFunctionObject4 = MemberFunctionObjectN<C, R, A1, A2, A3, A4>;

} // namespace Universal
} // namespace Quon
