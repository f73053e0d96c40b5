/*
 * Keeps each object's waiters in an intrusive doubly linked FIFO list whose nodes belong to the
 * waiting threads. After a state change it offers the object to each waiter it now satisfies. All
 * of these functions run with the object's state lock held.
 */
#include "Win32PosixWaitableObject.h"

#include "Win32PosixWaiter.h"

namespace Quon {
namespace Platform {
namespace Win32Posix {

WaitableObject::~WaitableObject() = default;

void WaitableObject::OnWaiterAddedLocked() {}

void WaitableObject::OnWaitEndedLocked() {}

void WaitableObject::WakeWaitersLocked()
{
    WaitNode* node = m_firstWaiter;
    while (node != nullptr) {
        // next is read before Offer because a wait-any Offer unlinks this node, and the node's
        // stack frame may be gone as soon as its waiter returns.
        WaitNode* next = node->next;
        Waiter& waiter = *node->waiter;
        // The check is made per waiter because an earlier waiter's Offer may already have acquired
        // the object, and later waiters then find it unsignalled.
        if (IsSignalledFor(waiter.Thread()))
            waiter.Offer(*this, *node);
        node = next;
    }
}

void WaitableObject::LinkWaiterLocked(WaitNode& node)
{
    node.previous = m_lastWaiter;
    node.next = nullptr;
    if (m_lastWaiter != nullptr)
        m_lastWaiter->next = &node;
    else
        m_firstWaiter = &node;
    m_lastWaiter = &node;
    node.linked = true;
}

void WaitableObject::UnlinkWaiterLocked(WaitNode& node)
{
    // Unlinking twice is harmless: Offer may already have removed the node before the waiter's own
    // cleanup runs.
    if (!node.linked)
        return;
    if (node.previous != nullptr)
        node.previous->next = node.next;
    else
        m_firstWaiter = node.next;
    if (node.next != nullptr)
        node.next->previous = node.previous;
    else
        m_lastWaiter = node.previous;
    node.previous = node.next = nullptr;
    node.linked = false;
}

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
