#include "CorePropertySpecification.h"

#include "IString.h"

#include <initializer_list>

namespace Quon {
namespace CameraSdkC {

PropertySpecification::~PropertySpecification()
{
    if (!m_owned) {
        // The values would otherwise release texts that belong to someone else.
        for (PropertyValue* value : {&m_value, &m_default, &m_min, &m_max}) {
            value->m_text = nullptr;
            value->m_label = nullptr;
        }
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
