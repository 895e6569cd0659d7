// Any bytes as a firmware file: the reader either refuses it with one of its texts or holds exactly
// the counted images, each readable over all of its padded blocks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <files/FirmwareFile.h>

#include "../tests/MemoryFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    files_test::MemoryFileSystem files;
    files.files["fuzz.firmware"] = std::string(reinterpret_cast<const char*>(data), size);
    FirmwareFile file;
    try
    {
        file.Open("fuzz.firmware", files);
    }
    catch (const std::runtime_error& e)
    {
        const std::string text = e.what();
        if (text != FirmwareFile::TooSmall && text != FirmwareFile::NotValid)
            std::abort();
        if (file.GetImageCount() != 0)
            std::abort();
        return 0;
    }
    if (file.GetImageCount() != file.GetHeader().imageCount)
        std::abort();
    unsigned sum = 0;
    for (size_t i = 0; i < file.GetImageCount(); ++i)
    {
        const Vorq::Firmware::Resource* image = file.GetImage(i);
        const uint64_t bytes = 4 * static_cast<uint64_t>(image->GetDescriptor().size);
        const uint64_t padded =
            (bytes + Vorq::Firmware::BlockSize - 1) / Vorq::Firmware::BlockSize * Vorq::Firmware::BlockSize;
        for (uint64_t b = 0; b < padded; ++b)
            sum += image->GetData()[b];
        for (uint64_t b = bytes; b < padded; ++b)
            if (image->GetData()[b] != 0)
                std::abort();
    }
    return sum == 0xFFFFFFFF ? 1 : 0;
}
