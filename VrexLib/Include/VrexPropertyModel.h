#pragma once
// The device-control agent's image of the camera's properties: which exist, in the camera's
// order, what each one is (descriptor) and what it holds (state). The camera fills it through
// three replies (the property list, a descriptor and a state per property), which the agent's
// receive thread applies here; client threads read it and write property values through it.
//
// A listed property is incomplete until its descriptor and its state have both come with the
// same type; only complete properties are visible to the reads and announced to the owner. The
// all-descriptors event is set while nothing is missing. A reply for an id that no list named adds
// the property, unless the model already holds as many as a camera may have
// (kMaxPropertyCount).
//
// The model is described, that is, taken for the camera's properties by readers, from the moment
// its description is done until it is cleared: the owner begins a description when it asks a new
// connection for the property list, and the description is done once nothing is missing or, at
// the latest, when its deadline passes (what came by then is all the camera describes). A reader
// thus never takes a model that the camera is still filling, nor an emptied one, for the camera's
// properties (ReadDescribed).
//
// The camera also chooses how much memory each property takes (a descriptor may hold thousands of
// attributes and long texts, a state a long value), so the model keeps its records within a
// budget of heap bytes (HeapBytes of the records): a descriptor larger than a descriptor may be,
// or a descriptor or state that would take the records past the budget, is refused with an error
// line and leaves the property as it was (an incomplete one stays incomplete and is reported
// missing); the other properties go on. A record that replaces another gives back the other's
// share, and so do the properties a list removes; an emptied model holds none.
//
// The model owns its records. Its owner (the agent) sends the requests the model asks for and
// receives its notifications: added, descriptor-change and state-change notifications are raised
// with the model mutex held, removed ones after it is released. The owner must therefore not call
// back into the model's updates from those calls, and may take locks of its own only after the
// model mutex (the agent's deferral and queue locks). Every operation takes the model mutex.

#include "QuonPlatformEventCondition_Win.h"
#include "QuonPlatformMutex_Win.h"
#include "VrexPendingRequests.h"
#include "VrexPropertyRecords.h"
#include "VrexValue.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Quon {
namespace Vrex {
namespace DeviceControl {

enum EnumPropertyNotify : std::uint32_t {
    kPropertyNotify_Added = 1,
    kPropertyNotify_Removed = 2,
    kPropertyNotify_DescriptorChange = 3,
    kPropertyNotify_StateChange = 4,
};

// What the model asks of its owner.
class PropertyModelOwnerInterface {
public:
    virtual void RaisePropertyNotification(EnumPropertyNotify kind, const std::vector<std::uint32_t>& propertyIds) = 0;
    // Each queues one request for the camera. The model's own requests (descriptors and states it
    // lacks) are dropped while the owner cannot send; a client's write may throw instead.
    virtual void SendGetPropDesc(std::uint32_t propertyId) = 0;
    virtual void SendGetPropState(std::uint32_t propertyId) = 0;
    virtual void SendSetPropValue(std::uint32_t propertyId, const Value& value) = 0;
    // A write's answer is held back (see PropertyModel::SetPropertyValue): the owner must call
    // ExpireHeldAnswers soon, and again at the tick each call gives. Called with the model mutex
    // held, so it may only signal.
    virtual void ScheduleAnswerExpiry() = 0;
    // The model's description is done. Called with the model mutex held, after the added
    // notifications of the description; the owner may read the model and raise notifications.
    virtual void PropertiesDescribed() = 0;

protected:
    ~PropertyModelOwnerInterface() = default;
};

// The heap bytes (HeapBytes) the model's records may take.
struct PropertyMemoryLimits {
    // All descriptors and states together.
    std::size_t total = 64 * 1024 * 1024;
    // One descriptor; far above a real one (a list of a thousand values takes some 150 KiB).
    std::size_t descriptor = 4 * 1024 * 1024;
};

class PropertyModel {
public:
    // Empty, with the property-list-requested flag set. The owner must outlive the model.
    explicit PropertyModel(PropertyModelOwnerInterface& owner,
                           const PropertyMemoryLimits& limits = PropertyMemoryLimits());
    PropertyModel(const PropertyModel&) = delete;
    PropertyModel& operator=(const PropertyModel&) = delete;

    // Updates from the camera's replies. Ids 0 and duplicates in a list are dropped with a
    // warning; descriptors and states with a bad id or an undefined type are dropped with an
    // error line; a type that disagrees with the property's never changes it.
    void ApplyPropertyList(std::vector<std::uint32_t> propertyIds);
    void ApplyDescriptor(PropertyDescriptor descriptor);
    void ApplyState(PropertyState state);

    // A client's write: false for a value marked not valid or of type 0, an unknown or incomplete
    // property, or a disabled or read-only one (both with a warning). A value of the wrong size
    // throws ModuleError 0x650005, one of another type than the property's 0x650002. Otherwise
    // asks the owner to send the value and then a state request, marks the property pending, and
    // gives true. The write stays pending until the camera's state of it comes: a state equal to
    // the value written, or the answer to the write's state request (also one with another value,
    // when the camera refused or changed it). That state is announced even when unchanged. A
    // camera may answer a write twice (it announces the new state and answers the request), so a
    // state that answers a request sent before the newest write is kept but neither ends the
    // newest write's pending state nor is announced as its change. Yet a camera that only answers
    // requests leaves a request counted for every write it took (its answer equalled the value
    // written, so it looked like an announcement), and the answer to the next write then seems to
    // answer an earlier request. So such a held answer is announced as the write's change once
    // the write's requests expire, a second after the last, unless another state ends the write
    // first: ExpireHeldAnswers, which the owner calls when the model schedules it.
    bool SetPropertyValue(std::uint32_t propertyId, const Value& value);
    // Ends every write whose answer is held back and whose requests have expired by `nowTick`
    // (Platform::GetTickMilliseconds), announcing each as a state change. Gives the tick at which
    // the next held answer expires, or 0 when none is held.
    std::uint64_t ExpireHeldAnswers(std::uint64_t nowTick);

    // Forgets every property; the all-descriptors event is reset, and the model is not described.
    void Clear();
    // A new connection is asked for the camera's properties: the model is described once nothing
    // is missing, or at `deadlineTick` (Platform::GetTickMilliseconds) whatever is missing then.
    void BeginDescription(std::uint64_t deadlineTick);
    // Ends the description whose deadline has passed by `nowTick`. Gives the deadline of a
    // description still under way, or 0 when none is.
    std::uint64_t ExpireDescription(std::uint64_t nowTick);
    // Runs `read` under the model mutex while the model is described, so that no clear comes
    // between; false, without running it, while the model is not described.
    bool ReadDescribed(const std::function<void()>& read) const;
    bool IsDescribed() const;
    // Set while a property list has been asked for and not yet applied: until then the model
    // counts as missing something. Updates the all-descriptors event either way.
    void SetPropertyListRequested(bool requested);

    // Reads of complete properties; false, 0 or nothing for unknown or incomplete ids.
    bool GetProperty(std::uint32_t propertyId, Property& property) const;
    bool GetPropertyDescriptor(std::uint32_t propertyId, PropertyDescriptor& descriptor) const;
    bool GetPropertyState(std::uint32_t propertyId, PropertyState& state) const;
    std::uint32_t GetPropertyType(std::uint32_t propertyId) const;
    bool IsPropertyKnown(std::uint32_t propertyId) const;
    std::vector<std::uint32_t> GetPropertyIds() const;
    std::list<Property> GetPropertyList() const;
    // The name of any listed property, complete or not; empty for an unknown id.
    std::string GetPropertyName(std::uint32_t propertyId) const;

    // True while something is missing: the list is empty, a listed property is incomplete, or a
    // requested list has not come. With `missingIds`, collects every incomplete id in list order.
    bool FindMissing(std::vector<std::uint32_t>* missingIds) const;
    // Set while nothing is missing.
    Platform::EventCondition_Win& GetAllDescriptorsEvent() { return m_allDescriptors; }
    // The heap bytes the records hold, as counted against PropertyMemoryLimits::total.
    std::size_t GetHeldBytes() const;

private:
    struct PropertyElement {
        explicit PropertyElement(std::list<Property>::iterator inList) : property(inList) {}

        std::list<Property>::iterator property;
        // A write waits for the camera's state of it; the value it wrote.
        bool pending = false;
        Value pendingValue;
        // The state requests the camera has not answered: the model's own reads and the writes'.
        PendingRequests stateRequests;
        // The pending write has had a state that seemed to answer an earlier request; the id is
        // in m_heldAnswers.
        bool answerHeld = false;
    };

    // The complete property with the id, or null.
    const Property* FindComplete(std::uint32_t propertyId) const;
    // Appends an incomplete property for an id that no list named, for a reply of `replyKind`;
    // null (with an error line) once the model holds as many properties as a camera may have.
    Property* AppendUnlisted(std::uint32_t propertyId, const wchar_t* replyKind, const std::string& name);
    void CompleteIfReady(Property& property);
    // The write of the property is no longer pending.
    void EndWrite(std::uint32_t propertyId, PropertyElement& element);
    // Whether a record of `taken` heap bytes may replace one of `released` within the budget;
    // when not, logs the refusal of the camera's `replyKind` for the property.
    bool FitsBudget(std::size_t released, std::size_t taken, const wchar_t* replyKind, std::uint32_t propertyId,
                    const std::string& name) const;
    // Replace the property's record and count the change of heap bytes.
    void TakeDescriptor(Property& property, PropertyDescriptor&& descriptor);
    void TakeState(Property& property, PropertyState&& state);
    // Gives back the share of a property that goes.
    void Release(const Property& property);
    void UpdateAllDescriptorsEvent();
    // The description under way is done: the model is described, and its owner told.
    void EndDescription();

    PropertyModelOwnerInterface& m_owner;
    const PropertyMemoryLimits m_limits;
    mutable Platform::Mutex_Win m_mutex;
    std::list<Property> m_propList;
    std::map<std::uint32_t, PropertyElement> m_propMap;
    // The properties whose pending write has its answer held back.
    std::set<std::uint32_t> m_heldAnswers;
    Platform::EventCondition_Win m_allDescriptors;
    bool m_propListRequested = true;
    bool m_described = false;
    // The deadline of the description under way; 0 while none is.
    std::uint64_t m_descriptionDeadline = 0;
    // The heap bytes of every record in m_propList.
    std::size_t m_heldBytes = 0;
};

} // namespace DeviceControl
} // namespace Vrex
} // namespace Quon
