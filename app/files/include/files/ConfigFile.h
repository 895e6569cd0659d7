#pragma once
// One save or one load of an interface's configuration file, made on the caller's stack with the
// interface's device object and the file's path.
//
// The file is one line of XML: the declaration, then the root element "Brevant" holding one element
// per setting in a fixed order (globals, "analog" per channel, "digital", "smux" per ADAT channel,
// "mix" per route with an "in" per source). Numbers are decimal texts, flags are empty elements present
// when set, and only "analog" and "smux" ("channel"), "mix" ("out") and "in" ("in") carry an attribute.
// Texts are bytes in the thread's ANSI code page.
//
// Save writes what the device's cached state block holds (as the front panel's poll last read it),
// with the product name, sample rate and buffer size asked of the driver. Load walks the file's
// elements in file order and sends each setting as it meets it; an element it does not know, or one
// naming a channel, route or source position the interface does not have, is passed over. The
// master lock, identify light, sample rate, sync source and monitoring are sent after the walk.
//
// An interface of model code 2, 6 or 7 whose ADAT mode differs from the file's is loaded across a
// re-enumeration: the first load stores the path as the interface's "config" profile value, sends the
// new mode and stops; the new front panel loads the file again. A load that finds "config" already
// naming its file does not change the mode again, so an interface that keeps its mode gets the rest of
// the file instead of a loop.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include <devicelib/Device.h>
#include <files/Xml.h>

class ConfigFile
{
public:
    // The path is kept as given (wide on Windows), so that paths outside the ANSI code page open.
    ConfigFile(Vorq::Device& device, std::filesystem::path path);
    ConfigFile(const ConfigFile&) = delete;
    ConfigFile& operator=(const ConfigFile&) = delete;

    // Writes the file; page is the front panel's page id minus 114. False when the file cannot be
    // opened, written or closed.
    bool Save(int page);
    // Applies the file; false, with nothing sent, when it cannot be read or parsed. The results of the
    // single requests are not looked at.
    bool Load();

    // The page the file named (0, the input page, when it names none).
    int GetPage() const { return page; }

    // The version of the writing software in every file.
    static constexpr int SoftwareMajor = 1;
    static constexpr int SoftwareMinor = 5;
    static constexpr int SoftwareRevision = 6260;

private:
    void WriteGlobals(Vorq::Xml& root);
    void WriteAnalog(Vorq::Xml& root);
    void WriteDigital(Vorq::Xml& root);
    void WriteSmux(Vorq::Xml& root);
    void WriteMix(Vorq::Xml& root);
    Vorq::Xml WriteMixInput(RouteEntry& route, uint32_t position);

    // True when the file's mode starts a re-enumeration and the load ends here.
    bool ChangeMode(const Vorq::Xml& element);
    void ReadVolume(const Vorq::Xml& element);
    void ReadAnalog(const Vorq::Xml& element);
    void ReadDigital(const Vorq::Xml& element);
    void ReadSmux(const Vorq::Xml& element);
    void ReadMix(const Vorq::Xml& element);
    void ReadMixInput(const Vorq::Xml& element, RouteEntry& route, std::optional<uint32_t>& solo);
    void SendMonitoring();

    Vorq::Device& device;
    std::filesystem::path path;
    int page = 0;
    // Gathered from "volume", sent after the walk.
    bool lock = false;
    // One entry per route of the device's table, set by "monitored", sent after the walk.
    std::vector<uint8_t> monitored;
};
