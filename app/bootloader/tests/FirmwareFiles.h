#pragma once
// Firmware files written to disk for the window's tests, and the requests a download of one sends.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include <files/FirmwareFile.h>

#include "../BootRequest.h"

namespace bootloader_test
{

using Bytes = std::vector<uint8_t>;

struct FileImage
{
    uint32_t fileTag;
    Bytes data; // a multiple of 4 bytes
    uint32_t word2 = 0;

    // The tag as the download sends it: kind 1 ends in 0x11, kind 2 is 0x32, kind 3 ends in 0x33.
    uint32_t SentTag() const;
    // The data padded with zeros to whole blocks.
    Bytes Padded() const;
};

// Data of the given length made from the seed.
Bytes ImageBytes(uint32_t length, uint8_t seed);

// Writes the header and the images' descriptors and data to a file of this name in the working
// directory; its full path. The header's image count is written as given.
std::wstring WriteFirmwareFile(const std::wstring& name, const FirmwareHeader& header,
                               const std::vector<FileImage>& images);
// Writes the bytes as they are.
std::wstring WriteRawFile(const std::wstring& name, const Bytes& bytes);

// The OUT messages of a whole main download of these images: prepare, initialisation, and each
// image's begin and blocks.
std::vector<Bytes> MainDownload(const FirmwareHeader& header, const std::vector<FileImage>& images);
// The OUT messages of a module download of the first image.
std::vector<Bytes> ModuleDownload(const FirmwareHeader& header, const FileImage& image);

Bytes MessageOf(const BootRequest& request);

} // namespace bootloader_test
