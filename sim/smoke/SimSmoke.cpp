// Plugs a simulated interface into the simulated stack and shows, through the driver's control codes
// alone, what the driver reports about it. The interface comes from the scenario named by
// VQ_SIM_SCENARIO, or else from the preset named on the command line ("nimbra2" by default).
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <halvex/ControlCodes.h>
#include <halvex/Guids.h>
#include <vq/sim/SimStackApi.h>

namespace
{

// Holds a handle opened through the simulated stack and issues the driver's control codes on it.
struct Device
{
    HANDLE handle;

    // The output buffer's current size is the length the driver is offered, so each caller sizes
    // the vector before it calls; an empty vector passes a null buffer.
    bool Call(uint32_t code, const void* input, DWORD inputSize, std::vector<uint8_t>& output,
              DWORD& returned) const
    {
        returned = 0;
        return VqSimDeviceIoControl(handle, code, const_cast<void*>(input), inputSize,
                                    output.empty() ? nullptr : output.data(),
                                    static_cast<DWORD>(output.size()), &returned, nullptr) != FALSE;
    }

    // Reads up to 256 bytes as little-endian 16-bit units and keeps each unit's low byte as a
    // character: bytes 'N',0,'i',0 give "Ni". An odd last byte is dropped.
    std::string Text(uint32_t code) const
    {
        std::vector<uint8_t> output(256);
        DWORD returned;
        if (!Call(code, nullptr, 0, output, returned))
            return "(failed, error " + std::to_string(GetLastError()) + ")";
        std::string text;
        for (DWORD i = 0; i + 1 < returned; i += 2)
            text += static_cast<char>(output[i] | output[i + 1] << 8);
        return text;
    }
};

// The top byte is widened before its shift so that it does not shift into an int's sign bit. Bytes
// 80 BB 00 00 give 48000.
uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at)
{
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

} // namespace

int main(int argc, char** argv)
{
    // The first call, with no buffer, returns the size needed and the second fills it. A zero
    // first character means that no interface is present.
    std::vector<wchar_t> paths(VqSimGetInterfacePaths(&GUID_DEVINTERFACE_UAC2_DEVICE, nullptr, 0));
    VqSimGetInterfacePaths(&GUID_DEVINTERFACE_UAC2_DEVICE, paths.data(), static_cast<DWORD>(paths.size()));
    if (paths[0] == 0)
    {
        // Used only when no interface is present; the preset name is pasted into the scenario's
        // JSON as it stands.
        std::string preset = argc > 1 ? argv[1] : "nimbra2";
        std::string scenario = "{\"interfaces\":[{\"name\":\"smoke\",\"preset\":\"" + preset + "\"}]}";
        if (!VqSimLoadScenario(scenario.c_str()))
        {
            std::printf("sim_smoke: the scenario could not be loaded\n");
            return 1;
        }
        // Queries the paths again, because loading the scenario is what plugs the interface in.
        paths.assign(VqSimGetInterfacePaths(&GUID_DEVINTERFACE_UAC2_DEVICE, nullptr, 0), 0);
        VqSimGetInterfacePaths(&GUID_DEVINTERFACE_UAC2_DEVICE, paths.data(),
                               static_cast<DWORD>(paths.size()));
    }
    if (paths[0] == 0)
    {
        std::printf("sim_smoke: no interface of the class is present\n");
        return 1;
    }
    // Takes only the first path, up to its terminating zero.
    std::wstring path(paths.data());
    std::printf("Device path:    %ls\n", path.c_str());
    Device device{
        VqSimCreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, 0)};
    if (device.handle == INVALID_HANDLE_VALUE)
    {
        std::printf("sim_smoke: open failed, error %lu\n", GetLastError());
        return 1;
    }

    bool ok = true;
    std::printf("Product:        %s\n", device.Text(IOCTL_GET_PRODUCT_STRING).c_str());
    std::printf("Serial:         %s\n", device.Text(IOCTL_GET_SERIAL_STRING).c_str());

    std::vector<uint8_t> output(4);
    DWORD returned;
    output.resize(2);
    ok &= device.Call(IOCTL_GET_PRODUCT_ID, nullptr, 0, output, returned);
    // The product id comes back as two little-endian bytes.
    std::printf("Product id:     0x%04X\n", output[0] | output[1] << 8);

    output.assign(2, 0);
    // The first call reads only the two-byte entry count; the buffer is then grown to 2 + 12 *
    // count bytes and read again. For count 2 that is 26 bytes, with the second entry at offset
    // 14.
    bool ranges = device.Call(IOCTL_GET_SAMPLE_RATE_RANGES, nullptr, 0, output, returned);
    size_t count = output[0] | output[1] << 8;
    std::string rates;
    if (ranges)
    {
        output.assign(2 + 12 * count, 0);
        ranges = device.Call(IOCTL_GET_SAMPLE_RATE_RANGES, nullptr, 0, output, returned);
        // Only entries whose third 32-bit word is zero are listed, each shown by its second word.
        for (size_t i = 0; ranges && i < count; ++i)
            if (Le32(output, 2 + 12 * i + 8) == 0)
                rates += " " + std::to_string(Le32(output, 2 + 12 * i + 4));
    }
    ok &= ranges;
    std::printf("Rates (Hz):    %s\n", ranges ? rates.c_str() : " (failed)");

    // Each buffer is zeroed before its call, so a failed call prints zeros while ok records the
    // failure.
    output.assign(4, 0);
    ok &= device.Call(IOCTL_GET_SAMPLE_RATE, nullptr, 0, output, returned);
    std::printf("Current rate:   %u Hz\n", static_cast<unsigned>(Le32(output, 0)));

    output.assign(2, 0);
    ok &= device.Call(IOCTL_GET_URB_SETTINGS, nullptr, 0, output, returned);
    std::printf("URB settings:   %u frames per URB, %u URBs in flight\n", output[0], output[1]);

    output.assign(4, 0);
    ok &= device.Call(IOCTL_GET_SAMPLES_PER_BUFFER, nullptr, 0, output, returned);
    std::printf("Buffer size:    %u frames\n", static_cast<unsigned>(Le32(output, 0)));

    // Two 32-bit masks followed by one byte for the bytes per sample.
    output.assign(9, 0);
    ok &= device.Call(IOCTL_GET_CHANNEL_MASKS, nullptr, 0, output, returned);
    std::printf("Channel masks:  capture 0x%08X, playback 0x%08X, %u bytes per sample\n",
                static_cast<unsigned>(Le32(output, 0)), static_cast<unsigned>(Le32(output, 4)), output[8]);

    VqSimCloseHandle(device.handle);
    std::printf("sim_smoke: %s\n", ok ? "OK" : "a control code failed");
    // The exit code is 0 only if every control code after the strings succeeded.
    return ok ? 0 : 1;
}
