#pragma once
// The interface of an owned, cloneable callback with zero to four arguments. Callbacks that cross
// from the platform library upward, and every thread body, are such objects; their holders
// (FunctionPtr0 to FunctionPtr4) own one and clone it on assignment.

namespace Quon {
namespace Universal {

// One template serves every arity; FunctionInterface0 to FunctionInterface4 name it per arity.
template <typename R, typename... Args>
class FunctionInterfaceN {
public:
    virtual ~FunctionInterfaceN() = default;

    // Calls the bound target.
    virtual R Invoke(Args... args) = 0;
    // True when nothing callable is bound.
    virtual bool IsEmpty() const = 0;
    // True when `other` is of the same dynamic class and binds the same target.
    virtual bool IsEqual(const FunctionInterfaceN& other) const = 0;
    // A heap copy of the same dynamic class; the caller owns it.
    virtual FunctionInterfaceN* Clone() const = 0;
};

template <typename R>
using FunctionInterface0 = FunctionInterfaceN<R>;
template <typename R, typename A1>
using FunctionInterface1 = FunctionInterfaceN<R, A1>;
template <typename R, typename A1, typename A2>
using FunctionInterface2 = FunctionInterfaceN<R, A1, A2>;
template <typename R, typename A1, typename A2, typename A3>
using FunctionInterface3 = FunctionInterfaceN<R, A1, A2, A3>;
template <typename R, typename A1, typename A2, typename A3, typename A4>
using FunctionInterface4 = FunctionInterfaceN<R, A1, A2, A3, A4>;

} // namespace Universal
} // namespace Quon
