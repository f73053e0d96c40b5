#pragma once
// ReleaserTable: the releasers of the image buffers that clients hold, each under a release id
// that is never used twice. The client's image record keeps only the id, so an image dropped
// after its camera or the SDK closed finds its releaser here, and a release id that is unknown
// (or released already) does nothing.
//
// The core keeps its tables for the whole process and never destroys them: images may be
// dropped by the client's own static objects at process exit.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

namespace Quon {
namespace CameraSdkC {

template <typename Id>
class ReleaserTable {
public:
    using Releaser = std::function<void()>;

    ReleaserTable() = default;
    ReleaserTable(const ReleaserTable&) = delete;
    ReleaserTable& operator=(const ReleaserTable&) = delete;

    // Keeps the releaser under the next release id. Throws std::bad_alloc; the releaser has not
    // run then.
    Id Add(Releaser releaser)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const Id id = m_nextId;
        m_releasers.emplace(id, std::move(releaser));
        ++m_nextId;
        return id;
    }

    // Runs and forgets the releaser of the id; false when the id is unknown. The releaser runs
    // outside the table's lock, so a slow one holds up no other image.
    bool Release(Id id)
    {
        Releaser releaser;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto found = m_releasers.find(id);
            if (found == m_releasers.end()) {
                return false;
            }
            releaser = std::move(found->second);
            m_releasers.erase(found);
        }
        if (releaser) {
            releaser();
        }
        return true;
    }

private:
    std::mutex m_mutex;
    Id m_nextId = 0;
    std::map<Id, Releaser> m_releasers;
};

} // namespace CameraSdkC
} // namespace Quon
