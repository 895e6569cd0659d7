#pragma once
// Temporary wrapper objects that FromHandle gives for handles without a permanent object: one per
// handle and class on each thread, owning nothing, deleted when the thread's message loop next goes
// idle (CWinThread::OnIdle).
#include <afx.h>

#include <functional>
#include <map>
#include <typeindex>
#include <utility>

namespace vq::mfc::detail
{

class TemporaryObjects
{
public:
    // The thread's object of class T for the handle; `bind` stores the handle in a new object and
    // `unbind` takes it out again before the object is deleted, so that nothing is released.
    template <class T, class Handle>
    static T* Get(Handle handle, void (*bind)(T&, Handle), void (*unbind)(T&))
    {
        auto& objects = Objects();
        const Key key{std::type_index(typeid(T)), reinterpret_cast<const void*>(handle)};
        const auto found = objects.find(key);
        if (found != objects.end())
            return static_cast<T*>(found->second.object);
        T* object = new T;
        bind(*object, handle);
        objects.emplace(key, Entry{object, [object, unbind] {
                                       unbind(*object);
                                       delete object;
                                   }});
        return object;
    }

    static void DeleteAll();

private:
    using Key = std::pair<std::type_index, const void*>;
    struct Entry
    {
        CObject* object;
        std::function<void()> destroy;
    };
    static std::map<Key, Entry>& Objects();
};

} // namespace vq::mfc::detail
