// The configuration file's reader: the walk over the root's children, each element's requests, and
// the settings sent after the walk.
#include <files/ConfigFile.h>

#include <algorithm>
#include <array>
#include <string>

#include <devicelib/ModelFamily.h>

#include "ConfigProfile.h"

using Vorq::Xml;

namespace
{

// Narrows the element's integer to 8 bits by plain conversion, so values wrap modulo 256: 300
// becomes 44 and -1 becomes 255.
uint8_t Byte(const Xml& element)
{
    return static_cast<uint8_t>(element.GetInt());
}

// Narrows the element's integer to a signed 16-bit gain; values outside that range are neither
// rejected nor clamped.
int16_t Gain(const Xml& element)
{
    return static_cast<int16_t>(element.GetInt());
}

// Looks only at the element's direct children and stops at the first whose name matches.
bool HasChild(const Xml& element, const std::string& name)
{
    for (size_t i = 0; i < element.Children().Count(); ++i)
        if (element.Children()[i].GetName() == name)
            return true;
    return false;
}

// The analogue flags in the order they are sent after an "analog" element's children; mid-plus-side
// takes the channel number as its pair.
struct AnalogFlag
{
    const char* name;
    // Member-function pointer called with the channel and 0 or 1; its bool result is not looked
    // at.
    bool (AnalogSection::*set)(uint32_t, uint8_t);
};

// ReadAnalog keeps one bool per entry at the same index, so a flag whose child is absent is still
// sent, as 0; an "analog" element therefore sets all eight flags, not only those it names.
constexpr std::array<AnalogFlag, 8> AnalogFlags = {{
    {"clipshield", &AnalogSection::SetClipshield},
    {"phase", &AnalogSection::SetPhaseReversed},
    {"phantom", &AnalogSection::SetPhantomPower},
    {"pad", &AnalogSection::SetPad},
    {"lineInPro", &AnalogSection::SetLineInPro},
    {"lineOutPro", &AnalogSection::SetLineOutPro},
    {"volume", &AnalogSection::SetOutputVolumeAssigned},
    {"midPlusSide", &AnalogSection::SetMidPlusSide},
}};

} // namespace

// Returns false only when the XML cannot be loaded; any other file, including one whose mode
// change cut the walk short, gives true. Most elements are sent as they are met, while rate, sync,
// lock, identified and monitoring are gathered during the walk and sent after it, in that order.
bool ConfigFile::Load()
{
    Xml root;
    if (!root.Load(path))
        return false;
    // Rate and sync start from the interface's current values, so a file without those elements
    // sends them back unchanged.
    uint32_t rate = device.ReadSampleRate();
    uint8_t sync = device.GetSyncSource();
    bool identified = false;
    // lock and monitored are members that ReadVolume and ReadMix fill; resetting them here keeps a
    // previous load's values out. monitored gets one entry per route, and ReadMix bounds a mix's
    // "out" by its size.
    lock = false;
    monitored.assign(device.GetRouteCount(), 0);
    // The master lock is set to 0 for the whole walk and to the file's value only after it.
    device.SetMasterLock(0);

    const Xml::ChildElements& children = root.Children();
    for (size_t i = 0; i < children.Count(); ++i)
    {
        const Xml& element = children[i];
        const std::string& name = element.GetName();
        if (name == "mix")
            ReadMix(element);
        else if (name == "analog")
            ReadAnalog(element);
        else if (name == "digital")
            ReadDigital(element);
        else if (name == "volume")
            ReadVolume(element);
        else if (name == "smux")
            ReadSmux(element);
        else if (name == "samplerate")
            rate = static_cast<uint32_t>(element.GetInt());
        else if (name == "LED")
            device.SetLedBrightness(Byte(element));
        else if (name == "Meters")
            device.SetFpMeters(Byte(element));
        else if (name == "sync")
            sync = Byte(element);
        else if (name == "SRC")
            device.SetSrc(Byte(element));
        else if (name == "clock")
            device.SetClockOut(Byte(element));
        else if (name == "Kestrum")
            device.SetKestrum(Byte(element));
        else if (name == "mode")
        {
            // A mode change ends the load at once: the elements after it and the settings sent
            // after the walk are skipped, so the master lock stays at 0.
            if (ChangeMode(element))
                return true;
        }
        else if (name == "page")
            page = element.GetInt();
        else if (name == "identified")
            identified = true;
        else if (name == "bufferSize")
            device.SetBufferSize(static_cast<uint16_t>(element.GetInt()));
    }

    device.SetMasterLock(lock ? 1 : 0);
    device.SetIdentified(identified ? 1 : 0);
    device.SetSampleRate(rate);
    device.SetSyncSource(sync);
    // Monitoring goes last, after sample rate and sync.
    SendMonitoring();
    return true;
}

// Worked case with monitoring {1, 0} for routes 0 and 1: on legacy firmware pass 0 sends route 1
// off and pass 1 sends route 0 on; on newer firmware pass 0 sends route 0 on, then route 1 off,
// and pass 1 sends nothing. Positions without a route entry are skipped in both.
void ConfigFile::SendMonitoring()
{
    // On older firmware a route's monitoring also makes the headphones follow it, and monitoring off
    // ends that; in table order a later route without monitoring would undo the monitored one's link,
    // so there the routes without it go first. Newer firmware takes them in table order.
    const bool legacy = IsLegacyFirmware(device.GetModel(), device.GetFirmwareVersion());
    for (const uint8_t pass : {0, 1})
    {
        for (uint32_t position = 0; position < monitored.size(); ++position)
        {
            const uint8_t on = monitored[position];
            const bool now = legacy ? on == pass : pass == 0;
            RouteEntry* route = device.GetRoute(position);
            if (now && route)
                route->SetMonitored(on);
        }
    }
}

bool ConfigFile::ChangeMode(const Xml& element)
{
    // Returns true only when a new mode was sent; false lets Load carry on with the rest of the
    // file.
    const uint8_t mode = Byte(element);
    // Only the models with ADAT modes change theirs; the others pass the file's mode over.
    if (!HasAdatModes(device.GetModel()) || mode == device.GetMode())
        return false;
    const std::wstring section = device.DisplayName();
    const std::wstring file = path.wstring();
    // This file's mode was asked for once already and the interface kept its own.
    if (Vorq::ReadConfigProfile(section) == file)
        return false;
    // The file is recorded in the profile before the mode is sent, so the check above sees it on
    // the next load of the same file.
    Vorq::WriteConfigProfile(section, file);
    device.SetMode(mode);
    return true;
}

void ConfigFile::ReadVolume(const Xml& element)
{
    bool mute = false;
    // Reset per element, so when a file holds several "volume" elements the last one decides the
    // lock.
    lock = false;
    const Xml::ChildElements& children = element.Children();
    for (size_t i = 0; i < children.Count(); ++i)
    {
        const std::string& name = children[i].GetName();
        // The gain is sent as soon as it is met, while mute waits for the end of the element and
        // goes out as 0 when no "mute" child is present.
        if (name == "gain")
            device.SetMasterVolumeGain(Gain(children[i]));
        else if (name == "mute")
            mute = true;
        else if (name == "lock")
            lock = true;
    }
    device.SetMasterMute(mute ? 1 : 0);
}

void ConfigFile::ReadAnalog(const Xml& element)
{
    // Works on the device's own analogue section by reference, so every setter below acts on the
    // interface directly.
    AnalogSection& analog = device.analog;
    // Output-only channels follow the inputs, so the interface's channels are the larger count.
    const int channels = std::max(analog.GetInputCount(), analog.GetOutputCount());
    const int number = element.GetAttributeInt("channel");
    // An out-of-range channel drops the whole element, children included. Example: with 2 inputs
    // and 4 outputs, channels 0 to 3 are read and 4 is ignored.
    if (number < 0 || number >= channels)
        return;
    const auto channel = static_cast<uint32_t>(number);

    std::array<bool, AnalogFlags.size()> flags{};
    const Xml::ChildElements& children = element.Children();
    for (size_t i = 0; i < children.Count(); ++i)
    {
        const Xml& child = children[i];
        const std::string& name = child.GetName();
        // "detect" and "type" both set the input type; whichever comes later among the children
        // wins.
        if (name == "detect")
            analog.SetInputType(channel, 3);
        else if (name == "type")
            analog.SetInputType(channel, Byte(child));
        else if (name == "filter")
            analog.SetFilter(channel, Byte(child));
        else if (name == "mic")
            analog.SetMicGain(channel, Byte(child));
        else if (name == "inst")
            analog.SetInstGain(channel, Byte(child));
        // Every child is also matched against the eight flag names; none of them collides with the
        // settings above.
        for (size_t f = 0; f < AnalogFlags.size(); ++f)
            if (name == AnalogFlags[f].name)
                flags[f] = true;
    }
    for (size_t f = 0; f < AnalogFlags.size(); ++f)
        (analog.*AnalogFlags[f].set)(channel, flags[f] ? 1 : 0);
}

void ConfigFile::ReadDigital(const Xml& element)
{
    // Unlike the flags in ReadAnalog, each digital setting is sent when met; only the volume
    // assignment waits, and is sent as 0 when absent.
    DigitalSection& digital = device.digital;
    bool volume = false;
    const Xml::ChildElements& children = element.Children();
    for (size_t i = 0; i < children.Count(); ++i)
    {
        const Xml& child = children[i];
        const std::string& name = child.GetName();
        if (name == "type")
            digital.SetDigitalInType(Byte(child));
        else if (name == "channelStatus")
            digital.SetDigitalOutType(Byte(child));
        else if (name == "dither")
            digital.SetDigitalOutBitDepth(Byte(child));
        else if (name == "samplerate")
            digital.SetDigitalOutRate(Byte(child));
        else if (name == "sync")
            digital.SetDigitalOutSync(Byte(child));
        else if (name == "volume")
            volume = true;
    }
    digital.SetDigitalOutVolumeAssigned(volume ? 1 : 0);
}

void ConfigFile::ReadSmux(const Xml& element)
{
    const int channel = element.GetAttributeInt("channel");
    // The channel is bounded by the interface's ADAT count; the element's only content is whether
    // a "volume" child is present.
    if (channel < 0 || channel >= device.adat.GetAdatCount())
        return;
    device.adat.SetAdatVolumeAssigned(static_cast<uint32_t>(channel), HasChild(element, "volume") ? 1 : 0);
}

void ConfigFile::ReadMix(const Xml& element)
{
    const int position = element.GetAttributeInt("out");
    // The bound is the size Load gave monitored, equal to the route count, so ReadMix depends on
    // Load having set it first.
    if (position < 0 || static_cast<size_t>(position) >= monitored.size())
        return;
    RouteEntry* route = device.GetRoute(static_cast<uint32_t>(position));
    if (!route)
        return;
    // Solo is sent with 0, 0 before any input is read; afterwards at most one source, the first
    // in-range input with a "solo" child, is sent with 1.
    route->SetSourceSolo(0, 0);

    bool mute = false;
    bool defeated = false;
    std::optional<int> followed;
    std::optional<uint32_t> solo;
    const Xml::ChildElements& children = element.Children();
    for (size_t i = 0; i < children.Count(); ++i)
    {
        const Xml& child = children[i];
        const std::string& name = child.GetName();
        // "external" and "monitored" are only noted in this loop: the link is decided after it,
        // and monitoring is sent by SendMonitoring once the whole file is read.
        if (name == "in")
            ReadMixInput(child, *route, solo);
        else if (name == "gain")
            route->SetGain(Gain(child));
        else if (name == "mute")
            mute = true;
        else if (name == "defeated")
            defeated = true;
        else if (name == "external")
            followed = child.GetInt();
        else if (name == "monitored")
            monitored[static_cast<size_t>(position)] = 1;
    }
    route->SetMute(mute ? 1 : 0);
    route->SetDefeated(defeated ? 1 : 0);
    if (solo)
        route->SetSourceSolo(*solo, 1);
    // A followed record without a route entry sends neither a link nor an unlink.
    if (followed)
        route->LinkTo(device.FindRouteByRecord(static_cast<uint16_t>(*followed)));
    else
        route->Unlink();
}

void ConfigFile::ReadMixInput(const Xml& element, RouteEntry& route, std::optional<uint32_t>& solo)
{
    // An out-of-range source number drops the input element with its children; nothing about it is
    // sent.
    const int number = element.GetAttributeInt("in");
    if (number < 0 || static_cast<uint32_t>(number) >= route.GetSourceCount())
        return;
    const auto position = static_cast<uint32_t>(number);
    // Two neighbouring sources share a pair: sources 4 and 5 both map to pair 2.
    const uint32_t pair = position / 2;

    bool mute = false;
    const Xml::ChildElements& children = element.Children();
    for (size_t i = 0; i < children.Count(); ++i)
    {
        const Xml& child = children[i];
        const std::string& name = child.GetName();
        if (name == "gain")
        {
            route.SetSourceGain(position, Gain(child));
        }
        else if (name == "pan")
        {
            // "pan" unlinks the pair and "balance" links it, so when both appear for one pair, the
            // child read last sets the link state.
            route.SetPairLinked(pair, 0);
            route.SetSourcePan(position, Byte(child));
        }
        else if (name == "balance")
        {
            route.SetPairLinked(pair, 1);
            route.SetPairBalance(pair, Byte(child));
        }
        else if (name == "mute")
        {
            mute = true;
        }
        else if (name == "solo" && !solo)
        {
            // Only the first solo found across the mix's inputs is kept; solos in later inputs are
            // ignored.
            solo = position;
        }
    }
    // Mute is always sent for the source, as 0 when no "mute" child is present.
    route.SetSourceMute(position, mute ? 1 : 0);
}
