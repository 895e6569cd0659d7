// The configuration file's writer: every element in file order, from the device's cached state block.
#include <files/ConfigFile.h>

#include "../win32/AnsiText.h"

using Vorq::Xml;

namespace
{

// A flag is written as an empty child when set and left out when clear; the reader treats absence
// as 0.
void AddFlag(Xml& parent, const char* name, bool set)
{
    if (set)
        parent.Children().Add(name);
}

// Builds an element holding major, minor and revision children.
Xml Version(const char* name, int64_t major, int64_t minor, int64_t revision)
{
    Xml version(name);
    version.Children().Add("major", major);
    version.Children().Add("minor", minor);
    version.Children().Add("revision", revision);
    return version;
}

// The "channel" attribute here is what ReadAnalog and ReadSmux bound-check when reading.
Xml Channel(const char* name, uint32_t channel)
{
    Xml element(name);
    element.SetAttribute("channel", channel);
    return element;
}

} // namespace

// Only a reference to the device is kept, so the device must outlive this object.
ConfigFile::ConfigFile(Vorq::Device& device, std::filesystem::path path)
    : device(device), path(std::move(path))
{
}

// The page is stored before WriteGlobals writes it. The call order is the file's element order:
// globals, analogue channels, digital, ADAT channels, then mixes. Returns whatever the XML save
// reports.
bool ConfigFile::Save(int newPage)
{
    page = newPage;
    Xml root("Brevant");
    WriteGlobals(root);
    WriteAnalog(root);
    WriteDigital(root);
    WriteSmux(root);
    WriteMix(root);
    return root.Save(path);
}

void ConfigFile::WriteGlobals(Xml& root)
{
    Xml::ChildElements& children = root.Children();
    // The reader has no branch for software, firmware, name, type or serial, so those elements are
    // ignored when loading.
    children.Add(Version("software", SoftwareMajor, SoftwareMinor, SoftwareRevision));
    const VersionTriple firmware = device.GetFirmwareVersion();
    children.Add(Version("firmware", firmware.major, firmware.minor, firmware.revision));
    // Mode comes before every setting the reader acts on, so a file that changes the mode on load
    // stops before applying any of them.
    children.Add("mode", device.GetMode());
    children.Add("name", Vorq::ToThreadAnsi(device.ReadProductName()));
    children.Add("type", device.GetModel());
    children.Add("serial", device.GetSerialNumber());
    children.Add("page", page);
    children.Add("samplerate", device.ReadSampleRate());
    children.Add("sync", device.GetSyncSource());
    children.Add("SRC", device.GetSrc());
    children.Add("LED", device.GetLedBrightness());
    children.Add("Meters", device.GetFpMeters());
    // Written as a number, 1 or 0, which the reader passes through Byte.
    children.Add("Kestrum", device.IsKestrumEnabled() ? 1 : 0);
    children.Add("clock", device.GetClockOut());
    // Added to the same list as the children above, so "identified" sits between "clock" and
    // "bufferSize".
    AddFlag(root, "identified", device.IsIdentified());
    children.Add("bufferSize", device.ReadBufferSize());
    // An index beyond the 30 steps reads as the top step.
    Xml volume("volume");
    volume.Children().Add("gain", device.GetMasterVolumeGain());
    AddFlag(volume, "mute", device.IsMasterMuted());
    AddFlag(volume, "lock", device.IsMasterLocked());
    children.Add(std::move(volume));
}

// Input channels get the full element; channels from the input count up to the output count get
// only lineOutPro and volume. With 2 inputs and 4 outputs, channels 0 and 1 are full and 2 and 3
// are short; with no more outputs than inputs the second loop writes nothing.
void ConfigFile::WriteAnalog(Xml& root)
{
    const AnalogSection& analog = device.analog;
    const uint32_t inputs = analog.GetInputCount();
    const uint32_t outputs = analog.GetOutputCount();
    for (uint32_t channel = 0; channel < inputs; ++channel)
    {
        Xml element = Channel("analog", channel);
        // Detect and type are exclusive: a detecting input is written without its type.
        if (analog.IsInputDetect(channel))
            element.Children().Add("detect");
        else
            element.Children().Add("type", analog.GetInputType(channel));
        // Zero mic and instrument gains are left out.
        if (analog.GetMicGain(channel) != 0)
            element.Children().Add("mic", analog.GetMicGain(channel));
        if (analog.GetInstGain(channel) != 0)
            element.Children().Add("inst", analog.GetInstGain(channel));
        AddFlag(element, "clipshield", analog.IsClipshield(channel));
        AddFlag(element, "phase", analog.IsPhaseReversed(channel));
        AddFlag(element, "phantom", analog.IsPhantomPower(channel));
        AddFlag(element, "pad", analog.IsPad(channel));
        element.Children().Add("filter", analog.GetFilter(channel));
        AddFlag(element, "midPlusSide", analog.IsMidPlusSide(channel));
        AddFlag(element, "lineInPro", analog.IsLineInPro(channel));
        AddFlag(element, "lineOutPro", analog.IsLineOutPro(channel));
        AddFlag(element, "volume", analog.IsOutputVolumeAssigned(channel));
        root.Children().Add(std::move(element));
    }
    for (uint32_t channel = inputs; channel < outputs; ++channel)
    {
        Xml element = Channel("analog", channel);
        AddFlag(element, "lineOutPro", analog.IsLineOutPro(channel));
        AddFlag(element, "volume", analog.IsOutputVolumeAssigned(channel));
        root.Children().Add(std::move(element));
    }
}

void ConfigFile::WriteDigital(Xml& root)
{
    const DigitalSection& digital = device.digital;
    Xml element("digital");
    element.Children().Add("type", digital.GetDigitalInType());
    element.Children().Add("channelStatus", digital.GetDigitalOutType());
    element.Children().Add("dither", digital.GetDigitalOutBitDepth());
    element.Children().Add("samplerate", digital.GetDigitalOutRate());
    element.Children().Add("sync", digital.GetDigitalOutSync());
    AddFlag(element, "volume", digital.IsDigitalOutVolumeAssigned());
    root.Children().Add(std::move(element));
}

void ConfigFile::WriteSmux(Xml& root)
{
    const uint32_t channels = device.adat.GetAdatCount();
    for (uint32_t channel = 0; channel < channels; ++channel)
    {
        Xml element = Channel("smux", channel);
        AddFlag(element, "volume", device.adat.IsAdatVolumeAssigned(channel));
        root.Children().Add(std::move(element));
    }
}

void ConfigFile::WriteMix(Xml& root)
{
    const uint32_t count = device.GetRouteCount();
    for (uint32_t position = 0; position < count; ++position)
    {
        // Positions without a route entry are skipped, so "out" values can have gaps; each mix
        // carries its position explicitly as an attribute.
        RouteEntry* route = device.GetRoute(position);
        if (!route)
            continue;
        Xml mix("mix");
        mix.SetAttribute("out", position);
        mix.Children().Add("gain", route->GetGain());
        AddFlag(mix, "mute", route->IsMuted());
        AddFlag(mix, "monitored", route->IsMonitored());
        AddFlag(mix, "defeated", route->IsDefeated());
        // A followed record without an entry has no route to name: no element rather than a guess.
        const RouteEntry* followed = route->IsLinked() ? route->GetLinkedRoute() : nullptr;
        if (followed)
            mix.Children().Add("external", followed->GetRecordIndex());
        // One "in" child per source, in source order.
        for (uint32_t source = 0; source < route->GetSourceCount(); ++source)
            mix.Children().Add(WriteMixInput(*route, source));
        root.Children().Add(std::move(mix));
    }
}

Xml ConfigFile::WriteMixInput(RouteEntry& route, uint32_t position)
{
    Xml in("in");
    in.SetAttribute("in", position);
    AddFlag(in, "mute", route.IsSourceMuted(position));
    AddFlag(in, "solo", route.IsSourceSolo(position));
    in.Children().Add("gain", route.GetSourceGain(position));
    // A pair's balance is written on its first source. A last source without a partner stands as a
    // pair's first source: the pair-linked bit of its own slot decides, as in the files that other
    // installations write and read.
    const uint32_t pair = position / 2;
    // Trace for sources 0 to 3 with pair 0 linked and pair 1 not: source 0 gets "balance", source
    // 1 gets nothing, and sources 2 and 3 each get "pan".
    if (!route.IsPairLinked(pair))
        in.Children().Add("pan", route.GetSourcePan(position));
    else if (position % 2 == 0)
        in.Children().Add("balance", route.GetPairBalance(pair));
    return in;
}
