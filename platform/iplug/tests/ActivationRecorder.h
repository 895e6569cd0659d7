#pragma once
// A plug-in for the adapter tests that records, in order, every reset, activation and processed
// block with the host position it saw there. Adapter is the framework's VST 2 or VST 3 plug-in base.
#include <cstdint>
#include <vector>

template <class Adapter> class ActivationRecorder : public Adapter
{
public:
    using Adapter::Adapter;

    struct Event
    {
        enum Kind
        {
            Reset,
            Activate,
            Process
        } kind;
        bool active;
        int64_t position;
        bool operator==(const Event&) const = default;
    };
    std::vector<Event> events;

    void Reset() override { events.push_back({Event::Reset, false, 0}); }
    void OnActivate(bool active) override
    {
        events.push_back({Event::Activate, active, this->GetSamplePos()});
    }
    void ProcessDoubleReplacing(double**, double**, int) override
    {
        events.push_back({Event::Process, false, this->GetSamplePos()});
    }
};
