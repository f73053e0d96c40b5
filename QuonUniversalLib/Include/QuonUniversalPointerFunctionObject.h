/*
 * Wraps a plain function pointer behind FunctionInterfaceN, so it can go wherever other callables
 * of that interface go. Invoke forwards the arguments to the pointer. Clone returns a new heap
 * copy that the caller receives.
 */
#pragma once
// A callback bound to a plain function, such as the SDK's process-wide log sink.

#include "QuonUniversalAssert.h"
#include "QuonUniversalFunctionInterface.h"

#include <typeinfo>
#include <utility>

namespace Quon {
namespace Universal {

template <typename R, typename... Args>
class PointerFunctionObjectN : public FunctionInterfaceN<R, Args...> {
public:
    using Interface = FunctionInterfaceN<R, Args...>;
    using Function = R (*)(Args...);

    explicit PointerFunctionObjectN(Function function) : m_pFunction(function) {}

    R Invoke(Args... args) override
    {
        QUON_ASSERT(m_pFunction != NULL);
        // Arguments taken by value are moved into the call by std::forward; reference arguments
        // pass through unchanged.
        return m_pFunction(std::forward<Args>(args)...);
    }

    bool IsEmpty() const override { return m_pFunction == nullptr; }

    bool IsEqual(const Interface& other) const override
    {
        // The typeid test runs first, so the static_cast is reached only when other is exactly
        // this class; another wrapper kind holding the same address compares unequal.
        return typeid(other) == typeid(*this) &&
               static_cast<const PointerFunctionObjectN&>(other).m_pFunction == m_pFunction;
    }

    Interface* Clone() const override { return new PointerFunctionObjectN(*this); }

private:
    Function m_pFunction;
};

template <typename R, typename A1, typename A2>
using PointerFunctionObject2 = PointerFunctionObjectN<R, A1, A2>;

} // namespace Universal
} // namespace Quon
