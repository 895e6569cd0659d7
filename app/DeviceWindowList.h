#pragma once
// The device manager's windows, one per interface. Each entry owns its window and ends it the one way
// such a window ends: its window is destroyed first, then the object is deleted through its Device
// part, whose destructor deletes the whole window object. Readers that own none of them see the
// entries as the Device parts they are.
#include <cstddef>
#include <iterator>
#include <list>
#include <memory>

#include <devicelib/Device.h>

namespace Vorq
{

struct DestroyDeviceWindow
{
    void operator()(Device* entry) const;
};

using DeviceWindow = std::unique_ptr<Device, DestroyDeviceWindow>;
using DeviceWindowList = std::list<DeviceWindow>;

// A list of device windows as Device pointers; its iterators stay valid as long as the list's do,
// whether or not the view itself lives on.
class DeviceWindowView
{
public:
    class iterator
    {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Device*;
        using difference_type = std::ptrdiff_t;
        using pointer = Device* const*;
        using reference = Device*;

        iterator() = default;
        explicit iterator(DeviceWindowList::const_iterator position) : position(position) {}

        Device* operator*() const { return position->get(); }
        iterator& operator++()
        {
            ++position;
            return *this;
        }
        iterator operator++(int)
        {
            iterator before = *this;
            ++position;
            return before;
        }
        bool operator==(const iterator& other) const = default;

    private:
        DeviceWindowList::const_iterator position;
    };

    explicit DeviceWindowView(const DeviceWindowList& windows) : windows(&windows) {}

    iterator begin() const { return iterator(windows->begin()); }
    iterator end() const { return iterator(windows->end()); }
    size_t size() const { return windows->size(); }
    bool empty() const { return windows->empty(); }
    Device* front() const { return windows->front().get(); }

private:
    const DeviceWindowList* windows;
};

} // namespace Vorq
