/*
 * Keeps the camera's properties in the camera's list order, each made of a descriptor and a state,
 * and tells the owner when properties are added, removed or changed. Property lists, descriptors
 * and states arrive through the Apply methods. A property can be read only once both halves have
 * come with the same type, and ApplyPropertyList asks for the halves still missing.
 * SetPropertyValue sends writes, which stay pending until a state with the written value ends them
 * or ExpireHeldAnswers times them out. All members share m_mutex and a byte count held to the
 * configured limits, and the description phase ends when nothing is missing or its deadline
 * passes.
 */
#include "VrexPropertyModel.h"

#include "QuonPlatformScopedLock.h"
#include "QuonUniversalAssert.h"
#include "QuonUniversalError.h"
#include "QuonUniversalLogMsg.h"
#include "VrexDeviceControlMessages.h"

#include <algorithm>
#include <exception>
#include <set>
#include <utility>

namespace Quon {
namespace Vrex {
namespace DeviceControl {

using Platform::ScopedLock;

namespace {

// Never a property id: ApplyDescriptor and ApplyState refuse it, as they refuse 0.
const std::uint32_t kInvalidId = 0xFFFFFFFFu;
// Only a Word attribute whose value has this type fills descriptor.word.
const std::uint32_t kUnsignedWordType = 6;
const wchar_t* const kSetPropertyContext = L"Vrex device control set property.";

bool IsKnownUserLevel(std::uint32_t userLevel)
{
    // An unknown level only draws a warning in ApplyDescriptor; the descriptor is still taken.
    return userLevel == 0 || userLevel == 10 || userLevel == 11 || userLevel == 20;
}

// A default, minimum or maximum that no attribute has filled yet (or only with a value the camera
// marked not valid).
bool IsEmptySlot(const ValueEntry& slot)
{
    return slot.value.GetType() == 0 || slot.value.GetFlag() != 0;
}

// Sorts the attributes into the fields they fill; what fills nothing is warned about and stays
// in the attribute list only.
void FillFromAttributes(PropertyDescriptor& descriptor)
{
    // Every derived field is reset first, so a descriptor filled twice keeps nothing from an
    // earlier pass and the result depends only on the attribute order.
    descriptor.valueList.clear();
    descriptor.defaultValue = ValueEntry();
    descriptor.minimum = ValueEntry();
    descriptor.maximum = ValueEntry();
    descriptor.word = 0;
    for (std::size_t index = 0; index < descriptor.attributes.size(); ++index) {
        const PropertyAttribute& attribute = descriptor.attributes[index];
        const std::uint32_t valueType = attribute.value.value.GetType();
        const bool ofDescriptorType = valueType == descriptor.type;
        ValueEntry* slot = nullptr;
        switch (attribute.kind) {
        case kAttribute_ValueListEntry:
            if (ofDescriptorType) {
                // Value list entries keep their order; an entry of another type falls through to
                // the warning.
                descriptor.valueList.push_back(attribute.value);
                continue;
            }
            break;
        case kAttribute_Default:
            slot = &descriptor.defaultValue;
            break;
        case kAttribute_Minimum:
            slot = &descriptor.minimum;
            break;
        case kAttribute_Maximum:
            slot = &descriptor.maximum;
            break;
        case kAttribute_Word:
            // Only the first non-zero Word of that type sticks: a zero leaves word at 0, so a
            // later Word may still fill it.
            if (valueType == kUnsignedWordType && descriptor.word == 0) {
                attribute.value.value.GetValue(descriptor.word);
                continue;
            }
            break;
        default:
            break;
        }
        // The first default, minimum or maximum of the descriptor's type fills its slot; a later
        // one draws a warning, unless the slot holds a value marked not valid, which the later one
        // replaces.
        if (slot != nullptr && ofDescriptorType && IsEmptySlot(*slot)) {
            *slot = attribute.value;
            continue;
        }
        Universal::LogWarning(L"Vrex ch2 property descriptor (id=%u) ignoring attribute %lu (type=%u). [%hs]",
                              static_cast<unsigned>(descriptor.id), static_cast<unsigned long>(index),
                              static_cast<unsigned>(attribute.kind), descriptor.Name().c_str());
    }
}

// The list without ids 0 and without later copies of an id, each dropped kind warned about once.
std::vector<std::uint32_t> CleanPropertyList(const std::vector<std::uint32_t>& propertyIds)
{
    // Example: [5, 0, 5, 7, 0] gives [5, 7], with one warning for the zeros and one for 5.
    std::vector<std::uint32_t> cleaned;
    std::set<std::uint32_t> seen;
    std::set<std::uint32_t> duplicated;
    bool undefined = false;
    for (const std::uint32_t id : propertyIds) {
        if (id == 0)
            undefined = true;
        else if (seen.insert(id).second)
            cleaned.push_back(id);
        else
            duplicated.insert(id);
    }
    if (undefined)
        Universal::LogWarning(L"Vrex ch2 ignoring undefined ids in property list.");
    // Duplicate warnings follow the order in which the ids first appear, once per id however many
    // copies came.
    for (const std::uint32_t id : cleaned) {
        if (duplicated.count(id) != 0)
            Universal::LogWarning(L"Vrex ch2 ignoring duplicate id (%u) in property list.", static_cast<unsigned>(id));
    }
    return cleaned;
}

} // namespace

// owner is kept by reference, so it must outlive the model; every notification and request goes
// through it.
PropertyModel::PropertyModel(PropertyModelOwnerInterface& owner, const PropertyMemoryLimits& limits)
    : m_owner(owner), m_limits(limits)
{
}

// Updates -----------------------------------------------------------------------------------------

void PropertyModel::ApplyPropertyList(std::vector<std::uint32_t> propertyIds)
{
    // After cleaning, the list below holds each non-zero id once, which the cursor walk relies on.
    const std::vector<std::uint32_t> listed = CleanPropertyList(propertyIds);
    const std::set<std::uint32_t> listedSet(listed.begin(), listed.end());
    std::vector<std::uint32_t> removed;
    {
        ScopedLock lock(m_mutex);
        // Drops every held property the list no longer names, including ones added from unlisted
        // replies, and returns its bytes to the budget.
        for (auto property = m_propList.begin(); property != m_propList.end();) {
            if (listedSet.count(property->id) != 0) {
                ++property;
                continue;
            }
            // Only complete properties were announced as added, so only they are announced as
            // removed.
            if (property->IsComplete())
                removed.push_back(property->id);
            Release(*property);
            m_propMap.erase(property->id);
            m_heldAnswers.erase(property->id);
            // Erasing from a std::list leaves the iterators that m_propMap holds for other entries
            // valid.
            property = m_propList.erase(property);
        }
        // Walk the camera's order with a cursor: what is in place stays, what is elsewhere moves
        // in front of the cursor, what is new is inserted there.
        auto cursor = m_propList.begin();
        // Example: with the list [A, C] and listed [C, A, D], C moves in front of A, the cursor
        // steps past A, and D is inserted at the end, giving [C, A, D].
        for (const std::uint32_t id : listed) {
            if (cursor != m_propList.end() && cursor->id == id) {
                ++cursor;
                continue;
            }
            const auto known = m_propMap.find(id);
            if (known != m_propMap.end()) {
                // splice moves the node within the same list, so its iterator in m_propMap stays
                // valid and the cursor does not move.
                m_propList.splice(cursor, m_propList, known->second.property);
                continue;
            }
            // A new property has neither half yet, so not every descriptor is present any more.
            m_allDescriptors.Reset();
            Property added;
            added.id = id;
            const auto inserted = m_propList.insert(cursor, std::move(added));
            QUON_ASSERT(inserted != m_propList.end());
            m_propMap.emplace(id, PropertyElement(inserted));
        }
    }
    // Raised after the lock is released.
    if (!removed.empty())
        m_owner.RaisePropertyNotification(kPropertyNotify_Removed, removed);

    std::vector<std::uint32_t> missing;
    {
        ScopedLock lock(m_mutex);
        // The list may have removed the last incomplete property, so the event and the description
        // phase are checked again.
        UpdateAllDescriptorsEvent();
        FindMissing(&missing);
        // Each missing id gets a state request recorded as one sent without a write, matching the
        // SendGetPropState below.
        for (const std::uint32_t id : missing)
            m_propMap.at(id).stateRequests.Sent(false);
    }
    // The requests go out after the lock is released, and both halves are asked for even if one of
    // them has already come.
    for (const std::uint32_t id : missing) {
        m_owner.SendGetPropDesc(id);
        m_owner.SendGetPropState(id);
    }
}

void PropertyModel::ApplyDescriptor(PropertyDescriptor descriptor)
{
    const std::uint32_t id = descriptor.id;
    const char* name = descriptor.Name().c_str();
    // 0 and kInvalidId are refused before anything that would use the id.
    if (id == 0 || id == kInvalidId) {
        Universal::LogError(L"Vrex ch2 property descriptor with invalid id = %u. [%hs]", static_cast<unsigned>(id), name);
        return;
    }
    if (descriptor.type == 0) {
        Universal::LogError(L"Vrex ch2 property descriptor (id=%u) has undefined type. [%hs]", static_cast<unsigned>(id),
                            name);
        return;
    }
    // Unknown flags and user levels draw a warning but do not refuse the descriptor.
    if ((descriptor.flags & ~static_cast<std::uint32_t>(kDescriptorFlags_All)) != 0)
        Universal::LogWarning(L"Vrex ch2 property descriptor (id=%u) has unknown flags (0x%X). [%hs]",
                              static_cast<unsigned>(id), static_cast<unsigned>(descriptor.flags), name);
    if (!IsKnownUserLevel(descriptor.userLevel))
        Universal::LogWarning(L"Vrex ch2 property descriptor (id=%u) has unknown user level (%u). [%hs]",
                              static_cast<unsigned>(id), static_cast<unsigned>(descriptor.userLevel), name);
    // Example: id 42 with display index 0 gets display index 42.
    if (descriptor.displayIndex == 0)
        descriptor.displayIndex = id;
    FillFromAttributes(descriptor);
    // Measured after the attributes are sorted; it is checked against the per-descriptor limit
    // here and against the total budget under the lock.
    const std::size_t heapBytes = HeapBytes(descriptor);
    if (heapBytes > m_limits.descriptor) {
        Universal::LogError(
            L"Vrex ch2 property descriptor (id=%u) refused: it takes %llu bytes, more than the %llu a descriptor may "
            L"take. [%hs]",
            static_cast<unsigned>(id), static_cast<unsigned long long>(heapBytes),
            static_cast<unsigned long long>(m_limits.descriptor), descriptor.Name().c_str());
        return;
    }

    ScopedLock lock(m_mutex);
    const auto known = m_propMap.find(id);
    // A descriptor for an id no list named becomes a new, incomplete entry at the end; it cannot
    // complete until its state comes too.
    if (known == m_propMap.end()) {
        if (!FitsBudget(0, heapBytes, L"descriptor", id, descriptor.Name()))
            return;
        if (Property* added = AppendUnlisted(id, L"descriptor", descriptor.Name()))
            TakeDescriptor(*added, std::move(descriptor));
        return;
    }
    Property& property = *known->second.property;
    QUON_ASSERT(property.id == descriptor.id);
    // An incomplete property takes the descriptor and becomes complete if its state has already
    // come with the same type.
    if (!property.IsComplete()) {
        if (!FitsBudget(HeapBytes(property.descriptor), heapBytes, L"descriptor", id, descriptor.Name()))
            return;
        TakeDescriptor(property, std::move(descriptor));
        CompleteIfReady(property);
    } else if (property.type != descriptor.type) {
        // A complete property keeps its type: a descriptor of another type is logged and dropped.
        Universal::LogError(L"Vrex ch2 property descriptor (id=%u) type mismatch. [%hs]", static_cast<unsigned>(id),
                            descriptor.Name().c_str());
    } else if (property.descriptor != descriptor) {
        // An identical descriptor changes nothing and raises no notification.
        if (!FitsBudget(HeapBytes(property.descriptor), heapBytes, L"descriptor", id, descriptor.Name()))
            return;
        TakeDescriptor(property, std::move(descriptor));
        m_owner.RaisePropertyNotification(kPropertyNotify_DescriptorChange, {id});
    }
}

void PropertyModel::ApplyState(PropertyState state)
{
    const std::uint32_t id = state.id;
    if (id == 0 || id == kInvalidId) {
        Universal::LogError(L"Vrex ch2 property state with invalid id = %u. [%hs]", static_cast<unsigned>(id),
                            GetPropertyName(id).c_str());
        return;
    }
    if (state.type == 0) {
        Universal::LogError(L"Vrex ch2 property state (id=%u) has undefined type. [%hs]", static_cast<unsigned>(id),
                            GetPropertyName(id).c_str());
        return;
    }
    if ((state.flags & ~static_cast<std::uint32_t>(kStateFlags_All)) != 0)
        Universal::LogWarning(L"Vrex ch2 property state (id=%u) has unknown flags (0x%X). [%hs]",
                              static_cast<unsigned>(id), static_cast<unsigned>(state.flags),
                              GetPropertyName(id).c_str());
    // The state's not-valid flag is copied onto the value's own flag, so the value carries it
    // wherever it is read.
    if ((state.flags & kStateFlag_NotValid) != 0)
        state.value.value.SetFlag(1);
    const std::size_t heapBytes = HeapBytes(state);

    ScopedLock lock(m_mutex);
    const auto known = m_propMap.find(id);
    // A state for an unlisted id starts a new entry at the end, which stays incomplete until its
    // descriptor comes.
    if (known == m_propMap.end()) {
        if (!FitsBudget(0, heapBytes, L"state", id, std::string()))
            return;
        if (Property* added = AppendUnlisted(id, L"state", std::string()))
            TakeState(*added, std::move(state));
        return;
    }
    PropertyElement& element = known->second;
    Property& property = *element.property;
    QUON_ASSERT(property.id == state.id);
    // A state refused for its size is as if it had not come: it answers no request.
    if (!FitsBudget(HeapBytes(property.state), heapBytes, L"state", id, property.descriptor.Name()))
        return;
    // A state of the value written last is the camera taking the write, whether it is the camera's
    // announcement or the answer to the write's request; that announcement answers no request. Any
    // other state answers the oldest request still open, which may be one sent before the write.
    const bool wasPending = element.pending;
    const bool takesWrite = wasPending && state.value.value == element.pendingValue;
    // Example: after a write of 5, a state of 5 takes the write and ends it, while a state of 3
    // answering a request sent before the write is held and the write stays pending.
    const bool answersEarlier = !takesWrite && element.stateRequests.ReplyPredatesAChange() && wasPending;
    // Every state that is not an earlier answer ends the write, including one that came with no
    // write pending.
    if (!answersEarlier) {
        EndWrite(id, element);
    } else if (!element.answerHeld) {
        // It may be the write's own answer all the same (see SetPropertyValue): if nothing ends
        // the write before its requests expire, the held state is announced as its change.
        element.answerHeld = true;
        m_heldAnswers.insert(id);
        // The owner is asked to call ExpireHeldAnswers later, and m_heldAnswers is the set that
        // call walks; this happens only once per held answer.
        m_owner.ScheduleAnswerExpiry();
    }
    // An incomplete property takes the state whatever the write status, and may complete now.
    if (!property.IsComplete()) {
        TakeState(property, std::move(state));
        CompleteIfReady(property);
    } else if (property.type != state.type) {
        Universal::LogError(L"Vrex ch2 property state (id=%u) type mismatch. [%hs]", static_cast<unsigned>(id),
                            property.descriptor.Name().c_str());
    } else if (answersEarlier) {
        // The camera's value from before the write: held for reads, but the write waits on, and a
        // client waiting for the write's change must not take this one for it.
        TakeState(property, std::move(state));
    } else if (wasPending || property.state != state) {
        // A state that ends a write is announced even when its value equals the one held, so a
        // client waiting on the write sees it.
        TakeState(property, std::move(state));
        m_owner.RaisePropertyNotification(kPropertyNotify_StateChange, {id});
    }
}

bool PropertyModel::SetPropertyValue(std::uint32_t propertyId, const Value& value)
{
    try {
        // A value marked not valid or without a type is refused with false, before any check that
        // throws.
        if (value.GetFlag() != 0 || value.GetType() == 0)
            return false;
        // A write carries exactly one element, or any length for types without a fixed element;
        // and never more than the message can carry. Both are checked before anything changes.
        const std::uint64_t elementSize = Value::GetElementSize(value.GetType());
        // Example: for a type with a 4-byte element, an 8-byte value throws; a type whose element
        // size is 0 takes any length.
        if (elementSize != 0 && value.GetSize() != elementSize)
            Universal::ThrowInternalError(Universal::ModuleError(Universal::kErrorInvalidSize, kSetPropertyContext),
                                          QUON_SOURCE_LOCATION, nullptr);
        CheckSetValueSize(value);

        ScopedLock lock(m_mutex);
        const auto known = m_propMap.find(propertyId);
        // An unknown or incomplete property is refused with false, while a type mismatch below
        // throws instead.
        if (known == m_propMap.end() || !known->second.property->IsComplete())
            return false;
        const Property& property = *known->second.property;
        if (value.GetType() != property.type)
            Universal::ThrowInternalError(Universal::ModuleError(Universal::kErrorInvalidDataType, kSetPropertyContext),
                                          QUON_SOURCE_LOCATION, nullptr);
        // The flags checked are those of the last state taken, which may be a state held from
        // before an earlier write.
        if ((property.state.flags & kStateFlag_Disabled) != 0) {
            Universal::LogWarning(L"Vrex ch2 Ignoring attempt to set disabled property (id=%u)",
                                  static_cast<unsigned>(propertyId));
            return false;
        }
        if ((property.state.flags & kStateFlag_ReadOnly) != 0) {
            Universal::LogWarning(L"Vrex ch2 Ignoring attempt to set read-only property (id=%u)",
                                  static_cast<unsigned>(propertyId));
            return false;
        }
        // Pending only once the owner took the write: one it refuses throws and changes nothing.
        m_owner.SendSetPropValue(propertyId, value);
        // m_mutex stays held across both sends, so ApplyState, which takes the same mutex, cannot
        // run on another thread until the write is marked pending; Sent(true) below records this
        // request as one sent with a write.
        m_owner.SendGetPropState(propertyId);
        PropertyElement& element = known->second;
        element.pending = true;
        // ApplyState compares incoming states with pendingValue to recognise the camera taking the
        // write.
        element.pendingValue = value;
        element.stateRequests.Sent(true);
        return true;
    } catch (const std::exception& exception) {
        // Any standard exception, from the checks or from the owner's sends, leaves as an internal
        // error.
        Universal::ThrowInternalError(Universal::StdExceptionError(exception), QUON_SOURCE_LOCATION, nullptr);
    }
}

std::uint64_t PropertyModel::ExpireHeldAnswers(std::uint64_t nowTick)
{
    ScopedLock lock(m_mutex);
    std::vector<std::uint32_t> expired;
    // Stays 0 when no held answer remains; otherwise it ends as the earliest tick at which one
    // still will expire.
    std::uint64_t nextExpiry = 0;
    for (auto held = m_heldAnswers.begin(); held != m_heldAnswers.end();) {
        const auto known = m_propMap.find(*held);
        QUON_ASSERT(known != m_propMap.end());
        PropertyElement& element = known->second;
        const std::uint64_t expiry = element.stateRequests.ExpiryTick();
        // Example: held answers expiring at 120 and 150, checked at 130, end the first, keep the
        // second and return 150.
        if (nowTick < expiry) {
            nextExpiry = nextExpiry == 0 ? expiry : std::min(nextExpiry, expiry);
            ++held;
            continue;
        }
        // Nothing ended the write in time, so the held state, already stored in the property, is
        // announced as its change and the open requests are forgotten.
        element.pending = false;
        element.answerHeld = false;
        element.stateRequests = PendingRequests();
        expired.push_back(*held);
        held = m_heldAnswers.erase(held);
    }
    // One notification carries every expired id, and it is raised while the mutex is held.
    if (!expired.empty())
        m_owner.RaisePropertyNotification(kPropertyNotify_StateChange, expired);
    return nextExpiry;
}

void PropertyModel::Clear()
{
    ScopedLock lock(m_mutex);
    // Drops every property and sets the byte count directly; m_propListRequested is kept, so a
    // list request still counts as missing.
    m_heldAnswers.clear();
    m_propMap.clear();
    m_propList.clear();
    m_heldBytes = 0;
    m_allDescriptors.Reset();
    m_described = false;
    m_descriptionDeadline = 0;
}

void PropertyModel::BeginDescription(std::uint64_t deadlineTick)
{
    ScopedLock lock(m_mutex);
    // Once the phase has ended, a later call changes nothing; a deadline of 0 sets none, since 0
    // means no deadline throughout.
    if (!m_described)
        m_descriptionDeadline = deadlineTick;
}

std::uint64_t PropertyModel::ExpireDescription(std::uint64_t nowTick)
{
    ScopedLock lock(m_mutex);
    // Returns the deadline still to wait for, or 0 when there is none.
    if (m_descriptionDeadline == 0 || nowTick < m_descriptionDeadline)
        return m_descriptionDeadline;
    // A reached deadline ends the phase even with properties still missing.
    EndDescription();
    return 0;
}

bool PropertyModel::ReadDescribed(const std::function<void()>& read) const
{
    ScopedLock lock(m_mutex);
    // read runs with m_mutex held and only after the description phase has ended.
    if (!m_described)
        return false;
    read();
    return true;
}

bool PropertyModel::IsDescribed() const
{
    ScopedLock lock(m_mutex);
    return m_described;
}

void PropertyModel::SetPropertyListRequested(bool requested)
{
    ScopedLock lock(m_mutex);
    // While a requested list has not been applied, FindMissing reports something missing.
    m_propListRequested = requested;
    // The list may be the last thing missing: every property it names may have come before it.
    UpdateAllDescriptorsEvent();
}

// Reads -------------------------------------------------------------------------------------------

bool PropertyModel::GetProperty(std::uint32_t propertyId, Property& property) const
{
    ScopedLock lock(m_mutex);
    // Incomplete properties are never handed out, and the copy is taken under the lock.
    const Property* found = FindComplete(propertyId);
    if (found != nullptr)
        property = *found;
    return found != nullptr;
}

bool PropertyModel::GetPropertyDescriptor(std::uint32_t propertyId, PropertyDescriptor& descriptor) const
{
    ScopedLock lock(m_mutex);
    const Property* found = FindComplete(propertyId);
    if (found != nullptr)
        descriptor = found->descriptor;
    return found != nullptr;
}

bool PropertyModel::GetPropertyState(std::uint32_t propertyId, PropertyState& state) const
{
    ScopedLock lock(m_mutex);
    const Property* found = FindComplete(propertyId);
    if (found != nullptr)
        state = found->state;
    return found != nullptr;
}

std::uint32_t PropertyModel::GetPropertyType(std::uint32_t propertyId) const
{
    ScopedLock lock(m_mutex);
    const Property* found = FindComplete(propertyId);
    // 0 is never a complete property's type, so it tells the caller the property is unknown or
    // incomplete.
    return found != nullptr ? found->type : 0;
}

bool PropertyModel::IsPropertyKnown(std::uint32_t propertyId) const
{
    ScopedLock lock(m_mutex);
    return FindComplete(propertyId) != nullptr;
}

std::vector<std::uint32_t> PropertyModel::GetPropertyIds() const
{
    ScopedLock lock(m_mutex);
    std::vector<std::uint32_t> ids;
    // Ids come in list order: the camera's order first, then ids added from unlisted replies.
    for (const Property& property : m_propList) {
        if (property.IsComplete())
            ids.push_back(property.id);
    }
    return ids;
}

std::list<Property> PropertyModel::GetPropertyList() const
{
    ScopedLock lock(m_mutex);
    std::list<Property> properties;
    for (const Property& property : m_propList) {
        if (property.IsComplete())
            properties.push_back(property);
    }
    return properties;
}

std::string PropertyModel::GetPropertyName(std::uint32_t propertyId) const
{
    ScopedLock lock(m_mutex);
    const auto known = m_propMap.find(propertyId);
    // Unlike the other reads, this also names incomplete properties, and gives an empty string for
    // unknown ids.
    return known != m_propMap.end() ? known->second.property->descriptor.Name() : std::string();
}

bool PropertyModel::FindMissing(std::vector<std::uint32_t>* missingIds) const
{
    ScopedLock lock(m_mutex);
    if (missingIds != nullptr)
        missingIds->clear();
    // Having no properties at all counts as missing, so the all-descriptors event stays reset
    // before the first list.
    if (m_propList.empty())
        return true;
    bool missing = false;
    for (const Property& property : m_propList) {
        if (property.IsComplete())
            continue;
        missing = true;
        // Without an output vector, the first gap is enough.
        if (missingIds == nullptr)
            break;
        missingIds->push_back(property.id);
    }
    // An outstanding list request counts as missing even when every listed property is complete.
    return missing || m_propListRequested;
}

std::size_t PropertyModel::GetHeldBytes() const
{
    ScopedLock lock(m_mutex);
    return m_heldBytes;
}

// Helpers, called with the mutex held -------------------------------------------------------------

const Property* PropertyModel::FindComplete(std::uint32_t propertyId) const
{
    // Callers hold m_mutex; the pointer points into m_propList and is valid only until that entry
    // is erased.
    const auto known = m_propMap.find(propertyId);
    if (known == m_propMap.end() || !known->second.property->IsComplete())
        return nullptr;
    return &*known->second.property;
}

Property* PropertyModel::AppendUnlisted(std::uint32_t propertyId, const wchar_t* replyKind, const std::string& name)
{
    // A list is held to the limit by its reader; replies for ids outside it are held to it here.
    if (m_propMap.size() >= kMaxPropertyCount) {
        Universal::LogError(L"Vrex ch2 property %ls (id=%u) refused: the camera has %u properties already. [%hs]",
                            replyKind, static_cast<unsigned>(propertyId), static_cast<unsigned>(m_propMap.size()),
                            name.c_str());
        return nullptr;
    }
    // The new entry is incomplete, so the all-descriptors event no longer holds.
    m_allDescriptors.Reset();
    Property added;
    added.id = propertyId;
    // Appended after the listed ones; the next ApplyPropertyList drops it unless the list names
    // it.
    const auto appended = m_propList.insert(m_propList.end(), std::move(added));
    m_propMap.emplace(propertyId, PropertyElement(appended));
    return &*appended;
}

void PropertyModel::CompleteIfReady(Property& property)
{
    const std::uint32_t stateType = property.state.type;
    const std::uint32_t descriptorType = property.descriptor.type;
    // Nothing happens until both halves have a type, and a property that is already complete is
    // never announced twice.
    if (property.IsComplete() || stateType == 0 || descriptorType == 0)
        return;
    // On a mismatch the property stays incomplete, so FindMissing keeps reporting it until a half
    // of the matching type replaces one of them.
    if (stateType != descriptorType) {
        Universal::LogError(L"Vrex ch2 property (id=%u) state/descriptor type mismatch (%u!=%u).",
                            static_cast<unsigned>(property.id), static_cast<unsigned>(stateType),
                            static_cast<unsigned>(descriptorType));
        return;
    }
    // The agreed type becomes the property's, and later descriptors and states must match it.
    property.type = stateType;
    m_owner.RaisePropertyNotification(kPropertyNotify_Added, {property.id});
    // This property may have been the last one missing.
    UpdateAllDescriptorsEvent();
}

void PropertyModel::EndWrite(std::uint32_t propertyId, PropertyElement& element)
{
    // Clears both the write and any held answer, so ExpireHeldAnswers no longer visits this id.
    element.pending = false;
    if (element.answerHeld) {
        element.answerHeld = false;
        m_heldAnswers.erase(propertyId);
    }
}

bool PropertyModel::FitsBudget(std::size_t released, std::size_t taken, const wchar_t* replyKind,
                               std::uint32_t propertyId, const std::string& name) const
{
    // released is the size of the half being replaced, already counted in m_heldBytes. Example:
    // 900 held, with a 100-byte state replaced by 250 bytes against a total of 1000, gives 1050,
    // so it is refused.
    const std::size_t held = m_heldBytes - released + taken;
    if (held <= m_limits.total)
        return true;
    Universal::LogError(
        L"Vrex ch2 property %ls (id=%u) refused: the properties would take %llu bytes, more than the %llu they may "
        L"take. [%hs]",
        replyKind, static_cast<unsigned>(propertyId), static_cast<unsigned long long>(held),
        static_cast<unsigned long long>(m_limits.total), name.c_str());
    return false;
}

void PropertyModel::TakeDescriptor(Property& property, PropertyDescriptor&& descriptor)
{
    // The bytes are measured again around the move instead of taken from the caller's figure, so
    // m_heldBytes matches what is actually held.
    m_heldBytes -= HeapBytes(property.descriptor);
    property.descriptor = std::move(descriptor);
    m_heldBytes += HeapBytes(property.descriptor);
}

void PropertyModel::TakeState(Property& property, PropertyState&& state)
{
    m_heldBytes -= HeapBytes(property.state);
    property.state = std::move(state);
    m_heldBytes += HeapBytes(property.state);
}

void PropertyModel::Release(const Property& property)
{
    // Called before the entry is erased, so the budget gets back both halves.
    m_heldBytes -= HeapBytes(property.descriptor) + HeapBytes(property.state);
}

void PropertyModel::UpdateAllDescriptorsEvent()
{
    // Checked again after every change that can complete or add a property.
    if (FindMissing(nullptr)) {
        m_allDescriptors.Reset();
        return;
    }
    m_allDescriptors.Set();
    // Completion ends the description phase only while a deadline is set, which is after
    // BeginDescription and before the phase has ended.
    if (m_descriptionDeadline != 0)
        EndDescription();
}

void PropertyModel::EndDescription()
{
    // Clearing the deadline first makes ExpireDescription return 0 from now on; the owner is told
    // while the mutex is still held.
    m_descriptionDeadline = 0;
    m_described = true;
    m_owner.PropertiesDescribed();
}

} // namespace DeviceControl
} // namespace Vrex
} // namespace Quon
