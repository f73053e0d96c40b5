#include "CorePropertySpecification.h"

#include "IString.h"

namespace Quon {
namespace CameraSdkC {

PropertySpecification::~PropertySpecification()
{
    if (!m_owned) {
        return;
    }
    ReleaseString(m_name);
    ReleaseString(m_group);
    ReleaseString(m_unit);
    ReleaseString(m_description);
    if (m_valueList) {
        m_valueList->release_elements();
        delete m_valueList;
        m_valueList = nullptr;
    }
}

} // namespace CameraSdkC
} // namespace Quon
