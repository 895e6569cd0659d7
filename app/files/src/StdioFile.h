#pragma once
// A File over the C runtime's FILE stream. How a path is opened and how a 64-bit length is taken
// differ by platform (src/win32, src/posix); everything else is shared.
#include <cstdio>

#include <files/FileSystem.h>

namespace Vorq
{

class StdioFile final : public File
{
public:
    explicit StdioFile(std::FILE* stream) : stream(stream) {}
    ~StdioFile() override;
    StdioFile(const StdioFile&) = delete;
    StdioFile& operator=(const StdioFile&) = delete;

    size_t Read(void* buffer, size_t size) override;
    bool Write(const void* data, size_t size) override;
    int64_t Length() override;
    bool Close() override;

private:
    std::FILE* stream;
};

// The platform's FileSystem: opens with _wfopen on Windows, fopen on the host.
class StdioFileSystem final : public FileSystem
{
public:
    std::unique_ptr<File> Open(const std::filesystem::path& path, Mode mode) override;
};

} // namespace Vorq
